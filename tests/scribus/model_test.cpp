// What reading a Scribus working copy learned, kept beside it: taken in place of a
// parse only for the very bytes it was made from, and then exactly what a parse gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "fixture.h"
#include "host/embedded/formats/format.h"
#include "host/embedded/formats/sla/sla_format.h"
#include "host/embedded/formats/sla/sla_model.h"
#include "host/embedded/persistence/session_form.h"
#include "support/file_bytes.h"
#include "documents.h"

namespace embedded_test {
namespace {

namespace fs = std::filesystem;
using namespace host::embedded;
using scribus_test::asDocument;
using scribus_test::everyScribusDocument;
using support::readBytes;
using support::writeBytes;

const fs::path kSource = SWAPWRIGHT_SOURCE_DIR;

// The limits the format reads within.
sla::Limits limits() {
  return {formatLimits().inflatedSizeBytes, formatLimits().footnoteSizeBytes};
}

void expectSame(const DocumentData& got, const DocumentData& want, const std::string& what) {
  ASSERT_EQ(got.stories.size(), want.stories.size()) << what;
  for (std::size_t i = 0; i < want.stories.size(); ++i) {
    EXPECT_TRUE(got.stories[i]->text.units() == want.stories[i]->text.units())
        << what << " story " << i;
    EXPECT_EQ(got.stories[i]->properties, want.stories[i]->properties) << what << " story " << i;
  }
  EXPECT_TRUE(*slaDocument(got) == *slaDocument(want)) << what;
  EXPECT_EQ(documentBytes(got), documentBytes(want)) << what;
}

TEST(SlaModel, AKeptModelGivesWhatAParseGivesForEveryDocument) {
  support::TempFolder tmp;
  const auto documents = everyScribusDocument();
  ASSERT_GE(documents.size(), 10u);
  for (const fs::path& p : documents) {
    const std::string bytes = readBytes(p);
    const fs::path working = tmp.path() / "working.sla", model = tmp.path() / "working.sla.model";
    writeBytes(working, bytes);
    auto fresh = asDocument(slaFormat().load(working));
    ASSERT_TRUE(slaFormat().keepModel(*fresh, model)) << p;

    // The model itself is taken (not a parse that happens to agree) ...
    sla::Document kept;
    std::vector<std::u16string> texts;
    ASSERT_TRUE(sla::readModel(model, bytes, limits(), kept, texts)) << p;
    EXPECT_TRUE(kept == *slaDocument(*fresh)) << p;
    // ... and the document read through it is the parsed one, down to what it saves.
    expectSame(*asDocument(slaFormat().loadWorkingCopy(working, model)), *fresh, p.string());
    fs::remove(model);
  }
}

// A model of other bytes, or one cut or damaged, is not taken: the working copy is parsed.
TEST(SlaModel, AModelOfOtherBytesOrDamagedIsNotTaken) {
  support::TempFolder tmp;
  const fs::path fixtures = kSource / "tests/scribus/fixtures";
  const std::string features = readBytes(fixtures / "features.sla");
  const std::string content = readBytes(fixtures / "content.sla");
  struct Case {
    const char* name;
    std::string workingAfter;                  // the working copy when it is read again
    std::function<void(std::string&)> damage;  // done to the model's bytes
  };
  const Case cases[] = {
      {"another program changed the working copy", content, [](std::string&) {}},
      {"the working copy grew by a byte", features + "\n", [](std::string&) {}},
      {"the model is cut short", features, [](std::string& m) { m.resize(m.size() / 2); }},
      {"a byte of the model differs", features,
       [](std::string& m) { m[m.size() / 2] = static_cast<char>(m[m.size() / 2] ^ 1); }},
      {"the model is empty", features, [](std::string& m) { m.clear(); }},
  };
  for (const Case& c : cases) {
    const fs::path working = tmp.path() / "working.sla", model = tmp.path() / "working.sla.model";
    writeBytes(working, features);
    ASSERT_TRUE(slaFormat().keepModel(*asDocument(slaFormat().load(working)), model));
    std::string m = readBytes(model);
    c.damage(m);
    writeBytes(model, m);
    writeBytes(working, c.workingAfter);

    sla::Document kept;
    std::vector<std::u16string> texts;
    EXPECT_FALSE(sla::readModel(model, c.workingAfter, limits(), kept, texts)) << c.name;
    expectSame(*asDocument(slaFormat().loadWorkingCopy(working, model)),
               *asDocument(slaFormat().load(working)), c.name);
  }
}

// Only a document still as it was read keeps one.
TEST(SlaModel, NoModelIsKeptForAChangedDocument) {
  support::TempFolder tmp;
  const fs::path working = tmp.path() / "working.sla", model = tmp.path() / "working.sla.model";
  const std::string features = readBytes(kSource / "tests/scribus/fixtures/features.sla");
  writeBytes(working, features);

  auto d = asDocument(slaFormat().load(working));
  std::u16string text(d->stories[0]->text.units());
  d->payload->followEdits(0, text, {{0, 0, 0, 0}}, {});
  EXPECT_FALSE(slaFormat().keepModel(*d, model));
  EXPECT_FALSE(fs::exists(model));
}

// The host keeps one beside the working copy that open writes, and lets it go with it.
TEST_F(HostTest, OpenKeepsAModelBesideTheWorkingCopyAndCloseLetsItGo) {
  open("features.sla", readBytes(kSource / "tests/scribus/fixtures/features.sla"));
  std::vector<fs::path> models;
  for (const auto& e : fs::directory_iterator(stateFolder() / "models")) models.push_back(e.path());
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].extension(), ".model");
  EXPECT_EQ(cli({"status"}).status, 0);
  ASSERT_EQ(cli({"close", "--discard", "1"}).status, 0);
  EXPECT_TRUE(fs::is_empty(stateFolder() / "models"));
}

}  // namespace
}  // namespace embedded_test
