#pragma once
// The Scribus documents the tests and the samples hold, for checks that must hold of
// every real document and not just a chosen fixture; and a loaded one, held as the host
// holds it.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/embedded/domain/model.h"
#include "host/embedded/formats/sla/sla_format.h"

namespace scribus_test {

/// Every .sla and .sla.gz file under the fixture folders and the samples, sorted.
inline std::vector<std::filesystem::path> everyScribusDocument() {
  const std::filesystem::path source = SWAPWRIGHT_SOURCE_DIR;
  std::vector<std::filesystem::path> all;
  for (const char* dir : {"tests/scribus/fixtures", "tests/formatting/fixtures", "samples"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(source / dir)) {
      std::string name = e.path().filename().string();
      if (e.is_regular_file() && (name.ends_with(".sla") || name.ends_with(".sla.gz")))
        all.push_back(e.path());
    }
  std::sort(all.begin(), all.end());
  return all;
}

/// A document as loading would hold it, for tests that save or read back what a load gave.
inline std::shared_ptr<host::embedded::DocumentData> asDocument(
    host::embedded::LoadedDocument loaded) {
  using namespace host::embedded;
  auto d = std::make_shared<DocumentData>();
  d->format = &slaFormat();
  d->payload = std::move(loaded.payload);
  for (LoadedStory& s : loaded.stories) {
    auto story = std::make_shared<StoryData>();
    story->text = StoryText(std::move(s.text));
    story->properties = s.properties;
    story->document = d;
    d->stories.push_back(story);
  }
  return d;
}

}  // namespace scribus_test
