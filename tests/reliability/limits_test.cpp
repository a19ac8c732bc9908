// Every query bounded, each by a setting of settings.json that its message names: the
// time a pass of any kind may take, and how large a change may make a document. A line
// past a limit fails at that line with the document as it was, and the run goes on to
// report it like any other failed line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/embedded/formatting/formatted_pass.h"
#include "support/tool_run.h"

namespace reliability {
namespace {

using support::ToolRun;

std::string repeated(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Limits, ALineThatPassesALimitFailsAtItsLineAndChangesNothing) {
  struct Row {
    const char* what;
    std::string document, settings, line, said;
  };
  // A search stopped by the time limit is the query's fault, not the change's.
  const std::string timeLimit =
      "the query failed: findWhat: the search did not finish within the time limit of 0.05 seconds "
      "(queryTimeLimitSeconds in settings.json) and was stopped";
  const std::string growth = "would grow past its size limit of ";
  const Row rows[] = {
      // Lines one character too short: at every place the query tries 9,999 of them.
      {"a text query of 10,000 wildcards", repeated(std::string(9'999, 'x') + "\n", 20),
       R"({"queryTimeLimitSeconds": 0.05})",
       "text\t{findWhat:\"" + repeated("^?", 10'000) + "\"}\t{changeTo:\"y\"}\t{}", timeLimit},
      {"a glyph query over 40 MB", std::string(40'000'000, 'a') + "\n",
       R"({"queryTimeLimitSeconds": 0.05})",
       "glyph\t{appliedFont:\"DejaVu Sans\", glyphID:68}\t{glyphID:82}\t{}", timeLimit},
      {"$0 a hundred thousand times over a small document", repeated("one two three\n", 400), "",
       "grep\t{findWhat:\"\\\\w+\"}\t{changeTo:\"$0\".repeat(1e5)}\t{}",
       growth + "64 MB of text (16 times its size when opened, at least 64 MB: "
                "documentGrowthLimit and documentSizeLimitMegabytes in settings.json)"},
      {"a long text change past a lowered limit", repeated("one two three\n", 400),
       R"({"documentSizeLimitMegabytes": 1})",
       "text\t{findWhat:\"two\"}\t{changeTo:\"w\".repeat(5000)}\t{}", growth + "1 MB of text"},
      {"growth past the factor of a large document", std::string(4'000'000, 'a') + "\n",
       R"({"documentGrowthLimit": 2, "documentSizeLimitMegabytes": 1})",
       "grep\t{findWhat:\"a\"}\t{changeTo:\"bbb\"}\t{}",
       growth + "7.629 MB of text (2 times its size when opened, at least 1 MB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ToolRun tool(row.document, row.settings);
    EXPECT_EQ(tool.run(row.line + "\n"), 1);
    auto boxes = tool.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Cleanup.txt:1: ", 0), 0u) << boxes[0].substr(0, 300);
    EXPECT_NE(boxes[0].find(row.said), std::string::npos) << boxes[0].substr(0, 400);
    EXPECT_TRUE(tool.document() == row.document);
    EXPECT_TRUE(tool.settingsPutBack());
  }
}

// A paragraph of one-character runs, every other one in 12 pt: a formatting query with
// an empty findWhat finds each 12 pt run, in time linear in the runs (it once looked for
// the paragraph's end at every run), and within its time limit like any other pass.
class AlternatingRuns final : public host::embedded::formatting::StoryFormatting {
 public:
  host::embedded::formatting::Effective at(std::size_t u) const override {
    host::embedded::formatting::Effective e;
    e.pointSize = u % 2 ? 10 : 12;
    return e;
  }
  std::size_t runEnd(std::size_t u) const override { return u + 1; }
  const host::embedded::formatting::FontCatalog& fonts() const override { return fonts_; }
  std::optional<std::string> check(const host::embedded::formatting::Settings&, std::size_t,
                                   std::size_t) const override {
    return std::nullopt;
  }
  void apply(const host::embedded::formatting::Settings&,
             const std::vector<host::embedded::Edit>&) override {}

 private:
  host::embedded::formatting::FontCatalog fonts_;
};

TEST(Limits, AFormattingPassIsLinearInTheRunsOfAParagraphAndTimeLimited) {
  namespace fmt = host::embedded::formatting;
  fmt::FormattedQuerySpec spec;
  spec.kind = fmt::FormattedQuerySpec::Kind::Text;
  spec.find[fmt::Property::PointSize] = 12.0;
  spec.changeTo = u"x";
  AlternatingRuns runs;
  {
    host::embedded::StoryText story(std::u16string(400'000, u'a'));
    fmt::FormattedPass pass = fmt::findAndReplace(spec, story, 0, 400'000, runs);
    EXPECT_EQ(pass.matches.size(), 200'000u);
  }
  spec.timeLimitSeconds = 0.02;
  host::embedded::StoryText story(std::u16string(40'000'000, u'a'));
  try {
    fmt::findAndReplace(spec, story, 0, story.units().size(), runs);
    ADD_FAILURE() << "a pass over 40 million runs finished within 0.02 s";
  } catch (const host::Error& e) {
    EXPECT_NE(std::string(e.what()).find("time limit of 0.02 seconds (queryTimeLimitSeconds"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(story.units().size(), 40'000'000u);
}

// What a document's format cannot hold is refused at the change call, before any edit:
// the line fails naming the character (at its offset in changeTo as written, or as the
// glyph the change names), and the document stays one that opens (a control character
// written raw into a Scribus file made one that no longer did).
TEST(Limits, ACharacterTheFormatCannotHoldFailsTheLineBeforeAnyEdit) {
  struct Row {
    const char* what;
    bool scribus;
    std::string line, said;
  };
  const std::string scribusCannot = "a Scribus document cannot hold it: ";
  const Row rows[] = {
      {"a form feed in a footnote", true,
       "text\t{findWhat:\"invented\"}\t{changeTo:\"X\\u000C\"}\t{includeFootnotes:true}",
       "changeTo: U+000C at offset 1: " + scribusCannot +
           "XML has no control characters but the tab and the line ends"},
      {"U+FFFE in a story", true, "grep\t{findWhat:\"Clock\"}\t{changeTo:\"\\uFFFE\"}\t{}",
       "changeTo: U+FFFE at offset 0: " + scribusCannot + "it is not a character"},
      {"U+FFFF made by a grep escape", true,
       "grep\t{findWhat:\"Clock\"}\t{changeTo:\"a\\\\x{FFFF}\"}\t{}",
       "changeTo: U+FFFF at offset 1: " + scribusCannot},
      {"a footnote reference typed as its character", true,
       "text\t{findWhat:\"Clock\"}\t{changeTo:\"\\uE010\"}\t{}",
       "changeTo: U+E010 at offset 0: " + scribusCannot + "it stands for a footnote reference"},
      {"half a surrogate pair in plain text", false,
       "text\t{findWhat:\"one\"}\t{changeTo:\"1\\uD800\"}\t{}",
       "changeTo: U+D800 at offset 1: half of a surrogate pair without the other"},
      {"a line separator in plain text", false,
       "grep\t{findWhat:\"one\"}\t{changeTo:\"\\u00e9\\u2028\"}\t{}",
       "changeTo: U+2028 at offset 1: a plain-text file cannot hold it"},
      // DejaVu Sans draws U+2028 with a glyph of its own, 2827; 82 is its "o".
      {"a glyph whose character is a line separator, in plain text", false,
       "glyph\t{glyphID:82, appliedFont:\"DejaVu Sans\"}\t{glyphID:2827}\t{}",
       "changeGlyphPreferences.glyphID: the glyph is U+2028: a plain-text file cannot hold it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ToolRun tool("one two\n");
    std::string before = tool.document();
    if (row.scribus) {
      const auto doc = tool.tmp.path() / "brochure.sla";
      std::filesystem::copy_file(std::string(SWAPWRIGHT_SAMPLES) + "/brochure.sla", doc);
      ASSERT_EQ(tool.cli({"open", doc.string()}).status, 0);
      before = tool.document();
    }
    EXPECT_EQ(tool.run(row.line + "\n"), 1);
    auto boxes = tool.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Cleanup.txt:1: ", 0), 0u) << boxes[0];
    // The change's fault, not the query's: its find side is fine.
    EXPECT_NE(boxes[0].find("the change failed: " + row.said), std::string::npos) << boxes[0];
    EXPECT_TRUE(tool.document() == before);
    EXPECT_EQ(tool.cli({"status"}).status, 0);
  }
}

}  // namespace
}  // namespace reliability
