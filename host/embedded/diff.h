#pragma once
/// A line diff in the unified format, for `swapwright-host diff`.
///
///   unifiedDiff("a\nb\n", "a\nc\n", "x.txt", "x.txt (working copy)")
///   // "--- x.txt\n+++ x.txt (working copy)\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"
#include <string>
#include <string_view>

namespace host::embedded {

/// Empty when the texts are equal. Lines are split at LF; a CR before it stays part of
/// the line. A last line without a line break is marked "\ No newline at end of file".
std::string unifiedDiff(std::string_view oldText, std::string_view newText,
                        const std::string& oldName, const std::string& newName, int context = 3);

}  // namespace host::embedded
