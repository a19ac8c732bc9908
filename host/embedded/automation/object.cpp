/*
 * Checks what a caller passes to a member and converts it for the handler. A handler first has
 * argCount() check the number of arguments, then reads them with the typed helpers, which look
 * through references, test the type and call misuse() on a mismatch. resolveItem() maps a caller's
 * index to a vector position for the collections.
 */
#include "host/embedded/automation/object.h"

namespace host::embedded::automation {

const Iid kIUnknown{"{00000000-0000-0000-C000-000000000046}"};
const Iid kIDispatch{"{00020400-0000-0000-C000-000000000046}"};

// The member name is left empty on purpose: invoke() fills in member and operation for such a
// Failure, and rethrows unchanged one that already names a member.
void misuse(const std::string& message) { throw Failure("", Operation::None, message); }

void argCount(Args a, std::size_t min, std::size_t max) {
  if (a.size() < min || a.size() > max) {
    std::string want =
        min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max);
    misuse("takes " + want + " argument" + (max == 1 ? "" : "s") + ", got " +
           std::to_string(a.size()));
  }
}

std::int32_t argInteger(const Variant& value, const std::string& what) {
  const Variant& v = value.deref();
  if (v.type() != Variant::Type::Int16 && v.type() != Variant::Type::Int32)
    misuse(what + " must be an integer, got " + v.describe());
  return v.toInt();
}

// Reads a[i] without a bounds check, so argCount() must have run first. The message counts from
// one: index 0 is "argument 1".
std::int32_t argInt(Args a, std::size_t i) {
  return argInteger(a[i], "argument " + std::to_string(i + 1));
}

std::u16string argText(const Variant& value, const char* what) {
  const Variant& v = value.deref();
  if (v.type() != Variant::Type::Text)
    misuse(std::string(what) + " must be text, got " + v.describe());
  return v.toText();
}

bool argBool(const Variant& value, const char* what) {
  const Variant& v = value.deref();
  switch (v.type()) {
    case Variant::Type::Bool:
    case Variant::Type::Int16:
    case Variant::Type::Int32:
      return v.toBool();
    default:
      misuse(std::string(what) + " must be a boolean, got " + v.describe());
  }
}

bool isNothing(const Variant& value) {
  const Variant& v = value.deref();
  if (v.type() == Variant::Type::Object) return v.toObject().isNull();
  if (v.type() == Variant::Type::Int32) return v.toInt() == enumv::nada;
  return false;
}

std::size_t resolveItem(std::int32_t n, std::size_t count) {
  // Signed 64-bit, so that -c and c + n do not wrap as they would in std::size_t. With three
  // elements, 1 gives 0, 3 and -1 give 2, -3 gives 0, and 4 or -4 fail. With none, any index
  // fails.
  auto c = static_cast<std::int64_t>(count);
  if (n == 0 || n > c || n < -c) {
    misuse("index " + std::to_string(n) + " is out of range: the collection has " +
           std::to_string(count) + (count == 1 ? " element" : " elements") +
           (count == 0 ? ""
                       : " (1 to " + std::to_string(count) + ", or -1 to -" +
                             std::to_string(count) + ")"));
  }
  return n > 0 ? static_cast<std::size_t>(n - 1) : static_cast<std::size_t>(c + n);
}

Variant countValue(std::size_t n) { return Variant::i32(static_cast<std::int32_t>(n)); }

}  // namespace host::embedded::automation
