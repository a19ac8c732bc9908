/*
 * Answers questions about one code point at a time. ASCII is settled by arithmetic; other folds,
 * letters, digits and word characters come from binary searches in two tables, which must
 * therefore stay sorted, and white space comes from a fixed list.
 */
#include "unicode.h"

#include <algorithm>

namespace host::embedded::unicode {
namespace {

std::uint8_t classBits(char32_t c) {
  using tables::ClassRange;
  const ClassRange* first = tables::kClasses;
  const ClassRange* last = first + tables::kClassCount;
  // Finds the first range that starts after c, so the one before it is the only range that can
  // hold c; the ranges must not overlap.
  const ClassRange* it =
      std::upper_bound(first, last, c, [](char32_t v, const ClassRange& r) { return v < r.lo; });
  if (it == first) return 0;
  --it;
  return c <= it->hi ? it->bits : 0;
}

}  // namespace

char32_t fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  using tables::FoldPair;
  const FoldPair* first = tables::kFolds;
  const FoldPair* last = first + tables::kFoldCount;
  const FoldPair* it =
      std::lower_bound(first, last, c, [](const FoldPair& p, char32_t v) { return p.from < v; });
  return (it != last && it->from == c) ? it->to : c;
}

bool isLetter(char32_t c) {
  // Setting bit 32 turns 'A' (0x41) into 'a' (0x61), so one range test covers both cases.
  if (c < 0x80) return (c | 32) >= 'a' && (c | 32) <= 'z';
  return classBits(c) & 1;
}

bool isDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return classBits(c) & 2;
}

bool isWordChar(char32_t c) {
  if (c < 0x80) return c == '_' || ((c | 32) >= 'a' && (c | 32) <= 'z') || (c >= '0' && c <= '9');
  return classBits(c) & 4;
}

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace host::embedded::unicode
