#pragma once
/// The embedded host's own state and operations, below the automation objects:
/// documents and their stories, the selection, the preference and option sets, the
/// dialogs, the state folder. The automation objects (objects.cpp), the script bridge
/// (script.cpp) and the command line (cli.cpp) all work on this.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/automation.h"
#include "host/dialog_presenter.h"
#include "host/embedded/embedded.h"
#include "host/embedded/findchange/findchange.h"
#include "host/embedded/plaintext.h"
#include "host/embedded/platform.h"

namespace host::embedded {

struct DocumentData;

struct StoryData {
  StoryText text;
  std::weak_ptr<DocumentData> document;
};

struct DocumentData {
  std::uint64_t id = 0;  // names its working copy
  std::u16string name;
  std::filesystem::path path;  // the original file; empty for a new document
  PlainTextFormat format;
  std::vector<std::shared_ptr<StoryData>> stories;  // a plain-text document has 0 or 1
  bool modified = false;
  /// The working copy in the state folder that holds the story as it stands while the
  /// story's edit count is `workingEdits`; empty when there is none yet.
  std::string workingFile;
  std::uint64_t workingEdits = 0;
};

/// A range of a story in UTF-16 units, valid while the story's edit count is `edits`.
struct TextRange {
  std::shared_ptr<StoryData> story;
  std::size_t start = 0, end = 0;
  std::uint64_t edits = 0;
};

// ---- preference and option sets ----
enum class BagKind : int {
  FindText,
  ChangeText,
  FindGrep,
  ChangeGrep,
  FindGlyph,
  ChangeGlyph,
  TextOptions,
  GrepOptions,
  GlyphOptions
};
inline constexpr int kBagCount = 9;
enum class PropType { Text, Integer, Boolean };
using PropValue = std::variant<std::u16string, std::int64_t, bool>;

struct PropDef {
  const char* name;  // as scripts write it: "findWhat"; automation takes "FindWhat" too
  std::uint32_t id;  // four-character id, 0 when it has none
  PropType type;
  bool defaultFlag;  // the default of a Boolean
};

struct BagDef {
  BagKind kind;
  const char* className;   // the type name of its automation object
  const char* scriptName;  // the property of `app` in scripts
  const char* memberName;  // the application member by name
  std::uint32_t appId;     // the application member by id
  const Iid* iid;          // the interface it offers, or nullptr
  std::vector<PropDef> props;
  bool isPreference;  // preferences reset with 'nada'; options never reset
};
const std::array<BagDef, kBagCount>& bagDefs();

struct Bag {
  const BagDef* def = nullptr;
  std::vector<PropValue> values;
  void reset();
  /// The property by script name or automation name, or -1.
  int find(std::string_view name) const;
  int findId(std::uint32_t id) const;
  const std::u16string& text(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  bool flag(std::string_view name) const;
};

// ---- selection ----
struct SelectionState {
  enum class Kind { None, Text, Item };
  Kind kind = Kind::None;
  std::shared_ptr<StoryData> story;      // Text
  std::size_t start = 0, end = 0;        // Text, in units
  std::u16string cls;                    // Text: one of the nine text classes
  std::weak_ptr<DocumentData> document;  // Item: the document the page item is on
};

/// The nine class names a text selection can have, in the order the tool tests them.
const std::array<std::u16string_view, 9>& textClasses();
bool isTextClass(std::u16string_view name);

// ---- dialogs ----
struct DialogNode {
  enum class Kind { Dialog, Column, Row, StaticText, RadioGroup, RadioButton };
  Kind kind = Kind::Dialog;
  std::u16string name, label;
  bool checked = false;
  int selectedButton = -1;  // a group's choice after Show; -1 before
  bool destroyed = false;
  std::vector<std::shared_ptr<DialogNode>> children;
};

class ScriptEngine;

/// The script engine's limits; the time limit comes from settings.json in the state folder.
struct ScriptLimits {
  double timeLimitSeconds = 10;
  std::size_t memoryLimitBytes = 256u << 20;
};

class Host : public std::enable_shared_from_this<Host> {
 public:
  /// A host on `folder` (must exist). persistent: take the lock now and write back on release.
  static std::shared_ptr<Host> open(const HostConfig& config);
  /// The state only, for reading (no lock, never written back).
  static std::shared_ptr<Host> openReadOnly(const std::filesystem::path& folder);
  ~Host();

  // -- state
  std::filesystem::path folder;
  std::vector<std::shared_ptr<DocumentData>> documents;
  int active = -1;  // index into documents, -1 when none is open
  SelectionState selection;
  std::array<Bag, kBagCount> bags;
  std::vector<std::shared_ptr<DialogNode>> dialogs;
  DialogPresenter* presenter = nullptr;
  ScriptLimits limits;
  std::uint64_t nextDocumentId = 1;

  Bag& bag(BagKind k) { return bags[static_cast<int>(k)]; }
  std::filesystem::path scriptsFolder() const { return folder / "Scripts"; }
  std::shared_ptr<DocumentData> activeDocument() const;

  // -- edits
  /// Records a pass over `story`: marks its document modified and moves the selection.
  /// `ends`: where the edits removed or added paragraph ends (the document's
  /// remembered line breaks follow them).
  void edited(StoryData& story, const std::vector<Edit>& edits,
              const std::vector<ParagraphEndChange>& ends = {});
  /// The compiled query of a kind ("ChangeText" etc. names it in failures), or nullptr
  /// when the find preferences of that kind ask for nothing.
  std::unique_ptr<CompiledQuery> compileQuery(BagKind findKind) const;

  // -- documents
  std::shared_ptr<DocumentData> openDocument(const std::filesystem::path& file);
  std::shared_ptr<DocumentData> newDocument();
  void saveDocument(DocumentData& doc);
  void revertDocument(DocumentData& doc);
  void closeDocument(std::size_t index);
  std::string documentBytes(const DocumentData& doc) const;  // what saving would write

  // -- script
  void runScript(std::u16string_view source);

  // -- lifetime
  /// Writes the state back (write-to-temporary, flush, rename; nothing renamed unless every
  /// temporary was written). Throws std::runtime_error; the files then stay as they were.
  void writeBack();
  /// Writes back once and gives up the lock; used when the application object goes.
  void release();
  /// Gives up the lock without writing anything back (a command that failed).
  void discard();
  bool released() const { return released_; }
  bool persistent() const { return persistent_; }

 private:
  Host();
  void load();
  void lock();
  void unlock();
  bool persistent_ = false, released_ = false, locked_ = false;
  platform::FileLock lockFile_;  // held by the operating system while this host holds the folder
  FileWriter* writer_ = nullptr;
  std::uint64_t generation_ = 0;
  std::unique_ptr<ScriptEngine> script_;
};

/// Runs scripts for one host in one Duktape heap.
class ScriptEngine {
 public:
  explicit ScriptEngine(Host& host);
  ~ScriptEngine();
  /// Throws std::runtime_error with the engine's message.
  void run(std::u16string_view source);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Keeps a failed write-back's message for lastWriteBackError().
void recordWriteBackError(const std::string& message);

/// Writes a document's story in its file form through `w`, a piece at a time.
void writeDocument(FileWriter& w, const std::filesystem::path& path, const DocumentData& doc);

/// The whole file; throws std::runtime_error naming it.
std::string readWholeFile(const std::filesystem::path& file);

/// Objects of the automation interface for host parts (objects.cpp).
host::Object makeApplication(const std::shared_ptr<Host>& host);

}  // namespace host::embedded
