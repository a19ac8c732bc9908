// Writing a Scribus document back: every byte as read but the StoryText of a changed
// story and the Text of a changed footnote, written anew a piece at a time.
#include "host/embedded/formats/sla/sla.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "host/embedded/formats/sla/sla_readback.h"
#include "host/embedded/formats/sla/sla_shared.h"
#include "host/text.h"

namespace host::embedded::sla {

namespace {

void writeAttributes(std::string& out, const Attributes& a) {
  for (const auto& [n, v] : a.list) {
    if (n == kChildren) continue;
    out += ' ';
    out += n;
    out += "=\"";
    appendEscaped(out, v, '"');
    out += '"';
  }
}
bool special(char16_t c) { return c < 0x20 || elementOf(c) || isMarker(c); }

// A mark character with nothing in the document behind it cannot be written back.
void checkMarks(const Story& s, std::u16string_view text, const std::string& where) {
  std::size_t mark = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != kFootnoteReference && c != kOtherMark) continue;
    while (mark < s.marks.size() && s.marks[mark].at < i) ++mark;
    if (mark == s.marks.size() || s.marks[mark].at != i || s.marks[mark].label == kNoMark)
      throw Error(ErrorCode::Format,
                  where + ": a change put a " +
                      std::string(c == kFootnoteReference ? "footnote reference" : "mark") +
                      " at offset " + std::to_string(i) +
                      " that nothing in the document belongs to");
  }
}

// A story's StoryText element written anew, a piece at a time (checkMarks first); or,
// for a story whose elements stand in the frame itself (1.4), those elements alone, from
// the first one's start to the last one's end.
class StoryPieces {
 public:
  StoryPieces(const Document& d, const Story& s, std::u16string_view text)
      : d_(d), s_(s), text_(text), ind_(s.inFrame ? s.indent : s.indent + "    ") {}

  /// Appends the next part of the element to `out`; false once it is all written.
  bool next(std::string& out) {
    // A piece ends between two elements, where a read-back may start a part of its own.
    constexpr std::size_t kPiece = 1u << 16;
    if (done_) return false;
    std::size_t first = std::string::npos;  // where the first element starts, this time
    if (!started_) {
      started_ = true;
      if (s_.inFrame) {
        first = out.size();
      } else {
        out += s_.startTag;
        out += s_.newline;
        out += ind_;
        out += s_.defaultStyle.empty() ? "<DefaultStyle/>" : s_.defaultStyle;
        out += s_.newline;
      }
    }
    const std::size_t until = out.size() + kPiece;
    while (i_ < text_.size() && out.size() < until) element(out);
    if (i_ < text_.size()) {
      unindent(out, first);
      return true;
    }
    // A last paragraph that has no end; Scribus writes none after a paragraph end.
    if (text_.empty() || text_.back() != u'\r')
      paragraphEnd(out, "trail", s_.paragraphStyles.empty() ? 0 : s_.paragraphStyles.back());
    unindent(out, first);
    if (s_.inFrame) {
      out.resize(out.size() - s_.newline.size());  // the last line end: the file's own follows
    } else {
      out += s_.indent;
      out += "</StoryText>";
    }
    done_ = true;
    return true;
  }
  /// How many units of the text the pieces so far hold, when a read-back may start a
  /// part of its own after them; npos before a soft hyphen, which the reader reads by
  /// the character before it.
  std::size_t partStart() const {
    return i_ < text_.size() && text_[i_] == u'\u00AD' ? std::size_t(-1) : i_;
  }

 private:
  // The first element of a frame's story starts where the old one did, after its indent.
  void unindent(std::string& out, std::size_t first) const {
    if (first != std::string::npos) out.erase(first, ind_.size());
  }
  // A para or trail, with the children it had (its own tab stops) as they were.
  void paragraphEnd(std::string& out, const char* name, std::uint32_t style) {
    const Attributes& a = d_.attributes[style];
    const std::string* children = a.get(kChildren);
    if (!children) {
      element(out, name, a);
      return;
    }
    out += ind_;
    out += '<';
    out += name;
    writeAttributes(out, a);
    out += '>';
    out += *children;
    out += "</";
    out += name;
    out += '>';
    out += s_.newline;
  }
  const Attributes& attributesAt(std::size_t u) {
    while (run_ + 1 < s_.runs.size() && s_.runs[run_ + 1].start <= u) ++run_;
    return d_.attributes[s_.runs.empty() ? 0 : s_.runs[run_].attributes];
  }
  void element(std::string& out, const char* name, const Attributes& a,
               std::string_view extra = {}) {
    out += ind_;
    out += '<';
    out += name;
    out += extra;
    writeAttributes(out, a);
    out += "/>";
    out += s_.newline;
  }
  // The special element at i_, or the run of text from there.
  void element(std::string& out) {
    char16_t c = text_[i_];
    const Attributes& a = attributesAt(i_);
    if (!special(c)) {
      run(out);
      return;
    }
    if (c == u'\r') {
      std::uint32_t p =
          paragraph_ + 1 < s_.paragraphStyles.size() ? s_.paragraphStyles[paragraph_] : 0;
      ++paragraph_;
      paragraphEnd(out, "para", p);
    } else if (c == u'\n') {
      out += ind_;
      out += "<breakline/>";
      out += s_.newline;
    } else if (const char* name = elementOf(c)) {
      element(out, name, a);
    } else if (c == kPageNumber || c == kPageCount) {
      element(out, "var", a, c == kPageNumber ? " name=\"pgno\"" : " name=\"pgco\"");
    } else if (c == kFootnoteReference || c == kOtherMark) {
      while (mark_ < s_.marks.size() && s_.marks[mark_].at < i_) ++mark_;
      std::string extra;
      for (const auto& [n, v] : d_.attributes[s_.marks[mark_].label].list) {
        extra += ' ' + n + "=\"";
        appendEscaped(extra, v, '"');
        extra += '"';
      }
      element(out, "MARK", a, extra);
    } else {
      Attributes u = a;
      u.list.emplace_back("Unicode", std::to_string(static_cast<unsigned>(c)));
      element(out, "ITEXT", u);
    }
    ++i_;
  }
  // An ITEXT: up to the next special character or change of attributes, in UTF-8 with
  // XML's escapes, each soft-hyphen flag a U+00AD after its character.
  void run(std::string& out) {
    out += ind_;
    out += "<ITEXT";
    writeAttributes(out, d_.attributes[s_.runs.empty() ? 0 : s_.runs[run_].attributes]);
    out += " CH=\"";
    const std::size_t end =
        run_ + 1 < s_.runs.size() ? std::min(s_.runs[run_ + 1].start, text_.size()) : text_.size();
    std::size_t j = i_;
    for (; j < end; ++j) {
      // Text that needs no escape, up to the next soft-hyphen flag, widened at once.
      std::size_t stop = end;
      flagAt(j);
      if (flag_ < s_.flags.size() && s_.flags[flag_] < stop) stop = s_.flags[flag_];
      std::size_t k = j;
      while (k < stop && plainAscii(text_[k])) ++k;
      if (k > j) {
        std::size_t at = out.size();
        out.resize(at + (k - j));
        for (char* o = out.data() + at; j < k; ++j) *o++ = static_cast<char>(text_[j]);
        if (j == end) break;
      }
      char16_t c = text_[j];
      if (c >= 0x20 && c < 0x80) {
        appendEscaped(out, static_cast<char>(c), '"');
      } else if (special(c)) {
        break;
      } else {
        char32_t cp = c;
        if (c >= 0xD800 && c < 0xDC00 && j + 1 < end && text_[j + 1] >= 0xDC00 &&
            text_[j + 1] < 0xE000 && !flagAt(j)) {
          cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text_[j + 1] - 0xDC00);
          ++j;
        } else if (c >= 0xD800 && c < 0xE000) {
          cp = 0xFFFD;
        }
        host::appendUtf8(out, cp);
      }
      if (c == u'\u00AD' || flagAt(j)) out += "\xC2\xAD";
    }
    out += "\"/>";
    out += s_.newline;
    i_ = j;
  }
  static bool plainAscii(char16_t c) {
    return c >= 0x20 && c < 0x80 && c != u'&' && c != u'<' && c != u'>' && c != u'"';
  }
  bool flagAt(std::size_t u) {
    while (flag_ < s_.flags.size() && s_.flags[flag_] < u) ++flag_;
    return flag_ < s_.flags.size() && s_.flags[flag_] == u;
  }
  const Document& d_;
  const Story& s_;
  std::u16string_view text_;
  std::string ind_;
  std::size_t i_ = 0, run_ = 0, paragraph_ = 0, mark_ = 0, flag_ = 0;
  bool started_ = false, done_ = false;
};

// A footnote's Text value written anew.
struct StoryWriter {
  const Document& d;
  const Story& s;
  std::u16string_view text;
  std::string where;

  std::string noteText() const {
    auto attrs = [&](const char* name, std::uint32_t a) {
      std::string out = "<";
      out += name;
      writeAttributes(out, d.attributes[a]);
      out += " />";
      return out;
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SCRIBUSTEXT >";
    x += s.defaultStyle.empty() ? "<defaultstyle />" : s.defaultStyle;
    std::size_t run = 0, paragraph = 0;
    for (std::size_t i = 0;; ++i) {  // a paragraph a turn; `i` ends at its end
      std::uint32_t p = paragraph < s.paragraphStyles.size() ? s.paragraphStyles[paragraph] : 0;
      x += "<p >" + attrs("style", p);
      while (i < text.size() && text[i] != u'\r') {
        while (run + 1 < s.runs.size() && s.runs[run + 1].start <= i) ++run;
        std::uint32_t a = s.runs.empty() ? 0 : s.runs[run].attributes;
        std::size_t runEnd = run + 1 < s.runs.size() ? s.runs[run + 1].start : text.size();
        x += "<span >" + attrs("charstyle", a);
        std::size_t j = i;
        for (; j < text.size() && j < runEnd && text[j] != u'\r'; ++j) {
          const char* name = elementOf(text[j]);
          if (!name && text[j] == u'\n') name = "breakline";
          if (!name && isMarker(text[j]))
            throw Error(
                ErrorCode::Format,
                where + ": a footnote cannot hold the marker at offset " + std::to_string(j));
          if (name) {
            x += std::string("<") + name + " />";
            continue;
          }
          std::size_t len = (text[j] >= 0xD800 && text[j] < 0xDC00 && j + 1 < text.size()) ? 2 : 1;
          appendEscaped(x, toUtf8(text.substr(j, len)), 0);
          j += len - 1;
        }
        x += "</span>";
        i = j;
      }
      x += "</p>";
      ++paragraph;
      if (i >= text.size()) break;
    }
    x += "</SCRIBUSTEXT>\n";
    std::string out;
    appendEscaped(out, x, s.quote);
    return out;
  }
};

std::string storyName(const Story& s) {
  if (s.kind == StoryKind::Footnote) return "the footnote " + s.label;
  std::string frame = s.frames.empty() ? "" : s.frames.front().name;
  if (frame.empty() && !s.frames.empty())
    frame = std::to_string(s.frames.front().index + 1);  // 1.4 frames are often unnamed
  return "the story in frame \"" + frame + "\"";
}

}  // namespace

std::optional<std::string> cannotRewrite(const Story& s) {
  if (s.refusal.empty()) return std::nullopt;
  return storyName(s) + " " + s.refusal +
         ", which writing it anew would lose: change it in Scribus";
}

Rewrite rewrite(const Document& d, const std::vector<std::u16string_view>& texts) {
  struct Piece {
    std::size_t begin, end;
    std::function<bool(std::string&)> with;
    std::size_t story = std::size_t(-1);
    std::function<std::size_t()> units;
  };
  std::vector<Piece> pieces;
  auto add = [&](const Story& s, std::u16string_view text, bool note, std::size_t index) {
    if (!s.changed()) return;
    std::string where = storyName(s);
    // Written anew, the story would lose what the file has there beside its text.
    if (auto why = cannotRewrite(s)) throw Error(ErrorCode::Format, *why);
    if (s.byteEnd == 0)
      throw Error(ErrorCode::Format, where + " has no text in the file to write over");
    if (note) {
      auto bytes = std::make_shared<std::string>(StoryWriter{d, s, text, where}.noteText());
      Piece p;
      p.begin = s.byteBegin;
      p.end = s.byteEnd;
      p.with = [bytes, done = false](std::string& out) mutable {
        if (std::exchange(done, true)) return false;
        out += *bytes;
        std::string().swap(*bytes);
        return true;
      };
      pieces.push_back(std::move(p));
      return;
    }
    checkMarks(s, text, where);
    auto w = std::make_shared<StoryPieces>(d, s, text);
    Piece p;
    p.begin = s.byteBegin;
    p.end = s.byteEnd;
    p.with = [w](std::string& out) { return w->next(out); };
    if (!s.inFrame) {
      p.story = index;
      p.units = [w] { return w->partStart(); };
    }
    pieces.push_back(std::move(p));
  };
  for (std::size_t i = 0; i < d.stories.size(); ++i)
    add(d.stories[i], i < texts.size() ? texts[i] : std::u16string_view(d.stories[i].text), false,
        i);
  for (std::size_t i = 0; i < d.notes.size(); ++i) {
    std::size_t t = d.stories.size() + i;
    add(d.notes[i], t < texts.size() ? texts[t] : std::u16string_view(d.notes[i].text), true, t);
  }
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
  Rewrite r;
  for (Piece& p : pieces) {
    r.spans.push_back({p.begin, p.end});
    r.with.push_back(std::move(p.with));
    r.story.push_back(p.story);
    r.units.push_back(std::move(p.units));
  }
  return r;
}

std::string write(std::string_view original, const Document& d,
                  const std::vector<std::u16string_view>& texts) {
  Rewrite r = rewrite(d, texts);
  if (r.spans.empty()) return std::string(original);
  std::string inflated;
  std::string_view bytes = original;
  if (d.gzip) {
    inflated = gunzip(original, d.inflatedSize);
    bytes = inflated;
  }
  std::string out;
  out.reserve(bytes.size() + 1024);
  std::size_t at = 0;
  for (std::size_t k = 0; k < r.spans.size(); ++k) {
    out.append(bytes.substr(at, r.spans[k].first - at));
    while (r.with[k](out)) {
    }
    at = r.spans[k].second;
  }
  out.append(bytes.substr(at));
  // Bytes after the gzip stream (which Scribus passes over) stay after the new one.
  return d.gzip ? gzip(out).append(original.substr(std::min(d.gzipEnd, original.size()))) : out;
}

std::function<bool(std::string&)> writePieces(std::string_view original, const Document& d,
                                              const std::vector<std::u16string_view>& texts,
                                              std::shared_ptr<Written> written) {
  auto r = std::make_shared<Rewrite>(rewrite(d, texts));
  *written = {};
  return [r, w = std::move(written), original, at = std::size_t{0}, k = std::size_t{0},
          started = false](std::string& piece) mutable {
    constexpr std::size_t kPiece = 1u << 20;
    const std::size_t before = piece.size();
    std::size_t until = k < r->spans.size() ? r->spans[k].first : original.size();
    if (at < until) {
      std::size_t n = std::min(kPiece, until - at);
      piece.append(original.substr(at, n));
      at += n;
      w->size += n;
      return true;
    }
    if (k == r->spans.size()) {
      w->complete = true;
      return false;
    }
    const bool story = r->story[k] != std::size_t(-1);
    if (!std::exchange(started, true) && story)
      w->spans.push_back({r->story[k], r->spans[k].first, r->spans[k].second, w->size, 0, {}});
    bool more = r->with[k](piece);
    w->size += piece.size() - before;
    if (story) {
      Written::Span& span = w->spans.back();
      span.size = w->size - span.at;
      if (std::size_t units = more ? r->units[k]() : std::size_t(-1); units != std::size_t(-1))
        span.places.emplace_back(w->size, units);
    }
    if (more) return true;
    at = r->spans[k].second;
    ++k;
    started = false;
    return true;
  };
}

}  // namespace host::embedded::sla
