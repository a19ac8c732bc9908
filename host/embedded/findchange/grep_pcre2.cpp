// Grep queries on PCRE2's 16-bit library: compiled and JIT-compiled once, matched on
// the story's own UTF-16 units, with one match-data block reused for every match.
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "host/embedded/findchange/grep_match.h"
#include "host/embedded/findchange/pass.h"
#include "host/embedded/findchange/unicode.h"
#include "host/text.h"

namespace host::embedded {
namespace {

std::string pcreMessage(int code) {
  PCRE2_UCHAR16 buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf / sizeof buf[0]);
  if (n < 0) return "error " + std::to_string(code);
  return host::toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf), std::size_t(n)));
}

// Backtracking that would run for years stops here, with an error, well within a
// second; ordinary queries on large stories stay far below it.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

// The callout of a pattern compiled with automatic callouts: at the pattern's end, a
// match that would end past the range is refused, and the engine backtracks.
int refusePastRange(pcre2_callout_block* cb, void* data) {
  const auto& b = *static_cast<const grep::Bound*>(data);
  return cb->pattern_position == b.patternEnd && cb->current_position > b.rangeEnd ? 1 : 0;
}

// PCRE2's compile errors in the host's words: none names the library or its options.
std::string compileMessage(int code) {
  switch (code) {
    case 143:
      return "two named groups have the same name";
    case 199:
      return "\\K is not allowed in lookarounds";
    default: {
      std::string m = pcreMessage(code);
      if (m.find("PCRE2") != std::string::npos || m.find("pcre2") != std::string::npos)
        return "the pattern cannot be compiled (error " + std::to_string(code) + ")";
      return m;
    }
  }
}

}  // namespace

namespace grep {

std::int64_t clockNow() { return detail::coarseNanoseconds(); }

Matcher::Matcher(const pcre2_code* code, bool jit)
    : data(pcre2_match_data_create_from_pattern(code, nullptr)),
      context(pcre2_match_context_create(nullptr)),
      bound(std::make_unique<Bound>()) {
  if (!data || !context) throw Error(ErrorCode::Query, "out of memory compiling findWhat");
  pcre2_set_callout(context.get(), refusePastRange, bound.get());
  pcre2_set_match_limit(context.get(), kMatchLimit);
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  if (jit) {
    stack.reset(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
    if (stack) pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
  }
}

void fail(const Search& q, int rc) {
  switch (rc) {
    case kPastTimeLimit:
      detail::pastTimeLimit(q.timeLimitSeconds);
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
      throw Error(ErrorCode::Query,
                  "findWhat: match limit reached (the pattern backtracks too much)");
    default:
      throw Error(ErrorCode::Query, "findWhat: " + pcreMessage(rc));
  }
}

}  // namespace grep

namespace {

class GrepQuery final : public CompiledQuery {
 public:
  explicit GrepQuery(const GrepQuerySpec& spec) {
    if (spec.findWhat.empty()) throw Error(ErrorCode::Query, "findWhat is empty");
    if (!(spec.timeLimitSeconds > 0))
      throw Error(ErrorCode::Query, "the query time limit must be positive");
    timeLimit_ = std::min(spec.timeLimitSeconds, 1e9);
    codes::TranslatedPattern t = codes::translateGrepFind(spec.findWhat, spec.markers);
    template_ = codes::parseChangeTemplate(spec.changeTo, spec.markers);

    compile_.reset(pcre2_compile_context_create(nullptr));
    if (!compile_) throw Error(ErrorCode::Query, "out of memory compiling findWhat");
    pcre2_set_newline(compile_.get(), PCRE2_NEWLINE_CR);
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    // PCRE2 10.42 takes the first character of a leading lookahead for one the match
    // must consume as well: "(?=a)b?a" then finds nothing in "xa". Patterns with a
    // lookahead go without the start-of-match optimisations, which costs them speed only.
    options_ = PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_USE_OFFSET_LIMIT;
    for (std::u16string_view lookahead : {u"(?=", u"(?*", u"(*"})
      if (t.pattern.find(lookahead) != std::u16string::npos) options_ |= PCRE2_NO_START_OPTIMIZE;
    whole_.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(t.pattern.data()),
                                    t.pattern.size(), options_, &err, &errOffset, compile_.get()));
    if (!whole_.code) {
      std::size_t at = t.origin[std::min(std::size_t(errOffset), t.origin.size() - 1)];
      throw Error(ErrorCode::Query,
                  "findWhat: " + compileMessage(err) + " at offset " + std::to_string(at));
    }
    pattern_ = std::move(t.pattern);
    const pcre2_code* code = whole_.code.get();
    std::uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    if (template_.highestGroup > int(groups))
      throw Error(ErrorCode::Change, "changeTo: $" + std::to_string(template_.highestGroup) +
                                         " refers to a group that findWhat does not have (it has " +
                                         std::to_string(groups) +
                                         (groups == 1 ? " group)" : " groups)"));
    std::uint32_t empty = 1;
    pcre2_pattern_info(code, PCRE2_INFO_MATCHEMPTY, &empty);
    matchesEmpty_ = empty != 0;
    // After (*COMMIT) fails no later start is tried: a search started again further on
    // (a part of a long range, the next stretch of the one search) would find what one
    // search never does. Such patterns are searched in one call from where the last
    // match ended.
    searchStartMatters_ = pattern_.find(u"(*COMMIT") != std::u16string::npos;
    main_ = grep::Matcher(code, false);
  }

  PassResult apply(StoryText& story, std::size_t begin, std::size_t end) override {
    detail::checkRange(story, begin, end);
    std::u16string_view text = story.units();
    // The subject is the whole story, so that ^, $, \b, \<, \> and lookaround judge the
    // range's ends by the text around them, as whole-word text queries do: ^ matches at
    // `begin` only when a paragraph starts there. No match starts after `end` (the offset
    // limit) or ends after it (the bounded form of the pattern, below).
    const std::uint32_t options = PCRE2_NO_UTF_CHECK;
    // PCRE2 would check the UTF-16 from the start offset on every call, which makes a
    // pass quadratic in the number of matches; the story knows whether it is valid.
    if (story.hasUnpairedSurrogates()) {
      for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (unicode::isHighSurrogate(u) && i + 1 < text.size() &&
            unicode::isLowSurrogate(text[i + 1]))
          ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
          throw Error(ErrorCode::Query, "the story has an unpaired surrogate at offset " +
                                            std::to_string(i) +
                                            ", which grep queries cannot search");
      }
    }
    Compiled& c = end < text.size() ? bounded() : whole_;
    // JIT compiling a pattern costs more than the interpreter needs for a short text
    // (a query line on a tiny document took 75 us, 30 of them in the JIT and its stack),
    // so it is done once, for the first range long enough to repay it. Without JIT
    // support (some platforms) the interpreter runs the same pattern.
    if (!c.jitTried && end - begin >= kJitMin) {
      c.jitTried = true;
      c.jit = pcre2_jit_compile(c.code.get(), PCRE2_JIT_COMPLETE) == 0;
      if (c.jit && !main_.stack) main_ = grep::Matcher(c.code.get(), true);
    }
    grep::Search q{c.code.get(),
                   template_,
                   c.jit,
                   !searchStartMatters_,
                   timeLimit_,
                   grep::clockNow() + std::int64_t(timeLimit_ * 1e9),
                   &c == &bounded_ ? pattern_.size() : 0,
                   end,
                   maxStoryUnits()};
    // Empty matches make where the next search starts depend on the last one, so such
    // patterns are searched in one go.
    if (std::size_t n = matchesEmpty_ || searchStartMatters_ ? 1 : grep::partCount(end - begin);
        n > 1) {
      if (auto r = grep::applyInParts(q, main_, story, begin, end, options, n))
        return std::move(*r);
    }
    detail::PassBuilder pass(story, 0, q.maxUnits);
    int rc = grep::eachMatch(q, main_, text, begin, end, options, [&](const grep::Match& m) {
      m.expand(q, text, pass.begin(m.start, m.end - m.start, m.expandedLength(q)));
      pass.end();
      return grep::Next::Go;
    });
    if (rc != 0 && rc != grep::kOddMatch) grep::fail(q, rc);  // an odd match ends it as none would
    return pass.finish(story);
  }

 private:
  struct Compiled {
    Owned<pcre2_code, pcre2_code_free> code;
    bool jit = false, jitTried = false;
  };

  // For a range that ends before the story does: the pattern with a callout at each of
  // its items, and so at its end, where a match that would end past the range is
  // refused and the engine backtracks to a shorter one. It is slower, so a range that
  // reaches the story's end goes without.
  Compiled& bounded() {
    if (!bounded_.code) {
      int err = 0;
      PCRE2_SIZE errOffset = 0;
      bounded_.code.reset(pcre2_compile(
          reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
          options_ | PCRE2_AUTO_CALLOUT | PCRE2_NO_AUTO_POSSESS, &err, &errOffset, compile_.get()));
      if (!bounded_.code) throw Error(ErrorCode::Query, "findWhat: " + compileMessage(err));
    }
    return bounded_;
  }

  codes::ChangeTemplate template_;
  std::u16string pattern_;  // as PCRE2 compiles it
  std::uint32_t options_ = 0;
  Owned<pcre2_compile_context, pcre2_compile_context_free> compile_;
  Compiled whole_, bounded_;
  static constexpr std::size_t kJitMin = 1 << 14;  // units
  double timeLimit_ = 60;
  bool matchesEmpty_ = true, searchStartMatters_ = false;
  grep::Matcher main_;  // this thread's
};

}  // namespace

std::unique_ptr<CompiledQuery> compileGrep(const GrepQuerySpec& spec) {
  return std::make_unique<GrepQuery>(spec);
}

}  // namespace host::embedded
