#pragma once
/// The little of the operating system that the tool itself uses, beside the file-system
/// service: the path separator, how file names compare and a folder's listing.
/// One header, two whole-file backends: platform_posix.cpp and platform_win32.cpp.
///
///   for (const auto& e : host::platform::folderEntries(folder, "File1"))
///     if (!e.isFolder && !e.isHidden) show(folder + host::platform::pathSeparator() + e.name);
#include <cstddef>
#include <string>
#include <vector>

namespace host::platform {

/// The separator at the tool's path seams: '\\' on Windows, '/' elsewhere.
char16_t pathSeparator();
/// Whether file names compare regardless of letter case (Windows) or exactly (POSIX).
bool namesIgnoreCase();

struct FolderEntry {
  std::u16string name;
  bool isFolder = false;
  /// Hidden by the platform's convention: a leading "." on POSIX, the hidden
  /// attribute on Windows.
  bool isHidden = false;
};
/// The entries directly inside a folder, without "." and "..", in no particular
/// order. Throws host::Failure(member, Operation::Call, reason) with the OS's reason.
std::vector<FolderEntry> folderEntries(const std::u16string& path, const std::string& member);

/// The operating system's own text for one of its error codes (errno on POSIX,
/// GetLastError() on Windows).
std::string osReason(unsigned long code);

/// How many cores this process may run on: its affinity mask (as taskset or a job
/// object narrows it), not all the machine has. At least 1. Size thread pools by it.
std::size_t usableCores();

}  // namespace host::platform
