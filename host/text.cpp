#include "host/text.h"

#include <cstdint>
#include <cstdio>

namespace host {
namespace {

// The caller must ensure i < s.size(), as the lead byte is read unchecked. `cp` may already hold a
// partial value when 0 is returned, so test the length before using it.
std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else
    return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // `min` catches overlong forms: C0 80 has a valid shape but yields 0, below the 0x80 that two
  // bytes must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// `escapeBytes`: each byte of an invalid sequence becomes U+DC80..U+DCFF, not U+FFFD.
std::u16string decode(std::string_view s, bool escapeBytes) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = decodeOne(s, i, cp);
    if (n == 0) {
      // ASCII always decodes, so a byte landing here is at least 0x80 and its escape stays within
      // DC80..DCFF: E9 becomes U+DCE9.
      out.push_back(escapeBytes ? static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(s[i]))
                                : u'\uFFFD');
      // Only one byte is skipped, so in E2 41 the 'A' after the broken lead is still decoded.
      ++i;
      continue;
    }
    append(out, cp);
    i += n;
  }
  return out;
}

std::string encode(std::u16string_view s, bool escapedBytes) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (escapedBytes && cp >= 0xDC80 && cp <= 0xDCFF) {
      out.push_back(static_cast<char>(cp - 0xDC00));
      continue;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace

std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  return decodeOne(s, i, cp);
}

std::u16string fromUtf8(std::string_view s) { return decode(s, false); }
std::string toUtf8(std::u16string_view s) { return encode(s, false); }
std::u16string fromNativeBytes(std::string_view s) { return decode(s, true); }
std::string toNativeBytes(std::u16string_view s) { return encode(s, true); }

std::string terminalText(std::u16string_view s, bool lines) {
  std::string out;
  char code[8];
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    // Only a CR directly before LF is dropped; a lone one, which would move the cursor back, is
    // printed as \x0d.
    if (lines && c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') continue;
    if (lines && (c == u'\n' || c == u'\t')) {
      out += static_cast<char>(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
               s[i + 1] <= 0xDFFF) {
      // The i++ steps past the high half here, and the loop's own ++i past the low one.
      out += toUtf8(s.substr(i++, 2));
    } else if (c < 0x20 || c == 0x7F || (c >= 0xDC80 && c <= 0xDCFF)) {
      std::snprintf(code, sizeof code, "\\x%02x",
                    static_cast<unsigned>(c < 0xDC00 ? c : c - 0xDC00));
      out += code;
    } else if ((c >= 0x80 && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF)) {
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
      out += code;
    } else {
      out += toUtf8(s.substr(i, 1));
    }
  }
  return out;
}

std::optional<std::size_t> firstInvalidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t n = decodeOne(s, i, cp);
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

std::u16string fromWindows1252(std::string_view s) {
  // 0x80..0x9F; the unassigned 81, 8D, 8F, 90 and 9D keep their C1 control values.
  static constexpr char16_t high[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::u16string out;
  out.reserve(s.size());
  // The unsigned loop variable keeps high bytes from turning negative, so 0x80 indexes high[0],
  // U+20AC. Bytes outside 0x80..0x9F keep their number as the code point.
  for (unsigned char c : s) out.push_back(c >= 0x80 && c < 0xA0 ? high[c - 0x80] : char16_t(c));
  return out;
}

}  // namespace host
