#include "host/embedded/review.h"

#include <git2.h>

#include <stdexcept>
#include <vector>

namespace host::embedded {
namespace {

enum class Class { Word, Blank, Other };

// The code point at the start of `s` and its length in bytes; a byte that starts no
// valid sequence counts as one character of its own.
char32_t decode(std::string_view s, std::size_t& length) {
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

// Letters and digits of every script make words; the Latin-1 signs, the general
// punctuation block (curly quotes, dashes, the typographic spaces) and the CJK marks
// stand alone, so that a quote or a dash changed shows as itself.
Class classOf(char32_t c) {
  if (c < 0x80) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') return Class::Blank;
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alnum || c == '_' ? Class::Word : Class::Other;
  }
  if (c == 0xA0 || c == 0x202F || c == 0x3000 || (c >= 0x2000 && c <= 0x200A)) return Class::Blank;
  if ((c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x206F) ||
      (c >= 0x3001 && c <= 0x303F) || c == 0xFEFF || c == 0xFFFD)
    return Class::Other;
  return Class::Word;
}

std::size_t countCharacters(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0, len = 0; i < s.size(); i += len, ++n) decode(s.substr(i), len);
  return n;
}

// The words of a stretch; a line feed is a word of its own (the paragraph end).
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    std::size_t n = s[0] == '\n' ? 1 : wordLength(s);
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

void ensureLibrary() {
  static const int initialised = git_libgit2_init();
  if (initialised < 0) throw std::runtime_error("the diff library did not start");
}

std::string libraryError() {
  const git_error* e = git_error_last();
  return e && e->message ? e->message : "unknown failure";
}

struct Range {
  std::size_t oldBegin, oldCount, newBegin, newCount;
};

// The changed ranges between two sequences of words, from a line diff of the words put
// one on a line (as git's word diff does it).
std::vector<Range> changedRanges(const std::vector<std::string_view>& a,
                                 const std::vector<std::string_view>& b) {
  auto joined = [](const std::vector<std::string_view>& w) {
    std::string s;
    for (auto x : w) {
      if (x != "\n") s += x;
      s += '\n';
    }
    return s;
  };
  const std::string oldLines = joined(a), newLines = joined(b);
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.flags = GIT_DIFF_FORCE_TEXT;
  options.context_lines = 0;
  options.interhunk_lines = 0;
  std::vector<Range> ranges;
  auto hunk = [](const git_diff_delta*, const git_diff_hunk* h, void* payload) -> int {
    // A hunk that removes nothing starts after its old_start line; likewise for adds.
    auto* out = static_cast<std::vector<Range>*>(payload);
    out->push_back({static_cast<std::size_t>(h->old_lines ? h->old_start - 1 : h->old_start),
                    static_cast<std::size_t>(h->old_lines),
                    static_cast<std::size_t>(h->new_lines ? h->new_start - 1 : h->new_start),
                    static_cast<std::size_t>(h->new_lines)});
    return 0;
  };
  if (git_diff_buffers(oldLines.data(), oldLines.size(), nullptr, newLines.data(), newLines.size(),
                       nullptr, &options, nullptr, nullptr, hunk, nullptr, &ranges) < 0)
    throw std::runtime_error("comparing the words failed: " + libraryError());
  return ranges;
}

// A stretch of removed and added paragraphs is compared word by word as one text; one
// larger than this is compared paragraph by paragraph instead, so memory stays a small
// multiple of the texts however much changed.
constexpr std::size_t kMaxStretch = 1 << 20;

class Writer {
 public:
  Writer(bool colour, const std::function<void(std::string_view)>* out, DiffStat* stat)
      : colour_(colour), out_(out), stat_(stat) {}

  void header(std::string_view text, const char* colourCode) {
    if (!out_) return;
    if (colour_) (*out_)(colourCode);
    (*out_)(text);
    if (colour_) (*out_)("\x1b[m");
    (*out_)("\n");
  }
  void context(std::string_view line) {
    flush();
    emit(line);
  }
  void removed(std::string_view line) { extend(removed_, line, removedLines_); }
  void added(std::string_view line) { extend(added_, line, addedLines_); }

  // Compares the stretch collected so far and writes it.
  void flush() {
    if (removedLines_ == 0 && addedLines_ == 0) return;
    const std::size_t paired = std::min(removedLines_, addedLines_);
    if (stat_) {
      stat_->paragraphsChanged += paired;
      stat_->paragraphsRemoved += removedLines_ - paired;
      stat_->paragraphsAdded += addedLines_ - paired;
    }
    if (removed_.size() + added_.size() <= kMaxStretch) {
      compare(removed_, added_);
    } else {
      std::string_view r = removed_, a = added_;
      for (std::size_t i = 0; i < paired; ++i) compare(cutLine(r), cutLine(a));
      compare(r, a);
    }
    removed_ = added_ = {};
    removedLines_ = addedLines_ = 0;
  }

 private:
  static std::string_view cutLine(std::string_view& s) {
    std::size_t n = s.find('\n');
    n = n == std::string_view::npos ? s.size() : n + 1;
    std::string_view line = s.substr(0, n);
    s.remove_prefix(n);
    return line;
  }
  // Lines of one stretch follow each other in their text, so the stretch is a view.
  static void extend(std::string_view& stretch, std::string_view line, std::size_t& lines) {
    stretch = stretch.empty()
                  ? line
                  : std::string_view(
                        stretch.data(),
                        static_cast<std::size_t>(line.data() - stretch.data()) + line.size());
    ++lines;
  }

  void compare(std::string_view oldText, std::string_view newText) {
    const auto a = words(oldText), b = words(newText);
    std::vector<Range> ranges = changedRanges(a, b);
    if (stat_)
      for (const Range& r : ranges) {
        stat_->charactersRemoved += characters(a, r.oldBegin, r.oldCount);
        stat_->charactersAdded += characters(b, r.newBegin, r.newCount);
      }
    // Changes only blanks apart read as one: "[-two three-]{+2 3+}", as git shows them.
    std::vector<Range> shown;
    for (const Range& r : ranges) {
      if (!shown.empty()) {
        Range& last = shown.back();
        const std::size_t from = last.oldBegin + last.oldCount;
        bool blanks = r.oldBegin > from;
        std::size_t length = 0;
        for (std::size_t i = from; i < r.oldBegin && blanks; ++i)
          blanks = a[i] != "\n" && classOf(decode(a[i], length)) == Class::Blank;
        if (blanks) {
          last.oldCount = r.oldBegin + r.oldCount - last.oldBegin;
          last.newCount = r.newBegin + r.newCount - last.newBegin;
          continue;
        }
      }
      shown.push_back(r);
    }
    std::size_t at = 0;
    for (const Range& r : shown) {
      for (; at < r.oldBegin; ++at) emit(a[at]);
      run(a, r.oldBegin, r.oldCount, true);
      run(b, r.newBegin, r.newCount, false);
      at = r.oldBegin + r.oldCount;
    }
    for (; at < a.size(); ++at) emit(a[at]);
    if (pendingLine_) emit("\n");
  }

  static std::size_t characters(const std::vector<std::string_view>& w, std::size_t begin,
                                std::size_t count) {
    std::size_t n = 0;
    for (std::size_t i = begin; i < begin + count; ++i)
      if (w[i] != "\n") n += countCharacters(w[i]);
    return n;
  }

  // Removed or added words, marked piece by piece between paragraph ends; a removed or
  // added paragraph end shows as a marked pilcrow before the line break.
  void run(const std::vector<std::string_view>& w, std::size_t begin, std::size_t count,
           bool removed) {
    const char* open = colour_ ? (removed ? "\x1b[31m" : "\x1b[32m") : (removed ? "[-" : "{+");
    const char* close = colour_ ? "\x1b[m" : (removed ? "-]" : "+}");
    std::size_t i = begin;
    const std::size_t end = begin + count;
    while (i < end) {
      std::size_t j = i;
      while (j < end && w[j] != "\n") ++j;
      const bool paragraphEnd = j < end;
      if (j > i || paragraphEnd) {
        emit(open);
        for (std::size_t k = i; k < j; ++k) emit(w[k]);
        if (paragraphEnd) emit("\xC2\xB6");  // the pilcrow
        emit(close);
      }
      if (paragraphEnd) emit("\n");
      i = paragraphEnd ? j + 1 : j;
    }
  }

  void emit(std::string_view s) {
    if (s.empty()) return;
    pendingLine_ = s.back() != '\n';
    if (out_) (*out_)(s);
  }

  bool colour_;
  const std::function<void(std::string_view)>* out_;
  DiffStat* stat_;
  std::string_view removed_, added_;
  std::size_t removedLines_ = 0, addedLines_ = 0;
  bool pendingLine_ = false;
};

// The line diff of the two texts, each of its lines given to the writer.
void walk(std::string_view oldText, std::string_view newText, const std::string& oldName,
          const std::string& newName, Writer& writer) {
  if (oldText == newText) return;
  ensureLibrary();
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.flags = GIT_DIFF_FORCE_TEXT;
  options.context_lines = 3;
  struct State {
    Writer* writer;
    const std::string *oldName, *newName;
    bool headed = false;
  } state{&writer, &oldName, &newName};
  auto hunk = [](const git_diff_delta*, const git_diff_hunk* h, void* payload) -> int {
    auto* s = static_cast<State*>(payload);
    s->writer->flush();
    if (!s->headed) {
      s->writer->header("--- " + *s->oldName, "\x1b[1m");
      s->writer->header("+++ " + *s->newName, "\x1b[1m");
      s->headed = true;
    }
    std::string_view text(h->header, h->header_len);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    s->writer->header(text, "\x1b[36m");
    return 0;
  };
  auto line = [](const git_diff_delta*, const git_diff_hunk*, const git_diff_line* l,
                 void* payload) -> int {
    auto* s = static_cast<State*>(payload);
    std::string_view content(l->content, l->content_len);
    switch (l->origin) {
      case GIT_DIFF_LINE_CONTEXT:
        s->writer->context(content);
        break;
      case GIT_DIFF_LINE_DELETION:
        s->writer->removed(content);
        break;
      case GIT_DIFF_LINE_ADDITION:
        s->writer->added(content);
        break;
      default:  // the "no newline at end of file" notes: a word diff shows no such line
        break;
    }
    return 0;
  };
  if (git_diff_buffers(oldText.data(), oldText.size(), nullptr, newText.data(), newText.size(),
                       nullptr, &options, nullptr, nullptr, hunk, line, &state) < 0)
    throw std::runtime_error("comparing the texts failed: " + libraryError());
  writer.flush();
}

}  // namespace

std::size_t wordLength(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t length = 0;
  const Class first = classOf(decode(s, length));
  if (first == Class::Other) return length;
  std::size_t n = length;
  while (n < s.size()) {
    const char32_t c = decode(s.substr(n), length);
    if (s[n] == '\n' || classOf(c) != first) break;
    n += length;
  }
  return n;
}

void wordDiff(std::string_view oldText, std::string_view newText, const std::string& oldName,
              const std::string& newName, bool colour,
              const std::function<void(std::string_view)>& out) {
  Writer writer(colour, &out, nullptr);
  walk(oldText, newText, oldName, newName, writer);
}

std::string wordDiff(std::string_view oldText, std::string_view newText, const std::string& oldName,
                     const std::string& newName, bool colour) {
  std::string s;
  wordDiff(oldText, newText, oldName, newName, colour, [&s](std::string_view p) { s += p; });
  return s;
}

DiffStat diffStat(std::string_view oldText, std::string_view newText) {
  DiffStat stat;
  Writer writer(false, nullptr, &stat);
  walk(oldText, newText, "", "", writer);
  return stat;
}

std::string describe(const DiffStat& s) {
  auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  return count(s.paragraphsChanged, "paragraph", "paragraphs") + " changed, " +
         std::to_string(s.paragraphsRemoved) + " removed, " + std::to_string(s.paragraphsAdded) +
         " added; " + count(s.charactersRemoved, "character", "characters") + " removed, " +
         std::to_string(s.charactersAdded) + " added";
}

}  // namespace host::embedded
