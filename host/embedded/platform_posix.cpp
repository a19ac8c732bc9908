/*
 * Implements the platform calls with POSIX descriptors, turning failures into exceptions that
 * carry the errno text. The durable writers flush and close a file before they return, and
 * replaceFile then renames it and syncs its folder. Writing a temporary first and renaming it
 * afterwards therefore never exposes a half-written target.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "host/embedded/platform.h"

namespace host::embedded::platform {
namespace {

// Reads errno, so call it right after the failing call, before another one can overwrite the
// value.
std::string errnoText(const std::string& what, const std::filesystem::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}

// Closes the descriptor on every exit, exceptions included; -1 means there is nothing to close.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A rename changes the folder's entry, not the file's data, so the folder needs its own flush. A
// bare name such as "a.json" has an empty parent, hence ".".
void syncFolderOf(const std::filesystem::path& p) {
  std::filesystem::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY)};
  if (d.fd >= 0) ::fsync(d.fd);  // best effort: some file systems refuse it on folders
}

// write may accept only part of the data, so the loop drops what was taken and goes on; a call
// interrupted by a signal is repeated.
void writeAll(int fd, std::string_view data, const std::filesystem::path& p) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(errnoText("cannot write", p));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::filesystem::path defaultStateFolder() {
  auto xdg = environment("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and HOME is used, so the folder doesn't depend on the
  // working directory.
  if (xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / "swapwright" / "host";
  auto home = environment("HOME");
  if (!home || home->empty())
    throw std::runtime_error("neither SWAPWRIGHT_HOST_DIR, XDG_DATA_HOME nor HOME is set");
  return std::filesystem::path(*home) / ".local" / "share" / "swapwright" / "host";
}

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::getpid()); }

std::string currentProcessName() {
  // Without a readable /proc the generic name below is returned.
  std::ifstream in("/proc/self/comm");
  std::string name;
  if (in && std::getline(in, name) && !name.empty()) return name;
  return "process";
}

bool processExists(std::int64_t pid) {
  // kill gives zero and negative ids a process group meaning, and a larger value would not survive
  // the cast to a 32-bit pid_t.
  if (pid <= 0 || pid > 0x7FFFFFFF) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // EPERM means the process exists but belongs to someone else.
  return errno == EPERM;
}

bool createExclusive(const std::filesystem::path& path, std::string_view content) {
  // O_EXCL makes the existence check and the creation one step, so of two processes racing for the
  // path only one gets true.
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (f.fd < 0) {
    if (errno == EEXIST) return false;
    throw std::runtime_error(errnoText("cannot create", path));
  }
  writeAll(f.fd, content, path);
  ::fsync(f.fd);
  return true;
}

void writeDurable(const std::filesystem::path& path, std::string_view data) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (f.fd < 0) throw std::runtime_error(errnoText("cannot create", path));
  writeAll(f.fd, data, path);
  if (::fsync(f.fd) != 0) throw std::runtime_error(errnoText("cannot flush", path));
  // Closed by hand so that an error is reported; the -1 stops the destructor from closing the same
  // number again.
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) throw std::runtime_error(errnoText("cannot close", path));
}

void writeDurablePieces(const std::filesystem::path& path, const std::function<bool(std::string&)>& next) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (f.fd < 0) throw std::runtime_error(errnoText("cannot create", path));
  std::string piece;
  // Each call gets an empty string to fill; whatever it holds when `next` returns false is not
  // written.
  while (next(piece)) {
    writeAll(f.fd, piece, path);
    piece.clear();
  }
  if (::fsync(f.fd) != 0) throw std::runtime_error(errnoText("cannot flush", path));
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) throw std::runtime_error(errnoText("cannot close", path));
}

void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw std::runtime_error(errnoText("cannot rename " + from.string() + " to", to));
  syncFolderOf(to);
}

}  // namespace host::embedded::platform
