#pragma once
/// The character properties that text queries use, from tables of our own so that
/// results never depend on the C library or its locale (see gen_unicode_tables.py).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::embedded::unicode {

/// Simple (one-to-one) case folding: 'A' -> 'a', U+212A KELVIN SIGN -> 'k',
/// U+03C2 final sigma -> U+03C3. Never changes the UTF-16 length of a character.
char32_t fold(char32_t c);
bool isLetter(char32_t c);      // general category L*
bool isDigit(char32_t c);       // Nd
bool isWordChar(char32_t c);    // L*, M*, N*, Pc (underscore and other connectors)
bool isWhiteSpace(char32_t c);  // the Unicode White_Space characters

inline bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

/// The code point at units[i] (a pair only when both halves lie before `end`) and the
/// number of units it takes.
inline char32_t decode(std::u16string_view units, std::size_t i, std::size_t end,
                       std::size_t& len) {
  char16_t u = units[i];
  if (isHighSurrogate(u) && i + 1 < end && isLowSurrogate(units[i + 1])) {
    len = 2;
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
  }
  len = 1;
  return u;
}

/// The code point that ends just before units[i] (i > 0).
inline char32_t decodeBefore(std::u16string_view units, std::size_t i) {
  char16_t u = units[i - 1];
  if (isLowSurrogate(u) && i >= 2 && isHighSurrogate(units[i - 2]))
    return 0x10000 + ((char32_t(units[i - 2]) - 0xD800) << 10) + (char32_t(u) - 0xDC00);
  return u;
}

inline void append(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(char16_t(c));
  } else {
    c -= 0x10000;
    out.push_back(char16_t(0xD800 + (c >> 10)));
    out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  }
}

namespace tables {
struct FoldPair {
  char32_t from, to;
};
struct ClassRange {
  char32_t lo, hi;
  std::uint8_t bits;  // 1 letter, 2 digit, 4 word
};
extern const FoldPair kFolds[];
extern const std::size_t kFoldCount;
extern const ClassRange kClasses[];
extern const std::size_t kClassCount;
}  // namespace tables

}  // namespace host::embedded::unicode
