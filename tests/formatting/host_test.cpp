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

#include <fstream>

#ifdef SWAPWRIGHT_HAVE_GLYPHS
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace embedded_test {
namespace {

using host::Object;
namespace id = host::id;

// What the script left in findGlyphPreferences.appliedFont (a text any script may write).
std::string evaluate(const Object& app, const std::u16string& expression) {
  // String() turns a boolean or number into text that the preference can hold. The call overwrites
  // the find glyph font, so it cannot be used to look at that property itself.
  doScript(app, u"app.findGlyphPreferences.appliedFont = String(" + expression + u");");
  return host::toUtf8(app.getObject(id::pFPP).getText("AppliedFont"));
}

// Gives the message of a host failure and lets other exceptions through to the test. The fixed
// text for success makes a script that should have failed show up as a plain mismatch.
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
  // An underline of false is a set value and must be listed, unlike one that was never set.
  EXPECT_EQ(
      evaluate(app, u"JSON.stringify(app.findTextPreferences.properties)"),
      R"({"findWhat":"Note:","appliedParagraphStyle":"Caption","fontStyle":"Bold","underline":false})");
  // The keys come back in the host's order, not the script's: appliedFont was given last in the
  // set but is listed before pointSize. Position.SUPERSCRIPT reads back as its plain name, and
  // changeTo is listed although nothing set it.
  EXPECT_EQ(evaluate(app, u"JSON.stringify(app.changeGrepPreferences.properties)"),
            R"({"changeTo":"","appliedFont":"DejaVu Serif\tItalic","pointSize":9.5,)"
            R"("capitalization":"allCaps","position":"superscript","fillColor":"Accent"})");
  // Unset reads as nothing; NothingEnum.NOTHING unsets; emptying with 'nada' clears them.
  EXPECT_EQ(evaluate(app, u"app.findTextPreferences.pointSize === NothingEnum.NOTHING"), "true");
  doScript(app, u"app.findTextPreferences.underline = NothingEnum.NOTHING;");
  // Unsetting must remove the key, not turn the value into false, since false is itself something
  // to search for.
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
  // The first row puts a valid changeTo ahead of a size below the range. The check after the loop
  // relies on this: changeTo must still be empty, so a set with one bad value stores none of it.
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
    // The inner block lets go of the first application object, so the values read afterwards must
    // come from what was kept and not from a live object.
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
    // All rows share one application object, whose preferences last from row to row. The sets that
    // the rows write are emptied here so that one row's formatting cannot cause the next row's
    // failure.
    app.put("FindTextPreferences", host::Variant::i32(host::enumv::nada));
    app.put("ChangeTextPreferences", host::Variant::i32(host::enumv::nada));
    app.put("FindGrepPreferences", host::Variant::i32(host::enumv::nada));
    // This runs outside the try block: setting the properties must succeed, and the refusal is
    // expected from the change call alone.
    doScript(app, c.script);
    try {
      app.getObject(id::pacd).call(c.change);
      ADD_FAILURE() << "no failure";
    } catch (const host::Failure& f) {
      EXPECT_EQ(f.hostMessage(), c.message);
    }
  }
  // The application object is released before the document is looked at. The first row's query
  // would have matched "Note:", so unchanged text shows that the refusal came before any edit.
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
  // The options widen the search to locked stories and layers, hidden layers and master pages.
  // Without them locked text might be left alone merely because it was never found, and the test
  // would prove nothing about the lock.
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
  // Stories are compared by index below, so both files must hold the same number of them.
  ASSERT_EQ(after.stories.size(), before.stories.size());
  std::size_t locked = 0, changed = 0;
  for (std::size_t i = 0; i < after.stories.size(); ++i) {
    const auto& a = after.stories[i];
    const auto& b = before.stories[i];
    bool sized = false;
    for (std::size_t u = 0; u < a.text.size(); ++u) {
      // attributesAt gives an index into the document's attribute table. The lookup yields null
      // where a run has no size of its own, so the pointer is tested before the value.
      const std::string* size = after.attributes[a.attributesAt(u)].get("FONTSIZE");
      sized = sized || (size && *size == "7");
    }
    if (a.lockedFrame || a.lockedLayer) {
      ++locked;
      EXPECT_FALSE(sized) << "story " << i;
      // The run count must stay the same too, which catches a run that was split without getting
      // the new size.
      EXPECT_EQ(a.runs.size(), b.runs.size()) << "story " << i;
    } else {
      changed += sized;
    }
  }
  // Both counts must be above zero, or the loop could pass without having met a locked story or
  // without the query having changed anything.
  EXPECT_GT(locked, 0u);
  EXPECT_GT(changed, 0u);
}

// The list of the two lines run by the tool on a Scribus document, saved, and Scribus
// shows every "Note:" in Bold and every caption in 8 pt.
TEST_F(HostTest, AWholeRunFormatsAScribusDocument) {
  if (!grepAvailable()) GTEST_SKIP() << "the list has a grep query, which is not in this build";
  // Each line holds the kind of query, what to find, what to change and the options, separated by
  // tabs. The second query has an empty findWhat, so the paragraph style alone decides what it
  // matches.
  tmp.write("state/Scripts/VoriDizodiLists/Format.txt",
            "text\t{findWhat:\"Note:\"}\t{appliedCharacterStyle:\"Bold\"}\t{}\n"
            "grep\t{findWhat:\"\", appliedParagraphStyle:\"Caption\"}\t{pointSize:8}\t{}\n");
  auto file = open("notes.sla", fixture::bytes(fixture::path("notes.sla")));
  // The backends are registered afresh with this test's configuration, so the form finds these and
  // not ones left from before.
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
  // Exactly one message is expected, the one for success; an error box from either query would
  // make the list differ.
  EXPECT_EQ(ui.boxTexts(), std::vector<std::u16string>{u"Script Complete"});
  ASSERT_EQ(cli({"save"}).status, 0);

  auto d = host::embedded::sla::read(fixture::bytes(file));
  // Writes a story as text with its formatting in view. A bar and the run's attributes appear at
  // the start, at each change of attributes and after each paragraph end, which itself prints as
  // "/". A run without attributes gets a bare bar, so a Bold "Note:" followed by plain text gives
  // "|CPARENT=Bold Note:| the first".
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
  // A file without a report arrives as a null value, which fails the array test here before
  // anything is indexed.
  ASSERT_TRUE(report.is_array() && report.size() == 2) << "Scribus did not open it";
  for (const auto& story : report) {
    std::u16string text;
    // Each entry is taken to add one unit to the text, so that index i below means the same
    // character in text and in story.
    for (const auto& c : story) text += host::fromUtf8(c[0].get<std::string>());
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool note = false, caption = story[i][1] == "Caption";
      // Looks back up to four places for a "Note:" that covers position i. With "Note:" at 0 and i
      // at 3, k = 3 compares from 0 and matches; k <= i keeps the start from going below zero.
      for (std::size_t k = 0; k < 5 && k <= i; ++k)
        note = note || text.compare(i - k, 5, u"Note:") == 0;
      SCOPED_TRACE(host::toUtf8(text.substr(0, i + 1)));
      if (text[i] == u'\r') continue;
      // Entry 2 is the character style, null where there is none, and entry 4 the size, which
      // stays at 12 outside captions.
      EXPECT_EQ(story[i][2], note ? nlohmann::json("Bold") : nlohmann::json());
      EXPECT_EQ(story[i][4].get<double>(), caption ? 8.0 : 12.0);
    }
  }
}

#ifdef SWAPWRIGHT_HAVE_GLYPHS
// The glyph id of `c` in an installed face, read here with FreeType; 0 when it is missing.
std::uint32_t glyphOf(const char* family, const char* style, char32_t c) {
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(p, FC_STYLE, reinterpret_cast<const FcChar8*>(style));
  // The list of names is variadic and ends at a null pointer; the cast makes sure that a pointer
  // is passed and not an integer.
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, static_cast<char*>(nullptr));
  // FcFontList returns fonts that match the pattern and does not substitute a similar one, so a
  // face that is not installed gives an empty set and the result stays 0.
  FcFontSet* set = FcFontList(nullptr, p, os);
  std::uint32_t glyph = 0;
  FcChar8* file = nullptr;
  int index = 0;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // The order matters: the set must hold a font before its first entry is read, and FreeType
  // starts last, so lib needs releasing just inside this branch. Zero means success for both
  // libraries' calls here.
  if (set && set->nfont > 0 && FcPatternGetString(set->fonts[0], FC_FILE, 0, &file) == 0 &&
      !FT_Init_FreeType(&lib)) {
    // A font file can hold several faces, and the index picks the listed one; it stays 0 if there
    // is no such entry.
    FcPatternGetInteger(set->fonts[0], FC_INDEX, 0, &index);
    if (!FT_New_Face(lib, reinterpret_cast<const char*>(file), index, &face)) {
      FT_Select_Charmap(face, FT_ENCODING_UNICODE);
      glyph = FT_Get_Char_Index(face, c);
      FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
  }
  // The file name points into this set, so the set is destroyed after FreeType has finished with
  // the file.
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return glyph;
}

// What Scribus reported for styles.sla: each character with the font it shows in.
std::vector<std::pair<char16_t, std::string>> reportedFonts() {
  // This report is stored among the fixtures, so the expected fonts are available without Scribus
  // being installed.
  std::ifstream in(fixture::path("styles.sla.attributes.json"));
  const nlohmann::json report = nlohmann::json::parse(in);
  std::vector<std::pair<char16_t, std::string>> out;
  for (const auto& c : report.at(0))
    out.push_back({host::fromUtf8(c[0].get<std::string>())[0], c[3].get<std::string>()});
  return out;
}

// One glyph change over the whole document; the activation ends with it.
void changeGlyphs(Object app, std::uint32_t find, const std::u16string& font, std::uint32_t change,
                  const std::u16string& changeFont) {
  // The font is written as family, tab, style inside a quoted string, and each statement ends with
  // a carriage return.
  doScript(app, u"app.findGlyphPreferences.properties = {glyphID:" +
                    host::fromUtf8(std::to_string(find)) + u", appliedFont:\"" + font + u"\"};\r" +
                    u"app.changeGlyphPreferences.properties = {glyphID:" +
                    host::fromUtf8(std::to_string(change)) + u", appliedFont:\"" + changeFont +
                    u"\"};\r");
  app.getObject(id::pacd).call("ChangeGlyph");
}

// A glyph id names a glyph of one face: "e" becomes "E" only where Scribus shows the run
// in that face, whether the face is the run's own, its character style's, its
// paragraph style's (the Heading paragraph's runs without a style of their own) or the
// document's default.
TEST_F(HostTest, GlyphQueriesFindEachCharacterInItsRunsOwnFont) {
  struct Case {
    const char* family;
    const char* style;
    const char* scribusName;
  };
  const Case cases[] = {{"DejaVu Sans", "Book", "DejaVu Sans Book"},
                        {"DejaVu Sans", "Bold", "DejaVu Sans Bold"},
                        {"DejaVu Serif", "Italic", "DejaVu Serif Italic"}};
  const auto reported = reportedFonts();
  for (const Case& c : cases) {
    // Both ids come from the same face, because a glyph id has no meaning outside the face it was
    // read from.
    std::uint32_t e = glyphOf(c.family, c.style, 'e'), E = glyphOf(c.family, c.style, 'E');
    // An id of 0 means that the face or the character is missing; the skip leaves the whole test,
    // not just this case.
    if (!e || !E) GTEST_SKIP() << c.family << " " << c.style << " is not installed";
    // The expected text comes from Scribus's own report: an "e" turns into "E" where the reported
    // font is this case's face, and the rest is copied. The narrowing to char relies on the
    // fixture's text being ASCII.
    std::string expected;
    for (const auto& [ch, font] : reported)
      expected += ch == u'e' && font == c.scribusName ? 'E' : ch == u'\r' ? '\r' : char(ch);
    open("styles.sla", fixture::bytes(fixture::path("styles.sla")));
    // The change font is left empty, so the new glyph id is meant in the face that was found.
    changeGlyphs(activate(), e, host::fromUtf8(std::string(c.family) + "\t" + c.style), E, u"");
    EXPECT_EQ(cli({"show", "--story", "1"}).out, expected + "\n") << c.scribusName;
    // Discarding the edits lets the next case open the fixture unchanged under the same name.
    EXPECT_EQ(cli({"close", "--discard"}).status, 0);
  }
}

// A glyph of another face puts that face on the characters it changed, so that Scribus
// shows the glyph asked for; the rest keeps its fonts.
TEST_F(HostTest, AGlyphOfAnotherFaceSetsThatFace) {
  // Both ids stand for the letter "e", so the text must stay the same and the font alone may
  // change.
  std::uint32_t boldE = glyphOf("DejaVu Sans", "Bold", 'e');
  std::uint32_t serifE = glyphOf("DejaVu Serif", "Bold", 'e');
  if (!boldE || !serifE) GTEST_SKIP() << "DejaVu Sans Bold and DejaVu Serif Bold are needed";
  auto file = open("styles.sla", fixture::bytes(fixture::path("styles.sla")));
  changeGlyphs(activate(), boldE, u"DejaVu Sans\tBold", serifE, u"DejaVu Serif\tBold");
  CliResult saved = cli({"save"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  // Starts from the fonts reported for the untouched fixture and alters just the entries the query
  // should hit, so a font changed anywhere else also fails the comparison.
  auto expected = reportedFonts();
  for (auto& [ch, font] : expected)
    if (ch == u'e' && font == "DejaVu Sans Bold") font = "DejaVu Serif Bold";

  auto reports = fixture::scribusReport({file});
  if (!reports) GTEST_SKIP() << "Scribus is not installed: the saved document was not reopened";
  const auto& report = (*reports)[0];
  ASSERT_TRUE(report.is_array() && report.size() == 1) << "Scribus did not open it";
  // The lists are compared position by position, so their lengths must agree first.
  ASSERT_EQ(report[0].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Paragraph ends are left out of the comparison of characters and fonts.
    if (expected[i].first == u'\r') continue;
    EXPECT_EQ(host::fromUtf8(report[0][i][0].get<std::string>())[0], expected[i].first) << i;
    EXPECT_EQ(report[0][i][3], expected[i].second) << i;
  }
}
#endif

}  // namespace
}  // namespace embedded_test
