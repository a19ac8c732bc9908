// diff --stat: how many paragraphs and characters changed, from the paragraphs the two
// texts share and a comparison of the paragraphs paired, byte by byte; no word is
// looked at, and no line diff's edit script is made.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <xxhash.h>

#include "host/embedded/diff.h"
#include "host/embedded/review.h"
#include "host/embedded/review_text.h"
#include "host/platform.h"

namespace host::embedded {
namespace {

using namespace review;

// Below this many changed lines for each thread, the counts are made on one.
constexpr std::size_t kLinesPerThread = 2000;

// The counts of one group of removed and added paragraphs: how many of them pair up,
// and the characters removed and added, character by character.
class Counter {
 public:
  explicit Counter(DiffStat& stat) : stat_(stat) {}

  void stretch(const std::vector<std::string_view>& removed,
               const std::vector<std::string_view>& added) {
    compareGroups(removed, added,
                  [this](const Piece& p, bool mayFail) { return characters(p, mayFail); });
  }

 private:
  // The paragraphs of a piece counted, and their characters; false (nothing counted)
  // when they have too little in common and `mayFail`. The texts are followed alike as
  // far as they go; where they part, the nearest place where both go on alike for a few
  // bytes ends a short stretch that is compared exactly, byte by byte. So the cost grows
  // with the texts and the size of each change, not with the number of changes.
  bool characters(const Piece& piece, bool mayFail) {
    const std::string_view a = piece.removed, b = piece.added;
    if (a == b) return true;  // paragraphs alike that the run holds: no change
    std::size_t i = 0, j = 0, lastA = std::string_view::npos, lastB = std::string_view::npos;
    std::size_t removed = 0, added = 0;
    for (;;) {
      const std::size_t run = alike(a, i, b, j);
      i += run;
      j += run;
      if (i == a.size() && j == b.size()) break;
      std::size_t da = a.size() - i, db = b.size() - j;
      bool rest = i == a.size() || j == b.size() || !resync(a, i, b, j, da, db);
      if (rest && mayFail && i < a.size() && j < b.size()) return false;
      if (rest || shareAByte(a.substr(i, da), b.substr(j, db))) {
        auto r = shortestEdit(a.substr(i, da), b.substr(j, db), kMaxCost);
        // Past the cost, all of it.
        if (!r) r = std::vector<EditRange>{{0, da, 0, db}};
        for (const EditRange& e : *r) {
          removed += touched(a, i + e.oldBegin, e.oldCount, lastA);
          added += touched(b, j + e.newBegin, e.newCount, lastB);
        }
      } else {
        // Nothing in common: all of both (most changes are of this kind).
        removed += touched(a, i, da, lastA);
        added += touched(b, j, db, lastB);
      }
      i += da;
      j += db;
    }
    stat_.charactersRemoved += removed;
    stat_.charactersAdded += added;
    const std::size_t paired = std::min(piece.removedLines, piece.addedLines);
    stat_.paragraphsChanged += paired;
    stat_.paragraphsRemoved += piece.removedLines - paired;
    stat_.paragraphsAdded += piece.addedLines - paired;
    return true;
  }

  static bool shareAByte(std::string_view a, std::string_view b) {
    for (char x : a)
      if (b.find(x) != std::string_view::npos) return true;
    return false;
  }

  // How many bytes a and b have alike from i and j on.
  static std::size_t alike(std::string_view a, std::size_t i, std::string_view b, std::size_t j) {
    std::size_t k = 0;
    const std::size_t limit = std::min(a.size() - i, b.size() - j);
    for (std::uint64_t x, y; k + 8 <= limit; k += 8) {
      std::memcpy(&x, a.data() + i + k, 8);
      std::memcpy(&y, b.data() + j + k, 8);
      if (x != y) break;
    }
    while (k < limit && a[i + k] == b[j + k]) ++k;
    return k;
  }

  // The fewest bytes (da of a, db of b) to pass over from i and j to where both go on
  // alike for eight bytes, or else four (changes close together), or to their ends
  // alike; false when that is more than a few.
  static bool resync(std::string_view a, std::size_t i, std::string_view b, std::size_t j,
                     std::size_t& da, std::size_t& db) {
    constexpr std::size_t kFarthest = 32;
    for (std::size_t sync : {4})
      for (std::size_t d = 1; d <= kFarthest; ++d)
        for (std::size_t x = 0; x <= d; ++x) {
          const std::size_t ia = i + x, jb = j + d - x;
          if (ia > a.size() || jb > b.size()) continue;
          const std::size_t ra = a.size() - ia, rb = b.size() - jb;
          const bool synced = ra >= sync && rb >= sync
                                  ? std::memcmp(a.data() + ia, b.data() + jb, sync) == 0
                                  : ra == rb && a.substr(ia) == b.substr(jb);
          if (synced) {
            da = x;
            db = d - x;
            return true;
          }
        }
    return false;
  }

  // The characters that bytes [begin, begin + count) of `s` are part of, but for line
  // feeds (paragraph ends) and the one counted last (`last`, its first byte).
  static std::size_t touched(std::string_view s, std::size_t begin, std::size_t count,
                             std::size_t& last) {
    std::size_t n = 0;
    for (std::size_t i = begin; i < begin + count; ++i) {
      std::size_t start = i;
      while (start > 0 && i - start < 3 && continuation(s[start])) --start;
      if (start == last || s[start] == '\n') continue;
      last = start;
      ++n;
    }
    return n;
  }

  DiffStat& stat_;
};

// The runs of paragraphs that changed, as hunks without context: what lies between the
// paragraphs the two texts share. Those are found as a patience diff finds them: the
// paragraphs found once in each text, and alike, in the longest order both keep, then
// the same between each two of them, and alike paragraphs at the ends of each stretch.
// So the cost is about that of hashing the texts, however many paragraphs changed.
std::vector<DiffHunk> changedRuns(const std::vector<std::string_view>& a,
                                  const std::vector<std::string_view>& b) {
  std::vector<std::uint64_t> ha(a.size()), hb(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ha[i] = XXH3_64bits(a[i].data(), a[i].size());
  for (std::size_t j = 0; j < b.size(); ++j) hb[j] = XXH3_64bits(b[j].data(), b[j].size());
  auto alike = [&](std::size_t i, std::size_t j) { return ha[i] == hb[j] && a[i] == b[j]; };
  // The pairs of shared paragraphs, in order; a stack of what is left to do, as ranges
  // to match and pairs to take, so that no recursion grows with the texts.
  std::vector<std::pair<std::size_t, std::size_t>> shared;
  struct Task {
    std::size_t a0, a1, b0, b1;  // a range; a1 == npos: take the pair (a0, b0)
  };
  constexpr std::size_t kPair = static_cast<std::size_t>(-1);
  std::vector<Task> tasks{{0, a.size(), 0, b.size()}};
  struct Seen {
    std::size_t inA = 0, inB = 0, atA = 0, atB = 0;
  };
  while (!tasks.empty()) {
    Task t = tasks.back();
    tasks.pop_back();
    if (t.a1 == kPair) {
      shared.emplace_back(t.a0, t.b0);
      continue;
    }
    while (t.a0 < t.a1 && t.b0 < t.b1 && alike(t.a0, t.b0)) shared.emplace_back(t.a0++, t.b0++);
    std::size_t end = 0;  // alike at the end: taken after the rest of the range
    while (t.a0 < t.a1 - end && t.b0 < t.b1 - end && alike(t.a1 - 1 - end, t.b1 - 1 - end)) ++end;
    for (std::size_t k = 1; k <= end; ++k) tasks.push_back({t.a1 - k, kPair, t.b1 - k, 0});
    t.a1 -= end;
    t.b1 -= end;
    if (t.a0 == t.a1 || t.b0 == t.b1) continue;
    // A table of the range's own size: one kept from range to range would be cleared
    // whole each time.
    std::unordered_map<std::uint64_t, Seen> seen(t.a1 - t.a0);
    for (std::size_t i = t.a0; i < t.a1; ++i) {
      Seen& s = seen[ha[i]];
      ++s.inA;
      s.atA = i;
    }
    for (std::size_t j = t.b0; j < t.b1; ++j)
      if (auto f = seen.find(hb[j]); f != seen.end()) {
        ++f->second.inB;
        f->second.atB = j;
      }
    // The pairs found once in each, in the order of the old text; then the longest run
    // of them in the order of the new text (patience sorting).
    std::vector<std::pair<std::size_t, std::size_t>> once;
    for (std::size_t i = t.a0; i < t.a1; ++i) {
      const Seen& s = seen[ha[i]];
      if (s.inA == 1 && s.inB == 1 && alike(i, s.atB)) once.emplace_back(i, s.atB);
    }
    if (once.empty()) continue;  // nothing shared for sure: one changed run
    std::vector<std::size_t> piles, back(once.size());
    for (std::size_t k = 0; k < once.size(); ++k) {
      auto at = std::lower_bound(piles.begin(), piles.end(), once[k].second,
                                 [&](std::size_t p, std::size_t j) { return once[p].second < j; });
      back[k] = at == piles.begin() ? kPair : *(at - 1);
      if (at == piles.end())
        piles.push_back(k);
      else
        *at = k;
    }
    std::vector<std::size_t> chain;
    for (std::size_t k = piles.back(); k != kPair; k = back[k]) chain.push_back(k);
    // Pushed last first: the stretch after the last pair, then each pair and the stretch
    // before it.
    std::size_t nextA = t.a1, nextB = t.b1;
    for (std::size_t k : chain) {
      const auto [i, j] = once[k];
      tasks.push_back({i + 1, nextA, j + 1, nextB});
      tasks.push_back({i, kPair, j, 0});
      nextA = i;
      nextB = j;
    }
    tasks.push_back({t.a0, nextA, t.b0, nextB});
  }
  // What lies between the shared pairs, as hunks (from 1; for an empty side the line
  // before).
  std::vector<DiffHunk> hunks;
  std::size_t i = 0, j = 0;
  shared.emplace_back(a.size(), b.size());
  for (const auto& [si, sj] : shared) {
    if (si > i || sj > j) hunks.push_back({si > i ? i + 1 : i, si - i, sj > j ? j + 1 : j, sj - j});
    i = si + 1;
    j = sj + 1;
  }
  return hunks;
}

}  // namespace

DiffStat diffStat(std::string_view oldText, std::string_view newText) {
  DiffStat stat;
  if (oldText == newText) return stat;
  std::vector<std::string_view> oldLines, newLines;
  lines(oldText, oldLines);
  lines(newText, newLines);
  const std::vector<DiffHunk> hunks = changedRuns(oldLines, newLines);
  auto count = [&](std::size_t from, std::size_t to, DiffStat& into) {
    Counter counter(into);
    std::vector<std::string_view> removed, added;
    auto take = [](const std::vector<std::string_view>& all, std::size_t start, std::size_t n,
                   std::vector<std::string_view>& out) {
      const auto first = static_cast<std::ptrdiff_t>(n ? start - 1 : start);
      out.assign(all.begin() + first, all.begin() + first + static_cast<std::ptrdiff_t>(n));
    };
    for (std::size_t k = from; k < to; ++k) {
      take(oldLines, hunks[k].oldStart, hunks[k].oldCount, removed);
      take(newLines, hunks[k].newStart, hunks[k].newCount, added);
      counter.stretch(removed, added);
    }
  };
  // The runs are counted on several threads at once, each its share of the lines.
  std::size_t changedLines = 0;
  for (const DiffHunk& h : hunks) changedLines += h.oldCount + h.newCount;
  static const std::size_t cores = platform::usableCores();  // once: it asks the system
  const std::size_t parts =
      std::max<std::size_t>(1, std::min({cores, changedLines / kLinesPerThread, std::size_t(8)}));
  std::vector<DiffStat> partial(parts);
  std::vector<std::exception_ptr> errors(parts);
  std::vector<std::size_t> bounds{0};
  for (std::size_t k = 0, lines = 0; k < hunks.size(); ++k) {
    lines += hunks[k].oldCount + hunks[k].newCount;
    if (bounds.size() < parts && lines >= changedLines / parts * bounds.size())
      bounds.push_back(k + 1);
  }
  while (bounds.size() <= parts) bounds.push_back(hunks.size());
  auto run = [&](std::size_t part) {
    try {
      count(bounds[part], bounds[part + 1], partial[part]);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  {
    std::vector<std::thread> threads;
    for (std::size_t part = 1; part < parts; ++part) {
      try {
        threads.emplace_back(run, part);
      } catch (const std::system_error&) {
        run(part);  // no thread to be had: this one does it
      }
    }
    run(0);
    for (std::thread& t : threads) t.join();
  }
  for (std::size_t part = 0; part < parts; ++part) {
    if (errors[part]) std::rethrow_exception(errors[part]);
    stat.paragraphsChanged += partial[part].paragraphsChanged;
    stat.paragraphsRemoved += partial[part].paragraphsRemoved;
    stat.paragraphsAdded += partial[part].paragraphsAdded;
    stat.charactersRemoved += partial[part].charactersRemoved;
    stat.charactersAdded += partial[part].charactersAdded;
  }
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
