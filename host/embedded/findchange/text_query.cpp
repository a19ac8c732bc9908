// Text queries: a literal search over code points, with wildcards, simple case folding
// and whole-word boundaries. No regular-expression engine, so it works in every build.
#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/embedded/findchange/codes.h"
#include "host/embedded/findchange/findchange.h"
#include "host/embedded/findchange/pass.h"
#include "host/embedded/findchange/unicode.h"

namespace host::embedded {
namespace {

using codes::TextElement;
using codes::Wildcard;

// Where a match can start: a unit the first character can be and, `span` units on, a
// unit the last character of the literal head can be; eight places are tested at once.
// A case-blind search for a common first letter otherwise tried a match at every
// "t" of the story (a pass took 30 ms on 10 MB; with both ends tested, 5 ms).
class StartFilter {
 public:
  /// Usable when the pattern starts with a character of the Basic Multilingual Plane
  /// with at most four case variants.
  void build(const std::vector<TextElement>& pattern, bool fold) {
    usable_ = variants(pattern[0], fold, first_, nFirst_);
    if (!usable_) return;
    span_ = 0;
    for (std::size_t k = 1; k < pattern.size(); ++k) {
      std::array<char16_t, 4> v{};
      std::size_t n = 0;
      if (!variants(pattern[k], fold, v, n)) break;  // later elements may take two units
      span_ = k;
      last_ = v;
      nLast_ = n;
    }
  }
  bool usable() const { return usable_; }

  /// The first place at or after `i` where a match can start, or `end`.
  std::size_t next(const char16_t* t, std::size_t i, std::size_t end) const {
    if (end <= span_) return end;
    const std::size_t limit = end - span_;
#if defined(__SSE2__)
    __m128i f[4], l[4];
    for (std::size_t k = 0; k < 4; ++k) {
      f[k] = _mm_set1_epi16(static_cast<short>(first_[k < nFirst_ ? k : 0]));
      l[k] = _mm_set1_epi16(static_cast<short>(last_[k < nLast_ ? k : 0]));
    }
    for (; i + 8 <= limit; i += 8) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, f[0]), _mm_cmpeq_epi16(a, f[1])),
                               _mm_or_si128(_mm_cmpeq_epi16(a, f[2]), _mm_cmpeq_epi16(a, f[3])));
      if (span_) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + span_));
        m = _mm_and_si128(
            m, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(b, l[0]), _mm_cmpeq_epi16(b, l[1])),
                            _mm_or_si128(_mm_cmpeq_epi16(b, l[2]), _mm_cmpeq_epi16(b, l[3]))));
      }
      if (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m)))
        return i + std::size_t(std::countr_zero(bits)) / 2;
    }
#endif
    for (; i < limit; ++i)
      if (in(first_, nFirst_, t[i]) && (!span_ || in(last_, nLast_, t[i + span_]))) return i;
    return end;
  }

 private:
  static bool in(const std::array<char16_t, 4>& set, std::size_t n, char16_t u) {
    for (std::size_t k = 0; k < n; ++k)
      if (set[k] == u) return true;
    return false;
  }
  // The units a literal element matches: itself and, without case, everything that
  // folds to it (K, k and the Kelvin sign).
  static bool variants(const TextElement& e, bool fold, std::array<char16_t, 4>& out,
                       std::size_t& n) {
    auto bmp = [](char32_t c) { return c < 0x10000 && (c < 0xD800 || c > 0xDFFF); };
    if (e.wildcard != Wildcard::None || !bmp(e.ch)) return false;
    n = 0;
    out[n++] = char16_t(e.ch);
    if (!fold) return true;
    for (std::size_t i = 0; i < unicode::tables::kFoldCount; ++i) {
      if (unicode::tables::kFolds[i].to != e.ch || unicode::tables::kFolds[i].from == e.ch)
        continue;
      if (n == out.size() || !bmp(unicode::tables::kFolds[i].from)) return false;
      out[n++] = char16_t(unicode::tables::kFolds[i].from);
    }
    return true;
  }

  bool usable_ = false;
  std::size_t span_ = 0, nFirst_ = 0, nLast_ = 0;
  std::array<char16_t, 4> first_{}, last_{};
};

class TextQuery final : public CompiledQuery {
 public:
  explicit TextQuery(const TextQuerySpec& spec)
      : pattern_(codes::translateTextFind(spec.findWhat, spec.markers)),
        change_(codes::translateTextChange(spec.changeTo, spec.markers)),
        fold_(!spec.caseSensitive),
        wholeWord_(spec.wholeWord),
        timeLimit_(spec.timeLimitSeconds) {
    if (!(timeLimit_ > 0)) throw Error(ErrorCode::Query, "the query time limit must be positive");
    if (pattern_.empty()) throw Error(ErrorCode::Query, "findWhat is empty");
    if (fold_)
      for (auto& e : pattern_)
        if (e.wildcard == Wildcard::None) e.ch = unicode::fold(e.ch);
    // Candidate first units: the first character and, without case, every character
    // that folds to the same one (K, k and the Kelvin sign).
    if (pattern_[0].wildcard == Wildcard::None) {
      char32_t c = pattern_[0].ch;
      addLead(c);
      if (fold_)
        for (std::size_t i = 0; i < unicode::tables::kFoldCount; ++i)
          if (unicode::tables::kFolds[i].to == c) addLead(unicode::tables::kFolds[i].from);
    }
    filter_.build(pattern_, fold_);
  }

  PassResult apply(StoryText& story, std::size_t begin, std::size_t end) override {
    detail::checkRange(story, begin, end);
    std::u16string_view text = story.units();
    detail::PassBuilder pass(story, 0, maxStoryUnits());
    detail::Deadline deadline(timeLimit_);
    // A long pattern of wildcards tries thousands of characters at every place.
    const bool longPattern = pattern_.size() > 64;
    std::size_t i = begin;
    while (i < end) {
      if (longPattern)
        deadline.check();
      else
        deadline.tick();
      if (filter_.usable()) {
        i = filter_.next(text.data(), i, end);
        if (i >= end) break;
      } else if (!leads_.empty()) {
        i = nextLead(text, i, end);
        if (i >= end) break;
      }
      std::size_t matchEnd;
      if (matchAt(text, i, end, matchEnd) && (!wholeWord_ || atWordEdges(text, i, matchEnd))) {
        pass.begin(i, matchEnd - i, change_.size()).append(change_);
        pass.end();
        i = matchEnd;  // every pattern takes at least one character, so this advances
      } else {
        std::size_t len;
        unicode::decode(text, i, end, len);
        i += len;
      }
    }
    return pass.finish(story);
  }

 private:
  void addLead(char32_t c) {
    char16_t u = c < 0x10000 ? char16_t(c) : char16_t(0xD800 + ((c - 0x10000) >> 10));
    if (std::find(leads_.begin(), leads_.end(), u) == leads_.end()) leads_.push_back(u);
  }

  std::size_t nextLead(std::u16string_view text, std::size_t i, std::size_t end) const {
    if (leads_.size() == 1) {
      char16_t a = leads_[0];
      while (i < end && text[i] != a) ++i;
      return i;
    }
    while (i < end && std::find(leads_.begin(), leads_.end(), text[i]) == leads_.end()) ++i;
    return i;
  }

  bool matchAt(std::u16string_view text, std::size_t i, std::size_t end,
               std::size_t& matchEnd) const {
    for (const TextElement& e : pattern_) {
      if (i >= end) return false;
      std::size_t len;
      char32_t c = unicode::decode(text, i, end, len);
      bool ok;
      switch (e.wildcard) {
        case Wildcard::None:
          ok = (fold_ ? unicode::fold(c) : c) == e.ch;
          break;
        case Wildcard::Digit:
          ok = unicode::isDigit(c);
          break;
        case Wildcard::Letter:
          ok = unicode::isLetter(c);
          break;
        case Wildcard::Any:
          ok = c != u'\r';
          break;
        case Wildcard::Space:
          ok = c != u'\r' && unicode::isWhiteSpace(c);
          break;
        case Wildcard::DoubleQuote:
          ok = c == u'"' || c == 0x201C || c == 0x201D;
          break;
        case Wildcard::SingleQuote:
          ok = c == u'\'' || c == 0x2018 || c == 0x2019;
          break;
        default:
          ok = false;
      }
      if (!ok) return false;
      i += len;
    }
    matchEnd = i;
    return true;
  }

  // The neighbours are looked up in the whole story, not the range: a word that goes
  // on outside the range is not a whole word. Word characters are grep's \w (a letter's
  // combining marks among them), so the two kinds of query find the same whole words.
  static bool atWordEdges(std::u16string_view text, std::size_t start, std::size_t end) {
    if (start > 0 && unicode::isWordChar(unicode::decodeBefore(text, start))) return false;
    std::size_t len;
    if (end < text.size() && unicode::isWordChar(unicode::decode(text, end, text.size(), len)))
      return false;
    return true;
  }

  std::vector<TextElement> pattern_;
  std::u16string change_;
  bool fold_, wholeWord_;
  double timeLimit_;
  std::vector<char16_t> leads_;
  StartFilter filter_;
};

}  // namespace

std::unique_ptr<CompiledQuery> compileText(const TextQuerySpec& spec) {
  return std::make_unique<TextQuery>(spec);
}

}  // namespace host::embedded
