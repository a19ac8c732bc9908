// Effective formatting against what Scribus itself reports, and the find and change
// rules on top of it.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "host/embedded/formatting/formatting.h"
#include "host/text.h"
#include "fixture.h"
#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/sla/sla_formatting.h"
#include "host/embedded/formats/sla/sla_story.h"

namespace fmt = host::embedded::formatting;
namespace sla = host::embedded::sla;
using fixture::Attributes;
using fixture::level;
using fmt::Property;
using fmt::Settings;

namespace {

std::u16string u16(const std::string& s) { return host::fromUtf8(s); }

// The characters of a fixture's first story with their run's and paragraph's attributes.
struct Character {
  char16_t ch;
  fmt::Level run, paragraph;
};

struct Fixture {
  fmt::StyleSheet sheet;
  std::vector<Character> story;
};

Fixture read(const std::string& name) {
  Fixture f;
  auto d = host::embedded::sla::read(fixture::bytes(fixture::path(name)));
  for (const auto& c : d.characterStyles) f.sheet.addCharacterStyle(sla::characterStyleOf(c.list));
  for (const auto& p : d.paragraphStyles) f.sheet.addParagraphStyle(sla::paragraphStyleOf(p.list));
  const auto& s = d.stories.at(0);
  for (std::size_t u = 0; u < s.text.size(); ++u)
    f.story.push_back({s.text[u], sla::levelOf(d.attributes[s.attributesAt(u)].list),
                       sla::levelOf(d.attributes[s.paragraphAttributesAt(u)].list)});
  return f;
}

// styles.sla and what Scribus's API reported for every character of it
// (fixtures/make_styles.py, fixtures/report_styles.py).
TEST(Resolver, AgreesWithScribusOnEveryCharacter) {
  Fixture doc = read("styles.sla");
  std::ifstream in(fixture::path("styles.sla.attributes.json"));
  nlohmann::json reported = nlohmann::json::parse(in);
  ASSERT_EQ(reported.size(), 1u);
  const auto& chars = reported[0];
  ASSERT_EQ(chars.size(), doc.story.size());
  // Each reported entry is an array: 0 the character, 1 its paragraph style, 2 its character
  // style, 3 the font, 4 the size, 5 the fill colour.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto& c = doc.story[i];
    // An assert, because one shifted character would make the later comparisons pair up unrelated
    // characters.
    ASSERT_EQ(u16(chars[i][0].get<std::string>()), std::u16string(1, c.ch)) << i;
    if (c.ch == u'\r') continue;
    fmt::Effective e = doc.sheet.resolve(c.run, c.paragraph);
    // A null in the report means that nothing is named there; none is what resolve has to give in
    // that case, such as the default paragraph style's name.
    auto name = [&](int k, std::u16string none) {
      return chars[i][k].is_null() ? none : u16(chars[i][k].get<std::string>());
    };
    SCOPED_TRACE("character " + std::to_string(i));
    EXPECT_EQ(e.paragraphStyle, name(1, doc.sheet.defaultParagraphStyle()));
    EXPECT_EQ(e.characterStyle, name(2, std::u16string(fmt::kNoCharacterStyle)));
    EXPECT_EQ(e.font, name(3, u""));
    EXPECT_EQ(e.pointSize, chars[i][4].get<double>());
    EXPECT_EQ(e.fillColor, name(5, u""));
  }
}

// Scribus's API cannot read features back; these are the styles Scribus wrote for
// features="underline" and features="inherit,strike", and the runs it styled with them.
TEST(Resolver, FeaturesOfTheFixtureRuns) {
  Fixture doc = read("styles.sla");
  auto featuresAt = [&](std::size_t i) {
    const auto& c = doc.story[i];
    return doc.sheet.resolve(c.run, c.paragraph).features;
  };
  std::u16string text;
  // One unit per story entry, so an offset found in text is also an index into doc.story.
  for (const auto& c : doc.story) text += c.ch;
  struct Row {
    std::u16string word;
    std::vector<std::u16string> features;
  };
  for (const Row& r : std::vector<Row>{{u"under", {u"underline"}},
                                       {u"strike", {u"strike"}},
                                       {u"caps", {u"allcaps"}},
                                       {u"sup", {u"superscript"}},
                                       {u"sub", {u"subscript"}},
                                       {u"Plain", {}}}) {
    // The first occurrence counts and its first character stands for the word, so the same letters
    // must not turn up earlier in the story.
    auto at = text.find(r.word);
    ASSERT_NE(at, std::u16string::npos);
    EXPECT_EQ(featuresAt(at), r.features) << host::toUtf8(r.word);
  }
}

// What Scribus's scripting cannot make: parents of styles, features that replace or
// add to a parent's, a cycle of parents.
fmt::StyleSheet chainedSheet() {
  fmt::StyleSheet s = fixture::defaultSheet();
  s.addCharacterStyle(fixture::characterStyle(
      {{"CNAME", u"Base"}, {"FONTSIZE", u"10"}, {"FEATURES", u"underline"}}));
  s.addCharacterStyle(fixture::characterStyle(
      {{"CNAME", u"Adds"}, {"CPARENT", u"Base"}, {"FEATURES", u"inherit strike"}}));
  s.addCharacterStyle(fixture::characterStyle(
      {{"CNAME", u"Replaces"}, {"CPARENT", u"Base"}, {"FEATURES", u"allcaps"}}));
  s.addCharacterStyle(fixture::characterStyle({{"CNAME", u"LoopA"}, {"CPARENT", u"LoopB"}}));
  s.addCharacterStyle(fixture::characterStyle({{"CNAME", u"LoopB"}, {"CPARENT", u"LoopA"}}));
  s.addParagraphStyle(
      fixture::paragraphStyle({{"NAME", u"Body"}, {"FONTSIZE", u"9"}, {"FCOLOR", u"Blue"}}));
  s.addParagraphStyle(fixture::paragraphStyle(
      {{"NAME", u"Note"}, {"PARENT", u"Body"}, {"FONT", u"DejaVu Serif Book"}}));
  s.addParagraphStyle(
      fixture::paragraphStyle({{"NAME", u"Boxed"}, {"PARENT", u"Body"}, {"CPARENT", u"Adds"}}));
  return s;
}

TEST(Resolver, ParentsOfStyles) {
  fmt::StyleSheet s = chainedSheet();
  struct Row {
    Attributes run, paragraph;
    std::u16string font;
    double size;
    std::u16string colour;
    std::vector<std::u16string> features;
  };
  const std::vector<Row> rows = {
      {{{"CPARENT", u"Adds"}}, {}, u"DejaVu Sans Book", 10, u"Black", {u"strike", u"underline"}},
      {{{"CPARENT", u"Replaces"}}, {}, u"DejaVu Sans Book", 10, u"Black", {u"allcaps"}},
      // A run without a character style takes the paragraph style and its parents.
      {{}, {{"PARENT", u"Note"}}, u"DejaVu Serif Book", 9, u"Blue", {}},
      // A paragraph style's character style comes before its parent paragraph style.
      {{}, {{"PARENT", u"Boxed"}}, u"DejaVu Sans Book", 10, u"Black", {u"strike", u"underline"}},
      // A run with a character style does not see the paragraph style.
      {{{"CPARENT", u"Base"}},
       {{"PARENT", u"Note"}},
       u"DejaVu Sans Book",
       10,
       u"Black",
       {u"underline"}},
      {{{"CPARENT", u"Base"}, {"FEATURES", u"inherit strike"}, {"FCOLOR", u"Red"}},
       {},
       u"DejaVu Sans Book",
       10,
       u"Red",
       {u"strike", u"underline"}},
      // As Scribus renders it: a list without "inherit", even an empty one, replaces.
      {{{"CPARENT", u"Base"}, {"FEATURES", u""}}, {}, u"DejaVu Sans Book", 10, u"Black", {}},
      {{{"CPARENT", u"LoopA"}}, {}, u"DejaVu Sans Book", 12, u"Black", {}},
      {{{"CPARENT", u"Gone"}}, {}, u"DejaVu Sans Book", 12, u"Black", {}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    fmt::Effective e = s.resolve(level(rows[i].run), level(rows[i].paragraph));
    EXPECT_EQ(e.font, rows[i].font) << i;
    EXPECT_EQ(e.pointSize, rows[i].size) << i;
    EXPECT_EQ(e.fillColor, rows[i].colour) << i;
    auto f = e.features;
    std::sort(f.begin(), f.end());
    EXPECT_EQ(f, rows[i].features) << i;
  }
}

// DejaVu Sans is a prefix of DejaVu Sans Mono, and Bold of Bold Oblique, so names must be split at
// the right word. Nimbus Roman has neither Bold nor Oblique, which the failing changes below rely
// on.
fmt::FontCatalog fonts() {
  fmt::FontCatalog c;
  for (auto face : {u"Book", u"Bold", u"Oblique", u"Bold Oblique"}) c.add({u"DejaVu Sans", face});
  c.add({u"DejaVu Sans Mono", u"Book"});
  c.add({u"Nimbus Roman", u"Regular"});
  c.add({u"Nimbus Roman", u"Italic"});
  return c;
}

Settings with(std::initializer_list<std::pair<Property, fmt::Value>> values) {
  Settings s;
  for (const auto& [p, v] : values) s[p] = v;
  return s;
}

TEST(Formatting, FindMatchesEffectiveValues) {
  fmt::Effective e;
  e.paragraphStyle = u"Caption";
  e.characterStyle = u"Emph";
  e.font = u"DejaVu Sans Bold Oblique";
  e.pointSize = 9.5;
  e.features = {u"underline", u"superscript"};
  e.fillColor = u"Accent";
  struct Row {
    Settings find;
    bool match;
  };
  // Every setting must hold: the last row fails on the colour although underline matches. A font
  // is a family, or a family and a face joined by a tab. The family alone matches whatever the
  // face, but neither a shorter family (DejaVu) nor a shorter face (Bold for Bold Oblique) does.
  // false and "normal" ask for absence: StrikeThru false matches because strike is not listed,
  // Position normal fails because superscript is.
  const std::vector<Row> rows = {
      {with({{Property::ParagraphStyle, u"Caption"}}), true},
      {with({{Property::ParagraphStyle, u"Default Paragraph Style"}}), false},
      {with({{Property::CharacterStyle, u"Emph"}, {Property::PointSize, 9.5}}), true},
      {with({{Property::CharacterStyle, std::u16string(fmt::kNoCharacterStyle)}}), false},
      {with({{Property::Font, u"DejaVu Sans"}}), true},
      {with({{Property::Font, u"DejaVu Sans\tBold Oblique"}}), true},
      {with({{Property::Font, u"DejaVu Sans\tBold"}}), false},
      {with({{Property::Font, u"DejaVu"}}), false},
      {with({{Property::FontStyle, u"Bold Oblique"}}), true},
      {with({{Property::PointSize, 9.0}}), false},
      {with({{Property::Underline, true}, {Property::StrikeThru, false}}), true},
      {with({{Property::Underline, false}}), false},
      {with({{Property::Capitalization, u"normal"}}), true},
      {with({{Property::Capitalization, u"allCaps"}}), false},
      {with({{Property::Position, u"superscript"}}), true},
      {with({{Property::Position, u"normal"}}), false},
      {with({{Property::FillColor, u"Accent"}}), true},
      {with({{Property::FillColor, u"Black"}, {Property::Underline, true}}), false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(fmt::matches(rows[i].find, e, fonts()), rows[i].match) << i;
}

TEST(Formatting, ChangeWritesTheRunsOwnAttributes) {
  fmt::StyleSheet s = chainedSheet();
  s.addCharacterStyle(fixture::characterStyle({{"CNAME", u"Bold"}, {"FONT", u"DejaVu Sans Bold"}}));
  struct Row {
    Settings change;
    Attributes before, after;
  };
  const std::vector<Row> rows = {
      // A character style keeps what the run overrides.
      {with({{Property::CharacterStyle, u"Bold"}}),
       {{"FCOLOR", u"Red"}, {"FONTSIZE", u"9"}},
       {{"CPARENT", u"Bold"}, {"FCOLOR", u"Red"}, {"FONTSIZE", u"9"}}},
      {with({{Property::CharacterStyle, std::u16string(fmt::kNoCharacterStyle)}}),
       {{"CPARENT", u"Bold"}, {"FCOLOR", u"Red"}},
       {{"FCOLOR", u"Red"}}},
      {with({{Property::PointSize, 8.0}, {Property::FillColor, u"Blue"}}),
       {},
       {{"FONTSIZE", u"8"}, {"FCOLOR", u"Blue"}}},
      {with({{Property::PointSize, 10.25}}), {}, {{"FONTSIZE", u"10.25"}}},
      // A family alone keeps the run's face where the family has it...
      {with({{Property::Font, u"DejaVu Sans"}}),
       {{"FONT", u"DejaVu Sans Mono Book"}},
       {{"FONT", u"DejaVu Sans Book"}}},
      // ... and takes the family's plain face where it has not.
      {with({{Property::Font, u"Nimbus Roman"}}),
       {{"FONT", u"DejaVu Sans Bold"}},
       {{"FONT", u"Nimbus Roman Regular"}}},
      {with({{Property::Font, u"Nimbus Roman\tItalic"}}), {}, {{"FONT", u"Nimbus Roman Italic"}}},
      {with({{Property::FontStyle, u"Bold Oblique"}}), {}, {{"FONT", u"DejaVu Sans Bold Oblique"}}},
      // Features: added to what the styles give, or listed in full when one is taken away.
      {with({{Property::Underline, true}}), {}, {{"FEATURES", u"inherit underline"}}},
      {with({{Property::Underline, true}, {Property::Position, u"subscript"}}),
       {{"FEATURES", u"inherit superscript"}},
       {{"FEATURES", u"inherit underline subscript"}}},
      {with({{Property::Underline, false}}), {{"FEATURES", u"inherit underline"}}, {}},
      {with({{Property::Underline, false}}),
       {{"CPARENT", u"Adds"}},
       {{"CPARENT", u"Adds"}, {"FEATURES", u"strike"}}},
      {with({{Property::StrikeThru, true}}), {{"CPARENT", u"Adds"}}, {{"CPARENT", u"Adds"}}},
      {with({{Property::Capitalization, u"allCaps"}, {Property::Position, u"normal"}}),
       {{"CPARENT", u"Base"}, {"FEATURES", u"inherit superscript"}},
       {{"CPARENT", u"Base"}, {"FEATURES", u"inherit allcaps"}}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    fmt::Level run = level(rows[i].before);
    EXPECT_EQ(fmt::applyToRun(rows[i].change, run, {}, s, fonts()), std::nullopt) << i;
    EXPECT_EQ(fixture::attributes(run), rows[i].after) << i;
  }
}

TEST(Formatting, ChangeThatCannotApply) {
  fmt::StyleSheet s = chainedSheet();
  std::vector<std::u16string> colours = {u"Black", u"Blue"};
  struct Row {
    Settings change;
    std::string message;
  };
  const std::vector<Row> rows = {
      {with({{Property::ParagraphStyle, u"Caption"}}),
       "appliedParagraphStyle: the document has no paragraph style \"Caption\""},
      {with({{Property::CharacterStyle, u"Bold"}}),
       "appliedCharacterStyle: the document has no character style \"Bold\""},
      {with({{Property::FillColor, u"Red"}}), "fillColor: the document has no colour \"Red\""},
      {with({{Property::Font, u"Nowhere Sans"}}),
       "appliedFont: no font \"Nowhere Sans\" is installed or in the document"},
      {with({{Property::Font, u"Nimbus Roman\tBold"}}),
       "appliedFont: no font \"Nimbus Roman\tBold\" is installed or in the document"},
      {with({{Property::Font, u"Nimbus Roman"}, {Property::FontStyle, u"Oblique"}}),
       "appliedFont: no font \"Nimbus Roman\tOblique\" is installed or in the document"},
  };
  for (const auto& r : rows) EXPECT_EQ(fmt::missing(r.change, s, colours, fonts()), r.message);
  EXPECT_EQ(fmt::missing(with({{Property::CharacterStyle, std::u16string(fmt::kNoCharacterStyle)},
                               {Property::ParagraphStyle, u"Body"},
                               {Property::Font, u"Nimbus Roman"},
                               {Property::FillColor, u"Blue"}}),
                         s, colours, fonts()),
            std::nullopt);

  // A face the run's own family lacks is found per run, and leaves the run alone.
  fmt::Level run = level({{"FONT", u"Nimbus Roman Regular"}});
  EXPECT_EQ(fmt::applyToRun(with({{Property::FontStyle, u"Oblique"}}), run, {}, s, fonts()),
            "fontStyle: no font \"Nimbus Roman\tOblique\" is installed or in the document");
  EXPECT_EQ(fixture::attributes(run), (Attributes{{"FONT", u"Nimbus Roman Regular"}}));

  // A font only the document names can be applied.
  fmt::FontCatalog withDocument = fonts();
  withDocument.addDocumentFont(u"Gone Serif Bold");
  EXPECT_EQ(fmt::missing(with({{Property::Font, u"Gone Serif\tBold"}}), s, colours, withDocument),
            std::nullopt);
}

TEST(Formatting, ParagraphStyleGoesOnTheParagraphEnd) {
  fmt::StyleSheet s = chainedSheet();
  sla::OrderedAttributes para = {{"PARENT", "Body"}, {"ALIGN", "1"}};
  auto change = [&](std::u16string style) {
    Settings c = with({{Property::ParagraphStyle, style}});
    fmt::Level l = sla::levelOf(para);
    fmt::applyToParagraph(c, l, s);
    sla::updateOrdered(l, c, "para", para);
  };
  change(u"Note");
  EXPECT_EQ(para, (sla::OrderedAttributes{{"PARENT", "Note"}, {"ALIGN", "1"}}));
  // Scribus writes the default style as no PARENT at all.
  change(u"Default Paragraph Style");
  EXPECT_EQ(para, (sla::OrderedAttributes{{"ALIGN", "1"}}));
}

TEST(Formatting, AttributesGoWhereScribusWritesThem) {
  sla::OrderedAttributes run = {{"CPARENT", "Bold"}, {"FSHADE", "80"}, {"KERN", "1"}};
  fmt::Level a = sla::levelOf(run);
  a.characterStyle.reset();
  a.colour = u"Röt";
  a.size = 8;
  sla::updateOrdered(a,
                     with({{Property::CharacterStyle, std::u16string(fmt::kNoCharacterStyle)},
                           {Property::FillColor, u"Röt"},
                           {Property::PointSize, 8.0}}),
                     "ITEXT", run);
  EXPECT_EQ(run,
            (sla::OrderedAttributes{
                {"FONTSIZE", "8"}, {"FCOLOR", "R\xc3\xb6t"}, {"FSHADE", "80"}, {"KERN", "1"}}));
  // On a paragraph end only its style changes; its own attributes stay where they were,
  // as written, whatever else the change sets on runs.
  sla::OrderedAttributes para = {{"ALIGN", "1"}, {"FONTSIZE", "9.0"}};
  fmt::Level p = sla::levelOf(para);
  p.paragraphStyle = u"Caption";
  p.size = 7;
  sla::updateOrdered(p, with({{Property::ParagraphStyle, u"Caption"}, {Property::PointSize, 7.0}}),
                     "para", para);
  EXPECT_EQ(para,
            (sla::OrderedAttributes{{"PARENT", "Caption"}, {"ALIGN", "1"}, {"FONTSIZE", "9.0"}}));
}

// The README's table of properties is the code's table.
TEST(Formatting, TheReadmeTableIsTheCodes) {
  std::string readme = fixture::bytes(fixture::path("../../../README.md"));
  for (const auto& d : fmt::properties()) {
    std::string row = std::string("| `") + d.name + "` |";
    auto at = readme.find(row);
    ASSERT_NE(at, std::string::npos) << d.name;
    std::string line = readme.substr(at, readme.find('\n', at) - at);
    const sla::AttributePlace& place = sla::placeOf(d.property);
    EXPECT_NE(line.find(std::string("| `") + place.attribute + "` on `" + place.element + "` |"),
              std::string::npos)
        << line;
  }
}

TEST(Formatting, ValuesScriptsMayGive) {
  struct Row {
    const char* property;
    fmt::Value value;
    std::string error;  // empty: accepted
  };
  // Values are not converted: the string "8" is no size and 1.0 is no boolean. A wrong string is
  // quoted in the message, a value of the wrong type is not. "FillColor" finds the property the
  // other messages call fillColor, so a capital first letter is accepted.
  const std::vector<Row> rows = {
      {"pointSize", 8.0, ""},
      {"pointSize", 0.5, "changeTextPreferences.pointSize must be a number from 1 to 512"},
      {"pointSize", u"8", "changeTextPreferences.pointSize must be a number"},
      {"underline", 1.0, "changeTextPreferences.underline must be true or false"},
      {"position", u"superscript", ""},
      {"position", u"raised",
       "changeTextPreferences.position must be one of normal, superscript, subscript, not "
       "\"raised\""},
      {"capitalization", true,
       "changeTextPreferences.capitalization must be one of normal, allCaps"},
      {"appliedCharacterStyle", u"",
       "changeTextPreferences.appliedCharacterStyle must name a style, not be empty"},
      {"FillColor", u"Red", ""},
  };
  for (const auto& r : rows) {
    const fmt::PropertyDef* d = fmt::findProperty(r.property);
    ASSERT_NE(d, nullptr) << r.property;
    std::string error;
    auto v = fmt::accept(*d, r.value, "changeTextPreferences", error);
    EXPECT_EQ(v.has_value(), r.error.empty()) << r.property;
    EXPECT_EQ(error, r.error) << r.property;
  }
  EXPECT_EQ(fmt::findProperty("kerning"), nullptr);
}

TEST(Formatting, InstalledFontsSplitScribusNames) {
  fmt::FontCatalog installed = fmt::FontCatalog::installed();
  if (!installed.knowsFamily(u"DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
  // The longer family has to win: splitting after DejaVu Sans would leave "Mono Bold" as the face.
  EXPECT_EQ(installed.split(u"DejaVu Sans Mono Bold"),
            (fmt::FontName{u"DejaVu Sans Mono", u"Bold"}));
  EXPECT_EQ(installed.split(u"DejaVu Sans Bold Oblique"),
            (fmt::FontName{u"DejaVu Sans", u"Bold Oblique"}));
  EXPECT_TRUE(installed.knows(u"DejaVu Serif Italic"));
  EXPECT_EQ(installed.plainFace(u"DejaVu Serif")->face, u"Book");
}

}  // namespace
