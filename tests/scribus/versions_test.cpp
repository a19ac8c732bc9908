// Scribus documents of every version the host opens (1.4 to 1.7), with tables, texts on
// paths, tab stops and chains over pages: each opens, saves unchanged byte for byte,
// takes edits, saves in its own form, and Scribus 1.5.8 reads back exactly those edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fixture.h"
#include "host/activation.h"
#include "host/embedded/formats/sla/sla.h"
#include "host/text.h"
#include "reopen.h"
#include "support/file_bytes.h"

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;
namespace sla = host::embedded::sla;
using support::readBytes;

const std::filesystem::path kFixtures =
    std::filesystem::path(SWAPWRIGHT_SOURCE_DIR) / "tests/scribus/fixtures";

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  std::size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

/// The uncompressed XML of a file.
std::string xmlOf(const std::string& bytes) {
  return bytes.size() > 2 && bytes[0] == '\x1f' ? sla::gunzip(bytes) : bytes;
}

/// Every story's text, in the document's order.
std::vector<std::u16string> textsOf(const std::string& bytes) {
  std::vector<std::u16string> t;
  for (const sla::Story& s : sla::read(bytes).stories) t.push_back(s.text);
  return t;
}

struct Edit {
  std::u16string find, change;
};

struct Document {
  const char* name;     // as the test saves it
  std::string bytes;    // the file
  const char* version;  // what its root says, before and after the save
  bool storyText;       // 1.5's layout (StoryText) rather than 1.4's elements in the frame
  std::vector<Edit> edits;
  std::size_t changedStories;  // how many stories the edits change
};

// 1.6 and 1.7 use the 1.5 format: those cases are the 1.5.8-made content.sla with the
// version the test sets, as no file of theirs here was made by those versions.
std::vector<Document> documents() {
  const std::string content = readBytes(kFixtures / "content.sla");
  const std::vector<Edit> contentEdits = {
      {u"with milk", u"with cream"},  // a table cell
      {u"curve", u"bend"},            // the text on a path
      {u"1.20", u"1.35"},             // next to a tab stop, in a paragraph with its own
      {u"daily", u"every day"},       // beside the paragraph style's tab stops
      {u"Grouped", u"Gathered"},      // a frame in a group
      {u" cell", u" CELL"},           // a locked table's cell and a hidden one: neither
  };
  return {
      {"content.sla", content, "1.5.8", true, contentEdits, 4},
      {"content-1.6.sla", replaced(content, "Version=\"1.5.8\"", "Version=\"1.6.1\""), "1.6.1",
       true, contentEdits, 4},
      {"content-1.7.sla", replaced(content, "Version=\"1.5.8\"", "Version=\"1.7.0svn\""),
       "1.7.0svn", true, contentEdits, 4},
      {"chain14.sla",
       readBytes(kFixtures / "chain14.sla"),
       "1.4.6",
       false,
       {{u"the last page", u"the final page"},  // in the chain's third frame
        {u"2.50", u"2.75"},                     // next to a tab stop
        {u"Along", u"Alongside"},               // the text on a path
        {u"words.", u"text."}},                 // hidden and locked: neither
       2},
      {"book6x9-1.4.5.sla.gz",
       readBytes(kFixtures / "book6x9-1.4.5.sla.gz"),
       "1.4.5",
       false,
       {{u"Lorem ipsum", u"LOREM IPSUM"}, {u"CHAPTER", u"Chapter"}},
       2},
      {"notext.sla", readBytes(kFixtures / "notext.sla"), "1.5.8", false, {{u"e", u"E"}}, 0},
      {"snapshot150.sla",
       readBytes(kFixtures / "snapshot150.sla"),
       "1.5.0svn",
       false,
       {{u"goes on", u"carries on"}, {u"In a group", u"Inside a group"}},
       2},
  };
}

class ScribusVersionsTest : public HostTest {
 protected:
  // Over the whole document, with the option flags off: hidden layers, master pages and
  // footnotes are left out, locked text is never changed.
  // Case-sensitive, as the expected texts are worked out.
  void changeDocument(const Edit& e) {
    Object app = activate();
    Object options = app.getObject(id::pFCT);
    for (host::DispId flag : {id::FIFN, id::FIHL, id::FILL, id::FILS, id::FIMP})
      options.put(flag, Variant::boolean(false));
    doScript(app, u"app.findTextPreferences.findWhat = \"" + e.find +
                      u"\";\rapp.changeTextPreferences.changeTo = \"" + e.change +
                      u"\";\rapp.voriDizodiTextOptions.caseSensitive = true;\r");
    app.getObject(id::pacd).call("ChangeText");
  }
};

// Open, save unchanged, edit, save, read back: by the host and by Scribus itself.
TEST_F(ScribusVersionsTest, EachVersionSavesInItsOwnFormWithExactlyTheEdits) {
  std::vector<std::filesystem::path> forScribus;
  std::map<std::string, std::vector<std::string>> expected;  // as Scribus should show them
  for (const Document& doc : documents()) {
    SCOPED_TRACE(doc.name);
    auto file = open(doc.name, doc.bytes);
    ASSERT_EQ(cli({"save"}).status, 0);
    EXPECT_TRUE(readBytes(file) == doc.bytes) << "an unchanged save changed the file";

    // What the edits must give: every page story changed but the hidden and the locked.
    std::vector<std::u16string> want;
    std::size_t changed = 0;
    for (const sla::Story& s : sla::read(doc.bytes).stories) {
      std::u16string t = s.text;
      if (!s.hidden && !s.lockedLayer && !s.lockedFrame && s.kind == sla::StoryKind::Page)
        for (const Edit& e : doc.edits)
          for (std::size_t at = t.find(e.find); at != std::u16string::npos;
               at = t.find(e.find, at + e.change.size()))
            t.replace(at, e.find.size(), e.change);
      changed += t != s.text;
      want.push_back(std::move(t));
    }
    EXPECT_EQ(changed, doc.changedStories);
    for (const Edit& e : doc.edits) changeDocument(e);
    CliResult saved = cli({"save"});
    ASSERT_EQ(saved.status, 0) << saved.err;

    const std::string out = readBytes(file);
    EXPECT_EQ(out.size() > 2 && out[0] == '\x1f', doc.bytes[0] == '\x1f') << "gzip or not, kept";
    const std::string xml = xmlOf(out);
    EXPECT_NE(xml.find(std::string("Version=\"") + doc.version + "\""), std::string::npos);
    EXPECT_EQ(xml.find("<StoryText") != std::string::npos, doc.storyText) << "the layout kept";
    auto count = [](const std::string& x, const std::string& what) {
      std::size_t n = 0;
      for (std::size_t at = x.find(what); at != std::string::npos; at = x.find(what, at + 1)) ++n;
      return n;
    };
    // The paragraphs' own tab stops (and the styles') are all still there.
    EXPECT_EQ(count(xml, "<Tabs "), count(xmlOf(doc.bytes), "<Tabs "));
    std::vector<std::u16string> got = textsOf(out);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(host::toUtf8(got[i]), host::toUtf8(want[i])) << "story " << i + 1;

    // Scribus 1.5.8 refuses 1.6 and 1.7 by their Version alone: it reads a copy that says 1.5.8.
    std::filesystem::path readable = file;
    if (std::string(doc.version) != "1.5.8" && doc.storyText) {
      readable = tmp.write(
          std::string("as-1.5.8-") + doc.name,
          replaced(out, std::string("Version=\"") + doc.version + "\"", "Version=\"1.5.8\""));
    }
    forScribus.push_back(readable);
    auto& mine = expected[readable.string()];
    for (const std::u16string& t : want) mine.push_back(host::toUtf8(asScribusShowsIt(t)));
    std::sort(mine.begin(), mine.end());
  }

  auto seen = reopenInScribus(forScribus, tmp.path() / "reopened.json");
  if (!seen) GTEST_SKIP() << "scribus is not installed: the saved documents were not reopened";
  expectScribusShows(*seen, forScribus, expected);
}

// status names the cells and the texts on paths; a table's frame selects its first cell.
TEST_F(ScribusVersionsTest, StatusSaysWhichStoriesAreCellsAndPathTexts) {
  open("content.sla", readBytes(kFixtures / "content.sla"));
  ASSERT_EQ(cli({"select", "frame", "1"}).status, 0);
  nlohmann::json status = nlohmann::json::parse(cli({"status", "--json"}).out);
  const nlohmann::json& list = status.at("documents").at(0).at("storyList");
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[1].at("tableCell"), (nlohmann::json{{"row", 1}, {"column", 2}}));
  EXPECT_TRUE(list[4].at("tableCell").is_null());
  EXPECT_TRUE(list[4].at("pathText"));
  EXPECT_FALSE(list[5].at("pathText"));
  EXPECT_TRUE(list[7].at("lockedFrame"));  // the locked table's cell
  EXPECT_TRUE(list[8].at("layerHidden"));  // a cell of the table on the hidden layer
  EXPECT_EQ(status.at("selection").at("story"), 1);
  EXPECT_EQ(status.at("selection").at("end"), 3);  // "Tea", the first cell

  std::string text = cli({"status"}).out;
  EXPECT_NE(text.find("story 2: table cell (row 1, column 2) layer \"Background\", 16 characters: "
                      "\"Coffee with milk\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("story 5: path text layer"), std::string::npos) << text;
}

}  // namespace
}  // namespace embedded_test
