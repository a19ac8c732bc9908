#pragma once
/// A file's bytes exactly as they are on the disk, read or written in one go, for tests
/// that compare or plant whole files.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace support {

/// Every byte of the file; empty when it cannot be read.
inline std::string readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Replaces the file's content with exactly these bytes.
inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace support
