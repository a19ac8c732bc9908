#pragma once
/// The embedded host itself: its documents and their stories, the selection, the
/// preference and option sets and the dialogs, behind the operations the automation
/// objects (automation/), the script bridge (script.cpp) and the command line (cli.cpp)
/// ask of it. It knows no member names; the state folder's files are persistence's,
/// which it reaches through a HostStore (domain/store.h).
///
///   auto h = Host::open(config);                 // lock held, state read
///   auto doc = h->openDocument("notes.txt");     // active, selection cleared
///   h->selectText(doc->stories[0], 0, 5, u"Word");
///   ChangeResult r = h->change(BagKind::FindGrep, {{doc->stories[0], 0, 5}});
///   h->release();                                // written back, lock given up
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/automation.h"
#include "host/dialog_presenter.h"
#include "host/embedded/domain/model.h"
#include "host/embedded/domain/store.h"

namespace host::embedded {

class ScriptEngine;

/// Where a change runs: units [start, end) of a story.
struct ChangeTarget {
  std::shared_ptr<StoryData> story;
  std::size_t start = 0, end = 0;
};

/// What a change did to each target, in target order; empty when the find
/// preferences of its kind ask for nothing.
struct ChangeResult {
  struct Story {
    std::shared_ptr<StoryData> story;
    std::uint64_t edits;       // the story's edit count after the pass
    std::vector<Edit> ranges;  // newStart/newLength: units after the pass
    std::ptrdiff_t delta;      // how much longer the target became
  };
  std::vector<Story> stories;
};

/// What the host asks of the document formats, so that it names none: persistence
/// answers it from the table of formats (formats/format.h) and hands it to the host it opens.
class DocumentFormats {
 public:
  virtual ~DocumentFormats() = default;
  /// The format whose documents the file is; the default for anything no other claims.
  virtual const DocumentFormat& formatFor(const std::filesystem::path& file) const = 0;
  /// The format of new documents.
  virtual const DocumentFormat& defaultFormat() const = 0;
  /// The file read in `format`; a file that is not what the format expects is an Error
  /// of code Format that names the file.
  virtual LoadedDocument load(const DocumentFormat& format,
                              const std::filesystem::path& file) const = 0;
  /// The payload of a document of `format` without a story.
  virtual std::unique_ptr<FormatPayload> emptyPayload(const DocumentFormat& format) const = 0;
  /// The first character of `text` that a story of `format` cannot hold (nullopt when
  /// it holds them all), so that a change that would put it there is refused first.
  virtual std::optional<UnheldCharacter> cannotHold(const DocumentFormat& format,
                                                    std::u16string_view text) const = 0;
};

class Host : public std::enable_shared_from_this<Host> {
 public:
  /// A host on the configured folder. persistent: take the lock now and write back on release.
  static std::shared_ptr<Host> open(const HostConfig& config);
  /// The state only, for reading (no lock, never written back).
  static std::shared_ptr<Host> openReadOnly(const std::filesystem::path& folder,
                                            StoryReading reading = StoryReading::All);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // -- what there is
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path scriptsFolder() const { return folder_ / "Scripts"; }
  /// Everything the session file holds.
  const HostState& state() const { return state_; }
  const std::vector<std::shared_ptr<DocumentData>>& documents() const { return state_.documents; }
  /// The active document's index, -1 when none is open.
  int activeIndex() const { return state_.active; }
  std::shared_ptr<DocumentData> activeDocument() const;
  bool isOpen(const DocumentData& doc) const { return state_.indexOf(&doc) >= 0; }
  const SelectionState& selection() const { return state_.selection; }
  /// A preference or option set; scripts and automation set its values through it.
  Bag& preferences(BagKind k) { return state_.bags[static_cast<int>(k)]; }
  const ScriptLimits& limits() const { return limits_; }

  // -- documents
  /// Opens a file in its format; it becomes the active document and the selection goes.
  std::shared_ptr<DocumentData> openDocument(const std::filesystem::path& file);
  /// A new document without a story, made active.
  std::shared_ptr<DocumentData> newDocument();
  /// Makes document `index` the active one; the selection goes when the active one changes.
  void activateDocument(std::size_t index);
  /// Writes the document to its file (through a symbolic link, keeping the file's
  /// permissions, owner and group); a read-only file is replaced only when `force`.
  void saveDocument(DocumentData& doc, bool force = false);
  void revertDocument(DocumentData& doc);
  /// Throws, saying what is wrong and which verbs recover it, when the document's
  /// working copy did not read (DocumentData::unreadable); `verb` is what could not be done.
  void requireReadable(const DocumentData& doc, std::string_view verb) const;
  /// Closes document `index`; its copies in the history go at write-back unless `keepHistory`.
  void closeDocument(std::size_t index, bool keepHistory = false);

  // -- selection
  void selectNothing();
  /// Units [start, end) of a story as one of the nine text classes.
  void selectText(const std::shared_ptr<StoryData>& story, std::size_t start, std::size_t end,
                  std::u16string cls);
  /// The page item (a rectangle) on `doc`.
  void selectItem(const std::shared_ptr<DocumentData>& doc);

  // -- text
  /// Runs the find/change of a kind (FindText, FindGrep or FindGlyph) over each target
  /// with the preferences and options as they are now.
  ChangeResult change(BagKind findKind, const std::vector<ChangeTarget>& targets);
  /// The same over a whole document: the stories that the options of the query's kind
  /// reach (hidden layers, master pages, footnotes, locked text as they say).
  ChangeResult changeDocument(BagKind findKind, const std::shared_ptr<DocumentData>& doc);
  /// Replaces the units of `range` with `with`; locked text is refused (Error).
  void replaceText(const TextRange& range, std::u16string_view with);

  // -- history
  /// Every change call recorded, by activation (history.json; persistence/history.h).
  const History& history() const { return store_->history(); }
  /// Takes back the last activation that changed a document: each of its documents'
  /// text and the selection as they were before it. Throws Error, changing
  /// nothing, when there is none or a document changed since.
  const ActivationRecord& undo();
  /// Brings back the oldest activation undone, until something new changes the documents.
  const ActivationRecord& redo();

  // -- dialogs
  const std::vector<std::shared_ptr<DialogNode>>& dialogs() const { return dialogs_; }
  void addDialog(std::shared_ptr<DialogNode> dialog);
  void destroyDialog(const std::shared_ptr<DialogNode>& dialog);
  /// Shows the dialog through the presenter; false when it was cancelled. A group's
  /// choice is kept in its selectedButton.
  bool showDialog(DialogNode& dialog);

  // -- script
  void runScript(std::u16string_view source);

  // -- lifetime
  /// Writes the state back (see writeSession). Throws Error; the files then
  /// stay as they were. The history's copies are stored by release(), after it.
  void writeBack();
  /// Writes back once and gives up the lock. Throws as writeBack does.
  void release();
  /// release() where there is no caller to throw to (the application object goes): a
  /// failure is reported through reportWriteBackFailure.
  void releaseReporting() noexcept;
  /// Gives up the lock without writing anything back (a command that failed).
  void discard();
  /// The last resort's way out (the program ends next, from another thread while a
  /// script is stuck): the state folder as open() found it. Removes the lock file only
  /// while it is still the one taken, and the folders open() made only while they are
  /// still those and empty; writes nothing back.
  void abandon() noexcept;
  bool released() const { return released_; }
  bool persistent() const { return persistent_; }

 private:
  Host() = default;
  /// settings.json and session.json into the host (its store reads the history).
  void load();
  bool selectionIsOn(const DocumentData& doc) const;
  /// Records a pass over `story`: marks its document modified, lets its format follow
  /// the paragraph ends, and moves the selection.
  void edited(StoryData& story, const std::vector<Edit>& edits,
              const std::vector<ParagraphEndChange>& ends);
  /// The compiled query of a kind, or nullptr when its find preferences ask for nothing.
  /// `markers`: those of the document the query runs on.
  std::unique_ptr<CompiledQuery> compileQuery(const QueryKindDef& kind,
                                              const Markers& markers = {}) const;
  /// Whether the text or grep preferences of the kind hold formatting, and the change
  /// then (formatted_change.cpp).
  bool asksFormatting(const QueryKindDef& kind) const;
  ChangeResult changeFormatted(const QueryKindDef& kind, const std::vector<ChangeTarget>& targets);
  /// change() as the history records it, with what it ran on in its words.
  ChangeResult changeRecorded(BagKind findKind, const std::vector<ChangeTarget>& targets,
                              std::string target);
  /// changeTargets, a pass stopped at the document's size limit said in the user's terms.
  ChangeResult changeWithin(BagKind findKind, const std::vector<ChangeTarget>& targets);
  ChangeResult changeTargets(BagKind findKind, const std::vector<ChangeTarget>& targets);
  /// A glyph query: in a document with fonts, each character in its run's own font.
  ChangeResult changeGlyphs(GlyphQuery& query, const std::vector<ChangeTarget>& targets);
  /// How long (in units) `story` may become: its document's size limit (see
  /// ScriptLimits) less the other stories.
  std::size_t storyRoom(const StoryData& story) const;
  /// The size limit of the document `story` is in, for a message.
  std::string sizeLimitText(const StoryData& story) const;
  /// Puts an activation's documents and selection back to before it (`back`) or after.
  void step(const ActivationRecord& a, bool back);
  /// After writeBack: the history's copies, compressed (History::store).
  void storeHistory();

  std::filesystem::path folder_;
  const DocumentFormats* formats_ = nullptr;  // set by open() and openReadOnly()
  HostState state_;
  std::vector<std::shared_ptr<DialogNode>> dialogs_;
  DialogPresenter* presenter_ = nullptr;
  ScriptLimits limits_;
  bool persistent_ = false, released_ = false;
  int dropDocument_ = -1;  // HostConfig::dropDocument, from 0
  StoryReading reading_ = StoryReading::All;
  std::unique_ptr<HostStore> store_;  // the state folder's: set by open() and openReadOnly()
  std::unique_ptr<ScriptEngine> script_;
  bool storeHistory_ = false;  // writeBack wrote a history whose copies are still to be stored
};

/// Runs scripts for one host in one Duktape heap.
class ScriptEngine {
 public:
  explicit ScriptEngine(Host& host);
  ~ScriptEngine();
  /// Throws Error with the engine's message.
  void run(std::u16string_view source);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Keeps a failed write-back's message for lastWriteBackError() and posts it as the
/// failure of releasing the application: the one way a write-back failure is reported
/// when there is no caller to throw to (activation.cpp, at the top of host/embedded).
void reportWriteBackFailure(const std::string& message);

/// The application object of the automation interface on a host (automation/).
host::Object makeApplication(const std::shared_ptr<Host>& host);

}  // namespace host::embedded
