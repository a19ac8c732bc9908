// Scribus documents in the embedded host: what each option flag reaches, locked text
// never changed, and Scribus itself reopening what the host saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fixture.h"
#include "reopen.h"
#include "host/activation.h"
#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/format.h"
#include "host/embedded/persistence/working_copy.h"
#include "host/filesystem/filesystem.h"
#include "host/text.h"
#include "support/file_bytes.h"
#include "support/scripted_toolkit.h"
#include "ui/form1.h"

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;
namespace sla = host::embedded::sla;
using support::readBytes;

const std::filesystem::path kSource(SWAPWRIGHT_SOURCE_DIR);
const std::filesystem::path kFixtures = kSource / "tests/scribus/fixtures";

/// Every story's text by its first frame's name; footnotes by "note:" and their label.
std::map<std::string, std::u16string> textsOf(const std::string& bytes) {
  sla::Document d = sla::read(bytes);
  std::map<std::string, std::u16string> t;
  for (const sla::Story& s : d.stories) t[s.frames.front().name] = s.text;
  for (const sla::Story& s : d.notes) t["note:" + s.label] = s.text;
  return t;
}

class ScribusHostTest : public HostTest {
 protected:
  void openFixture(const std::string& name) { open(name, readBytes(kFixtures / name)); }
  /// A text change over the whole active document with these option flags set.
  void changeDocument(const std::u16string& find, const std::u16string& change,
                      const std::vector<std::pair<host::DispId, bool>>& flags) {
    Object app = activate();
    Object options = app.getObject(id::pFCT);
    for (auto [flag, on] : flags) options.put(flag, Variant::boolean(on));
    doScript(app, u"app.findTextPreferences.findWhat = \"" + find +
                      u"\";\rapp.changeTextPreferences.changeTo = \"" + change + u"\";\r");
    app.getObject(id::pacd).call("ChangeText");
  }
};

// A change of "e" over the document, with each flag on and off: which stories it reached.
TEST_F(ScribusHostTest, EachOptionFlagReachesItsStoriesAndLockedTextIsNeverChanged) {
  struct Case {
    const char* name;
    std::vector<std::pair<host::DispId, bool>> flags;
    std::vector<std::string> changed;  // the others stay as they were
  };
  const std::string note = "note:NoteMark_Default_1";
  const std::vector<std::pair<host::DispId, bool>> none = {{id::FIFN, false},
                                                           {id::FIHL, false},
                                                           {id::FILL, false},
                                                           {id::FILS, false},
                                                           {id::FIMP, false}};
  auto with = [&](host::DispId flag) {
    auto f = none;
    for (auto& [k, v] : f)
      if (k == flag) v = true;
    return f;
  };
  const Case cases[] = {
      {"every flag off", none, {"Chain1"}},
      {"includeFootnotes", with(id::FIFN), {"Chain1", note}},
      {"includeHiddenLayers", with(id::FIHL), {"Chain1", "HiddenNote"}},
      {"includeMasterPages", with(id::FIMP), {"Chain1", "RunningHead"}},
      {"includeLockedLayersForFind finds, never changes", with(id::FILL), {"Chain1"}},
      {"includeLockedStoriesForFind finds, never changes", with(id::FILS), {"Chain1"}},
  };
  const auto before = textsOf(readBytes(kFixtures / "features.sla"));
  for (const Case& c : cases) {
    openFixture("features.sla");
    changeDocument(u"e", u"E", c.flags);
    auto after = textsOf(shown());
    for (const auto& [frame, text] : before) {
      bool expected = std::find(c.changed.begin(), c.changed.end(), frame) != c.changed.end();
      EXPECT_EQ(after[frame] != text, expected) << c.name << ": " << frame;
    }
    EXPECT_EQ(cli({"close", "--discard"}).status, 0);
  }
}

// The marker codes find the document's markers, and a change keeps or moves them.
TEST_F(ScribusHostTest, MarkerCodesFindColumnFrameAndFootnoteMarkers) {
  openFixture("features.sla");
  changeDocument(u"^M", u"^R", {});
  changeDocument(u"note^F.", u"NOTE^F!", {});
  ASSERT_EQ(cli({"save"}).status, 0);
  std::u16string chain = textsOf(readBytes(tmp.path() / "features.sla"))["Chain1"];
  EXPECT_NE(chain.find(u"NOTE\uE010!"), std::u16string::npos);
  EXPECT_NE(chain.find(u"column break\uE00Dafter"), std::u16string::npos);
  EXPECT_EQ(chain.find(u'\uE00C'), std::u16string::npos);
}

TEST_F(ScribusHostTest, StoriesHoldsPageAndMasterStoriesButNoFootnote) {
  openFixture("features.sla");
  Object app = activate();
  Object stories = app.getObject(id::pacd).getObject(id::flos);
  EXPECT_EQ(stories.get(id::cnte).toInt(), 5);
}

// status --json lists what the text form does: each story's place and first words, and
// the selection (here a frame of the chain, which selects its whole story).
TEST_F(ScribusHostTest, StatusJsonListsTheStoriesAndTheSelection) {
  openFixture("features.sla");
  ASSERT_EQ(cli({"select", "frame", "2"}).status, 0);
  nlohmann::json status = nlohmann::json::parse(cli({"status", "--json"}).out);
  const nlohmann::json& doc = status.at("documents").at(0);
  EXPECT_EQ(doc.at("format"), "scribus");
  struct Expect {
    std::string firstWords, layer;
    bool complete, hidden, lockedLayer, lockedFrame, master, footnote;
  };
  const Expect expected[] = {
      {"The first paragraph has an emphasised", "Background", false, false, false, false, false,
       false},
      {"Hidden layer text.", "Notes", true, true, false, false, false, false},
      {"Locked layer text.", "Fixed", true, false, true, false, false, false},
      {"Locked frame text.", "Background", true, false, false, true, false, false},
      {"Running head, page \xEE\x80\x8E of \xEE\x80\x8F", "Background", true, false, false, false,
       true, false},
      {"The note's own text.", "Background", true, false, false, false, false, true},
  };
  const nlohmann::json& list = doc.at("storyList");
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const nlohmann::json& s = list[i];
    const Expect& e = expected[i];
    SCOPED_TRACE(e.firstWords);
    EXPECT_EQ(s.at("number"), i + 1);
    EXPECT_EQ(s.at("firstWords"), e.firstWords);
    EXPECT_EQ(s.at("complete"), e.complete);
    EXPECT_EQ(s.at("layer"), e.layer);
    EXPECT_EQ(s.at("layerHidden"), e.hidden);
    EXPECT_EQ(s.at("layerLocked"), e.lockedLayer);
    EXPECT_EQ(s.at("lockedFrame"), e.lockedFrame);
    EXPECT_EQ(s.at("masterPage"), e.master);
    EXPECT_EQ(s.at("footnote"), e.footnote);
  }
  EXPECT_EQ(list[1].at("characters"), 18);
  const nlohmann::json& selection = status.at("selection");
  EXPECT_EQ(selection.at("class"), "TextFrame");
  EXPECT_EQ(selection.at("story"), 1);
  EXPECT_EQ(selection.at("end"), list[0].at("characters"));
}

TEST_F(ScribusHostTest, ARunThatChangesNothingSavesTheFileByteForByte) {
  for (const char* name : {"features.sla", "features.sla.gz", "book6x9.sla"}) {
    openFixture(name);
    changeDocument(u"no such text", u"x", {});
    ASSERT_EQ(cli({"save"}).status, 0) << name;
    EXPECT_EQ(readBytes(tmp.path() / name), readBytes(kFixtures / name)) << name;
  }
}

// A save copies the working copy without reading its stories: the session keeps the
// document whole (stories, a text selection, the working copy for the next run), and a
// working copy another program changed is never what the file gets.
TEST_F(ScribusHostTest, ASaveLeavesTheSessionWholeAndCopiesOnlyTheHostsWorkingCopy) {
  auto file = open("features.sla", readBytes(kFixtures / "features.sla"));
  ASSERT_EQ(cli({"select", "text", "4", "9"}).status, 0);
  ASSERT_EQ(cli({"save"}).status, 0);
  nlohmann::json status = nlohmann::json::parse(cli({"status", "--json"}).out);
  EXPECT_EQ(status.at("selection").at("start"), 4);
  EXPECT_EQ(status.at("selection").at("end"), 9);
  EXPECT_EQ(status.at("documents").at(0).at("storyList").size(), 6u);
  ASSERT_EQ(cli({"select", "none"}).status, 0);
  ASSERT_EQ(cli({"save"}).status, 0);
  changeDocument(u"first paragraph", u"opening paragraph", {});
  ASSERT_EQ(cli({"save"}).status, 0);
  EXPECT_EQ(textsOf(readBytes(file))["Chain1"].find(u"The opening paragraph"), 0u);

  // Changed behind the host's back: refused before anything is read, and the copy
  // itself checks what it copied against what the host wrote.
  const std::string saved = readBytes(file);
  const std::string working = nlohmann::json::parse(readBytes(stateFolder() / "session.json"))
                                  .at("documents")
                                  .at(0)
                                  .at("working");
  std::ofstream(stateFolder() / working, std::ios::binary | std::ios::app) << " ";
  CliResult refused = cli({"save"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("is not the file this host wrote"), std::string::npos) << refused.err;
  EXPECT_EQ(readBytes(file), saved);

  host::embedded::DocumentData doc;
  doc.storiesUnread = true;
  doc.workingFile = "copy.sla";
  doc.workingSize = saved.size();
  doc.workingHash = "0000000000000000";
  tmp.write("copy.sla", saved);
  host::embedded::Pieces pieces = host::embedded::savedBytes(tmp.path(), doc);
  auto drain = [&] {
    for (std::string piece; pieces(piece);) {
    }
  };
  EXPECT_THROW(drain(), std::runtime_error);
}

// A document without a text frame is a document all the same: it keeps its working
// copy from verb to verb, shows and compares as its file, takes a run (which finds no
// text) and saves its own bytes.
TEST_F(ScribusHostTest, ADocumentWithoutTextKeepsItsBytesThroughOpenRunAndSave) {
  const std::string original = readBytes(kFixtures / "notext.sla");
  auto file = open("notext.sla", original);
  nlohmann::json status = nlohmann::json::parse(cli({"status", "--json"}).out);
  EXPECT_EQ(status.at("documents").at(0).at("storyList").size(), 0u);
  EXPECT_TRUE(shown() == original) << "show printed other bytes than the file's";
  CliResult diff = cli({"diff"});
  EXPECT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(diff.out, "");

  tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt",
            "text\t{findWhat:\"e\"}\t{changeTo:\"E\"}\t{}\n");
  host::clearRegistry();
  host::filesystem::registerBackend();
  host::embedded::registerBackend(config());
  support::ScriptedToolkit ui;
  ui.chosenFile = u"Cleanup.txt";
  ui.press = support::ScriptedToolkit::Press::Run;
  {
    ui::Form1 form(ui);
    EXPECT_EQ(ui.run(form), 0);
    EXPECT_EQ(form.changesMade(), std::optional<std::size_t>(0));
  }
  EXPECT_EQ(ui.boxTexts().front(),
            u"The current document contains no text. Please open a document containing text "
            u"and try again.");
  host::clearRegistry();

  CliResult saved = cli({"save"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(readBytes(file) == original) << "the saved file has " << readBytes(file).size()
                                           << " bytes, not the " << original.size() << " it had";
  EXPECT_TRUE(shown() == original) << "show printed other bytes than the file's";
}

// The diff of a Scribus document after a list run compares the stories' texts: a
// section for each changed story under its number and kind, paragraphs as lines and
// markers by name, never the file's XML; the counts are the stories' too.
TEST_F(ScribusHostTest, DiffShowsTheChangedStoriesWordsUnderTheirHeadings) {
  openFixture("features.sla");
  EXPECT_EQ(cli({"diff"}).out, "");
  tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt",
            "text\t{findWhat:\"page\"}\t{changeTo:\"Page\"}\t{includeMasterPages:true}\n"
            "text\t{findWhat:\"text\"}\t{changeTo:\"words\"}\t"
            "{includeHiddenLayers:true, includeFootnotes:true}\n");
  host::clearRegistry();
  host::filesystem::registerBackend();
  host::embedded::registerBackend(config());
  support::ScriptedToolkit ui;
  ui.chosenFile = u"Cleanup.txt";
  ui.press = support::ScriptedToolkit::Press::Run;
  {
    ui::Form1 form(ui);
    ASSERT_EQ(ui.run(form), 0);
  }
  host::clearRegistry();

  const std::string file = (tmp.path() / "features.sla").string();
  const std::string names = "--- " + file + "\n+++ " + file + " (working copy)\n";
  EXPECT_EQ(cli({"diff", "--words"}).out,
            names +
                "story 1 (layer \"Background\")\n"
                "@@ -2,6 +2,6 @@\n"
                "Caption: a sty\xC2\xADled paragraph.\n"
                "Specials: tab\tline<line break>nbsp\xC2\xA0"
                "nbhyphen\xE2\x80\x91zw\xE2\x80\x8B"
                "zwnb\xE2\x81\xA0"
                "ctrl\\x1cend.\n"
                "Before the column break<column break>after it.\n"
                "Before the frame break<frame break>on the second [-page-]{+Page+}.\n"
                "This is [-page-]{+Page+} <page number> of <page count>.\n"
                "Hyphenation candidates: extraordinary international responsibilities.\n"
                "story 2 (layer \"Notes\", hidden)\n"
                "@@ -1 +1 @@\n"
                "Hidden layer [-text-]{+words+}.\n"
                "story 5 (master page, layer \"Background\")\n"
                "@@ -1 +1 @@\n"
                "Running head, [-page-]{+Page+} <page number> of <page count>\n"
                "story 6 (footnote, layer \"Background\")\n"
                "@@ -1 +1 @@\n"
                "The note's own [-text-]{+words+}.\n");
  const std::string lines = cli({"diff"}).out;
  EXPECT_EQ(lines.substr(0, names.size()), names);
  for (const char* shown : {"\nstory 5 (master page, layer \"Background\")\n@@ -1 +1 @@\n"
                            "-Running head, page <page number> of <page count>\n"
                            "+Running head, Page <page number> of <page count>\n",
                            "\n-This is page <page number> of <page count>.\n"
                            "+Before the frame break<frame break>on the second Page.\n"
                            "+This is Page <page number> of <page count>.\n"})
    EXPECT_NE(lines.find(shown), std::string::npos) << lines;
  for (const char* xml : {"ITEXT", "StoryText", "&lt;", "&quot;", "CH="})
    EXPECT_EQ(lines.find(xml), std::string::npos) << xml;
  EXPECT_EQ(cli({"diff", "--stat"}).out,
            "features.sla: 5 paragraphs changed, 0 removed, 0 added; 11 characters removed, 13 "
            "added\n"
            "  story 1 (layer \"Background\"): 2 paragraphs changed, 0 removed, 0 added; 2 "
            "characters removed, 2 added\n"
            "  story 2 (layer \"Notes\", hidden): 1 paragraph changed, 0 removed, 0 added; 4 "
            "characters removed, 5 added\n"
            "  story 5 (master page, layer \"Background\"): 1 paragraph changed, 0 removed, 0 "
            "added; 1 character removed, 1 added\n"
            "  story 6 (footnote, layer \"Background\"): 1 paragraph changed, 0 removed, 0 "
            "added; 4 characters removed, 5 added\n");
}

// Table cells and texts on paths are stories of their own kinds in the diff too.
TEST_F(ScribusHostTest, DiffHeadsCellsAndPathTextsByTheirKind) {
  openFixture("content.sla");
  changeDocument(u"o", u"0", {});
  const std::string stat = cli({"diff", "--stat"}).out;
  for (const char* heading : {"\n  story 2 (table cell in row 1 column 2, layer \"Background\"): ",
                              "\n  story 5 (path text, layer \"Background\"): "})
    EXPECT_NE(stat.find(heading), std::string::npos) << stat;
  EXPECT_NE(cli({"diff", "--words"})
                .out.find("story 5 (path text, layer \"Background\")\n"
                          "@@ -1 +1 @@\n"
                          "[-Around-]{+Ar0und+} the curve we [-go-]{+g0+}\n"),
            std::string::npos);
}

TEST_F(ScribusHostTest, RefusedFilesSayWhyAndStayAsTheyWere) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"old.sla", "<SCRIBUSUTF8NEW Version=\"1.3.4\"><DOCUMENT/></SCRIBUSUTF8NEW>",
       "old.sla: a Scribus 1.3.4 document (Version=\"1.3.4\"): this host opens Scribus 1.4, 1.5, "
       "1.6 and 1.7 documents"},
      {"new.sla", "<SCRIBUSUTF8NEW Version=\"1.8.0\"><DOCUMENT/></SCRIBUSUTF8NEW>",
       "a Scribus 1.8.0 document"},
      {"broken.sla", "<SCRIBUSUTF8NEW Version=\"1.5.8\">\n<DOCUMENT>\n</SCRIBUSUTF8NEW>",
       "broken.sla: not well-formed XML at line 3, column"},
  };
  for (const Case& c : cases) {
    auto path = tmp.write(c.name, c.bytes);
    CliResult r = cli({"open", path.string()});
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(path), c.bytes);
  }
}

// The tool's whole run on a Scribus document, with each target: the document, the
// story of a chained frame, a selected text, and a story in a locked frame.
TEST_F(ScribusHostTest, TheToolsRunWithEachTarget) {
  if (!grepAvailable()) GTEST_SKIP() << "the list uses grep queries, which are not in this build";
  struct Case {
    const char* name;
    std::vector<std::string> select;                 // swapwright-host select ...
    int answer;                                      // the search-range dialog's choice
    std::map<std::string, std::u16string> expected;  // the stories that change
  };
  const auto before = textsOf(readBytes(kFixtures / "features.sla"));
  auto upper = [&](const std::string& frame, std::size_t from = 0,
                   std::size_t to = std::u16string::npos) {
    std::u16string t = before.at(frame);
    for (std::size_t i = from; i < std::min(to, t.size()); ++i)
      if (t[i] == u'e') t[i] = u'E';
    return t;
  };
  const std::string note = "note:NoteMark_Default_1";
  const Case cases[] = {
      {"the document", {}, 0, {{"Chain1", upper("Chain1")}, {note, upper(note)}}},
      {"the story of the chain's second frame", {"frame", "2"}, 0, {{"Chain1", upper("Chain1")}}},
      {"a selected text",
       {"text", "0", "20", "--story", "1"},
       2,
       {{"Chain1", upper("Chain1", 0, 20)}}},
      {"a story in a locked frame", {"frame", "6"}, 0, {}},
  };
  tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt",
            "grep\t{findWhat:\"e\"}\t{changeTo:\"E\"}\t{}\n");
  for (const Case& c : cases) {
    openFixture("features.sla");
    if (!c.select.empty()) {
      std::vector<std::string> args{"select"};
      args.insert(args.end(), c.select.begin(), c.select.end());
      ASSERT_EQ(cli(args).status, 0) << c.name;
    }
    host::clearRegistry();
    host::filesystem::registerBackend();
    host::embedded::registerBackend(config());
    presenter.answer = std::vector<int>{c.answer};
    support::ScriptedToolkit ui;
    ui.chosenFile = u"Cleanup.txt";
    ui.press = support::ScriptedToolkit::Press::Run;
    {
      ui::Form1 form(ui);
      EXPECT_EQ(ui.run(form), 0) << c.name;
    }
    host::clearRegistry();
    auto after = textsOf(shown());
    for (const auto& [frame, text] : before) {
      auto e = c.expected.find(frame);
      EXPECT_EQ(host::toUtf8(after[frame]), host::toUtf8(e == c.expected.end() ? text : e->second))
          << c.name << ": " << frame;
    }
    EXPECT_EQ(cli({"close", "--discard"}).status, 0);
  }
}

// Edits in every kind of story, saved, and reopened by Scribus: it shows exactly the
// host's text and exports a PDF.
TEST_F(ScribusHostTest, ScribusReopensEverySavedDocumentWithTheEdits) {
  std::vector<std::filesystem::path> saved;
  std::map<std::string, std::vector<std::string>> expected;  // as Scribus should show them
  for (const char* name : {"features.sla", "features.sla.gz", "book6x9.sla"}) {
    openFixture(name);
    const std::vector<std::pair<host::DispId, bool>> all = {
        {id::FIFN, true}, {id::FIHL, true}, {id::FIMP, true}};
    changeDocument(u"e", u"E", all);
    changeDocument(u"^t", u"^t<tab>", all);
    changeDocument(u"of", u"of^p", all);
    ASSERT_EQ(cli({"save"}).status, 0) << name;
    saved.push_back(tmp.path() / name);
    sla::Document d = sla::read(readBytes(saved.back()));
    auto& mine = expected[saved.back().string()];
    for (const sla::Story& s : d.stories) mine.push_back(host::toUtf8(asScribusShowsIt(s.text)));
    for (const sla::Story& s : d.notes)
      mine.push_back(host::toUtf8(u"\x19" + asScribusShowsIt(s.text)));
    std::sort(mine.begin(), mine.end());
  }
  auto seen = reopenInScribus(saved, tmp.path() / "reopened.json");
  if (!seen) GTEST_SKIP() << "scribus is not installed: the saved documents were not reopened";
  expectScribusShows(*seen, saved, expected);
}

}  // namespace
}  // namespace embedded_test
