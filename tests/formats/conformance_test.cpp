// What every document format does, written once: a format is one row of samples in
// kFormats, and the suite runs every case on it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/embedded/domain/host.h"
#include "host/embedded/embedded.h"
#include "host/embedded/formats/format.h"
#include "support/temp_folder.h"

namespace {

using namespace host::embedded;

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// One format's samples.
struct FormatRow {
  const char* format;           // its name in the table of formats
  const char* extension;        // of the sample files
  std::string (*document)();    // a file with a story of three characters or more
  std::string (*noStory)();     // a file with no story at all (or only empty ones)
  std::string damaged;          // a file the format refuses
  std::u16string unheld;        // text the format cannot hold
  const char* label = nullptr;  // the row's name where a format has several (its versions)
};

const char* labelOf(const FormatRow& row) { return row.label ? row.label : row.format; }
void PrintTo(const FormatRow& row, std::ostream* out) { *out << labelOf(row); }

#ifdef SWAPWRIGHT_SCRIBUS_FIXTURES
std::string scribusFixture(const char* name) {
  return fileBytes(std::filesystem::path(SWAPWRIGHT_SCRIBUS_FIXTURES) / name);
}
// 1.6 and 1.7 write the 1.5 format: a file Scribus 1.5.8 made, with the Version they write.
std::string scribusAs(const char* name, const char* version) {
  std::string s = scribusFixture(name);
  const std::string was = "Version=\"1.5.8\"";
  s.replace(s.find(was), was.size(), std::string("Version=\"") + version + "\"");
  return s;
}
// A 1.4 page with a rectangle and no text frame.
std::string scribus14NoStory() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SCRIBUSUTF8NEW Version=\"1.4.6\">\n"
         "    <DOCUMENT ANZPAGES=\"1\">\n        <PAGE NUM=\"0\" NAM=\"\" MNAM=\"Normal\"/>\n"
         "        <PAGEOBJECT OwnPage=\"0\" PTYPE=\"6\" XPOS=\"10\" YPOS=\"10\" WIDTH=\"50\" "
         "HEIGHT=\"50\" NEXTITEM=\"-1\" BACKITEM=\"-1\">\n            <PageItemAttributes/>\n"
         "        </PAGEOBJECT>\n    </DOCUMENT>\n</SCRIBUSUTF8NEW>\n";
}
#endif

const FormatRow kFormats[] = {
    {"text", ".txt", [] { return std::string("\xEF\xBB\xBFOne line,\r\nanother\nand a last"); },
     [] { return std::string(); }, "fine until \xFF here", u"a\u2028b"},
#ifdef SWAPWRIGHT_SCRIBUS_FIXTURES
    {"scribus", ".sla", [] { return scribusFixture("content.sla"); },
     [] { return scribusFixture("notext.sla"); },
     "<?xml version=\"1.0\"?>\n<SCRIBUSUTF8NEW Version=\"1.5.8\"><DOCUMENT><PAGEOBJECT", u"a\x01"},
    // The versions Scribus documents come in: 1.4's stories in their frames (Debian's
    // template as it ships, gzip, and a file written in 1.4's form), the 1.5.0svn
    // snapshot's, 1.6 and 1.7.
    {"scribus", ".sla.gz", [] { return scribusFixture("book6x9-1.4.5.sla.gz"); }, scribus14NoStory,
     "<SCRIBUSUTF8NEW Version=\"1.4.5\"><DOCUMENT><PAGEOBJECT PTYPE=\"4\"><ITEXT", u"a\x01",
     "scribus_1_4_5_template"},
    {"scribus", ".sla", [] { return scribusFixture("chain14.sla"); }, scribus14NoStory,
     "<SCRIBUSUTF8NEW Version=\"1.4.6\"><DOCUMENT><PAGEOBJECT PTYPE=\"4\"><ITEXT CH=\"a\"/>",
     u"a\x01", "scribus_1_4_6"},
    {"scribus", ".sla", [] { return scribusFixture("snapshot150.sla"); },
     [] { return scribusAs("notext.sla", "1.5.0svn"); },
     "<SCRIBUSUTF8NEW Version=\"1.5.0svn\"><DOCUMENT><PAGEOBJECT PTYPE=\"4\"><para>", u"a\x01",
     "scribus_1_5_0svn"},
    {"scribus", ".sla", [] { return scribusAs("content.sla", "1.6.1"); },
     [] { return scribusAs("notext.sla", "1.6.1"); },
     "<SCRIBUSUTF8NEW Version=\"1.6.1\"><DOCUMENT><PAGEOBJECT", u"a\x01", "scribus_1_6"},
    {"scribus", ".sla", [] { return scribusAs("content.sla", "1.7.0svn"); },
     [] { return scribusAs("notext.sla", "1.7.0svn"); },
     "<SCRIBUSUTF8NEW Version=\"1.7.0svn\"><DOCUMENT><PAGEOBJECT", u"a\x01", "scribus_1_7_0svn"},
#endif
};

/// A document as the host holds it, read from `file` by `format`.
std::shared_ptr<DocumentData> read(const DocumentFormat& format,
                                   const std::filesystem::path& file) {
  LoadedDocument loaded = format.load(file);
  auto doc = std::make_shared<DocumentData>();
  doc->path = file;
  doc->format = &format;
  doc->payload = std::move(loaded.payload);
  for (LoadedStory& s : loaded.stories) {
    auto story = std::make_shared<StoryData>();
    story->text = StoryText(std::move(s.text));
    story->properties = std::move(s.properties);
    story->document = doc;
    doc->stories.push_back(story);
  }
  return doc;
}

class FormatConformance : public ::testing::TestWithParam<FormatRow> {
 protected:
  const DocumentFormat& format() const {
    const DocumentFormat* f = formatNamed(GetParam().format);
    if (!f) ADD_FAILURE() << "no format is named " << GetParam().format;
    return f ? *f : defaultFormat();
  }
  std::filesystem::path sample(const std::string& name, const std::string& bytes) const {
    return folder_.write(name + GetParam().extension, bytes);
  }
  support::TempFolder folder_;
};

TEST_P(FormatConformance, AFileReadAndWrittenUnchangedGivesItsBytesBack) {
  const std::string bytes = GetParam().document();
  auto doc = read(format(), sample("document", bytes));
  EXPECT_EQ(documentBytes(*doc), bytes);
}

TEST_P(FormatConformance, ADocumentWithNoStoryIsReadAndWrittenBackByteForByte) {
  const std::string bytes = GetParam().noStory();
  auto doc = read(format(), sample("empty", bytes));
  for (const auto& s : doc->stories) EXPECT_EQ(s->text.units(), u"");
  EXPECT_EQ(documentBytes(*doc), bytes);
}

TEST_P(FormatConformance, EditsAtTheStartMiddleAndEndAreWhatTheFileHoldsReadBack) {
  auto doc = read(format(), sample("document", GetParam().document()));
  ASSERT_FALSE(doc->stories.empty());
  std::size_t edited = 0;  // the longest story
  for (std::size_t i = 0; i < doc->stories.size(); ++i)
    if (doc->stories[i]->text.units().size() > doc->stories[edited]->text.units().size())
      edited = i;
  StoryData& story = *doc->stories[edited];
  const std::u16string before = story.text.units();
  ASSERT_GE(before.size(), 3u);
  // Something before the first character, one in the middle replaced, one after the last.
  const std::size_t middle = before.size() / 2;
  const std::vector<Edit> edits = {
      {0, 0, 0, 2}, {middle, 1, middle + 2, 3}, {before.size(), 0, before.size() + 4, 3}};
  const std::u16string after =
      u"[[" + before.substr(0, middle) + u"mid" + before.substr(middle + 1) + u"]]]";
  auto ends = paragraphEndChanges(before, edits, after);
  story.text = StoryText(after);
  doc->payload->followEdits(edited, after, edits, ends);
  const std::string saved = documentBytes(*doc);

  auto again = read(format(), sample("saved", saved));
  ASSERT_EQ(again->stories.size(), doc->stories.size());
  for (std::size_t i = 0; i < doc->stories.size(); ++i)
    EXPECT_EQ(again->stories[i]->text.units(), doc->stories[i]->text.units()) << "story " << i;
  EXPECT_EQ(documentBytes(*again), saved);
}

TEST_P(FormatConformance, ADamagedFileIsRefusedAndLeftUntouched) {
  const std::filesystem::path file = sample("damaged", GetParam().damaged);
  EXPECT_THROW(format().load(file), std::runtime_error);
  EXPECT_EQ(fileBytes(file), GetParam().damaged);
}

TEST_P(FormatConformance, AChangeTheFormatCannotHoldFailsBeforeAnythingIsWritten) {
  ASSERT_TRUE(format().cannotHold(GetParam().unheld)) << "the row's text is held";
  EXPECT_FALSE(format().cannotHold(u"plain words"));
  // Through the host: the change is refused, and a save then writes the file as it was.
  const std::string bytes = GetParam().document();
  const std::filesystem::path file = sample("document", bytes);
  HostConfig config;
  config.stateFolder = folder_.path() / "state";
  config.persistent = false;
  auto h = Host::open(config);
  auto doc = h->openDocument(file);
  auto story = doc->stories.front();
  const std::u16string text = story->text.units();
  EXPECT_THROW(h->replaceText({story, 0, 0, story->text.editCount()}, GetParam().unheld),
               std::runtime_error);
  EXPECT_EQ(story->text.units(), text);
  EXPECT_FALSE(doc->modified);
  h->saveDocument(*doc);
  EXPECT_EQ(fileBytes(file), bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatConformance, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatRow>& row) {
                           return std::string(labelOf(row.param));
                         });

}  // namespace
