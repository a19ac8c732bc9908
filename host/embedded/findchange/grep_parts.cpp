// A long range is searched in parts at once, one thread each, and the parts' matches
// are then joined as one search from the range's start would have found them. On a
// 10 MB story the grep lines of a cleanup list took 0.5 s on one core; most of that
// was patterns with no literal to look for first, which no search order speeds up.
#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/embedded/findchange/grep_match.h"
#include "host/embedded/findchange/pass.h"
#include "host/platform.h"

namespace host::embedded::grep {
namespace {

constexpr std::size_t kMinPart = 1 << 16;  // units; below this a thread costs more than it saves

// Half the size of an Edit: the parts' lists of a pass with many matches sit beside
// its edits until they are joined (a story has fewer than 2^32 units).
struct Found {
  std::uint32_t start, end, at, length;  // at/length: its new text in the part's `inserted`
};
struct Part {
  std::size_t from = 0, to = 0;
  bool last = false;
  std::vector<Found> found;
  std::u16string inserted;
  bool unusual = false;  // a failure or an odd match: the range is then searched in one go
  std::exception_ptr error;
};

// Every match that starts in [from, to), one search after another from `from`, as
// one search of the whole range finds them once it is in step (see applyInParts).
void scan(const Search& q, Matcher& m, std::u16string_view text, std::size_t end,
          std::uint32_t options, Part& part) {
  int rc = eachMatch(
      q, m, text, part.from, part.last ? end : part.to - 1, options, [&](const Match& match) {
        if (match.start == match.end) {
          part.unusual = true;  // the pattern cannot match empty; \K made it so
          return Next::Stop;
        }
        std::size_t at = part.inserted.size();
        // What a part makes all goes into the story, so it alone may not pass the limit.
        if (at + match.expandedLength(q) > q.maxUnits) storyLimitReached(q.maxUnits);
        match.expand(q, text, part.inserted);
        part.found.push_back({std::uint32_t(match.start), std::uint32_t(match.end),
                              std::uint32_t(at), std::uint32_t(part.inserted.size() - at)});
        return Next::Go;
      });
  // The time limit holds for the whole pass; any other failure may be one that the
  // one search never meets, as it does not start where this part does.
  if (rc == kPastTimeLimit) fail(q, rc);
  if (rc != 0) part.unusual = true;
}

}  // namespace

std::size_t partCount(std::size_t units) {
  static const std::size_t threads = platform::usableCores();  // once: it asks the system
  return std::max<std::size_t>(1, std::min({threads, units / kMinPart, std::size_t(16)}));
}

std::optional<PassResult> applyInParts(const Search& q, Matcher& main, StoryText& story,
                                       std::size_t begin, std::size_t end, std::uint32_t options,
                                       std::size_t n) {
  std::u16string_view text = story.units();
  std::vector<Part> parts(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t from = begin + (end - begin) / n * k;
    if (from > begin && unicode::isLowSurrogate(text[from]) &&
        unicode::isHighSurrogate(text[from - 1]))
      ++from;
    parts[k].from = from;
    if (k) parts[k - 1].to = from;
  }
  parts[n - 1].to = end;
  parts[n - 1].last = true;
  {
    std::vector<std::thread> threads;
    auto run = [&](Part& part) {
      try {
        Matcher m(q.code, q.jit);
        scan(q, m, text, end, options, part);
      } catch (...) {
        part.error = std::current_exception();
      }
    };
    for (std::size_t k = 1; k < n; ++k) {
      try {
        threads.emplace_back(run, std::ref(parts[k]));
      } catch (const std::system_error&) {
        run(parts[k]);  // no thread to be had: this one does it
      }
    }
    run(parts[0]);
    for (std::thread& t : threads) t.join();
  }
  for (const Part& part : parts) {
    if (part.error) std::rethrow_exception(part.error);
    if (part.unusual) return std::nullopt;
  }

  // Joining: `pos` is where the whole-range search stands. A part's list is in step
  // with it from the first match at or after `pos` whose predecessor in the list ends
  // by `pos`: from there on both searches start at the same places. Until then (a
  // match of the part before ran into this part) the search goes on here, one match
  // at a time, until it meets a match of the list.
  std::size_t total = 0;
  for (const Part& part : parts) total += part.found.size();
  detail::PassBuilder pass(story, total, q.maxUnits);
  std::size_t pos = begin;
  for (Part& part : parts) {
    const std::vector<Found>& list = part.found;
    std::size_t j = 0;
    auto inStep = [&] {
      while (j < list.size() && list[j].start < pos) ++j;
      return j == 0 || list[j - 1].end <= pos;
    };
    if (!inStep()) {
      bool met = false, odd = false;
      int rc = eachMatch(
          q, main, text, pos, part.last ? end : part.to - 1, options, [&](const Match& match) {
            if (match.start == match.end) {
              odd = true;  // the pattern cannot match empty; \K made it so
              return Next::Stop;
            }
            if (j < list.size() && list[j].start == match.start) {
              met = true;
              return Next::Stop;
            }
            match.expand(q, text,
                         pass.begin(match.start, match.end - match.start, match.expandedLength(q)));
            pass.end();
            pos = match.end;
            met = inStep();
            return met ? Next::Stop : Next::Go;
          });
      if (rc < 0 || rc == kPastTimeLimit) fail(q, rc);
      if (rc == kOddMatch || odd) return std::nullopt;
      if (!met) j = list.size();  // the search found nothing more in this part
    }
    for (; j < list.size(); ++j) {
      const Found& f = list[j];
      pass.begin(f.start, f.end - f.start, f.length).append(part.inserted, f.at, f.length);
      pass.end();
      pos = f.end;
    }
    part.found = {};
    part.inserted = {};
  }
  return pass.finish(story);
}

}  // namespace host::embedded::grep
