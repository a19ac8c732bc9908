/*
 * Renders the hunks and lines that forEachDiffLine reports as unified diff text. Both callbacks
 * write straight to the caller's stream, so no part of the diff is gathered first; the string form
 * runs the same writer over a string stream.
 */
#include "host/embedded/diff.h"

#include <sstream>

namespace host::embedded {
namespace {

// A length of 1 is left out: range(3, 1) gives "3", range(3, 2) gives "3,2" and an empty side such
// as range(0, 0) gives "0,0".
std::string range(std::size_t start, std::size_t n) {
  return n == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(n);
}

}  // namespace

void writeUnifiedDiff(std::ostream& out, std::string_view oldText, std::string_view newText,
                      const std::string& oldName, const std::string& newName, int context) {
  bool headed = false;
  forEachDiffLine(
      oldText, newText, context,
      [&](const DiffHunk& h) {
        // The file names wait for the first hunk, so equal texts leave the stream untouched.
        if (!headed) out << "--- " << oldName << "\n+++ " << newName << "\n";
        headed = true;
        out << "@@ -" << range(h.oldStart, h.oldCount) << " +" << range(h.newStart, h.newCount)
            << " @@\n";
      },
      [&](const DiffLine& l) {
        out << l.origin << l.text << '\n';
        if (!l.newline) out << "\\ No newline at end of file\n";
      });
}

std::string unifiedDiff(std::string_view oldText, std::string_view newText,
                        const std::string& oldName, const std::string& newName, int context) {
  std::ostringstream out;
  writeUnifiedDiff(out, oldText, newText, oldName, newName, context);
  return out.str();
}

}  // namespace host::embedded
