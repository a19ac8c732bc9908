// Every COM test runs on a single-threaded apartment, as the program does, with the
// test server registered in the (Wine) registry first and the COM backend as the
// activation fallback.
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
  }
  void TearDown() override { CoUninitialize(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ComEnvironment);
  return RUN_ALL_TESTS();
}
