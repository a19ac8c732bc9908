#pragma once
/// What the embedded host needs from the operating system, behind one header with
/// whole-file backends (platform_posix.cpp, platform_win32.cpp).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/error.h"

namespace host::embedded::platform {

std::optional<std::string> environment(const char* name);  // UTF-8
/// The per-user data folder the host keeps its state under when SWAPWRIGHT_HOST_DIR
/// is not set: $XDG_DATA_HOME/swapwright/host (~/.local/share/...), or
/// %LOCALAPPDATA%\swapwright\host on Windows.
std::filesystem::path defaultStateFolder();

std::int64_t currentProcessId();
std::string currentProcessName();
/// Whether standard output is a terminal (a person reads it, so colour is welcome).
bool standardOutputIsTerminal();

/// A lock the operating system holds on an open file for as long as this object lives,
/// and gives up with the process however that ends, so that a lock file left behind by
/// a crash never passes for a live holder (whatever process has its number since).
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& o) noexcept : handle_(o.handle_) { o.handle_ = kNone; }
  FileLock& operator=(FileLock&& o) noexcept {
    if (this != &o) {
      release();
      handle_ = o.handle_;
      o.handle_ = kNone;
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }
  bool held() const { return handle_ != kNone; }
  /// Replaces the locked file's bytes with `content` and flushes them.
  void write(std::string_view content, const std::filesystem::path& path);
  void release();
  /// Removes the locked file (best effort; only while `path` still names it) and gives
  /// the lock up, in the order that never lets another process lock a file that is
  /// about to go.
  void removeAndRelease(const std::filesystem::path& path);
  /// Whether `path` still names the locked file: false once it was removed or replaced.
  bool isAt(const std::filesystem::path& path) const;

 private:
  friend FileLock tryLockFile(const std::filesystem::path& path);
  static constexpr std::intptr_t kNone = -1;
  explicit FileLock(std::intptr_t h) : handle_(h) {}
  std::intptr_t handle_ = kNone;
};
/// What tells a file or folder apart from another that takes its name later (device and
/// file number); nullopt when nothing is there. A symbolic link is not followed.
struct FileIdentity {
  std::uint64_t device = 0, file = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);

/// Opens `path`, creating it when missing, and takes its lock without waiting; the
/// result is not held() when another open of it (in any process) holds the lock.
/// Throws Error (File) when the file cannot be opened.
FileLock tryLockFile(const std::filesystem::path& path);

/// Writes the file and flushes it to the disk before returning. Throws Error (File).
void writeDurable(const std::filesystem::path& path, std::string_view data);
/// The same for a file whose bytes `next` gives piece after piece (see FileWriter).
void writeDurablePieces(const std::filesystem::path& path,
                        const std::function<bool(std::string&)>& next);
/// The same, then `check` given the file; on POSIX it reads the file while the flush
/// goes on, on Windows (whose open file no other may read) after it. Both are done when
/// it returns, and the failure of either throws.
void writeDurablePiecesAndCheck(const std::filesystem::path& path,
                                const std::function<bool(std::string&)>& next,
                                const std::function<void(const std::filesystem::path&)>& check);
/// Renames `from` over `to` (replacing it in one step) and makes the rename durable.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
/// How many names (hard links) the file has; 1 when that cannot be told.
std::uint64_t linkCount(const std::filesystem::path& file);
/// Copies `original` to `backup` with its permissions, owner and group, through
/// `temporary` (a new file, whatever stood there removed), so that `backup` appears only
/// whole and flushed; fails, leaving everything there as it was, when `backup` exists.
void backUp(const std::filesystem::path& original, const std::filesystem::path& backup,
            const std::filesystem::path& temporary);
/// Writes the bytes `next` gives over the existing file `path`, in place: the file keeps
/// its names, permissions and owner. Flushes it before returning.
void overwriteDurablePieces(const std::filesystem::path& path,
                            const std::function<bool(std::string&)>& next);
/// Removes the file and makes that durable.
void removeDurable(const std::filesystem::path& path);
/// Gives `copy` the permission bits, owner and group of `original` (owner and group as
/// far as this process may set them), so that replacing a file keeps what it was.
void copyAttributes(const std::filesystem::path& original, const std::filesystem::path& copy);
/// Whether the file carries any write permission and this process may write it; a
/// privileged process that could write anyway still answers false for a read-only file.
bool isWritable(const std::filesystem::path& file);
/// Whether this process may open the existing file for writing (root may, read-only or not).
bool mayWrite(const std::filesystem::path& file);
/// Whether the file (or, when it is not there, its folder) is on a file system mounted
/// read-only, where nothing can write it whatever its permissions say.
bool onReadOnlyFileSystem(const std::filesystem::path& file);

}  // namespace host::embedded::platform
