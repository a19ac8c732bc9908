#include "host/embedded/persistence/lock.h"

#include <stdexcept>
#include <string>

#include "host/embedded/persistence/files.h"

namespace host::embedded {

StateFolderLock StateFolderLock::take(const std::filesystem::path& folder) {
  std::filesystem::path p = folder / "lock";
  // The operating system's lock on the file says whether a holder is alive; the pid and
  // name in it only say who, for the message.
  platform::FileLock held = platform::tryLockFile(p);
  if (held.held()) {
    held.write(
        std::to_string(platform::currentProcessId()) + "\n" + platform::currentProcessName() + "\n",
        p);
    StateFolderLock lock;
    lock.path_ = p;
    lock.file_ = std::move(held);
    return lock;
  }
  std::string holder;
  try {
    holder = readWholeFile(p);
  } catch (...) {
  }
  std::int64_t pid = 0;
  std::string name;
  std::size_t nl = holder.find('\n');
  try {
    pid = std::stoll(holder.substr(0, nl));
  } catch (...) {
    pid = 0;
  }
  if (nl != std::string::npos) {
    name = holder.substr(nl + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  }
  if (pid == platform::currentProcessId())
    throw Error(ErrorCode::Held, "the host's state folder " + folder.string() +
                                     " is already held by this process (pid " +
                                     std::to_string(pid) + ")");
  throw Error(ErrorCode::Held, "the host's state folder " + folder.string() + " is held by " +
                                   (pid > 0 ? "process " + std::to_string(pid) +
                                                  (name.empty() ? "" : " (" + name + ")")
                                            : std::string("another process")) +
                                   "; wait until it ends");
}

StateFolderLock& StateFolderLock::operator=(StateFolderLock&& o) noexcept {
  if (this != &o) {
    // Must come before path_ is replaced, since release() removes the file by its old path.
    release();
    path_ = std::move(o.path_);
    file_ = std::move(o.file_);
  }
  return *this;
}

// Does nothing on an empty, moved-from or already released lock, so the destructor may follow an
// explicit call.
void StateFolderLock::release() {
  if (file_.held()) file_.removeAndRelease(path_);
}

}  // namespace host::embedded
