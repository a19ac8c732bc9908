#pragma once
// The Scribus documents the tests and the samples hold, for checks that must hold of
// every real document and not just a chosen fixture.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace scribus_test
