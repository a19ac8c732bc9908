#pragma once
// Scribus itself as the reader of what the tests save: reopen.py run once over many files,
// and a story's text as Scribus's scripting shows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

}  // namespace embedded_test
