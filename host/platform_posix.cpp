// POSIX backend of host/platform.h.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "host/automation.h"
#include "host/platform.h"
#include "host/text.h"

namespace host::platform {

char16_t pathSeparator() { return u'/'; }
bool namesIgnoreCase() { return false; }

std::string osReason(unsigned long code) { return std::strerror(static_cast<int>(code)); }

std::size_t usableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<FolderEntry> folderEntries(const std::u16string& path, const std::string& member) {
  // File names are bytes: those that are not UTF-8 are kept, so the name opens again.
  std::string native = toNativeBytes(path);
  auto cannotList = [&](int err) {
    return Failure(member, Operation::Call,
                   "cannot list \"" + toUtf8(path) + "\": " + osReason(err));
  };
  DIR* dir = ::opendir(native.c_str());
  if (!dir) throw cannotList(errno);
  std::vector<FolderEntry> entries;
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Follow symbolic links: a link to a folder is a folder, a broken link a file.
    struct stat st {};
    std::string full = native + "/" + name;
    bool isFolder = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({fromNativeBytes(name), isFolder, name[0] == '.'});
    errno = 0;
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) throw cannotList(err);
  return entries;
}

}  // namespace host::platform
