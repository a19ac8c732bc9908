#include "engine/list_processing.h"

#include <gtest/gtest.h>

#include "host/activation.h"
#include "host/text.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"

namespace {

using engine::QueryKind;
using host::InvokeKind;
using support::HostSetup;
using support::RecordingHost;

class ListProcessing : public testing::Test {
 protected:
  void SetUp() override { host::clearRegistry(); }
  // The registration made by a test holds the address of fsCreations_, which dies with the
  // fixture, so it must not stay behind for the next test.
  void TearDown() override { host::clearRegistry(); }

  // Writes the list and runs it on `target` of a host built from `setup`.
  void run(const std::string& list, const std::string& target, bool tracking,
           HostSetup setup = {}) {
    // The host has to exist first, because the file system is registered on its log and the target
    // is looked up in it.
    host_ = std::make_unique<RecordingHost>(std::move(setup));
    support::registerRecordedFileSystem(host_->log, &fsCreations_);
    path_ = host::fromUtf8(dir_.write("Cleanup.txt", list).string());
    // The target is kept in a member because the run replaces it with the rebuilt range when
    // tracking is on; tests compare it afterwards.
    myObject_ = host_->object(target);
    tracking_ = tracking;
    engine::myRaduVozaroViZaza(host_->application(), myObject_, tracking_, path_);
  }
  std::string runFailing(const std::string& list, const std::string& target, bool tracking,
                         HostSetup setup = {}) {
    try {
      // Anything but a ListError passes through and fails the test. The fixed text returned when
      // nothing was thrown cannot equal an expected message, so a run that wrongly succeeds shows
      // up in the comparison.
      run(list, target, tracking, std::move(setup));
    } catch (const engine::ListError& e) {
      return e.what();
    }
    return "no failure";
  }
  std::vector<std::string> hostCallsOutsideTheList() const {
    std::vector<std::string> out;
    // Reading the list is logged under "fso" and "stream" in the same log as the document calls.
    // Leaving these out keeps the indexes used by the tests independent of how many lines are
    // read.
    for (const auto& c : host_->log->calls)
      if (c.object != "fso" && c.object != "stream" && c.invoked) out.push_back(c.line());
    return out;
  }
  // Counts the reads made, which tells how far a run got before it ended or failed.
  std::size_t readLines() const { return host_->log->linesWith("stream call ReadLine").size(); }

  support::TempFolder dir_;
  std::unique_ptr<RecordingHost> host_;
  std::u16string path_;
  host::Object myObject_;
  bool tracking_ = false;
  int fsCreations_ = 0;
};

// A word selected at characters 5 to 9 of a 100-character story.
HostSetup wordSelected(int start = 5, int end = 9) {
  // The tests reach this selection as "item1", whose story is "story".
  HostSetup s;
  s.selection = {{u"Word", start, end, u"words"}};
  return s;
}

const char* kThreeKinds =
    "Notes: ignored\r\n"
    "text\t{findWhat:\"--\"}\t{changeTo:\"-\"}\t{}\r\n"
    "Grep\tnot a query\t\t\n"
    "grep\tG\tC\tO\textra\tfields\n"
    "glyph\t\t\t";  // a last line without a break is still read

TEST_F(ListProcessing, WithoutTrackingOnlyTheExecutorsTouchTheHost) {
  run(kThreeKinds, "document", false);
  auto calls = hostCallsOutsideTheList();
  // Three queries of five calls each. The queries start at 0, 5 and 10, so index 3 within a query
  // is its change call: 3 for text and 13 for glyph, with the grep script at 5 + 2 = 7.
  ASSERT_EQ(calls.size(), 15u);
  EXPECT_EQ(calls[3], "document call ChangeText");
  EXPECT_EQ(calls[4], "changed get Count");
  EXPECT_EQ(calls[7],
            "app call DoScript ref text \"app.findGrepPreferences.properties = G;\r"
            "app.changeGrepPreferences.properties = C;\rapp.voriDizodiGrepOptions.properties = "
            "O;\r\", i32 'JSLg'");
  EXPECT_EQ(calls[13], "document call ChangeGlyph");
  EXPECT_TRUE(host_->log->linesWith("Select").empty());
  // Without tracking the target is neither replaced nor selected, so later queries work on the
  // same object as the first.
  EXPECT_EQ(myObject_, host_->object("document"));
  EXPECT_FALSE(tracking_);
  // The stream is read to its end, line by line, and closed.
  EXPECT_EQ(readLines(), 5u);
  EXPECT_EQ(host_->log->linesOf("stream").back(), "stream call Close");
}

TEST_F(ListProcessing, AnEmptyPathOpensNothingAndCallsNothing) {
  host_ = std::make_unique<RecordingHost>();
  support::registerRecordedFileSystem(host_->log, &fsCreations_);
  host::Object target = host_->object("document");
  bool flag = true;
  // Tracking is on here, yet not even the range is recorded: the empty path ends the run before
  // the host or the file system is used.
  engine::myRaduVozaroViZaza(host_->application(), target, flag, u"");
  EXPECT_EQ(fsCreations_, 0);
  EXPECT_TRUE(host_->log->calls.empty());
}

TEST_F(ListProcessing, TrackingRecordsTheRangeOnceEvenWithoutQueries) {
  run("just notes\n\nText\tx\ty\tz\n", "item1", true, wordSelected());
  // Three values are recorded before any line is looked at: the index of the target's first
  // character (5), of its last (9) and of the story's last (100). Item -1 asks for the last
  // character of a collection.
  EXPECT_EQ(hostCallsOutsideTheList(),
            (std::vector<std::string>{"item1 get Characters", "item1.Characters call Item i32 1",
                                      "char[5] get Index", "item1 get Characters",
                                      "item1.Characters call Item i32 -1", "char[9] get Index",
                                      "item1 get ParentStory", "story get Characters",
                                      "story.Characters call Item i32 -1", "char[100] get Index"}));
  // No line of this list is a query, since "Text" has a capital letter, so nothing is rebuilt and
  // the target stays the object passed in.
  EXPECT_EQ(myObject_, host_->object("item1"));
}

TEST_F(ListProcessing, TrackingRebuildsAndSelectsAfterEveryQueryLine) {
  run("text\t1\t1\t1\nnote\ntexts\tno kind\t\t\ngrep\t3\t3\t3\n", "item1", true, wordSelected());
  // After the ten recording calls are removed, the text query takes indexes 0 to 4 and its rebuild
  // 5 to 12. The "note" line adds nothing.
  auto calls = hostCallsOutsideTheList();
  calls.erase(calls.begin(), calls.begin() + 10);  // the four recorded reads
  // End offset 100 - 9 + 1 = 92: the end character counts back from the story's end.
  std::vector<std::string> rebuild1 = {
      "story get Characters",
      "story.Characters call Item i32 5",
      "story get Characters",
      "story.Characters call Item i32 -92",
      "story get Texts",
      "story.Texts call ItemByRange object char[5], object char[9]",
      "texts[5..9] call Item i32 1",
      "app call Select object range1[5..9]"};
  std::vector<std::string> expected = {"app put FindTextPreferences i32 'nada'",
                                       "app put ChangeTextPreferences i32 'nada'",
                                       calls[2],  // the script, checked elsewhere
                                       "item1 call ChangeText", "changed get Count"};
  expected.insert(expected.end(), rebuild1.begin(), rebuild1.end());
  ASSERT_GE(calls.size(), expected.size());
  // Five calls of the query and eight of the rebuild make the 13 compared here. The script at
  // index 2 was copied from the log itself, so this comparison says nothing about it.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 13), expected);
  // "texts" names no kind: no executor, but the range is still rebuilt and selected.
  EXPECT_EQ(calls[13], "story get Characters");
  // The line without a kind adds a rebuild alone, at 13 to 20. The grep query then starts at 21,
  // which puts its change call at 24.
  EXPECT_EQ(calls[20], "app call Select object range2[5..9]");
  // The grep executor works on the range rebuilt after the line before.
  EXPECT_EQ(calls[24], "range2[5..9] call ChangeGrep");
  EXPECT_EQ(calls.back(), "app call Select object range3[5..9]");
  EXPECT_EQ(host_->log->linesWith("call Select").size(), 3u);
  // The caller's object is the range from the third rebuild, one for each of the three query
  // lines.
  EXPECT_EQ(myObject_, host_->object("range3[5..9]"));
}

TEST_F(ListProcessing, TheRebuiltRangeFollowsWhatTheQueriesDidToItsLength) {
  HostSetup setup = wordSelected(5, 9);
  // Each change lengthens the story by 3. With the end offset 92 the first rebuild ends at 103 -
  // 92 + 1 = 12 and the second at 106 - 92 + 1 = 15, while the start stays at 5. A recorded end
  // index would have stayed at 9 and cut off the new text.
  setup.growthPerChange = 3;
  run("text\ta\tb\tc\ntext\ta\tb\tc\n", "item1", true, setup);
  // The start index and the end offset were recorded once: the range grows with the text.
  EXPECT_EQ(host_->log->linesWith("call Select"),
            (std::vector<std::string>{"app call Select object range1[5..12]",
                                      "app call Select object range2[5..15]"}));
}

TEST_F(ListProcessing, ATargetEndingAtTheStorysEndHasEndOffsetOne) {
  // The end offset is 100 - 100 + 1 = 1, the smallest it can be for a range inside the story; Item
  // -1 is then the story's last character.
  run("text\ta\tb\tc\n", "item1", true, wordSelected(90, 100));
  EXPECT_EQ(host_->log->linesWith("Item i32 -1").back(), "story.Characters call Item i32 -1");
  // Recording asks the story for item -1 as well, but character 90 is requested by the rebuild
  // alone, so this line proves that a rebuild took place.
  EXPECT_FALSE(host_->log->linesWith("story.Characters call Item i32 90").empty());
}

TEST_F(ListProcessing, AShortQueryLineStopsTheRunAndNamesTheLine) {
  auto message = runFailing("text\ta\tb\tc\nnote\ngrep\tonly\ttwo tabs\ntext\tnever\tread\t!\n",
                            "document", false);
  EXPECT_EQ(message, "Cleanup.txt:3: the line has 3 tab-separated fields; a query needs 4");
  // The third line is read and found short, and the fourth is never reached. The "note" line
  // counts towards the number in the message although it is no query.
  EXPECT_EQ(readLines(), 3u);
  EXPECT_EQ(host_->log->linesWith("DoScript").size(), 1u);
  // The failure leaves by exception, ahead of the Close call that ends a complete run.
  EXPECT_TRUE(host_->log->linesWith("Close").empty());
}

TEST_F(ListProcessing, AFailingThirdQueryLeavesTheRestUnread) {
  HostSetup setup = wordSelected();
  std::string list =
      "text\t1\t1\t1\ngrep\t2\t2\t2\n\nglyph\t3\t3\t3\ntext\t4\t4\t4\ntext\t5\t5\t5\n";
  // The third DoScript, on line 4, fails.
  host_ = std::make_unique<RecordingHost>(setup);
  support::registerRecordedFileSystem(host_->log, &fsCreations_);
  // The failure must be set on the host before the run, which is why this test does not use the
  // run helper. The last argument lets the first two scripts succeed.
  host_->app().failOn(InvokeKind::Call, "DoScript", "SyntaxError: missing } in object literal", 3);
  path_ = host::fromUtf8(dir_.write("Cleanup.txt", list).string());
  myObject_ = host_->object("item1");
  tracking_ = true;
  try {
    engine::myRaduVozaroViZaza(host_->application(), myObject_, tracking_, path_);
    FAIL();
  } catch (const engine::ListError& e) {
    EXPECT_STREQ(
        e.what(),
        "Cleanup.txt:4: the query script failed: SyntaxError: missing } in object literal");
    EXPECT_EQ(e.line(), 4u);
  }
  EXPECT_EQ(readLines(), 4u);
  EXPECT_TRUE(host_->log->linesWith("call ChangeGlyph").empty());
  EXPECT_EQ(host_->log->linesWith("call Select").size(), 2u);  // no rebuild after the failing line
  EXPECT_TRUE(host_->log->linesWith("stream call Close").empty());
}

TEST_F(ListProcessing, AMissingListFileIsAListError) {
  host_ = std::make_unique<RecordingHost>();
  support::registerRecordedFileSystem(host_->log);
  host::Object target = host_->object("document");
  bool flag = false;
  // The folder exists and the file does not, so the failure comes from opening it and the message
  // has no line number.
  auto missing = host::fromUtf8((dir_.path() / "Gone.txt").string());
  try {
    engine::myRaduVozaroViZaza(host_->application(), target, flag, missing);
    FAIL();
  } catch (const engine::ListError& e) {
    std::string expected =
        "Gone.txt: call OpenTextFile: cannot open \"" + host::toUtf8(missing) + "\": ";
    // The text after the prefix comes from the system and can differ between platforms, so the
    // prefix is compared exactly and the rest merely has to be there.
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
    EXPECT_GT(std::string(e.what()).size(), expected.size());  // the system's reason follows
  }
  EXPECT_TRUE(hostCallsOutsideTheList().empty());
}

TEST_F(ListProcessing, AFailingRangeRecordIsReportedBeforeAnyLine) {
  HostSetup setup = wordSelected();
  host_ = std::make_unique<RecordingHost>(setup);
  support::registerRecordedFileSystem(host_->log);
  // ParentStory is read after the target's first and last characters, so the recording is already
  // under way when it fails.
  host_->find("item1")->failOn(InvokeKind::Get, "ParentStory", "the object no longer exists");
  path_ = host::fromUtf8(dir_.write("Cleanup.txt", "text\ta\tb\tc\n").string());
  host::Object target = host_->object("item1");
  bool flag = true;
  try {
    engine::myRaduVozaroViZaza(host_->application(), target, flag, path_);
    FAIL();
  } catch (const engine::ListError&) {
    // This handler stands before the one for RunFailure so that a ListError is reported as the
    // wrong type here. No list line is to blame, and the message must not point at one.
    FAIL() << "not a failure of a list line";
  } catch (const engine::RunFailure& e) {
    EXPECT_STREQ(e.what(),
                 "Recording the range of the selected text failed: get ParentStory: the object no "
                 "longer exists");
  }
  // Recording comes before reading: a target whose range cannot be recorded is left unchanged by
  // the list.
  EXPECT_EQ(readLines(), 0u);
}

// What a failed query line did wrong, as its writer reads it.
TEST(QueryFailureText, SaysWhatFailedInTheListWritersWords) {
  using Step = engine::QueryStep;
  struct Case {
    QueryKind kind;
    std::u16string_view find;  // the find expression; change and options are "C" and "O"
    engine::QueryStep step;
    const char* message;
    const char* expected;
    host::ErrorCode code = host::ErrorCode::Unknown;  // a host from outside gives none
  };
  const Case cases[] = {
      {QueryKind::Text, u"F", Step::Script, "SyntaxError: unterminated string (line 1)",
       "the query script failed in its find expression: SyntaxError: unterminated string"},
      {QueryKind::Grep, u"F", Step::Script, "ReferenceError: identifier 'x' undefined (line 2)",
       "the query script failed in its change expression: ReferenceError: identifier 'x' "
       "undefined"},
      {QueryKind::Glyph, u"F", Step::Script, "SyntaxError: parse error (line 3, end of input)",
       "the query script failed in its options expression: SyntaxError: parse error"},
      // A line separator inside a field is a line of the script too.
      {QueryKind::Text, u"{findWhat:\"a\u2028", Step::Script, "SyntaxError: unterminated (line 2)",
       "the query script failed in its find expression: SyntaxError: unterminated"},
      {QueryKind::Text, u"a\u2029b", Step::Script, "TypeError: not callable (line 3)",
       "the query script failed in its change expression: TypeError: not callable"},
      // Without a line, or one past the script, the message stays whole.
      {QueryKind::Text, u"F", Step::Script, "Error: the script did not finish",
       "the query script failed: Error: the script did not finish"},
      {QueryKind::Text, u"F", Step::Script, "Error: odd (line 9)",
       "the query script failed: Error: odd (line 9)"},
      // The change operation: the embedded host's code says which side failed, whatever
      // its message names; a host that gives none is told by the property it names first.
      {QueryKind::Text, u"F", Step::Change, "findWhat: unknown code \"^z\" at offset 1",
       "the query failed: findWhat: unknown code \"^z\" at offset 1", host::ErrorCode::Query},
      {QueryKind::Grep, u"F", Step::Change, "findWhat: match limit reached",
       "the query failed: findWhat: match limit reached"},
      {QueryKind::Grep, u"F", Step::Change, "changeTo: unknown escape \"\\q\" at offset 0",
       "the change failed: changeTo: unknown escape \"\\q\" at offset 0", host::ErrorCode::Change},
      {QueryKind::Grep, u"F", Step::Change, "changeTo: unknown escape \"\\q\" at offset 0",
       "the change failed: changeTo: unknown escape \"\\q\" at offset 0"},
      // Messages that name no property: only the code tells them apart.
      {QueryKind::Text, u"F", Step::Change, "findWhat is empty",
       "the query failed: findWhat is empty", host::ErrorCode::Query},
      {QueryKind::Grep, u"F", Step::Change, "the query time limit must be positive",
       "the query failed: the query time limit must be positive", host::ErrorCode::Query},
      {QueryKind::Glyph, u"F", Step::Change, "no font family named \"X\" is installed",
       "the query failed: no font family named \"X\" is installed", host::ErrorCode::Query},
      {QueryKind::Glyph, u"F", Step::Change, "no font family named \"X\" is installed",
       "the change failed: no font family named \"X\" is installed", host::ErrorCode::Change},
      // What the host classes as no fault of the query is the change's, whatever it names.
      {QueryKind::Text, u"F", Step::Change, "findWhat: the text is locked",
       "the change failed: findWhat: the text is locked", host::ErrorCode::State},
      {QueryKind::Glyph, u"F", Step::Change, "findGlyphPreferences.appliedFont: none",
       "the query failed: findGlyphPreferences.appliedFont: none"},
      {QueryKind::Glyph, u"F", Step::Change, "changeGlyphPreferences.appliedFont: none",
       "the change failed: changeGlyphPreferences.appliedFont: none"},
      {QueryKind::Text, u"F", Step::Change, "the object no longer exists",
       "the change failed: the object no longer exists"},
      {QueryKind::Grep, u"F", Step::Change, "find this: odd", "the change failed: find this: odd"},
      {QueryKind::Grep, u"F", Step::EmptyPreferences, "read-only",
       "emptying the grep find/change preferences failed: read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const engine::QueryFields fields{u"", c.find, u"C", u"O"};
    // The member is left empty: the step alone says what the call was doing.
    const engine::QueryFailure failure(c.step,
                                       host::Failure("", host::Operation::Call, c.message, c.code));
    EXPECT_EQ(engine::queryFailureText(c.kind, fields, failure), c.expected);
  }
}

TEST_F(ListProcessing, TheObserverHearsTheStartAndEachQueryLineWithItsCount) {
  // Both callbacks write into one vector, so the comparison also proves that the start is reported
  // before any line.
  struct Heard : engine::RunObserver {
    std::vector<std::string> heard;
    void started(const std::string& name) override { heard.push_back("started " + name); }
    void lineRan(std::size_t line, std::optional<std::size_t> changes) override {
      heard.push_back(std::to_string(line) + ": " +
                      (changes ? std::to_string(*changes) : std::string("no count")));
    }
  } observer;
  HostSetup setup;
  // Counts are given for the first two changes alone. The second is 0, which must reach the
  // observer as a number and not as a missing count.
  setup.changeCounts = {4, 0};
  host_ = std::make_unique<RecordingHost>(setup);
  support::registerRecordedFileSystem(host_->log, &fsCreations_);
  path_ = host::fromUtf8(dir_.write("Cleanup.txt", kThreeKinds).string());
  myObject_ = host_->object("document");
  // The observer is passed by address and must live until the run returns. Line numbers count the
  // whole list, so the three queries report 2, 4 and 5.
  engine::myRaduVozaroViZaza(host_->application(), myObject_, tracking_, path_, &observer);
  // Line 3 is no query; the glyph line's result answers no Count.
  EXPECT_EQ(observer.heard,
            (std::vector<std::string>{"started Cleanup.txt", "2: 4", "4: 0", "5: no count"}));
}

}  // namespace
