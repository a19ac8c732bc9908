// swapwright.exe as a user starts it: against the test server's host, the window
// comes up with its caption and the list folder's *.txt files, and closing it ends
// the program; with no list folder, the error box comes up instead of the window; and
// against the local server as the real host is (32-bit view only, busy at first, arrays
// from its change calls) a list runs to "Script Complete" with the document changed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/com/com_resource.h"
#include "host/embedded/cli.h"
#include "host/embedded/embedded.h"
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

BOOL CALLBACK collectTexts(HWND h, LPARAM lp) {
  auto* texts = reinterpret_cast<std::wstring*>(lp);
  *texts += textOf(h) + L"\n";
  return TRUE;
}

/// The texts of a window's children (a message box's text and button), one a line.
std::wstring childTexts(HWND h) {
  std::wstring texts;
  EnumChildWindows(h, &collectTexts, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

/// Runs a program and waits for its exit status (-1 when it cannot start).
long runAndWait(std::wstring cmd) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(code);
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
    // The host's program id names the test server's in-process host.
    wchar_t clsid[64];
    DWORD size = sizeof clsid;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, L"Swapwright.TestHost\\CLSID", nullptr, RRF_RT_REG_SZ,
                           nullptr, clsid, &size),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, L"InDesign.Application.CS5\\CLSID", nullptr,
                              REG_SZ, clsid, size),
              ERROR_SUCCESS);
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

// The program's resources: a manifest asking for common controls 6 and per-monitor DPI
// awareness v2, and an icon.
TEST(ProgramResources, ManifestAndIconAreThere) {
  HMODULE exe = LoadLibraryExW(windowsPath(SWAPWRIGHT_PROGRAM).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);
  HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr) << "no application manifest";
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(exe, found)));
  std::string manifest(bytes, SizeofResource(exe, found));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2"), std::string::npos);
  EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)),  // RT_GROUP_ICON
            nullptr)
      << "no icon";
  EXPECT_NE(LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0), nullptr);
  FreeLibrary(exe);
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

namespace {

std::string cli(const support::TempFolder& tmp, std::vector<std::string> args) {
  host::embedded::HostConfig c;
  c.stateFolder = tmp.path() / "state";
  std::ostringstream out, err;
  EXPECT_EQ(host::embedded::runCli(args, out, err, c), 0) << err.str();
  return out.str();
}

TEST_F(ProgramSmoke, AListRunsToTheEndAgainstTheHostAsItReallyIs) {
  // The host's program id now names the local server, registered in the 32-bit view only.
  ASSERT_EQ(runAndWait(L"\"" + windowsPath(SWAPWRIGHT_COMSERVER_LOCAL) + L"\" /RegServer /AsHost"),
            0);
  _putenv_s("SWAPWRIGHT_TEST_REAL_HOST", "all");
  _putenv_s("SWAPWRIGHT_TEST_AS_HOST", "1");  // the server it starts serves the host alone
  tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt",
            "text\t{findWhat:\"--\"}\t{changeTo:\"-\"}\t{}\r\n"
            "text\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\r\n");
  cli(tmp, {"open", tmp.write("doc.txt", "a--b  c--d\n").string()});

  Program p;
  ASSERT_TRUE(p.started());
  // The window waits for the host, which turns calls away at first.
  HWND form = p.waitForWindow(L"Find/Change by List", std::chrono::seconds(90));
  ASSERT_NE(form, nullptr) << "the window did not appear";
  HWND list = FindWindowExW(form, nullptr, L"ListBox", nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(SendMessageW(list, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(L"Cleanup.txt")),
            0);
  HWND run = FindWindowExW(form, nullptr, L"Button", L"Run");
  ASSERT_NE(run, nullptr);
  PostMessageW(run, BM_CLICK, 0, 0);
  HWND box = p.waitForWindow(L"Swapwright", std::chrono::seconds(90));
  ASSERT_NE(box, nullptr) << "no box at the end of the run";
  EXPECT_NE(childTexts(box).find(L"Script Complete"), std::wstring::npos)
      << std::string(childTexts(box).begin(), childTexts(box).end());
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(p.waitForExit(std::chrono::seconds(60)), 0);
  _putenv_s("SWAPWRIGHT_TEST_REAL_HOST", "");
  _putenv_s("SWAPWRIGHT_TEST_AS_HOST", "");
  EXPECT_EQ(cli(tmp, {"show"}), "a-b c-d\n");
}

}  // namespace
