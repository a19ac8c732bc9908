#pragma once
/// A line diff in the unified format, for `swapwright-host diff`, on libgit2's diff of
/// two buffers: memory grows with the texts, not with how much of them changed, and the
/// output goes out as it is made.
///
///   writeUnifiedDiff(std::cout, "a\nb\n", "a\nc\n", "x.txt", "x.txt (working copy)");
///   // "--- x.txt\n+++ x.txt (working copy)\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"
///
/// Other forms (word or summary) walk the same hunks and lines with forEachDiffLine.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "host/error.h"

namespace host::embedded {

/// A hunk: its first line (1-based; for an empty side the line before it) and its
/// length in lines on each side.
struct DiffHunk {
  std::size_t oldStart, oldCount, newStart, newCount;
};

/// A line of a hunk: ' ' kept, '-' only in the old text, '+' only in the new.
struct DiffLine {
  char origin;
  std::string_view text;  // without its line break
  bool newline;           // false for a last line without a line break
};

/// Calls `hunk` before the lines of each hunk and `line` for each line, in order;
/// nothing when the texts are equal. Lines are split at LF; a CR before it stays part
/// of the line. Throws Error (host/error.h) when the diff cannot be made.
void forEachDiffLine(std::string_view oldText, std::string_view newText, int context,
                     const std::function<void(const DiffHunk&)>& hunk,
                     const std::function<void(const DiffLine&)>& line);

/// Starts the diff library, which the diffs below do themselves when it has not started:
/// a caller may start it on another thread while it reads the texts.
void startDiffLibrary();

/// The hunks alone, without their lines (what a count of the changes needs): with no
/// context, each hunk is one run of removed and added lines.
void forEachDiffHunk(std::string_view oldText, std::string_view newText, int context,
                     const std::function<void(const DiffHunk&)>& hunk);

/// The unified diff, written to `out` as it is made; nothing when the texts are equal.
/// A last line without a line break is marked "\ No newline at end of file".
void writeUnifiedDiff(std::ostream& out, std::string_view oldText, std::string_view newText,
                      const std::string& oldName, const std::string& newName, int context = 3);

/// The same as a string.
std::string unifiedDiff(std::string_view oldText, std::string_view newText,
                        const std::string& oldName, const std::string& newName, int context = 3);

}  // namespace host::embedded
