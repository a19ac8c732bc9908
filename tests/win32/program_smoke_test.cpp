// swapwright.exe as a user starts it: against the test server's host, the window
// comes up with its caption and the list folder's *.txt files, and closing it ends
// the program; with no list folder, the error box comes up instead of the window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/com/com_resource.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Build paths arrive in the build machine's form; under Wine its root is drive Z:.
std::wstring windowsPath(const char* built) {
  std::string s(built);
  if (!s.empty() && s[0] == '/') s = "Z:" + s;
  for (char& c : s)
    if (c == '/') c = '\\';
  return std::wstring(s.begin(), s.end());
}

std::wstring textOf(HWND h) {
  wchar_t buf[256];
  int n = GetWindowTextW(h, buf, 256);
  return std::wstring(buf, n);
}

struct Found {
  DWORD pid;
  const wchar_t* caption;
  HWND hwnd = nullptr;
};
BOOL CALLBACK findTopLevel(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == f->pid && IsWindowVisible(h) && textOf(h) == f->caption) {
    f->hwnd = h;
    return FALSE;
  }
  return TRUE;
}

/// The program, started with the test's environment, ended at the latest with the test.
class Program {
 public:
  Program() {
    std::wstring cmd = L"\"" + windowsPath(SWAPWRIGHT_PROGRAM) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &pi_);
  }
  ~Program() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  HWND waitForWindow(const wchar_t* caption, std::chrono::seconds limit = 30s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      Found f{pi_.dwProcessId, caption};
      EnumWindows(&findTopLevel, reinterpret_cast<LPARAM>(&f));
      if (f.hwnd) return f.hwnd;
      if (WaitForSingleObject(pi_.hProcess, 100) != WAIT_TIMEOUT) return nullptr;
    }
    return nullptr;
  }
  /// The exit status, or -1 when it has not ended in time.
  long waitForExit(std::chrono::seconds limit = 30s) {
    if (WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(limit.count() * 1000)) !=
        WAIT_OBJECT_0)
      return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

class ProgramSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    std::wstring dll = windowsPath(SWAPWRIGHT_COMSERVER);
    HMODULE server = LoadLibraryW(dll.c_str());
    ASSERT_NE(server, nullptr) << "cannot load the test server";
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    _putenv_s("SWAPWRIGHT_HOST_DIR", (tmp.path() / "state").string().c_str());
  }
  support::TempFolder tmp;
};

TEST_F(ProgramSmoke, WindowShowsTheListsAndClosingItEndsTheProgram) {
  for (const char* n : {"Typography.txt", "Cleanup.txt", "Notes.doc"})
    tmp.write(std::string("state/Scripts/VoriDizodiLists/") + n,
              "text\t{findWhat:\"--\"}\t{changeTo:\"-\"}\t{}\r\n");
  Program p;
  ASSERT_TRUE(p.started());
  HWND form = p.waitForWindow(L"Find/Change by List");
  ASSERT_NE(form, nullptr) << "the window did not appear";
  HWND list = FindWindowExW(form, nullptr, L"ListBox", nullptr);
  ASSERT_NE(list, nullptr);
  std::vector<std::wstring> names;
  for (LRESULT i = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
    wchar_t buf[MAX_PATH] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    names.emplace_back(buf);
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Cleanup.txt", L"Typography.txt"}));
  PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.waitForExit(), 0);
}

TEST_F(ProgramSmoke, MissingListFolderShowsTheErrorBoxInstead) {
  fs::create_directories(tmp.path() / "state" / "Scripts");
  Program p;
  ASSERT_TRUE(p.started());
  HWND box = p.waitForWindow(L"Error!");
  ASSERT_NE(box, nullptr) << "no error box";
  EXPECT_FALSE(p.waitForWindow(L"Find/Change by List", 0s));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  long status = p.waitForExit();
  EXPECT_NE(status, -1) << "the program did not end";
  EXPECT_NE(status, 0);
}

}  // namespace
