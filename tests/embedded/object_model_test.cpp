/*
 * Drives the embedded host as an automation client would and checks the resulting text, indexes,
 * selection and failure messages. Scripts run through doScript set the find and change preferences
 * on the application, and a following ChangeText or ChangeGrep on a document, story or text range
 * works by them. The first tests open files of their own; those built on TextModelTest share one
 * short story and the application and story objects made in SetUp. Before a command line verb
 * runs, the tests let go of the application, by ending a scope or resetting app, and activate
 * again if they need it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "fixture.h"
#include "host/embedded/persistence/files.h"
#include "host/text.h"

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;

// The tool's start-up: options by id, the 17 flags, the six preferences emptied with
// the null reference, the scripts folder.
TEST_F(HostTest, AnswersStartUp) {
  Object app = activate().as(host::iid::Application);
  Object text = app.getObject(id::pFCT).as(host::iid::TextOptions);
  Object grep = app.getObject(id::pFCG).as(host::iid::GrepOptions);
  Object glyph = app.getObject(id::pFCp).as(host::iid::GlyphOptions);
  // Seven flags here and five on each of the other two objects make up the 17.
  for (auto f : {id::FCsS, id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP, id::FHWd})
    (void)text.getBool(f);
  for (const Object& o : {grep, glyph})
    for (auto f : {id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP}) (void)o.getBool(f);
  for (auto p : {id::pFGP, id::pCGP, id::pFTP, id::pCxP, id::pFPP, id::pCPP})
    app.put(p, Variant::nothing());
  Object prefs = app.getObject(id::pScr).as(host::iid::ScriptPreference);
  EXPECT_EQ(host::toUtf8(prefs.getText(id::SFdr)), (stateFolder() / "Scripts").string());
  // Grep options have no match-case flag.
  EXPECT_THROW(grep.getBool(id::FCsS), host::Failure);
  // An object can be taken as an interface only if it offers it, so the application must refuse to
  // pass for text options.
  EXPECT_THROW(app.as(host::iid::TextOptions), host::Failure);
}

TEST_F(HostTest, ASavedDocumentKeepsEachLinesBreakWhenAQueryRemovesParagraphs) {
  // Mixed line breaks, as a file edited on two systems has; an empty paragraph goes.
  auto file = open("mixed.txt", "a\r\n\r\nb\nc\r\n");
  {
    Object app = activate();
    doScript(app,
             u"app.findTextPreferences.properties = {findWhat:\"^p^p\"};\r"
             u"app.changeTextPreferences.properties = {changeTo:\"^p\"};\r");
    app.getObject(id::pacd).call("ChangeText");
  }
  EXPECT_EQ(shown(), "a\r\nb\nc\r\n");
  ASSERT_EQ(cli({"save"}).status, 0);
  // Opened as binary so that no newline translation hides which breaks were written.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a\r\nb\nc\r\n");
}

TEST_F(HostTest, RunsAGrepQueryOnTheActiveDocumentAndWritesStateBack) {
  if (!grepAvailable()) GTEST_SKIP() << "grep queries are not in this build";
  auto file = open("a.txt", "Hello   world\nsecond  line\n");
  {
    Object app = activate();
    app.put("FindGrepPreferences", Variant::i32(host::enumv::nada));
    app.put("ChangeGrepPreferences", Variant::i32(host::enumv::nada));
    doScript(app,
             u"app.findGrepPreferences.properties = {findWhat:\" +\"};\r"
             u"app.changeGrepPreferences.properties = {changeTo:\" \"};\r"
             u"app.voriDizodiGrepOptions.properties = {includeFootnotes:false};\r");
    Object doc = app.getObject(id::pacd).as(host::iid::Document);
    Object changed = doc.callObject("ChangeGrep");
    // The runs of three and of two spaces are one match each, which makes 2.
    EXPECT_EQ(changed.getInt("Count"), 2);
    EXPECT_FALSE(app.getObject(id::pFCG).getBool(id::FIFN));
  }
  // The state is written back when the objects above are released, so an error is asked for here,
  // after the scope.
  ASSERT_FALSE(host::embedded::lastWriteBackError());
  EXPECT_EQ(shown(), "Hello world\nsecond line\n");
  CliResult st = cli({"status", "--json"});
  EXPECT_NE(st.out.find("\"findWhat\": \" +\""), std::string::npos) << st.out;
  EXPECT_NE(st.out.find("\"includeFootnotes\": false"), std::string::npos) << st.out;
  // The original file changes only on save.
  EXPECT_EQ(cli({"diff"}).status, 0);
  ASSERT_EQ(cli({"save"}).status, 0);
  EXPECT_EQ(host::embedded::readWholeFile(file), "Hello world\nsecond line\n");
}

}  // namespace
}  // namespace embedded_test

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;

// Returns the message of the host failure that the call raises. A call that succeeds gives a fixed
// text, so the comparison in the test fails and shows it; exceptions of other types pass through.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const host::Failure& e) {
    return e.what();
  }
  return "(no failure)";
}

// Gives each test the story "ab😀cd", "efg", in which each newline of the file reads as a carriage
// return. The story object stays usable across edits, while characters fetched from it go stale
// and must be fetched again.
class TextModelTest : public HostTest {
 protected:
  void SetUp() override {
    // A character outside the Basic Multilingual Plane makes unit and character offsets differ.
    open("t.txt",
         "ab\xF0\x9F\x98\x80"
         "cd\nefg\n");
    app = activate();
    // Goes from the active document to its stories and takes the first, as items count from 1.
    story = app.getObject(id::pacd).getObject(id::flos).callObject("Item", {Variant::i32(1)});
  }
  Object chars() const { return story.getObject("Characters"); }
  std::u16string contentsOf(const Object& o) const { return o.getText("Contents"); }
  Object app, story;
};

TEST_F(TextModelTest, ItemCountsFromOneAndFromTheEnd) {
  // "ab😀cd\refg\r" is 10 characters.
  EXPECT_EQ(chars().getInt("Count"), 10);
  struct Case {
    int index;
    const char16_t* contents;
  };
  // A negative index counts from the end: -8 of 10 is character 10 - 8 + 1 = 3, the emoji, which
  // counts as one character although it takes two UTF-16 units.
  const Case cases[] = {{1, u"a"},   {3, u"\U0001F600"},  {4, u"c"},  {10, u"\r"},
                        {-1, u"\r"}, {-8, u"\U0001F600"}, {-10, u"a"}};
  for (const Case& c : cases) {
    Object ch = chars().callObject("Item", {Variant::i32(c.index)});
    EXPECT_EQ(ch.typeName(), u"Character");
    EXPECT_EQ(contentsOf(ch), c.contents) << c.index;
  }
  // These are the nearest indexes outside the range on each side, and 0, which belongs to neither
  // way of counting.
  for (int bad : {0, 11, -11})
    EXPECT_EQ(failureOf([&] { chars().call("Item", {Variant::i32(bad)}); }),
              "Item: index " + std::to_string(bad) +
                  " is out of range: the collection has 10 elements (1 to 10, or -1 to -10)");
}

TEST_F(TextModelTest, IndexIsTheNumberItemTakesBack) {
  // The items after the emoji matter most: "c" must report 4, where counting UTF-16 units would
  // give 5.
  for (int i = 1; i <= 10; ++i) {
    Object ch = chars().callObject("Item", {Variant::i32(i)});
    std::int32_t index = ch.getInt("Index");
    EXPECT_EQ(index, i);
    EXPECT_EQ(contentsOf(chars().callObject("Item", {Variant::i32(index)})), contentsOf(ch));
  }
}

TEST_F(TextModelTest, ItemByRangeIsInclusiveAndGivesTheEmptyTextWhenEndIsJustBeforeStart) {
  Object texts = story.getObject("Texts");
  // ItemByRange returns a collection, so the text itself is its first item. Both ends are given as
  // character objects.
  auto range = [&](int a, int b) {
    Object from = chars().callObject("Item", {Variant::i32(a)}),
           to = chars().callObject("Item", {Variant::i32(b)});
    return texts.callObject("ItemByRange", {Variant(from), Variant(to)})
        .callObject("Item", {Variant::i32(1)});
  };
  EXPECT_EQ(contentsOf(range(2, 4)), u"b\U0001F600c");
  // An end one before the start is the one reversed range allowed. It gives an empty text in front
  // of character 4, which is why its Index is 4; with 5 and 3 the gap is two and the call fails.
  Object empty = range(4, 3);
  EXPECT_EQ(empty.typeName(), u"Text");
  EXPECT_EQ(contentsOf(empty), u"");
  EXPECT_EQ(empty.getInt("Index"), 4);
  EXPECT_EQ(failureOf([&] { range(5, 3); }),
            "ItemByRange: the end of the range comes before its start (3 < 5)");
}

TEST_F(TextModelTest, ARangeThatIsChangedStaysValidWhileOthersGoStale) {
  Object texts = story.getObject("Texts");
  // Characters 1 to 5 are the first paragraph without its break.
  Object target = texts
                      .callObject("ItemByRange", {chars().get("Item", {Variant::i32(1)}),
                                                  chars().get("Item", {Variant::i32(5)})})
                      .callObject("Item", {Variant::i32(1)});
  // Character 7 is the "e" of the second paragraph. No query here touches it, yet it must go
  // stale, because an edit anywhere in the story is enough.
  Object before = chars().callObject("Item", {Variant::i32(7)});
  doScript(app,
           u"app.findTextPreferences.properties = {findWhat:\"b\"};\r"
           u"app.changeTextPreferences.properties = {changeTo:\"BBB\"};\r");
  target.call("ChangeText");
  EXPECT_EQ(contentsOf(target), u"aBBB\U0001F600cd");  // grew by two
  EXPECT_EQ(failureOf([&] { before.get("Contents"); }),
            "Contents: the object no longer exists: its story has been edited since this Character "
            "was obtained");
  doScript(app,
           u"app.findTextPreferences.properties = {findWhat:\"BBB\"};\r"
           u"app.changeTextPreferences.properties = {changeTo:\"\"};\r");
  // The same object is used for a second change, so its range must have been brought up to date by
  // the first one.
  target.call("ChangeText");
  EXPECT_EQ(contentsOf(target), u"a\U0001F600cd");  // and shrank by three
  EXPECT_EQ(contentsOf(story), u"a\U0001F600cd\refg\r");
}

TEST_F(TextModelTest, SelectionFollowsEditsAndBecomesAnInsertionPointWhenDeleted) {
  // Select "efg", then change text before it and inside it.
  Object efg = story.getObject("Texts")
                   .callObject("ItemByRange", {chars().get("Item", {Variant::i32(7)}),
                                               chars().get("Item", {Variant::i32(9)})})
                   .callObject("Item", {Variant::i32(1)});
  app.call("Select", {Variant(efg)});
  // Fetches the selected item anew on each use, since an object obtained before an edit may be
  // stale.
  auto first = [&] { return app.getObject(id::sele).callObject("Item", {Variant::i32(1)}); };
  EXPECT_EQ(first().typeName(), u"Text");
  doScript(app,
           u"app.findTextPreferences.properties = {findWhat:\"ab\"};\r"
           u"app.changeTextPreferences.properties = {changeTo:\"xyzxyz\"};\r");
  // "ab" grows from 2 to 6 characters in front of the selection, so "efg" moves from 7 to 11 and
  // must still be what is selected.
  app.getObject(id::pacd).call("ChangeText");
  EXPECT_EQ(contentsOf(first()), u"efg");
  doScript(app,
           u"app.findTextPreferences.properties = {findWhat:\"efg\"};\r"
           u"app.changeTextPreferences.properties = {changeTo:\"\"};\r");
  app.getObject(id::pacd).call("ChangeText");
  Object ip = first();
  EXPECT_EQ(ip.typeName(), u"InsertionPoint");
  EXPECT_EQ(contentsOf(ip), u"");
  // Only "efg" is deleted; the break of its paragraph stays, hence the two carriage returns at the
  // end.
  EXPECT_EQ(contentsOf(story), u"xyzxyz\U0001F600cd\r\r");
  // Ten characters come before the insertion point: six letters, the emoji, "cd" and a break. Its
  // Index is therefore 11, the number of the character after it.
  EXPECT_EQ(ip.getInt("Index"), 11);
}

// The tool's selection tracking: record start and end offset, run each line on the
// current target, rebuild from the story's characters and select it again.
TEST_F(TextModelTest, RebuildsATrackedSelectionAfterEveryQuery) {
  if (!grepAvailable()) GTEST_SKIP() << "grep queries are not in this build";
  // The target is characters 2 to 5, "b😀cd", inside the first paragraph, so there is text on both
  // sides that the queries must leave alone.
  Object target = story.getObject("Texts")
                      .callObject("ItemByRange", {chars().get("Item", {Variant::i32(2)}),
                                                  chars().get("Item", {Variant::i32(5)})})
                      .callObject("Item", {Variant::i32(1)});
  app.call("Select", {Variant(target)});
  std::int32_t start =
      target.getObject("Characters").callObject("Item", {Variant::i32(1)}).getInt("Index");
  std::int32_t last =
      target.getObject("Characters").callObject("Item", {Variant::i32(-1)}).getInt("Index");
  Object parent = target.getObject("ParentStory");
  std::int32_t storyLast =
      parent.getObject("Characters").callObject("Item", {Variant::i32(-1)}).getInt("Index");
  // Counts the target's end from the end of the story: 10 - 5 + 1 = 6, and Item(-6) of 10
  // characters is number 5 again. Text after the target does not change, so this offset still
  // holds when the target grows or shrinks.
  std::int32_t endOffset = storyLast - last + 1;
  // The queries double a match, delete one and replace a whole word. The backslashes are unescaped
  // twice, by C++ and by the script, so the last pattern arrives as \w+.
  const char16_t* lines[][2] = {{u"[bcd]", u"$0$0"}, {u"b", u""}, {u"\\\\w+", u"Q"}};
  const char16_t* expected[] = {u"bb\U0001F600ccdd", u"\U0001F600ccdd", u"\U0001F600Q"};
  for (int i = 0; i < 3; ++i) {
    app.put("FindGrepPreferences", Variant::i32(host::enumv::nada));
    app.put("ChangeGrepPreferences", Variant::i32(host::enumv::nada));
    doScript(app, u"app.findGrepPreferences.properties = {findWhat:\"" +
                      std::u16string(lines[i][0]) + u"\"};\r" +
                      u"app.changeGrepPreferences.properties = {changeTo:\"" + lines[i][1] +
                      u"\"};\r");
    target.call("ChangeGrep");
    // The start offset holds because nothing before the target changes. After the first query the
    // story has 13 characters, so the range runs from 2 to 13 - 6 + 1 = 8, which is "bb😀ccdd".
    Object s = parent.getObject("Characters").callObject("Item", {Variant::i32(start)});
    Object e = parent.getObject("Characters").callObject("Item", {Variant::i32(-endOffset)});
    target = parent.getObject("Texts")
                 .callObject("ItemByRange", {Variant(s), Variant(e)})
                 .callObject("Item", {Variant::i32(1)});
    app.call("Select", {Variant(target)});
    EXPECT_EQ(contentsOf(target), expected[i]) << i;
  }
  // The "a" before the target and the second paragraph after it match the same patterns, so they
  // show that each query kept to its target.
  EXPECT_EQ(contentsOf(story), u"a\U0001F600Q\refg\r");
}

TEST_F(TextModelTest, ATargetEmptiedAtTheEndOfItsStoryIsAClearFailure) {
  // The range runs from character 7 to the story's last one, the final break included, so nothing
  // follows it.
  Object last = story.getObject("Texts")
                    .callObject("ItemByRange", {chars().get("Item", {Variant::i32(7)}),
                                                chars().get("Item", {Variant::i32(-1)})})
                    .callObject("Item", {Variant::i32(1)});
  doScript(app,
           u"app.findTextPreferences.properties = {findWhat:\"efg^p\"};\r"
           u"app.changeTextPreferences.properties = {changeTo:\"\"};\r");
  last.call("ChangeText");
  // The emptied object itself still answers. Fetching the character at its old start is what
  // fails, since 10 - 4 leaves 6 characters and there is no number 7 to rebuild the range from.
  EXPECT_EQ(contentsOf(last), u"");
  EXPECT_EQ(failureOf([&] { chars().call("Item", {Variant::i32(7)}); }),
            "Item: index 7 is out of range: the collection has 6 elements (1 to 6, or -1 to -6)");
}

TEST_F(TextModelTest, MisuseIsAFailureThatSaysWhat) {
  // Holds the call as a function so that it runs inside failureOf and not while the table is
  // built.
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // Messages begin with the member as the caller addressed it: the plain name, or the
  // four-character code in quotes when it was addressed by id.
  const Case cases[] = {
      {[&] { story.get("Paragraphs"); }, "Paragraphs: the Story object has no member Paragraphs"},
      {[&] { app.get(host::DispId{host::fourcc("zzzz")}); },
       "'zzzz': the Application object has no member 'zzzz'"},
      {[&] { chars().call("Item", {Variant(u"1")}); },
       "Item: argument 1 must be an integer, got text \"1\""},
      {[&] { chars().call("Item"); }, "Item: takes 1 argument, got 0"},
      {[&] { story.put("Index", Variant::i32(3)); }, "Index: Index of Story is read-only"},
      {[&] { app.put("FindTextPreferences", Variant(u"x")); },
       "FindTextPreferences: only 'nada' or the null object resets FindTextPreferences; got text "
       "\"x\""},
      {[&] { app.getObject(id::pFCT).put(id::FCsS, Variant(u"yes")); },
       "'FCsS': caseSensitive must be a boolean, got text \"yes\""},
      {[&] { app.call("Select", {Variant(app)}); }, "Select: a Application cannot be selected"},
      {[&] {
         // The plain index in argument 1 raises no complaint, so the message must name argument 2.
         story.getObject("Characters").call("ItemByRange", {Variant::i32(1), Variant(app)});
       },
       "ItemByRange: argument 2 must be a text object, got a Application"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.call), c.message);
}

TEST_F(TextModelTest, PreferencesResetAndFlagsReadAndWriteByIdAndName) {
  doScript(app,
           u"app.findTextPreferences.properties = {findWhat:\"x\"};\r"
           u"app.findGlyphPreferences.properties = {glyphID:42, appliedFont:\"DejaVu Sans\"};\r");
  EXPECT_EQ(app.getObject("FindTextPreferences").getText("FindWhat"), u"x");
  // Shows both ways to reset: the nada value, put by name, and the null object, put by id. The
  // text query is read back by id, so name and id must reach the same preferences; a reset leaves
  // an empty text and glyph 0.
  app.put("FindTextPreferences", Variant::i32(host::enumv::nada));
  app.put(id::pFPP, Variant::nothing());
  EXPECT_EQ(app.getObject(id::pFTP).getText("FindWhat"), u"");
  EXPECT_EQ(app.getObject(id::pFPP).getInt("GlyphID"), 0);
  Object text = app.getObject(id::pFCT);
  text.put(id::FHWd, Variant::boolean(true));
  // The flag set by id is read by name, and the next one the other way round.
  EXPECT_TRUE(text.getBool("WholeWord"));
  EXPECT_EQ(text.get(id::FHWd), Variant::boolean(true));
  text.put("IncludeMasterPages", Variant::boolean(true));
  EXPECT_TRUE(text.getBool(id::FIMP));
}

// The change calls' result is what the tool counts: one per changed text, for a story
// and for the whole document, none when nothing matched.
TEST_F(TextModelTest, ChangeResultsCountTheTextsChanged) {
  struct Case {
    const char16_t* find;
    bool wholeDocument;
    std::size_t changed;
  };
  // The cases run in this order on one story, and each change puts in a break. "^p" must come
  // first: it finds the 2 original breaks and counts them although the text stays as it was, while
  // after the "b" case there would be 3.
  const Case cases[] = {{u"^p", true, 2}, {u"b", false, 1}, {u"e", true, 1}, {u"z", true, 0}};
  for (const Case& c : cases) {
    doScript(app, u"app.findTextPreferences.properties = {findWhat:\"" + std::u16string(c.find) +
                      u"\"};\rapp.changeTextPreferences.properties = {changeTo:\"^p\"};\r");
    Object target = c.wholeDocument ? app.getObject(id::pacd) : story;
    EXPECT_EQ(host::changeCount(target.call("ChangeText")), c.changed) << host::toUtf8(c.find);
  }
}

TEST_F(TextModelTest, SelectionItemsHaveTheirClassNames) {
  for (const char* cls : {"InsertionPoint", "Character", "Word", "TextStyleRange", "Line",
                          "Paragraph", "TextColumn", "Text", "TextFrame"}) {
    // An insertion point must be empty, so it gets equal offsets. The others get 1 to 3, which
    // counts from 0 and covers "b" and the emoji.
    std::string start = "1", end = std::string(cls) == "InsertionPoint" ? "1" : "3";
    app.reset();
    ASSERT_EQ(cli({"select", "text", start, end, cls}).status, 0);
    app = activate();
    Object item = app.getObject(id::sele).callObject("Item", {Variant::i32(1)});
    EXPECT_EQ(host::toUtf8(item.typeName()), cls);
    // Each kind of selected item has a Texts collection whose first item is its text; for an
    // insertion point that is an empty text and not an empty collection.
    EXPECT_EQ(item.getObject("Texts").callObject("Item", {Variant::i32(1)}).getText("Contents"),
              std::string(cls) == "InsertionPoint" ? u"" : u"b\U0001F600");
  }
  app.reset();
  // The page item selected here has a class of its own, so it is checked apart from the text
  // classes.
  ASSERT_EQ(cli({"select", "item"}).status, 0);
  app = activate();
  EXPECT_EQ(app.getObject(id::sele).callObject("Item", {Variant::i32(1)}).typeName(), u"Rectangle");
  app.reset();
  ASSERT_EQ(cli({"select", "none"}).status, 0);
  app = activate();
  EXPECT_EQ(app.getObject(id::sele).getInt(id::cnte), 0);
}

}  // namespace
}  // namespace embedded_test
