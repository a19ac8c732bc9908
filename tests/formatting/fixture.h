#pragma once
// The formatting fixtures (made by Scribus, see fixtures/make_styles.py) and Scribus
// itself reporting what a file's characters look like.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fixture {

std::filesystem::path path(const std::string& name);
std::string bytes(const std::filesystem::path& file);

/// Runs fixtures/report_styles.py in Scribus over `files` and gives, for each, what
/// Scribus's API reports per character (see that script); nullopt when Scribus is not
/// installed. A file Scribus could not open has no report: the test fails there.
std::optional<std::vector<nlohmann::json>> scribusReport(
    const std::vector<std::filesystem::path>& files);

}  // namespace fixture
