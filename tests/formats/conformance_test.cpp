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
  const char* format;         // its name in the table of formats
  const char* extension;      // of the sample files
  std::string (*document)();  // a file with a story of three characters or more
  std::string (*noStory)();   // a file with no story at all (or only empty ones)
  std::string damaged;        // a file the format refuses
  std::u16string unheld;      // text the format cannot hold
};

void PrintTo(const FormatRow& row, std::ostream* out) { *out << row.format; }

#ifdef SWAPWRIGHT_SCRIBUS_FIXTURES
std::string scribusFixture(const char* name) {
  return fileBytes(std::filesystem::path(SWAPWRIGHT_SCRIBUS_FIXTURES) / name);
}
#endif

const FormatRow kFormats[] = {
    {"text", ".txt", [] { return std::string("\xEF\xBB\xBFOne line,\r\nanother\nand a last"); },
     [] { return std::string(); }, "fine until \xFF here", u"a\u2028b"},
#ifdef SWAPWRIGHT_SCRIBUS_FIXTURES
    {"scribus", ".sla", [] { return scribusFixture("content.sla"); },
     [] { return scribusFixture("notext.sla"); },
     "<?xml version=\"1.0\"?>\n<SCRIBUSUTF8NEW Version=\"1.5.8\"><DOCUMENT><PAGEOBJECT", u"a\x01"},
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
                           return std::string(row.param.format);
                         });

}  // namespace
