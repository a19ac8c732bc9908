// Grep queries on PCRE2's 16-bit library: compiled and JIT-compiled once, matched on
// the story's own UTF-16 units, with one match-data block reused for every match.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>
#include <string>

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
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE;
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
    // Without JIT support (some platforms) the interpreter runs the same pattern.
    bool jit = pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE) == 0;
    match_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    context_.reset(pcre2_match_context_create(nullptr));
    if (!match_ || !context_) throw QueryError("out of memory compiling findWhat");
    pcre2_set_match_limit(context_.get(), kMatchLimit);
    pcre2_set_depth_limit(context_.get(), kDepthLimit);
    if (jit) {
      stack_.reset(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
      if (stack_) pcre2_jit_stack_assign(context_.get(), nullptr, stack_.get());
    }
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
        if (unicode::isHighSurrogate(u) && i + 1 < text.size() && unicode::isLowSurrogate(text[i + 1]))
          ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
          throw QueryError("the story has an unpaired surrogate at offset " + std::to_string(i) +
                           ", which grep queries cannot search");
      }
    }
    options |= PCRE2_NO_UTF_CHECK;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match_.get());
    std::size_t pairs = pcre2_get_ovector_count(match_.get());

    detail::PassBuilder pass(story);
    std::size_t pos = begin;
    bool afterEmpty = false;
    for (;;) {
      // Right after an empty match, first a non-empty match at the same place (as
      // s///g does); only when there is none does the search advance one character
      // (a whole surrogate pair), so that the same empty match is never found twice.
      std::uint32_t opts = afterEmpty ? options | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : options;
      int rc = pcre2_match(code_.get(), subject, end, pos, opts, match_.get(), context_.get());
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
  Owned<pcre2_match_data, pcre2_match_data_free> match_;
  Owned<pcre2_match_context, pcre2_match_context_free> context_;
  Owned<pcre2_jit_stack, pcre2_jit_stack_free> stack_;
};

}  // namespace

std::unique_ptr<CompiledQuery> compileGrep(const GrepQuerySpec& spec) {
  return std::make_unique<GrepQuery>(spec);
}

}  // namespace host::embedded
