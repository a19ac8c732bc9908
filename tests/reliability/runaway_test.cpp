// Scripts that never end, nest without end or grow without end, in a field of a list
// line: the line fails with a message that says why, and the run ends by the failure
// policy (settings put back, the document as the lines before left it), never a crash.
#include <gtest/gtest.h>

#include <string>

#include "tool_run.h"

namespace reliability {
namespace {

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kDocument = "one  two\nthree  four\n";
const std::string kAfterLine1 = "one two\nthree four\n";
const std::string kLine1 = "grep\t{findWhat:\" +\"}\t{changeTo:\" \"}\t{}\n";
const std::string kLine3 = "text\t{findWhat:\"one\"}\t{changeTo:\"1\"}\t{}\n";

struct Row {
  const char* name;
  std::string fields;  // fields 2 to 4 of line 2, tab-separated
  const char* reason;  // in the failure message
};

TEST(RunawayScripts, TheLineFailsAndTheRunEndsByTheFailurePolicy) {
  const Row rows[] = {
      {"a loop that never ends", "{findWhat:\"x\"}\t{changeTo:\"y\"}; while (true) {}\t{}",
       "did not finish within the time limit of 1 seconds"},
      {"a loop inside a function",
       "(function () { for (;;) {} })()\t{}\t{}", "within the time limit"},
      {"recursion without end", "{}\t{}; (function f() { return f() + 1; })()\t{}",
       "RangeError: callstack limit"},
      {"a string that doubles without end", "{}\t{}\t{}; var s = 'x'; for (;;) s += s",
       "more memory than the host allows"},
      {"parentheses 100000 deep",
       "{}\t" + repeat("(", 100000) + "{}" + repeat(")", 100000) + "\t{}",
       "RangeError: compiler recursion limit"},
      {"arrays 100000 deep",
       "{findWhat:" + repeat("[", 100000) + repeat("]", 100000) + "}\t{}\t{}",
       "RangeError: compiler recursion limit"},
      {"objects 50000 deep",
       "{}\t{changeTo:" + repeat("{a:", 50000) + "1" + repeat("}", 50000) + "}\t{}",
       "RangeError: compiler recursion limit"},
      {"a regular expression literal 20000 groups deep",
       "{}\t{}\t{}; /" + repeat("(", 20000) + "a" + repeat(")", 20000) + "/.test('a')",
       "regexp compiler recursion limit"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ToolRun tool(kDocument, "{\"scriptTimeLimitSeconds\": 1}\n");
    EXPECT_NE(tool.run(kLine1 + "grep\t" + r.fields + "\n" + kLine3), 0);
    auto boxes = tool.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Cleanup.txt:2:"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(r.reason), std::string::npos) << boxes[0];
    EXPECT_EQ(tool.document(), kAfterLine1);
    EXPECT_TRUE(tool.settingsPutBack());
  }
}

// A large expression that is merely long, not deep, is an ordinary query.
TEST(RunawayScripts, ALongFlatExpressionRuns) {
  ToolRun tool(kDocument, "{\"scriptTimeLimitSeconds\": 5}\n");
  std::string find = "\"t\"" + repeat("+\"\"", 200000) + "+\"wo\"";
  EXPECT_EQ(tool.run("text\t{findWhat:" + find + "}\t{changeTo:\"2\"}\t{}\n"), 0);
  EXPECT_EQ(tool.messages(), std::vector<std::string>{"Script Complete"});
  EXPECT_EQ(tool.document(), "one  2\nthree  four\n");
}

}  // namespace
}  // namespace reliability
