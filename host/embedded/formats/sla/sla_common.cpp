// What every build has, with or without expat: recognising a Scribus document.
#include "host/embedded/formats/sla/sla.h"

namespace host::embedded::sla {

bool isMarker(char16_t c) { return c >= kColumnBreak && c <= kOtherMark; }

namespace {
// Where a DOCTYPE that `h` starts with ends: past its internal subset, whose quoted
// values and comments may hold any of [ ] >.
std::size_t doctypeEnd(std::string_view h) {
  int depth = 0;
  for (std::size_t i = 9; i < h.size(); ++i) {
    char c = h[i];
    if (c == '"' || c == '\'') {
      i = h.find(c, i + 1);
      if (i == std::string_view::npos) return i;
    } else if (h.compare(i, 4, "<!--") == 0) {
      i = h.find("-->", i + 4);
      if (i == std::string_view::npos) return i;
      i += 2;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}
}  // namespace

bool looksLikeSla(std::string_view head) {
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
      static_cast<unsigned char>(head[1]) == 0x8b)
    return true;
  std::string_view h = head;
  if (h.substr(0, 3) == "\xEF\xBB\xBF") h.remove_prefix(3);
  // The root element, after the XML declaration, DOCTYPE, comments and white space.
  for (;;) {
    std::size_t at = h.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos) return false;
    h.remove_prefix(at);
    if (h.substr(0, 9) == "<!DOCTYPE") {
      std::size_t end = doctypeEnd(h);
      if (end == std::string_view::npos) return false;
      h.remove_prefix(end);
      continue;
    }
    std::string_view close = h.substr(0, 4) == "<!--" ? "-->" : h.substr(0, 2) == "<?" ? "?>" : "";
    if (close.empty()) break;
    std::size_t end = h.find(close);
    if (end == std::string_view::npos) return false;
    h.remove_prefix(end + close.size());
  }
  for (std::string_view root : {"<SCRIBUSUTF8NEW", "<SCRIBUSUTF8", "<SCRIBUS"}) {
    if (h.substr(0, root.size()) != root) continue;
    char after = h.size() > root.size() ? h[root.size()] : ' ';
    if (after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '>')
      return true;
  }
  return false;
}

}  // namespace host::embedded::sla
