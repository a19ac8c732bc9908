// Formatting properties in the embedded host: the text and grep preferences take them
// from scripts and keep them, and a plain-text document refuses them at the change.
#include <gtest/gtest.h>

#include "../embedded/fixture.h"
#include "host/text.h"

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

}  // namespace
}  // namespace embedded_test
