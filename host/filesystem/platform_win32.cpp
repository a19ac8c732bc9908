// Windows backend of the file-system service.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "host/automation.h"
#include "host/filesystem/platform.h"
#include "host/platform.h"
#include "host/text.h"

namespace host::filesystem {
namespace {

// wchar_t is 16 bits on Windows, so the units are copied one to one and surrogate pairs stay
// intact.
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::string quoted(const std::u16string& path) { return "\"" + toUtf8(path) + "\""; }

using platform::osReason;

// Owns the handle; a copy would close it a second time, so copying is deleted.
class FileSource : public ByteSource {
 public:
  FileSource(HANDLE h, std::u16string path) : h_(h), path_(std::move(path)) {}
  ~FileSource() override { CloseHandle(h_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::size_t read(char* buffer, std::size_t n) override {
    DWORD got = 0;
    // ReadFile takes a 32-bit count. Without the cap, an n of 0x100000000 would be cut to 0 and
    // the empty read would look like the end.
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    // At the end of a file ReadFile succeeds with got at 0, which is the end signal the reader
    // expects.
    if (!ReadFile(h_, buffer, want, &got, nullptr))
      throw Failure("ReadLine", Operation::Call,
                    "cannot read " + quoted(path_) + ": " + osReason(GetLastError()));
    return got;
  }

 private:
  HANDLE h_;
  std::u16string path_;
};

}  // namespace

bool folderExists(const std::u16string& path) {
  DWORD a = GetFileAttributesW(wide(path).c_str());
  // The invalid value has every bit set, the directory bit included, so it must be ruled out
  // first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::unique_ptr<ByteSource> openForReading(const std::u16string& path, const std::string& member) {
  // Sharing for writing lets a file open while another program is still writing it. A folder fails
  // here without a check of its own, because opening one needs FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE h =
      CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw Failure(member, Operation::Call,
                  "cannot open " + quoted(path) + ": " + osReason(GetLastError()));
  return std::make_unique<FileSource>(h, path);
}

std::u16string decodeBytes(std::string_view bytes) {
  // MultiByteToWideChar treats a length of 0 as an error, so an empty line is answered here.
  if (bytes.empty()) return {};
  // The first call only measures, the second fills. With the length passed in, no terminator is
  // counted or written.
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return std::u16string(out.begin(), out.end());
}

}  // namespace host::filesystem
