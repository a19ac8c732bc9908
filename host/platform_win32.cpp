// Windows backend of host/platform.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "host/automation.h"
#include "host/owned_win32.h"
#include "host/platform.h"
#include "host/text.h"

namespace host::platform {
namespace {

std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
// Reads up to the terminating zero, so s must not be null; osReason checks that before calling.
std::u16string narrowToU16(const wchar_t* s) {
  std::wstring w(s);
  return std::u16string(w.begin(), w.end());
}

}  // namespace

char16_t pathSeparator() { return u'\\'; }
bool namesIgnoreCase() { return true; }

// The mask covers one processor group; for a process whose threads span several (more than
// 64 processors) both masks come back zero, and the machine's count is taken instead.
std::size_t usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process)));
  const unsigned machine = std::thread::hardware_concurrency();
  return machine ? machine : 1;
}

// The system's own text for an error code, without its trailing line break.
std::string osReason(unsigned long code) {
  DWORD err = static_cast<DWORD>(code);
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  LocalMemory owned(text);
  std::u16string reason;
  if (n && text) reason = narrowToU16(text);
  while (!reason.empty() &&
         (reason.back() == u'\r' || reason.back() == u'\n' || reason.back() == u' '))
    reason.pop_back();
  if (reason.empty()) return "error " + std::to_string(err);
  return toUtf8(reason);
}

std::vector<FolderEntry> folderEntries(const std::u16string& path, const std::string& member) {
  auto cannotList = [&](DWORD err) {
    return Failure(member, Operation::Call,
                   "cannot list \"" + toUtf8(path) + "\": " + osReason(err));
  };
  std::u16string pattern = path;
  if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(wide(pattern).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // Nothing matched, not even ".", as in an empty drive root: that is an empty folder, not a
    // failure.
    if (err == ERROR_FILE_NOT_FOUND) return {};
    throw cannotList(err);
  }
  std::vector<FolderEntry> entries;
  do {
    std::u16string name = narrowToU16(data.cFileName);
    // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves on.
    if (name == u"." || name == u"..") continue;
    entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0});
  } while (FindNextFileW(h, &data));
  // Read before FindClose, which may change the last error.
  DWORD err = GetLastError();
  FindClose(h);
  // FindNextFileW returns false both at the end and on failure; only this code tells them apart,
  // so a partial listing is never returned as complete.
  if (err != ERROR_NO_MORE_FILES) throw cannotList(err);
  return entries;
}

}  // namespace host::platform
