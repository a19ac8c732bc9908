// The test server's local-server form, as the host application itself is one:
//   swapwright_comserver_local.exe /RegServer     registers its classes and the type library
//                                                 of the host's interfaces, and ends
//   ... /RegServer /AsHost                        registers it under the host's own program
//                                                 id instead, in the 32-bit registry view only
//   swapwright_comserver_local.exe -Embedding     (started by COM) serves until its
//                                                 last object is released
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge.h"
#include "classes.h"
#include "real_host.h"

namespace {

constexpr UINT kEnding = WM_APP + 1;
std::vector<DWORD> cookies;
DWORD mainThread = 0;

// While busy (real-host mode, its first moments) every incoming call is turned away.
class BusyAtFirst final : public IMessageFilter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = (riid == IID_IUnknown || riid == IID_IMessageFilter) ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
    return comserver::busyNow() ? SERVERCALL_RETRYLATER : SERVERCALL_ISHANDLED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override {
    return static_cast<DWORD>(-1);
  }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return PENDINGMSG_WAITDEFPROCESS;
  }
};
BusyAtFirst busyFilter;

void revokeAll() {
  for (DWORD c : cookies) CoRevokeClassObject(c);
  cookies.clear();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmd, int) {
  std::wstring args(cmd ? cmd : L"");
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int status = 0;
  if (args.find(L"RegServer") != std::wstring::npos ||
      args.find(L"regserver") != std::wstring::npos) {
    wchar_t path[MAX_PATH];
    DWORD len = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring tlb(path, len);
    tlb = tlb.substr(0, tlb.find_last_of(L'.')) + L".tlb";
    // /AsHost leaves a type library already registered alone: a client of another test
    // may be reading the file right now.
    const bool asHost = args.find(L"AsHost") != std::wstring::npos;
    HKEY lib;
    const bool libraryThere =
        RegOpenKeyExW(HKEY_CLASSES_ROOT, L"TypeLib\\{13147447-78A0-479F-895D-818473A01ED8}\\1.0", 0,
                      KEY_READ, &lib) == ERROR_SUCCESS;
    if (libraryThere) RegCloseKey(lib);
    bool ok = len && len < MAX_PATH;
    if (ok && asHost)
      ok = SUCCEEDED(
          comserver::registerClasses(comserver::hostAsLocalClass(), path, true, KEY_WOW64_32KEY));
    else if (ok)
      ok = SUCCEEDED(comserver::registerClasses(comserver::localClasses(), path, true));
    if (ok && !(asHost && libraryThere))
      ok = SUCCEEDED(comserver::registerInterfaceTypeLibrary(tlb.c_str()));
    status = ok ? 0 : 1;
  } else if (args.find(L"UnregServer") != std::wstring::npos) {
    comserver::unregisterClasses(comserver::localClasses());
  } else {
    mainThread = GetCurrentThreadId();
    if (comserver::realHost().busy) {
      CoRegisterMessageFilter(&busyFilter, nullptr);
      comserver::busyNow();  // the busy period starts with the process
    }
    // The last object gone: no new client may reach this process, which ends a moment
    // later, once the reply to that last call has left.
    comserver::onLastObject([] {
      revokeAll();
      PostThreadMessageW(mainThread, kEnding, 0, 0);
    });
    // One client per server process, as test processes run side by side and each
    // names its own state folder through its environment, which the server inherits.
    // A server started for the program's test (SWAPWRIGHT_TEST_AS_HOST set) offers the
    // host's own class alone, any other the test classes alone: a COM test running
    // beside it never joins the program's server, nor the program a COM test's.
    const bool asHost = std::getenv("SWAPWRIGHT_TEST_AS_HOST") != nullptr;
    for (const auto& c : asHost ? comserver::hostAsLocalClass() : comserver::localClasses()) {
      IClassFactory* f = comserver::makeFactory(c);
      DWORD cookie = 0;
      if (SUCCEEDED(
              CoRegisterClassObject(c.clsid, f, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie)))
        cookies.push_back(cookie);
      f->Release();
    }
    // A server nobody connects to does not linger.
    UINT_PTR idle = SetTimer(nullptr, 0, 60000, nullptr);
    UINT_PTR ending = 0;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kEnding && !ending) ending = SetTimer(nullptr, 0, 500, nullptr);
      if (msg.message == WM_TIMER && (msg.wParam == idle || msg.wParam == ending) &&
          comserver::liveObjects() == 0)
        break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    revokeAll();
  }
  CoUninitialize();
  return status;
}
