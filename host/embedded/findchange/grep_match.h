#pragma once
// The grep engine's one match loop and the per-thread state it runs with, shared by the
// search of a whole range (grep_pcre2.cpp) and the search of a long range in parts on
// threads (grep_parts.cpp).
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "host/embedded/findchange/codes.h"
#include "host/embedded/findchange/findchange.h"
#include "host/embedded/findchange/unicode.h"
#include "host/owned.h"

namespace host::embedded::grep {

/// A monotonic clock in nanoseconds, cheap enough to read after every pcre2_match.
std::int64_t clockNow();

/// Where a match must end, for the callout of a pattern compiled with automatic
/// callouts: its end is at `patternEnd` (0: the pattern has no callouts).
struct Bound {
  std::size_t patternEnd = 0, rangeEnd = 0;
};

/// Match data, limits and JIT stack: one set per thread that matches.
struct Matcher {
  Matcher() = default;
  Matcher(const pcre2_code* code, bool jit);
  Owned<pcre2_match_data, pcre2_match_data_free> data;
  Owned<pcre2_match_context, pcre2_match_context_free> context;
  Owned<pcre2_jit_stack, pcre2_jit_stack_free> stack;
  std::unique_ptr<Bound> bound;  // where the callout finds it when the matcher moves
};

/// What a pass needs of its compiled query.
struct Search {
  const pcre2_code* code;
  const codes::ChangeTemplate& change;
  bool jit;
  bool inStretches;  // a search may start again further on (see eachMatch)
  double timeLimitSeconds;
  std::int64_t deadline;   // clockNow()'s time when the pass must be over
  std::size_t patternEnd;  // see Bound
  std::size_t rangeEnd;    // no match ends after it
  std::size_t maxUnits;    // how long the story may become (CompiledQuery::maxStoryUnits)
};

/// One match: units [start, end) of the subject, and the groups for the change template.
struct Match {
  std::size_t start, end;
  const PCRE2_SIZE* ovector;
  std::size_t pairs;
  void expand(const Search& q, std::u16string_view text, std::u16string& out) const {
    codes::expandTemplate(q.change, text, ovector, pairs, out);
  }
  /// How long expand() makes it, worked out before it is made.
  std::size_t expandedLength(const Search& q) const {
    std::size_t n = 0;
    for (const auto& p : q.change.pieces)
      if (p.group < 0)
        n += p.length;
      else if (std::size_t(p.group) < pairs && ovector[2 * p.group] != PCRE2_UNSET &&
               ovector[2 * p.group + 1] >= ovector[2 * p.group])
        n += ovector[2 * p.group + 1] - ovector[2 * p.group];
    return n;
  }
};

/// The most places one call of pcre2_match may start matches at (see eachMatch).
constexpr std::size_t kMaxChunk = 1 << 16;

enum class Next { Go, Stop };
/// eachMatch's outcomes besides 0 and PCRE2's error codes: the engine reported a match
/// that starts before the search did or ends before it starts (\K in a lookaround), or
/// ends past the range ((*ACCEPT) skips the check at the pattern's end); the pass is past
/// its deadline.
constexpr int kOddMatch = 1;
constexpr int kPastTimeLimit = 2;

/// Gives `found` every match in text order that starts in [pos, lastStart] and ends by
/// q.rangeEnd, as s///g finds them, until it answers Next::Stop; the subject is the
/// whole `text`. Returns 0 when the search is over, kOddMatch, kPastTimeLimit, or the
/// (negative) error code of PCRE2 that stopped it.
template <class Found>
int eachMatch(const Search& q, Matcher& m, std::u16string_view text, std::size_t pos,
              std::size_t lastStart, std::uint32_t options, Found&& found) {
  auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const std::size_t end = text.size();
  *m.bound = {q.patternEnd, q.rangeEnd};
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.data.get());
  const std::size_t pairs = pcre2_get_ovector_count(m.data.get());
  bool afterEmpty = false;
  // One call of pcre2_match cannot be stopped, and one that tries a slow match at each
  // of many places is bounded by no match limit (each place costs the length of the
  // paragraph in "(?=(.*))\1\d"). So a call may start matches at `chunk` places at
  // most, fewer when a call was slow, and the clock is read after each.
  std::size_t chunk = 1024;
  std::int64_t before = clockNow();
  for (;;) {
    // Right after an empty match, first a non-empty match at the same place (as s///g
    // does); only when there is none does the search advance one character (a whole
    // surrogate pair), so that the same empty match is never found twice.
    std::uint32_t opts = afterEmpty ? options | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : options;
    if (!afterEmpty && pos > lastStart) return 0;
    std::size_t limit = afterEmpty      ? pos
                        : q.inStretches ? std::min(lastStart, pos + chunk)
                                        : lastStart;
    pcre2_set_offset_limit(m.context.get(), limit);
    int rc = pcre2_match(q.code, subject, end, pos, opts, m.data.get(), m.context.get());
    std::int64_t now = clockNow();
    if (now > q.deadline) return kPastTimeLimit;
    if (now - before > 8'000'000)  // two ticks of the coarse clock
      chunk = std::max<std::size_t>(1, chunk / 8);
    else if (now == before && chunk < kMaxChunk)
      chunk *= 2;
    before = now;
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (afterEmpty) {
        if (pos >= lastStart) return 0;
        std::size_t len;
        unicode::decode(text, pos, end, len);
        pos += len;
        afterEmpty = false;
      } else {
        if (limit >= lastStart) return 0;
        pos = limit + 1;  // no match starts in [pos, limit]
        if (pos < end && unicode::isLowSurrogate(text[pos]) &&
            unicode::isHighSurrogate(text[pos - 1]))
          ++pos;
      }
      continue;
    }
    if (rc < 0) return rc;
    std::size_t s = ov[0], e = ov[1];
    if (s > e || s < pos || e > q.rangeEnd) return kOddMatch;
    if (found(Match{s, e, ov, std::size_t(rc) < pairs ? std::size_t(rc) : pairs}) == Next::Stop)
      return 0;
    pos = e;
    afterEmpty = s == e;
  }
}

/// The query error for an error code of pcre2_match (`q` names the time limit).
[[noreturn]] void fail(const Search& q, int rc);

/// How many parts a range of `units` is searched in at once (1: in one go).
std::size_t partCount(std::size_t units);

/// The pass over [begin, end) searched in `parts` parts on threads at once, joined as one
/// search from `begin` finds them; nothing when the parts cannot tell (a failure or an
/// odd match in one of them), and the range is then searched in one go. `main` is the
/// calling thread's matcher. The pattern never matches empty.
std::optional<PassResult> applyInParts(const Search& q, Matcher& main, StoryText& story,
                                       std::size_t begin, std::size_t end, std::uint32_t options,
                                       std::size_t parts);

}  // namespace host::embedded::grep
