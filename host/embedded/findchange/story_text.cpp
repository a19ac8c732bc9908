#include <stdexcept>

#include "host/embedded/findchange/findchange.h"
#include "host/embedded/findchange/unicode.h"

namespace host::embedded {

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
  // A story without pairs keeps no table; it stays without one unless the new text
  // brings a surrogate or the edit joins two lone halves into a pair.
  bool pairs = !unitOfChar_.empty();
  for (char16_t u : with) pairs = pairs || (u >= 0xD800 && u <= 0xDFFF);
  auto joins = [&](std::size_t at) {
    return at > 0 && at < units_.size() && unicode::isHighSurrogate(units_[at - 1]) &&
           unicode::isLowSurrogate(units_[at]);
  };
  if (pairs || joins(start) || joins(start + with.size())) reindex();
}

void StoryText::assign(std::u16string units) {
  units_ = std::move(units);
  ++edits_;
  reindex();
}

void StoryText::reindex() {
  unitOfChar_.clear();
  charOfUnit_.clear();
  std::size_t n = units_.size();
  bool pairs = false;
  for (std::size_t i = 0; i + 1 < n && !pairs; ++i)
    pairs = unicode::isHighSurrogate(units_[i]) && unicode::isLowSurrogate(units_[i + 1]);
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

}  // namespace host::embedded

#include <string>

#include "host/embedded/findchange/pass.h"

namespace host::embedded::detail {

void checkRange(const StoryText& story, std::size_t begin, std::size_t end) {
  if (begin > end || end > story.units().size())
    throw QueryError("range " + std::to_string(begin) + ".." + std::to_string(end) +
                     " is outside the story (" + std::to_string(story.units().size()) +
                     " units)");
}

}  // namespace host::embedded::detail
