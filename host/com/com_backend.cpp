#include "host/com/com_backend.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "host/activation.h"
#include "host/com/com_resource.h"
#include "host/owned_win32.h"
#include "host/text.h"

namespace host::com {
namespace {

/// A fixed row of VARIANTs for DISPPARAMS, each cleared on destruction. It never
/// grows, so pointers into it (by-reference arguments) stay valid for the call.
class VarArray {
 public:
  explicit VarArray(std::size_t n) : v_(n) {
    for (auto& x : v_) VariantInit(&x);
  }
  VarArray(const VarArray&) = delete;
  VarArray& operator=(const VarArray&) = delete;
  ~VarArray() {
    for (auto& x : v_) VariantClear(&x);
  }
  VARIANT* data() { return v_.empty() ? nullptr : v_.data(); }
  VARIANT& operator[](std::size_t i) { return v_[i]; }

 private:
  std::vector<VARIANT> v_;
};

class ComDispatch;

std::string text8(std::u16string_view s) { return toUtf8(s); }

[[noreturn]] void fail(const Member& m, InvokeKind k, std::string message) {
  throw Failure(m.describe(), k, std::move(message));
}

class ComDispatch final : public Dispatch {
 public:
  explicit ComDispatch(ComPtr<IDispatch> p) : p_(std::move(p)) {}
  IDispatch* raw() const { return p_.get(); }

  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant> args) override {
    return invoke(kind, m, args, true);
  }
  void invokeWithoutResult(const Member& m, std::span<Variant> args) override {
    invoke(InvokeKind::Call, m, args, false);
  }
  std::u16string typeName() override;
  std::shared_ptr<Dispatch> queryInterface(const Iid& iid) override;

 private:
  DISPID dispIdOf(const Member& m, InvokeKind kind);
  Variant invoke(InvokeKind kind, const Member& m, std::span<Variant> args, bool wantResult);

  ComPtr<IDispatch> p_;
  std::map<std::string, DISPID, std::less<>> names_;  // GetIDsOfNames answers, asked once per name
};

Object wrap(ComPtr<IDispatch> p) {
  if (!p) return Object();
  return Object(std::make_shared<ComDispatch>(std::move(p)));
}

// Fills an empty VARIANT from a value (not a Ref: the caller unwraps those).
void toVariant(const Variant& v, VARIANT* out, const Member& m, InvokeKind k) {
  switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Ref:
      out->vt = VT_EMPTY;
      return;
    case Variant::Type::Int16:
      out->vt = VT_I2;
      out->iVal = static_cast<SHORT>(v.toInt());
      return;
    case Variant::Type::Int32:
      out->vt = VT_I4;
      out->lVal = v.toInt();
      return;
    case Variant::Type::Bool:
      out->vt = VT_BOOL;
      out->boolVal = v.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case Variant::Type::Text:
      out->vt = VT_BSTR;
      out->bstrVal = Bstr(v.toText()).detach();
      return;
    case Variant::Type::Object: {
      Object o = v.toObject();
      IDispatch* d = nullptr;
      if (o) {
        auto* c = dynamic_cast<ComDispatch*>(o.dispatch());
        if (!c) fail(m, k, "an object of another backend cannot be passed to a COM object");
        d = c->raw();
        d->AddRef();  // the VARIANT owns one reference; VariantClear gives it up
      }
      out->vt = VT_DISPATCH;
      out->pdispVal = d;
      return;
    }
    case Variant::Type::Array: {
      const auto& items = v.elements();
      SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
      if (!sa) throw std::bad_alloc();
      out->vt = VT_ARRAY | VT_VARIANT;  // owned by `out` from here, also when an element fails
      out->parray = sa;
      for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        Var element;
        toVariant(items[static_cast<std::size_t>(i)].deref(), element.get(), m, k);
        if (FAILED(SafeArrayPutElement(sa, &i, element.get()))) throw std::bad_alloc();
      }
      return;
    }
    case Variant::Type::Error:
      out->vt = VT_ERROR;
      out->scode = v.errorCode();
      return;
  }
}

std::string hex(unsigned long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", v);
  return buf;
}

Variant fromVariant(const VARIANT* in, const Member& m, InvokeKind k);

// Currency and decimal values: an integer when they are one and it fits, else their
// exact decimal text; VariantChangeType would round them to an integer.
Variant exactNumber(const VARIANT* in, const Member& m, InvokeKind k) {
  DECIMAL dec;
  HRESULT hr = in->vt == VT_CY ? VarDecFromCy(in->cyVal, &dec) : S_OK;
  if (in->vt == VT_DECIMAL) dec = in->decVal;
  DECIMAL whole;
  LONG n = 0;
  if (SUCCEEDED(hr) && SUCCEEDED(VarDecFix(&dec, &whole)) &&
      VarDecCmp(&dec, &whole) == static_cast<HRESULT>(VARCMP_EQ) &&
      SUCCEEDED(VarI4FromDec(&whole, &n)))
    return Variant::i32(n);
  Bstr text;
  if (SUCCEEDED(hr) && SUCCEEDED(VarBstrFromDec(&dec, LOCALE_INVARIANT, 0, text.put())))
    return Variant(text.text());
  fail(m, k, "the host returned a number that cannot be read exactly: " + describeHresult(hr));
}

// A SAFEARRAY's elements in storage order (the first dimension varies fastest), each
// converted as a single value would be.
Variant fromArray(const VARIANT* in, const Member& m, InvokeKind k) {
  SAFEARRAY* sa = in->parray;
  if (!sa) return Variant::array({});
  VARTYPE vt = static_cast<VARTYPE>(in->vt & VT_TYPEMASK);
  const UINT dims = SafeArrayGetDim(sa);
  std::size_t total = dims ? 1 : 0;
  for (UINT d = 0; d < dims; ++d) total *= sa->rgsabound[d].cElements;
  switch (vt) {
    case VT_VARIANT:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_BSTR:
    case VT_I2:
    case VT_I4:
    case VT_BOOL:
    case VT_ERROR:
    case VT_UI1:
    case VT_I1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
      break;
    default:
      fail(m, k,
           "the host returned an array of variant type " + hex(vt) + ", which has no form here");
  }
  std::vector<Variant> items;
  items.reserve(total);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(sa, &data)))
    fail(m, k, "the host returned an array that cannot be read");
  struct Unaccess {
    SAFEARRAY* sa;
    ~Unaccess() { SafeArrayUnaccessData(sa); }
  } unaccess{sa};
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < total; ++i) {
    const void* at = bytes + i * sa->cbElements;
    if (vt == VT_VARIANT) {
      items.push_back(fromVariant(static_cast<const VARIANT*>(at), m, k));
      continue;
    }
    // The element as a VARIANT of its own type, borrowed: nothing of it is freed here.
    VARIANT one;
    VariantInit(&one);
    one.vt = vt;
    std::memcpy(&one.llVal, at, sa->cbElements);
    items.push_back(fromVariant(&one, m, k));
  }
  return Variant::array(std::move(items));
}

Variant fromVariant(const VARIANT* in, const Member& m, InvokeKind k) {
  Var plain;
  if (in->vt & VT_BYREF) {
    if (FAILED(VariantCopyInd(plain.get(), const_cast<VARIANT*>(in))))
      fail(m, k, "the host returned a by-reference value that cannot be read");
    in = plain.get();
  }
  switch (in->vt) {
    case VT_EMPTY:
    case VT_NULL:
      return Variant();
    case VT_I2:
      return Variant::i16(in->iVal);
    case VT_I4:
      return Variant::i32(in->lVal);
    case VT_BOOL:
      return Variant::boolean(in->boolVal != VARIANT_FALSE);
    case VT_BSTR:
      return Variant(Bstr::text(in->bstrVal));
    case VT_DISPATCH:
      return Variant(wrap(ComPtr<IDispatch>::retain(in->pdispVal)));
    case VT_UNKNOWN: {
      if (!in->punkVal) return Variant::nothing();
      ComPtr<IDispatch> d;
      if (FAILED(in->punkVal->QueryInterface(IID_IDispatch, d.putVoid())))
        fail(m, k, "the host returned an object without automation (no IDispatch)");
      return Variant(wrap(std::move(d)));
    }
    case VT_ERROR:
      return Variant::error(in->scode);
    case VT_DATE:
      fail(m, k, "the host returned a date, which has no form here");
    case VT_CY:
    case VT_DECIMAL:
      return exactNumber(in, m, k);
    default:
      break;
  }
  if (in->vt & VT_ARRAY) return fromArray(in, m, k);
  // Other numbers become an integer when they are one exactly, else their text, as a
  // late-bound caller would see them.
  bool fractional = (in->vt == VT_R8 && std::trunc(in->dblVal) != in->dblVal) ||
                    (in->vt == VT_R4 && std::trunc(in->fltVal) != in->fltVal);
  auto* source = const_cast<VARIANT*>(in);
  Var changed;
  if (!fractional && SUCCEEDED(VariantChangeType(changed.get(), source, 0, VT_I4)))
    return Variant::i32(changed.get()->lVal);
  if (SUCCEEDED(VariantChangeType(changed.put(), source, 0, VT_BSTR)))
    return Variant(Bstr::text(changed.get()->bstrVal));
  fail(m, k,
       "the host returned a value of variant type " + hex(in->vt) + ", which has no form here");
}

WORD flagsOf(InvokeKind k) {
  switch (k) {
    // A result that is used may come from a property or a method; late binding asks for
    // either, and some members answer only one of the two.
    case InvokeKind::Get:
    case InvokeKind::Call:
      return DISPATCH_PROPERTYGET | DISPATCH_METHOD;
    case InvokeKind::Put:
      return DISPATCH_PROPERTYPUT;
  }
  return DISPATCH_METHOD;
}

std::chrono::milliseconds busyLimit = std::chrono::seconds(60);

bool isBusy(HRESULT hr) { return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER; }

// Waits a moment between attempts, repainting our windows meanwhile; other input waits
// for the call, as it would while the call is in progress.
void pauseBeforeRetry() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_PAINT);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) DispatchMessageW(&msg);
}

// Calls the host refuses while it is busy (starting, or showing a modal dialog) are made
// again until it takes them, for up to busyLimit in all. The message filter does the
// same inside COM where COM asks it; Wine never does and hands the refusal back at once.
HRESULT retryWhileBusy(const std::function<HRESULT()>& attempt) {
  auto until = std::chrono::steady_clock::now() + busyLimit;
  for (;;) {
    HRESULT hr = attempt();
    if (!isBusy(hr) || std::chrono::steady_clock::now() >= until) return hr;
    pauseBeforeRetry();
  }
}

class BusyFilter final : public IMessageFilter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMessageFilter) {
      *out = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One filter for the program's life: references are not counted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
    return SERVERCALL_ISHANDLED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed, DWORD rejectType) override {
    auto limit = static_cast<DWORD>(busyLimit.count());
    if (rejectType == SERVERCALL_RETRYLATER && elapsed < limit) return 100;  // again in 100 ms
    return static_cast<DWORD>(-1);
  }
  // While a call is in progress (the host's dialog open, say) our window keeps painting
  // and its messages wait; the call waits as long as the host takes.
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return PENDINGMSG_WAITDEFPROCESS;
  }
};

constexpr const char* kBusy = "the host did not answer: it is busy";

// A failed call's reason: the host's busy refusal in the words users read, else Windows'.
std::string reasonOf(HRESULT hr) { return isBusy(hr) ? kBusy : describeHresult(hr); }

DISPID ComDispatch::dispIdOf(const Member& m, InvokeKind kind) {
  // The host's four-character ids are its DISPIDs.
  if (m.isId()) return static_cast<DISPID>(m.id());
  if (auto it = names_.find(m.name()); it != names_.end()) return it->second;
  std::u16string name = fromUtf8(m.name());
  LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(name.data())};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = retryWhileBusy(
      [&] { return p_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); });
  if (isBusy(hr)) fail(m, kind, kBusy);
  if (FAILED(hr)) fail(m, kind, "the object has no member of that name: " + describeHresult(hr));
  names_.emplace(m.name(), id);
  return id;
}

Variant ComDispatch::invoke(InvokeKind kind, const Member& m, std::span<Variant> args,
                            bool wantResult) {
  DISPID id = dispIdOf(m, kind);
  const std::size_t n = args.size();
  // DISPPARAMS holds the arguments last first; a by-reference argument points at a
  // VARIANT of its own that is copied back into the caller's variant afterwards.
  VarArray slots(n), targets(n);
  bool anyRef = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = n - 1 - i;
    if (args[i].type() == Variant::Type::Ref) {
      toVariant(args[i].deref(), &targets[at], m, kind);
      slots[at].vt = VT_BYREF | VT_VARIANT;
      slots[at].pvarVal = &targets[at];
      anyRef = true;
    } else {
      toVariant(args[i], &slots[at], m, kind);
    }
  }
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{slots.data(), nullptr, static_cast<UINT>(n), 0};
  if (kind == InvokeKind::Put) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  // The host's dialogs open from its own process: let them come to the front.
  if (kind == InvokeKind::Call && !m.isId() && m.name() == "Show")
    CoAllowSetForegroundWindow(p_.get(), nullptr);
  // A method call whose result nobody reads is a plain method call with no result slot.
  WORD flags = wantResult ? flagsOf(kind) : DISPATCH_METHOD;
  const bool resultSlot = wantResult && kind != InvokeKind::Put;
  bool byValue = false;
  Var result;
  ExcepInfo ei;
  UINT argErr = static_cast<UINT>(-1);
  HRESULT hr;
  for (;;) {
    hr = retryWhileBusy([&] {
      return p_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                        resultSlot ? result.put() : nullptr, &ei, &argErr);
    });
    if (hr == DISP_E_TYPEMISMATCH && anyRef && !byValue) {
      // A host that takes the by-reference arguments only by value: once more so.
      for (std::size_t at = 0; at < n; ++at)
        if (slots[at].vt == (VT_BYREF | VT_VARIANT)) {
          slots[at].vt = VT_EMPTY;
          if (FAILED(VariantCopy(&slots[at], &targets[at]))) throw std::bad_alloc();
        }
      byValue = true;
      continue;
    }
    // An object value may be a reference assignment only (Set in the host's terms).
    if (hr == DISP_E_MEMBERNOTFOUND && kind == InvokeKind::Put && flags == DISPATCH_PROPERTYPUT &&
        args[0].deref().type() == Variant::Type::Object) {
      flags = DISPATCH_PROPERTYPUTREF;
      continue;
    }
    break;
  }
  if (FAILED(hr)) {
    if (hr == DISP_E_EXCEPTION) {
      ei.fill();
      // The host's own words, untouched, when it gave any.
      if (ei.bstrDescription && SysStringLen(ei.bstrDescription) > 0)
        fail(m, kind, text8(Bstr::text(ei.bstrDescription)));
      if (ei.scode) fail(m, kind, reasonOf(ei.scode));
      if (ei.wCode) fail(m, kind, "the host's error " + std::to_string(ei.wCode));
      fail(m, kind, describeHresult(hr));
    }
    std::string why = reasonOf(hr);
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argErr < n)
      why += " (argument " + std::to_string(n - argErr) + ")";
    fail(m, kind, why);
  }
  if (!byValue)
    for (std::size_t i = 0; i < n; ++i)
      if (args[i].type() == Variant::Type::Ref)
        args[i].deref() = fromVariant(&targets[n - 1 - i], m, kind);
  return resultSlot ? fromVariant(result.get(), m, kind) : Variant();
}

std::u16string ComDispatch::typeName() {
  // As late-bound languages give it: the interface's name without its one leading
  // underscore ("_Application" is an Application), "Object" when there is none.
  UINT count = 0;
  HRESULT hr = retryWhileBusy([&] { return p_->GetTypeInfoCount(&count); });
  ComPtr<ITypeInfo> info;
  if (SUCCEEDED(hr) && count > 0)
    hr = retryWhileBusy([&] { return p_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()); });
  if (isBusy(hr)) throw Failure("", Operation::TypeName, kBusy);
  if (FAILED(hr) || !info) return u"Object";
  Bstr name;
  if (FAILED(info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr)) ||
      SysStringLen(name.get()) == 0)
    return u"Object";
  std::u16string text = name.text();
  if (text.size() > 1 && text[0] == u'_') text.erase(0, 1);
  return text;
}

std::shared_ptr<Dispatch> ComDispatch::queryInterface(const Iid& iid) {
  std::string what(iid.text);
  std::u16string w = fromUtf8(what);
  IID id;
  if (FAILED(IIDFromString(reinterpret_cast<LPCOLESTR>(w.c_str()), &id)))
    throw Failure(what, Operation::QueryInterface,
                  "\"" + what + "\" is not an interface identifier");
  // The host's interfaces are dual: what QueryInterface gives is an IDispatch.
  ComPtr<IDispatch> q;
  HRESULT hr = retryWhileBusy([&] { return p_->QueryInterface(id, q.putVoid()); });
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr) || !q) throw Failure(what, Operation::QueryInterface, reasonOf(hr));
  return std::make_shared<ComDispatch>(std::move(q));
}

// The description a failing server left for this thread (SetErrorInfo), if any.
std::optional<std::string> errorInfoText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return std::nullopt;
  Bstr text;
  if (FAILED(info->GetDescription(text.put())) || SysStringLen(text.get()) == 0)
    return std::nullopt;
  return text8(text.text());
}

}  // namespace

std::string describeHresult(long hr) {
  LPWSTR buf = nullptr;
  DWORD len = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  LocalMemory owned(buf);
  std::u16string text = len ? std::u16string(utf16(buf), len) : std::u16string();
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
    text.pop_back();
  std::string code = hex(static_cast<unsigned long>(hr));
  return text.empty() ? "error " + code : text8(text) + " (" + code + ")";
}

Object createObject(std::u16string_view progId) {
  std::u16string id(progId);
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(wide(id.c_str()), &clsid);
  if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG || hr == REGDB_E_READREGDB)
    return Object();
  if (FAILED(hr)) throw Failure(text8(progId), Operation::Create, describeHresult(hr));
  // COM finds the server wherever it is registered (the host is a local server, in the
  // registry view of its own bitness); a host still starting may refuse for a while.
  ComPtr<IDispatch> d;
  hr = retryWhileBusy([&] {
    return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                            IID_IDispatch, d.putVoid());
  });
  if (SUCCEEDED(hr) && d) return wrap(std::move(d));
  // The server's own reason when it left one.
  if (auto reason = errorInfoText()) throw Failure(text8(progId), Operation::Create, *reason);
  throw Failure(text8(progId), Operation::Create, reasonOf(hr));
}

void installMessageFilter() {
  static BusyFilter filter;
  CoRegisterMessageFilter(&filter, nullptr);
}

void setBusyLimit(std::chrono::milliseconds limit) { busyLimit = limit; }

void registerFallback() {
  host::registerFallback([](std::u16string_view progId) { return createObject(progId); });
}

}  // namespace host::com
