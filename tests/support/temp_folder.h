#pragma once
/// A folder of its own under the system's temporary folder, removed with everything
/// in it when the test ends.
#include <filesystem>
#include <string>
#include <string_view>

namespace support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::u16string u16() const;
  /// Writes a file (creating its folders) with exactly these bytes; returns its path.
  std::filesystem::path write(const std::string& relative, std::string_view bytes) const;
  std::filesystem::path mkdir(const std::string& relative) const;
  /// Writes a file the platform hides: named with a leading "." on POSIX; on Windows
  /// the hidden attribute is set as well.
  std::filesystem::path writeHidden(const std::string& relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace support
