// Formatting properties in the embedded host: the text and grep preferences take them
// from scripts and keep them, and a plain-text document refuses them at the change.
#include <gtest/gtest.h>

#include "../embedded/fixture.h"
#include "fixture.h"
#include "host/activation.h"
#include "host/embedded/formats/sla/sla.h"
#include "host/filesystem/filesystem.h"
#include "host/text.h"
#include "support/scripted_toolkit.h"
#include "ui/form1.h"

namespace embedded_test {
namespace {

using host::Object;
namespace id = host::id;

// What the script left in findGlyphPreferences.appliedFont (a text any script may write).
std::string evaluate(const Object& app, const std::u16string& expression) {
  doScript(app, u"app.findGlyphPreferences.appliedFont = String(" + expression + u");");
  return host::toUtf8(app.getObject(id::pFPP).getText("AppliedFont"));
}

std::string scriptFailure(const Object& app, const std::u16string& script) {
  try {
    doScript(app, script);
  } catch (const host::Failure& f) {
    return f.hostMessage();
  }
  return "(no failure)";
}

TEST_F(HostTest, FormattingPropertiesAreSetAndReadBack) {
  Object app = activate();
  doScript(
      app,
      u"app.findTextPreferences.properties = {findWhat:'Note:', appliedParagraphStyle:'Caption',"
      u" fontStyle:'Bold', underline:false};"
      u"app.changeGrepPreferences.properties = {pointSize:9.5, position:Position.SUPERSCRIPT,"
      u" capitalization:'allCaps', appliedFont:'DejaVu Serif\\tItalic'};"
      u"app.changeGrepPreferences.fillColor = 'Accent';");
  EXPECT_EQ(
      evaluate(app, u"JSON.stringify(app.findTextPreferences.properties)"),
      R"({"findWhat":"Note:","appliedParagraphStyle":"Caption","fontStyle":"Bold","underline":false})");
  EXPECT_EQ(evaluate(app, u"JSON.stringify(app.changeGrepPreferences.properties)"),
            R"({"changeTo":"","appliedFont":"DejaVu Serif\tItalic","pointSize":9.5,)"
            R"("capitalization":"allCaps","position":"superscript","fillColor":"Accent"})");
  // Unset reads as nothing; NothingEnum.NOTHING unsets; emptying with 'nada' clears them.
  EXPECT_EQ(evaluate(app, u"app.findTextPreferences.pointSize === NothingEnum.NOTHING"), "true");
  doScript(app, u"app.findTextPreferences.underline = NothingEnum.NOTHING;");
  EXPECT_EQ(evaluate(app, u"'underline' in app.findTextPreferences.properties"), "false");
  app.put("ChangeGrepPreferences", host::Variant::i32(host::enumv::nada));
  EXPECT_EQ(evaluate(app, u"JSON.stringify(app.changeGrepPreferences.properties)"),
            R"({"changeTo":""})");
}

TEST_F(HostTest, FormattingValuesAreCheckedWhenSet) {
  Object app = activate();
  struct Case {
    const char16_t* script;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {u"app.changeTextPreferences.properties = {changeTo:'x', pointSize:0};",
            "TypeError: changeTextPreferences.pointSize must be a number from 1 to 512 (line 1)"},
           {u"app.findGrepPreferences.appliedCharacterStyle = 3;",
            "TypeError: findGrepPreferences.appliedCharacterStyle must be a string (line 1)"},
           {u"app.findTextPreferences.underline = {};",
            "TypeError: findTextPreferences.underline must be true or false, not an object (line "
            "1)"},
           {u"app.changeTextPreferences.position = 'raised';",
            "TypeError: changeTextPreferences.position must be one of normal, superscript, "
            "subscript, not \"raised\" (line 1)"},
           {u"app.findGlyphPreferences.properties = {pointSize:9};",
            "ReferenceError: findGlyphPreferences has no property 'pointSize' on this host (line "
            "1)"},
       })
    EXPECT_EQ(scriptFailure(app, c.script), c.message);
  // A bad key leaves the whole set as it was.
  EXPECT_EQ(evaluate(app, u"JSON.stringify(app.changeTextPreferences.properties)"),
            R"({"changeTo":""})");
}

TEST_F(HostTest, FormattingPreferencesOutliveTheProgram) {
  {
    Object app = activate();
    doScript(app,
             u"app.findGrepPreferences.properties = {appliedCharacterStyle:'Emph', pointSize:8};");
  }
  Object app = activate();
  EXPECT_EQ(evaluate(app, u"JSON.stringify(app.findGrepPreferences.properties)"),
            R"({"findWhat":"","appliedCharacterStyle":"Emph","pointSize":8})");
}

TEST_F(HostTest, PlainTextRefusesFormattingAtTheChange) {
  open("notes.txt", "Note: one\n");
  Object app = activate();
  struct Case {
    const char16_t* script;
    const char* change;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {u"app.findTextPreferences.findWhat = 'Note:';"
            u"app.changeTextPreferences.appliedCharacterStyle = 'Bold';",
            "ChangeText",
            "changeTextPreferences.appliedCharacterStyle: plain text has no formatting"},
           {u"app.findGrepPreferences.properties = {findWhat:'', pointSize:12};", "ChangeGrep",
            "findGrepPreferences.pointSize: plain text has no formatting"},
       }) {
    app.put("FindTextPreferences", host::Variant::i32(host::enumv::nada));
    app.put("ChangeTextPreferences", host::Variant::i32(host::enumv::nada));
    app.put("FindGrepPreferences", host::Variant::i32(host::enumv::nada));
    doScript(app, c.script);
    try {
      app.getObject(id::pacd).call(c.change);
      ADD_FAILURE() << "no failure";
    } catch (const host::Failure& f) {
      EXPECT_EQ(f.hostMessage(), c.message);
    }
  }
  app = Object();
  EXPECT_EQ(shown(), "Note: one\n");
}

// Text in a locked frame or on a locked layer may be found but never changes, in its
// formatting neither.
TEST_F(HostTest, LockedTextIsNeverFormatted) {
  if (!grepAvailable()) GTEST_SKIP() << "grep queries are not in this build";
  auto file =
      open("features.sla", fixture::bytes(fixture::path("../../scribus/fixtures/features.sla")));
  Object app = activate();
  doScript(
      app,
      u"app.voriDizodiGrepOptions.properties = {includeLockedStoriesForFind:true,"
      u" includeLockedLayersForFind:true, includeHiddenLayers:true, includeMasterPages:true};"
      u"app.findGrepPreferences.findWhat = '[a-z]+'; app.changeGrepPreferences.pointSize = 7;");
  app.getObject(id::pacd).call("ChangeGrep");
  app = Object();
  ASSERT_EQ(cli({"save"}).status, 0);
  auto before = host::embedded::sla::read(
      fixture::bytes(fixture::path("../../scribus/fixtures/features.sla")));
  auto after = host::embedded::sla::read(fixture::bytes(file));
  ASSERT_EQ(after.stories.size(), before.stories.size());
  std::size_t locked = 0, changed = 0;
  for (std::size_t i = 0; i < after.stories.size(); ++i) {
    const auto& a = after.stories[i];
    const auto& b = before.stories[i];
    bool sized = false;
    for (std::size_t u = 0; u < a.text.size(); ++u) {
      const std::string* size = after.attributes[a.attributesAt(u)].get("FONTSIZE");
      sized = sized || (size && *size == "7");
    }
    if (a.lockedFrame || a.lockedLayer) {
      ++locked;
      EXPECT_FALSE(sized) << "story " << i;
      EXPECT_EQ(a.runs.size(), b.runs.size()) << "story " << i;
    } else {
      changed += sized;
    }
  }
  EXPECT_GT(locked, 0u);
  EXPECT_GT(changed, 0u);
}

// The list of the two lines run by the tool on a Scribus document, saved, and Scribus
// shows every "Note:" in Bold and every caption in 8 pt.
TEST_F(HostTest, AWholeRunFormatsAScribusDocument) {
  if (!grepAvailable()) GTEST_SKIP() << "the list has a grep query, which is not in this build";
  tmp.write("state/Scripts/VoriDizodiLists/Format.txt",
            "text\t{findWhat:\"Note:\"}\t{appliedCharacterStyle:\"Bold\"}\t{}\n"
            "grep\t{findWhat:\"\", appliedParagraphStyle:\"Caption\"}\t{pointSize:8}\t{}\n");
  auto file = open("notes.sla", fixture::bytes(fixture::path("notes.sla")));
  host::clearRegistry();
  host::filesystem::registerBackend();
  host::embedded::registerBackend(config());
  support::ScriptedToolkit ui;
  ui.chosenFile = u"Format.txt";
  ui.press = support::ScriptedToolkit::Press::Run;
  {
    ui::Form1 form(ui);
    EXPECT_EQ(ui.run(form), 0);
  }
  host::clearRegistry();
  EXPECT_EQ(ui.boxTexts(), std::vector<std::u16string>{u"Script Complete"});
  ASSERT_EQ(cli({"save"}).status, 0);

  auto d = host::embedded::sla::read(fixture::bytes(file));
  auto runs = [&](const host::embedded::sla::Story& s) {
    std::string out;
    for (std::size_t u = 0; u < s.text.size(); ++u) {
      if (u == 0 || s.attributesAt(u) != s.attributesAt(u - 1) || s.text[u - 1] == u'\r') {
        out += "|";
        for (const auto& [k, v] : d.attributes[s.attributesAt(u)].list) out += k + "=" + v + " ";
      }
      out += host::toUtf8(std::u16string(1, s.text[u] == u'\r' ? u'/' : s.text[u]));
    }
    return out;
  };
  EXPECT_EQ(runs(d.stories.at(0)),
            "|CPARENT=Bold Note:| the first of them./|FONTSIZE=8 A caption with some words./"
            "|Text, then |CPARENT=Bold Note:| inside.");
  EXPECT_EQ(runs(d.stories.at(1)), "|CPARENT=Bold Note:| on its own./|FONTSIZE=8 Another caption.");

  auto reports = fixture::scribusReport({file});
  if (!reports) GTEST_SKIP() << "Scribus is not installed: the saved document was not reopened";
  const auto& report = (*reports)[0];
  ASSERT_TRUE(report.is_array() && report.size() == 2) << "Scribus did not open it";
  for (const auto& story : report) {
    std::u16string text;
    for (const auto& c : story) text += host::fromUtf8(c[0].get<std::string>());
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool note = false, caption = story[i][1] == "Caption";
      for (std::size_t k = 0; k < 5 && k <= i; ++k)
        note = note || text.compare(i - k, 5, u"Note:") == 0;
      SCOPED_TRACE(host::toUtf8(text.substr(0, i + 1)));
      if (text[i] == u'\r') continue;
      EXPECT_EQ(story[i][2], note ? nlohmann::json("Bold") : nlohmann::json());
      EXPECT_EQ(story[i][4].get<double>(), caption ? 8.0 : 12.0);
    }
  }
}

}  // namespace
}  // namespace embedded_test
