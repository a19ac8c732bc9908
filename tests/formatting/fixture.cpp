#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/embedded/formats/sla/sla_formatting.h"
#include "host/text.h"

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

namespace {

host::embedded::sla::OrderedAttributes ordered(const Attributes& a) {
  host::embedded::sla::OrderedAttributes out;
  for (const auto& [k, v] : a) out.emplace_back(k, host::toUtf8(v));
  return out;
}

}  // namespace

host::embedded::formatting::Level level(const Attributes& a) {
  return host::embedded::sla::levelOf(ordered(a));
}

Attributes attributes(const host::embedded::formatting::Level& l) {
  Attributes out;
  for (const auto& [k, v] : host::embedded::sla::attributesOf(l)) out[k] = host::fromUtf8(v);
  return out;
}

host::embedded::formatting::Style characterStyle(const Attributes& a) {
  return host::embedded::sla::characterStyleOf(ordered(a));
}

host::embedded::formatting::Style paragraphStyle(const Attributes& a) {
  return host::embedded::sla::paragraphStyleOf(ordered(a));
}

host::embedded::formatting::StyleSheet defaultSheet() {
  host::embedded::formatting::StyleSheet s;
  s.addCharacterStyle(characterStyle({{"CNAME", u"Default Character Style"},
                                      {"DefaultStyle", u"1"},
                                      {"FONT", u"DejaVu Sans Book"},
                                      {"FONTSIZE", u"12"},
                                      {"FEATURES", u"inherit"},
                                      {"FCOLOR", u"Black"}}));
  s.addParagraphStyle(
      paragraphStyle({{"NAME", u"Default Paragraph Style"}, {"DefaultStyle", u"1"}}));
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
