#pragma once
// What the review forms share (review.cpp, review_stat.cpp): characters by class, a
// text's lines, and a run of removed and added paragraphs cut into groups that are
// compared each on their own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/embedded/shortest_edit.h"

namespace host::embedded::review {

enum class Class : std::uint8_t { Word, Blank, Other };

// The code point at the start of `s` and its length in bytes; a byte that starts no
// valid sequence counts as one character of its own.
inline char32_t decode(std::string_view s, std::size_t& length) {
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || n > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto x = static_cast<unsigned char>(s[i]);
    if ((x & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (x & 0x3F);
  }
  length = n;
  return c;
}

inline constexpr std::array<Class, 128> kAscii = [] {
  std::array<Class, 128> t{};
  for (int c = 0; c < 128; ++c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    t[c] = alnum || c == '_' ? Class::Word : Class::Other;
  }
  for (char c : {' ', '\t', '\r', '\f', '\v'}) t[static_cast<unsigned char>(c)] = Class::Blank;
  return t;
}();

// Letters and digits of every script make words; the Latin-1 signs, the general
// punctuation block (curly quotes, dashes, the typographic spaces) and the CJK marks
// stand alone, so that a quote or a dash changed shows as itself.
inline Class classOf(char32_t c) {
  if (c < 0x80) return kAscii[c];
  if (c == 0xA0 || c == 0x202F || c == 0x3000 || (c >= 0x2000 && c <= 0x200A)) return Class::Blank;
  if ((c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x206F) ||
      (c >= 0x3001 && c <= 0x303F) || c == 0xFEFF || c == 0xFFFD)
    return Class::Other;
  return Class::Word;
}

// The class of the character at s[i] and its length, ASCII without decoding.
inline Class classAt(std::string_view s, std::size_t i, std::size_t& length) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    length = 1;
    return kAscii[b];
  }
  return classOf(decode(s.substr(i), length));
}

inline bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A text's lines, each with its line feed (the last may have none).
inline void lines(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  while (!s.empty()) {
    std::size_t n = s.find('\n');
    n = n == std::string_view::npos ? s.size() : n + 1;
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
}

// What a paragraph starts and ends with, without its blanks and punctuation: its first
// and its last three words. Two paragraphs that start or end with the same words are
// taken for the same paragraph edited, whatever became of their spaces and quotes or of
// a word in their middle; only their ends are read.
struct Key {
  std::uint64_t head = 0, tail = 0;
  bool operator%(const Key& o) const { return head == o.head || tail == o.tail; }
};

inline constexpr std::uint64_t kPrime = 0x100000001b3u, kBasis = 0xcbf29ce484222325u;

inline Key keyOf(std::string_view line) {
  Key key{kBasis, kBasis};
  std::size_t words = 0;
  bool inWord = false;
  for (std::size_t i = 0, n = 1; i < line.size() && words < 3; i += n) {
    const bool word = classAt(line, i, n) == Class::Word;
    if (word)
      for (std::size_t k = i; k < i + n; ++k)
        key.head = (key.head ^ static_cast<unsigned char>(line[k])) * kPrime;
    else if (inWord)
      key.head = (key.head ^ 0x100) * kPrime, ++words;
    inWord = word;
  }
  words = 0;
  inWord = false;
  for (std::size_t end = line.size(); end > 0 && words < 3;) {
    std::size_t begin = end - 1, n = 0;
    while (begin > 0 && end - begin < 4 && continuation(line[begin])) --begin;
    const bool word = classAt(line, begin, n) == Class::Word && begin + n == end;
    if (word)
      for (std::size_t k = begin; k < end; ++k)
        key.tail = (key.tail ^ static_cast<unsigned char>(line[k])) * kPrime;
    else if (inWord)
      key.tail = (key.tail ^ 0x100) * kPrime, ++words;
    inWord = word;
    end = begin;
  }
  return key;
}

// A run of removed and added paragraphs cut into groups that are compared each on their
// own: a removed paragraph with an added one of the same words is a pair, and what lies
// between two pairs (a paragraph whose words changed, or was removed, added, split or
// joined) a group of its own, of at most a few paragraphs; so the comparison's cost
// stays linear in the run. The groups cover both sides in order.
inline constexpr std::size_t kWindow = 8, kGroupLines = 4;

inline std::vector<EditRange> groups(const std::vector<std::string_view>& removed,
                                     const std::vector<std::string_view>& added) {
  std::vector<EditRange> out;
  const std::size_t n = removed.size(), m = added.size();
  if (n == 0 || m == 0) {
    out.push_back({0, n, 0, m});
    return out;
  }
  std::vector<Key> a(n), b(m);
  std::transform(removed.begin(), removed.end(), a.begin(), keyOf);
  std::transform(added.begin(), added.end(), b.begin(), keyOf);
  std::size_t i = 0, j = 0, gi = 0, gj = 0;
  auto close = [&](std::size_t ie, std::size_t je) {
    if (ie > gi || je > gj) out.push_back({gi, ie - gi, gj, je - gj});
    gi = ie;
    gj = je;
  };
  while (i < n && j < m) {
    if (a[i] % b[j]) {
      close(i, j);
      close(i + 1, j + 1);
      ++i, ++j;
      continue;
    }
    if (i - gi >= kGroupLines || j - gj >= kGroupLines) close(i, j);
    // The nearest pair ahead, by the fewest paragraphs passed over.
    bool found = false;
    for (std::size_t s = 1; s <= kWindow && !found; ++s)
      for (std::size_t da = 0; da <= s && !found; ++da)
        if (i + da < n && j + s - da < m && a[i + da] % b[j + s - da]) {
          i += da;
          j += s - da;
          found = true;
        }
    if (!found) ++i, ++j;
  }
  close(n, m);
  return out;
}

// Past this many words or characters removed and added, a group's comparison is left to
// the line diff's heuristics (the words put one to a line).
inline constexpr std::size_t kMaxCost = 1024;

inline std::string_view span(const std::vector<std::string_view>& l, std::size_t begin,
                             std::size_t count) {
  if (count == 0) return {};
  const std::string_view last = l[begin + count - 1];
  return {l[begin].data(), static_cast<std::size_t>(last.data() + last.size() - l[begin].data())};
}

// Removed and added paragraphs to be compared, and how many of each.
struct Piece {
  std::string_view removed, added;
  std::size_t removedLines, addedLines;
};

// Each group of a run compared: `compare(piece, mayFail)` compares two texts and returns
// false, having done nothing, when it may fail and they have too little in common; then
// (and for a group larger than a few paragraphs) the group is compared paragraph by
// paragraph, the first removed with the first added, and so on.
template <class Compare>
void compareGroups(const std::vector<std::string_view>& removed,
                   const std::vector<std::string_view>& added, Compare compare) {
  for (const EditRange& g : groups(removed, added)) {
    const Piece whole{span(removed, g.oldBegin, g.oldCount), span(added, g.newBegin, g.newCount),
                      g.oldCount, g.newCount};
    if (g.oldCount == 0 || g.newCount == 0 || (g.oldCount == 1 && g.newCount == 1)) {
      compare(whole, false);
      continue;
    }
    if (g.oldCount <= kGroupLines && g.newCount <= kGroupLines && compare(whole, true)) continue;
    const std::size_t paired = std::min(g.oldCount, g.newCount);
    for (std::size_t i = 0; i < paired; ++i)
      compare(Piece{removed[g.oldBegin + i], added[g.newBegin + i], 1, 1}, false);
    compare(Piece{span(removed, g.oldBegin + paired, g.oldCount - paired),
                  span(added, g.newBegin + paired, g.newCount - paired), g.oldCount - paired,
                  g.newCount - paired},
            false);
  }
}

}  // namespace host::embedded::review
