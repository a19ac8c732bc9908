#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "host/embedded/persistence/platform.h"
#include "host/text.h"

namespace host::embedded::platform {
namespace {

// Call it straight after the function that failed: any further system call may replace the error
// number it reads.
std::string lastErrorText(const std::string& what, const std::filesystem::path& p) {
  return what + " " + p.string() + ": error " + std::to_string(::GetLastError());
}

// Closes its handle on every way out, exceptions included. CreateFileW reports failure as
// INVALID_HANDLE_VALUE, other functions as null, so neither is closed. Do not copy one: both
// copies would close the same handle.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  }
};

void writeAll(HANDLE h, std::string_view data, const std::filesystem::path& p) {
  while (!data.empty()) {
    DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), chunk, &written, nullptr))
      throw Error(ErrorCode::File, lastErrorText("cannot write", p));
    data.remove_prefix(written);
  }
}

// Ends when `next` returns false; whatever it left in `piece` on that last call is not written.
// The string is emptied after each piece, so `next` may append to it.
void writePieces(HANDLE h, const std::function<bool(std::string&)>& next,
                 const std::filesystem::path& p) {
  std::string piece;
  while (next(piece)) {
    writeAll(h, piece, p);
    piece.clear();
  }
}

}  // namespace

std::optional<std::string> environment(const char* name) {
  // Widened character by character, which is right for ASCII names only.
  std::wstring wname(name, name + std::char_traits<char>::length(name));
  // Asked without a buffer, the function returns the size with the closing null; the second call
  // returns the length without it. For "abc" that is 4, then 3, and the resize drops the extra
  // character. A result of 0 here is taken as not set.
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring v(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), v.data(), n);
  v.resize(n);
  return toUtf8(std::u16string(v.begin(), v.end()));
}

std::filesystem::path defaultStateFolder() {
  auto base = environment("LOCALAPPDATA");
  if (!base || base->empty())
    throw Error(ErrorCode::State, "neither SWAPWRIGHT_HOST_DIR nor LOCALAPPDATA is set");
  std::u16string w = fromUtf8(*base);
  return std::filesystem::path(std::wstring(w.begin(), w.end())) / L"swapwright" / L"host";
}

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

bool standardOutputIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console, so output sent to a file or a pipe answers false.
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::string currentProcessName() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  if (n == 0) return "process";
  std::filesystem::path p(std::wstring(buf, n));
  // Only the file name is kept: C:\tools\host.exe gives "host.exe".
  std::wstring s = p.filename().wstring();
  return toUtf8(std::u16string(s.begin(), s.end()));
}

void FileLock::release() {
  if (handle_ == kNone) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing the handle gives the lock up
  // Marks the object empty, so a second release() or the destructor does not close the handle
  // again.
  handle_ = kNone;
}

void FileLock::removeAndRelease(const std::filesystem::path& path) {
  if (handle_ == kNone) return;
  release();  // a file open without shared delete cannot be removed before it is closed
  ::DeleteFileW(path.c_str());  // fails while another process has it open, which then holds it
}

// Opened without shared delete, the locked file can be neither removed nor replaced
// while it is held.
bool FileLock::isAt(const std::filesystem::path&) const { return handle_ != kNone; }

void FileLock::write(std::string_view content, const std::filesystem::path& path) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (::SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !::SetEndOfFile(h))
    throw Error(ErrorCode::File, lastErrorText("cannot write", path));
  writeAll(h, content, path);
  ::FlushFileBuffers(h);
}

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
  // Backup semantics open folders too; a reparse point is opened itself, not followed.
  Handle f{::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  BY_HANDLE_FILE_INFORMATION info{};
  if (f.h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(f.h, &info)) return std::nullopt;
  // The file number comes in two halves: high 1 and low 5 make 4294967301. It tells files apart
  // only together with the volume's serial number.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

FileLock tryLockFile(const std::filesystem::path& path) {
  // No FILE_SHARE_DELETE: the file cannot be removed while another process has it open,
  // so whoever holds the lock holds the lock file itself.
  // The link itself is opened, never what it leads to, and then refused: one planted as
  // the lock would have its target truncated.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Error(ErrorCode::File, lastErrorText("cannot open", path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::CloseHandle(h);
    throw Error(ErrorCode::File, "cannot open " + path.string() +
                                     ": it is a symbolic link, which the lock file never is");
  }
  // The locked byte lies far past the content, so that others can still read who holds it.
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFF;
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD e = ::GetLastError();
    ::CloseHandle(h);
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return FileLock();
    ::SetLastError(e);
    throw Error(ErrorCode::File, lastErrorText("cannot lock", path));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(h));
}

void writeDurable(const std::filesystem::path& path, std::string_view data) {
  Handle h{::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (h.h == INVALID_HANDLE_VALUE)
    throw Error(ErrorCode::File, lastErrorText("cannot create", path));
  writeAll(h.h, data, path);
  if (!::FlushFileBuffers(h.h)) throw Error(ErrorCode::File, lastErrorText("cannot flush", path));
}

void writeDurablePieces(const std::filesystem::path& path,
                        const std::function<bool(std::string&)>& next) {
  Handle h{::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (h.h == INVALID_HANDLE_VALUE)
    throw Error(ErrorCode::File, lastErrorText("cannot create", path));
  writePieces(h.h, next, path);
  if (!::FlushFileBuffers(h.h)) throw Error(ErrorCode::File, lastErrorText("cannot flush", path));
}

void writeDurablePiecesAndCheck(const std::filesystem::path& path,
                                const std::function<bool(std::string&)>& next,
                                const std::function<void(const std::filesystem::path&)>& check) {
  writeDurablePieces(path, next);
  check(path);
}

void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw Error(ErrorCode::File, lastErrorText("cannot rename " + from.string() + " to", to));
}

std::uint64_t linkCount(const std::filesystem::path& file) {
  // Access 0 asks only for the file's data about itself, and sharing everything avoids a clash
  // with programs that have it open.
  Handle h{::CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  BY_HANDLE_FILE_INFORMATION info{};
  if (h.h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h.h, &info)) return 1;
  return info.nNumberOfLinks;
}

void backUp(const std::filesystem::path& original, const std::filesystem::path& backup,
            const std::filesystem::path& temporary) {
  ::DeleteFileW(temporary.c_str());
  if (!::CopyFileW(original.c_str(), temporary.c_str(), TRUE))
    throw Error(ErrorCode::File,
                lastErrorText("cannot copy " + original.string() + " to", temporary));
  {
    Handle h{::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (h.h == INVALID_HANDLE_VALUE || !::FlushFileBuffers(h.h))
      throw Error(ErrorCode::File, lastErrorText("cannot flush", temporary));
  }
  // Without MOVEFILE_REPLACE_EXISTING: never over a backup that is there.
  if (!::MoveFileExW(temporary.c_str(), backup.c_str(), MOVEFILE_WRITE_THROUGH)) {
    std::string why = lastErrorText("cannot make the backup", backup);
    ::DeleteFileW(temporary.c_str());
    throw Error(ErrorCode::File, why);
  }
}

void overwriteDurablePieces(const std::filesystem::path& path,
                            const std::function<bool(std::string&)>& next) {
  Handle h{::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (h.h == INVALID_HANDLE_VALUE)
    throw Error(ErrorCode::File, lastErrorText("cannot write", path));
  writePieces(h.h, next, path);
  if (!::SetEndOfFile(h.h)) throw Error(ErrorCode::File, lastErrorText("cannot write", path));
  if (!::FlushFileBuffers(h.h)) throw Error(ErrorCode::File, lastErrorText("cannot flush", path));
}

void removeDurable(const std::filesystem::path& path) {
  if (!::DeleteFileW(path.c_str()))
    throw Error(ErrorCode::File, lastErrorText("cannot remove", path));
}

// Finds out by opening for writing and changes nothing. A missing file answers false, and so does
// one that another program has open without sharing writes.
bool mayWrite(const std::filesystem::path& file) {
  Handle h{::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  return h.h != INVALID_HANDLE_VALUE;
}

void copyAttributes(const std::filesystem::path& original, const std::filesystem::path& copy) {
  std::error_code ec;
  auto perms = std::filesystem::status(original, ec).permissions();
  if (ec) return;
  std::filesystem::permissions(copy, perms, ec);
}

// Looks at the permission bits only and opens nothing, so unlike mayWrite() it does not depend on
// who has the file open. A file that is not there counts as writable.
bool isWritable(const std::filesystem::path& file) {
  std::error_code ec;
  auto st = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(st)) return true;
  return (st.permissions() & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
}

bool onReadOnlyFileSystem(const std::filesystem::path&) {
  return false;  // a read-only volume shows as a failed write, with the system's reason
}

}  // namespace host::embedded::platform
