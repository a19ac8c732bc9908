// The test server's in-process form: the DLL entry points COM and regsvr32 call.
#include "classes.h"

namespace {

HMODULE self = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& c : comserver::inprocClasses()) {
    if (clsid != c.clsid) continue;
    IClassFactory* f = comserver::makeFactory(c);
    HRESULT hr = f->QueryInterface(riid, out);
    f->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// The host's objects keep state of their own for the whole process: never unloaded.
STDAPI DllCanUnloadNow() { return S_FALSE; }

STDAPI DllRegisterServer() {
  wchar_t path[MAX_PATH];
  DWORD len = GetModuleFileNameW(self, path, MAX_PATH);
  if (len == 0 || len == MAX_PATH) return E_FAIL;
  return comserver::registerClasses(comserver::inprocClasses(), path, false);
}

STDAPI DllUnregisterServer() { return comserver::unregisterClasses(comserver::inprocClasses()); }
