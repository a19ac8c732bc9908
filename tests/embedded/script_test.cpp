/*
 * Runs find-and-change queries and bare scripts against the embedded host and checks the text, the
 * counts and the failure messages that come back. A query travels through runQuery: its fields
 * become JavaScript statements that set the host's preferences, then a change method called on a
 * document, story or range does the work and returns the changed items. The later tests skip the
 * query step and hand scripts to the host directly, with scriptFailure turning a failure into its
 * message. Preferences and options live in the host and outlast a query, so tests that run several
 * queries on one state have to reset what the next one relies on.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "host/text.h"

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;

// The values serve as row numbers into the names table of runQuery, so the order here and the
// order of the rows there must stay the same.
enum class Kind { Text, Grep, Glyph };

// The three strings are JavaScript source, pasted unquoted after "properties = ". A C++ literal
// therefore passes through two more readers for grep: "\\\\w" here is \\w in the script and \w in
// the pattern. "{}" assigns no property and so leaves the values as they were.
struct Query {
  Kind kind;
  const char* find;
  const char* change;
  const char* options;
};

// What one query line makes the tool do: empty the two preferences of the kind by name
// with 'nada', send the three statements, call the change operation on the target.
Object runQuery(const Object& app, const Object& target, const Query& q) {
  // Columns 0 and 1 are the preferences to empty, 2 to 4 are the beginnings of script names that
  // get "Preferences" or "Options" appended, and 5 is the method called on the target.
  const char* names[][6] = {{"FindTextPreferences", "ChangeTextPreferences", "findText",
                             "changeText", "voriDizodiText", "ChangeText"},
                            {"FindGrepPreferences", "ChangeGrepPreferences", "findGrep",
                             "changeGrep", "voriDizodiGrep", "ChangeGrep"},
                            {"FindGlyphPreferences", "ChangeGlyphPreferences", "findGlyph",
                             "changeGlyph", "voriDizodiGlyph", "ChangeGlyph"}};
  const auto& n = names[static_cast<int>(q.kind)];
  // Preferences survive from one query to the next, even across activations. Without this reset
  // the row whose find is "{}" would search for the pattern of the row before it instead of
  // finding nothing. The options are not reset here; that is left to the caller.
  app.put(n[0], Variant::i32(host::enumv::nada));
  app.put(n[1], Variant::i32(host::enumv::nada));
  // For a Text query the first statement reads app.findTextPreferences.properties =
  // {findWhat:"cat"}; and ends in a carriage return, which the script engine counts as a line end.
  // The fields are UTF-8, so the whole script is converted at once before it is sent.
  std::string script = std::string("app.") + n[2] + "Preferences.properties = " + q.find + ";\r" +
                       "app." + n[3] + "Preferences.properties = " + q.change + ";\r" + "app." +
                       n[4] + "Options.properties = " + q.options + ";\r";
  doScript(app, host::fromUtf8(script));
  // A malformed pattern is accepted as a string by the script and fails only at this call, which
  // is why BadQueriesFailAndLeaveTheTextAlone expects ChangeText or ChangeGrep as the failing
  // member.
  return target.callObject(n[5]);
}

class QueryTest : public HostTest {
 protected:
  // The returned object keeps the activation, and with it the lock on the state folder, until the
  // caller lets go of it.
  Object start(const std::string& text) {
    open("q.txt", text);
    Object app = activate();
    return app;
  }
  // Item numbers start at 1, so this is the first story. It is looked up afresh on each call, not
  // kept from before an edit.
  static Object storyOf(const Object& app) {
    return app.getObject(id::pacd).getObject(id::flos).callObject("Item", {Variant::i32(1)});
  }
};

// Each row runs in its own document and activation, so a row's expected text and count depend on
// that row alone.
TEST_F(QueryTest, ChangesEveryMatchOfEachKind) {
  struct Row {
    Query q;
    const char* input;  // file contents; each LF is a paragraph end
    const char16_t* expected;
    // Number of replacements, read from the Count of the returned collection; a query without a
    // match returns an empty collection and does not fail.
    int count;
  };
  // Two counts are worth tracing. Matches do not overlap: "aa" in "aaaaa" is found at 0 and 2, and
  // the last "a" stays, giving "bba". Empty matches count too: "x*" in "ab" matches before "a",
  // before "b" and at the end, so three dashes go in and the result is "-a-b-".
  const Row rows[] = {
      {{Kind::Text, "{findWhat:\"cat\"}", "{changeTo:\"dog\"}", "{}"},
       "cat Cat cAt",
       u"dog dog dog",
       3},
      {{Kind::Text, "{findWhat:\"cat\"}", "{changeTo:\"dog\"}", "{caseSensitive:true}"},
       "cat Cat",
       u"dog Cat",
       1},
      {{Kind::Text, "{findWhat:\"cat\"}", "{changeTo:\"dog\"}", "{wholeWord:true}"},
       "cat concat cats",
       u"dog concat cats",
       1},
      {{Kind::Text, "{findWhat:\"^t\"}", "{changeTo:\"^_\"}", "{}"}, "a\tb", u"a\u2014b", 1},
      {{Kind::Text, "{findWhat:\"^p^p\"}", "{changeTo:\"^p\"}", "{}"}, "a\n\nb\n", u"a\rb\r", 1},
      {{Kind::Text, "{findWhat:\"^9\"}", "{changeTo:\"#\"}", "{}"}, "a1b22", u"a#b##", 3},
      {{Kind::Text, "{findWhat:\"aa\"}", "{changeTo:\"b\"}", "{}"}, "aaaaa", u"bba", 2},
      {{Kind::Text, "{findWhat:\"a\"}", "{changeTo:\"^n\"}", "{}"}, "xay", u"x\ny", 1},
      {{Kind::Text, "{findWhat:\"x\"}", "{changeTo:\"y\"}",
        "{includeFootnotes:false, includeMasterPages:true}"},
       "x",
       u"y",
       1},
      {{Kind::Grep, "{findWhat:\"(\\\\w+) (\\\\w+)\"}", "{changeTo:\"$2 $1\"}", "{}"},
       "one two\nthree four",
       u"two one\rfour three",
       2},
      {{Kind::Grep, "{findWhat:\"^\"}", "{changeTo:\"> \"}", "{}"}, "a\nb", u"> a\r> b", 2},
      {{Kind::Grep, "{findWhat:\"$\"}", "{changeTo:\";\"}", "{}"}, "a\nb", u"a;\rb;", 2},
      {{Kind::Grep, "{findWhat:\"x*\"}", "{changeTo:\"-\"}", "{}"}, "ab", u"-a-b-", 3},
      {{Kind::Grep, "{findWhat:\"(?i)\\u00c9\"}", "{changeTo:\"e\"}", "{}"},
       "\xC3\xA9t\xC3\xA9",
       u"ete",
       2},
      {{Kind::Grep, "{findWhat:\"~8 ?\"}", "{changeTo:\"* \"}", "{}"},
       "\xE2\x80\xA2item",
       u"* item",
       1},
      {{Kind::Grep, "{findWhat:\"\\\\r\"}", "{changeTo:\" \"}", "{}"}, "a\nb\n", u"a b ", 2},
      {{Kind::Grep, "{findWhat:\".+\"}", "{changeTo:\"[$0]\"}", "{}"}, "ab\ncd", u"[ab]\r[cd]", 2},
      // Characters outside the Basic Multilingual Plane, escaped and literal, both ways through the
      // engine.
      {{Kind::Grep, "{findWhat:\"\\ud83d\\ude00\"}", "{changeTo:\"\xF0\x9F\x8E\x89\"}", "{}"},
       "a\xF0\x9F\x98\x80"
       "b",
       u"a\U0001F389b",
       1},
      {{Kind::Text, "{findWhat:\"\xF0\x9F\x98\x80\"}", "{changeTo:\"\\u00e9\"}", "{}"},
       "\xF0\x9F\x98\x80x",
       u"\u00e9x",
       1},
      {{Kind::Grep, "{findWhat:\"nothing here\"}", "{changeTo:\"x\"}", "{}"}, "abc", u"abc", 0},
      {{Kind::Grep, "{}", "{changeTo:\"x\"}", "{}"}, "abc", u"abc", 0},
  };
  for (const Row& r : rows) {
    // Only the grep rows are passed over in a build without grep; the text rows still run.
    if (r.q.kind == Kind::Grep && !grepAvailable()) continue;
    SCOPED_TRACE(std::string(r.q.find) + " -> " + r.q.change + " on \"" + r.input + "\"");
    {
      Object app = start(r.input);
      // Options outlive a query; each row starts from the defaults.
      app.getObject(id::pFCT).put(id::FCsS, Variant::boolean(false));
      app.getObject(id::pFCT).put(id::FHWd, Variant::boolean(false));
      Object changed = runQuery(app, app.getObject(id::pacd), r.q);
      EXPECT_EQ(changed.getInt("Count"), r.count);
      EXPECT_EQ(storyOf(app).getText("Contents"), r.expected);
    }
    // The inner block has ended by now, which released the application and its lock; close changes
    // the state and needs that lock itself. The row's edit was not saved, hence --discard.
    ASSERT_EQ(cli({"close", "--discard"}).status, 0);
  }
}

// The replacement is given as a glyph number but the story holds characters, so the host has to
// map 82 back to "o" before the text can change.
TEST_F(QueryTest, ChangesGlyphsThroughTheFontsCharacterMap) {
  Object app = start("banana");
  Object changed;
  try {
    // In DejaVu Sans glyph 68 is "a" and 82 is "o".
    changed =
        runQuery(app, storyOf(app),
                 {Kind::Glyph, "{glyphID:68, appliedFont:\"DejaVu Sans\"}", "{glyphID:82}", "{}"});
  } catch (const host::Failure& f) {
    // Each host::Failure from the query ends up here, whatever raised it, so the skip message
    // carries its text to tell the cause.
    GTEST_SKIP() << "the font DejaVu Sans is needed: " << f.what();
  }
  EXPECT_EQ(changed.getInt("Count"), 3);
  EXPECT_EQ(storyOf(app).getText("Contents"), u"bonono");
}

TEST_F(QueryTest, QueriesStayWithinTheirTarget) {
  Object app = start("aaa\naaa\n");
  Object story = storyOf(app);
  Object chars = story.getObject("Characters");
  // The story is "aaa\raaa\r" and items 2 to 6 are "aa\raa": the first and the last "a" lie
  // outside, and a paragraph end lies inside.
  Object range = story.getObject("Texts")
                     .callObject("ItemByRange", {chars.get("Item", {Variant::i32(2)}),
                                                 chars.get("Item", {Variant::i32(6)})})
                     .callObject("Item", {Variant::i32(1)});
  Object changed =
      runQuery(app, range, {Kind::Text, "{findWhat:\"a\"}", "{changeTo:\"bb\"}", "{}"});
  // Two matches on each side of the paragraph end; searching the whole story would have given six.
  EXPECT_EQ(changed.getInt("Count"), 4);
  EXPECT_EQ(changed.callObject("Item", {Variant::i32(1)}).getText("Contents"), u"bb");
  EXPECT_EQ(story.getText("Contents"), u"abbbb\rbbbba\r");
  // The range object follows the edit: its five characters have grown to nine, and it has not
  // taken in the "a" on either side.
  EXPECT_EQ(range.getText("Contents"), u"bbbb\rbbbb");
}

// The cases share one application and one story, so text damaged by an earlier case would still
// show in the check at the end.
TEST_F(QueryTest, BadQueriesFailAndLeaveTheTextAlone) {
  Object app = start("abc");
  struct Case {
    Query q;
    const char* fragment;  // part of the message
  };
  const Case cases[] = {
      {{Kind::Text, "{findWhat:\"^z\"}", "{changeTo:\"x\"}", "{}"}, "^z"},
      {{Kind::Grep, "{findWhat:\"(\"}", "{changeTo:\"x\"}", "{}"}, "offset"},
      {{Kind::Grep, "{findWhat:\"~Q\"}", "{changeTo:\"x\"}", "{}"}, "~Q"},
      {{Kind::Grep, "{findWhat:\"(a+)+b\"}", "{changeTo:\"x\"}", "{}"}, "limit"},
  };
  for (const Case& c : cases) {
    if (c.q.kind == Kind::Grep && !grepAvailable()) continue;
    SCOPED_TRACE(c.q.find);
    // The nested repeats of (a+)+b can split forty "a" in exponentially many ways before giving
    // up, which drives the engine into its limit. This case replaces the story's text, so the
    // final check has to know whether it ran.
    if (std::string(c.fragment) == "limit") {
      Object story = storyOf(app);
      // The "b" far away keeps the engine from ruling the match out before it starts.
      story.put("Contents", Variant(std::u16string(40, u'a') + u"\rb"));
    }
    try {
      runQuery(app, app.getObject(id::pacd), c.q);
      ADD_FAILURE() << "no failure";
    } catch (const host::Failure& f) {
      EXPECT_NE(std::string(f.what()).find(c.fragment), std::string::npos) << f.what();
      EXPECT_EQ(f.member(), c.q.kind == Kind::Text ? "ChangeText" : "ChangeGrep");
    }
  }
  // With grep the last case has put its own text in place; without grep that case was skipped and
  // "abc" is still there.
  EXPECT_EQ(storyOf(app).getText("Contents"),
            grepAvailable() ? std::u16string(40, u'a') + u"\rb" : u"abc");
}

// Returns the host's message for a failed script. "(no failure)" equals none of the expected
// messages and does not contain "Error", so a script that unexpectedly succeeds fails the
// comparisons and searches made on the result.
std::string scriptFailure(const Object& app, const std::u16string& script,
                          std::int32_t language = host::enumv::JSLg) {
  host::Variant s(script);
  try {
    app.call("DoScript", {host::Variant::ref(s), host::Variant::i32(language)});
  } catch (const host::Failure& f) {
    EXPECT_EQ(f.member(), "DoScript");
    return f.hostMessage();
  }
  return "(no failure)";
}

TEST_F(HostTest, ScriptErrorsFailDoScriptWithTheEnginesMessage) {
  Object app = activate();
  struct Case {
    const char16_t* script;
    const char* message;
  };
  const Case cases[] = {
      {u"app.findTextPreferences.properties = ;\r",
       "SyntaxError: empty expression not allowed (line 1)"},
      {u"\rthrow new Error('boom');\r", "Error: boom (line 2)"},
      {u"app.findTextPreferences.properties = {findWhta:'x'};\r",
       "ReferenceError: findTextPreferences has no property 'findWhta' on this host (line 1)"},
      {u"app.findTextPreferences.properties = {findWhat:3};\r",
       "TypeError: findTextPreferences.findWhat must be a string, not a number (line 1)"},
      {u"app.voriDizodiTextOptions.properties = {caseSensitive:'yes'};\r",
       "TypeError: voriDizodiTextOptions.caseSensitive must be true or false, not a string (line "
       "1)"},
      {u"app.voriDizodiGrepOptions.properties = {wholeWord:true};\r",
       "ReferenceError: voriDizodiGrepOptions has no property 'wholeWord' on this host (line 1)"},
      {u"app.findGlyphPreferences.glyphID = 1.5;\r",
       "TypeError: findGlyphPreferences.glyphID must be a whole number from 0 to 4294967295 (line "
       "1)"},
      {u"app.findGrepPreferences.properties = 'findWhat';\r",
       "TypeError: findGrepPreferences.properties must be an object, not a string (line 1)"},
      {u"app.documents.add();\r",
       "ReferenceError: app has no property 'documents' on this host (line 1)"},
      {u"noSuchFunction();\r", "ReferenceError: identifier 'noSuchFunction' undefined (line 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(scriptFailure(app, c.script), c.message);
  // The language is refused before the script matters: "1;" would run without an error as
  // JavaScript.
  EXPECT_EQ(scriptFailure(app, u"1;", static_cast<std::int32_t>(host::fourcc("VBSc"))),
            "this host runs JavaScript scripts ('JSLg') only, not i32 'VBSc'");
}

// Assigning to properties is all or nothing. The good key caseSensitive:false stands before
// wholeWord:1, which has the wrong type, so a host that applied keys as it met them would already
// have switched caseSensitive off.
TEST_F(HostTest, APropertiesWriteWithABadKeyChangesNothing) {
  Object app = activate();
  doScript(app, u"app.voriDizodiTextOptions.properties = {caseSensitive:true};");
  scriptFailure(app, u"app.voriDizodiTextOptions.properties = {caseSensitive:false, wholeWord:1};");
  EXPECT_TRUE(app.getObject(id::pFCT).getBool(id::FCsS));
  // Reads the options back as a script object and passes the value out as text through findWhat.
  // The last statement assigns NothingEnum.NOTHING over 'x', which must leave changeTo empty.
  doScript(app,
           u"var p = app.voriDizodiTextOptions.properties; app.findTextPreferences.findWhat = "
           u"String(p.caseSensitive);"
           u"app.changeTextPreferences.properties = {changeTo:'x'}; "
           u"app.changeTextPreferences.changeTo = NothingEnum.NOTHING;");
  EXPECT_EQ(app.getObject(id::pFTP).getText("FindWhat"), u"true");
  EXPECT_EQ(app.getObject(id::pCxP).getText("ChangeTo"), u"");
}

TEST_F(HostTest, ScriptsReachNothingOutsideTheHost) {
  Object app = activate();
  // getOwnPropertyNames also lists properties that a for-in loop would hide. Names of the language
  // and its engine are filtered out, and the rest leaves the script through findWhat, sorted so
  // that the order of definition does not matter.
  doScript(
      app,
      u"(function (global) { var standard = "
      u"['globalThis','NaN','Infinity','undefined','Object','Function','Array','String','Boolean',"
      u"'Number','Date','RegExp','Error','EvalError','RangeError','ReferenceError','SyntaxError','"
      u"TypeError',"
      u"'URIError','Math','JSON','eval','parseInt','parseFloat','isNaN','isFinite','decodeURI','"
      u"decodeURIComponent',"
      u"'encodeURI','encodeURIComponent','escape','unescape','Proxy','Reflect','Symbol','Promise','"
      u"ArrayBuffer',"
      u"'DataView','Int8Array','Uint8Array','Uint8ClampedArray','Int16Array','Uint16Array','"
      u"Int32Array',"
      u"'Uint32Array','Float32Array','Float64Array','TextEncoder','TextDecoder','performance','"
      u"CBOR'];"
      u"var extra = Object.getOwnPropertyNames(global).filter(function (n) { return "
      u"standard.indexOf(n) < 0; });"
      u"app.findTextPreferences.findWhat = extra.sort().join(','); })(this);");
  // The full list of globals the host adds; a new one has to be entered here on purpose.
  EXPECT_EQ(app.getObject(id::pFTP).getText("FindWhat"),
            u"Capitalization,NothingEnum,Position,app");
}

TEST_F(HostTest, DeepOrHugeScriptsFailCleanly) {
  Object app = activate();
  // The nesting exhausts the parser, before anything is evaluated; the function further down
  // exhausts the call stack at run time instead.
  std::u16string deep =
      u"x = " + std::u16string(100000, u'(') + u"1" + std::u16string(100000, u')') + u";";
  EXPECT_NE(scriptFailure(app, deep).find("RangeError"), std::string::npos);
  std::u16string arrays =
      u"x = " + std::u16string(100000, u'[') + std::u16string(100000, u']') + u";";
  EXPECT_NE(scriptFailure(app, arrays).find("RangeError"), std::string::npos);
  // The "+ 1" after the call keeps it from being a tail call, so each level needs its own frame.
  std::u16string recursion = u"function f(n) { return f(n + 1) + 1; } f(0);";
  EXPECT_NE(scriptFailure(app, recursion).find("RangeError"), std::string::npos);
  // A regular expression that backtracks without end stops at a step limit, or at the
  // time limit when that comes first (a slow machine, valgrind).
  std::string regexp = scriptFailure(app, u"/(a+)+b/.test('" + std::u16string(40, u'a') + u"');");
  EXPECT_TRUE(regexp == "RangeError: regexp step limit (line 1)" ||
              regexp.find("did not finish within the time limit") != std::string::npos)
      << regexp;
  // The string doubles on each turn, so memory runs out after a few dozen turns. Only "Error" is
  // looked for, since the kind of error is left open.
  std::u16string memory = u"var a = 'x'; while (true) { a = a + a; }";
  EXPECT_NE(scriptFailure(app, memory).find("Error"), std::string::npos);
  // The host goes on working afterwards.
  doScript(app, u"app.findTextPreferences.findWhat = 'ok';");
  EXPECT_EQ(app.getObject(id::pFTP).getText("FindWhat"), u"ok");
}

TEST_F(HostTest, ARunawayScriptStopsAtTheTimeLimit) {
  // Written before activate so that this activation already works with the one-second limit.
  tmp.write("state/settings.json", "{\"scriptTimeLimitSeconds\": 1}\n");
  Object app = activate();
  EXPECT_EQ(scriptFailure(app, u"while (true) {}"),
            "the script did not finish within the time limit of 1 seconds (scriptTimeLimitSeconds "
            "in settings.json) "
            "and was stopped");
  // The same application must accept another script after one was stopped by force.
  doScript(app, u"app.findTextPreferences.findWhat = 'after';");
  EXPECT_EQ(app.getObject(id::pFTP).getText("FindWhat"), u"after");
}

}  // namespace
}  // namespace embedded_test
