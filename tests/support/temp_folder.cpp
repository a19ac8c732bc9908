/*
 * Gives a test its own directory on disk and deletes it with the object. The constructor settles
 * path_, and the write helpers resolve their relative names against it, creating parent folders on
 * the way.
 */
#include "temp_folder.h"

#include <fstream>
#include <random>

#include "host/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace support {

TempFolder::TempFolder() {
  std::random_device rd;
  for (;;) {
    auto p = std::filesystem::temp_directory_path() / ("swapwright-test-" + std::to_string(rd()));
    // create_directory returns false when the folder already exists, so a name clash draws another
    // number instead of sharing a folder.
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Gives the owner back access to the top folder in case a test took it away, since remove_all
  // must list it. The error_code overloads keep a filesystem error from throwing out of the
  // destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::u16string TempFolder::u16() const { return host::fromUtf8(path_.string()); }

std::filesystem::path TempFolder::write(const std::string& relative, std::string_view bytes) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::filesystem::path TempFolder::mkdir(const std::string& relative) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p);
  return p;
}

std::filesystem::path TempFolder::writeHidden(const std::string& relative,
                                              std::string_view bytes) const {
  auto p = write(relative, bytes);
#ifdef _WIN32
  SetFileAttributesW(p.wstring().c_str(), FILE_ATTRIBUTE_HIDDEN);
#endif
  return p;
}

}  // namespace support
