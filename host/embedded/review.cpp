#include "host/embedded/review.h"

#include <optional>
#include <string>
#include <vector>

#include "host/embedded/diff.h"
#include "host/embedded/review_text.h"

namespace host::embedded {
namespace {

using namespace review;

// A word of a stretch, with its first eight bytes and its length packed so that most
// comparisons need no memcmp.
struct Word {
  std::string_view text;
  std::uint64_t head;
  bool operator==(const Word& o) const {
    return head == o.head && text.size() == o.text.size() &&
           (text.size() <= 7 || text.substr(7) == o.text.substr(7));
  }
  bool paragraphEnd() const { return text.size() == 1 && text[0] == '\n'; }
};

// The words of a stretch; a line feed is a word of its own (the paragraph end).
void words(std::string_view s, std::vector<Word>& out) {
  out.clear();
  while (!s.empty()) {
    std::size_t n = s[0] == '\n' ? 1 : wordLength(s);
    std::uint64_t head = n < 7 ? n : 7;
    for (std::size_t k = 0; k < n && k < 7; ++k)
      head |= std::uint64_t(static_cast<unsigned char>(s[k])) << (8 * (k + 1));
    out.push_back({s.substr(0, n), head});
    s.remove_prefix(n);
  }
}

// The changed ranges between two sequences of words; nullopt when they have too little
// in common and `orNothing`, else the line diff's heuristics find them.
std::optional<std::vector<EditRange>> changedRanges(const std::vector<Word>& a,
                                                    const std::vector<Word>& b, bool orNothing) {
  if (auto r = shortestEdit(
          a.size(), b.size(), [&](std::size_t i, std::size_t j) { return a[i] == b[j]; }, kMaxCost))
    return r;
  if (orNothing) return std::nullopt;
  auto joined = [](const std::vector<Word>& w) {
    std::string s;
    for (const Word& x : w) {
      if (!x.paragraphEnd()) s += x.text;
      s += '\n';
    }
    return s;
  };
  std::vector<EditRange> ranges;
  // A hunk that removes nothing starts after its old start line; likewise for adds.
  forEachDiffHunk(joined(a), joined(b), 0, [&](const DiffHunk& h) {
    ranges.push_back({h.oldCount ? h.oldStart - 1 : h.oldStart, h.oldCount,
                      h.newCount ? h.newStart - 1 : h.newStart, h.newCount});
  });
  return ranges;
}

class Writer {
 public:
  Writer(bool colour, const std::function<void(std::string_view)>& out)
      : colour_(colour), out_(out) {}

  void header(std::string_view text, const char* colourCode) {
    if (colour_) put(colourCode);
    put(text);
    if (colour_) put("\x1b[m");
    put("\n");
  }
  void context(std::string_view line) {
    flush();
    emit(line);
  }
  void removed(std::string_view line) { extend(removed_, line); }
  void added(std::string_view line) { extend(added_, line); }

  // Compares the stretch collected so far and writes it.
  void flush() {
    if (removed_.empty() && added_.empty()) return;
    lines(removed_, removedLines_);
    lines(added_, addedLines_);
    compareGroups(removedLines_, addedLines_, [this](const Piece& p, bool mayFail) {
      return compare(p.removed, p.added, mayFail);
    });
    removed_ = added_ = {};
  }

  // Writes out what is kept back; call it once at the end.
  void finish() {
    flush();
    if (!buffer_.empty()) out_(buffer_);
    buffer_.clear();
  }

 private:
  // Lines of one stretch follow each other in their text, so the stretch is a view.
  static void extend(std::string_view& stretch, std::string_view line) {
    stretch = stretch.empty()
                  ? line
                  : std::string_view(
                        stretch.data(),
                        static_cast<std::size_t>(line.data() - stretch.data()) + line.size());
  }
  bool compare(std::string_view oldText, std::string_view newText, bool mayFail) {
    words(oldText, a_);
    words(newText, b_);
    const auto& a = a_;
    auto found = changedRanges(a_, b_, mayFail);
    if (!found) return false;
    const std::vector<EditRange>& ranges = *found;
    // Changes only blanks apart read as one: "[-two three-]{+2 3+}", as git shows them.
    std::vector<EditRange> shown;
    for (const EditRange& r : ranges) {
      if (!shown.empty()) {
        EditRange& last = shown.back();
        const std::size_t from = last.oldBegin + last.oldCount;
        bool blanks = r.oldBegin > from;
        std::size_t length = 0;
        for (std::size_t i = from; i < r.oldBegin && blanks; ++i)
          blanks = !a[i].paragraphEnd() && classAt(a[i].text, 0, length) == Class::Blank;
        if (blanks) {
          last.oldCount = r.oldBegin + r.oldCount - last.oldBegin;
          last.newCount = r.newBegin + r.newCount - last.newBegin;
          continue;
        }
      }
      shown.push_back(r);
    }
    std::size_t at = 0;
    for (const EditRange& r : shown) {
      for (; at < r.oldBegin; ++at) emit(a[at].text);
      run(a_, r.oldBegin, r.oldCount, true);
      run(b_, r.newBegin, r.newCount, false);
      at = r.oldBegin + r.oldCount;
    }
    for (; at < a.size(); ++at) emit(a[at].text);
    if (pendingLine_) emit("\n");
    return true;
  }

  // Removed or added words, marked piece by piece between paragraph ends; a removed or
  // added paragraph end shows as a marked pilcrow before the line break.
  void run(const std::vector<Word>& w, std::size_t begin, std::size_t count, bool removed) {
    const char* open = colour_ ? (removed ? "\x1b[31m" : "\x1b[32m") : (removed ? "[-" : "{+");
    const char* close = colour_ ? "\x1b[m" : (removed ? "-]" : "+}");
    std::size_t i = begin;
    const std::size_t end = begin + count;
    while (i < end) {
      std::size_t j = i;
      while (j < end && !w[j].paragraphEnd()) ++j;
      const bool paragraphEnd = j < end;
      if (j > i || paragraphEnd) {
        emit(open);
        for (std::size_t k = i; k < j; ++k) emit(w[k].text);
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
    put(s);
  }
  // Pieces go out in blocks: a word at a time would cost a call each.
  void put(std::string_view s) {
    buffer_ += s;
    if (buffer_.size() >= (1u << 16)) {
      out_(buffer_);
      buffer_.clear();
    }
  }

  bool colour_;
  const std::function<void(std::string_view)>& out_;
  std::string buffer_;
  std::string_view removed_, added_;
  std::vector<std::string_view> removedLines_, addedLines_;
  std::vector<Word> a_, b_;
  bool pendingLine_ = false;
};

std::string range(std::size_t start, std::size_t n) {
  return n == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(n);
}

}  // namespace

std::size_t wordLength(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t length = 0;
  const Class first = classAt(s, 0, length);
  if (first == Class::Other) return length;
  std::size_t n = length;
  // A line feed is of neither class that runs, so it ends a run.
  while (n < s.size()) {
    const auto b = static_cast<unsigned char>(s[n]);
    if (b < 0x80) {
      if (kAscii[b] != first) break;
      ++n;
    } else if (classAt(s, n, length) == first) {
      n += length;
    } else {
      break;
    }
  }
  return n;
}

void wordDiffHunks(std::string_view oldText, std::string_view newText, bool colour,
                   const std::function<void(std::string_view)>& out,
                   const std::function<void()>& beforeFirstHunk) {
  if (oldText == newText) return;
  Writer writer(colour, out);
  bool headed = false;
  forEachDiffLine(
      oldText, newText, 3,
      [&](const DiffHunk& h) {
        writer.flush();
        if (!headed) {
          writer.finish();
          beforeFirstHunk();
          headed = true;
        }
        writer.header(
            "@@ -" + range(h.oldStart, h.oldCount) + " +" + range(h.newStart, h.newCount) + " @@",
            "\x1b[36m");
      },
      [&](const DiffLine& l) {
        // Without its line break, which the word diff puts back; a last line without
        // one gets none ("no newline at end of file" has no place in a word diff).
        std::string_view content(l.text.data(), l.text.size() + (l.newline ? 1 : 0));
        if (l.origin == ' ')
          writer.context(content);
        else if (l.origin == '-')
          writer.removed(content);
        else
          writer.added(content);
      });
  writer.finish();
}

void wordDiff(std::string_view oldText, std::string_view newText, const std::string& oldName,
              const std::string& newName, bool colour,
              const std::function<void(std::string_view)>& out) {
  wordDiffHunks(oldText, newText, colour, out, [&] {
    for (const std::string* name : {&oldName, &newName}) {
      std::string line = (name == &oldName ? "--- " : "+++ ") + *name;
      if (colour) line = "\x1b[1m" + line + "\x1b[m";
      out(line + "\n");
    }
  });
}

std::string wordDiff(std::string_view oldText, std::string_view newText, const std::string& oldName,
                     const std::string& newName, bool colour) {
  std::string s;
  wordDiff(oldText, newText, oldName, newName, colour, [&s](std::string_view p) { s += p; });
  return s;
}

}  // namespace host::embedded
