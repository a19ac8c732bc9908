/*
 * Gives the formatting tests their fixture files, a minimal style sheet and a second opinion from
 * Scribus itself. scribusReport works through the shell: it clears old reports, runs one Scribus
 * process over all the files, then reads the JSON expected beside each. Paths are put between
 * single quotes, so they must not contain one.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fixture {

std::filesystem::path path(const std::string& name) {
  return std::filesystem::path(SWAPWRIGHT_FORMATTING_FIXTURES) / name;
}

std::string bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

host::embedded::formatting::StyleSheet defaultSheet() {
  host::embedded::formatting::StyleSheet s;
  s.addCharacterStyle({{"CNAME", u"Default Character Style"},
                       {"DefaultStyle", u"1"},
                       {"FONT", u"DejaVu Sans Book"},
                       {"FONTSIZE", u"12"},
                       {"FEATURES", u"inherit"},
                       {"FCOLOR", u"Black"}});
  s.addParagraphStyle({{"NAME", u"Default Paragraph Style"}, {"DefaultStyle", u"1"}});
  return s;
}

std::optional<std::vector<nlohmann::json>> scribusReport(
    const std::vector<std::filesystem::path>& files) {
  if (std::system("command -v scribus >/dev/null 2>&1") != 0) return std::nullopt;
  std::string command =
      "QT_QPA_PLATFORM=offscreen scribus -g -ns -py '" + path("report_styles.py").string() + "'";
  for (const auto& f : files) {
    // A report left by an earlier run would otherwise pass for the result of this one.
    std::filesystem::remove(f.string() + ".attributes.json");
    command += " '" + f.string() + "'";
  }
  command += " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<nlohmann::json> out;
  for (const auto& f : files) {
    std::ifstream in(f.string() + ".attributes.json");
    // A missing report becomes a null value, which keeps the results in step with the files.
    out.push_back(in ? nlohmann::json::parse(in) : nlohmann::json());
  }
  return out;
}

}  // namespace fixture
