#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "host/embedded/findchange/findchange.h"
#include "host/embedded/findchange/unicode.h"

namespace host::embedded {
namespace {

// Whether any unit is a surrogate half. Blocks without an early exit let the compiler
// vectorise the test: a story's whole text is scanned after every pass that changed
// it, and the per-unit loop took a third of a pass (measured on 10 MB stories).
bool anySurrogate(std::u16string_view s) {
  constexpr std::size_t kBlock = 256;
  std::size_t i = 0;
  for (; i + kBlock <= s.size(); i += kBlock) {
    unsigned hit = 0;
    for (std::size_t k = 0; k < kBlock; ++k) hit |= unsigned((s[i + k] & 0xF800) == 0xD800);
    if (hit) return true;
  }
  for (; i < s.size(); ++i)
    if ((s[i] & 0xF800) == 0xD800) return true;
  return false;
}

}  // namespace

StoryText::StoryText(std::u16string units) : units_(std::move(units)) { reindex(); }

std::size_t StoryText::characterCount() const {
  return unitOfChar_.empty() ? units_.size() : unitOfChar_.size() - 1;
}

std::size_t StoryText::unitOffset(std::size_t c) const {
  if (c > characterCount()) throw std::out_of_range("character number past the end of the story");
  return unitOfChar_.empty() ? c : unitOfChar_[c];
}

std::size_t StoryText::characterAt(std::size_t u) const {
  if (u > units_.size()) throw std::out_of_range("unit offset past the end of the story");
  return charOfUnit_.empty() ? u : charOfUnit_[u];
}

void StoryText::replace(std::size_t start, std::size_t length, std::u16string_view with) {
  if (start > units_.size() || length > units_.size() - start)
    throw std::out_of_range("replaced units past the end of the story");
  units_.replace(start, length, with);
  ++edits_;
  // A story without surrogates keeps no table and stays without one unless the new
  // text brings one; any other edit may pair or part halves, so it indexes afresh.
  if (surrogates_ || anySurrogate(with)) reindex();
}

void StoryText::assign(std::u16string units) {
  units_ = std::move(units);
  ++edits_;
  reindex();
}

void StoryText::replaceAll(std::vector<Edit>& edits, std::u16string_view inserted) {
  if (edits.empty()) return;
  const std::size_t n = units_.size();
  std::size_t taken = 0, copied = 0;
  std::ptrdiff_t delta = 0;
  bool shrinks = true, grows = true;  // at every edit, the text so far
  for (Edit& e : edits) {
    if (e.oldStart < copied || e.oldStart > n || e.oldLength > n - e.oldStart ||
        e.newLength > inserted.size() - taken)
      throw std::out_of_range("a change pass gave edits out of order or past the end of the story");
    e.newStart = std::size_t(std::ptrdiff_t(e.oldStart) + delta);
    delta += std::ptrdiff_t(e.newLength) - std::ptrdiff_t(e.oldLength);
    shrinks = shrinks && delta <= 0;
    grows = grows && delta >= 0;
    copied = e.oldStart + e.oldLength;
    taken += e.newLength;
  }
  const std::size_t size = std::size_t(std::ptrdiff_t(n) + delta);
  char16_t* const base = units_.data();
  auto put = [](char16_t* to, const char16_t* from, std::size_t count) {
    if (count && to != from) std::memmove(to, from, count * sizeof(char16_t));
  };
  if (shrinks) {
    // Front to back: what is written never passes what is still to be read.
    std::size_t read = 0, write = 0;
    taken = 0;
    for (const Edit& e : edits) {
      put(base + write, base + read, e.oldStart - read);
      put(base + e.newStart, inserted.data() + taken, e.newLength);
      taken += e.newLength;
      read = e.oldStart + e.oldLength;
      write = e.newStart + e.newLength;
    }
    put(base + write, base + read, n - read);
    units_.resize(size);
  } else if (grows && size <= units_.capacity()) {
    // Back to front within the buffer's spare room, for the same reason.
    units_.resize(size);
    char16_t* const b = units_.data();
    std::size_t readEnd = n, writeEnd = size;
    taken = inserted.size();
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
      const Edit& e = *it;
      std::size_t tail = readEnd - (e.oldStart + e.oldLength);
      put(b + writeEnd - tail, b + readEnd - tail, tail);
      taken -= e.newLength;
      put(b + e.newStart, inserted.data() + taken, e.newLength);
      readEnd = e.oldStart;
      writeEnd = e.newStart;
    }
  } else {
    std::u16string out;
    out.reserve(size + size / 32);
    std::size_t read = 0;
    taken = 0;
    for (const Edit& e : edits) {
      out.append(units_, read, e.oldStart - read);
      out.append(inserted.substr(taken, e.newLength));
      taken += e.newLength;
      read = e.oldStart + e.oldLength;
    }
    out.append(units_, read, std::u16string::npos);
    units_ = std::move(out);
  }
  ++edits_;
  if (surrogates_ || anySurrogate(inserted)) reindex();
}

void StoryText::reindex() {
  unitOfChar_.clear();
  charOfUnit_.clear();
  unpaired_ = false;
  surrogates_ = anySurrogate(units_);
  std::size_t n = units_.size();
  bool pairs = false;
  for (std::size_t i = 0; surrogates_ && i < n; ++i) {
    if (unicode::isHighSurrogate(units_[i]) && i + 1 < n &&
        unicode::isLowSurrogate(units_[i + 1])) {
      pairs = true;
      ++i;
    } else if (units_[i] >= 0xD800 && units_[i] <= 0xDFFF) {
      unpaired_ = true;
    }
  }
  if (!pairs) {
    unitOfChar_.shrink_to_fit();
    charOfUnit_.shrink_to_fit();
    return;
  }
  if (n >= 0xFFFFFFFFu) throw std::length_error("story too long");
  charOfUnit_.resize(n + 1);
  unitOfChar_.reserve(n + 1);
  std::uint32_t c = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t len;
    unicode::decode(units_, i, n, len);
    unitOfChar_.push_back(std::uint32_t(i));
    // The second half of a pair answers with the character it belongs to.
    for (std::size_t k = 0; k < len; ++k) charOfUnit_[i + k] = c;
    i += len;
    ++c;
  }
  unitOfChar_.push_back(std::uint32_t(n));
  charOfUnit_[n] = c;
}

std::vector<ParagraphEndChange> paragraphEndChanges(std::u16string_view before,
                                                    const std::vector<Edit>& edits,
                                                    std::u16string_view inserted) {
  auto ends = [](std::u16string_view t) {
    return static_cast<std::size_t>(std::count(t.begin(), t.end(), u'\r'));
  };
  std::vector<ParagraphEndChange> out;
  // The ordinal is counted only as far as the last edit that needs one: most passes
  // keep every paragraph and cost one short count per match.
  std::size_t counted = 0, ordinal = 0;
  for (const Edit& e : edits) {
    std::size_t removed = ends(before.substr(e.oldStart, e.oldLength));
    std::size_t added = ends(inserted.substr(e.newStart, e.newLength));
    if (removed == added) continue;
    ordinal += ends(before.substr(counted, e.oldStart - counted));
    counted = e.oldStart;
    out.push_back({ordinal, removed, added});
  }
  return out;
}

}  // namespace host::embedded

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "host/embedded/findchange/pass.h"

namespace host::embedded::detail {

void checkRange(const StoryText& story, std::size_t begin, std::size_t end) {
  if (begin > end || end > story.units().size())
    throw Error(ErrorCode::Query, "range " + std::to_string(begin) + ".." + std::to_string(end) +
                                      " is outside the story (" +
                                      std::to_string(story.units().size()) + " units)");
}

std::int64_t coarseNanoseconds() {
#if defined(CLOCK_MONOTONIC_COARSE)
  // A few nanoseconds to read, against some tens for the fine clock; its ticks of a few
  // milliseconds are fine for a limit in seconds.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
#else
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#endif
}

Deadline::Deadline(double seconds) : seconds_(seconds) {
  if (!(seconds > 0)) throw Error(ErrorCode::Query, "the query time limit must be positive");
  end_ = coarseNanoseconds() + std::int64_t(std::min(seconds, 1e9) * 1e9);
}

void Deadline::check() const {
  if (coarseNanoseconds() > end_) pastTimeLimit(seconds_);
}

void pastTimeLimit(double seconds) {
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", seconds);
  throw Error(ErrorCode::Query,
              "findWhat: the search did not finish within the time limit of " + std::string(limit) +
                  " seconds (queryTimeLimitSeconds in settings.json) and was stopped");
}

}  // namespace host::embedded::detail
