#pragma once
/// The embedded host's data: documents and their stories, the selection, the
/// preference and option sets, the dialogs. Plain data with no member names and no
/// file work; the Host (host.h) keeps it consistent, persistence reads and
/// writes it, the automation objects reach it only through the Host.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/embedded/findchange/findchange.h"
#include "host/embedded/formatting/formatted_pass.h"

namespace host::embedded {

class DocumentFormat;
struct DocumentData;

/// Where a story stands in its document, for the options that leave stories out of a
/// search. A plain-text story has none of these.
struct StoryProperties {
  std::u16string layer;
  bool layerHidden = false;
  bool layerLocked = false;
  bool locked = false;      // the story itself
  bool masterPage = false;  // on a master page
  bool footnote = false;
  bool pathText = false;              // a text on a path
  int cellRow = -1, cellColumn = -1;  // a table cell's place (from 0); -1 for other stories
  bool operator==(const StoryProperties&) const = default;
};

struct StoryData {
  StoryText text;
  StoryProperties properties;
  std::weak_ptr<DocumentData> document;
};

/// A text frame as its document places it: the story it shows and what a user finds
/// it by (`select frame`).
struct TextFrame {
  static constexpr std::size_t kNoStory = static_cast<std::size_t>(-1);
  std::size_t story = kNoStory;  // the index of the story it shows; kNoStory for none
  std::string name;              // as the file names it (UTF-8); empty when it names it not
  int page = -1;                 // the page it stands on, from 0; -1 for none (a master page)
  double x = 0, y = 0;           // its top-left corner on the canvas, in points
};

/// What a document's format keeps beside its stories to save it again.
class FormatPayload {
 public:
  virtual ~FormatPayload() = default;
  /// After a pass over story `story` (its index), whose text is now `text`: `ends` says
  /// where the pass removed or added paragraph ends.
  virtual void followEdits(std::size_t story, std::u16string_view text,
                           const std::vector<Edit>& edits,
                           const std::vector<ParagraphEndChange>& ends) = 0;
  /// The characters that stand for the markers the document holds (a column break, a
  /// page number ...); none by default.
  virtual Markers markers() const { return {}; }
  /// The formatting of story `story` (whose text is `text`) for a formatting query;
  /// nullptr for a format without formatting (plain text).
  virtual std::unique_ptr<formatting::StoryFormatting> formatting(std::size_t story,
                                                                  const StoryText& text) {
    (void)story, (void)text;
    return nullptr;
  }
  /// Why story `story` cannot be changed: the file holds it in a form that writing it
  /// anew would lose (it comes from an entity, it holds a comment). Nothing by default.
  virtual std::optional<std::string> cannotChange(std::size_t story) const {
    (void)story;
    return std::nullopt;
  }
  /// Why `change` cannot be made in this document (a style, colour or font it lacks).
  virtual std::optional<std::string> cannotApply(const formatting::Settings& change) const {
    (void)change;
    return std::nullopt;
  }
  /// The document's text frames in its own order; nullopt for a format without frames,
  /// whose first story is its one frame.
  virtual std::optional<std::vector<TextFrame>> textFrames() const { return std::nullopt; }
};

/// What a format reads from a file: the stories, with what the file says of each, and
/// its own payload.
struct LoadedStory {
  std::u16string text;
  StoryProperties properties;
};

struct LoadedDocument {
  std::vector<LoadedStory> stories;
  std::unique_ptr<FormatPayload> payload;
};

/// A character a story of some format cannot hold, where it is in the text asked about
/// (a unit offset) and why, in words that follow "U+000C at offset 1: " ("a Scribus
/// document cannot hold it: ...").
struct UnheldCharacter {
  std::size_t unit;
  std::string why;
};

struct DocumentData {
  std::uint64_t id = 0;  // names its working copy
  std::u16string name;
  std::filesystem::path path;  // the original file; empty for a new document
  const DocumentFormat* format = nullptr;
  std::unique_ptr<FormatPayload> payload;
  std::vector<std::shared_ptr<StoryData>> stories;  // a new document has none
  bool modified = false;
  /// The original file as it was when it was read or last saved (size, modification
  /// time and hash), so a save never replaces a file someone changed since; unknown =
  /// never read; no hash in a session from before hashes.
  bool onDiskKnown = false;
  std::uint64_t onDiskSize = 0;
  std::int64_t onDiskTime = 0;
  std::string onDiskHash;
  /// The file's size when it was opened (or reverted): what a change may grow it from.
  std::uint64_t openedSize = 0;
  /// The working copy in the state folder that holds the stories as they stand while
  /// their edit counts sum to `workingEdits`; empty when there is none yet.
  std::string workingFile;
  std::uint64_t workingEdits = 0;
  /// What the working copy must be: its size and hash as the host wrote it, so that a
  /// file another program put under its name is never taken for it.
  std::uint64_t workingSize = 0;
  std::string workingHash;
  /// The working copy was read back through its format when it was written (or is the
  /// file's own bytes as read), so a save that copies those very bytes need not parse them.
  bool workingReadBack = false;
  /// The stories were left in the working copy, unread (a verb that only saves): then
  /// `stories` is empty and the working copy, byte for byte, is what a save writes.
  bool storiesUnread = false;
  /// Why the working copy did not read when the state was read (empty when it did):
  /// the document then has no stories until revert or undo reads one that does.
  std::string unreadable;
  /// Changes of formatting alone, which no story's edit count sees.
  std::uint64_t formattingEdits = 0;
  /// The stories' edit counts summed, and the formatting changes: any change changes it.
  std::uint64_t edits() const;
  /// Whether the state folder keeps a working copy of it: every document read from a
  /// file does, even one with no story (an image-only Scribus page is still its bytes);
  /// a new document only once it has a story.
  bool keepsWorkingCopy() const { return !stories.empty() || storiesUnread || !path.empty(); }
};

/// A range of a story in UTF-16 units, valid while the story's edit count is `edits`.
struct TextRange {
  std::shared_ptr<StoryData> story;
  std::size_t start = 0, end = 0;
  std::uint64_t edits = 0;
};

/// The character offset of a unit offset; an offset at or past the end is the end.
std::size_t characterOffset(const StoryText& t, std::size_t unit);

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
  const char* name;  // as scripts and the session file write it: "findWhat"
  PropType type;
  bool defaultFlag;  // the default of a Boolean
};

struct BagDef {
  BagKind kind;
  const char* scriptName;  // the property of `app` in scripts, the set in the session file
  std::vector<PropDef> props;
  bool isPreference;  // preferences reset to their defaults; options never reset
};
const std::array<BagDef, kBagCount>& bagDefs();

struct Bag {
  const BagDef* def = nullptr;
  std::vector<PropValue> values;
  /// The formatting properties set (text and grep preferences only).
  formatting::Settings formatting;
  bool takesFormatting() const;
  void reset();
  /// The property by its name, or -1.
  int find(std::string_view name) const;
  const std::u16string& text(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  bool flag(std::string_view name) const;
};

// ---- query kinds ----
/// What a kind of query compiles from: its three sets, and what the document and the
/// settings add.
struct QuerySets {
  const Bag &find, &change, &options;
  const Markers& markers;        // those of the document it runs on
  double queryTimeLimitSeconds;  // settings.json's, for a grep pass
};

/// One kind of query, the one row every part of the host reads its facts from:
///
///   queryKindOf(BagKind::FindGrep).changeMember     // "ChangeGrep"
///   queryKindOf(BagKind::FindGrep).change           // BagKind::ChangeGrep
///
/// A new kind is a row here, its three sets in bagDefs() and their dispatch ids in the
/// automation's preference table.
struct QueryKindDef {
  const char* keyword;            // a list line's first field: "text"
  BagKind find, change, options;  // its property sets
  const char* changeMember;       // the call on a text or a document that runs it
  const char* historyName;        // its kind in history.json
  /// How it compiles from its sets; nullptr when the find set asks for nothing. A glyph
  /// query (a GlyphQuery) finds each character in its run's own font.
  std::unique_ptr<CompiledQuery> (*compile)(const QuerySets&);
  /// Whether its find and change sets take formatting, and how a formatted pass reads them.
  std::optional<formatting::FormattedQuerySpec::Kind> formatted;
};
std::span<const QueryKindDef> queryKinds();
/// The kind whose find set is `find`.
const QueryKindDef& queryKindOf(BagKind find);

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

/// What a format reads from a file at most (settings.json).
struct FormatLimits {
  std::uint64_t inflatedSizeBytes = std::uint64_t{1} << 30;  // inflatedSizeLimitMegabytes
  std::uint64_t footnoteSizeBytes = std::uint64_t{1} << 20;  // footnoteSizeLimitMegabytes
};

/// The script engine's limits; the time limit comes from settings.json in the state folder.
struct ScriptLimits {
  double timeLimitSeconds = 10;
  std::size_t memoryLimitBytes = 256u << 20;
  /// How long one pass of a query may take, of any kind, with formatting or without
  /// (queryTimeLimitSeconds).
  double queryTimeLimitSeconds = 60;
  /// How large a change may make a document: `documentGrowthLimit` times its size when
  /// it was opened, and never less than `documentSizeLimitBytes` (documentSizeLimitMegabytes).
  double documentGrowthLimit = 16;
  std::uint64_t documentSizeLimitBytes = std::uint64_t{64} << 20;
  FormatLimits formats;
  /// HostConfig::scriptStopGraceSeconds.
  double stopGraceSeconds = 10;
};

/// Everything of the host that outlives a run: what the session file holds.
struct HostState {
  HostState();
  std::vector<std::shared_ptr<DocumentData>> documents;
  int active = -1;  // index into documents, -1 when none is open
  SelectionState selection;
  std::array<Bag, kBagCount> bags;
  std::uint64_t nextDocumentId = 1;
  std::uint64_t generation = 0;  // of the working copies on disk
  /// The working copies in documents/ that the host wrote and has not removed yet, with
  /// the size and hash they had: the only files there it ever removes.
  struct WorkingCopy {
    std::string name;
    std::uint64_t size = 0;
    std::string hash;  // empty: a session from before hashes
  };
  std::vector<WorkingCopy> ownWorkingCopies;
  /// The index of the document, or -1.
  int indexOf(const DocumentData* doc) const;
};

}  // namespace host::embedded
