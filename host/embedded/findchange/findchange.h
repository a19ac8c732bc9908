#pragma once
/// The embedded host's text model and find/change engines, free of the object model:
/// a story's text with constant-time character indexing, and compiled queries that
/// change every match within a range of it in one pass.
///
///   StoryText story(u"Hello  world\r");
///   auto q = compileGrep({.findWhat = u" +", .changeTo = u" "});   // throws a query error
///   PassResult r = q->apply(story, 0, story.units().size());
///   // story.units() == u"Hello world\r", r.edits.size() == 1
#include "host/error.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host::embedded {

struct Edit;

/// A story: UTF-16 text in which U+000D ends a paragraph. A character is a code
/// point (a surrogate pair is one character); character numbers and unit offsets
/// convert both ways in constant time.
class StoryText {
 public:
  explicit StoryText(std::u16string units = {});
  const std::u16string& units() const { return units_; }
  std::size_t characterCount() const;
  /// Unit offset of character `c` (0-based; characterCount() gives units().size()).
  std::size_t unitOffset(std::size_t c) const;
  /// Character number of the character that starts at unit offset `u`.
  std::size_t characterAt(std::size_t u) const;
  /// Replaces units [start, start+length) and keeps the index up to date.
  void replace(std::size_t start, std::size_t length, std::u16string_view with);
  /// Replaces the whole text (a change pass that built the new text at once).
  void assign(std::u16string units);
  /// Makes all the edits of one pass at once. `edits` are in text order and do not
  /// overlap; `oldStart`/`oldLength` are in the current text, and the new text of each
  /// is its `newLength` units taken in turn from `inserted`. Fills in every `newStart`.
  /// Works in the story's own buffer when the text shrinks (or grows within its
  /// capacity) at every edit, so a pass needs no second copy of the story.
  void replaceAll(std::vector<Edit>& edits, std::u16string_view inserted);
  /// True when some unit is a surrogate half; a story without any is valid UTF-16 and
  /// each of its units is one character.
  bool hasSurrogates() const { return surrogates_; }
  /// True when some surrogate half is not part of a pair.
  bool hasUnpairedSurrogates() const { return unpaired_; }
  /// Counts every change; text objects made before an edit can tell they are stale.
  std::uint64_t editCount() const { return edits_; }

 private:
  void reindex();
  std::u16string units_;
  std::vector<std::uint32_t> unitOfChar_;  // only when the text has surrogate pairs
  std::vector<std::uint32_t> charOfUnit_;  // likewise
  std::uint64_t edits_ = 0;
  bool surrogates_ = false, unpaired_ = false;
};

// A query that does not compile, a template that does not parse, an unknown caret or
// tilde code, a glyph with no character, a match limit reached: an Error of code Query
// (host/error.h), "a query error" below; the message says which.

/// A pass that would make its story longer than CompiledQuery::setMaxStoryUnits allows,
/// stopped before the story changed and before the new text was all made: an Error of
/// code StoryLimit; the caller, who knows where the limit comes from, says so.
[[noreturn]] inline void storyLimitReached(std::size_t limit) {
  throw Error(ErrorCode::StoryLimit,
              "the change would make the story longer than " + std::to_string(limit) + " units");
}

/// One replacement a pass made, in UTF-16 units: `oldStart`/`oldLength` in the text
/// before the pass, `newStart`/`newLength` in the text after it.
struct Edit {
  std::size_t oldStart, oldLength, newStart, newLength;
};

/// Where a pass changed the number of paragraph ends: the edit that starts at the
/// `ordinal`-th paragraph end of the text before the pass (from 0) took `removed` of
/// them away and put `added` in. Only edits that change the count are listed, so that
/// what a document keeps per paragraph end (a plain-text file's line-break forms) can
/// follow its paragraphs instead of staying with their numbers.
struct ParagraphEndChange {
  std::size_t ordinal;
  std::size_t removed, added;
};

struct PassResult {
  std::vector<Edit> edits;                        // in text order
  std::vector<ParagraphEndChange> paragraphEnds;  // in text order
};

/// The paragraph-end changes of `edits` (oldStart/oldLength in `before`; each edit's new
/// text is `inserted`[newStart, newStart+newLength)), worked out before they are made.
std::vector<ParagraphEndChange> paragraphEndChanges(std::u16string_view before,
                                                    const std::vector<Edit>& edits,
                                                    std::u16string_view inserted);

class CompiledQuery {
 public:
  virtual ~CompiledQuery() = default;
  /// Changes every match within units [begin, end) of the story in one pass; matches
  /// never reach outside the range. Throws a query error (the story is then unchanged),
  /// also for a range outside the story. A pass with no match leaves the story and its
  /// editCount() alone; otherwise the whole pass is one assign().
  /// A compiled query reuses its match buffers: one thread at a time.
  virtual PassResult apply(StoryText& story, std::size_t begin, std::size_t end) = 0;
  /// The longest (in units) a story may become by the passes that follow: one that
  /// would grow past it throws storyLimitReached()'s error, the story unchanged.
  void setMaxStoryUnits(std::size_t units) { maxStoryUnits_ = units; }
  std::size_t maxStoryUnits() const { return maxStoryUnits_; }

 private:
  std::size_t maxStoryUnits_ = static_cast<std::size_t>(-1);
};

/// A marker: a place in a story that stands for something other than text, such as an
/// anchored object, a page number or a break to the next frame. A document format that
/// holds a kind of marker keeps one character of its choosing in the story text wherever
/// such a marker stands, and names that character in its Markers; the marker codes of
/// findWhat (^M, ~M ...) find that character and those of changeTo put it in. A kind
/// without a character (a plain-text document holds none) is found nowhere, and a
/// change to it fails.
enum class Marker : unsigned char {
  AnchoredObject,      // ^a
  AnyPageNumber,       // ^#
  NextPageNumber,      // ^N
  PreviousPageNumber,  // ^X
  SectionMarker,       // ^x
  FootnoteReference,   // ^F
  IndexMarker,         // ^I
  ColumnBreak,         // ^M
  FrameBreak,          // ^R
  PageBreak,           // ^P
  OddPageBreak,        // ^L
  EvenPageBreak,       // ^E
  EndNestedStyle,      // ^h
  IndentToHere,        // ^i
  RightIndentTab,      // ^y
  Count
};
struct Markers {
  std::array<char32_t, std::size_t(Marker::Count)> character{};  // 0: cannot be held
  char32_t of(Marker m) const { return character[std::size_t(m)]; }
};

/// Text queries: a literal search of our own (no regular-expression engine), caret
/// codes in findWhat and changeTo (codes.h). Without caseSensitive, characters compare
/// by simple Unicode case folding from our own tables (unicode.h), never the locale.
/// wholeWord: the characters just before and after the match, looked up in the whole
/// story, are not word characters (letters, marks, digits, underscore and connectors).
/// The wildcards ^? and ^w never match a paragraph end; a plain " or ' in findWhat is any
/// double or single quote, straight or curly. An empty findWhat is an error.
/// A pass that runs longer than `timeLimitSeconds` (queryTimeLimitSeconds) stops as a
/// grep pass does (see GrepQuerySpec).
struct TextQuerySpec {
  std::u16string findWhat, changeTo;
  bool caseSensitive = false, wholeWord = false;
  Markers markers{};             // those the searched document holds
  double timeLimitSeconds = 60;  // must be positive
};
std::unique_ptr<CompiledQuery> compileText(const TextQuerySpec& spec);

/// Grep queries: PCRE2 16-bit with JIT, Unicode properties, ^ and $ at paragraph
/// boundaries, the host's language of tilde codes and escapes, $0..$9 in changeTo
/// (codes.h). The text around the range counts for ^, $, \b, \<, \> and lookaround, as
/// for whole-word text queries; no match starts or ends outside the range. A pattern that
/// backtracks without end fails with "findWhat: match limit reached ...". A story
/// with an unpaired surrogate cannot be searched (a query error naming its offset).
/// A pass that runs longer than `timeLimitSeconds` (the host's queryTimeLimitSeconds)
/// stops with a query error that names the limit, the story unchanged; the clock is read
/// wherever a match is tried, so a pass ends a moment after its limit.
struct GrepQuerySpec {
  std::u16string findWhat, changeTo;
  double timeLimitSeconds = 60;  // must be positive
  Markers markers{};             // those the searched document holds
};
std::unique_ptr<CompiledQuery> compileGrep(const GrepQuerySpec& spec);

/// Glyph queries: the characters that map to `findGlyph` in the font `findFont`
/// become the character that `changeGlyph` maps to in `changeFont` (findFont when empty).
/// A font is named "Family" or "Family\tStyle", exactly as installed (no fallback font);
/// without a style, the family's regular upright face. A glyph that several characters
/// share changes to the lowest of them; a glyph with no character is an error.
struct GlyphQuerySpec {
  std::u16string findFont;
  std::uint32_t findGlyph = 0;
  std::u16string changeFont;
  std::uint32_t changeGlyph = 0;
  double timeLimitSeconds = 60;  // as for a text query
};

/// The fonts of a story in a document that has them: the font of the character at
/// unit `u` as "Family\tStyle" (empty for none), and in `runEnd` where the run of that
/// font ends (after `u`).
class StoryFonts {
 public:
  virtual ~StoryFonts() = default;
  virtual std::u16string fontAt(std::size_t u, std::size_t& runEnd) const = 0;
};

/// A glyph id means something in one font only. In a story without fonts (plain text)
/// every character counts as set in the find font; in a story with them a character
/// matches only where its run's font is the find font's face (the same font file, as
/// fontconfig finds both by family and style; a font that is not installed is no face).
class GlyphQuery : public CompiledQuery {
 public:
  using CompiledQuery::apply;
  /// As apply() over a story without fonts, but each character in its run's font.
  virtual PassResult apply(StoryText& story, std::size_t begin, std::size_t end,
                           const StoryFonts& fonts) = 0;
  /// The change font as "Family\tStyle" when it is another face than the find font's,
  /// so that what the query changed must be set in it; empty otherwise.
  virtual const std::u16string& changeFace() const = 0;
  /// The character (one or two code units) every glyph found becomes.
  virtual const std::u16string& changeText() const = 0;
};
std::unique_ptr<GlyphQuery> compileGlyph(const GlyphQuerySpec& spec);

}  // namespace host::embedded
