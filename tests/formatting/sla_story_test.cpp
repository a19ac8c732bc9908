// Formatting queries on a Scribus story: the file written afterwards, read again, and
// what Scribus itself shows when it reopens it.
#include <gtest/gtest.h>

#include "fixture.h"
#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/sla/sla_story.h"
#include "host/text.h"
#include "support/temp_folder.h"

namespace fmt = host::embedded::formatting;
namespace sla = host::embedded::sla;
using fmt::Property;
using fmt::Settings;

namespace {

// Builds the settings for one side of a query. A property left out stays absent, which differs
// from one set to false: Underline given as false asks for the underline to be taken off, while no
// entry leaves it alone. A property listed twice keeps the later value.
Settings with(std::initializer_list<std::pair<Property, fmt::Value>> values) {
  Settings s;
  for (const auto& [p, v] : values) s[p] = v;
  return s;
}

using K = fmt::FormattedQuerySpec::Kind;

// Text to find and formatting to find may be given together or alone. An empty `findWhat` matches
// by `find` alone, and an empty `changeTo` beside a non-empty `change` keeps the found text: the
// rows that look for "plain" with no replacement still expect "plain" afterwards.
struct Query {
  K kind;
  std::u16string findWhat, changeTo;
  Settings find, change;
};

// The query on styles.sla's story; the file as saving writes it.
std::string run(const Query& q, const std::string& fixtureName = "styles.sla") {
  std::string original = fixture::bytes(fixture::path(fixtureName));
  sla::Document d = sla::read(original);
  sla::Story& story = d.stories.at(0);
  host::embedded::StoryText text(story.text);
  auto styles = std::make_shared<sla::DocumentStyles>(sla::DocumentStyles::of(d));
  if (auto why = fmt::missing(q.change, styles->sheet, styles->colours, styles->fonts))
    throw host::Error(host::ErrorCode::Change, *why);
  sla::SlaStoryFormatting f(d, story, text.units(), styles);
  std::unique_ptr<host::embedded::CompiledQuery> compiled;
  if (!q.findWhat.empty())
    compiled = q.kind == K::Text
                   ? host::embedded::compileText({q.findWhat, q.changeTo, true, false})
                   : host::embedded::compileGrep({q.findWhat, q.changeTo});
  fmt::FormattedQuerySpec spec{q.kind, compiled.get(), q.changeTo, q.find, q.change};
  auto pass = fmt::findAndReplace(spec, text, 0, text.units().size(), f);
  story.followEdits(pass.text.edits, text.units());
  fmt::applyFormatting(q.change, pass.matches, f);
  return sla::write(original, d, {text.units()});
}

// Each paragraph of the first story: "[text]{attributes}" per run, then its end.
std::vector<std::string> paragraphs(const std::string& file) {
  // Parses the file again instead of looking at the story in memory, so the comparison covers what
  // was saved and not just what the query left behind.
  sla::Document d = sla::read(file);
  const sla::Story& s = d.stories.at(0);
  // Turns an index into the document's attribute lists into text. An empty list prints nothing,
  // giving a plain "[ ]", but an attribute with an empty value still prints, so "FEATURES=" can be
  // told from no FEATURES at all.
  auto attrs = [&](std::uint32_t i) {
    std::string out;
    for (const auto& [k, v] : d.attributes[i].list) out += (out.empty() ? "" : " ") + k + "=" + v;
    return out.empty() ? out : "{" + out + "}";
  };
  // Starts with one open paragraph and opens another after each '\r', so a story with two
  // paragraph ends gives three entries, the last of them possibly empty.
  std::vector<std::string> out(1);
  for (std::size_t u = 0; u < s.text.size();) {
    if (s.text[u] == u'\r') {
      out.back() += "¶" + attrs(s.paragraphAttributesAt(u));
      out.emplace_back();
      ++u;
      continue;
    }
    // A run grows until a paragraph end or a different attribute index. Starting at `u + 1` takes
    // at least one unit, so the loop moves on even for a run of length one.
    std::size_t v = u + 1;
    while (v < s.text.size() && s.text[v] != u'\r' && s.attributesAt(v) == s.attributesAt(u)) ++v;
    out.back() += "[" + host::toUtf8(s.text.substr(u, v - u)) + "]" + attrs(s.attributesAt(u));
    u = v;
  }
  // The last paragraph has no '\r' to look its attributes up by, so they come from the end of
  // `paragraphStyles`. The "|" marks this in the output, as in "|{PARENT=Heading}".
  out.back() += "|" + attrs(s.paragraphStyles.back());
  return out;
}

// One row feeds two tests: `expected` is what the file stores, `scribus` what results once styles
// are resolved. In the first row the file gains just CPARENT=Bold, yet the font shown is "DejaVu
// Sans Bold".
struct Row {
  // Serves as the test's name and as the name of the file given to Scribus, so it must be unique
  // and made of letters, digits or underscores.
  const char* name;
  Query query;
  // The paragraphs the query changes, by number, as they are then; the others stay.
  std::vector<std::pair<std::size_t, std::string>> expected;
  // What Scribus shows for the first character of the last `word` once it reopens the file:
  // paragraph style, character style, font, size, colour ("" for none).
  std::u16string word;
  std::vector<std::string> scribus;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const std::string kCaption =
    "[Caption ][emph]{CPARENT=Emph}[ plain ][both]{CPARENT=Bold FONTSIZE=9 "
    "FCOLOR=Red}¶{PARENT=Caption}";

const std::vector<Row>& rows() {
  // Built on the first call, so it is ready when the suite is instantiated during static
  // initialisation. Paragraph numbers count from 0. In PointSizeOnAParagraphStyle the whole of
  // paragraph 1 matches by its style: runs without a size gain FONTSIZE=8, and "both" goes from 9
  // to 8 but keeps its CPARENT and FCOLOR.
  static const std::vector<Row> r = {
      {"CharacterStyle",
       {K::Text, u"plain", u"", {}, with({{Property::CharacterStyle, u"Bold"}})},
       {{1,
         "[Caption ][emph]{CPARENT=Emph}[ ][plain]{CPARENT=Bold}[ ][both]{CPARENT=Bold FONTSIZE=9 "
         "FCOLOR=Red}¶{PARENT=Caption}"}},
       u"plain",
       {"Caption", "Bold", "DejaVu Sans Bold", "14", "Black"}},
      {"NoCharacterStyleKeepsTheRunsOwn",
       {K::Grep, u"", u"", with({{Property::CharacterStyle, u"Bold"}}),
        with({{Property::CharacterStyle, std::u16string(fmt::kNoCharacterStyle)}})},
       {{0,
         "[Plain ][emph]{CPARENT=Emph}[ Note: ][big]{FONTSIZE=20}[ ][red]{FCOLOR=Red}[ "
         "][roman]{FONT="
         "Nimbus Roman Bold}[ ][under]{CPARENT=Under}[ ][strike]{CPARENT=Strike}[ ][caps]{CPARENT="
         "Caps}[ ][sup]{CPARENT=Sup}[ ][sub]{CPARENT=Sub}¶"},
        {1,
         "[Caption ][emph]{CPARENT=Emph}[ plain ][both]{FONTSIZE=9 FCOLOR=Red}¶{PARENT=Caption}"}},
       u"both",
       {"Caption", "", "DejaVu Sans Book", "9", "Red"}},
      {"ParagraphStyle",
       {K::Grep, u"huge", u"", {}, with({{Property::ParagraphStyle, u"Caption"}})},
       {{2, "[Heading ][under]{CPARENT=Under}[ huge]{FONTSIZE=30}|{PARENT=Caption}"}},
       u"Heading",
       {"Caption", "", "DejaVu Sans Book", "9", "Accent"}},
      {"PointSizeOnAParagraphStyle",
       {K::Grep, u"", u"", with({{Property::ParagraphStyle, u"Caption"}}),
        with({{Property::PointSize, 8.0}})},
       {{1,
         "[Caption ]{FONTSIZE=8}[emph]{CPARENT=Emph FONTSIZE=8}[ plain "
         "]{FONTSIZE=8}[both]{CPARENT=Bold "
         "FONTSIZE=8 FCOLOR=Red}¶{PARENT=Caption}"}},
       u"emph",
       {"Caption", "Emph", "DejaVu Serif Italic", "8", "Black"}},
      {"FontWithFace",
       {K::Text, u"huge", u"", {}, with({{Property::Font, u"Nimbus Roman\tItalic"}})},
       {{2,
         "[Heading ][under]{CPARENT=Under}[ ]{FONTSIZE=30}[huge]{FONT=Nimbus Roman Italic "
         "FONTSIZE=30}|{PARENT=Heading}"}},
       u"huge",
       {"Heading", "", "Nimbus Roman Italic", "30", "Black"}},
      {"FontStyleKeepsTheFamily",
       {K::Text, u"Heading", u"", {}, with({{Property::FontStyle, u"Oblique"}})},
       {{2,
         "[Heading]{FONT=DejaVu Sans Oblique}[ ][under]{CPARENT=Under}[ huge]{FONTSIZE=30}|{PARENT="
         "Heading}"}},
       u"Heading",
       {"Heading", "", "DejaVu Sans Oblique", "14", "Black"}},
      {"FillColorOnReplacedText",
       {K::Text, u"plain", u"PLAIN", {}, with({{Property::FillColor, u"Red"}})},
       {{1,
         "[Caption ][emph]{CPARENT=Emph}[ ][PLAIN]{FCOLOR=Red}[ ][both]{CPARENT=Bold FONTSIZE=9 "
         "FCOLOR=Red}¶{PARENT=Caption}"}},
       u"PLAIN",
       {"Caption", "", "DejaVu Sans Book", "9", "Red"}},
      {"FeaturesAdded",
       {K::Text,
        u"huge",
        u"",
        {},
        with({{Property::Underline, true},
              {Property::StrikeThru, true},
              {Property::Capitalization, u"allCaps"},
              {Property::Position, u"superscript"}})},
       {{2,
         "[Heading ][under]{CPARENT=Under}[ ]{FONTSIZE=30}[huge]{FONTSIZE=30 FEATURES=inherit "
         "underline strike superscript allcaps}|{PARENT=Heading}"}},
       u"huge",
       {"Heading", "", "DejaVu Sans Bold", "30", "Black"}},
      {"UnderlineRemovedFromAStyledRun",
       {K::Grep, u"", u"", with({{Property::Underline, true}}),
        with({{Property::Underline, false}})},
       {{0,
         "[Plain ][emph]{CPARENT=Emph}[ ][Note:]{CPARENT=Bold}[ ][big]{FONTSIZE=20}[ ][red]{FCOLOR="
         "Red}[ ][roman]{FONT=Nimbus Roman Bold}[ ][under]{CPARENT=Under FEATURES=}[ ][strike]{"
         "CPARENT=Strike}[ ][caps]{CPARENT=Caps}[ ][sup]{CPARENT=Sup}[ ][sub]{CPARENT=Sub}¶"},
        {2, "[Heading ][under]{CPARENT=Under FEATURES=}[ huge]{FONTSIZE=30}|{PARENT=Heading}"}},
       u"under",
       {"Heading", "Under", "DejaVu Sans Book", "12", "Black"}},
  };
  return r;
}

class SlaFormatting : public ::testing::TestWithParam<Row> {};

TEST_P(SlaFormatting, WrittenAsScribusWritesIt) {
  const Row& r = GetParam();
  auto before = paragraphs(fixture::bytes(fixture::path("styles.sla")));
  auto after = paragraphs(run(r.query));
  ASSERT_EQ(after.size(), before.size());
  // The expected paragraphs are laid over the old ones, so the loop below also catches a change to
  // a paragraph the query should have left alone.
  for (const auto& [p, text] : r.expected) before.at(p) = text;
  for (std::size_t p = 0; p < after.size(); ++p)
    EXPECT_EQ(after[p], before[p]) << "paragraph " << p;
}

INSTANTIATE_TEST_SUITE_P(Rows, SlaFormatting, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SlaFormatting, TheSavedStoryIsScribussForm) {
  // Looks at the raw XML, since `paragraphs` would hide the order of attributes and the way a
  // number is written.
  std::string out = run({K::Text, u"Note:", u"", {}, with({{Property::PointSize, 9.5}})});
  EXPECT_NE(out.find(R"(<ITEXT CPARENT="Bold" FONTSIZE="9.5" CH="Note:"/>)"), std::string::npos);
  // A match inside a paragraph restyles the whole paragraph. The default style leaves a bare trail
  // element with no PARENT, and the run's own FONTSIZE="30" survives.
  out = run(
      {K::Grep, u"huge", u"", {}, with({{Property::ParagraphStyle, u"Default Paragraph Style"}})});
  EXPECT_NE(out.find(R"(<ITEXT FONTSIZE="30" CH=" huge"/>)"
                     "\n                <trail/>"),
            std::string::npos);
}

TEST(SlaFormatting, WhatTheDocumentHasNot) {
  struct Case {
    Settings change;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {with({{Property::CharacterStyle, u"Strong"}}),
            "appliedCharacterStyle: the document has no character style \"Strong\""},
           {with({{Property::ParagraphStyle, u"Body"}}),
            "appliedParagraphStyle: the document has no paragraph style \"Body\""},
           {with({{Property::FillColor, u"Purple"}}),
            "fillColor: the document has no colour \"Purple\""},
           {with({{Property::Font, u"Nowhere Sans"}}),
            "appliedFont: no font \"Nowhere Sans\" is installed or in the document"},
       }) {
    try {
      run({K::Text, u"plain", u"", {}, c.change});
      ADD_FAILURE() << c.message;
    } catch (const host::Error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// Scribus reopens every file the rows wrote and shows each row's formatting.
TEST(SlaFormatting, ScribusShowsTheChanges) {
  support::TempFolder folder;
  std::vector<std::filesystem::path> files;
  for (const Row& r : rows())
    files.push_back(folder.write(std::string(r.name) + ".sla", run(r.query)));
  auto reports = fixture::scribusReport(files);
  if (!reports) GTEST_SKIP() << "Scribus is not installed";
  for (std::size_t i = 0; i < rows().size(); ++i) {
    const Row& r = rows()[i];
    SCOPED_TRACE(r.name);
    const auto& report = (*reports)[i];
    ASSERT_TRUE(report.is_array() && report.size() == 1) << "Scribus did not open it";
    std::u16string text;
    for (const auto& c : report[0]) text += host::fromUtf8(c[0].get<std::string>());
    auto at = text.rfind(r.word);
    ASSERT_NE(at, std::u16string::npos);
    const auto& c = report[0][at];
    auto name = [&](int k) { return c[k].is_null() ? std::string() : c[k].get<std::string>(); };
    std::string size = host::toUtf8(sla::formatNumber(c[4].get<double>()));
    EXPECT_EQ((std::vector<std::string>{name(1), name(2), name(3), size, name(5)}), r.scribus);
  }
}

}  // namespace
