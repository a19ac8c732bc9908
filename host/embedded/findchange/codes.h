#pragma once
/// The find/change language of the host's fields, as pure functions: what a user types
/// in findWhat and changeTo becomes what the matchers use.
///
///   translateTextChange(u"a^tb")        -> u"a\tb"
///   translateTextFind(u"^9^9")          -> two Digit elements
///   translateGrepFind(u"~s+").pattern   -> u"\u00A0+"
///   translateGrepFind(u"\\<\\u")        -> a word start, then an uppercase letter
///   parseChangeTemplate(u"<$1>\\r")     -> "<", group 1, ">\r"
///
/// Text queries have caret codes (kCaretCodes), grep queries tilde codes (kTildeCodes)
/// and backslash escapes. Every function throws a query error (host/error.h) naming the field, what
/// was wrong and its offset, in characters of the field as the user wrote it (a surrogate pair is
/// one): an unknown code or escape, a code that belongs to findWhat only, a marker the document
/// cannot hold in changeTo.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/embedded/findchange/findchange.h"

namespace host::embedded::codes {

/// One position of a text query's findWhat: a character, or one of the wildcards
/// ^9 (digit), ^$ (letter), ^? (any character but a paragraph end), ^w (a white-space
/// character other than a paragraph end), a plain " or ' (any double or single quote,
/// straight or curly), or a marker the document cannot hold (matches nothing).
enum class Wildcard : unsigned char {
  None,
  Digit,
  Letter,
  Any,
  Space,
  DoubleQuote,
  SingleQuote,
  Nothing
};
struct TextElement {
  char32_t ch = 0;  // when wildcard == None
  Wildcard wildcard = Wildcard::None;
  bool operator==(const TextElement&) const = default;
};

/// What a code stands for: a character, a wildcard (findWhat only; for tilde codes the
/// any-quote classes ~" and ~'), or a marker (see Markers in findchange.h).
struct Code {
  char16_t letter;  // after the caret or tilde
  enum class Kind : unsigned char { Character, Wildcard, Marker } kind;
  char32_t character;  // Kind::Character
  Wildcard wildcard;   // Kind::Wildcard
  Marker marker;       // Kind::Marker
  const char* name;    // for messages and the README's table
};
extern const std::span<const Code> kCaretCodes;
extern const std::span<const Code> kTildeCodes;

/// Text queries: ^ codes in both fields, the wildcards in findWhat only. A surrogate
/// pair becomes one element.
std::vector<TextElement> translateTextFind(std::u16string_view findWhat,
                                           const Markers& markers = {});
std::u16string translateTextChange(std::u16string_view changeTo, const Markers& markers = {});

/// Grep findWhat, translated into the pattern PCRE2 compiles: tilde codes become their
/// characters (~" and ~' a class of the quotes; inside a class, its members; a marker
/// the document cannot hold, \p{Cs}, which no valid text has); \< and \> a word's start
/// and end, and \w \W \b \B words of unicode::isWordChar's characters (a combining
/// mark is in the word of the letter before it); \l \u \L \U the Unicode lowercase and
/// uppercase letters and their complements; [=c=] in a class the letter c with or
/// without any diacritic (by canonical decomposition; case as written), precomposed or
/// decomposed, with the combining marks after it; \N followed by a digit the group N
/// then that digit. Only the escapes of the host's language are let through (escapeList());
/// any other is refused by name. A backslash before any other character that is not a
/// letter or a digit stands for that character, and \Q...\E quotes (tildes included).
struct TranslatedPattern {
  std::u16string pattern;
  /// For each unit of `pattern`, the character offset in findWhat it came from, and
  /// one more entry for the end: maps PCRE2's error offsets back to what the user wrote.
  std::vector<std::size_t> origin;
};
TranslatedPattern translateGrepFind(std::u16string_view findWhat, const Markers& markers = {});

/// The escapes a grep findWhat accepts, as the README lists them.
std::u16string_view escapeList();

/// The letters and their variants with diacritics for [=c=], from Unicode's canonical
/// decompositions (equivalents.cpp is generated at build time): a character whose full
/// decomposition is `base` followed by combining marks only.
struct Equivalent {
  char32_t base, character;
};
extern const std::span<const Equivalent> kEquivalents;  // sorted by base, then character

/// Grep changeTo: tilde codes become their characters, everything else is left as it
/// is (parseChangeTemplate reads tilde codes itself; this is for callers that want the
/// characters without the template).
std::u16string translateGrepChange(std::u16string_view changeTo, const Markers& markers = {});

/// A grep change template: literal text and references to captured groups.
///   $0..$9     the whole match or group n ("$10" is group 1, then "0")
///   ~c         the tilde code's character or marker
///   \r \n \t   paragraph end, forced line break, tab
///   \x{hhhh}   the character with that code point
///   \\ \$ \~   a backslash, a dollar, a tilde
///   a $ not followed by a digit is literal; any other escape, or a \ at the very end,
///   is an error
struct ChangeTemplate {
  struct Piece {
    int group;                  // -1 for literal text
    std::size_t start, length;  // in `literal`, for literal text
  };
  std::u16string literal;
  std::vector<Piece> pieces;
  int highestGroup = -1;  // -1 when no group is referenced
};
ChangeTemplate parseChangeTemplate(std::u16string_view changeTo, const Markers& markers = {});

/// Appends the replacement for one match: `ovector` holds 2*`pairs` unit offsets into
/// `subject` (start, end) per group; an unset group (start == npos) gives nothing.
void expandTemplate(const ChangeTemplate& t, std::u16string_view subject,
                    const std::size_t* ovector, std::size_t pairs, std::u16string& out);

/// Character offset in `field` of unit offset `unit` (a surrogate pair counts once).
std::size_t characterOffset(std::u16string_view field, std::size_t unit);

}  // namespace host::embedded::codes
