#pragma once
/// The automation interface every host backend speaks: variants, counted object
/// references, members by name or by four-character dispatch id, type names and
/// interface ids. The tool talks only to this header; backends implement Dispatch.
///
///   host::Object app = host::createObject(u"InDesign.Application.CS5");
///   app.put(host::id::pFGP, host::Variant::nothing());      // by dispatch id
///   host::Object doc = app.getObject("ActiveDocument");      // by name
///   host::Variant script(u"app.findTextPreferences.properties = {};\r");
///   app.call("DoScript", {host::Variant::ref(script), host::Variant::i32(host::enumv::JSLg)});

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/error.h"

namespace host {

/// The 32-bit form of a four-character code, first character in the most significant byte.
consteval std::uint32_t fourcc(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
static_assert(fourcc("docs") == 0x646F6373);

/// The four characters of a code, for messages: 0x646F6373 -> "docs".
std::string fourccText(std::uint32_t code);

/// A dispatch identifier made of four characters.
struct DispId {
  std::uint32_t value;
  friend constexpr bool operator==(DispId, DispId) = default;
};

/// A member of an automation object: addressed by name (looked up, then invoked)
/// or straight by its dispatch identifier.
class Member {
 public:
  constexpr Member(DispId id) : id_(id.value), byId_(true) {}  // NOLINT: implicit on purpose
  Member(const char* name) : name_(name) {}                    // NOLINT
  Member(std::string name) : name_(std::move(name)) {}         // NOLINT
  bool isId() const { return byId_; }
  std::uint32_t id() const { return id_; }
  const std::string& name() const { return name_; }
  /// "DoScript" for a name, "'docs'" for an id: how messages and recordings show it.
  std::string describe() const;
  friend bool operator==(const Member&, const Member&) = default;

 private:
  std::string name_;
  std::uint32_t id_ = 0;
  bool byId_ = false;
};

/// An interface identifier in its registry form, "{ABD4CBB2-0CFE-11D1-801D-0060B03C02E4}".
struct Iid {
  std::string_view text;
  friend bool operator==(const Iid& a, const Iid& b) { return a.text == b.text; }
};

/// How a member is invoked.
enum class InvokeKind { Get, Put, Call };

/// What a host call was doing when it failed. Callers test it (a conversion failure is
/// re-thrown with the member that gave the value); messages show operationName().
enum class Operation {
  None,  // not yet known: a backend's handler fails, its dispatcher adds member and operation
  Get,
  Put,
  Call,
  Convert,
  Create,
  QueryInterface,
  TypeName,
  Release,
};
/// "get", "put", "call", "convert", "create", "query interface", "type name", "release";
/// "" for None.
const char* operationName(Operation op);
constexpr Operation operationOf(InvokeKind k) {
  switch (k) {
    case InvokeKind::Get:
      return Operation::Get;
    case InvokeKind::Put:
      return Operation::Put;
    case InvokeKind::Call:
      return Operation::Call;
  }
  return Operation::None;
}
/// "get", "put", "call".
inline const char* invokeKindName(InvokeKind k) { return operationName(operationOf(k)); }

/// The one failure type of every host call. It carries the member and the operation
/// that failed, the host's own error text (UTF-8) and, from a host that classifies its
/// errors (the embedded one), their code; ErrorCode::Unknown otherwise.
class Failure : public std::runtime_error {
 public:
  Failure(std::string member, Operation operation, std::string hostMessage,
          ErrorCode code = ErrorCode::Unknown);
  Failure(std::string member, InvokeKind kind, std::string hostMessage,
          ErrorCode code = ErrorCode::Unknown)
      : Failure(std::move(member), operationOf(kind), std::move(hostMessage), code) {}
  const std::string& member() const { return member_; }
  Operation operation() const { return operation_; }
  const std::string& hostMessage() const { return hostMessage_; }
  ErrorCode code() const { return code_; }

 private:
  std::string member_;
  Operation operation_;
  std::string hostMessage_;
  ErrorCode code_;
};

class Dispatch;
class Variant;

/// A counted reference to an automation object; the default (null) reference means
/// no object and has the type name "Nothing". Copying adds a reference, destruction
/// or reset() gives it up.
class Object {
 public:
  Object() = default;
  explicit Object(std::shared_ptr<Dispatch> d) : d_(std::move(d)) {}

  bool isNull() const { return !d_; }
  explicit operator bool() const { return d_ != nullptr; }
  void reset() { d_.reset(); }

  // The forms without arguments are overloads rather than default arguments: a default
  // of std::vector<Variant> needs Variant complete here, which clang insists on.
  /// Property get (with arguments for indexed properties).
  Variant get(const Member& m, std::vector<Variant> args) const;
  Variant get(const Member& m) const;
  /// Property put.
  void put(const Member& m, const Variant& value) const;
  /// Method call; the result is empty for a method without one. Arguments are
  /// given in parameter order; a Variant::ref argument is passed by reference.
  Variant call(const Member& m, std::vector<Variant> args) const;
  Variant call(const Member& m) const;
  /// Method call whose result nobody reads (`DoScript`, `Select`, `Destroy`): the host is
  /// given no place for one, so whatever it would return is never converted.
  void callWithoutResult(const Member& m, std::vector<Variant> args) const;
  void callWithoutResult(const Member& m) const;

  /// Typed reads: a get whose result must convert, failing with the member named.
  Object getObject(const Member& m, std::vector<Variant> args) const;
  Object getObject(const Member& m) const;
  bool getBool(const Member& m) const;
  std::int32_t getInt(const Member& m) const;
  std::u16string getText(const Member& m) const;
  /// Method calls whose result must convert, failing with the member named.
  Object callObject(const Member& m, std::vector<Variant> args) const;
  Object callObject(const Member& m) const;
  bool callBool(const Member& m, std::vector<Variant> args) const;
  bool callBool(const Member& m) const;

  /// The class name from the host's type information; "Nothing" for the null reference.
  std::u16string typeName() const;
  /// This object taken as the given host interface; fails when it is not offered.
  Object as(const Iid& iid) const;

  Dispatch* dispatch() const { return d_.get(); }
  const std::shared_ptr<Dispatch>& shared() const { return d_; }
  /// Same underlying object (identity, not equality of contents).
  friend bool operator==(const Object& a, const Object& b) { return a.d_ == b.d_; }

 private:
  std::shared_ptr<Dispatch> d_;
};

/// An automation variant.
class Variant {
 public:
  enum class Type { Empty, Int16, Int32, Bool, Text, Object, Ref, Array, Error };

  Variant() = default;
  explicit Variant(std::u16string text) : v_(std::move(text)) {}
  explicit Variant(const char16_t* text) : v_(std::u16string(text)) {}
  explicit Variant(Object o) : v_(std::move(o)) {}

  static Variant i16(std::int16_t v) {
    Variant r;
    r.v_ = v;
    return r;
  }
  static Variant i32(std::int32_t v) {
    Variant r;
    r.v_ = v;
    return r;
  }
  static Variant boolean(bool v) {
    Variant r;
    r.v_ = v;
    return r;
  }
  static Variant text(std::u16string v) { return Variant(std::move(v)); }
  static Variant object(Object o) { return Variant(std::move(o)); }
  /// A value of object type that refers to no object (a null dispatch reference).
  static Variant nothing() { return Variant(Object()); }
  /// A reference to another variant, for by-reference arguments; `target` must outlive the call.
  static Variant ref(Variant& target) {
    Variant r;
    r.v_ = &target;
    return r;
  }
  /// An array (a SAFEARRAY through COM), its elements in their order and each in the form
  /// it came in. Copies share the elements.
  static Variant array(std::vector<Variant> elements);
  /// An error code in place of a value (VT_ERROR through COM), such as a missing argument.
  static Variant error(std::int32_t code) {
    Variant r;
    r.v_ = ErrorCode{code};
    return r;
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isEmpty() const { return type() == Type::Empty; }

  /// Conversions as automation does them; each throws Failure(Operation::Convert) when
  /// the value has no such form. A Ref converts as the variant it refers to.
  bool toBool() const;            // Bool, or an integer (non-zero is true)
  std::int32_t toInt() const;     // Int16, Int32, or Bool (true is -1, as automation has it)
  std::u16string toText() const;  // Text, or an integer or boolean in its decimal/True/False form
  Object toObject() const;        // Object (possibly null)
  const std::vector<Variant>& elements() const;  // Array
  std::int32_t errorCode() const;                // Error
  /// The variant a Ref refers to (itself for any other type).
  Variant& deref();
  const Variant& deref() const;

  /// For recordings and messages: `empty`, `i16 3`, `i32 'nada'`, `bool true`, `text "x"`, `object
  /// Story`, `nothing`, `ref(...)`, `array of 2`, `error 0x80020004`.
  std::string describe() const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct Elements {
    std::shared_ptr<const std::vector<Variant>> items;
    friend bool operator==(const Elements& a, const Elements& b) {
      return a.items == b.items || *a.items == *b.items;  // element by element
    }
  };
  struct ErrorCode {
    std::int32_t code;
    friend bool operator==(ErrorCode, ErrorCode) = default;
  };
  std::variant<std::monostate, std::int16_t, std::int32_t, bool, std::u16string, Object, Variant*,
               Elements, ErrorCode>
      v_;
};

/// How many texts a change call (`ChangeText`, `ChangeGrep`, `ChangeGlyph`) changed, read
/// from its result as the host gave it: the number of elements of an array (the changed
/// texts, as a COM host returns them) or the `Count` of a collection object (the embedded
/// host's answer). No count (nullopt) for a result that carries none: empty, an error code,
/// a null reference or a plain value. A failing `Count` read throws its Failure.
///
///   host::Variant changed = story.call("ChangeText");
///   if (auto n = host::changeCount(changed)) report(*n);
std::optional<std::size_t> changeCount(const Variant& result);

/// What a backend implements for each automation object.
class Dispatch {
 public:
  virtual ~Dispatch() = default;
  /// Get: `args` are the indices; Put: `args` holds the one value; Call: the arguments
  /// in parameter order (a Ref argument may be written through). Throws Failure.
  virtual Variant invoke(InvokeKind kind, const Member& m, std::span<Variant> args) = 0;
  /// A Call whose result is not wanted; a backend that can ask for none overrides it.
  virtual void invokeWithoutResult(const Member& m, std::span<Variant> args) {
    invoke(InvokeKind::Call, m, args);
  }
  virtual std::u16string typeName() = 0;
  /// The object as that interface, or null when it is not offered.
  virtual std::shared_ptr<Dispatch> queryInterface(const Iid& iid) = 0;
};

/// Giving up a reference cannot fail, yet a backend may meet a failure while an object
/// goes (a host that writes its state back when the last reference to it is released).
/// It posts the failure here, and the code that released the object collects it, so
/// that such a failure is reported instead of lost.
void postReleaseFailure(Failure failure);
/// The failures posted since the last call, oldest first.
std::vector<Failure> takeReleaseFailures();

inline Variant Object::get(const Member& m) const { return get(m, std::vector<Variant>()); }
inline Variant Object::call(const Member& m) const { return call(m, std::vector<Variant>()); }
inline Object Object::getObject(const Member& m) const {
  return getObject(m, std::vector<Variant>());
}
inline void Object::callWithoutResult(const Member& m) const {
  callWithoutResult(m, std::vector<Variant>());
}
inline Object Object::callObject(const Member& m) const {
  return callObject(m, std::vector<Variant>());
}
inline bool Object::callBool(const Member& m) const { return callBool(m, std::vector<Variant>()); }

}  // namespace host
