#include "engine/executors.h"

#include <gtest/gtest.h>

#include "host/text.h"
#include "support/recording_host.h"

namespace {

using engine::QueryKind;

// The kind and the executor of a row must belong together: the executor's log and queryScript for
// the kind are both held against the same script.
struct FamilyCase {
  QueryKind kind;
  void (*executor)(const host::Object&, const host::Object&, std::u16string_view,
                   std::u16string_view, std::u16string_view);
  const char* findPrefs;
  const char* changePrefs;
  const char16_t* script;  // for fields F, C and O
  const char* change;
};

class ExecutorTest : public testing::TestWithParam<FamilyCase> {};

// The four host calls of one query, with the script text to the code unit; then the
// count read of what the change call returned, the one thing taken from it.
TEST_P(ExecutorTest, FourCallsInOrder) {
  const auto& c = GetParam();
  support::RecordingHost h;
  c.executor(h.application(), h.object("story"), u"F", u"C", u"O");
  // The log shows the string argument in quotes with its carriage returns unescaped, so the script
  // goes into the expected line as it is.
  std::string script = "app call DoScript ref text \"" + host::toUtf8(c.script) + "\", i32 'JSLg'";
  // Comparing the whole vector makes an extra, missing or swapped call fail. The two puts must
  // come before the script, which fills the same preferences; emptying them later would wipe the
  // query.
  EXPECT_EQ(h.log->hostCalls(), (std::vector<std::string>{
                                    std::string("app put ") + c.findPrefs + " i32 'nada'",
                                    std::string("app put ") + c.changePrefs + " i32 'nada'", script,
                                    std::string("story call ") + c.change, "changed get Count"}));
  EXPECT_EQ(engine::queryScript(engine::queryFamily(c.kind), u"F", u"C", u"O"), c.script);
}

// The change member doubles as the test name, so it must be unique among the rows and hold nothing
// but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Families, ExecutorTest,
    testing::Values(
        FamilyCase{
            QueryKind::Text, engine::myFindText, "FindTextPreferences", "ChangeTextPreferences",
            u"app.findTextPreferences.properties = F;\rapp.changeTextPreferences.properties = C;\r"
            u"app.voriDizodiTextOptions.properties = O;\r",
            "ChangeText"},
        FamilyCase{
            QueryKind::Grep, engine::myFindGrep, "FindGrepPreferences", "ChangeGrepPreferences",
            u"app.findGrepPreferences.properties = F;\rapp.changeGrepPreferences.properties = C;\r"
            u"app.voriDizodiGrepOptions.properties = O;\r",
            "ChangeGrep"},
        FamilyCase{QueryKind::Glyph, engine::myFindGlyph, "FindGlyphPreferences",
                   "ChangeGlyphPreferences",
                   u"app.findGlyphPreferences.properties = "
                   u"F;\rapp.changeGlyphPreferences.properties = C;\r"
                   u"app.voriDizodiGlyphOptions.properties = O;\r",
                   "ChangeGlyph"}),
    [](const auto& info) { return std::string(info.param.change); });

TEST(QueryScript, FieldsGoInVerbatimAndTheFrameIsFixed) {
  const auto& text = engine::queryFamily(QueryKind::Text);
  const auto& glyph = engine::queryFamily(QueryKind::Glyph);
  EXPECT_EQ(engine::queryScript(text, u"", u"", u""),
            u"app.findTextPreferences.properties = ;\rapp.changeTextPreferences.properties = ;\r"
            u"app.voriDizodiTextOptions.properties = ;\r");
  // The find field holds a backslash and the letter t, not a tab. The outer spaces are there to
  // show that nothing is trimmed.
  std::u16string f = u" {findWhat:\"\\t\"} ", c = u"{changeTo:'x'}", o = u"{wholeWord:true}  ";
  auto s = engine::queryScript(text, f, c, o);
  // With empty fields the three lines take 39, 41 and 41 code units including their carriage
  // returns, which makes 121. "Glyph" is one letter longer than "Text" and occurs once in each
  // line, hence 124 below.
  EXPECT_EQ(s.size(), f.size() + c.size() + o.size() + 121);
  EXPECT_NE(s.find(u"= {wholeWord:true}  ;\r"), std::u16string::npos);
  EXPECT_EQ(engine::queryScript(glyph, f, c, o).size(), f.size() + c.size() + o.size() + 124);
  EXPECT_EQ(s.find(u'\n'), std::u16string::npos);
}

// Whichever call fails, the executor stops there, keeps the host's own failure and says
// which step it was, the one thing the failure's text is chosen by.
TEST(Executor, StopsAtTheFailingCallAndSaysItsStep) {
  using Step = engine::QueryStep;
  struct Case {
    const char* object;
    host::InvokeKind invoke;
    const char* member;
    Step step;
    std::size_t callsMade;  // including the failing one
  };
  const Case cases[] = {
      {"app", host::InvokeKind::Put, "FindGrepPreferences", Step::EmptyPreferences, 1},
      {"app", host::InvokeKind::Put, "ChangeGrepPreferences", Step::EmptyPreferences, 2},
      {"app", host::InvokeKind::Call, "DoScript", Step::Script, 3},
      {"story", host::InvokeKind::Call, "ChangeGrep", Step::Change, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    support::RecordingHost h;
    h.find(c.object)->failOn(c.invoke, c.member, "refused");
    try {
      engine::myFindGrep(h.application(), h.object("story"), u"{", u"", u"");
      FAIL();
    } catch (const engine::QueryFailure& e) {
      EXPECT_EQ(e.step(), c.step);
      EXPECT_EQ(e.hostMessage(), "refused");
      EXPECT_EQ(e.member(), c.member);
    }
    EXPECT_EQ(h.log->hostCalls().size(), c.callsMade);
  }
}

}  // namespace
