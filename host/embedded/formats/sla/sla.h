#pragma once
/// Scribus documents (.sla, and .sla.gz compressed) of Scribus 1.4 to 1.7 (`kVersions`):
/// a file's bytes to its stories
/// and back. Parsing is expat's, event by event with each event's byte span, so that a
/// save copies every byte outside the changed stories as it was: only the StoryText
/// element of a changed story (or the Text attribute of a changed footnote) is written
/// anew, in Scribus's own form.
///
///   sla::Document d = sla::read(bytes);          // throws an Error of code Format
///   d.stories[0].text                            // u"The first paragraph ...\r..."
///   d.stories[0].followEdits(edits, newText);    // after a pass changed it
///   std::string out = sla::write(bytes, d);      // `bytes` as they were, but for story 0
///
/// Model. Every chain of text frames is a story; its text is in the chain's first frame.
/// A text on a path is a story, and so is each cell of a table (the cells after their
/// table's place, row by row, each with the table as its one frame); frames in groups
/// count where they stand. `stories` holds the page stories in the order of their first
/// frames in the file, then the master-page stories; footnotes are in `notes`, reached from their
/// story through `Story::notes`. The special elements become host characters: `para` U+000D,
/// `breakline` U+000A, `tab`, `nbspace` U+00A0, `nbhyphen` U+2011, `zwspace` U+200B, `zwnbspace`
/// U+2060; column and frame breaks, page number and count and marks become the marker
/// characters below. A soft hyphen after a character in CH is only the flag
/// "hyphenation allowed here" on that character: no character of the story, kept on text
/// that no change touched; a doubled one is the soft hyphen U+00AD the user typed.
///
/// Versions. 1.5.x, 1.6.x and 1.7.x files keep a story in a StoryText element and name
/// the next and previous frame of a chain by ItemID. 1.4.x files (and some of the 1.5.0svn
/// and 1.5.1svn snapshots) keep the story's elements directly in the frame, and 1.4 names
/// frames by their place among the document's page (or master-page) items; a save writes
/// each story back in the layout it was read in. A paragraph end's children (its own tab
/// stops) are kept as they were, unread.
///
/// Formatting (for formatting queries): every character carries its run's attributes,
/// exactly as the file has them (`attributesAt`; CPARENT names the character style) and
/// every paragraph its paragraph end's (`paragraphAttributesAt`; PARENT names the
/// paragraph style). The host interprets none of them; formatting/ resolves them as
/// Scribus does (a run's font, for one, may come from its paragraph's style).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/embedded/findchange/findchange.h"

namespace host::embedded::sla {

/// Marker characters: Scribus's elements that are no Unicode character, from the
/// private-use area (a file whose text holds one of these itself is refused).
inline constexpr char16_t kColumnBreak = u'\uE00C';
inline constexpr char16_t kFrameBreak = u'\uE00D';
inline constexpr char16_t kPageNumber = u'\uE00E';
inline constexpr char16_t kPageCount = u'\uE00F';
inline constexpr char16_t kFootnoteReference = u'\uE010';
inline constexpr char16_t kOtherMark = u'\uE011';  // anchors and references to marks
bool isMarker(char16_t c);

/// The versions this host opens, as messages name them.
inline constexpr const char* kVersions = "Scribus 1.4, 1.5, 1.6 and 1.7";

// A file that is not a Scribus document this host can hold, or a change it cannot
// hold, is an Error of code Format (host/error.h); a parse error has its line and column
// (from 1) in its where().

/// An element's attributes as the file has them (decoded values), in the file's order.
struct Attributes {
  std::vector<std::pair<std::string, std::string>> list;
  const std::string* get(std::string_view name) const;
  bool operator==(const Attributes&) const = default;
};

struct Layer {
  int number = 0;
  std::string name;
  bool visible = true, locked = false, printable = true;
  bool operator==(const Layer&) const = default;
};

struct Frame {
  std::string name;  // ANNAME
  std::int64_t itemId = 0;
  int page = -1;           // OwnPage, for a page item
  std::string masterPage;  // OnMasterPage, for a master item
  int layer = 0;
  bool locked = false;    // LOCK="1"
  double x = 0, y = 0;    // XPOS, YPOS: its top-left corner on the canvas, in points
  std::size_t index = 0;  // its place in Document::frames
  int type = 4;           // PTYPE: 4 a text frame, 8 a text on a path, 16 a table
  bool operator==(const Frame&) const = default;
};

/// A page item that is no text frame (what `select item` selects).
struct Item {
  std::string name;
  int page = -1;
  int type = 0;  // PTYPE
  bool operator==(const Item&) const = default;
};

enum class StoryKind { Page, Master, Footnote };

struct Story {
  StoryKind kind = StoryKind::Page;
  std::vector<Frame> frames;       // the chain, first frame first; none for a footnote
  int layer = 0;                   // the first frame's
  bool hidden = false;             // its first frame is on a hidden layer
  bool lockedLayer = false;        // a frame of it is on a locked layer
  bool lockedFrame = false;        // a frame of it is locked
  std::u16string text;             // as read; the host keeps the text as it changes
  std::vector<std::size_t> notes;  // indexes into Document::notes, in reference order
  std::string label;               // a footnote: its mark's label
  bool pathText = false;           // a text on a path
  int row = -1, column = -1;       // a table cell's (from 0); -1 for any other story
  bool tableCell() const { return row >= 0; }

  /// Keeps the formatting with the text after a pass: `edits` in text order
  /// (oldStart/oldLength in the text before, newStart/newLength in `newText`). Inserted
  /// text takes the attributes of the first character it replaces, or of the one before
  /// an insertion; soft-hyphen flags inside a replaced range go with it.
  void followEdits(const std::vector<Edit>& edits, std::u16string_view newText);
  bool changed() const { return changed_; }

  /// Index into Document::attributes of the run attributes of the character at `unit`.
  std::uint32_t attributesAt(std::size_t unit) const;
  /// Index into Document::attributes of the paragraph attributes of the paragraph that
  /// holds `unit` (its `para`, or `trail` for the last).
  std::uint32_t paragraphAttributesAt(std::size_t unit) const;
  /// True when the character at `unit` carries the soft-hyphen flag.
  bool hyphenationFlag(std::size_t unit) const;

  // -- what reading found and writing uses
  struct Run {
    std::size_t start;  // unit offset; the run goes to the next run's start
    std::uint32_t attributes;
    bool operator==(const Run&) const = default;
  };
  std::vector<Run> runs;
  std::vector<std::size_t> paragraphEnds;      // unit offsets of the U+000D
  std::vector<std::uint32_t> paragraphStyles;  // one per paragraph end, then trail's
  std::vector<std::size_t> flags;              // units that carry a soft-hyphen flag
  struct Mark {
    std::size_t at;       // unit offset of its marker character
    std::uint32_t label;  // index into Document::attributes: the mark's label and type
    bool operator==(const Mark&) const = default;
  };
  std::vector<Mark> marks;
  std::string startTag;      // <StoryText> as read
  std::string defaultStyle;  // <DefaultStyle/> (a footnote's <defaultstyle />) as read
  std::size_t byteBegin = 0, byteEnd = 0;  // StoryText element, or the Note's Text value
  std::string indent;          // whitespace before StoryText (or the first element) on its line
  bool inFrame = false;        // its elements stand in the frame itself, with no StoryText
  char quote = '"';            // the Text value's quote (footnotes)
  std::string newline = "\n";  // the file's line end there ("\r\n" too)
  /// Why the story cannot be written anew without losing bytes of the file (it comes
  /// from an entity, it holds a comment), or "": a change to it is refused.
  std::string refusal;
  bool changed_ = false;
  bool operator==(const Story&) const = default;
};

// Every field of Story and Document is kept in a working copy's model too
// (sla_model.cpp), which a new field must join.
struct Document {
  std::string version;  // "1.5.8"
  bool gzip = false;
  std::size_t gzipEnd = 0;       // where the gzip stream ends; bytes after it are kept
  std::size_t inflatedSize = 0;  // of a gzip file
  std::vector<Layer> layers;
  std::vector<Story> stories;          // page stories, then master-page stories
  std::vector<Story> notes;            // footnotes
  std::vector<Frame> frames;           // every text frame of a story, in file order
  std::vector<Item> items;             // page items that are no text frames
  std::vector<Attributes> attributes;  // every distinct attribute list, by index

  /// The character style's and paragraph style's definitions (CHARSTYLE, STYLE) by name.
  std::vector<Attributes> characterStyles, paragraphStyles;
  std::vector<std::string> colours;  // COLOR NAME, in file order
  const Layer* layer(int number) const;
  bool operator==(const Document&) const = default;
};

/// True when `head` (the first bytes of a file) is gzip data or XML whose root element
/// is Scribus's, after any XML declaration, DOCTYPE, comments and processing
/// instructions that `head` holds whole.
bool looksLikeSla(std::string_view head);

/// What reading takes at most, each named by its setting in messages.
struct Limits {
  std::uint64_t inflatedBytes = std::uint64_t{1} << 30;  // inflatedSizeLimitMegabytes
  std::uint64_t footnoteBytes = std::uint64_t{1} << 20;  // footnoteSizeLimitMegabytes
};

/// Reads a Scribus 1.4.x to 1.7.x document (gzip-compressed or not; `bytes` are the file's).
/// Throws Error: not well-formed XML (with line and column), a Scribus document of an
/// older or newer format, text this host cannot hold, a limit passed.
Document read(std::string_view bytes, const Limits& limits = {});

/// The file as saving writes it: `original` (the file's bytes as read) with the
/// StoryText of every changed story and the Text of every changed footnote written
/// anew from `texts` (the current text of `d.stories[i]`, then of `d.notes[j]`);
/// gzip-compressed again when the file was. Throws Error when a story holds something
/// that cannot be written back (a footnote reference no footnote belongs to).
std::string write(std::string_view original, const Document& d,
                  const std::vector<std::u16string_view>& texts);

/// Why `s` cannot be written anew (see Story::refusal), as a sentence naming the story;
/// nothing when it can.
std::optional<std::string> cannotRewrite(const Story& s);

/// What write() puts in place of which bytes of the uncompressed file (spans in file
/// order, [begin, end)), for a writer that copies the rest a piece at a time: each
/// `with` appends the next part of its span's new bytes and returns false once it has
/// given them all. They read `d` and `texts`, which must stay as they are until then.
struct Rewrite {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::vector<std::function<bool(std::string&)>> with;
  /// For a span that is a story's StoryText: the story (an index into d.stories), and how
  /// many units of its text the pieces `with` gave so far hold (each ends between two
  /// elements), or npos where a read-back may not start a part; npos and nothing for any
  /// other span.
  std::vector<std::size_t> story;
  std::vector<std::function<std::size_t()>> units;
};
Rewrite rewrite(const Document& d, const std::vector<std::u16string_view>& texts);

/// The decompressed bytes of the gzip stream that `data` starts with, and back; throw
/// Error. gunzip refuses a stream that inflates past `limit` bytes before it holds any of
/// it, and a second gzip stream after the first (Scribus reads only the first); other
/// bytes after the stream are left for the caller, and `end` says where they start.
std::string gunzip(std::string_view data, std::uint64_t limit = Limits{}.inflatedBytes,
                   std::size_t* end = nullptr);
std::string gzip(std::string_view data);

}  // namespace host::embedded::sla
