#pragma once
/// The pieces of grep's translation that see a letter with its combining marks as one
/// letter: words (\w \W \b \B \< \>) whose characters are those of whole-word text
/// queries (letters, marks, numbers, connectors), and bracket classes, which [=c=] and
/// \W inside them turn into more than one class.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/embedded/findchange/codes.h"

namespace host::embedded::codes::words {

/// A word character (unicode::isWordChar), as a class and inside one.
inline constexpr std::u16string_view kWord = u"[\\w\\p{M}\\p{Pc}]";
inline constexpr std::u16string_view kNotWord = u"[^\\w\\p{M}\\p{Pc}]";
inline constexpr std::u16string_view kWordItems = u"\\w\\p{M}\\p{Pc}";

/// \b, \B, \< or \> (`which`), as lookarounds on word characters. `afterWord`: what
/// comes before always ends with a word character; `beforeWord`: what follows always
/// starts with one. Either makes a single lookaround of it, which keeps PCRE2's search
/// for the first character of a match.
std::u16string_view boundary(char16_t which, bool afterWord, bool beforeWord);

/// Whether every match of the item at p[i] starts with a word character: a literal
/// word character, \w or \d, or a group of one branch that starts so, not made optional
/// by ?, * or a count.
bool startsWithWord(std::u16string_view p, std::size_t i);

/// Whether findWhat may turn on extended mode, where blanks may stand between an item
/// and its quantifier (the item-by-item judgements above do not hold there).
bool mayBeExtended(std::u16string_view p);

std::u16string hexEscape(char32_t c);

/// A bracket class as it is read: its plain items go to `items` as PCRE2 reads them
/// inside a class (with the offsets they came from), [=c=] adds its letters, \W and
/// [:^word:] set `nonWord`.
struct BracketClass {
  bool negated = false, nonWord = false;
  std::vector<char32_t> letters;
  TranslatedPattern items;
  std::size_t origin = 0;  // character offset of the '['

  /// Appends the class: a letter of `letters` with the combining marks after it, or a
  /// plain item, or a non-word character; negated, one character that is none of
  /// those and the marks after it. Inside a lookbehind, whose length must be fixed,
  /// the letters are single characters. `end` is the character offset of the ']'.
  void finish(TranslatedPattern& out, std::size_t end, bool inLookbehind) const;
  /// Appends the class without its end, for PCRE2 to report.
  void unterminated(TranslatedPattern& out) const;
};

}  // namespace host::embedded::codes::words
