#pragma once
/// The special codes of find/change fields and the grep change template, as pure
/// functions: what a user types in findWhat and changeTo becomes what the matchers use.
///
///   translateTextChange(u"a^tb")        -> u"a\tb"
///   translateTextFind(u"^9^9")          -> two Digit elements
///   translateGrepFind(u"~s+").pattern   -> u"\u00A0+"
///   parseChangeTemplate(u"<$1>\\r")     -> "<", group 1, ">\r"
/// Every function throws QueryError naming the field, the code and its offset (in
/// UTF-16 units from 0) for an unknown code or a code that belongs to findWhat only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/embedded/findchange/findchange.h"

namespace host::embedded::codes {

/// One position of a text query's findWhat: a character, or one of the wildcards
/// ^9 (digit), ^$ (letter), ^? (any character but a paragraph end), ^w (a white-space
/// character other than a paragraph end).
enum class Wildcard : unsigned char { None, Digit, Letter, Any, Space };
struct TextElement {
  char32_t ch = 0;  // when wildcard == None
  Wildcard wildcard = Wildcard::None;
  bool operator==(const TextElement&) const = default;
};

/// Text queries: ^p ^n ^t ^^ and the typographic codes in both fields; the wildcards
/// in findWhat only. A surrogate pair becomes one element.
std::vector<TextElement> translateTextFind(std::u16string_view findWhat);
std::u16string translateTextChange(std::u16string_view changeTo);

/// Grep findWhat: tilde codes become their characters (~" and ~' a character class;
/// inside a class, its members), everything else is left for PCRE2. A backslash
/// escapes the next character and \Q...\E quotes, so \~ stays a literal tilde.
struct TranslatedPattern {
  std::u16string pattern;
  /// For each unit of `pattern`, the offset in findWhat it came from, and one more
  /// entry for the end: maps PCRE2's error offsets back to what the user wrote.
  std::vector<std::size_t> origin;
};
TranslatedPattern translateGrepFind(std::u16string_view findWhat);
/// Grep changeTo: tilde codes become their characters; backslash sequences and $n are
/// left for parseChangeTemplate.
std::u16string translateGrepChange(std::u16string_view changeTo);

/// A change template: literal text and references to captured groups.
///   $0..$9   the whole match or group n ("$10" is group 1, then "0")
///   \r \n \t paragraph end, forced line break, tab
///   \x       any other character x as itself (\$ a dollar, \\ a backslash)
///   a $ not followed by a digit, or a \ at the very end, is literal
struct ChangeTemplate {
  struct Piece {
    int group;                  // -1 for literal text
    std::size_t start, length;  // in `literal`, for literal text
  };
  std::u16string literal;
  std::vector<Piece> pieces;
  int highestGroup = -1;  // -1 when no group is referenced
};
ChangeTemplate parseChangeTemplate(std::u16string_view changeTo);

/// Appends the replacement for one match: `ovector` holds 2*`pairs` unit offsets into
/// `subject` (start, end) per group; an unset group (start == npos) gives nothing.
void expandTemplate(const ChangeTemplate& t, std::u16string_view subject,
                    const std::size_t* ovector, std::size_t pairs, std::u16string& out);

}  // namespace host::embedded::codes
