/*
 * Converts between UTF-8 bytes and a story in which a carriage return ends each paragraph. Loading
 * records the byte order mark and one LineBreak per paragraph end; saving takes those records back
 * by position, so an unedited text with mixed line ends keeps them.
 */
#include "host/embedded/plaintext.h"

#include "host/text.h"

namespace host::embedded {

LoadedText loadPlainText(std::string_view bytes) {
  // Checked before the mark is stripped, so the offset counts from the first byte of the input.
  if (auto bad = firstInvalidUtf8(bytes))
    throw PlainTextError(*bad, "not valid UTF-8 at byte offset " + std::to_string(*bad));
  LoadedText out;
  std::string_view rest = bytes;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
    out.format.bom = true;
    rest.remove_prefix(3);
  }
  std::u16string decoded = fromUtf8(rest);
  out.story.reserve(decoded.size());
  bool first = true;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    char16_t c = decoded[i];
    LineBreak b;
    if (c == u'\n') {
      b = LineBreak::LF;
    } else if (c == u'\r') {
      // "a\r\nb\rc" becomes "a\rb\rc" with breaks CRLF, CR; skipping the line feed keeps the pair
      // from counting as two paragraph ends.
      b = (i + 1 < decoded.size() && decoded[i + 1] == u'\n') ? LineBreak::CRLF : LineBreak::CR;
      if (b == LineBreak::CRLF) ++i;
    } else {
      // No line end is stored as a line feed, so that character is free to stand for U+2028 until
      // saving turns it back.
      out.story.push_back(c == u'\u2028' ? u'\n' : c);
      continue;
    }
    out.story.push_back(u'\r');
    out.format.breaks.push_back(b);
    if (first) {
      out.format.defaultBreak = b;
      first = false;
    }
  }
  return out;
}

std::string savePlainText(std::u16string_view story, const PlainTextFormat& format) {
  std::u16string text;
  text.reserve(story.size() + story.size() / 16);
  std::size_t paragraph = 0;
  for (char16_t c : story) {
    if (c == u'\r') {
      // Paragraph ends past the recorded ones take the default, the first break loaded.
      LineBreak b = paragraph < format.breaks.size() ? format.breaks[paragraph] : format.defaultBreak;
      ++paragraph;
      if (b == LineBreak::CRLF) text += u"\r\n";
      else if (b == LineBreak::CR) text += u'\r';
      else text += u'\n';
    } else {
      text.push_back(c == u'\n' ? u'\u2028' : c);
    }
  }
  std::string out = format.bom ? "\xEF\xBB\xBF" : "";
  out += toUtf8(text);
  return out;
}

const char* lineBreakName(LineBreak b) {
  switch (b) {
    case LineBreak::LF: return "LF";
    case LineBreak::CRLF: return "CRLF";
    case LineBreak::CR: return "CR";
  }
  return "LF";
}

// An unknown name leaves `out` untouched; case matters.
bool lineBreakFromName(std::string_view name, LineBreak& out) {
  if (name == "LF") out = LineBreak::LF;
  else if (name == "CRLF") out = LineBreak::CRLF;
  else if (name == "CR") out = LineBreak::CR;
  else return false;
  return true;
}

}  // namespace host::embedded
