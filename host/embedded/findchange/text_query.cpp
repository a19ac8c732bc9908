// Text queries: a literal search over code points, with wildcards, simple case folding
// and whole-word boundaries. No regular-expression engine, so it works in every build.
#include <algorithm>
#include <vector>

#include "host/embedded/findchange/codes.h"
#include "host/embedded/findchange/findchange.h"
#include "host/embedded/findchange/pass.h"
#include "host/embedded/findchange/unicode.h"

namespace host::embedded {
namespace {

using codes::TextElement;
using codes::Wildcard;

class TextQuery final : public CompiledQuery {
 public:
  explicit TextQuery(const TextQuerySpec& spec)
      : pattern_(codes::translateTextFind(spec.findWhat)),
        change_(codes::translateTextChange(spec.changeTo)),
        fold_(!spec.caseSensitive),
        wholeWord_(spec.wholeWord) {
    if (pattern_.empty()) throw QueryError("findWhat is empty");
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
  }

  PassResult apply(StoryText& story, std::size_t begin, std::size_t end) override {
    detail::checkRange(story, begin, end);
    std::u16string_view text = story.units();
    detail::PassBuilder pass(story);
    std::size_t i = begin;
    while (i < end) {
      if (!leads_.empty()) {
        i = nextLead(text, i, end);
        if (i >= end) break;
      }
      std::size_t matchEnd;
      if (matchAt(text, i, end, matchEnd) && (!wholeWord_ || atWordEdges(text, i, matchEnd))) {
        pass.begin(i, matchEnd - i).append(change_);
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

  bool matchAt(std::u16string_view text, std::size_t i, std::size_t end, std::size_t& matchEnd) const {
    for (const TextElement& e : pattern_) {
      if (i >= end) return false;
      std::size_t len;
      char32_t c = unicode::decode(text, i, end, len);
      bool ok;
      switch (e.wildcard) {
        case Wildcard::None: ok = (fold_ ? unicode::fold(c) : c) == e.ch; break;
        case Wildcard::Digit: ok = unicode::isDigit(c); break;
        case Wildcard::Letter: ok = unicode::isLetter(c); break;
        case Wildcard::Any: ok = c != u'\r'; break;
        case Wildcard::Space: ok = c != u'\r' && unicode::isWhiteSpace(c); break;
        default: ok = false;
      }
      if (!ok) return false;
      i += len;
    }
    matchEnd = i;
    return true;
  }

  // The neighbours are looked up in the whole story, not the range: a word that goes
  // on outside the range is not a whole word.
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
  std::vector<char16_t> leads_;
};

}  // namespace

std::unique_ptr<CompiledQuery> compileText(const TextQuerySpec& spec) {
  return std::make_unique<TextQuery>(spec);
}

}  // namespace host::embedded
