#include <gtest/gtest.h>

#include "fixture.h"
#include "host/embedded/diff.h"
#include "host/embedded/persistence/files.h"

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;

TEST_F(HostTest, CommandLineWorksOnTheState) {
  auto a = open("a.txt", "first line\nsecond line\n");
  auto b = open("b.txt", "other\r\n");
  // The star marks the active document, which is the one opened last.
  EXPECT_EQ(cli({"documents"}).out,
            "  1  a.txt  " + a.string() + "\n* 2  b.txt  " + b.string() + "\n");
  ASSERT_EQ(cli({"activate", "1"}).status, 0);
  EXPECT_EQ(cli({"show"}).out, "first line\nsecond line\n");
  // Offsets count from 0 and the end is exclusive: in "first line", 6 to 10 is "line".
  ASSERT_EQ(cli({"select", "text", "6", "10", "Word"}).status, 0);
  EXPECT_NE(
      cli({"status"}).out.find("selection: Word, characters 6 to 10 of document 1: \"line\"\n"),
      std::string::npos);
  ASSERT_EQ(cli({"select", "insertion", "3"}).status, 0);
  EXPECT_NE(cli({"status", "--json"}).out.find("\"class\": \"InsertionPoint\""), std::string::npos);
  // The frame covers the whole story: 11 characters of "first line" with its break and 12 of
  // "second line" make 0 to 23.
  ASSERT_EQ(cli({"select", "frame"}).status, 0);
  EXPECT_NE(cli({"status"}).out.find("selection: TextFrame, characters 0 to 23"),
            std::string::npos);
  EXPECT_EQ(cli({"scripts-folder"}).out, (stateFolder() / "Scripts").string() + "\n");
  EXPECT_EQ(cli({"diff"}).out, "");

  {
    // The scope ends the application's life before the diff below, which expects to find the edit
    // in the state.
    Object app = activate();
    doScript(app,
             u"app.findTextPreferences.properties = {findWhat:'second'};\r"
             u"app.changeTextPreferences.properties = {changeTo:'2nd'};\r");
    app.getObject(id::pacd).call("ChangeText");
  }
  EXPECT_EQ(cli({"diff"}).out,
            "--- " + a.string() + "\n+++ " + a.string() +
                " (working copy)\n@@ -1,2 +1,2 @@\n first line\n-second line\n+2nd line\n");
  // A plain close refuses to lose the edit and leaves the document open, so the revert below still
  // has a document to work on.
  CliResult refused = cli({"close"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "swapwright-host: document \"a.txt\" has unsaved changes: use close --save to keep "
            "them or close --discard "
            "to drop them\n");
  ASSERT_EQ(cli({"revert"}).status, 0);
  EXPECT_EQ(cli({"show"}).out, "first line\nsecond line\n");
  // After the revert there are no unsaved changes left, so close needs no option now.
  ASSERT_EQ(cli({"close"}).status, 0);
  EXPECT_EQ(cli({"documents"}).out, "* 1  b.txt  " + b.string() + "\n");
  ASSERT_EQ(cli({"close", "--discard"}).status, 0);
  EXPECT_EQ(cli({"documents"}).out, "");
}

TEST_F(HostTest, CommandLineErrorsSayWhatWasWrong) {
  tmp.write("bad.txt", "ok\n\xC3(");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string bad = (tmp.path() / "bad.txt").string();
  const Case before[] = {
      {{}, 2, "swapwright-host: no verb given\n"},
      {{"frobnicate"}, 2, "swapwright-host: unknown verb 'frobnicate'\n"},
      {{"show"}, 1, "swapwright-host: no document is open (use: swapwright-host open FILE)\n"},
      {{"open", bad}, 1, "swapwright-host: " + bad + ": not valid UTF-8 at byte offset 3\n"},
      {{"open", (tmp.path() / "missing.txt").string()},
       1,
       "swapwright-host: cannot open " + (tmp.path() / "missing.txt").string() +
           ": No such file or directory\n"},
      {{"select", "text", "0", "1"},
       1,
       "swapwright-host: no document is open (use: swapwright-host open FILE)\n"},
  };
  for (const Case& c : before) {
    CliResult r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
  }
  open("a.txt", "abc\n");
  const Case after[] = {
      {{"select", "text", "2", "9"},
       1,
       "swapwright-host: offset 9 is past the end of the story, which has 4 characters (offsets 0 "
       "to 4)\n"},
      {{"select", "text", "3", "1"}, 2, "swapwright-host: END (1) comes before START (3)\n"},
      {{"select", "text", "x", "1"},
       2,
       "swapwright-host: START must be a character offset (a whole number from 0), not 'x'\n"},
      {{"select", "text", "0", "1", "Sentence"},
       2,
       "swapwright-host: CLASS must be one of InsertionPoint, Character, Word, TextStyleRange, "
       "Line, Paragraph, "
       "TextColumn, Text, TextFrame; not 'Sentence'\n"},
      {{"select", "text", "0", "1", "InsertionPoint"},
       2,
       "swapwright-host: an InsertionPoint is empty: START and END must be equal (or use select "
       "insertion OFFSET)\n"},
      {{"select", "everything"},
       2,
       "swapwright-host: unknown selection 'everything': use none, text, insertion, frame or "
       "item\n"},
      {{"activate", "3"}, 1, "swapwright-host: there is no document 3: 1 document is open\n"},
      {{"close", "--later"},
       2,
       "swapwright-host: usage: swapwright-host close [--save|--discard] [--keep-history]\n"},
      {{"status", "--xml"}, 2, "swapwright-host: usage: swapwright-host status [--json]\n"},
  };
  for (const Case& c : after) {
    CliResult r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  ASSERT_EQ(cli({"new"}).status, 0);
  EXPECT_EQ(cli({"save"}).err,
            "swapwright-host: document \"Untitled-2\" was never saved to a file, so it has nowhere "
            "to be saved\n");
  EXPECT_EQ(cli({"select", "insertion", "0"}).err,
            "swapwright-host: the active document \"Untitled-2\" has no story (it is a new, empty "
            "document)\n");
  // A failed verb changes nothing.
  EXPECT_EQ(cli({"documents"}).out.substr(0, 9), "  1  a.tx");
}

TEST(UnifiedDiff, ShowsHunksWithContext) {
  using host::embedded::unifiedDiff;
  EXPECT_EQ(unifiedDiff("a\nb\n", "a\nb\n", "x", "y"), "");
  EXPECT_EQ(unifiedDiff("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "1\nTWO\n3\n4\n5\n6\n7\n8\n9\nTEN\n",
                        "x", "y", 1),
            "--- x\n+++ y\n@@ -1,3 +1,3 @@\n 1\n-2\n+TWO\n 3\n@@ -9,2 +9,2 @@\n 9\n-10\n+TEN\n");
  // An empty side is written as 0,0, and a count of 1 is left out, giving "+1".
  EXPECT_EQ(unifiedDiff("", "new\n", "x", "y"), "--- x\n+++ y\n@@ -0,0 +1 @@\n+new\n");
  // The text of the last line is equal on both sides; the missing newline alone makes it a changed
  // line, with the marker under the old one.
  EXPECT_EQ(unifiedDiff("a\nb", "a\nb\n", "x", "y"),
            "--- x\n+++ y\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n");
  EXPECT_EQ(unifiedDiff("a\nb\nc\n", "a\nc\n", "x", "y"),
            "--- x\n+++ y\n@@ -1,3 +1,2 @@\n a\n-b\n c\n");
}

}  // namespace
}  // namespace embedded_test
