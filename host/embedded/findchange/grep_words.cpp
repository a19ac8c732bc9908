#include "host/embedded/findchange/grep_words.h"

#include <cstdio>

#include "host/embedded/findchange/unicode.h"
#include "host/text.h"

namespace host::embedded::codes::words {
namespace {

// Where a group that starts at p[i] ends (its ')'), or npos when it has more than one
// branch or no end.
std::size_t oneBranchGroupEnd(std::u16string_view p, std::size_t i) {
  int depth = 0;
  while (i < p.size()) {
    char16_t c = p[i];
    if (c == u'\\') {
      if (i + 1 < p.size() && p[i + 1] == u'Q') {
        std::size_t e = p.find(u"\\E", i + 2);
        if (e == std::u16string_view::npos) return e;
        i = e + 2;
      } else {
        i += 2;
      }
      continue;
    }
    if (c == u'[') {
      ++i;
      if (i < p.size() && p[i] == u'^') ++i;
      if (i < p.size() && p[i] == u']') ++i;
      while (i < p.size() && p[i] != u']') {
        if (p[i] == u'\\') {
          ++i;
        } else if (p[i] == u'[' && i + 1 < p.size() && (p[i + 1] == u':' || p[i + 1] == u'=')) {
          std::size_t e = p.find(p[i + 1] == u':' ? u":]" : u"=]", i + 2);
          if (e != std::u16string_view::npos) i = e + 1;
        }
        ++i;
      }
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (--depth == 0) return i;
    } else if (c == u'|' && depth == 1) {
      return std::u16string_view::npos;
    }
    ++i;
  }
  return std::u16string_view::npos;
}

void append(TranslatedPattern& out, std::u16string_view s, std::size_t origin) {
  out.pattern.append(s);
  out.origin.insert(out.origin.end(), s.size(), origin);
}

void appendItems(TranslatedPattern& out, const TranslatedPattern& items, bool first) {
  // Right after a '[' a caret would negate the class.
  if (first && !items.pattern.empty() && items.pattern[0] == u'^')
    append(out, u"\\", items.origin[0]);
  out.pattern.append(items.pattern);
  out.origin.insert(out.origin.end(), items.origin.begin(), items.origin.end());
}

}  // namespace

std::u16string_view boundary(char16_t which, bool afterWord, bool beforeWord) {
  // No positive lookahead: a pattern with one is compiled without PCRE2's start-of-match
  // optimisations, so "a word character follows" is "no other character and no end".
  const std::u16string w(kWord), nw(kNotWord);
  static const std::u16string wordBefore = u"(?<=" + w + u")", noWordBefore = u"(?<!" + w + u")",
                              wordAfter = u"(?!" + nw + u"|\\z)", noWordAfter = u"(?!" + w + u")",
                              start = noWordBefore + wordAfter, end = wordBefore + noWordAfter,
                              edge = u"(?:" + end + u"|" + start + u")",
                              inside = u"(?:" + wordBefore + wordAfter + u"|" + noWordBefore +
                                       noWordAfter + u")";
  switch (which) {
    case u'b':
      return afterWord ? noWordAfter : beforeWord ? noWordBefore : edge;
    case u'B':
      return afterWord ? wordAfter : beforeWord ? wordBefore : inside;
    case u'<':
      return beforeWord && !afterWord ? noWordBefore : start;
    default:
      return afterWord && !beforeWord ? noWordAfter : end;
  }
}

bool startsWithWord(std::u16string_view p, std::size_t i) {
  if (i >= p.size()) return false;
  std::size_t next;  // just past the item
  if (p[i] == u'\\') {
    if (i + 1 == p.size() || (p[i + 1] != u'w' && p[i + 1] != u'd')) return false;
    next = i + 2;
  } else if (p[i] == u'(') {
    std::size_t inner = i + 1;
    if (p.substr(inner, 2) == u"?:")
      inner += 2;
    else if (inner < p.size() && (p[inner] == u'?' || p[inner] == u'*'))
      return false;
    std::size_t close = oneBranchGroupEnd(p, i);
    if (close == std::u16string_view::npos || !startsWithWord(p.substr(0, close), inner))
      return false;
    next = close + 1;
  } else {
    std::size_t len;
    if (!unicode::isWordChar(unicode::decode(p, i, p.size(), len))) return false;
    next = i + len;
  }
  return next == p.size() || (p[next] != u'?' && p[next] != u'*' && p[next] != u'{');
}

bool mayBeExtended(std::u16string_view p) {
  auto optionLetter = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'^' || c == u'-';
  };
  for (std::size_t at = p.find(u"(?"); at != std::u16string_view::npos; at = p.find(u"(?", at + 1))
    for (std::size_t k = at + 2; k < p.size() && optionLetter(p[k]); ++k)
      if (p[k] == u'x') return true;
  return false;
}

std::u16string hexEscape(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", unsigned(c));
  return host::fromUtf8(buf);
}

void BracketClass::finish(TranslatedPattern& out, std::size_t end, bool inLookbehind) const {
  std::u16string letterItems;
  for (char32_t c : letters) letterItems += hexEscape(c);
  const bool marks = !letters.empty() && !inLookbehind;
  const std::size_t at = origin;
  if (!negated) {
    // The branches: the letters with their marks, the plain items, a non-word character.
    std::vector<int> branches;
    const bool plain = !items.pattern.empty() || (!marks && !letterItems.empty());
    if (marks) branches.push_back(0);
    if (plain) branches.push_back(1);
    if (nonWord) branches.push_back(2);
    const bool group = branches.size() > 1 || marks;
    if (group) append(out, u"(?:", at);
    for (std::size_t k = 0; k < branches.size(); ++k) {
      if (k) append(out, u"|", branches[k] == 1 ? at : end);
      if (branches[k] == 0) {
        append(out, u"[" + letterItems + u"]\\p{M}*", at);
      } else if (branches[k] == 1) {
        append(out, u"[", at);
        appendItems(out, items, true);
        if (!marks) append(out, letterItems, end);
        append(out, u"]", end);
      } else {
        append(out, kNotWord, end);
      }
    }
    if (group) append(out, u")", end);
    return;
  }
  // Negated: one character that is none of the items and letters (nor a mark that
  // would belong to one of them), then the marks that belong to it.
  const bool exclude = nonWord && (!items.pattern.empty() || !letterItems.empty());
  const bool group = marks || exclude;  // more than one piece, under one quantifier
  if (group) append(out, u"(?:", at);
  if (!nonWord) {
    append(out, u"[^", at);
    appendItems(out, items, false);
    append(out, letterItems + (marks ? u"\\p{M}]" : u"]"), end);
  } else {
    // Not a non-word character: a word character that is none of the rest.
    if (exclude) {
      append(out, u"(?![", at);
      appendItems(out, items, true);
      append(out, letterItems + (marks ? u"\\p{M}])" : u"])"), end);
    }
    append(out, kWord, end);
  }
  if (marks) append(out, u"\\p{M}*", end);
  if (group) append(out, u")", end);
}

void BracketClass::unterminated(TranslatedPattern& out) const {
  append(out, negated ? u"[^" : u"[", origin);
  appendItems(out, items, false);
}

}  // namespace host::embedded::codes::words
