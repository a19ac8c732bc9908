// POSIX backend of the file-system service.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/automation.h"
#include "host/filesystem/platform.h"
#include "host/platform.h"
#include "host/text.h"

namespace host::filesystem {
namespace {

std::string quoted(const std::u16string& path) { return "\"" + toUtf8(path) + "\""; }

using platform::osReason;

// Owns the descriptor and closes it on destruction; copying is deleted because two owners would
// close it twice.
class FileSource : public ByteSource {
 public:
  FileSource(int fd, std::u16string path) : fd_(fd), path_(std::move(path)) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::size_t read(char* buffer, std::size_t n) override {
    for (;;) {
      ssize_t k = ::read(fd_, buffer, n);
      // A short read is fine, because the reader takes only 0 as the end.
      if (k >= 0) return static_cast<std::size_t>(k);
      // A signal arrived before any data was read, so the same read is tried again.
      if (errno == EINTR) continue;
      throw Failure("ReadLine", Operation::Call,
                    "cannot read " + quoted(path_) + ": " + osReason(errno));
    }
  }

 private:
  int fd_;
  std::u16string path_;
};

}  // namespace

// stat follows symbolic links, so a link to a folder counts. Any stat error, such as a missing
// path or a denied parent folder, gives false and does not throw.
bool folderExists(const std::u16string& path) {
  struct stat st {};
  return ::stat(toNativeBytes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<ByteSource> openForReading(const std::u16string& path, const std::string& member) {
  // Without waiting: a FIFO would block the open until some writer came.
  int fd = ::open(toNativeBytes(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    throw Failure(member, Operation::Call, "cannot open " + quoted(path) + ": " + osReason(errno));
  struct stat st {};
  // POSIX lets a folder be opened read-only, so it has to be refused here. fstat asks about the
  // open descriptor, so the answer holds even if the path is renamed meanwhile. No FileSource owns
  // fd yet, hence the explicit close before each throw.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw Failure(member, Operation::Call, "cannot open " + quoted(path) + ": " + osReason(EISDIR));
  }
  // A FIFO never ends until its writer closes it, a device such as /dev/zero never ends.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure(
        member, Operation::Call,
        "cannot open " + quoted(path) +
            ": it is not a regular file (a FIFO, a device or a socket), so it is not read");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // By now the descriptor blocks again, so read() waits for data; from here the FileSource closes
  // it.
  return std::make_unique<FileSource>(fd, path);
}

std::u16string decodeBytes(std::string_view bytes) {
  // The choice is made for each call as a whole: the bytes C3 A9 alone give "é", but C3 A9 E9 is
  // not valid UTF-8, so all three are read as Windows-1252 and give "Ã©é".
  return firstInvalidUtf8(bytes) ? fromWindows1252(bytes) : fromUtf8(bytes);
}

}  // namespace host::filesystem
