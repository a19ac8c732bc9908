#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "host/embedded/persistence/platform.h"

namespace host::embedded::platform {
namespace {

std::string errnoText(const std::string& what, const std::filesystem::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void syncFolderOf(const std::filesystem::path& p) {
  std::filesystem::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY)};
  if (d.fd >= 0) ::fsync(d.fd);  // best effort: some file systems refuse it on folders
}

void writeAll(int fd, std::string_view data, const std::filesystem::path& p) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(ErrorCode::File, errnoText("cannot write", p));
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
  if (xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / "swapwright" / "host";
  auto home = environment("HOME");
  if (!home || home->empty())
    throw Error(ErrorCode::State, "neither SWAPWRIGHT_HOST_DIR, XDG_DATA_HOME nor HOME is set");
  return std::filesystem::path(*home) / ".local" / "share" / "swapwright" / "host";
}

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::getpid()); }

std::string currentProcessName() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  if (in && std::getline(in, name) && !name.empty()) return name;
  return "process";
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void FileLock::release() {
  if (handle_ == kNone) return;
  ::close(static_cast<int>(handle_));  // closing the file gives the lock up
  handle_ = kNone;
}

void FileLock::removeAndRelease(const std::filesystem::path& path) {
  if (handle_ == kNone) return;
  // While still locked, so a later open finds no file or a new one; and never a lock
  // file that another program put in its place.
  if (isAt(path)) ::unlink(path.c_str());
  release();
}

bool FileLock::isAt(const std::filesystem::path& path) const {
  struct stat mine {
  }, named{};
  return handle_ != kNone && ::fstat(static_cast<int>(handle_), &mine) == 0 &&
         ::lstat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
         mine.st_dev == named.st_dev;
}

void FileLock::write(std::string_view content, const std::filesystem::path& path) {
  int fd = static_cast<int>(handle_);
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    throw Error(ErrorCode::File, errnoText("cannot write", path));
  writeAll(fd, content, path);
  ::fsync(fd);
}

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileLock tryLockFile(const std::filesystem::path& path) {
  for (;;) {
    // Never through a symbolic link: one planted as the lock would truncate its target.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw Error(ErrorCode::File, errnoText("cannot open", path));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return FileLock();
      errno = e;
      throw Error(ErrorCode::File, errnoText("cannot lock", path));
    }
    // The holder before us may have removed the file between our open and our lock:
    // then what we locked is no longer the lock file, and we try again.
    struct stat mine {
    }, named{};
    if (::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
      return FileLock(fd);
    ::close(fd);
  }
}

// A new file of its own: whatever stood under the name (a temporary a crash left, or a
// symbolic link someone planted to redirect the write) is removed, never written through.
int createExclusive(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw Error(ErrorCode::File, errnoText("cannot replace", path));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw Error(ErrorCode::File, errnoText("cannot create", path));
  return fd;
}

namespace {

// Flushed, then closed, each failure reported: a close may be the first to tell that a
// write did not reach the disk.
void flushAndClose(Fd& f, const std::filesystem::path& path) {
  if (::fsync(f.fd) != 0) throw Error(ErrorCode::File, errnoText("cannot flush", path));
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) throw Error(ErrorCode::File, errnoText("cannot close", path));
}

// Every piece `next` gives; how many bytes they were.
off_t writePieces(int fd, const std::function<bool(std::string&)>& next,
                  const std::filesystem::path& path) {
  std::string piece;
  off_t size = 0;
  while (next(piece)) {
    writeAll(fd, piece, path);
    size += static_cast<off_t>(piece.size());
    piece.clear();
  }
  return size;
}

}  // namespace

void writeDurable(const std::filesystem::path& path, std::string_view data) {
  Fd f{createExclusive(path)};
  writeAll(f.fd, data, path);
  flushAndClose(f, path);
}

void writeDurablePieces(const std::filesystem::path& path,
                        const std::function<bool(std::string&)>& next) {
  Fd f{createExclusive(path)};
  writePieces(f.fd, next, path);
  flushAndClose(f, path);
}

void writeDurablePiecesAndCheck(const std::filesystem::path& path,
                                const std::function<bool(std::string&)>& next,
                                const std::function<void(const std::filesystem::path&)>& check) {
  Fd f{createExclusive(path)};
  writePieces(f.fd, next, path);
  // The check reads the bytes back from the page cache while they go to the disk (a
  // large document's flush is a wait of its own); nothing is renamed until both are done.
  int flushError = 0;
  std::thread flush;
  try {
    flush = std::thread([&] { flushError = ::fsync(f.fd) == 0 ? 0 : errno; });
  } catch (const std::system_error&) {
    flushAndClose(f, path);  // no thread to be had: one after the other
    check(path);
    return;
  }
  std::exception_ptr failed;
  try {
    check(path);
  } catch (...) {
    failed = std::current_exception();
  }
  flush.join();
  if (failed) std::rethrow_exception(failed);
  if (flushError) {
    errno = flushError;
    throw Error(ErrorCode::File, errnoText("cannot flush", path));
  }
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) throw Error(ErrorCode::File, errnoText("cannot close", path));
}

void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw Error(ErrorCode::File, errnoText("cannot rename " + from.string() + " to", to));
  syncFolderOf(to);
}

std::uint64_t linkCount(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 1;
  return static_cast<std::uint64_t>(st.st_nlink);
}

void backUp(const std::filesystem::path& original, const std::filesystem::path& backup,
            const std::filesystem::path& temporary) {
  Fd in{::open(original.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw Error(ErrorCode::File, errnoText("cannot read", original));
  try {
    writeDurablePieces(temporary, [&](std::string& piece) {
      char block[1 << 16];
      ssize_t n;
      while ((n = ::read(in.fd, block, sizeof block)) < 0 && errno == EINTR) {
      }
      if (n < 0) throw Error(ErrorCode::File, errnoText("cannot read", original));
      piece.append(block, static_cast<std::size_t>(n));
      return n > 0;
    });
    copyAttributes(original, temporary);
    // Never over a backup that is there: it may hold the only whole copy of the file.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS)  // else a file system without it: link instead
        throw Error(ErrorCode::File, errnoText("cannot make the backup", backup));
      if (::link(temporary.c_str(), backup.c_str()) != 0)
        throw Error(ErrorCode::File, errnoText("cannot make the backup", backup));
      ::unlink(temporary.c_str());
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  syncFolderOf(backup);
}

void overwriteDurablePieces(const std::filesystem::path& path,
                            const std::function<bool(std::string&)>& next) {
  Fd f{::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) throw Error(ErrorCode::File, errnoText("cannot write", path));
  off_t size = writePieces(f.fd, next, path);
  // Written first, cut to length after: a file that gets shorter loses its tail last.
  if (::ftruncate(f.fd, size) != 0) throw Error(ErrorCode::File, errnoText("cannot write", path));
  flushAndClose(f, path);
}

void removeDurable(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) throw Error(ErrorCode::File, errnoText("cannot remove", path));
  syncFolderOf(path);
}

void copyAttributes(const std::filesystem::path& original, const std::filesystem::path& copy) {
  struct stat st {};
  if (::stat(original.c_str(), &st) != 0) return;  // a new file: the defaults stand
  // Owner and group first: a chown may clear set-id bits that the chmod then restores.
  // Only root may give a file away; anyone may keep its own uid and a group of theirs.
  if (::chown(copy.c_str(), st.st_uid, st.st_gid) != 0 &&
      ::chown(copy.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
    // what this process may not set stays its own, as any editor's save leaves it
  }
  if (::chmod(copy.c_str(), st.st_mode & 07777) != 0)
    throw Error(ErrorCode::File, errnoText("cannot set the permissions of", copy));
}

bool isWritable(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return true;  // not there yet: nothing to protect
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(file.c_str(), W_OK) == 0;
}

bool mayWrite(const std::filesystem::path& file) { return ::access(file.c_str(), W_OK) == 0; }

bool onReadOnlyFileSystem(const std::filesystem::path& file) {
  struct statvfs fs {};
  std::filesystem::path at = file;
  if (::statvfs(at.c_str(), &fs) != 0) {
    at = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    if (::statvfs(at.c_str(), &fs) != 0) return false;
  }
  return (fs.f_flag & ST_RDONLY) != 0;
}

}  // namespace host::embedded::platform
