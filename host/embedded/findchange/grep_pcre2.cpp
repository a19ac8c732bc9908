// Grep queries on PCRE2's 16-bit library: compiled and JIT-compiled once, matched on
// the story's own UTF-16 units, with one match-data block reused for every match.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "host/embedded/findchange/codes.h"
#include "host/embedded/findchange/findchange.h"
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

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

class GrepQuery final : public CompiledQuery {
 public:
  explicit GrepQuery(const GrepQuerySpec& spec) {
    if (spec.findWhat.empty()) throw QueryError("findWhat is empty");
    codes::TranslatedPattern t = codes::translateGrepFind(spec.findWhat);
    template_ = codes::parseChangeTemplate(codes::translateGrepChange(spec.changeTo));

    Owned<pcre2_compile_context, pcre2_compile_context_free> compile(
        pcre2_compile_context_create(nullptr));
    if (!compile) throw QueryError("out of memory compiling findWhat");
    pcre2_set_newline(compile.get(), PCRE2_NEWLINE_CR);
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    // PCRE2 10.42 takes the first character of a leading lookahead for one the match
    // must consume as well: "(?=a)b?a" then finds nothing in "xa". Patterns with a
    // lookahead go without the start-of-match optimisations, which costs them speed only.
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_USE_OFFSET_LIMIT;
    for (std::u16string_view lookahead : {u"(?=", u"(?*", u"(*"})
      if (t.pattern.find(lookahead) != std::u16string::npos) options |= PCRE2_NO_START_OPTIMIZE;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(t.pattern.data()), t.pattern.size(),
                              options, &err, &errOffset, compile.get()));
    if (!code_) {
      std::size_t at = errOffset < t.origin.size() ? t.origin[errOffset] : spec.findWhat.size();
      throw QueryError("findWhat: " + pcreMessage(err) + " at offset " + std::to_string(at));
    }
    std::uint32_t groups = 0;
    pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    if (template_.highestGroup > int(groups))
      throw QueryError("changeTo: $" + std::to_string(template_.highestGroup) +
                       " refers to a group that findWhat does not have (it has " +
                       std::to_string(groups) + (groups == 1 ? " group)" : " groups)"));
    std::uint32_t empty = 1;
    pcre2_pattern_info(code_.get(), PCRE2_INFO_MATCHEMPTY, &empty);
    matchesEmpty_ = empty != 0;
    // \G matches only where a search starts, so a part searched from its own start
    // would find what one search never does; such patterns keep the one search.
    anchorsAtSearchStart_ = t.pattern.find(u"\\G") != std::u16string::npos;
    main_ = Matcher(code_.get(), false);
    match_ = main_.data.get();
    context_ = main_.context.get();
  }

  PassResult apply(StoryText& story, std::size_t begin, std::size_t end) override {
    detail::checkRange(story, begin, end);
    std::u16string_view text = story.units();
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // The subject stops at the range's end. Its start is the story's, so ^, \b and
    // lookbehind at `begin` see the text before it: ^ matches there only when a
    // paragraph starts there. $ matches at `end` only when a paragraph ends there.
    std::uint32_t options = 0;
    if (end < text.size() && text[end] != u'\r') options |= PCRE2_NOTEOL;
    // PCRE2 would check the UTF-16 from the start offset on every call, which makes a
    // pass quadratic in the number of matches; the story knows whether it is valid.
    if (story.hasUnpairedSurrogates()) {
      for (std::size_t i = 0; i < end; ++i) {
        char16_t u = text[i];
        if (unicode::isHighSurrogate(u) && i + 1 < text.size() &&
            unicode::isLowSurrogate(text[i + 1]))
          ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
          throw QueryError("the story has an unpaired surrogate at offset " + std::to_string(i) +
                           ", which grep queries cannot search");
      }
    }
    options |= PCRE2_NO_UTF_CHECK;
    // JIT compiling a pattern costs more than the interpreter needs for a short text
    // (a query line on a tiny document took 75 us, 30 of them in the JIT and its stack),
    // so it is done once, for the first range long enough to repay it. Without JIT
    // support (some platforms) the interpreter runs the same pattern.
    if (!jitTried_ && end - begin >= kJitMin) {
      jitTried_ = true;
      jit_ = pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE) == 0;
      if (jit_) main_ = Matcher(code_.get(), true);
      match_ = main_.data.get();
      context_ = main_.context.get();
    }
    if (std::size_t n = partCount(end - begin); n > 1) {
      if (auto r = applyInParts(story, begin, end, options, n)) return std::move(*r);
    }
    pcre2_set_offset_limit(context_, PCRE2_UNSET);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match_);
    std::size_t pairs = pcre2_get_ovector_count(match_);

    detail::PassBuilder pass(story);
    std::size_t pos = begin;
    bool afterEmpty = false;
    for (;;) {
      // Right after an empty match, first a non-empty match at the same place (as
      // s///g does); only when there is none does the search advance one character
      // (a whole surrogate pair), so that the same empty match is never found twice.
      std::uint32_t opts = afterEmpty ? options | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : options;
      int rc = pcre2_match(code_.get(), subject, end, pos, opts, match_, context_);
      if (rc == PCRE2_ERROR_NOMATCH) {
        if (!afterEmpty || pos >= end) break;
        std::size_t len;
        unicode::decode(text, pos, end, len);
        pos += len;
        afterEmpty = false;
        continue;
      }
      if (rc < 0) fail(rc);
      std::size_t s = ov[0], e = ov[1];
      if (s > e || s < pos) break;  // \K in a lookaround can report such a match; take it as none
      expand_.clear();
      codes::expandTemplate(template_, text, ov, std::size_t(rc) < pairs ? std::size_t(rc) : pairs,
                            expand_);
      pass.begin(s, e - s).append(expand_);
      pass.end();
      pos = e;
      afterEmpty = s == e;
    }
    return pass.finish(story);
  }

 private:
  // Match data, limits and JIT stack: one set per thread that matches.
  struct Matcher {
    Matcher() = default;
    Matcher(const pcre2_code* code, bool jit)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)),
          context(pcre2_match_context_create(nullptr)) {
      if (!data || !context) throw QueryError("out of memory compiling findWhat");
      pcre2_set_match_limit(context.get(), kMatchLimit);
      pcre2_set_depth_limit(context.get(), kDepthLimit);
      if (jit) {
        stack.reset(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
        if (stack) pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
      }
    }
    Owned<pcre2_match_data, pcre2_match_data_free> data;
    Owned<pcre2_match_context, pcre2_match_context_free> context;
    Owned<pcre2_jit_stack, pcre2_jit_stack_free> stack;
  };

  // A long range is searched in parts at once, one thread each, and the parts' matches
  // are then joined as one search from the range's start would have found them. On a
  // 10 MB story the grep lines of a cleanup list took 0.5 s on one core; most of that
  // was patterns with no literal to look for first, which no search order speeds up.
  static constexpr std::size_t kMinPart =
      1 << 16;  // units; below this a thread costs more than it saves
  std::size_t partCount(std::size_t units) const {
    if (matchesEmpty_)
      return 1;  // empty matches make where the next search starts depend on the last
    if (anchorsAtSearchStart_) return 1;
    static const std::size_t threads =
        std::thread::hardware_concurrency();  // it reads /sys each time
    return std::max<std::size_t>(1, std::min({threads, units / kMinPart, std::size_t(16)}));
  }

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
  void scan(Matcher& m, std::u16string_view text, std::size_t end, std::uint32_t options,
            Part& part) const {
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    pcre2_set_offset_limit(m.context.get(), part.last ? PCRE2_UNSET : part.to - 1);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.data.get());
    std::size_t pairs = pcre2_get_ovector_count(m.data.get());
    std::u16string expand;
    for (std::size_t pos = part.from; part.last || pos < part.to;) {
      int rc = pcre2_match(code_.get(), subject, end, pos, options, m.data.get(), m.context.get());
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0 || ov[0] >= ov[1] || ov[0] < pos) {
        part.unusual = true;
        return;
      }
      std::size_t at = part.inserted.size();
      codes::expandTemplate(template_, text, ov, std::size_t(rc) < pairs ? std::size_t(rc) : pairs,
                            part.inserted);
      part.found.push_back({std::uint32_t(ov[0]), std::uint32_t(ov[1]), std::uint32_t(at),
                            std::uint32_t(part.inserted.size() - at)});
      pos = ov[1];
    }
  }

  std::optional<PassResult> applyInParts(StoryText& story, std::size_t begin, std::size_t end,
                                         std::uint32_t options, std::size_t n) {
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
          Matcher m(code_.get(), jit_);
          scan(m, text, end, options, part);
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
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match_);
    std::size_t pairs = pcre2_get_ovector_count(match_);
    std::size_t total = 0;
    for (const Part& part : parts) total += part.found.size();
    detail::PassBuilder pass(story, total);
    std::size_t pos = begin;
    for (Part& part : parts) {
      const std::vector<Found>& list = part.found;
      std::size_t j = 0;
      pcre2_set_offset_limit(context_, part.last ? PCRE2_UNSET : part.to - 1);
      for (;;) {
        while (j < list.size() && list[j].start < pos) ++j;
        if (j == 0 || list[j - 1].end <= pos) break;
        int rc = pcre2_match(code_.get(), subject, end, pos, options, match_, context_);
        if (rc == PCRE2_ERROR_NOMATCH) {
          j = list.size();
          break;
        }
        if (rc < 0) fail(rc);
        if (ov[0] >= ov[1] || ov[0] < pos) return std::nullopt;
        if (j < list.size() && list[j].start == ov[0]) break;
        expand_.clear();
        codes::expandTemplate(template_, text, ov,
                              std::size_t(rc) < pairs ? std::size_t(rc) : pairs, expand_);
        pass.begin(ov[0], ov[1] - ov[0]).append(expand_);
        pass.end();
        pos = ov[1];
      }
      for (; j < list.size(); ++j) {
        const Found& f = list[j];
        pass.begin(f.start, f.end - f.start).append(part.inserted, f.at, f.length);
        pass.end();
        pos = f.end;
      }
      part.found = {};
      part.inserted = {};
    }
    pcre2_set_offset_limit(context_, PCRE2_UNSET);
    return pass.finish(story);
  }

  [[noreturn]] static void fail(int rc) {
    switch (rc) {
      case PCRE2_ERROR_MATCHLIMIT:
      case PCRE2_ERROR_DEPTHLIMIT:
      case PCRE2_ERROR_HEAPLIMIT:
      case PCRE2_ERROR_JIT_STACKLIMIT:
        throw QueryError("findWhat: match limit reached (the pattern backtracks too much)");
      default:
        throw QueryError("findWhat: " + pcreMessage(rc));
    }
  }

  codes::ChangeTemplate template_;
  std::u16string expand_;  // reused for every replacement
  Owned<pcre2_code, pcre2_code_free> code_;
  static constexpr std::size_t kJitMin = 1 << 14;  // units
  bool jit_ = false, jitTried_ = false, matchesEmpty_ = true, anchorsAtSearchStart_ = false;
  Matcher main_;                       // this thread's
  pcre2_match_data* match_ = nullptr;  // main_'s, for short
  pcre2_match_context* context_ = nullptr;
};

}  // namespace

std::unique_ptr<CompiledQuery> compileGrep(const GrepQuerySpec& spec) {
  return std::make_unique<GrepQuery>(spec);
}

}  // namespace host::embedded
