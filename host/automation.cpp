#include "host/automation.h"

#include <cstdio>
#include <mutex>

#include "host/text.h"

namespace host {

std::string fourccText(std::uint32_t code) {
  std::string s(4, ' ');
  // The shifts run 24, 16, 8, 0, so the most significant byte comes first whatever the machine's
  // byte order.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

std::string Member::describe() const { return byId_ ? "'" + fourccText(id_) + "'" : name_; }

Failure::Failure(std::string member, Operation operation, std::string hostMessage, ErrorCode code)
    : std::runtime_error(member.empty() ? hostMessage : member + ": " + hostMessage),
      member_(std::move(member)),
      operation_(operation),
      hostMessage_(std::move(hostMessage)),
      code_(code) {}

const char* operationName(Operation op) {
  switch (op) {
    case Operation::None:
      return "";
    case Operation::Get:
      return "get";
    case Operation::Put:
      return "put";
    case Operation::Call:
      return "call";
    case Operation::Convert:
      return "convert";
    case Operation::Create:
      return "create";
    case Operation::QueryInterface:
      return "query interface";
    case Operation::TypeName:
      return "type name";
    case Operation::Release:
      return "release";
  }
  return "?";
}

namespace {

// The member stays empty because a variant does not know which call produced it; converting()
// fills it in.
[[noreturn]] void convertFailure(const Variant& v, const char* to) {
  throw Failure("", Operation::Convert, "cannot convert " + v.describe() + " to " + to);
}

// Checked before every invoke, so a null reference gives a Failure naming the member instead of a
// null dereference.
Dispatch& live(const std::shared_ptr<Dispatch>& d, const Member& m, InvokeKind k) {
  if (!d) throw Failure(m.describe(), k, "object reference is Nothing");
  return *d;
}

// Re-throws a conversion failure with the member that produced the value.
template <class F>
auto converting(const Member& m, F&& f) {
  try {
    return f();
  } catch (const Failure& e) {
    // Only conversion failures are renamed; others keep their member and operation. The callers
    // fetch the value before they enter here, so a failure of the host call itself is not touched.
    if (e.operation() != Operation::Convert) throw;
    throw Failure(m.describe(), Operation::Convert, e.hostMessage());
  }
}

}  // namespace

Variant Object::get(const Member& m, std::vector<Variant> args) const {
  return live(d_, m, InvokeKind::Get).invoke(InvokeKind::Get, m, args);
}

void Object::put(const Member& m, const Variant& value) const {
  // invoke takes a span of modifiable variants, so the value is copied and the caller's const one
  // stays as it was.
  std::vector<Variant> args{value};
  live(d_, m, InvokeKind::Put).invoke(InvokeKind::Put, m, args);
}

Variant Object::call(const Member& m, std::vector<Variant> args) const {
  return live(d_, m, InvokeKind::Call).invoke(InvokeKind::Call, m, args);
}

void Object::callWithoutResult(const Member& m, std::vector<Variant> args) const {
  live(d_, m, InvokeKind::Call).invokeWithoutResult(m, args);
}

Object Object::getObject(const Member& m, std::vector<Variant> args) const {
  Variant v = get(m, std::move(args));
  // A null object converts without failure; it is the next member call on it that throws.
  return converting(m, [&] { return v.toObject(); });
}
bool Object::getBool(const Member& m) const {
  Variant v = get(m);
  return converting(m, [&] { return v.toBool(); });
}
std::int32_t Object::getInt(const Member& m) const {
  Variant v = get(m);
  return converting(m, [&] { return v.toInt(); });
}
std::u16string Object::getText(const Member& m) const {
  Variant v = get(m);
  return converting(m, [&] { return v.toText(); });
}
Object Object::callObject(const Member& m, std::vector<Variant> args) const {
  Variant v = call(m, std::move(args));
  return converting(m, [&] { return v.toObject(); });
}
bool Object::callBool(const Member& m, std::vector<Variant> args) const {
  Variant v = call(m, std::move(args));
  return converting(m, [&] { return v.toBool(); });
}

std::u16string Object::typeName() const { return d_ ? d_->typeName() : u"Nothing"; }

Object Object::as(const Iid& iid) const {
  std::string what(iid.text);
  if (!d_) throw Failure(what, Operation::QueryInterface, "object reference is Nothing");
  auto q = d_->queryInterface(iid);
  if (!q)
    throw Failure(what, Operation::QueryInterface,
                  "the " + toUtf8(d_->typeName()) + " object does not offer interface " + what);
  return Object(std::move(q));
}

// Text has no boolean form here, not even "True"; it fails like an empty value.
bool Variant::toBool() const {
  const Variant& v = deref();
  switch (v.type()) {
    case Type::Bool:
      return std::get<bool>(v.v_);
    case Type::Int16:
      return std::get<std::int16_t>(v.v_) != 0;
    case Type::Int32:
      return std::get<std::int32_t>(v.v_) != 0;
    default:
      convertFailure(v, "a boolean");
  }
}

std::int32_t Variant::toInt() const {
  const Variant& v = deref();
  switch (v.type()) {
    case Type::Int16:
      return std::get<std::int16_t>(v.v_);
    case Type::Int32:
      return std::get<std::int32_t>(v.v_);
    case Type::Bool:
      return std::get<bool>(v.v_) ? -1 : 0;
    default:
      convertFailure(v, "an integer");
  }
}

std::u16string Variant::toText() const {
  const Variant& v = deref();
  switch (v.type()) {
    case Type::Text:
      return std::get<std::u16string>(v.v_);
    case Type::Int16:
    case Type::Int32:
      return fromUtf8(std::to_string(v.toInt()));
    case Type::Bool:
      return std::get<bool>(v.v_) ? u"True" : u"False";
    default:
      convertFailure(v, "text");
  }
}

Object Variant::toObject() const {
  const Variant& v = deref();
  if (v.type() != Type::Object) convertFailure(v, "an object");
  return std::get<Object>(v.v_);
}

// The elements are shared and const, so copying an array variant is cheap and no copy can alter
// another's elements.
Variant Variant::array(std::vector<Variant> elements) {
  Variant r;
  r.v_ = Elements{std::make_shared<const std::vector<Variant>>(std::move(elements))};
  return r;
}

const std::vector<Variant>& Variant::elements() const {
  const Variant& v = deref();
  if (v.type() != Type::Array) convertFailure(v, "an array");
  // The reference points into the shared elements and holds only while some variant still shares
  // them.
  return *std::get<Elements>(v.v_).items;
}

std::int32_t Variant::errorCode() const {
  const Variant& v = deref();
  if (v.type() != Type::Error) convertFailure(v, "an error code");
  return std::get<ErrorCode>(v.v_).code;
}

std::optional<std::size_t> changeCount(const Variant& result) {
  const Variant& v = result.deref();
  if (v.type() == Variant::Type::Array) return v.elements().size();
  // The null test comes before the Count read, which would throw on a null reference.
  if (v.type() != Variant::Type::Object || v.toObject().isNull()) return std::nullopt;
  std::int32_t n = v.toObject().getInt("Count");
  // A negative count cast to size_t would become a huge number, so -1 is answered as no count.
  if (n < 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

// Follows a chain of references to its end, so the result is never a Ref; the chain must not lead
// back to itself.
Variant& Variant::deref() { return type() == Type::Ref ? std::get<Variant*>(v_)->deref() : *this; }
const Variant& Variant::deref() const {
  return type() == Type::Ref ? std::get<Variant*>(v_)->deref() : *this;
}

std::string Variant::describe() const {
  switch (type()) {
    case Type::Empty:
      return "empty";
    case Type::Int16:
      return "i16 " + std::to_string(std::get<std::int16_t>(v_));
    case Type::Int32: {
      auto n = std::get<std::int32_t>(v_);
      // Taken as unsigned so that the shifts and the byte tests work on the plain bit pattern.
      auto u = static_cast<std::uint32_t>(n);
      bool printable = true;
      for (int i = 0; i < 4; ++i) {
        unsigned c = (u >> (24 - 8 * i)) & 0xFF;
        if (c < 0x20 || c > 0x7E) printable = false;
      }
      // One byte outside 0x20 to 0x7E is enough to show the number: 1 has three zero bytes and
      // gives "i32 1", while 0x646F6373 gives "i32 'docs'".
      return printable ? "i32 '" + fourccText(u) + "'" : "i32 " + std::to_string(n);
    }
    case Type::Bool:
      return std::get<bool>(v_) ? "bool true" : "bool false";
    case Type::Text:
      return "text \"" + toUtf8(std::get<std::u16string>(v_)) + "\"";
    case Type::Object: {
      const Object& o = std::get<Object>(v_);
      // The type name comes from the object's backend, so describing a live object calls into it.
      return o ? "object " + toUtf8(o.typeName()) : "nothing";
    }
    case Type::Ref:
      return "ref(" + std::get<Variant*>(v_)->describe() + ")";
    case Type::Array:
      return "array of " + std::to_string(std::get<Elements>(v_).items->size());
    case Type::Error: {
      // The text takes 16 characters and a terminator, which fit in 24. The cast shows a negative
      // code as its eight hex digits.
      char buf[24];
      std::snprintf(buf, sizeof buf, "error 0x%08X",
                    static_cast<unsigned>(std::get<ErrorCode>(v_).code));
      return buf;
    }
  }
  return "?";
}

// Types must match as well as values: i16 3 differs from i32 3. Refs are equal when they point at
// the same variant, and objects when they are the same object.
bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

namespace {
std::mutex& releaseMutex() {
  static std::mutex m;
  return m;
}
std::vector<Failure>& releaseFailures() {
  static std::vector<Failure> v;
  return v;
}
}  // namespace

void postReleaseFailure(Failure failure) {
  std::lock_guard lock(releaseMutex());
  releaseFailures().push_back(std::move(failure));
}

std::vector<Failure> takeReleaseFailures() {
  std::lock_guard lock(releaseMutex());
  std::vector<Failure> out;
  // The swap empties the queue under the lock, so each failure is handed out once.
  out.swap(releaseFailures());
  return out;
}

}  // namespace host
