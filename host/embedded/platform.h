#pragma once
/// What the embedded host needs from the operating system, behind one header with
/// whole-file backends (platform_posix.cpp, platform_win32.cpp).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host::embedded::platform {

std::optional<std::string> environment(const char* name);  // UTF-8
/// The per-user data folder the host keeps its state under when SWAPWRIGHT_HOST_DIR
/// is not set: $XDG_DATA_HOME/swapwright/host (~/.local/share/...), or
/// %LOCALAPPDATA%\swapwright\host on Windows.
std::filesystem::path defaultStateFolder();

std::int64_t currentProcessId();
std::string currentProcessName();
/// False only when the process certainly no longer exists.
bool processExists(std::int64_t pid);

/// Creates `path` with `content` only if it does not exist yet; false when it does.
/// Throws std::runtime_error on any other failure.
bool createExclusive(const std::filesystem::path& path, std::string_view content);

/// Writes the file and flushes it to the disk before returning. Throws std::runtime_error.
void writeDurable(const std::filesystem::path& path, std::string_view data);
/// The same for a file whose bytes `next` gives piece after piece (see FileWriter).
void writeDurablePieces(const std::filesystem::path& path, const std::function<bool(std::string&)>& next);
/// Renames `from` over `to` (replacing it in one step) and makes the rename durable.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace host::embedded::platform
