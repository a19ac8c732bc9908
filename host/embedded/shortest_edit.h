#pragma once
/// The shortest edit script between two short sequences (Myers' greedy algorithm), for
/// the review forms of the diff, which compare a paragraph or a few at a time: fast
/// where they differ in few places, given up past a cost so that a pair that has little
/// in common is left to the line diff's heuristics.
///
///   std::string_view a = "colour", b = "color";
///   auto r = shortestEdit(a.size(), b.size(), [&](auto i, auto j) { return a[i] == b[j]; }, 64);
///   // one range: {oldBegin 4, oldCount 1, newBegin 4, newCount 0}
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace host::embedded {

/// Elements [oldBegin, oldBegin + oldCount) of the old sequence give way to elements
/// [newBegin, newBegin + newCount) of the new one.
struct EditRange {
  std::size_t oldBegin, oldCount, newBegin, newCount;
  friend bool operator==(const EditRange&, const EditRange&) = default;
};

/// The changed ranges in order, none overlapping or touching; nullopt when more than
/// `maxCost` elements would be removed and added. `equal(i, j)` compares old element i
/// with new element j. A run only removed or only added is moved as far towards the end
/// as equal elements allow ("a b b" to "a b" removes the last b).
///
/// `common(i, j, limit)`, where given, counts the equal elements from old i and new j on,
/// up to `limit` (a comparison faster than one element at a time).
template <class Equal, class Common>
std::optional<std::vector<EditRange>> shortestEdit(std::size_t n, std::size_t m, Equal equal,
                                                   std::size_t maxCost, Common common) {
  std::vector<EditRange> out;
  std::size_t prefix = 0, suffix = 0;
  while (prefix < n && prefix < m && equal(prefix, prefix)) ++prefix;
  while (suffix < n - prefix && suffix < m - prefix && equal(n - 1 - suffix, m - 1 - suffix))
    ++suffix;
  const auto N = static_cast<std::ptrdiff_t>(n - prefix - suffix);
  const auto M = static_cast<std::ptrdiff_t>(m - prefix - suffix);
  if (N == 0 && M == 0) return out;
  if (N == 0 || M == 0) {
    out.push_back({prefix, std::size_t(N), prefix, std::size_t(M)});
    return out;
  }
  const auto limit = static_cast<std::ptrdiff_t>(std::min<std::size_t>(n + m, maxCost));
  const std::ptrdiff_t offset = limit + 1;
  // Room kept from call to call, as the review forms make many: v, the furthest place
  // on each diagonal, and trace, for each cost d, v[-d..d] as it stood after d (d * d
  // values before it).
  static thread_local std::vector<std::ptrdiff_t> v, trace;
  v.assign(static_cast<std::size_t>(2 * limit + 3), 0);
  trace.clear();
  auto at = [&](std::ptrdiff_t k) -> std::ptrdiff_t& { return v[std::size_t(k + offset)]; };
  auto traced = [&](std::ptrdiff_t d, std::ptrdiff_t k) {
    return trace[std::size_t(d * d + (k + d))];
  };
  std::ptrdiff_t cost = -1;
  for (std::ptrdiff_t d = 0; d <= limit && cost < 0; ++d) {
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      std::ptrdiff_t y = x - k;
      if (x < N && y < M) {
        const auto run = static_cast<std::ptrdiff_t>(common(
            prefix + std::size_t(x), prefix + std::size_t(y), std::size_t(std::min(N - x, M - y))));
        x += run;
        y += run;
      }
      at(k) = x;
      if (x >= N && y >= M) cost = d;
    }
    trace.insert(trace.end(), &at(-d), &at(d) + 1);
  }
  if (cost < 0) return std::nullopt;

  // Back from the end, one edit per cost, collected last first.
  struct Step {
    std::ptrdiff_t x, y;
    bool added;
  };
  static thread_local std::vector<Step> steps;
  steps.clear();
  std::ptrdiff_t x = N, y = M;
  for (std::ptrdiff_t d = cost; d > 0; --d) {
    const std::ptrdiff_t k = x - y;
    const bool down = k == -d || (k != d && traced(d - 1, k - 1) < traced(d - 1, k + 1));
    const std::ptrdiff_t pk = down ? k + 1 : k - 1;
    const std::ptrdiff_t px = traced(d - 1, pk), py = px - pk;
    steps.push_back({px, py, down});
    x = px;
    y = py;
  }
  for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
    const std::size_t ox = prefix + std::size_t(s->x), oy = prefix + std::size_t(s->y);
    if (out.empty() || out.back().oldBegin + out.back().oldCount != ox ||
        out.back().newBegin + out.back().newCount != oy)
      out.push_back({ox, 0, oy, 0});
    ++(s->added ? out.back().newCount : out.back().oldCount);
  }
  // Runs only removed or only added slide towards the end, short of the next range.
  for (std::size_t r = 0; r < out.size(); ++r) {
    EditRange& e = out[r];
    const std::size_t oldEnd = r + 1 < out.size() ? out[r + 1].oldBegin : n;
    const std::size_t newEnd = r + 1 < out.size() ? out[r + 1].newBegin : m;
    if (e.newCount == 0)
      while (e.oldBegin + e.oldCount < oldEnd && e.newBegin < newEnd &&
             equal(e.oldBegin, e.newBegin) && equal(e.oldBegin + e.oldCount, e.newBegin))
        ++e.oldBegin, ++e.newBegin;
    else if (e.oldCount == 0)
      while (e.newBegin + e.newCount < newEnd && e.oldBegin < oldEnd &&
             equal(e.oldBegin, e.newBegin) && equal(e.oldBegin, e.newBegin + e.newCount))
        ++e.oldBegin, ++e.newBegin;
  }
  std::size_t kept = 0;
  for (const EditRange& e : out) {
    EditRange* last = kept ? &out[kept - 1] : nullptr;
    if (last && last->oldBegin + last->oldCount == e.oldBegin &&
        last->newBegin + last->newCount == e.newBegin) {
      last->oldCount += e.oldCount;
      last->newCount += e.newCount;
    } else {
      out[kept++] = e;
    }
  }
  out.resize(kept);
  return out;
}

template <class Equal>
std::optional<std::vector<EditRange>> shortestEdit(std::size_t n, std::size_t m, Equal equal,
                                                   std::size_t maxCost) {
  return shortestEdit(n, m, equal, maxCost, [&](std::size_t i, std::size_t j, std::size_t limit) {
    std::size_t k = 0;
    while (k < limit && equal(i + k, j + k)) ++k;
    return k;
  });
}

/// The same for two byte strings, compared eight bytes at a time.
inline std::optional<std::vector<EditRange>> shortestEdit(std::string_view a, std::string_view b,
                                                          std::size_t maxCost) {
  auto equal = [&](std::size_t i, std::size_t j) { return a[i] == b[j]; };
  return shortestEdit(a.size(), b.size(), equal, maxCost,
                      [&](std::size_t i, std::size_t j, std::size_t limit) {
                        std::size_t k = 0;
                        for (; k + 8 <= limit; k += 8) {
                          std::uint64_t x, y;
                          std::memcpy(&x, a.data() + i + k, 8);
                          std::memcpy(&y, b.data() + j + k, 8);
                          if (x != y) break;
                        }
                        while (k < limit && a[i + k] == b[j + k]) ++k;
                        return k;
                      });
}

}  // namespace host::embedded
