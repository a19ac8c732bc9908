#pragma once
// What reading, following edits and writing a Scribus document share: the elements that
// stand for one character each, XML's escapes, and the mark with nothing behind it.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/embedded/formats/sla/sla.h"

namespace host::embedded::sla {

/// The pseudo-attribute that keeps a paragraph end's children (its own tab stops, and
/// whatever else Scribus puts there) as the file has them: no attribute name starts so.
inline constexpr std::string_view kChildren = "\x01children";

/// A mark character that no mark of the document belongs to (one a change inserted).
inline constexpr std::uint32_t kNoMark = 0xFFFFFFFFu;

/// A story's elements that are one character each, both ways: reading turns the element
/// into the character, writing the character back into the element.
struct SpecialElement {
  const char* name;
  char16_t character;
};
inline constexpr SpecialElement kSpecialElements[] = {
    {"tab", u'\t'},
    {"breakline", u'\n'},
    {"nbspace", u'\u00A0'},
    {"nbhyphen", u'\u2011'},
    {"zwspace", u'\u200B'},
    {"zwnbspace", u'\u2060'},
    {"breakcol", kColumnBreak},
    {"breakframe", kFrameBreak},
};

/// The character of a special element, or 0 when `element` is none.
inline char16_t characterOf(std::string_view element) {
  for (const SpecialElement& e : kSpecialElements)
    if (element == e.name) return e.character;
  return 0;
}

/// The special element that writes `c`, or nullptr when `c` is written as text.
inline const char* elementOf(char16_t c) {
  for (const SpecialElement& e : kSpecialElements)
    if (c == e.character) return e.name;
  return nullptr;
}

/// Appends `c` as XML holds it: in an attribute value quoted by `quote` ('"' or '\''),
/// where line ends and tabs are character references too, or in character data
/// (`quote` 0), where only & < > need an escape.
inline void appendEscaped(std::string& out, char c, char quote) {
  switch (c) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    default:
      break;
  }
  if (quote) {
    switch (c) {
      case '"':
        out += quote == '"' ? "&quot;" : "\"";
        return;
      case '\'':
        out += quote == '\'' ? "&apos;" : "'";
        return;
      case '\n':
        out += "&#10;";
        return;
      case '\r':
        out += "&#13;";
        return;
      case '\t':
        out += "&#9;";
        return;
      default:
        break;
    }
  }
  out += c;
}

inline void appendEscaped(std::string& out, std::string_view v, char quote) {
  for (char c : v) appendEscaped(out, c, quote);
}

/// True when `bytes` start as gzip data does.
bool isGzip(std::string_view bytes);

}  // namespace host::embedded::sla
