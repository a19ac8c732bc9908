/*
 * Exercises the layer through which a host is driven by late-bound calls: codes, variant values,
 * object calls and creation by program identifier. Tests that need something behind a reference
 * wrap a `Probe`, whose `invoke` and `queryInterface` receive what `host::Object` passes on.
 * Errors are expected as `host::Failure`, which carries the member and the operation that went
 * wrong. The class registry is shared by the process, so the test that fills it clears it before
 * and after.
 */
#include "host/automation.h"

#include <gtest/gtest.h>

#include "host/activation.h"
#include "host/ids.h"

namespace {

using host::Variant;

// A minimal object that answers one property and one interface.
class Probe : public host::Dispatch {
 public:
  host::Variant last;
  Variant invoke(host::InvokeKind kind, const host::Member& m, std::span<Variant> args) override {
    // Answers to the code alone. A read of "Count" by name falls through to the throw at the end,
    // which the change count test depends on.
    if (m.isId() && m.id() == host::id::cnte.value && kind == host::InvokeKind::Get)
      return Variant::i32(3);
    // Replies to a get and to a call alike, so that `getBool` and `callBool` both get a value and
    // fail at converting it.
    if (m.name() == "Flag") return Variant::text(u"not a flag");
    if (m.name() == "DoScript" && kind == host::InvokeKind::Call) {
      // The argument is saved before it is overwritten; the other way round `last` would hold
      // "written back" and not the script that was sent.
      last = args[0].deref();
      args[0].deref() = Variant(u"written back");
      return {};
    }
    throw host::Failure(m.describe(), kind, "no such member");
  }
  std::u16string typeName() override { return u"Probe"; }
  // Null means the interface is not offered, and `Object::as` is expected to turn that into a
  // failure.
  std::shared_ptr<host::Dispatch> queryInterface(const host::Iid& iid) override {
    if (iid == host::iid::Application) return std::make_shared<Probe>();
    return nullptr;
  }
};

TEST(FourCC, CodesAreBuiltFromTheirCharacters) {
  // The first character lands in the highest byte: 'd', 'o', 'c', 's' are 64, 6F, 63 and 73 in
  // hexadecimal.
  EXPECT_EQ(host::id::docs.value, 0x646F6373u);
  EXPECT_EQ(host::id::pCxP.value, 0x70437850u);
  EXPECT_EQ(static_cast<std::uint32_t>(host::enumv::nada), 0x6E616461u);
  EXPECT_EQ(static_cast<std::uint32_t>(host::enumv::JSLg), 0x4A534C67u);
  EXPECT_EQ(host::Member(host::id::FHWd).describe(), "'FHWd'");
  EXPECT_EQ(host::Member("DoScript").describe(), "DoScript");
}

TEST(Variant, ConvertsAsAutomationDoes) {
  EXPECT_TRUE(Variant::i16(2).toBool());
  EXPECT_FALSE(Variant::i32(0).toBool());
  // Automation's true has every bit set, which reads as -1 and not 1.
  EXPECT_EQ(Variant::boolean(true).toInt(), -1);
  EXPECT_EQ(Variant::i32(-7).toText(), u"-7");
  // Nothing is a valid, null object reference, while an empty variant is no object at all and
  // fails to convert.
  EXPECT_TRUE(Variant::nothing().toObject().isNull());
  EXPECT_THROW(Variant(u"x").toBool(), host::Failure);
  EXPECT_THROW(Variant().toObject(), host::Failure);
  Variant inner = Variant::boolean(true);
  EXPECT_TRUE(Variant::ref(inner).toBool());
}

TEST(Variant, ArraysKeepTheirElementsAsTheyCame) {
  Variant a = Variant::array({Variant::i32(1), Variant(u"two"), Variant::nothing()});
  EXPECT_EQ(a.type(), Variant::Type::Array);
  EXPECT_EQ(a.elements(),
            (std::vector<Variant>{Variant::i32(1), Variant(u"two"), Variant::nothing()}));
  EXPECT_EQ(a, Variant::array({Variant::i32(1), Variant(u"two"), Variant::nothing()}));
  EXPECT_NE(a, Variant::array({Variant::i32(1), Variant(u"two")}));
  EXPECT_EQ(a.describe(), "array of 3");
  EXPECT_THROW(a.toText(), host::Failure);
  EXPECT_THROW(Variant::i32(1).elements(), host::Failure);
  // The code does not fit a positive 32-bit integer, hence the cast; the description shows the
  // same bits as unsigned hexadecimal.
  EXPECT_EQ(Variant::error(static_cast<std::int32_t>(0x80020004)).describe(), "error 0x80020004");
  EXPECT_THROW(Variant::error(1).toInt(), host::Failure);
}

TEST(ChangeCount, CountsArraysAndCollectionsAndNothingElse) {
  host::Object collection(std::make_shared<Probe>());  // its 'cnte' is 3, its Count unknown
  struct Case {
    const char* what;
    Variant result;
    std::optional<std::size_t> count;
  };
  // An empty array is a known count of 0, which must stay distinct from results that carry no
  // count.
  const Case cases[] = {
      {"array", Variant::array({Variant::nothing(), Variant::nothing()}), 2},
      {"empty array", Variant::array({}), 0},
      {"empty", Variant(), std::nullopt},
      {"error", Variant::error(static_cast<std::int32_t>(0x80020004)), std::nullopt},
      {"nothing", Variant::nothing(), std::nullopt},
      {"number", Variant::i32(5), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(host::changeCount(c.result), c.count) << c.what;
  Variant inner = Variant::array({Variant::i16(1)});
  EXPECT_EQ(host::changeCount(Variant::ref(inner)), 1u);
  // A collection is asked for its Count; one that has none fails as the read does.
  EXPECT_THROW(host::changeCount(Variant(collection)), host::Failure);
}

TEST(Object, NullReferenceIsNothingAndFailsCalls) {
  host::Object none;
  EXPECT_EQ(none.typeName(), u"Nothing");
  EXPECT_THROW(none.get(host::id::docs), host::Failure);
  try {
    none.call("Select");
    FAIL();
  } catch (const host::Failure& e) {
    EXPECT_EQ(e.member(), "Select");
    EXPECT_EQ(e.operation(), host::Operation::Call);
  }
}

TEST(Object, ByReferenceArgumentsAreWrittenThrough) {
  auto probe = std::make_shared<Probe>();
  host::Object o(probe);
  Variant script(u"a = 1;\r");
  o.call("DoScript", {Variant::ref(script), Variant::i32(host::enumv::JSLg)});
  EXPECT_EQ(probe->last, Variant(u"a = 1;\r"));
  EXPECT_EQ(script, Variant(u"written back"));
}

TEST(Object, TypedReadsNameTheMemberThatDidNotConvert) {
  host::Object o(std::make_shared<Probe>());
  EXPECT_EQ(o.getInt(host::id::cnte), 3);
  using Read = void (*)(const host::Object&);
  // The plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and could not share one list.
  for (Read read : {+[](const host::Object& obj) { obj.getBool("Flag"); },
                    +[](const host::Object& obj) { obj.callBool("Flag"); }}) {
    try {
      read(o);
      ADD_FAILURE() << "the text converted to a boolean";
    } catch (const host::Failure& e) {
      EXPECT_EQ(e.member(), "Flag");
      EXPECT_EQ(e.operation(), host::Operation::Convert);
    }
  }
}

TEST(Object, InterfaceIdsAreOfferedOrFail) {
  host::Object o(std::make_shared<Probe>());
  EXPECT_FALSE(o.as(host::iid::Application).isNull());
  EXPECT_THROW(o.as(host::iid::Stories), host::Failure);
}

TEST(Activation, RegistryCreatesByProgramIdentifier) {
  host::clearRegistry();
  EXPECT_THROW(host::createObject(u"No.Such.Class"), host::Failure);
  host::registerClass(host::kHostProgId, [] { return host::Object(std::make_shared<Probe>()); });
  EXPECT_EQ(host::createObject(host::kHostProgId).typeName(), u"Probe");
  // A fallback that returns a null object must still make `createObject` fail, so callers are not
  // handed a null reference.
  host::registerFallback([](std::u16string_view) { return host::Object(); });
  EXPECT_THROW(host::createObject(u"Other"), host::Failure);
  host::clearRegistry();
}

}  // namespace
