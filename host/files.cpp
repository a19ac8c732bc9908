#include "host/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "host/text.h"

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
