// What every build has, with or without expat: recognising a Scribus document.
#include "host/embedded/formats/sla/sla.h"

namespace host::embedded::sla {

bool isMarker(char16_t c) { return c >= kColumnBreak && c <= kOtherMark; }

bool looksLikeSla(std::string_view head) {
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
      static_cast<unsigned char>(head[1]) == 0x8b)
    return true;
  std::string_view h = head.substr(0, 4096);
  if (h.substr(0, 3) == "\xEF\xBB\xBF") h.remove_prefix(3);
  // The root element, after the XML declaration, comments and white space.
  for (;;) {
    std::size_t at = h.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos) return false;
    h.remove_prefix(at);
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
