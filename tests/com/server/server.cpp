// The test server's entry points: class objects for its two classes and their
// registration, so that activation by program identifier finds them in the registry.
#include <olectl.h>

#include <string>

#include "bridge.h"
#include "host/text.h"
#include "host_class.h"
#include "probe.h"

namespace {

using host::com::Bstr;

HMODULE self = nullptr;

struct ClassEntry {
  CLSID clsid;
  const wchar_t* progId;
  const wchar_t* description;
  host::Object (*make)();
};

const ClassEntry kClasses[] = {
    {{0x788B35EF, 0x0B52, 0x4677, {0x9E, 0x25, 0x8D, 0x0A, 0xDE, 0xAF, 0xEA, 0x66}},
     L"InDesign.Application.CS5", L"Swapwright test host (embedded host over COM)", &comserver::makeHostApplication},
    {{0x6B2AF0E8, 0x3DA6, 0x410E, {0x89, 0x9D, 0xFD, 0x0B, 0xEA, 0xF2, 0xA9, 0xB6}},
     L"Swapwright.ComProbe", L"Swapwright COM contract probe", &comserver::makeProbe},
};

// Activation has no EXCEPINFO: the host's reason travels as the thread's error info.
HRESULT failWith(const std::string& message) {
  host::com::ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.put()))) {
    std::u16string text = host::fromUtf8(message);
    create->SetDescription(reinterpret_cast<LPOLESTR>(text.data()));
    create->SetSource(const_cast<LPOLESTR>(L"Swapwright"));
    host::com::ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.putVoid()))) SetErrorInfo(0, info.get());
  }
  return E_FAIL;
}

class Factory final : public IClassFactory {
 public:
  explicit Factory(const ClassEntry& c) : c_(c) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      host::com::ComPtr<IDispatch> d = host::com::ComPtr<IDispatch>::attach(comserver::serve(c_.make()));
      if (!d) return E_FAIL;
      return d->QueryInterface(riid, out);
    } catch (const host::Failure& e) {
      return failWith(e.hostMessage());
    } catch (const std::exception& e) {
      return failWith(e.what());
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  const ClassEntry& c_;
  ULONG refs_ = 1;
};

std::wstring guidText(const GUID& g) {
  wchar_t buf[40];
  StringFromGUID2(g, buf, 40);
  return buf;
}

bool setValue(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  HKEY key;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG r = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& c : kClasses) {
    if (clsid != c.clsid) continue;
    auto* f = new Factory(c);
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
  if (len == 0 || len == MAX_PATH) return SELFREG_E_CLASS;
  for (const auto& c : kClasses) {
    std::wstring clsid = guidText(c.clsid);
    std::wstring key = L"CLSID\\" + clsid;
    bool ok = setValue(HKEY_CLASSES_ROOT, c.progId, nullptr, c.description) &&
              setValue(HKEY_CLASSES_ROOT, std::wstring(c.progId) + L"\\CLSID", nullptr, clsid) &&
              setValue(HKEY_CLASSES_ROOT, key, nullptr, c.description) &&
              setValue(HKEY_CLASSES_ROOT, key + L"\\ProgID", nullptr, c.progId) &&
              setValue(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr, path) &&
              setValue(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    if (!ok) return SELFREG_E_CLASS;
  }
  return S_OK;
}

STDAPI DllUnregisterServer() {
  for (const auto& c : kClasses) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, c.progId);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + guidText(c.clsid)).c_str());
  }
  return S_OK;
}
