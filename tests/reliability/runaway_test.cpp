// Scripts that never end, nest without end or grow without end, in a field of a list
// line: the line fails with a message that says why, and the run ends by the failure
// policy (settings put back, the document as the lines before left it), never a crash.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/embedded/domain/host.h"
#include "host/ids.h"
#include "host/text.h"
#include "support/tool_run.h"

namespace reliability {

using support::ToolRun;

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
  std::string fields;            // fields 2 to 4 of line 2, tab-separated
  const char* reason;            // in the failure message
  const char* orElse = nullptr;  // or this, when either limit may come first
};

TEST(RunawayScripts, TheLineFailsAndTheRunEndsByTheFailurePolicy) {
  const Row rows[] = {
      {"a loop that never ends", "{findWhat:\"x\"}\t{changeTo:\"y\"}; while (true) {}\t{}",
       "did not finish within the time limit of 1 seconds"},
      {"a loop inside a function", "(function () { for (;;) {} })()\t{}\t{}",
       "within the time limit"},
      {"recursion without end", "{}\t{}; (function f() { return f() + 1; })()\t{}",
       "RangeError: callstack limit"},
      // Memory runs out within a second on an idle machine; a loaded one (a sanitizer
      // build on two busy cores) may reach the time limit first, which stops it as well.
      {"a string that doubles without end", "{}\t{}\t{}; var s = 'x'; for (;;) s += s",
       "more memory than the host allows", "within the time limit of 1 seconds"},
      // Each step copies the whole string, so few steps fill the time: the limit must
      // be checked often enough in steps to still stop it in time.
      {"a string that grows a little each time", "{}\t{}\t{}; var i = 0; while (true) i += {}",
       "within the time limit of 1 seconds"},
      {"a regular expression that backtracks without end",
       "{}\t{}\t{}; /(a+)+b/.test('" + std::string(40, 'a') + "')",
       "within the time limit of 1 seconds", "RangeError: regexp step limit"},
      {"parentheses 100000 deep",
       "{}\t" + repeat("(", 100000) + "{}" + repeat(")", 100000) + "\t{}",
       "RangeError: compiler recursion limit"},
      {"arrays 100000 deep", "{findWhat:" + repeat("[", 100000) + repeat("]", 100000) + "}\t{}\t{}",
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
    EXPECT_TRUE(boxes[0].find(r.reason) != std::string::npos ||
                (r.orElse && boxes[0].find(r.orElse) != std::string::npos))
        << boxes[0];
    EXPECT_EQ(tool.document(), kAfterLine1);
    EXPECT_TRUE(tool.settingsPutBack());
  }
}

// The limit is checked every so many steps of the script: a step that copies a string
// grows with it, and a regular expression's backtracking is steps of its own, so the
// check must come often enough in both. A place the check misses shows whatever the
// machine's load: the script completes (join) or the last resort ends this program
// well past the limit (indexOf over 2^31 elements), instead of the limit's message.
TEST(RunawayScripts, ScriptsWhoseStepsAreSlowStillStopAtTheLimit) {
  ToolRun tool(kDocument, "{\"scriptTimeLimitSeconds\": 0.05}\n");
  host::Object app = host::embedded::activate(tool.config());
  const char16_t* sources[] = {
      u"var i = 0; while (true) i += {};",
      u"/(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa');",
      // The error's text is made by the script's own code, which may not end either.
      u"throw { toString: function () { for (;;) {} } };",
      u"var e = new Error('x');"
      u" Object.defineProperty(e, 'stack', { get: function () { for (;;) {} } }); throw e;",
      // Built-ins whose loop is the engine's, not the script's.
      u"new Array(2e7).join(' ');",
      u"var a = []; a.length = 2147483647; a.indexOf(1);",
      u"var a = []; a.length = 4294967295; a.reverse();",
      u"eval('[' + '0,'.repeat(3e6) + '0]');",
      u"JSON.parse('[' + '0,'.repeat(1e7) + '0]');",
      // One instruction that calls a built-in without a check of its own, again and
      // again: 1K instructions between the executor's checks ran for many seconds.
      u"var s = 'ab'.repeat(2e6); for (;;) s.toUpperCase();",
      // Case conversion outside ASCII walks a table for every character, in one call.
      u"'\u00e9'.repeat(1e7).toUpperCase();",
  };
  for (const char16_t* source : sources) {
    SCOPED_TRACE(host::toUtf8(source));
    host::Variant script(source);
    try {
      app.call("DoScript", {host::Variant::ref(script), host::Variant::i32(host::enumv::JSLg)});
      ADD_FAILURE() << "the script ended";
    } catch (const host::Failure& f) {
      EXPECT_NE(std::string(f.what()).find("time limit of 0.05 seconds"), std::string::npos)
          << f.what();
    }
  }
}

// Every file and folder under `folder`, with the files' bytes, in name order.
std::string listing(const std::filesystem::path& folder) {
  std::set<std::string> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    std::string entry = e.path().lexically_relative(folder).string();
    if (e.is_regular_file()) entry += " " + host::embedded::readWholeFile(e.path());
    entries.insert(entry);
  }
  std::string out;
  for (const auto& e : entries) out += e + "\n";
  return out;
}

// The last resort, for a built-in that no check reaches (one long string search):
// well past the limit the program ends with a message, and the state folder is as the
// run found it: what the run made goes, what another program put there stays. The
// child is forked ("fast"), so that it works on this test's folder.
TEST(RunawayScriptsDeathTest, AScriptStuckInABuiltInEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string otherLock = "4242\nanother program\n";
  const struct {
    const char* name;
    bool withoutScripts;  // the Scripts folder is the run's to make
    bool lockReplaced;    // another program puts its own lock file in place of the run's
  } rows[] = {
      {"a whole state folder", false, false},
      {"a state folder without its Scripts folder", true, false},
      {"a lock file replaced while the script runs", false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    support::TempFolder tmp;
    tmp.write("settings.json",
              "{\"scriptTimeLimitSeconds\": 0.5, \"scriptMemoryLimitMegabytes\": 1024}\n");
    host::embedded::HostConfig config;
    config.stateFolder = tmp.path();
    host::embedded::activate(config).reset();
    if (r.withoutScripts) std::filesystem::remove_all(tmp.path() / "Scripts");
    std::string expected = listing(tmp.path());
    if (r.lockReplaced) {
      tmp.write("lock", otherLock);
      expected = listing(tmp.path());
      std::filesystem::remove(tmp.path() / "lock");
    }
    config.scriptStopGraceSeconds = 0.01;
    EXPECT_EXIT(
        {
          auto h = host::embedded::Host::open(config);
          if (r.lockReplaced) {
            tmp.write("lock.other", otherLock);
            std::filesystem::rename(tmp.path() / "lock.other", tmp.path() / "lock");
          }
          // One search whose every place compares half a megabyte: no check is in its
          // loop, and its inputs are made well within the limit, even under valgrind.
          h->runScript(u"var s = 'a'.repeat(1e6), t = 'a'.repeat(5e5) + 'b'; s.indexOf(t);");
        },
        testing::ExitedWithCode(3), "time limit of 0.5 seconds .* inside a built-in");
    EXPECT_EQ(listing(tmp.path()), expected);
  }
}

// The settings bound a script's heap as they bound its time.
TEST(RunawayScripts, TheScriptHeapIsBoundedByTheSettings) {
  host::Variant script(u"var s = 'x'; while (s.length < 32 * 1024 * 1024) s += s;");
  const host::Variant jslg = host::Variant::i32(host::enumv::JSLg);
  {
    ToolRun tool(kDocument);
    host::Object app = host::embedded::activate(tool.config());
    EXPECT_NO_THROW(app.call("DoScript", {host::Variant::ref(script), jslg}));
  }
  ToolRun tool(kDocument, "{\"scriptMemoryLimitMegabytes\": 16}\n");
  host::Object app = host::embedded::activate(tool.config());
  try {
    app.call("DoScript", {host::Variant::ref(script), jslg});
    ADD_FAILURE() << "a 32 MB string fitted into 16 MB";
  } catch (const host::Failure& f) {
    EXPECT_NE(std::string(f.what()).find("more memory than the host allows"), std::string::npos)
        << f.what();
  }
}

// A large expression that is merely long, not deep, is an ordinary query.
TEST(RunawayScripts, ALongFlatExpressionRuns) {
  ToolRun tool(kDocument, "{\"scriptTimeLimitSeconds\": 300}\n");  // ample under valgrind
  std::string find = "\"t\"" + repeat("+\"\"", 200000) + "+\"wo\"";
  EXPECT_EQ(tool.run("text\t{findWhat:" + find + "}\t{changeTo:\"2\"}\t{}\n"), 0);
  EXPECT_EQ(tool.messages(), std::vector<std::string>{"Script Complete"});
  EXPECT_EQ(tool.document(), "one  2\nthree  four\n");
}

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

// A limit out of its range is no limit (1e10 s) or stops everything (0 s): refused at
// activation, with the range.
TEST(Limits, SettingsOutOfRangeAreRefusedWithTheRange) {
  const struct {
    const char* settings;
    const char* message;
  } rows[] = {
      {R"({"scriptTimeLimitSeconds": 1e10})",
       "scriptTimeLimitSeconds must be a number of "
       "seconds from 0.01 to 3600, not 10000000000.0"},
      {R"({"scriptTimeLimitSeconds": 0.001})", "from 0.01 to 3600"},
      {R"({"scriptTimeLimitSeconds": "10"})", "from 0.01 to 3600, not \"10\""},
      {R"({"queryTimeLimitSeconds": 0})",
       "queryTimeLimitSeconds must be a number of seconds "
       "from 0.01 to 3600"},
      {R"({"scriptMemoryLimitMegabytes": 1e30})",
       "scriptMemoryLimitMegabytes must be a number "
       "of megabytes from 16 to 4096"},
      {R"({"scriptMemoryLimitMegabytes": 8})", "from 16 to 4096, not 8"},
      {R"({"documentGrowthLimit": 0.5})",
       "documentGrowthLimit must be a number of times from 1 to 1024, not 0.5"},
      {R"({"documentSizeLimitMegabytes": 1e6})",
       "documentSizeLimitMegabytes must be a number of megabytes from 1 to 65536"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.settings);
    support::TempFolder tmp;
    tmp.write("settings.json", r.settings);
    try {
      host::embedded::activate({.stateFolder = tmp.path()});
      ADD_FAILURE() << "accepted";
    } catch (const host::Failure& f) {
      EXPECT_NE(std::string(f.what()).find("settings.json: "), std::string::npos) << f.what();
      EXPECT_NE(std::string(f.what()).find(r.message), std::string::npos) << f.what();
    }
  }
}

// A grep pass whose work grows with the square of the paragraph is stopped by the
// query time limit: the line fails and the story is as the line before left it.
TEST(Limits, AGrepPassPastTheQueryTimeLimitFailsItsLine) {
  const std::string paragraph(200000, 'a');
  ToolRun tool("one  two\n" + paragraph + "\n", "{\"queryTimeLimitSeconds\": 0.05}\n");
  // Line 1 is a text query: the limit is the grep passes', and valgrind is slow.
  EXPECT_NE(tool.run("text\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n"
                     "grep\t{findWhat:\"(?=(.*))\\\\1\\\\d\"}\t{changeTo:\"x\"}\t{}\n"),
            0);
  auto boxes = tool.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Cleanup.txt:2:"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("within the time limit of 0.05 seconds (queryTimeLimitSeconds"),
            std::string::npos)
      << boxes[0];
  EXPECT_EQ(tool.document(), "one two\n" + paragraph + "\n");
}

}  // namespace
}  // namespace reliability
