#pragma once
/// The state folder's lock: a file the operating system locks for as long as one
/// program holds the folder, naming that program (pid and name) for the others' message.
///
///   StateFolderLock lock = StateFolderLock::take(folder);  // throws naming the holder
///   ...
///   lock.release();  // or the destructor: the file goes, then the lock
#include <filesystem>

#include "host/embedded/persistence/platform.h"

namespace host::embedded {

class StateFolderLock {
 public:
  StateFolderLock() = default;
  /// Throws Error (Held) when another live process (or this one) holds the folder.
  static StateFolderLock take(const std::filesystem::path& folder);
  StateFolderLock(StateFolderLock&&) noexcept = default;
  StateFolderLock& operator=(StateFolderLock&& o) noexcept;
  ~StateFolderLock() { release(); }
  bool held() const { return file_.held(); }
  /// Held, and the lock file is still the one taken: not removed or replaced since.
  bool intact() const { return file_.isAt(path_); }
  const std::filesystem::path& path() const { return path_; }
  void release();

 private:
  std::filesystem::path path_;
  platform::FileLock file_;
};

}  // namespace host::embedded
