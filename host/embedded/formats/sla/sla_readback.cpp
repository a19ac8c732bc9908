// The read-back of a Scribus file a save wrote, in parts. Why a part of a StoryText read
// on its own gives what the whole file gives there: with no DOCTYPE there are no
// entities, defaults or attribute types, so expat reads the content of an element the
// same wherever it stands; a part starts just before a '<' and is read inside its own
// StoryText, so a split anywhere else (in a tag, a value, a comment, a reference) leaves
// something open that swallows the end tag after it and fails, and so does a part that
// closes its StoryText early. The one state the reader carries from one element to the
// next that touches the text is a soft hyphen after the character before (a part whose
// text starts with U+00AD is not taken).
#include "host/embedded/formats/sla/sla_readback.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "host/platform.h"

namespace host::embedded::sla {
namespace {

// Parts small enough that every thread's buffer and text stay small beside the document.
constexpr std::size_t kCompare = 1u << 17;  // bytes compared at a time

constexpr std::string_view kPrefix = "<SCRIBUSUTF8NEW Version=\"1.5.8\"><PAGEOBJECT PTYPE=\"4\">";
constexpr std::string_view kSuffix = "</PAGEOBJECT></SCRIBUSUTF8NEW>";
constexpr std::string_view kOpen = "<StoryText>";
constexpr std::string_view kClose = "</StoryText>";

struct Task {
  enum Kind { Same, Part } kind = Same;
  std::uint64_t at = 0;            // in the new file (Same, and a Part read from it)
  std::size_t length = 0;          // bytes
  std::size_t from = 0;            // Same: where they stand in the file as read
  bool fromOriginal = false;       // a Part read from the file as read (a story not rewritten)
  std::u16string_view text;        // a Part's: what it must read as
  bool first = true, last = true;  // whether it holds the StoryText's start tag, end tag
};

// One thread's reading of the new file and of parts.
class Checker {
 public:
  Checker(const std::filesystem::path& file, std::string_view original, const Limits& limits)
      : in_(file, std::ios::binary), original_(original), limits_(limits) {}

  bool check(const Task& item) {
    if (item.kind == Task::Same) {
      if (!read(item.at, item.length, 0)) return false;
      return original_.compare(item.from, item.length, buffer_) == 0;
    }
    buffer_.assign(kPrefix);
    if (!item.first) buffer_ += kOpen;
    const std::size_t begin = buffer_.size();
    if (item.fromOriginal)
      buffer_.append(original_.substr(item.from, item.length));
    else if (!read(item.at, item.length, buffer_.size()))
      return false;
    // A part after the first starts at an element, after the white space before it.
    if (!item.first) {
      std::size_t tag = buffer_.find_first_not_of(" \t\r\n", begin);
      if (tag == std::string::npos || buffer_[tag] != '<') return false;
    }
    if (!item.last) buffer_ += kClose;
    const std::size_t end = buffer_.size();
    buffer_ += kSuffix;
    Document d;
    try {
      d = sla::read(buffer_, limits_);
    } catch (const std::exception&) {
      return false;  // the whole file may still read, or fail otherwise: the parse says
    }
    if (d.stories.size() != 1 || !d.notes.empty()) return false;
    const Story& s = d.stories.front();
    // Its story is this StoryText and nothing else: the element starts where the part
    // does and ends where it does, with no other element beside it.
    if (s.inFrame || s.byteBegin != kPrefix.size() || s.byteEnd != end) return false;
    if (!item.first && !s.text.empty() && s.text.front() == u'\u00AD') return false;
    return s.text == item.text;
  }

 private:
  bool read(std::uint64_t at, std::size_t length, std::size_t into) {
    buffer_.resize(into + length);
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    in_.read(buffer_.data() + into, static_cast<std::streamsize>(length));
    return in_ && static_cast<std::size_t>(in_.gcount()) == length;
  }
  std::ifstream in_;
  std::string_view original_;
  const Limits& limits_;
  std::string buffer_;
};

// The items that show it, or nothing when this way cannot.
bool plan(std::string_view original, const Document& d,
          const std::vector<std::u16string_view>& texts, const Written& w,
          std::vector<Task>& items) {
  if (!w.complete || d.gzip || !d.notes.empty() || texts.size() != d.stories.size()) return false;
  std::size_t firstStory = original.size();
  for (const Story& s : d.stories)
    if (s.byteEnd) firstStory = std::min(firstStory, s.byteBegin);
  // A DOCTYPE stands before the root element, which is before any story.
  if (original.substr(0, firstStory).find("<!DOCTYPE") != std::string_view::npos) return false;

  std::vector<bool> rewritten(d.stories.size(), false);
  std::size_t from = 0;  // in the file as read
  std::uint64_t at = 0;  // in the new file
  auto same = [&](std::size_t until, std::uint64_t atUntil) {
    if (until < from || atUntil < at || until - from != atUntil - at) return false;
    for (std::size_t k = from; k < until; k += kCompare) {
      Task t;
      t.at = at + (k - from);
      t.length = std::min(kCompare, until - k);
      t.from = k;
      items.push_back(t);
    }
    return true;
  };
  for (const Written::Span& span : w.spans) {
    if (span.story >= d.stories.size() || rewritten[span.story]) return false;
    const Story& s = d.stories[span.story];
    if (s.inFrame || s.byteEnd == 0 || span.begin != s.byteBegin || span.end != s.byteEnd)
      return false;
    rewritten[span.story] = true;
    if (!same(span.begin, span.at)) return false;
    // Its parts, between the places the save gave.
    std::vector<std::pair<std::uint64_t, std::size_t>> places;
    places.emplace_back(span.at, 0);
    for (const auto& p : span.places)
      if (p.first > span.at && p.first < span.at + span.size) places.push_back(p);
    places.emplace_back(span.at + span.size, texts[span.story].size());
    for (std::size_t k = 0; k + 1 < places.size(); ++k) {
      auto [b, u] = places[k];
      auto [e, v] = places[k + 1];
      if (e <= b || v < u || v > texts[span.story].size()) return false;
      Task part;
      part.kind = Task::Part;
      part.at = b;
      part.length = static_cast<std::size_t>(e - b);
      part.text = texts[span.story].substr(u, v - u);
      part.first = k == 0;
      part.last = k + 2 == places.size();
      items.push_back(part);
    }
    from = span.end;
    at = span.at + span.size;
  }
  if (!same(original.size(), w.size)) return false;
  // The stories the save copied: their elements as read must give the texts held now.
  for (std::size_t i = 0; i < d.stories.size(); ++i) {
    if (rewritten[i]) continue;
    const Story& s = d.stories[i];
    if (s.inFrame) return false;
    if (s.byteEnd == 0) {
      if (!texts[i].empty()) return false;
      continue;
    }
    if (s.byteEnd > original.size() || s.byteBegin >= s.byteEnd) return false;
    Task part;
    part.kind = Task::Part;
    part.length = s.byteEnd - s.byteBegin;
    part.from = s.byteBegin;
    part.fromOriginal = true;
    part.text = texts[i];
    items.push_back(part);
  }
  return true;
}

}  // namespace

bool readsBack(const std::filesystem::path& file, std::string_view original, const Document& d,
               const std::vector<std::u16string_view>& texts, const Written& written,
               const Limits& limits) {
  std::vector<Task> items;
  if (!plan(original, d, texts, written, items)) return false;
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) != written.size || ec) return false;
  // The largest parts first, so that no thread is left with a long one at the end.
  std::stable_sort(items.begin(), items.end(),
                   [](const Task& a, const Task& b) { return a.length > b.length; });
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    try {
      Checker c(file, original, limits);
      for (std::size_t k; !failed && (k = next++) < items.size();)
        if (!c.check(items[k])) failed = true;
    } catch (...) {
      failed = true;
    }
  };
  std::size_t n = std::min(platform::usableCores(), items.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < n; ++k) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the ones there take the rest
    }
  }
  work();
  for (std::thread& t : threads) t.join();
  return !failed;
}

}  // namespace host::embedded::sla
