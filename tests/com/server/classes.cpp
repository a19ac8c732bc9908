/*
 * Holds two tables of creatable classes and what COM needs to reach them: factories that build an
 * object from a table row, registry entries that lead from a program id to a class id to the
 * server, and a type library for the interface ids. A row carries the function that makes its
 * object, so a factory needs nothing but a reference to its row. Registration writes through one
 * helper, whose registry view is a file-wide variable that registerClasses sets before its first
 * write. A creation that throws comes back as E_FAIL, with the message left in the thread's error
 * info.
 */
#include "classes.h"

#include <olectl.h>

#include <string>

#include "bridge.h"
#include "host/ids.h"
#include "host/text.h"
#include "host_class.h"
#include "probe.h"
#include "real_host.h"

namespace comserver {
namespace {

const ClassEntry kInproc[] = {
    {{0x788B35EF, 0x0B52, 0x4677, {0x9E, 0x25, 0x8D, 0x0A, 0xDE, 0xAF, 0xEA, 0x66}},
     L"Swapwright.TestHost",
     L"Swapwright test host (embedded host over COM)",
     &makeHostApplication},
    {{0x6B2AF0E8, 0x3DA6, 0x410E, {0x89, 0x9D, 0xFD, 0x0B, 0xEA, 0xF2, 0xA9, 0xB6}},
     L"Swapwright.ComProbe",
     L"Swapwright COM contract probe",
     &makeProbe},
};

// Order matters here: localClasses() takes the first two rows and hostAsLocalClass() the last, so
// a row added or moved changes what is registered and served.
const ClassEntry kLocal[] = {
    {{0xDA7FBD2C, 0xF6BA, 0x4F1E, {0x84, 0x4A, 0x63, 0x7F, 0x9D, 0xC2, 0x1A, 0xA7}},
     L"Swapwright.TestHostLocal",
     L"Swapwright test host, local server",
     &makeHostApplication},
    {{0x785B80C8, 0xC92D, 0x4579, {0xB8, 0xC5, 0x2A, 0xCD, 0xD5, 0x78, 0x87, 0x54}},
     L"Swapwright.ComProbeLocal",
     L"Swapwright COM contract probe, local server",
     &makeProbe},
    // Registered only on request (/RegServer /AsHost), as the real host is: its own program
    // id, a local server, in the 32-bit registry view alone.
    {{0x5C0F5E1A, 0x2B7D, 0x4C63, {0xA1, 0x4E, 0x7D, 0x19, 0x3B, 0x52, 0xC8, 0x0E}},
     L"InDesign.Application.CS5",
     L"Swapwright test host as the host application, local server",
     &makeHostApplication},
};

// PSDispatch: COM's marshaller for dispatch interfaces.
constexpr const wchar_t* kPSDispatch = L"{00020420-0000-0000-C000-000000000046}";

// Activation has no EXCEPINFO: the host's reason travels as the thread's error info.
HRESULT failWith(const std::string& message) {
  // Each step runs only if the one before it succeeded. Where the error info can't be made, the
  // caller still gets E_FAIL, just without the text.
  host::com::ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.put()))) {
    std::u16string text = host::fromUtf8(message);
    create->SetDescription(reinterpret_cast<LPOLESTR>(text.data()));
    create->SetSource(const_cast<LPOLESTR>(L"Swapwright"));
    host::com::ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.putVoid())))
      SetErrorInfo(0, info.get());
  }
  return E_FAIL;
}

// Starts with the one reference that makeFactory hands to its caller and deletes itself when the
// count reaches zero, so it must live on the heap. It keeps a reference to its row, not a copy,
// which holds because the tables have static storage.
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
    busyNow();  // a host still starting turns calls away from here on, for a while
    try {
      // attach takes over the single reference from serve(), and d gives it up on return. The
      // client's own reference comes from QueryInterface, so an interface the object doesn't offer
      // leaves nothing behind: the object goes with d.
      host::com::ComPtr<IDispatch> d = host::com::ComPtr<IDispatch>::attach(serve(c_.make()));
      if (!d) return E_FAIL;
      return d->QueryInterface(riid, out);
    } catch (const host::Failure& e) {
      // With no object made, no last release will follow to fire the onLastObject hook. Without
      // this call a local server with nothing else alive would stay until its idle timer ran out.
      notifyIfUnused();
      return failWith(e.hostMessage());
    } catch (const std::exception& e) {
      notifyIfUnused();
      return failWith(e.what());
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  const ClassEntry& c_;
  ULONG refs_ = 1;
};

std::wstring guidText(const GUID& g) {
  // A GUID in braces takes 38 characters and a terminator, 39 in all, so the buffer is large
  // enough.
  wchar_t buf[40];
  StringFromGUID2(g, buf, 40);
  return buf;
}

REGSAM view = 0;  // the registry view registration writes to; 0 for this program's own

// Creates the key along with any missing parents, or opens it if it exists, so registering again
// overwrites. A null name sets the key's default value.
bool setValue(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size is in bytes and counts the terminator: "Apartment" has 9 characters, which gives (9 +
  // 1) * 2 = 20.
  LONG r = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

}  // namespace

std::span<const ClassEntry> inprocClasses() { return kInproc; }
std::span<const ClassEntry> localClasses() { return std::span(kLocal).first(2); }
std::span<const ClassEntry> hostAsLocalClass() { return std::span(kLocal).last(1); }

IClassFactory* makeFactory(const ClassEntry& c) { return new Factory(c); }

HRESULT registerClasses(std::span<const ClassEntry> classes, const wchar_t* serverPath, bool local,
                        REGSAM registryView) {
  view = registryView;
  for (const auto& c : classes) {
    std::wstring clsid = guidText(c.clsid);
    std::wstring key = L"CLSID\\" + clsid;
    // The && chain stops at the first write that fails. Values written before it stay in the
    // registry.
    bool ok = setValue(c.progId, nullptr, c.description) &&
              setValue(std::wstring(c.progId) + L"\\CLSID", nullptr, clsid) &&
              setValue(key, nullptr, c.description) &&
              setValue(key + L"\\ProgID", nullptr, c.progId);
    if (local) {
      // COM runs this value as a command line, so the path is quoted in case it has spaces.
      // InprocServer32 below holds a plain file path and takes no quotes.
      ok = ok &&
           setValue(key + L"\\LocalServer32", nullptr, L"\"" + std::wstring(serverPath) + L"\"");
    } else {
      ok = ok && setValue(key + L"\\InprocServer32", nullptr, serverPath) &&
           setValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    }
    if (!ok) return SELFREG_E_CLASS;
  }
  for (const host::Iid& iid :
       {host::iid::Application, host::iid::TextOptions, host::iid::GrepOptions,
        host::iid::GlyphOptions, host::iid::ScriptPreference, host::iid::Documents,
        host::iid::Document, host::iid::Stories}) {
    // The id's text becomes the key name as it stands, widened character by character, which is
    // enough for the ASCII of an interface id.
    std::string text(iid.text);
    std::wstring key = L"Interface\\" + std::wstring(text.begin(), text.end());
    if (!setValue(key + L"\\ProxyStubClsid32", nullptr, kPSDispatch) ||
        !setValue(key + L"\\ProxyStubClsid", nullptr, kPSDispatch))
      return SELFREG_E_CLASS;
  }
  return S_OK;
}

// Results are ignored, so a class that was never registered is no error. The interface entries and
// the type library stay in place.
HRESULT unregisterClasses(std::span<const ClassEntry> classes) {
  for (const auto& c : classes) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, c.progId);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + guidText(c.clsid)).c_str());
  }
  return S_OK;
}

HRESULT registerInterfaceTypeLibrary(const wchar_t* tlbPath) {
  using host::com::ComPtr;
  // The local server looks for this id with version 1.0 in the registry to learn whether the
  // library is already there, so its copy must change together with this one and with SetVersion
  // below.
  static const GUID kLibrary = {
      0x13147447, 0x78A0, 0x479F, {0x89, 0x5D, 0x81, 0x84, 0x73, 0xA0, 0x1E, 0xD8}};
  struct Named {
    const wchar_t* name;
    host::Iid iid;
  };
  const Named interfaces[] = {{L"Application", host::iid::Application},
                              {L"TextOptions", host::iid::TextOptions},
                              {L"GrepOptions", host::iid::GrepOptions},
                              {L"GlyphOptions", host::iid::GlyphOptions},
                              {L"ScriptPreference", host::iid::ScriptPreference},
                              {L"Documents", host::iid::Documents},
                              {L"Document", host::iid::Document},
                              {L"Stories", host::iid::Stories}};
  ComPtr<ITypeLib> stdole;
  // The standard OLE library supplies the description of IDispatch that each interface below names
  // as its base.
  HRESULT hr = LoadRegTypeLib(IID_StdOle, 2, 0, LOCALE_NEUTRAL, stdole.put());
  if (FAILED(hr)) return hr;
  ComPtr<ITypeInfo> dispatchInfo;
  if (FAILED(hr = stdole->GetTypeInfoOfGuid(IID_IDispatch, dispatchInfo.put()))) return hr;

  ComPtr<ICreateTypeLib2> lib;
  if (FAILED(hr = CreateTypeLib2(sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32, tlbPath, lib.put())))
    return hr;
  lib->SetGuid(kLibrary);
  lib->SetName(const_cast<LPOLESTR>(L"SwapwrightTestHost"));
  lib->SetVersion(1, 0);
  lib->SetLcid(LOCALE_NEUTRAL);
  for (const Named& n : interfaces) {
    std::string text(n.iid.text);
    std::wstring wide(text.begin(), text.end());
    IID iid;
    if (FAILED(hr = IIDFromString(wide.c_str(), &iid))) return hr;
    ComPtr<ICreateTypeInfo> info;
    if (FAILED(hr = lib->CreateTypeInfo(const_cast<LPOLESTR>(n.name), TKIND_DISPATCH, info.put())))
      return hr;
    HREFTYPE base = 0;
    // AddRefTypeInfo turns the IDispatch description from the other library into a handle valid in
    // this one, which AddImplType then needs. LayOut comes last, once the interface is complete;
    // no members of its own are declared.
    if (FAILED(hr = info->SetGuid(iid)) ||
        FAILED(hr = info->AddRefTypeInfo(dispatchInfo.get(), &base)) ||
        FAILED(hr = info->AddImplType(0, base)) || FAILED(hr = info->LayOut()))
      return hr;
  }
  if (FAILED(hr = lib->SaveAllChanges())) return hr;
  ComPtr<ITypeLib> saved;
  // Loaded for the side effect of REGKIND_REGISTER, and only after SaveAllChanges has written the
  // file it reads. The loaded library is released on return.
  return LoadTypeLibEx(tlbPath, REGKIND_REGISTER, saved.put());
}

}  // namespace comserver
