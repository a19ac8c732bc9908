/*
 * Checks how one line of a query list is recognised and cut up, without a host. A line counts as a
 * query by its opening characters alone, while its kind needs the whole first field to match, so a
 * line can be a query and still name no kind. The fields come from splitting at tabs with nothing
 * trimmed or dropped, and fewer than four of them raise a FormatError whose exact text is checked.
 */
#include "engine/list_format.h"

#include <gtest/gtest.h>

#include "host/text.h"
#include "support/case_name.h"

namespace {

using engine::QueryKind;

// An empty kind has two uses: it is not looked at when query is false, and it is the expected
// answer when the line is a query whose first field matches no kind.
struct LineCase {
  const char16_t* line;
  bool query;
  std::optional<QueryKind> kind;  // of field 1, when the line is a query line
};

class ClassTest : public testing::TestWithParam<LineCase> {};

TEST_P(ClassTest, ClassAndKind) {
  const auto& c = GetParam();
  EXPECT_EQ(engine::isQueryLine(c.line), c.query);
  if (c.query) {
    // kindOf gets the first field alone. For "grepping" that is the whole line, as there is no
    // tab: it starts with "grep" but does not equal it, so no kind comes back.
    EXPECT_EQ(engine::kindOf(engine::splitAtTabs(c.line)[0]), c.kind);
  }
}

// The index goes into the name along with the line, which keeps rows apart even where their lines
// look alike.
INSTANTIATE_TEST_SUITE_P(
    Lines, ClassTest,
    testing::Values(
        LineCase{u"text\ta\tb\tc", true, QueryKind::Text},
        LineCase{u"grep\ta\tb\tc", true, QueryKind::Grep},
        LineCase{u"glyph\ta\tb\tc", true, QueryKind::Glyph},
        LineCase{u"Text\ta\tb\tc", false, {}},  // case counts
        LineCase{u"GREP\ta\tb\tc", false, {}},
        LineCase{u" text\ta\tb\tc", false, {}},  // keyword must start the line
        LineCase{u"\tgrep\ta\tb\tc", false, {}},
        LineCase{u"tex", false, {}},  // shorter than the keyword
        LineCase{u"glyp\ta\tb\tc", false, {}}, LineCase{u"", false, {}},
        LineCase{u"// text\ta\tb\tc", false, {}},     // no comment syntax: just not a keyword
        LineCase{u"\uFEFFtext\ta\tb\tc", false, {}},  // a byte-order mark hides the keyword
        LineCase{u"texts\ta\tb\tc", true, {}},        // query line that names no kind
        LineCase{u"text \ta\tb\tc", true, {}}, LineCase{u"grepping", true, {}},
        LineCase{u"glyphs\ta\tb\tc", true, {}}),
    [](const auto& info) { return support::caseName(info.index, info.param.line); });

struct FieldCase {
  const char16_t* line;
  std::vector<std::u16string> fields;  // the four fields used
};

class FieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, FourFieldsVerbatim) {
  const auto& c = GetParam();
  // The fields are copied into strings below so that they can be compared as one vector, which
  // checks their order as well as their text.
  auto f = engine::queryFields(c.line);
  EXPECT_EQ(
      (std::vector<std::u16string>{std::u16string(f.kind), std::u16string(f.findPreferences),
                                   std::u16string(f.changePreferences), std::u16string(f.options)}),
      c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FieldTest,
    testing::Values(
        FieldCase{u"text\t{findWhat:\"a\"}\t{changeTo:\"b\"}\t{}",
                  {u"text", u"{findWhat:\"a\"}", u"{changeTo:\"b\"}", u"{}"}},
        FieldCase{u"text\t\t\t", {u"text", u"", u"", u""}},                // empty fields kept
        FieldCase{u"grep\ta \t b\tc  ", {u"grep", u"a ", u" b", u"c  "}},  // nothing trimmed
        FieldCase{u"glyph\t1\t2\t3\t4\t5", {u"glyph", u"1", u"2", u"3"}},  // fields 5 and 6 unused
        FieldCase{u"text\t1\t2\t3\t",
                  {u"text", u"1", u"2", u"3"}},  // the fourth ends at the fourth tab
        FieldCase{u"texts \tx\ty\tz", {u"texts ", u"x", u"y", u"z"}}),
    [](const auto& info) { return support::caseName(info.index, info.param.line); });

TEST(QueryFields, FewerThanFourFieldsIsAnErrorThatCountsThem) {
  struct {
    const char16_t* line;
    const char* message;
  } cases[] = {
      {u"text", "the line has 1 tab-separated field; a query needs 4"},
      {u"text\ta", "the line has 2 tab-separated fields; a query needs 4"},
      {u"grep\ta\tb", "the line has 3 tab-separated fields; a query needs 4"},
      {u"texts\t\t", "the line has 3 tab-separated fields; a query needs 4"},
  };
  // Empty fields count, so "texts" followed by two tabs has three. That row also shows that a
  // first field naming no kind does not excuse a line from needing four fields. ADD_FAILURE lets
  // the remaining rows run.
  for (const auto& c : cases) {
    try {
      engine::queryFields(c.line);
      ADD_FAILURE() << host::toUtf8(c.line);
    } catch (const engine::FormatError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(SplitAtTabs, KeepsEveryPiece) {
  // There is one piece more than there are tabs: three tabs give four pieces, and an empty line
  // gives one empty piece. The pieces are views into the argument, so that text must outlive them.
  EXPECT_EQ(engine::splitAtTabs(u"a\t\tb\t"),
            (std::vector<std::u16string_view>{u"a", u"", u"b", u""}));
  EXPECT_EQ(engine::splitAtTabs(u""), (std::vector<std::u16string_view>{u""}));
}

}  // namespace
