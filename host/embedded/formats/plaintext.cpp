#include "host/embedded/formats/plaintext.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/text.h"

namespace host::embedded {
namespace {

// Loading and saving convert the whole document once each way, a piece at a time
// and with runs of plain ASCII (no line break) taken sixteen bytes at a time.
// Converting through whole UTF-16 and UTF-8 copies, one character at a time, took
// half of a 10 MB document's open and save and put the peak memory of a run at five
// times the file.

constexpr std::size_t kPiece = 1 << 20;  // bytes read or written at a time

// The length of the run of ASCII bytes other than CR and LF at s[i..n), up to the
// last whole block of sixteen; the caller handles what follows one byte at a time.
std::size_t plainRun(const unsigned char* s, std::size_t i, std::size_t n) {
  std::size_t start = i;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
    if (_mm_movemask_epi8(_mm_or_si128(v, stop)) != 0) break;  // high bit: not ASCII
  }
#else
  for (; i < n && s[i] < 0x80 && s[i] != '\r' && s[i] != '\n'; ++i) {
  }
#endif
  return i - start;
}

// Decodes the file's bytes piece after piece into the story.
class Decoder {
 public:
  explicit Decoder(LoadedText& out) : out_(out) {}

  /// Decodes s[0..n), whose first byte is byte `offset` of the file. Unless `final`,
  /// it stops before a sequence or a CR that may go on in the next piece and returns
  /// how many bytes it took; the caller hands the rest in again.
  std::size_t feed(const unsigned char* s, std::size_t n, std::size_t offset, bool final) {
    std::size_t i = 0;
    if (offset == 0 && n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) {
      out_.format.bom = true;
      i = 3;
    }
    std::u16string& story = out_.story;
    if (story.size() < w_ + n) story.resize(w_ + n);  // never more units than bytes
    char16_t* o = story.data();
    while (i < n) {
      std::size_t run = plainRun(s, i, n);
      for (std::size_t k = 0; k < run; ++k) o[w_ + k] = char16_t(s[i + k]);
      w_ += run;
      i += run;
      if (i >= n) break;
      unsigned char c = s[i];
      if (c == '\n') {
        paragraphEnd(o, LineBreak::LF);
        ++i;
      } else if (c == '\r') {
        if (i + 1 >= n && !final) break;
        bool crlf = i + 1 < n && s[i + 1] == '\n';
        paragraphEnd(o, crlf ? LineBreak::CRLF : LineBreak::CR);
        i += crlf ? 2 : 1;
      } else if (c < 0x80) {
        o[w_++] = char16_t(c);
        ++i;
      } else {
        if (!final && n - i < 4) break;
        char32_t cp;
        std::size_t len =
            host::decodeUtf8(std::string_view(reinterpret_cast<const char*>(s), n), i, cp);
        if (len == 0)
          throw Error(ErrorCode::Format, {.offset = offset + i},
                      "not valid UTF-8 at byte offset " + std::to_string(offset + i));
        if (cp == 0x2028) {
          o[w_++] = u'\n';
        } else if (cp < 0x10000) {
          o[w_++] = char16_t(cp);
        } else {
          cp -= 0x10000;
          o[w_++] = char16_t(0xD800 + (cp >> 10));
          o[w_++] = char16_t(0xDC00 + (cp & 0x3FF));
        }
        i += len;
      }
    }
    return i;
  }
  void finish() { out_.story.resize(w_); }

 private:
  void paragraphEnd(char16_t* o, LineBreak b) {
    o[w_++] = u'\r';
    out_.format.breaks.push_back(b);
    if (first_) {
      out_.format.defaultBreak = b;
      first_ = false;
    }
  }
  LoadedText& out_;
  std::size_t w_ = 0;
  bool first_ = true;
};

}  // namespace

LoadedText loadPlainText(std::string_view bytes) {
  LoadedText out;
  // The spare room lets change passes that lengthen the text a little work in place.
  out.story.reserve(bytes.size() + bytes.size() / 32 + 16);
  Decoder d(out);
  d.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, true);
  d.finish();
  return out;
}

LoadedText loadPlainTextFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The operating system's reason (no such file, permission denied), from the failed open.
  if (!in)
    throw Error(ErrorCode::File, "cannot open " + file.string() + ": " + std::strerror(errno));
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  LoadedText out;
  if (!ec) out.story.reserve(size + size / 32 + 16);
  Decoder d(out);
  std::string piece(kPiece + 4, '\0');
  std::size_t kept = 0, offset = 0;  // bytes carried over from the piece before
  for (;;) {
    in.read(piece.data() + kept, static_cast<std::streamsize>(kPiece));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) throw Error(ErrorCode::File, "cannot read " + file.string());
    bool final = got == 0 || in.eof();
    std::size_t n = kept + got;
    std::size_t took =
        d.feed(reinterpret_cast<const unsigned char*>(piece.data()), n, offset, final);
    offset += took;
    kept = n - took;
    std::memmove(piece.data(), piece.data() + took, kept);
    if (final) break;
  }
  d.finish();
  return out;
}

PlainTextWriter::PlainTextWriter(std::u16string_view story, const PlainTextFormat& format)
    : story_(story), format_(format) {}

bool PlainTextWriter::next(std::string& out) {
  if (done_) return false;
  std::size_t w = out.size();
  out.resize(w + kPiece + 64);
  if (!bomDone_) {
    if (format_.bom) {
      std::memcpy(out.data() + w, "\xEF\xBB\xBF", 3);
      w += 3;
    }
    bomDone_ = true;
  }
  const char16_t* s = story_.data();
  const std::size_t n = story_.size();
  std::size_t i = at_;
  const std::size_t stop = out.size() - 64;  // room for a block of sixteen or one character
  char* o = out.data();
#if defined(__SSE2__)
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i cr = _mm_set1_epi16('\r'), lf = _mm_set1_epi16('\n'), zero = _mm_setzero_si128();
#endif
  while (i < n && w < stop) {
#if defined(__SSE2__)
    if (i + 16 <= n) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
      __m128i high = _mm_and_si128(_mm_or_si128(a, b), notAscii);
      __m128i brk = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(a, lf)),
                                 _mm_or_si128(_mm_cmpeq_epi16(b, cr), _mm_cmpeq_epi16(b, lf)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF && _mm_movemask_epi8(brk) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), _mm_packus_epi16(a, b));
        w += 16;
        i += 16;
        continue;
      }
    }
#endif
    char32_t cp = s[i++];
    if (cp == u'\r') {
      LineBreak b =
          paragraph_ < format_.breaks.size() ? format_.breaks[paragraph_] : format_.defaultBreak;
      ++paragraph_;
      if (b == LineBreak::CRLF) {
        o[w++] = '\r';
        o[w++] = '\n';
      } else
        o[w++] = b == LineBreak::CR ? '\r' : '\n';
      continue;
    }
    if (cp == u'\n') {
      cp = 0x2028;
    } else if (cp >= 0xD800 && cp <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i++] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate half
    }
    w += host::putUtf8(o + w, cp);
  }
  out.resize(w);
  at_ = i;
  done_ = i >= n;
  return true;
}

std::string savePlainText(std::u16string_view story, const PlainTextFormat& format) {
  std::string out;
  out.reserve(story.size() + story.size() / 8 + 16);
  PlainTextWriter w(story, format);
  while (w.next(out)) {
  }
  return out;
}

void followParagraphEnds(PlainTextFormat& format, const std::vector<ParagraphEndChange>& changes) {
  if (changes.empty()) return;
  const std::vector<LineBreak>& old = format.breaks;
  auto at = [&](std::size_t i) { return i < old.size() ? old[i] : format.defaultBreak; };
  std::vector<LineBreak> out;
  out.reserve(old.size());
  std::size_t next = 0;  // the first old end not yet placed
  for (const ParagraphEndChange& c : changes) {
    for (; next < c.ordinal; ++next) out.push_back(at(next));
    // Where an edit both removes and adds ends, the first ones keep their forms.
    std::size_t kept = std::min(c.removed, c.added);
    for (std::size_t i = 0; i < kept; ++i) out.push_back(at(c.ordinal + i));
    out.insert(out.end(), c.added - kept, format.defaultBreak);
    next = c.ordinal + c.removed;
  }
  for (; next < old.size(); ++next) out.push_back(old[next]);
  format.breaks = std::move(out);
}

const char* lineBreakName(LineBreak b) {
  switch (b) {
    case LineBreak::LF:
      return "LF";
    case LineBreak::CRLF:
      return "CRLF";
    case LineBreak::CR:
      return "CR";
  }
  return "LF";
}

bool lineBreakFromName(std::string_view name, LineBreak& out) {
  if (name == "LF")
    out = LineBreak::LF;
  else if (name == "CRLF")
    out = LineBreak::CRLF;
  else if (name == "CR")
    out = LineBreak::CR;
  else
    return false;
  return true;
}

}  // namespace host::embedded
