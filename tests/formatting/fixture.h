#pragma once
// The formatting fixtures (made by Scribus, see fixtures/make_styles.py) and Scribus
// itself reporting what a file's characters look like.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/embedded/formatting/formatting.h"

namespace fixture {

std::filesystem::path path(const std::string& name);
std::string bytes(const std::filesystem::path& file);

/// An element's attributes by their names in a Scribus file, as the tests write them; they
/// reach the formatting through the Scribus mapping, as a document's do.
using Attributes = std::map<std::string, std::u16string, std::less<>>;
host::embedded::formatting::Level level(const Attributes& a);
/// A level as the attributes Scribus writes for it.
Attributes attributes(const host::embedded::formatting::Level& l);
/// A CHARSTYLE element's and a STYLE element's attributes as styles.
host::embedded::formatting::Style characterStyle(const Attributes& a);
host::embedded::formatting::Style paragraphStyle(const Attributes& a);

/// A style sheet with the default character style (DejaVu Sans Book, 12 pt, black,
/// features "inherit") and the default paragraph style alone; tests add their own styles.
host::embedded::formatting::StyleSheet defaultSheet();

/// Runs fixtures/report_styles.py in Scribus over `files` and gives, for each, what
/// Scribus's API reports per character (see that script); nullopt when Scribus is not
/// installed. A file Scribus could not open has no report: the test fails there.
std::optional<std::vector<nlohmann::json>> scribusReport(
    const std::vector<std::filesystem::path>& files);

}  // namespace fixture
