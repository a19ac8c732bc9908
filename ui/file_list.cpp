/*
 * Lists the files of a folder for the window by filtering the platform's entries through a small
 * wildcard matcher and sorting what remains. Matching takes its letter-case rule from the
 * platform, while sorting folds only A to Z.
 */
#include "ui/file_list.h"

#include <algorithm>

#include "host/platform.h"
#include "ui/toolkit.h"

namespace ui {
namespace {

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool matchFrom(std::u16string_view name, std::u16string_view pattern, bool ignoreCase) {
  // Iterative wildcard match with one backtrack point: linear for patterns like "*.txt".
  std::size_t n = 0, p = 0, star = std::u16string_view::npos, resume = 0;
  auto same = [&](char16_t a, char16_t b) { return ignoreCase ? fold(a) == fold(b) : a == b; };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      // Remembers the star and lets it match nothing at first; each later mismatch makes it take
      // one more character. For "a.txt.txt" and "*.txt" the first ".txt" fits too early, so the
      // star grows until it covers "a.txt".
      star = p++;
      resume = n;
    } else if (p < pattern.size() && same(pattern[p], name[n])) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool matchesFilePattern(std::u16string_view name, std::u16string_view pattern) {
  return matchFrom(name, pattern, host::platform::namesIgnoreCase());
}

std::vector<std::u16string> listFileNames(const std::u16string& folder) {
  std::vector<std::u16string> names;
  for (auto& e : host::platform::folderEntries(folder, "File1"))
    if (!e.isFolder && !e.isHidden && matchesFilePattern(e.name, kFilePattern))
      names.push_back(e.name);
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    auto fa = a, fb = b;
    std::transform(fa.begin(), fa.end(), fa.begin(), fold);
    std::transform(fb.begin(), fb.end(), fb.begin(), fold);
    // Names that differ only in case fall back to exact order, which keeps the result the same on
    // every run.
    return fa != fb ? fa < fb : a < b;
  });
  return names;
}

}  // namespace ui
