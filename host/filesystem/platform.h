#pragma once
/// What the file-system service needs from the operating system beyond host/platform.h.
/// One header, two whole-file backends: platform_posix.cpp and platform_win32.cpp.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/filesystem/line_reader.h"

namespace host::filesystem {

/// True when a folder exists at the path (a file there is not a folder).
bool folderExists(const std::u16string& path);

/// Opens a file for reading. Throws host::Failure(member, Operation::Call, reason) with the
/// path and the OS's reason (missing, a folder, no permission).
std::unique_ptr<ByteSource> openForReading(const std::u16string& path, const std::string& member);

/// One line of a list file as text: on Windows the ANSI code page; elsewhere UTF-8
/// when the bytes are valid UTF-8, Windows-1252 when they are not.
std::u16string decodeBytes(std::string_view bytes);

}  // namespace host::filesystem
