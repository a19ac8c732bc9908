// swapwright on Windows: the Win32 window, the file-system service of this program,
// and the host application through COM, on the single-threaded apartment that the
// host's objects expect. It takes no arguments and keeps no settings.
#include <windows.h>
#include <objbase.h>

#include <exception>
#include <string>

#include "host/activation.h"
#include "host/com/com_backend.h"
#include "host/filesystem/filesystem.h"
#include "host/text.h"
#include "ui/form1.h"
#include "ui/win32/win32_toolkit.h"

namespace {

void stop(const std::u16string& text) {
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), L"Error!",
              MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    stop(u"COM could not be initialised:\r\n" + host::fromUtf8(host::com::describeHresult(hr)));
    return 1;
  }
  int status = 1;
  try {
    ui::win32::Win32Toolkit toolkit;
    host::filesystem::registerBackend();
    host::com::installMessageFilter();  // a host busy starting or in a dialog is asked again
    host::com::registerFallback();      // every program identifier not registered above: the host
    ui::Form1 form(toolkit);
    status = toolkit.run(form);
  } catch (const std::exception& e) {
    // Form1 reports the host's failures itself; this is what escaped it.
    stop(host::fromUtf8(e.what()));
    status = 1;
  }
  host::clearRegistry();
  CoUninitialize();
  return status;
}
