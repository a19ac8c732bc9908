/*
 * Serves an object whose members show a COM client how its calls arrive: they echo a call, keep a
 * value, change an argument in place, hand out child objects or fail on demand. One invoke
 * compares the member's description with each known name in turn and throws when none fits. Both
 * classes hold a weak pointer to themselves, which has to be set right after creation for
 * queryInterface to work.
 */
#include "probe.h"

#include <memory>

#include "host/ids.h"
#include "bridge.h"
#include "host/text.h"

namespace comserver {
namespace {

using host::InvokeKind;
using host::Variant;

std::string kindWord(InvokeKind k) { return host::invokeKindName(k); }

class Child final : public host::Dispatch {
 public:
  Variant invoke(InvokeKind k, const host::Member& m, std::span<Variant>) override {
    throw host::Failure(m.describe(), k, "a Child has no members");
  }
  explicit Child(std::u16string name = u"Child") : name_(std::move(name)) {}
  std::u16string typeName() override { return name_; }
  std::shared_ptr<host::Dispatch> queryInterface(const host::Iid& iid) override {
    return iid == host::iid::Document ? self() : nullptr;
  }
  std::shared_ptr<host::Dispatch> self() { return self_.lock(); }
  // Weak, because a shared pointer to itself would keep the object alive for good. Until it is
  // set, lock() gives null and even Document is refused.
  std::weak_ptr<host::Dispatch> self_;

 private:
  std::u16string name_;
};

class Probe final : public host::Dispatch {
 public:
  Variant invoke(InvokeKind k, const host::Member& m, std::span<Variant> args) override {
    std::string what = m.describe();
    // "Echo" (and 'echo') answers with what arrived: the kind, the member as the
    // server saw it (a name or an id) and the arguments in the order received.
    if (what == "Echo" || what == "'echo'") {
      // Arguments that describe themselves as 1 and 2 give the kind's word followed by "Echo(1,
      // 2)".
      std::string s = kindWord(k) + " " + what + "(";
      for (std::size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i].describe();
      s += resultAsked ? ")" : ") without a result";
      value_ = Variant(host::fromUtf8(s));  // also for a call that asks for no result
      return value_;
    }
    if (what == "Value" || what == "'valu'") {
      if (k == InvokeKind::Put) {
        value_ = args[0];
        return Variant();
      }
      // Echo stores its text here too, so a client that called it without asking for a result can
      // read it afterwards.
      return value_;
    }
    if (what == "Append" && k != InvokeKind::Put) {
      if (args.size() != 1 || args[0].type() != Variant::Type::Ref)
        throw host::Failure(what, k, "Append takes its one argument by reference");
      // deref() reaches the variant behind the reference, so the caller sees the change: "abc"
      // becomes "abc!" and the result is 4, counted in UTF-16 units.
      Variant& target = args[0].deref();
      target = Variant(target.toText() + u"!");
      return Variant::i32(static_cast<std::int32_t>(target.toText().size()));
    }
    if (what == "Child" && k == InvokeKind::Get) {
      auto c = std::make_shared<Child>();
      c->self_ = c;
      return Variant(host::Object(c));
    }
    if (what == "Nothing" && k == InvokeKind::Get) return Variant::nothing();
    if (what == "Anonymous" && k == InvokeKind::Get) {  // an object with no type information
      auto c = std::make_shared<Child>(u"");
      c->self_ = c;
      return Variant(host::Object(c));
    }
    if (what == "Fail") throw host::Failure(what, k, kProbeFailure);
    // Known names end here too when the kind doesn't fit, such as a Put of Child.
    throw host::Failure(what, k, "the Probe has no member " + what + " to " + kindWord(k));
  }
  std::u16string typeName() override { return u"Probe"; }
  std::shared_ptr<host::Dispatch> queryInterface(const host::Iid& iid) override {
    return iid == host::iid::Application ? self_.lock() : nullptr;
  }
  std::weak_ptr<host::Dispatch> self_;

 private:
  Variant value_;
};

}  // namespace

host::Object makeProbe() {
  auto p = std::make_shared<Probe>();
  p->self_ = p;
  return host::Object(p);
}

}  // namespace comserver
