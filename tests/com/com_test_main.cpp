// Every COM test runs on a single-threaded apartment, as the program does, with the
// test server registered in the (Wine) registry first, in both its forms: in-process
// and local server.
#include <gtest/gtest.h>

#include <string>

#include "host/activation.h"
#include "host/com/com_backend.h"
#include "host/com/com_resource.h"

namespace {

std::wstring besideThisProgram(const wchar_t* file) {
  wchar_t path[MAX_PATH];
  DWORD len = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, len);
  return p.substr(0, p.find_last_of(L"\\/") + 1) + file;
}

std::wstring readClassesValue(const std::wstring& key) {
  wchar_t buf[MAX_PATH * 2];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) !=
      ERROR_SUCCESS)
    return L"";
  return buf;
}

// The local server's registered command line, when its interface type library is
// registered too; empty otherwise.
std::wstring registeredLocalServer() {
  std::wstring clsid = readClassesValue(L"Swapwright.ComProbeLocal\\CLSID");
  if (clsid.empty() ||
      readClassesValue(L"TypeLib\\{13147447-78A0-479F-895D-818473A01ED8}\\1.0").empty())
    return L"";
  return readClassesValue(L"CLSID\\" + clsid + L"\\LocalServer32");
}

class ComEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    std::wstring dll = besideThisProgram(L"swapwright_comserver.dll");
    HMODULE server = LoadLibraryW(dll.c_str());
    ASSERT_NE(server, nullptr) << "cannot load the test server next to the test program";
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK) << "the test server could not register itself";

    std::wstring exe = besideThisProgram(L"swapwright_comserver_local.exe");
    if (registeredLocalServer() == L"\"" + exe + L"\"") return;  // an earlier test registered it
    std::wstring cmd = L"\"" + exe + L"\" /RegServer";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << "cannot start the local test server";
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(code, 0u) << "the local test server could not register itself";
  }
  void TearDown() override { CoUninitialize(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ComEnvironment);
  return RUN_ALL_TESTS();
}
