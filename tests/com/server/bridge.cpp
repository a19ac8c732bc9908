/*
 * Serves host objects to COM clients by wrapping each in a Bridge, an IDispatch that turns calls
 * into host invocations. A member's name becomes a DISPID through a table shared by the whole
 * process; Invoke turns it back, converts the arguments, calls the host object and converts the
 * answer, wrapping objects it contains in new Bridges. Failures go back as HRESULTs or as a COM
 * exception carrying the host's message. The settings from real_host.h can make calls be refused
 * as busy or change the form of answers. Live Bridges are counted, and a callback runs when the
 * last one goes.
 */
#include "bridge.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/text.h"
#include "real_host.h"

namespace comserver {
namespace {

using host::com::Bstr;
using host::com::ComPtr;

std::atomic<long> live{0};
// Run when the count of Bridges falls to zero; while it is null, nothing happens then.
void (*lastObject)() = nullptr;

// Asked of a VT_DISPATCH argument to find out whether it is one of ours; never offered to clients.
const IID kBridgeIid = {
    0x2AB9974B, 0x5F01, 0x4008, {0x8E, 0xC7, 0x83, 0xE5, 0x61, 0x7D, 0x12, 0xFE}};

/// Names handed out by GetIDsOfNames. Their DISPIDs are small numbers from 1 up, which
/// no four-character id can be (those are at least 0x20202020).
class NameTable {
 public:
  // A name seen before keeps its first id, and the number offered to try_emplace is then ignored.
  // The id is always the name's index in names_ plus one, so the first name gets 1 and sits at
  // index 0; both containers must grow together under the lock. Names differing only in case get
  // different ids.
  DISPID idOf(std::u16string name) {
    std::lock_guard lock(m_);
    auto [it, added] = ids_.try_emplace(std::move(name), static_cast<DISPID>(names_.size() + 1));
    if (added) names_.push_back(it->first);
    return it->second;
  }
  // Gives null for an id that was not handed out, which Invoke uses to tell names from
  // four-character ids. After two names, 1 and 2 are found and 3 is not.
  const std::u16string* nameOf(DISPID id) {
    std::lock_guard lock(m_);
    if (id < 1 || static_cast<std::size_t>(id) > names_.size()) return nullptr;
    return &names_[static_cast<std::size_t>(id) - 1];
  }

 private:
  std::mutex m_;
  std::map<std::u16string, DISPID> ids_;
  std::vector<std::u16string> names_;
};

// One table serves all Bridges, so an id obtained from one object means the same name on every
// other.
NameTable& names() {
  static NameTable t;
  return t;
}

/// Type information with just a name: what a caller needs for an object's class name.
class TypeInfo final : public ITypeInfo {
 public:
  explicit TypeInfo(std::u16string name) : name_(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
      *out = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The new count is kept in a local because refs_ is gone once the object has deleted itself.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* ctx,
                                             BSTR* file) override {
    // Only the type itself, asked for with MEMBERID_NIL, has a name here. Each out pointer may be
    // null, and the caller owns the BSTR it receives.
    if (id != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
    if (name) *name = Bstr(name_).detach();
    if (doc) *doc = nullptr;
    if (ctx) *ctx = 0;
    if (file) *file = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, FUNCDESC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
  // Nothing to free in these three, as the matching getters never hand out a description.
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR*) override {}
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) override {}
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}

 private:
  std::u16string name_;
  std::atomic<ULONG> refs_{1};
};

// Thrown when a VARIANT has no host form. The catch at the end of Invoke returns hr and reports
// arg, which is an index into rgvarg and so counts from the last parameter.
struct Fault {
  HRESULT hr;
  UINT arg = static_cast<UINT>(-1);
};

// The COM side of one host object. The count starts at 1, and that reference belongs to whoever
// created the Bridge. A host object gets a new Bridge each time it is served, so two COM pointers
// may differ and still stand for the same object.
class Bridge final : public IDispatch {
 public:
  explicit Bridge(host::Object o) : o_(std::move(o)) { ++live; }
  ~Bridge() {
    o_.reset();  // the host's own release (a write-back) happens before a server may end
    if (--live == 0 && lastObject) lastObject();
  }
  const host::Object& object() const { return o_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kBridgeIid) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    // A GUID in braces takes 38 characters and a terminating NUL, so 40 are enough. The host is
    // asked with this text form.
    wchar_t text[40];
    if (!StringFromGUID2(riid, text, 40)) return E_NOINTERFACE;
    std::string iid = host::toUtf8(host::com::utf16(text));
    try {
      auto q = o_.dispatch()->queryInterface(host::Iid{iid});
      if (!q) return E_NOINTERFACE;
      // The host's interfaces are dual, so an IDispatch over the object answers for each.
      if (q.get() == o_.dispatch()) {
        // When the host answers with the same object, this Bridge gets one more reference and
        // keeps its identity. A different object gets its own Bridge, whose first reference goes
        // to the caller.
        AddRef();
        *out = static_cast<IDispatch*>(this);
      } else {
        *out = new Bridge(host::Object(std::move(q)));
      }
      return S_OK;
    } catch (...) {
      // C++ exceptions must not cross a COM interface, so a failed query reads as an interface
      // that is not offered.
      return E_NOINTERFACE;
    }
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    // The refusal comes before any work is done, here and in the other methods, so a caller can
    // simply repeat the call.
    if (busyNow()) return RPC_E_SERVERCALL_RETRYLATER;
    *n = o_.typeName().empty() ? 0 : 1;  // an object without a name has no type information
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (busyNow()) return RPC_E_SERVERCALL_RETRYLATER;
    if (index != 0 || o_.typeName().empty()) return DISP_E_BADINDEX;
    // With the underscore setting, Probe is reported as _Probe. The new TypeInfo's first reference
    // passes to the caller.
    try {
      *out = new TypeInfo((realHost().underscore ? u"_" : u"") + o_.typeName());
      return S_OK;
    } catch (...) {
      return E_FAIL;
    }
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* given, UINT count, LCID,
                                          DISPID* ids) override {
    if (!given || !ids) return E_POINTER;
    if (busyNow()) return RPC_E_SERVERCALL_RETRYLATER;
    // Every name gets an id; a name the object lacks fails at Invoke, with the host's
    // own message. Only the member's name is looked up: named arguments are not used.
    for (UINT i = 0; i < count; ++i)
      ids[i] = i == 0 ? names().idOf(host::com::utf16(given[0])) : DISPID_UNKNOWN;
    // With more than one name the first id is still valid, but the call reports failure because
    // the argument names were left at DISPID_UNKNOWN.
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excep, UINT* argErr) override;

 private:
  HRESULT rawMember(const std::string& name, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr);

 private:
  host::Object o_;
  std::atomic<ULONG> refs_{1};
};

// Takes only the types a host variant can hold; a double, for one, is refused as a type mismatch.
// References have to be resolved by the caller first, and slot serves only to say which argument
// was at fault.
host::Variant fromVariant(const VARIANT& v, UINT slot) {
  switch (v.vt) {
    case VT_EMPTY:
      return host::Variant();
    case VT_I2:
      return host::Variant::i16(v.iVal);
    case VT_I4:
      return host::Variant::i32(v.lVal);
    case VT_BOOL:
      return host::Variant::boolean(v.boolVal != VARIANT_FALSE);
    case VT_BSTR:
      return host::Variant(Bstr::text(v.bstrVal));
    case VT_DISPATCH: {
      if (!v.pdispVal) return host::Variant::nothing();
      // A Bridge answers kBridgeIid with its own IDispatch pointer, which is what makes the
      // static_cast below valid. An object that does not know the id is refused, since there is no
      // host object to take out of it.
      ComPtr<IDispatch> ours;
      if (FAILED(v.pdispVal->QueryInterface(kBridgeIid, ours.putVoid())) || !ours)
        throw Fault{DISP_E_TYPEMISMATCH, slot};
      return host::Variant(static_cast<Bridge*>(ours.get())->object());
    }
    default:
      throw Fault{DISP_E_TYPEMISMATCH, slot};
  }
}

// Fills an empty VARIANT.
void toVariant(const host::Variant& v, VARIANT* out) {
  // The fields are overwritten without being cleared, so a value already in out would leak.
  // Whoever owns out afterwards owns the string, object reference or array put into it.
  switch (v.type()) {
    case host::Variant::Type::Empty:
      out->vt = VT_EMPTY;
      return;
    case host::Variant::Type::Int16:
      out->vt = VT_I2;
      out->iVal = static_cast<SHORT>(v.toInt());
      return;
    case host::Variant::Type::Int32:
      out->vt = VT_I4;
      out->lVal = v.toInt();
      return;
    case host::Variant::Type::Bool:
      out->vt = VT_BOOL;
      out->boolVal = v.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case host::Variant::Type::Text:
      out->vt = VT_BSTR;
      out->bstrVal = Bstr(v.toText()).detach();
      return;
    case host::Variant::Type::Object:
      out->vt = VT_DISPATCH;
      // serve gives null for a null object, so Nothing leaves as VT_DISPATCH with a null pointer
      // and not as VT_EMPTY.
      out->pdispVal = serve(v.toObject());
      return;
    case host::Variant::Type::Ref:
      toVariant(v.deref(), out);
      return;
    case host::Variant::Type::Array: {
      const auto& items = v.elements();
      SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
      out->vt = VT_ARRAY | VT_VARIANT;
      out->parray = sa;
      for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        // SafeArrayPutElement stores a copy, and a new Var on each turn gives toVariant the empty
        // VARIANT it needs.
        host::com::Var element;
        toVariant(items[static_cast<std::size_t>(i)], element.get());
        SafeArrayPutElement(sa, &i, element.get());
      }
      return;
    }
    case host::Variant::Type::Error:
      out->vt = VT_ERROR;
      out->scode = v.errorCode();
      return;
  }
}

// The texts a change call changed, as the real host gives them: an array of objects.
host::Variant changedTextsAsArray(const host::Variant& collection) {
  host::Object texts = collection.toObject();
  std::vector<host::Variant> items;
  // Item counts from 1, so a count of 2 reads items 1 and 2, and a count of 0 gives an empty
  // array.
  for (std::int32_t i = 1, n = texts.getInt("Count"); i <= n; ++i)
    items.push_back(texts.get("Item", {host::Variant::i32(i)}));
  return host::Variant::array(std::move(items));
}

// The probe's members that answer in COM's own forms, which host variants do not have:
//   RawValue(n)        0: currency 1.5, 1: currency 2, 2: decimal 12.345, 3: decimal 7,
//                      4: a date, 5: an array of BSTRs "a", "b"
//   RawWordCode        fails with an exception that has a wCode (1234) and no scode
//   RawByValue(x)      refuses a by-reference argument (DISP_E_TYPEMISMATCH), else
//                      answers with the text of what it got
//   RawSetOnly = o     takes an object by reference assignment only (PROPERTYPUTREF)
HRESULT Bridge::rawMember(const std::string& name, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excep, UINT* argErr) {
  // Handled before the check for a result, because an assignment normally has no result slot. The
  // object lands in Value, where a test can read it back.
  if (name == "RawSetOnly") {
    if (!(flags & DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
    host::Variant v = fromVariant(params->rgvarg[0], 0);
    o_.put("Value", v);
    return S_OK;
  }
  // The remaining members answer through result, so a call that asks for none succeeds without
  // doing anything.
  if (!result) return S_OK;
  VariantInit(result);
  if (name == "RawWordCode") {
    if (excep) {
      *excep = EXCEPINFO{};
      excep->wCode = 1234;
    }
    return DISP_E_EXCEPTION;
  }
  if (name == "RawByValue") {
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    if (params->rgvarg[0].vt & VT_BYREF) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    result->vt = VT_BSTR;
    result->bstrVal =
        Bstr(u"by value: " + host::fromUtf8(fromVariant(params->rgvarg[0], 0).describe())).detach();
    return S_OK;
  }
  if (name != "RawValue" || params->cArgs != 1 || params->rgvarg[0].vt != VT_I4)
    return DISP_E_MEMBERNOTFOUND;
  switch (params->rgvarg[0].lVal) {
    case 0:
    case 1:
      result->vt = VT_CY;
      // COM currency is an integer in ten-thousandths: 15000 is 1.5 and 20000 is 2.
      result->cyVal.int64 = params->rgvarg[0].lVal == 0 ? 15000 : 20000;
      return S_OK;
    case 2:
    case 3: {
      DECIMAL d{};
      if (params->rgvarg[0].lVal == 2) {
        // The scale counts decimal places, so 12345 with scale 3 is 12.345. The 7 below keeps
        // scale 0 and is a whole number.
        d.scale = 3;
        d.Lo32 = 12345;
      } else {
        d.Lo32 = 7;
      }
      result->decVal = d;
      result->vt = VT_DECIMAL;  // after decVal, which covers the vt field
      return S_OK;
    }
    case 4:
      result->vt = VT_DATE;
      result->date = 45000.5;
      return S_OK;
    case 5: {
      // The lower bound is 1, unlike the arrays toVariant makes, so a reader has to ask for the
      // bounds. For BSTR elements SafeArrayPutElement takes the string itself and copies it.
      SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 1, 2);
      for (LONG i = 1; i <= 2; ++i) {
        Bstr text(i == 1 ? u"a" : u"b");
        SafeArrayPutElement(sa, &i, text.get());
      }
      result->vt = VT_ARRAY | VT_BSTR;
      result->parray = sa;
      return S_OK;
    }
  }
  return DISP_E_BADINDEX;
}

HRESULT Bridge::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excep, UINT* argErr) {
  if (!params) return E_POINTER;
  // The id is first taken as a four-character id and replaced by a name if the table knows it. A
  // number below 0x20202020 that is not in the table can be neither, so the member does not exist.
  host::Member member = host::DispId{static_cast<std::uint32_t>(id)};
  if (auto* name = names().nameOf(id))
    member = host::toUtf8(*name);
  else if (static_cast<std::uint32_t>(id) < 0x20202020u)
    return DISP_E_MEMBERNOTFOUND;

  if (busyNow()) return RPC_E_SERVERCALL_RETRYLATER;
  // The raw members are reached by name only and only on the probe; they skip the host and the
  // checks and conversions below.
  if (!member.isId() && member.name().starts_with("Raw") && o_.typeName() == u"Probe")
    return rawMember(member.name(), flags, params, result, excep, argErr);
  const bool collectionMember = member.isId() ? member.id() == host::fourcc("cnte")
                                              : member.name() == "Count" || member.name() == "Item";
  // A call flagged as both method and property get passes; one flagged as a method alone is
  // refused.
  if (realHost().propertyGetsOnly && collectionMember && !(flags & DISPATCH_PROPERTYGET))
    return DISP_E_MEMBERNOTFOUND;

  host::InvokeKind kind;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // COM marks the value being assigned with the single named argument DISPID_PROPERTYPUT. It
    // stands first in rgvarg and so becomes the host's last argument.
    if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTOPTIONAL;
    kind = host::InvokeKind::Put;
  } else if (params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  } else {
    // A caller that wants a result may set both the method and the get flag, and that counts as a
    // get.
    kind = (flags & DISPATCH_PROPERTYGET) ? host::InvokeKind::Get : host::InvokeKind::Call;
  }

  try {
    // COM gives the arguments last first; the host takes them in parameter order. A
    // VT_BYREF|VT_VARIANT argument becomes a Ref whose new value is written back.
    const UINT n = params->cArgs;
    // Sized once and not resized afterwards, because the Refs in args refer to elements of values
    // and growth would move them.
    std::vector<host::Variant> values(n);
    std::vector<host::Variant> args(n);
    for (UINT i = 0; i < n; ++i) {
      // With three arguments, i = 0 reads slot 2 and i = 2 reads slot 0.
      UINT slot = n - 1 - i;
      const VARIANT& v = params->rgvarg[slot];
      if (v.vt == (VT_BYREF | VT_VARIANT)) {
        values[i] = fromVariant(*v.pvarVal, slot);
        args[i] = host::Variant::ref(values[i]);
      } else if (v.vt & VT_BYREF) {
        // Other references, such as VT_BYREF|VT_I4, are read through and passed by value; nothing
        // is written back to them.
        host::com::Var plain;
        if (FAILED(VariantCopyInd(plain.get(), const_cast<VARIANT*>(&v))))
          throw Fault{DISP_E_TYPEMISMATCH, slot};
        args[i] = fromVariant(*plain.get(), slot);
      } else {
        args[i] = fromVariant(v, slot);
      }
    }
    // Set just before the host runs, so that code called on this thread can tell whether its
    // caller wanted an answer.
    resultAsked = result != nullptr;
    host::Variant r = o_.dispatch()->invoke(kind, member, args);
    if (realHost().arrays && !member.isId() &&
        (member.name() == "ChangeText" || member.name() == "ChangeGrep" ||
         member.name() == "ChangeGlyph"))
      r = changedTextsAsArray(r);
    // Reached only when the host did not throw, so a failed call leaves the caller's variables
    // alone. The old value is cleared first because toVariant needs an empty VARIANT.
    for (UINT i = 0; i < n; ++i) {
      VARIANT& v = params->rgvarg[n - 1 - i];
      if (v.vt == (VT_BYREF | VT_VARIANT)) {
        VariantClear(v.pvarVal);
        toVariant(values[i], v.pvarVal);
      }
    }
    if (result) {
      // The result slot is treated as uninitialised memory, so it is initialised and not cleared.
      VariantInit(result);
      toVariant(r, result);
    }
    return S_OK;
  } catch (const Fault& f) {
    if (argErr) *argErr = f.arg;
    return f.hr;
  } catch (const std::exception& e) {
    // The host's message travels as the exception's description, untouched.
    std::string message = e.what();
    if (auto* h = dynamic_cast<const host::Failure*>(&e)) message = h->hostMessage();
    // The caller may pass no EXCEPINFO and then learns only that an exception occurred. Otherwise
    // it has to free both strings.
    if (excep) {
      *excep = EXCEPINFO{};
      excep->bstrSource = Bstr(u"Swapwright").detach();
      excep->bstrDescription = Bstr(host::fromUtf8(message)).detach();
      excep->scode = E_FAIL;
    }
    return DISP_E_EXCEPTION;
  }
}

}  // namespace

// True until Invoke sets it on the thread, so host code reached another way behaves as if a result
// were wanted.
thread_local bool resultAsked = true;

// The caller receives the Bridge's first reference and must release it.
IDispatch* serve(host::Object o) {
  if (!o) return nullptr;
  return new Bridge(std::move(o));
}

long liveObjects() { return live.load(); }
void onLastObject(void (*f)()) { lastObject = f; }
// The destructor calls back only when the count falls to zero; this covers the case where no
// Bridge is alive at the moment, even if none was ever made.
void notifyIfUnused() {
  if (live.load() == 0 && lastObject) lastObject();
}

}  // namespace comserver
