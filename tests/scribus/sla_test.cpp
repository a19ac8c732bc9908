#include "host/embedded/formats/sla/sla.h"

#include <gtest/gtest.h>

#include "host/embedded/formats/sla/sla_story.h"

#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

#include "support/file_bytes.h"

namespace host::embedded::sla {
namespace {

const std::filesystem::path kFixtures =
    std::filesystem::path(SWAPWRIGHT_SOURCE_DIR) / "tests/scribus/fixtures";
using support::readBytes;

// Scribus 1.5.8 made all but chain14.sla and snapshot150.sla (make_old_versions.py writes
// them in Scribus 1.4's form); book6x9-1.4.5.sla.gz is Debian's template as it ships.
std::vector<std::filesystem::path> everyDocument() {
  return {kFixtures / "features.sla",
          kFixtures / "features.sla.gz",
          kFixtures / "book6x9.sla",
          std::filesystem::path(SWAPWRIGHT_SOURCE_DIR) / "samples/brochure.sla",
          kFixtures / "content.sla",
          kFixtures / "notext.sla",
          kFixtures / "book6x9-1.4.5.sla.gz",
          kFixtures / "chain14.sla",
          kFixtures / "snapshot150.sla"};
}

// Gives write its texts in the order it expects: stories, then notes, so the first note sits at
// index d.stories.size(). The views point into the document's own strings, so d must outlive them
// and its texts must stay unchanged meanwhile.
std::vector<std::u16string_view> textsOf(const Document& d) {
  std::vector<std::u16string_view> t;
  for (const Story& s : d.stories) t.push_back(s.text);
  for (const Story& s : d.notes) t.push_back(s.text);
  return t;
}

// Marks a story changed without changing it: it is then written anew.
void touch(Story& s) { s.followEdits({{s.text.size(), 0, s.text.size(), 0}}, s.text); }

// Looks at the first frame of each chain only, so a story flowing through several frames is found
// by the name of the one it starts in. The exception for an unknown name fails the test at once,
// rather than letting it compare the wrong story.
const Story& storyInFrame(const Document& d, std::string_view frame) {
  for (const Story& s : d.stories)
    if (!s.frames.empty() && s.frames.front().name == frame) return s;
  throw std::runtime_error("no story in " + std::string(frame));
}

TEST(Sla, UnchangedDocumentsSaveByteForByte) {
  for (const auto& p : everyDocument()) {
    std::string bytes = readBytes(p);
    Document d = read(bytes);
    EXPECT_EQ(write(bytes, d, textsOf(d)), bytes) << p;
  }
}

// Scribus made every fixture, so writing each story anew in Scribus's form must give
// the very bytes Scribus wrote: runs, paragraph styles, special elements, soft hyphens,
// escapes and footnote texts alike.
TEST(Sla, EveryStoryWrittenAnewIsScribussOwnForm) {
  for (const auto& p : everyDocument()) {
    std::string bytes = readBytes(p);
    Document d = read(bytes);
    for (Story& s : d.stories) touch(s);
    for (Story& s : d.notes) touch(s);
    std::string out = write(bytes, d, textsOf(d));
    if (d.gzip) {
      out = gunzip(out, ~std::uint64_t{0});
      bytes = gunzip(bytes, ~std::uint64_t{0});
    }
    EXPECT_EQ(out, bytes) << p;
  }
}

TEST(Sla, ModelOfTheFeaturesFixture) {
  Document d = read(readBytes(kFixtures / "features.sla"));
  EXPECT_EQ(d.version, "1.5.8");
  ASSERT_EQ(d.stories.size(), 5u);
  const Story& chain = d.stories[0];
  ASSERT_EQ(chain.frames.size(), 3u);
  EXPECT_EQ(chain.frames[0].name, "Chain1");
  EXPECT_EQ(chain.frames[2].name, "Chain3");
  std::u16string expected =
      u"The first paragraph has an emphasised word and a note\uE010.\r"
      u"Caption: a sty\u00ADled paragraph.\r"
      u"Specials: tab\tline\nnbsp\u00A0nbhyphen\u2011zw\u200Bzwnb\u2060ctrl\x1c"
      u"end.\r"
      u"Before the column break\uE00Cafter it.\r"
      u"Before the frame break\uE00Don the second page.\r"
      u"This is page \uE00E of \uE00F.\r"
      u"Hyphenation candidates: extraordinary international responsibilities.";
  EXPECT_EQ(chain.text, expected);

  struct Expect {
    const char* frame;
    std::u16string text;
    StoryKind kind;
    bool hidden, lockedLayer, lockedFrame;
  };
  const Expect others[] = {
      {"HiddenNote", u"Hidden layer text.", StoryKind::Page, true, false, false},
      {"FixedLayerText", u"Locked layer text.", StoryKind::Page, false, true, false},
      {"LockedFrame", u"Locked frame text.", StoryKind::Page, false, false, true},
      {"RunningHead", u"Running head, page \uE00E of \uE00F", StoryKind::Master, false, false,
       false},
  };
  for (const Expect& e : others) {
    const Story& s = storyInFrame(d, e.frame);
    EXPECT_EQ(s.text, e.text) << e.frame;
    EXPECT_EQ(s.kind, e.kind) << e.frame;
    EXPECT_EQ(s.hidden, e.hidden) << e.frame;
    EXPECT_EQ(s.lockedLayer, e.lockedLayer) << e.frame;
    EXPECT_EQ(s.lockedFrame, e.lockedFrame) << e.frame;
  }
  EXPECT_EQ(d.stories.back().kind, StoryKind::Master);  // master stories come last

  ASSERT_EQ(chain.notes.size(), 1u);
  EXPECT_EQ(d.notes[chain.notes[0]].text, u"The note's own text.");

  // Runs and paragraphs keep what the file says of them.
  std::size_t emph = chain.text.find(u"emphasised");
  EXPECT_EQ(*d.attributes[chain.attributesAt(emph)].get("CPARENT"), "Emph");
  EXPECT_EQ(d.attributes[chain.attributesAt(emph - 1)].get("CPARENT"), nullptr);
  // The font each shows in, as the formatting resolves the attributes.
  const auto styles = DocumentStyles::of(d);
  auto fontAt = [&](std::size_t u) {
    return styles.sheet
        .resolve(levelOf(d.attributes[chain.attributesAt(u)].list),
                 levelOf(d.attributes[chain.paragraphAttributesAt(u)].list))
        .font;
  };
  EXPECT_EQ(fontAt(emph), u"DejaVu Sans Oblique");
  EXPECT_EQ(fontAt(0), u"DejaVu Sans Book");
  std::size_t caption = chain.text.find(u"Caption");
  EXPECT_EQ(*d.attributes[chain.paragraphAttributesAt(caption)].get("PARENT"), "Caption");
  EXPECT_EQ(d.attributes[chain.paragraphAttributesAt(0)].get("PARENT"), nullptr);
  // "para{SHY}graph": the flag is on the "a" before it, and no character of the story.
  EXPECT_TRUE(chain.hyphenationFlag(chain.text.find(u"paragraph") + 3));
  EXPECT_FALSE(chain.hyphenationFlag(chain.text.find(u"paragraph") + 4));

  ASSERT_EQ(d.layers.size(), 3u);
  EXPECT_FALSE(d.layers[1].visible);
  EXPECT_TRUE(d.layers[2].locked);
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0].name, "Box");
}

// Stories of the other layouts and kinds: chains by place (1.4) and by ItemID with the
// elements in the frame (1.5.0svn), a group's frame, table cells row by row after their
// table's place, a text on a path, and a paragraph end's own tab stops kept unread.
TEST(Sla, StoriesOfEveryLayoutAndKind) {
  struct Expect {
    std::vector<std::string> frames;
    std::u16string start;  // the text's start
    bool master, pathText, hidden, locked;
    int row, column;
  };
  const std::map<std::string, std::vector<Expect>> cases = {
      {"chain14.sla",
       {{{"Chain", "Chain2", "Chain3"},
         u"A story over three pages\rTea\t2.50\rCake\t3.20\rIt goes on to the next frame\uE00Dand",
         false,
         false,
         false,
         false,
         -1,
         -1},
        {{"Hidden"}, u"Hidden words.", false, false, true, false, -1, -1},
        {{"Locked"}, u"Locked words.", false, false, false, true, -1, -1},
        {{"Along"}, u"Along the line", false, true, false, false, -1, -1},
        {{"Folio"}, u"Page \uE00E", true, false, false, false, -1, -1}}},
      {"snapshot150.sla",
       {{{"First", "Second"},
         u"A snapshot story\rthat goes on",
         false,
         false,
         false,
         false,
         -1,
         -1},
        {{"Member"}, u"In a group", false, false, false, false, -1, -1}}},
      {"content.sla",
       {{{"Prices"}, u"Tea", false, false, false, false, 0, 0},
        {{"Prices"}, u"Coffee with milk", false, false, false, false, 0, 1},
        {{"Prices"}, u"", false, false, false, false, 1, 0},
        {{"Prices"}, u"Three euros", false, false, false, false, 1, 1},
        {{""}, u"Around the curve we go", false, true, false, false, -1, -1},
        {{"Menu"},
         u"Soup\t4.50\tdaily\rBread\t1.20\rWater\t0.80",
         false,
         false,
         false,
         false,
         -1,
         -1},
        {{"InGroup"}, u"Grouped words", false, false, false, false, -1, -1},
        {{"Fixed"}, u"Locked cell", false, false, false, true, 0, 0},
        {{"Hidden"}, u"Hidden cell", false, false, true, false, 0, 0},
        {{"Hidden"}, u"Also hidden", false, false, true, false, 0, 1}}},
  };
  for (const auto& [file, expected] : cases) {
    Document d = read(readBytes(kFixtures / file));
    ASSERT_EQ(d.stories.size(), expected.size()) << file;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Story& s = d.stories[i];
      const Expect& e = expected[i];
      SCOPED_TRACE(file + ": story " + std::to_string(i + 1));
      std::vector<std::string> frames;
      for (const Frame& f : s.frames) frames.push_back(f.name);
      EXPECT_EQ(frames, e.frames);
      EXPECT_EQ(s.text.substr(0, e.start.size()), e.start);
      EXPECT_EQ(s.kind == StoryKind::Master, e.master);
      EXPECT_EQ(s.pathText, e.pathText);
      EXPECT_EQ(s.hidden, e.hidden);
      EXPECT_EQ(s.lockedFrame, e.locked);
      EXPECT_EQ(s.row, e.row);
      EXPECT_EQ(s.column, e.column);
      EXPECT_EQ(s.inFrame, file != "content.sla");
    }
  }
  // The Menu frame's second paragraph end and its trail keep their own tab stops.
  Document d = read(readBytes(kFixtures / "content.sla"));
  const Story& menu = d.stories[5];
  const std::string* own = d.attributes[menu.paragraphStyles[1]].get("\x01children");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->find("<Tabs Type=\"0\" Pos=\"120\" Fill=\"\"/>"), std::string::npos);
  EXPECT_NE(d.attributes[menu.paragraphStyles.back()].get("\x01children"), nullptr);
}

TEST(Sla, CompressedAndPlainFilesHoldTheSameDocument) {
  Document plain = read(readBytes(kFixtures / "features.sla"));
  Document gz = read(readBytes(kFixtures / "features.sla.gz"));
  EXPECT_TRUE(gz.gzip);
  ASSERT_EQ(gz.stories.size(), plain.stories.size());
  for (std::size_t i = 0; i < plain.stories.size(); ++i)
    EXPECT_EQ(gz.stories[i].text, plain.stories[i].text);
}

// One story, edited and written; the test compares the StoryText element's lines.
struct EditCase {
  const char* name;
  std::string storyText;  // the children of StoryText, one a line
  // Both are in story text, not XML: a paragraph end is \r and a footnote reference is U+E010. The
  // first occurrence of find is the one changed, so it should be unique in the story.
  std::u16string find, change;
  std::string expected;  // the children after the change
};

// Builds the smallest document with one text frame, outside any fixture. The children must end in
// a newline, and the newline after the opening StoryText tag is needed too, as applyCase searches
// for both together.
std::string wrap(const std::string& children) {
  return "<SCRIBUSUTF8NEW Version=\"1.5.8\"><DOCUMENT>\n"
         "<PAGEOBJECT PTYPE=\"4\" ItemID=\"1\" ANNAME=\"F\" NEXTITEM=\"-1\" BACKITEM=\"-1\">\n"
         "<StoryText>\n" +
         children +
         "</StoryText>\n"
         "</PAGEOBJECT>\n</DOCUMENT></SCRIBUSUTF8NEW>\n";
}

// Runs one edit through read, followEdits and write, and returns the children of StoryText. For "n
// r" in "plain red" the match is at 4, so the edit is {4, 3, 4, 3}: offset and length in the old
// text, then in the new.
std::string applyCase(const EditCase& c) {
  std::string bytes = wrap(c.storyText);
  Document d = read(bytes);
  Story& s = d.stories.at(0);
  std::size_t at = s.text.find(c.find);
  // A find text missing from the story is a mistake in the case itself, so it throws instead of
  // comparing an unedited story.
  if (at == std::u16string::npos) throw std::runtime_error("no match");
  std::u16string text = s.text;
  text.replace(at, c.find.size(), c.change);
  s.followEdits({{at, c.find.size(), at, c.change.size()}}, text);
  std::string out = write(bytes, d, {text});
  // 12 is the length of "<StoryText>" plus its newline, so b lands on the first child.
  std::size_t b = out.find("<StoryText>\n") + 12, e = out.find("</StoryText>");
  std::string children = out.substr(b, e - b);
  // Compare without the indentation.
  std::string flat;
  std::istringstream lines(children);
  // Each child must stand on a line of its own. On a blank line find_first_not_of gives npos and
  // substr throws, so stray blank lines fail the case.
  for (std::string line; std::getline(lines, line);)
    flat += line.substr(line.find_first_not_of(' ')) + "\n";
  return flat;
}

TEST(Sla, EditsKeepTheFormattingAroundThem) {
  // In a CH attribute a single soft hyphen is a flag on the character before it, while a doubled
  // one is a real character of the text. So "ordi" is found although the file has hyphens inside
  // it, and replacing it drops the flags on "r" and "i" but leaves the one in "extra".
  const std::string shy = "\u00AD";
  // New text takes the attributes of the first character it replaces: "N-R" over "n r" joins the
  // plain run, leaving "ed" red. The moved footnote reference replaces a plain space first, so its
  // MARK keeps label and type but not FEATURES. Control characters without an element of their own
  // go out by decimal code, so \x1c becomes Unicode="28".
  const EditCase cases[] = {
      {"replacing across runs takes the first replaced character's attributes",
       "<DefaultStyle/>\n<ITEXT CH=\"plain \"/>\n<ITEXT FCOLOR=\"Red\" CH=\"red\"/>\n<trail/>\n",
       u"n r", u"N-R",
       "<DefaultStyle/>\n<ITEXT CH=\"plaiN-R\"/>\n<ITEXT FCOLOR=\"Red\" CH=\"ed\"/>\n<trail/>\n"},
      {"an insertion takes the character before it",
       "<DefaultStyle/>\n<ITEXT FCOLOR=\"Red\" CH=\"red\"/>\n<ITEXT CH=\" plain\"/>\n<trail/>\n",
       u" ", u"! ",
       "<DefaultStyle/>\n<ITEXT FCOLOR=\"Red\" CH=\"red\"/>\n<ITEXT CH=\"! plain\"/>\n<trail/>\n"},
      {"a removed paragraph end joins the paragraphs; the second keeps its style",
       "<DefaultStyle/>\n<ITEXT CH=\"one\"/>\n<para PARENT=\"Head\"/>\n<ITEXT CH=\"two\"/>\n<para "
       "PARENT=\"Body\"/>\n",
       u"one\rtwo", u"one two",
       "<DefaultStyle/>\n<ITEXT CH=\"one two\"/>\n<para PARENT=\"Body\"/>\n"},
      {"a new paragraph end takes the style of the paragraph it splits",
       "<DefaultStyle/>\n<ITEXT CH=\"one two\"/>\n<para PARENT=\"Body\"/>\n", u" ", u"\r",
       "<DefaultStyle/>\n<ITEXT CH=\"one\"/>\n<para PARENT=\"Body\"/>\n<ITEXT CH=\"two\"/>\n<para "
       "PARENT=\"Body\"/>\n"},
      {"text next to a tab keeps the tab's own element and attributes",
       "<DefaultStyle/>\n<ITEXT CH=\"a \"/>\n<tab FONTSIZE=\"8\"/>\n<ITEXT CH=\"b\"/>\n<trail/>\n",
       u" \t", u"\t", "<DefaultStyle/>\n<ITEXT CH=\"a\"/>\n<tab/>\n<ITEXT CH=\"b\"/>\n<trail/>\n"},
      {"specials a change writes become their elements",
       "<DefaultStyle/>\n<ITEXT CH=\"a-b-c-d\"/>\n<trail/>\n", u"-b-c-",
       u"\u00A0b\nc\uE00Cx\uE00E\x1c",
       "<DefaultStyle/>\n<ITEXT CH=\"a\"/>\n<nbspace/>\n<ITEXT CH=\"b\"/>\n<breakline/>\n<ITEXT "
       "CH=\"c\"/>\n<breakcol/>\n<ITEXT CH=\"x\"/>\n<var name=\"pgno\"/>\n<ITEXT "
       "Unicode=\"28\"/>\n<ITEXT CH=\"d\"/>\n<trail/>\n"},
      {"soft-hyphen flags stay on unchanged text and go with replaced text",
       "<DefaultStyle/>\n<ITEXT CH=\"ex" + shy + "tra or" + shy + "di" + shy +
           "nary\"/>\n<trail/>\n",
       u"ordi", u"ORDI", "<DefaultStyle/>\n<ITEXT CH=\"ex" + shy + "tra ORDInary\"/>\n<trail/>\n"},
      {"a typed soft hyphen is a character and stays doubled",
       "<DefaultStyle/>\n<ITEXT CH=\"a" + shy + shy + "b c\"/>\n<trail/>\n", u"c", u"d",
       "<DefaultStyle/>\n<ITEXT CH=\"a" + shy + shy + "b d\"/>\n<trail/>\n"},
      {"a moved footnote reference keeps its mark",
       "<DefaultStyle/>\n<ITEXT CH=\"word \"/>\n<MARK label=\"N1\" type=\"4\" FEATURES=\"inherit "
       "superscript\"/>\n<ITEXT CH=\".\"/>\n<trail/>\n",
       u" \uE010.", u"\uE010.",
       "<DefaultStyle/>\n<ITEXT CH=\"word\"/>\n<MARK label=\"N1\" type=\"4\"/>\n<ITEXT "
       "CH=\".\"/>\n<trail/>\n"},
      {"escapes", "<DefaultStyle/>\n<ITEXT CH=\"a &amp; b\"/>\n<trail/>\n", u"&", u"<\"&\">",
       "<DefaultStyle/>\n<ITEXT CH=\"a &lt;&quot;&amp;&quot;&gt; b\"/>\n<trail/>\n"},
  };
  for (const EditCase& c : cases) {
    // Catching here makes an exception fail its own case by name, and the remaining cases still
    // run.
    try {
      EXPECT_EQ(applyCase(c), c.expected) << c.name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
}

TEST(Sla, AFootnoteReferenceAChangeMadeCannotBeWritten) {
  // The story has no footnote, so the U+E010 typed over the space has no MARK whose label could be
  // written. write must refuse it and name the place: the space in "a b" is at offset 1.
  EditCase c{"", "<DefaultStyle/>\n<ITEXT CH=\"a b\"/>\n<trail/>\n", u" ", u"\uE010", ""};
  try {
    applyCase(c);
    FAIL() << "written";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("footnote reference at offset 1"), std::string::npos)
        << e.what();
  }
}

TEST(Sla, EditedFootnoteIsWrittenInItsAttribute) {
  std::string bytes = readBytes(kFixtures / "features.sla");
  Document d = read(bytes);
  Story& note = d.notes.at(0);
  std::u16string text = u"A new & longer\rnote.";
  note.followEdits({{0, note.text.size(), 0, text.size()}}, text);
  std::vector<std::u16string_view> texts = textsOf(d);
  texts[d.stories.size()] = text;
  std::string out = write(bytes, d, texts);
  Document again = read(out);
  EXPECT_EQ(again.notes.at(0).text, text);
  EXPECT_EQ(again.stories[0].text, d.stories[0].text);
  EXPECT_NE(
      out.find("&lt;span &gt;&lt;charstyle Features=&quot;inherit superscript &quot; /&gt;A new "
               "&amp;amp; longer&lt;/span&gt;&lt;/p&gt;&lt;p &gt;"),
      std::string::npos);
}

TEST(Sla, RefusedFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
    unsigned long line, column;
  };
  const Case cases[] = {
      {"older format", "<SCRIBUSUTF8NEW Version=\"1.3.4\"><DOCUMENT/></SCRIBUSUTF8NEW>",
       "a Scribus 1.3.4 document (Version=\"1.3.4\"): this host opens Scribus 1.4, 1.5, 1.6 "
       "and 1.7 documents; Scribus 1.4 or newer opens it",
       0, 0},
      {"older and not well-formed after the root",
       "<SCRIBUSUTF8NEW Version=\"1.3.3.12\"><DOCUMENT>\x05</DOCUMENT></SCRIBUSUTF8NEW>",
       "this host opens Scribus 1.4, 1.5, 1.6 and 1.7 documents", 0, 0},
      {"1.2's root", "<SCRIBUSUTF8 Version=\"1.2.1\"><DOCUMENT/></SCRIBUSUTF8>",
       "a Scribus 1.2.1 document", 0, 0},
      {"newer format", "<SCRIBUSUTF8NEW Version=\"1.8.0\"><DOCUMENT/></SCRIBUSUTF8NEW>",
       "a Scribus 1.8.0 document (Version=\"1.8.0\"): this host opens Scribus 1.4, 1.5, 1.6 and "
       "1.7 documents",
       0, 0},
      {"1.10", "<SCRIBUSUTF8NEW Version=\"1.10.0\"><DOCUMENT/></SCRIBUSUTF8NEW>",
       "a Scribus 1.10.0 document", 0, 0},
      {"no version", "<SCRIBUSUTF8NEW><DOCUMENT/></SCRIBUSUTF8NEW>", "it names no Version", 0, 0},
      {"an unknown element amid a 1.4 frame's text",
       "<SCRIBUSUTF8NEW Version=\"1.4.6\"><DOCUMENT><PAGEOBJECT PTYPE=\"4\" ANNAME=\"F\">"
       "<ITEXT CH=\"a\"/><frob/><ITEXT CH=\"b\"/><trail/></PAGEOBJECT></DOCUMENT></SCRIBUSUTF8NEW>",
       "<frob> among the text of frame \"F\" is an element this host does not know", 0, 0},
      {"not well-formed",
       "<SCRIBUSUTF8NEW Version=\"1.5.8\">\n<DOCUMENT>\n  <LAYERS NAME=\"x></DOCUMENT>",
       "not well-formed XML at line 3, column", 3, 0},
      {"another root", "<svg/>", "not a Scribus document", 0, 0},
      {"a marker code in the text",
       wrap("<ITEXT CH=\"\xEE\x80\x8C\"/>\n<trail/>\n"),  // U+E00C
       "U+E00C, a character this host keeps for its markers", 0, 0},
      {"an element of a story this host does not know", wrap("<ITEXT CH=\"a\"/>\n<frob/>\n"),
       "<frob> in a story", 0, 0},
      {"damaged gzip", std::string("\x1f\x8b\x08\x00garbage", 12), "gzip data is damaged", 0, 0},
  };
  for (const Case& c : cases) {
    try {
      read(c.bytes);
      ADD_FAILURE() << c.name << ": read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
      if (c.line) {
        EXPECT_EQ(e.line(), c.line) << c.name;
        EXPECT_GT(e.column(), 0u) << c.name;
      }
    }
  }
}

TEST(Sla, FormatByContent) {
  EXPECT_TRUE(looksLikeSla(readBytes(kFixtures / "features.sla.gz")));
  EXPECT_TRUE(looksLikeSla(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SCRIBUSUTF8NEW Version=\"1.5.8\">"));
  EXPECT_FALSE(looksLikeSla("The Harbour Clock\n<SCRIBUS is mentioned in the text"));
  EXPECT_FALSE(looksLikeSla("<SCRIBUSX/>"));
}

}  // namespace
}  // namespace host::embedded::sla
