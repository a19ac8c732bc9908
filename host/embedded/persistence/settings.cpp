// settings.json, and where the state folder is.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "host/embedded/persistence/platform.h"
#include "host/embedded/persistence/session.h"

namespace host::embedded {

using nlohmann::json;

std::filesystem::path stateFolderFromEnvironment() {
  if (auto dir = platform::environment("SWAPWRIGHT_HOST_DIR"); dir && !dir->empty())
    return pathFromText(*dir);
  return platform::defaultStateFolder();
}

ScriptLimits readSettings(const std::filesystem::path& folder) {
  ScriptLimits limits;
  std::error_code ec;
  std::filesystem::path settingsFile = folder / "settings.json";
  if (!std::filesystem::exists(settingsFile, ec)) return limits;
  json s;
  try {
    s = json::parse(readWholeFile(settingsFile));
  } catch (const json::exception& e) {
    throw Error(ErrorCode::Settings, settingsFile.string() + ": " + e.what());
  }
  // Each limit within a range that keeps the host usable: a limit of 1e10 seconds or
  // 1e30 megabytes is no limit, and one below the range stops every script or query.
  auto number = [&](const char* key, double min, double max, const char* unit) {
    const json& v = s[key];
    if (!v.is_number() || !(v.get<double>() >= min && v.get<double>() <= max)) {
      char range[64];
      std::snprintf(range, sizeof range, "from %g to %g", min, max);
      throw Error(ErrorCode::Settings, settingsFile.string() + ": " + key +
                                           " must be a number of " + unit + " " + range + ", not " +
                                           v.dump());
    }
    return v.get<double>();
  };
  if (s.contains("scriptTimeLimitSeconds"))
    limits.timeLimitSeconds = number("scriptTimeLimitSeconds", 0.01, 3600, "seconds");
  if (s.contains("queryTimeLimitSeconds"))
    limits.queryTimeLimitSeconds = number("queryTimeLimitSeconds", 0.01, 3600, "seconds");
  if (s.contains("documentGrowthLimit"))
    limits.documentGrowthLimit = number("documentGrowthLimit", 1, 1024, "times");
  if (s.contains("documentSizeLimitMegabytes"))
    limits.documentSizeLimitBytes = static_cast<std::uint64_t>(
        number("documentSizeLimitMegabytes", 1, 65536, "megabytes") * 1024 * 1024);
  if (s.contains("inflatedSizeLimitMegabytes"))
    limits.formats.inflatedSizeBytes = static_cast<std::uint64_t>(
        number("inflatedSizeLimitMegabytes", 1, 65536, "megabytes") * 1024 * 1024);
  if (s.contains("footnoteSizeLimitMegabytes"))
    limits.formats.footnoteSizeBytes = static_cast<std::uint64_t>(
        number("footnoteSizeLimitMegabytes", 0.01, 1024, "megabytes") * 1024 * 1024);
  if (s.contains("scriptMemoryLimitMegabytes"))
    limits.memoryLimitBytes = static_cast<std::size_t>(
        number("scriptMemoryLimitMegabytes", 16, 4096, "megabytes") * 1024 * 1024);
  return limits;
}

}  // namespace host::embedded
