#pragma once
/// The review forms of `swapwright-host diff`: changes inside paragraphs, word by word,
/// and how much changed. A paragraph is one line of the document, often hundreds of
/// characters long, so a line diff shows a whole paragraph for one space.
///
///   wordDiff("Some  text.\n", "Some text.\n", "a.txt", "a.txt (working copy)", false)
///   // "--- a.txt\n+++ a.txt (working copy)\n@@ -1 +1 @@\nSome[-  -]{+ +}text.\n"
///   diffStat("a\nb b\n", "a\nb c\n")  // {1 paragraph changed, 1 character removed, 1 added}
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/error.h"

namespace host::embedded {

/// The words a paragraph is compared by: a run of letters and digits, a run of blanks,
/// or one other character (a mark of punctuation, a quote, a dash) on its own, so that
/// a changed space or quote shows as itself.
std::size_t wordLength(std::string_view utf8);

/// The word diff, written piece by piece to `out` (empty when the texts are equal):
/// unified-diff headers and hunks, context paragraphs as they are, and in a changed
/// stretch the removed words as [-...-] and the added as {+...+}; with `colour`, red and
/// green instead of the brackets, as a terminal shows them.
void wordDiff(std::string_view oldText, std::string_view newText, const std::string& oldName,
              const std::string& newName, bool colour,
              const std::function<void(std::string_view)>& out);
std::string wordDiff(std::string_view oldText, std::string_view newText, const std::string& oldName,
                     const std::string& newName, bool colour);
/// The same without the name lines: `beforeFirstHunk` is called before the first hunk
/// goes out (never when the texts are equal), for a heading of the caller's own.
void wordDiffHunks(std::string_view oldText, std::string_view newText, bool colour,
                   const std::function<void(std::string_view)>& out,
                   const std::function<void()>& beforeFirstHunk);

/// How much changed: paragraphs changed within (of those the two texts do not share, a
/// removed one paired with an added one that starts or ends with the same words, or
/// with the one beside it), removed and added whole; characters
/// (Unicode code points, paragraph ends not counted) removed and added, character by
/// character within the paragraphs paired, so without the word diff's work.
struct DiffStat {
  std::size_t paragraphsChanged = 0, paragraphsRemoved = 0, paragraphsAdded = 0;
  std::size_t charactersRemoved = 0, charactersAdded = 0;
  friend bool operator==(const DiffStat&, const DiffStat&) = default;
};
DiffStat diffStat(std::string_view oldText, std::string_view newText);
/// "3 paragraphs changed, 1 removed, 0 added; 12 characters removed, 9 added"
std::string describe(const DiffStat& s);

}  // namespace host::embedded
