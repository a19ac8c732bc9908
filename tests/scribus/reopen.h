#pragma once
// Scribus itself as the reader of what the tests save: reopen.py run once over many files,
// and a story's text as Scribus's scripting shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/embedded/formats/sla/sla.h"

namespace embedded_test {

// Scribus's getAllText of a story: its special characters as Scribus's own codes, and
// footnote frames starting with the note's number mark.
inline std::u16string asScribusShowsIt(std::u16string t) {
  for (char16_t& c : t) {
    switch (c) {
      case u'\n':
        c = u'\u2028';
        break;
      case host::embedded::sla::kColumnBreak:
        c = u'\x1a';
        break;
      case host::embedded::sla::kFrameBreak:
        c = u'\x1b';
        break;
      case host::embedded::sla::kPageNumber:
        c = u'\x1e';
        break;
      case host::embedded::sla::kPageCount:
        c = u'\x17';
        break;
      case host::embedded::sla::kFootnoteReference:
      case host::embedded::sla::kOtherMark:
        c = u'\x19';
        break;
      default:
        break;
    }
  }
  return t;
}

/// Runs Scribus once over the files; what it saw of each, or nullopt without Scribus.
inline std::optional<nlohmann::json> reopenInScribus(
    const std::vector<std::filesystem::path>& files, const std::filesystem::path& out) {
  if (std::system("command -v scribus >/dev/null 2>&1") != 0) return std::nullopt;
  std::string cmd =
      "QT_QPA_PLATFORM=offscreen scribus -g -ns -py '" +
      (std::filesystem::path(SWAPWRIGHT_SOURCE_DIR) / "tests/scribus/reopen.py").string() + "' '" +
      out.string() + "'";
  for (const auto& f : files) cmd += " '" + f.string() + "'";
  cmd += " >'" + out.string() + ".log' 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(out);
  if (!in) {
    ADD_FAILURE() << "Scribus wrote nothing (status " << rc << "); its output is in " << out
                  << ".log";
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(in);
}

/// What Scribus saw of each file (reopenInScribus) against the texts it should show,
/// sorted: Scribus names the frames a file leaves unnamed, so the texts are compared as
/// a whole (a footnote's frame starts with the note's number; table cells come one by
/// one, through getCellText).
inline void expectScribusShows(const nlohmann::json& seen,
                               const std::vector<std::filesystem::path>& files,
                               const std::map<std::string, std::vector<std::string>>& expected) {
  for (const auto& file : files) {
    const nlohmann::json& entry = seen[file.string()];
    ASSERT_FALSE(entry.contains("error")) << file << ": " << entry["error"];
    EXPECT_TRUE(entry.value("pdf", false)) << file;
    std::vector<std::string> shown;
    for (const auto& [frame, text] : entry["stories"].items())
      shown.push_back(text.get<std::string>());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected.at(file.string())) << file;
  }
}

}  // namespace embedded_test
