#pragma once
/// Text conversions shared by every layer: the automation interface is UTF-16,
/// files and messages on this side are UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host {

std::u16string fromUtf8(std::string_view s);  // invalid sequences become U+FFFD
/// Decodes the one UTF-8 sequence at s[i] into `cp`; its length in bytes, or 0 when it
/// is invalid (truncated, overlong, a surrogate or past U+10FFFF).
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp);
std::string toUtf8(std::u16string_view s);  // lone surrogates become U+FFFD
/// Writes the code point `cp` (at most U+10FFFF) as UTF-8 at `out`, which has room for
/// four bytes; the number of bytes written. The one UTF-8 encoder of the program.
inline std::size_t putUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}
/// Appends the code point `cp` as UTF-8.
inline void appendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, putUtf8(bytes, cp));
}
/// Bytes from the operating system (file and folder names) as UTF-16 that keeps every
/// one of them: valid UTF-8 is decoded, each other byte becomes the lone surrogate
/// U+DC80..U+DCFF (the byte plus 0xDC00), which no valid UTF-8 decodes to.
std::u16string fromNativeBytes(std::string_view s);
/// The bytes back: those surrogates become their bytes again, other lone surrogates
/// U+FFFD, the rest UTF-8. toNativeBytes(fromNativeBytes(b)) == b for any bytes.
std::string toNativeBytes(std::u16string_view s);
/// Text from files and documents (list names, document names, story words) as a terminal
/// shows it, so that none can move the cursor or clear the screen: C0 controls and DEL as
/// \xNN, C1 controls and stray surrogates as \uNNNN, a byte fromNativeBytes kept as \xNN.
/// `lines`: a message's line breaks stay (CR LF becomes LF), and its tabs.
std::string terminalText(std::u16string_view s, bool lines = false);
/// The byte offset of the first invalid UTF-8 sequence, or nullopt when all is valid.
std::optional<std::size_t> firstInvalidUtf8(std::string_view s);
/// Windows-1252 bytes to UTF-16 (the five unassigned bytes map to their C1 controls).
std::u16string fromWindows1252(std::string_view s);

}  // namespace host
