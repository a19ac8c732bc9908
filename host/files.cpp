#include "host/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "host/text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {

std::optional<std::string> notARegularFile(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status))
    return std::nullopt;
  if (std::filesystem::is_directory(status)) return file.string() + " is a folder, not a file";
  return file.string() + " is not a regular file (a FIFO, a device or a socket)";
}

std::string readWholeFile(const std::filesystem::path& file) {
  if (auto why = notARegularFile(file)) throw std::runtime_error(*why);
  std::ifstream in(file, std::ios::binary);
  // The operating system's reason (no such file, permission denied), from the failed open.
  if (!in) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  // One read into a buffer of the file's size: through a string stream a document's
  // bytes were held three times over (the stream's doubling buffer, then its copy).
  std::string bytes;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.clear();
  in.seekg(0, std::ios::beg);
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  char more[1 << 14];  // whatever the size did not tell (a file still growing)
  while (in.read(more, sizeof more) || in.gcount() > 0)
    bytes.append(more, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return bytes;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this == &other) return *this;
  unmap();
  mapped_ = std::exchange(other.mapped_, nullptr);
  mappedSize_ = std::exchange(other.mappedSize_, 0);
  owned_ = std::exchange(other.owned_, {});
  return *this;
}

FileBytes::~FileBytes() { unmap(); }

#ifdef _WIN32
FileBytes FileBytes::map(const std::filesystem::path& file) {
  return FileBytes(readWholeFile(file));
}
void FileBytes::unmap() {}
void FileBytes::forget(std::size_t, std::size_t) const {}
#else
FileBytes FileBytes::map(const std::filesystem::path& file) {
  if (auto why = notARegularFile(file)) throw std::runtime_error(*why);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  struct stat st {};
  void* at = MAP_FAILED;
  // A file of several names may be written in place through another (a save keeps hard
  // links so): its bytes could change under the mapping, so they are read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_nlink == 1)
    at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  // An empty file, one of several names or one the system will not map: read whole.
  if (at == MAP_FAILED) return FileBytes(readWholeFile(file));
  FileBytes bytes;
  bytes.mapped_ = at;
  bytes.mappedSize_ = static_cast<std::size_t>(st.st_size);
  return bytes;
}
void FileBytes::unmap() {
  if (mapped_) ::munmap(std::exchange(mapped_, nullptr), std::exchange(mappedSize_, 0));
}
void FileBytes::forget(std::size_t from, std::size_t to) const {
  if (!mapped_) return;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  to = std::min(to, mappedSize_);
  from = (from + page - 1) / page * page;
  if (to != mappedSize_) to = to / page * page;  // the last page, partial, goes whole
  // Clean pages of a private read-only mapping: dropped now, read from the cache again
  // when next touched, the same bytes.
  if (from < to) ::madvise(static_cast<char*>(mapped_) + from, to - from, MADV_DONTNEED);
}
#endif

std::u16string pathUnits(const std::filesystem::path& p) {
#ifdef _WIN32
  return p.u16string();
#else
  return fromNativeBytes(p.native());
#endif
}

std::filesystem::path pathFromUnits(std::u16string_view units) {
#ifdef _WIN32
  return std::filesystem::path(std::u16string(units));
#else
  return std::filesystem::path(toNativeBytes(units));
#endif
}

std::string pathText(const std::filesystem::path& p) { return toUtf8(pathUnits(p)); }

std::filesystem::path pathFromText(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

}  // namespace host
