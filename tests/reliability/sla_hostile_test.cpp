// Scribus documents from strangers, made here: whatever stands before the root, gzip
// streams with more after them, stories from entities or with comments, CR LF files,
// and bombs. Each file opens and saves with every byte it had (but the changed text),
// or is refused with a message that says why; none is ever opened as text.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/embedded/formats/sla/sla.h"
#include "support/file_bytes.h"
#include "support/tool_run.h"

namespace reliability {
namespace {

using support::ToolRun;
namespace sla = host::embedded::sla;
using support::readBytes;

std::string story(const std::string& frame, const std::string& id, const std::string& text) {
  return "        <PAGEOBJECT ItemID=\"" + id + "\" PTYPE=\"4\" OwnPage=\"0\" ANNAME=\"" + frame +
         "\" LAYER=\"0\" NEXTITEM=\"-1\" BACKITEM=\"-1\">\n"
         "            <StoryText>\n"
         "                <DefaultStyle/>\n" +
         text +
         "                <trail/>\n"
         "            </StoryText>\n"
         "        </PAGEOBJECT>\n";
}
std::string itext(const std::string& ch) { return "                <ITEXT CH=\"" + ch + "\"/>\n"; }

// A document of two stories, "one two" in frame A and `b` in frame B, with `prologue`
// between the XML declaration and the root and `extra` in the DOCUMENT.
std::string document(const std::string& prologue = "", const std::string& a = itext("one two"),
                     const std::string& b = itext("three"), const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prologue +
         "<SCRIBUSUTF8NEW Version=\"1.5.8\">\n    <DOCUMENT ANZPAGES=\"1\">\n" +
         story("A", "1", a) + story("B", "2", b) + extra + "    </DOCUMENT>\n</SCRIBUSUTF8NEW>\n";
}

std::string gzipped(const std::string& bytes) {
  std::string out(compressBound(static_cast<uLong>(bytes.size())) + 64, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// A footnote whose own text declares entities that make a few bytes a megabyte of text.
std::string footnoteBomb() {
  std::string inner =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE SCRIBUSTEXT [<!ENTITY a \"" +
      std::string(100, 'x') + "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">" +
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
      "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
      "<SCRIBUSTEXT ><defaultstyle /><p ><style /><span ><charstyle />&d;&d;&d;&d;&d;&d;&d;&d;"
      "</span></p></SCRIBUSTEXT>";
  std::string value;
  for (char c : inner)
    value += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
  return "        <Notes>\n            <Note Master=\"fn1\" NStyle=\"Default\" Text=\"" + value +
         "\"/>\n        </Notes>\n";
}

TEST(HostileScribus, EachFileIsKeptWholeOrRefusedWithWhy) {
  // What a run of `line` and a save must give: `saved` as the file's bytes (its first
  // gzip stream inflated when `inflate`), or the message of the verb that refuses it.
  struct Row {
    const char* what;
    std::string name, bytes, settings, line;
    std::string saved;       // the file after the save; empty: `refused` says what fails
    std::string refused;     // a part of the message
    bool atOpen = false;     // refused by open (else by the run or the save)
    bool inflate = false;    // `saved` is the first gzip stream's text
    std::string after = "";  // the bytes after the gzip stream, kept
  };
  const std::string one = "text\t{findWhat:\"one\"}\t{changeTo:\"1\"}\t{}\n";
  const std::string three = "text\t{findWhat:\"three\"}\t{changeTo:\"3\"}\t{}\n";
  const std::string doctype = "<!DOCTYPE SCRIBUSUTF8NEW [<!ENTITY x \"<one> ]>\">]>\n";
  const std::string longComment = "<!-- " + std::string(5000, 'x') + " -->\n";
  const std::string entity =
      "<!DOCTYPE SCRIBUSUTF8NEW [<!ENTITY st \"<StoryText><DefaultStyle/><ITEXT CH='three'/>"
      "<trail/></StoryText>\">]>\n";
  std::string fromEntity = replaced(document(entity), story("B", "2", itext("three")),
                                    "        <PAGEOBJECT ItemID=\"2\" PTYPE=\"4\" OwnPage=\"0\" "
                                    "ANNAME=\"B\" LAYER=\"0\" NEXTITEM=\"-1\" BACKITEM=\"-1\">"
                                    "&st;</PAGEOBJECT>\n");
  const std::string withComment =
      document("", itext("one two"), itext("three") + "<!-- kept -->\n");
  // The glyph of "e" (72) and "o" (82) in DejaVu Sans Book.
  const std::string withCommentInAFont =
      document("", itext("one two"),
               "                <ITEXT FONT=\"DejaVu Sans Book\" CH=\"three\"/>\n<!-- kept -->\n");
  const std::string withCdata = document("", itext("one two"), itext("three") + "<![CDATA[ ]]>\n");
  const std::string big = document("<!--" + std::string(3u << 20, ' ') + "-->\n");
  const std::string gz = gzipped(document());
  const std::string saved1 = replaced(document(), "CH=\"one two\"", "CH=\"1 two\"");

  const Row rows[] = {
      {"a DOCTYPE with an internal subset before the root", "doc.sla", document(doctype), "", one,
       replaced(document(doctype), "CH=\"one two\"", "CH=\"1 two\""), ""},
      {"a comment of 5 KB before the root", "doc.sla", document(longComment), "", one,
       replaced(document(longComment), "CH=\"one two\"", "CH=\"1 two\""), ""},
      {"a processing instruction before the root", "doc.sla", document("<?app x?>\n"), "", one,
       replaced(document("<?app x?>\n"), "CH=\"one two\"", "CH=\"1 two\""), ""},
      {"plain text named .sla", "notes.sla", "one two\n", "", one, "",
       "not a Scribus document: not well-formed XML at line 1, column 1", true},
      {"XML of another kind named .sla", "page.sla", "<html>one</html>\n", "", one, "",
       "not a Scribus document (its root element is <html>)", true},
      {"plain text named .sla.gz", "notes.sla.gz", "one two\n", "", one, "",
       "not a Scribus document", true},
      {"a .sla.gz of two gzip streams", "doc.sla.gz", gz + gzipped("<!-- more -->"), "", one, "",
       "a second gzip stream follows the first at byte " + std::to_string(gz.size()), true},
      {"a .sla.gz with bytes after its stream", "doc.sla.gz", gz + "PADDING\n", "", one, saved1, "",
       false, true, "PADDING\n"},
      {"a story from an entity, another story changed", "doc.sla", fromEntity, "", one,
       replaced(fromEntity, "CH=\"one two\"", "CH=\"1 two\""), ""},
      {"a story from an entity, changed", "doc.sla", fromEntity, "", three, "",
       "the story in frame \"B\" comes from an entity reference, which writing it anew would "
       "lose: change it in Scribus"},
      {"a comment in a story, another story changed", "doc.sla", withComment, "", one,
       replaced(withComment, "CH=\"one two\"", "CH=\"1 two\""), ""},
      {"a comment in a story, changed", "doc.sla", withComment, "", three, "",
       "the story in frame \"B\" holds a comment, which writing it anew would lose"},
      {"a comment in a story, its formatting changed", "doc.sla", withComment, "",
       "text\t{findWhat:\"three\"}\t{pointSize:20}\t{}\n", "",
       "the story in frame \"B\" holds a comment, which writing it anew would lose"},
      {"a comment in a story, a glyph in it changed", "doc.sla", withCommentInAFont, "",
       "glyph\t{appliedFont:\"DejaVu Sans\\tBook\", glyphID:72}\t{glyphID:82}\t{}\n", "",
       "the story in frame \"B\" holds a comment, which writing it anew would lose"},
      {"a CDATA section in a story, changed", "doc.sla", withCdata, "", three, "",
       "the story in frame \"B\" holds a CDATA section"},
      {"a CR LF file, a story changed", "doc.sla", crlf(document()), "", one, crlf(saved1), ""},
      {"a .sla.gz that inflates past inflatedSizeLimitMegabytes", "big.sla.gz", gzipped(big),
       R"({"inflatedSizeLimitMegabytes": 2})", one, "",
       "it inflates to more than 2 MB, the most a .sla.gz may hold (inflatedSizeLimitMegabytes "
       "in settings.json)",
       true},
      {"a footnote whose entities make a megabyte of text", "notes.sla",
       document("", itext("one two"), itext("three"), footnoteBomb()),
       R"({"footnoteSizeLimitMegabytes": 0.5})", one, "",
       "the footnote fn1: its text is over 0.5 MB, the most a footnote may hold "
       "(footnoteSizeLimitMegabytes in settings.json)",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ToolRun tool("text\n", row.settings);
    const std::filesystem::path file = tool.tmp.write(row.name, row.bytes);
    support::CliResult open = tool.cli({"open", file.string()});
    if (row.atOpen) {
      EXPECT_NE(open.status, 0);
      EXPECT_NE(open.err.find(row.refused), std::string::npos) << open.err;
      EXPECT_EQ(tool.cli({"documents"}).said().find(row.name), std::string::npos);
      EXPECT_EQ(readBytes(file), row.bytes);
      continue;
    }
    ASSERT_EQ(open.status, 0) << open.err;
    int ran = tool.run(row.line);
    support::CliResult save = tool.cli({"save"});
    std::string said;
    for (const std::string& m : tool.messages()) said += m + "\n";
    said += save.err;
    if (row.saved.empty()) {
      EXPECT_NE(said.find(row.refused), std::string::npos) << said;
      // Refused at its line, before any change: the state is written back as ever.
      EXPECT_NE(ran, 0);
      EXPECT_EQ(said.find("cannot write the host's state"), std::string::npos) << said;
      EXPECT_EQ(readBytes(file), row.bytes);
      continue;
    }
    EXPECT_EQ(ran, 0) << said;
    EXPECT_EQ(save.status, 0) << said;
    std::string bytes = readBytes(file);
    if (row.inflate) {
      std::size_t end = 0;
      std::string text = sla::gunzip(bytes, 1u << 30, &end);
      EXPECT_EQ(text, row.saved);
      EXPECT_EQ(bytes.substr(end), row.after);
    } else {
      EXPECT_EQ(bytes, row.saved);
    }
  }
}

// A story closed by "</StoryText >" (white space is allowed there) reserved room up to
// the next "</StoryText>" for each story: a file of many such stories took the square
// of its size. Each story now has room for about its own text.
TEST(HostileScribus, AStoryClosedWithASpaceHoldsRoomForItsOwnTextOnly) {
  std::string stories;
  for (int i = 0; i < 400; ++i)
    stories += replaced(story("F" + std::to_string(i), std::to_string(i + 10), itext("word")),
                        "</StoryText>", "</StoryText >");
  std::string bytes = document("", itext("one two"), itext("three"), stories);
  bytes += "<!-- " + std::string(1u << 20, 'x') + " </StoryText> -->\n";
  sla::Document d = sla::read(bytes);
  ASSERT_EQ(d.stories.size(), 402u);
  for (const sla::Story& s : d.stories) EXPECT_LT(s.text.capacity(), 1000u) << s.frames[0].name;
}

}  // namespace
}  // namespace reliability
