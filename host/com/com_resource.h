#pragma once
/// Owners for the three COM resources the backend and the test server handle:
/// interface pointers, BSTRs and VARIANTs. Each releases what it holds exactly once.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace host::com {

/// An owned interface pointer: Release on destruction, AddRef on copy.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  /// Takes over a reference the caller already owns (an out-parameter's).
  static ComPtr attach(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  /// Adds a reference of its own.
  static ComPtr retain(T* p) {
    if (p) p->AddRef();
    return attach(p);
  }

  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  /// For an out-parameter: drops what is held and hands out the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  /// Gives the reference away (to an out-parameter of our own).
  T* detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

inline const wchar_t* wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline const char16_t* utf16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

/// An owned BSTR. Lengths are kept, so embedded NULs survive.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view s)
      : b_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()),
                             static_cast<UINT>(s.size()))) {
    if (!b_ && !s.empty()) throw std::bad_alloc();
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Bstr& operator=(Bstr&& o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~Bstr() { SysFreeString(b_); }

  BSTR get() const { return b_; }
  BSTR* put() {
    SysFreeString(std::exchange(b_, nullptr));
    return &b_;
  }
  BSTR detach() { return std::exchange(b_, nullptr); }
  std::u16string text() const { return text(b_); }
  static std::u16string text(BSTR b) {
    return b ? std::u16string(utf16(b), SysStringLen(b)) : std::u16string();
  }

 private:
  BSTR b_ = nullptr;
};

/// An owned VARIANT, cleared on destruction.
class Var {
 public:
  Var() { VariantInit(&v_); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  Var(Var&& o) noexcept : Var() { std::swap(v_, o.v_); }
  Var& operator=(Var&& o) noexcept {
    std::swap(v_, o.v_);
    return *this;
  }
  ~Var() { VariantClear(&v_); }

  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  /// Clears and hands out the slot for an out-parameter.
  VARIANT* put() {
    VariantClear(&v_);
    return &v_;
  }
  /// Moves the content out into a caller's slot (which must be cleared already).
  void moveTo(VARIANT* out) {
    *out = v_;
    VariantInit(&v_);
  }

 private:
  VARIANT v_;
};

/// The strings an IDispatch::Invoke exception fills in, freed on destruction.
struct ExcepInfo : EXCEPINFO {
  ExcepInfo() : EXCEPINFO{} {}
  ExcepInfo(const ExcepInfo&) = delete;
  ExcepInfo& operator=(const ExcepInfo&) = delete;
  ~ExcepInfo() {
    SysFreeString(bstrSource);
    SysFreeString(bstrDescription);
    SysFreeString(bstrHelpFile);
  }
  /// Lets a server that defers the details fill them in now.
  void fill() {
    if (pfnDeferredFillIn) {
      auto f = std::exchange(pfnDeferredFillIn, nullptr);
      f(this);
    }
  }
};

}  // namespace host::com
