// Query lines with formatting over a story: which matches are kept, what their text
// becomes and what formatting it ends up with.
#include <gtest/gtest.h>

#include "fixture.h"
#include "host/embedded/formatting/formatted_pass.h"
#include "host/text.h"

namespace fmt = host::embedded::formatting;
using fixture::Attributes;
using fmt::Property;
using fmt::Settings;
using host::embedded::Edit;
using host::embedded::StoryText;

namespace {

fmt::StyleSheet sheet() {
  fmt::StyleSheet s = fixture::defaultSheet();
  s.addCharacterStyle(fixture::characterStyle({{"CNAME", u"Bold"}, {"FONT", u"DejaVu Sans Bold"}}));
  s.addCharacterStyle(
      fixture::characterStyle({{"CNAME", u"Emph"}, {"FONT", u"DejaVu Sans Oblique"}}));
  s.addCharacterStyle(fixture::characterStyle({{"CNAME", u"Under"}, {"FEATURES", u"underline"}}));
  s.addParagraphStyle(fixture::paragraphStyle({{"NAME", u"Caption"}, {"FONTSIZE", u"9"}}));
  return s;
}

// A story as runs: each character carries its run's level, each paragraph its end's. Inserted text
// takes the attributes of the first character it replaces (or of the one before an insertion), as
// the Scribus model does.
struct FakeStory : fmt::StoryFormatting {
  StoryText text;
  std::vector<fmt::Level> runs;        // per unit
  std::vector<fmt::Level> paragraphs;  // per paragraph
  fmt::StyleSheet styles = sheet();
  fmt::FontCatalog catalog;

  std::size_t paragraphOf(std::size_t u) const {
    return static_cast<std::size_t>(std::count(
        text.units().begin(), text.units().begin() + static_cast<std::ptrdiff_t>(u), u'\r'));
  }
  fmt::Effective at(std::size_t u) const override {
    return styles.resolve(runs[u], paragraphs[paragraphOf(u)]);
  }
  std::size_t runEnd(std::size_t u) const override {
    std::size_t v = u + 1;
    while (v < runs.size() && runs[v] == runs[u] && text.units()[v - 1] != u'\r') ++v;
    return v;
  }
  const fmt::FontCatalog& fonts() const override { return catalog; }
  std::optional<std::string> check(const Settings& change, std::size_t s,
                                   std::size_t e) const override {
    for (std::size_t u = s; u < e; ++u) {
      fmt::Level copy = runs[u];
      if (auto why = fmt::applyToRun(change, copy, paragraphs[paragraphOf(u)], styles, catalog))
        return why;
    }
    return std::nullopt;
  }
  void apply(const Settings& change, const std::vector<Edit>& matches) override {
    for (const Edit& m : matches) {
      std::size_t s = m.newStart, e = m.newStart + m.newLength;
      for (std::size_t p = paragraphOf(s); p <= paragraphOf(e > s ? e - 1 : s); ++p)
        fmt::applyToParagraph(change, paragraphs[p], styles);
      for (std::size_t u = s; u < e; ++u)
        (void)fmt::applyToRun(change, runs[u], paragraphs[paragraphOf(u)], styles, catalog);
    }
  }
  void followEdits(const std::vector<Edit>& edits) {
    std::vector<fmt::Level> out;
    std::size_t old = 0;
    for (const Edit& e : edits) {
      out.insert(out.end(), runs.begin() + static_cast<std::ptrdiff_t>(old),
                 runs.begin() + static_cast<std::ptrdiff_t>(e.oldStart));
      fmt::Level take = e.oldLength  ? runs[e.oldStart]
                        : e.oldStart ? runs[e.oldStart - 1]
                                     : runs[0];
      out.insert(out.end(), e.newLength, take);
      old = e.oldStart + e.oldLength;
    }
    out.insert(out.end(), runs.begin() + static_cast<std::ptrdiff_t>(old), runs.end());
    runs = std::move(out);
  }

  // "[text]{A=v}" per run of equal attributes, "¶{PARENT=...}" per paragraph end, as
  // Scribus would write them.
  std::string show() const {
    std::string out;
    auto attrs = [](const fmt::Level& l) {
      Attributes a = fixture::attributes(l);
      std::string s;
      for (const auto& [k, v] : a) s += (s.empty() ? "" : " ") + k + "=" + host::toUtf8(v);
      return a.empty() ? std::string() : "{" + s + "}";
    };
    const auto& t = text.units();
    for (std::size_t u = 0; u < t.size();) {
      if (t[u] == u'\r') {
        out += "¶" + attrs(paragraphs[paragraphOf(u)]);
        ++u;
        continue;
      }
      std::size_t v = u + 1;
      while (v < t.size() && t[v] != u'\r' && runs[v] == runs[u]) ++v;
      out += "[" + host::toUtf8(t.substr(u, v - u)) + "]" + attrs(runs[u]);
      u = v;
    }
    return out;
  }
};

struct Run {
  std::u16string text;
  Attributes attributes;
};

FakeStory story(const std::vector<Run>& runs, std::vector<Attributes> paragraphs = {{}}) {
  FakeStory s;
  std::u16string t;
  for (const Run& r : runs) {
    t += r.text;
    s.runs.insert(s.runs.end(), r.text.size(), fixture::level(r.attributes));
  }
  s.text = StoryText(t);
  for (const auto& p : paragraphs) s.paragraphs.push_back(fixture::level(p));
  for (auto face : {u"Book", u"Bold", u"Oblique"}) s.catalog.add({u"DejaVu Sans", face});
  s.catalog.add({u"Nimbus Roman", u"Regular"});
  return s;
}

Settings with(std::initializer_list<std::pair<Property, fmt::Value>> values) {
  Settings s;
  for (const auto& [p, v] : values) s[p] = v;
  return s;
}

struct Row {
  const char* name;
  fmt::FormattedQuerySpec::Kind kind;
  // An empty findWhat finds stretches by formatting alone. An empty changeTo keeps the matched
  // text when change has settings and deletes it when change is empty.
  std::u16string findWhat, changeTo;
  Settings find, change;
  std::vector<Run> runs;
  std::vector<Attributes> paragraphs;
  std::string expected;
  std::size_t matches;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
// bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

using K = fmt::FormattedQuerySpec::Kind;
const Attributes kBold{{"CPARENT", u"Bold"}};
const Attributes kBig{{"FONTSIZE", u"20"}};
const Attributes kCaption{{"PARENT", u"Caption"}};

// AMatchPartlyFormattedIsNotOne: x+ takes all three x, the first is not bold, and the whole match
// is dropped instead of being cut to the bold part. UnderlineRemovedFromStyleAndRun: a gets
// underline from its style, so it needs an empty FEATURES to switch it off, while b loses its own
// FEATURES and so merges with c.
const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"CharacterStyleOnTheMatch",
       K::Text,
       u"Note:",
       u"",
       {},
       with({{Property::CharacterStyle, u"Bold"}}),
       {{u"A Note: here", {{"FCOLOR", u"Red"}}}},
       {{}},
       "[A ]{FCOLOR=Red}[Note:]{CPARENT=Bold FCOLOR=Red}[ here]{FCOLOR=Red}",
       1},
      {"FindFormattingFiltersMatches",
       K::Text,
       u"x",
       u"y",
       with({{Property::PointSize, 20.0}}),
       {},
       {{u"x ", {}}, {u"x", kBig}, {u" xx", {}}},
       {{}},
       "[x ][y]{FONTSIZE=20}[ xx]",
       1},
      {"AMatchPartlyFormattedIsNotOne",
       K::Grep,
       u"x+",
       u"y",
       with({{Property::CharacterStyle, u"Bold"}}),
       {},
       {{u"x", {}}, {u"xx", kBold}},
       {{}},
       "[x][xx]{CPARENT=Bold}",
       0},
      {"EmptyFindWhatChangesOnlyFormatting",
       K::Grep,
       u"",
       u"",
       with({{Property::ParagraphStyle, u"Caption"}}),
       with({{Property::PointSize, 8.0}}),
       {{u"Body\rCap", {}}, {u"tion", kBold}, {u"\rEnd", {}}},
       {{}, kCaption, {}},
       "[Body]¶[Cap]{FONTSIZE=8}[tion]{CPARENT=Bold FONTSIZE=8}¶{PARENT=Caption}[End]",
       1},
      {"EmptyFindWhatStopsAtParagraphEnds",
       K::Text,
       u"",
       u"X",
       with({{Property::PointSize, 20.0}}),
       {},
       {{u"a", {}}, {u"bc\rde", kBig}, {u"f", {}}},
       {{}, {}},
       "[a][X]{FONTSIZE=20}¶[X]{FONTSIZE=20}[f]",
       2},
      {"EmptyFindWhatGrepTemplate",
       K::Grep,
       u"",
       u"<$0>",
       with({{Property::CharacterStyle, u"Bold"}}),
       with({{Property::CharacterStyle, std::u16string(fmt::kNoCharacterStyle)}}),
       {{u"a ", {}}, {u"bold", kBold}, {u" c", {}}},
       {{}},
       "[a <bold> c]",
       1},
      {"EmptyChangeToWithoutFormattingDeletes",
       K::Text,
       u"x",
       u"",
       with({{Property::Underline, true}}),
       {},
       {{u"ax", {}}, {u"x", {{"CPARENT", u"Under"}}}, {u"b", {}}},
       {{}},
       "[axb]",
       1},
      {"ReplacedTextTakesTheChange",
       K::Text,
       u"colour",
       u"color",
       {},
       with({{Property::FillColor, u"Blue"}}),
       {{u"the colour", {}}},
       {{}},
       "[the ][color]{FCOLOR=Blue}",
       1},
      {"UnderlineRemovedFromStyleAndRun",
       K::Grep,
       u"",
       u"",
       with({{Property::Underline, true}}),
       with({{Property::Underline, false}}),
       {{u"a", {{"CPARENT", u"Under"}}}, {u"b", {{"FEATURES", u"inherit underline"}}}, {u"c", {}}},
       {{}},
       "[a]{CPARENT=Under FEATURES=}[bc]",
       1},
      {"ParagraphStyleOnEveryParagraphTouched",
       K::Grep,
       u"a\\rb",
       u"",
       {},
       with({{Property::ParagraphStyle, u"Caption"}}),
       {{u"xa\rbx\rc", {}}},
       {{}, {}, {}},
       "[xa]¶{PARENT=Caption}[bx]¶{PARENT=Caption}[c]",
       1},
      {"FontFamilyKeepsTheFace",
       K::Text,
       u"b",
       u"",
       {},
       with({{Property::Font, u"Nimbus Roman"}}),
       {{u"ab", kBold}},
       {{}},
       "[a]{CPARENT=Bold}[b]{CPARENT=Bold FONT=Nimbus Roman Regular}",
       1},
  };
  return r;
}

class FormattedPass : public ::testing::TestWithParam<Row> {};

TEST_P(FormattedPass, Runs) {
  const Row& r = GetParam();
  FakeStory s = story(r.runs, r.paragraphs);
  std::unique_ptr<host::embedded::CompiledQuery> q;
  // With an empty findWhat q stays null, which leaves the pass to search by the find settings.
  if (!r.findWhat.empty())
    q = r.kind == K::Text ? host::embedded::compileText({r.findWhat, r.changeTo, true, false})
                          : host::embedded::compileGrep({r.findWhat, r.changeTo});
  // The spec holds a plain pointer to the query, so q has to outlive the pass.
  fmt::FormattedQuerySpec spec{r.kind, q.get(), r.changeTo, r.find, r.change};
  auto pass = fmt::findAndReplace(spec, s.text, 0, s.text.units().size(), s);
  // The text has changed by now but runs still has its old length; it must follow the edits before
  // formatting is written at the new positions.
  s.followEdits(pass.text.edits);
  fmt::applyFormatting(r.change, pass.matches, s);
  EXPECT_EQ(s.show(), r.expected);
  EXPECT_EQ(pass.matches.size(), r.matches);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, FormattedPass, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormattedPassFailure, AChangeThatCannotApplyChangesNothing) {
  FakeStory s = story({{u"one ", {}}, {u"two", {{"FONT", u"Nimbus Roman Regular"}}}});
  auto q = host::embedded::compileGrep({u"\\w+", u"X"});
  fmt::FormattedQuerySpec spec{
      K::Grep, q.get(), u"X", {}, with({{Property::FontStyle, u"Oblique"}})};
  try {
    fmt::findAndReplace(spec, s.text, 0, s.text.units().size(), s);
    FAIL() << "no failure";
  } catch (const host::Error& e) {
    EXPECT_STREQ(e.what(),
                 "fontStyle: no font \"Nimbus Roman\tOblique\" is installed or in the document");
  }
  EXPECT_EQ(s.show(), "[one ][two]{FONT=Nimbus Roman Regular}");
}

// The runs an empty findWhat finds take the change template as the user wrote it: its
// codes are read once, and an error counts the user's characters.
TEST(FormattedPassFailure, TheTemplateOfFormattedRunsIsReadAsWritten) {
  FakeStory s = story({{u"one ", {}}, {u"two", kBold}});
  fmt::FormattedQuerySpec spec{
      K::Grep, nullptr, u"~_\\q", with({{Property::CharacterStyle, u"Bold"}}), {}};
  try {
    fmt::findAndReplace(spec, s.text, 0, s.text.units().size(), s);
    FAIL() << "no failure";
  } catch (const host::Error& e) {
    EXPECT_STREQ(e.what(), "changeTo: unknown escape \"\\q\" at offset 2");
  }
  EXPECT_EQ(s.show(), "[one ][two]{CPARENT=Bold}");
}

}  // namespace
