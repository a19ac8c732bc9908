// How a story's formatting, paragraph styles, soft-hyphen flags and marks follow a
// pass's edits.
#include <algorithm>

#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/sla/sla_shared.h"

namespace host::embedded::sla {

std::uint32_t Story::attributesAt(std::size_t unit) const {
  auto it = std::upper_bound(runs.begin(), runs.end(), unit,
                             [](std::size_t u, const Run& r) { return u < r.start; });
  return it == runs.begin() ? 0 : std::prev(it)->attributes;
}

std::uint32_t Story::paragraphAttributesAt(std::size_t unit) const {
  auto it = std::lower_bound(paragraphEnds.begin(), paragraphEnds.end(), unit);
  std::size_t k = static_cast<std::size_t>(it - paragraphEnds.begin());
  return k < paragraphStyles.size() ? paragraphStyles[k] : 0;
}

bool Story::hyphenationFlag(std::size_t unit) const {
  return std::binary_search(flags.begin(), flags.end(), unit);
}

void Story::followEdits(const std::vector<Edit>& edits, std::u16string_view newText) {
  if (edits.empty()) return;
  changed_ = true;
  std::vector<Run> oldRuns = std::move(runs);
  runs.reserve(oldRuns.size() + edits.size());
  auto oldAttributes = [&](std::size_t u) {
    auto it = std::upper_bound(oldRuns.begin(), oldRuns.end(), u,
                               [](std::size_t x, const Run& r) { return x < r.start; });
    return it == oldRuns.begin() ? std::uint32_t{0} : std::prev(it)->attributes;
  };
  runs.clear();
  auto push = [&](std::size_t start, std::uint32_t a) {
    while (!runs.empty() && runs.back().start == start) runs.pop_back();
    if (!runs.empty() && runs.back().attributes == a) return;
    runs.push_back({start, a});
  };
  // The unchanged units [from, to) of the old text, `delta` further on in the new.
  std::size_t r = 0;
  auto copyRuns = [&](std::size_t from, std::size_t to, std::ptrdiff_t delta) {
    if (from >= to) return;
    while (r + 1 < oldRuns.size() && oldRuns[r + 1].start <= from) ++r;
    for (std::size_t k = r; k < oldRuns.size() && oldRuns[k].start < to; ++k)
      push(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(std::max(oldRuns[k].start, from)) +
                                    delta),
           oldRuns[k].attributes);
  };

  std::vector<std::size_t> oldEnds = std::move(paragraphEnds);
  std::vector<std::uint32_t> oldStyles = std::move(paragraphStyles);
  std::uint32_t trailStyle = oldStyles.empty() ? 0 : oldStyles.back();
  paragraphEnds.clear();
  paragraphStyles.clear();
  // Most passes keep about as many of each as there were: room for them at once.
  paragraphEnds.reserve(oldEnds.size() + 16);
  paragraphStyles.reserve(oldStyles.size() + 16);
  std::vector<std::size_t> oldFlags = std::move(flags);
  flags.clear();
  flags.reserve(oldFlags.size());
  std::vector<Mark> oldMarks = std::move(marks);
  marks.clear();
  marks.reserve(oldMarks.size());

  std::size_t pe = 0, fl = 0, mk = 0, prevEnd = 0;
  std::ptrdiff_t delta = 0;
  auto keepUnchanged = [&](std::size_t to) {  // old units [prevEnd, to)
    copyRuns(prevEnd, to, delta);
    for (; pe < oldEnds.size() && oldEnds[pe] < to; ++pe) {
      paragraphEnds.push_back(
          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldEnds[pe]) + delta));
      paragraphStyles.push_back(oldStyles[pe]);
    }
    for (; fl < oldFlags.size() && oldFlags[fl] < to; ++fl)
      flags.push_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldFlags[fl]) + delta));
    for (; mk < oldMarks.size() && oldMarks[mk].at < to; ++mk)
      marks.push_back(
          {static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldMarks[mk].at) + delta),
           oldMarks[mk].label});
  };
  // Each edit's new text is looked at for paragraph ends and marks; ahead of it, the
  // text of a later edit is fetched, as edits lie far apart in a long story and each
  // would otherwise wait for memory in turn.
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < edits.size(); ++k) {
    const Edit& e = edits[k];
#if defined(__GNUC__)
    if (k + kAhead < edits.size() && edits[k + kAhead].newStart < newText.size())
      __builtin_prefetch(newText.data() + edits[k + kAhead].newStart);
#endif
    keepUnchanged(e.oldStart);
    std::size_t oldEnd = e.oldStart + e.oldLength;
    std::vector<std::uint32_t> removedStyles;
    for (; pe < oldEnds.size() && oldEnds[pe] < oldEnd; ++pe)
      removedStyles.push_back(oldStyles[pe]);
    std::uint32_t enclosing = pe < oldStyles.size() ? oldStyles[pe] : trailStyle;
    std::vector<std::uint32_t> removedMarks;
    for (; mk < oldMarks.size() && oldMarks[mk].at < oldEnd; ++mk)
      removedMarks.push_back(oldMarks[mk].label);
    while (fl < oldFlags.size() && oldFlags[fl] < oldEnd) ++fl;
    if (e.newLength > 0) {
      std::uint32_t a = e.oldLength > 0  ? oldAttributes(e.oldStart)
                        : e.oldStart > 0 ? oldAttributes(e.oldStart - 1)
                                         : oldAttributes(0);
      push(e.newStart, a);
      std::size_t ends = 0, marksUsed = 0;
      for (std::size_t u = e.newStart; u < e.newStart + e.newLength && u < newText.size(); ++u) {
        char16_t c = newText[u];
        if (c == u'\r') {
          paragraphEnds.push_back(u);
          paragraphStyles.push_back(ends < removedStyles.size() ? removedStyles[ends] : enclosing);
          ++ends;
        } else if (c == kFootnoteReference || c == kOtherMark) {
          marks.push_back({u, marksUsed < removedMarks.size() ? removedMarks[marksUsed] : kNoMark});
          ++marksUsed;
        }
      }
    }
    delta =
        static_cast<std::ptrdiff_t>(e.newStart + e.newLength) - static_cast<std::ptrdiff_t>(oldEnd);
    prevEnd = oldEnd;
  }
  keepUnchanged(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(newText.size()) - delta));
  while (!runs.empty() && runs.back().start >= newText.size()) runs.pop_back();
  paragraphStyles.push_back(trailStyle);
}

}  // namespace host::embedded::sla
