// The COM backend against the test server's probe class: what a caller gives goes
// through IDispatch and arrives as it was given, and what comes back keeps its form.
#include <gtest/gtest.h>

#include "host/activation.h"
#include "host/com/com_backend.h"
#include "host/ids.h"
#include "host/text.h"
#include "server/probe.h"

namespace {

using host::DispId;
using host::fourcc;
using host::Variant;

// Each test runs against the probe in-process and in a local server of its own, where
// every call, argument and result is marshalled between processes.
class ComBackend : public ::testing::TestWithParam<const char16_t*> {
 protected:
  // The registry is emptied before the fallback goes in, so no native class left by another test
  // can answer for the probe. Native classes are asked first, as the last test in this file shows.
  void SetUp() override {
    host::clearRegistry();
    host::com::registerFallback();
    probe = host::createObject(GetParam());
  }
  void TearDown() override {
    probe.reset();
    host::clearRegistry();
  }
  // Turns the UTF-16 answer into UTF-8, so that it compares with plain literals and prints
  // readably when a test fails.
  std::string echo(const host::Variant& v) { return host::toUtf8(v.toText()); }
  host::Object probe;
};

// A call whose result is used goes as a method call or property get (the server takes it
// as a get); only a call that asks for no result is a plain method call.
TEST_P(ComBackend, ArgumentsArriveInParameterOrderByNameAndById) {
  const DispId echoId{fourcc("echo")};
  // The four arguments differ in type and value, so a reversed order would show. COM carries
  // arguments last first, and both ends have to turn them round.
  EXPECT_EQ(echo(probe.call("Echo", {Variant::i32(1), Variant(u"two"), Variant::boolean(true),
                                     Variant::i16(4)})),
            "get Echo(i32 1, text \"two\", bool true, i16 4)");
  // The trailing empty argument must arrive as an argument of its own and not be dropped as if it
  // were missing.
  EXPECT_EQ(echo(probe.call(echoId, {Variant::i32(host::enumv::JSLg), Variant()})),
            "get 'echo'(i32 'JSLg', empty)");
  EXPECT_EQ(echo(probe.get("Echo")), "get Echo()");
  // A plain method call; in-process the server sees no result slot (between processes
  // Wine's marshaller hands the server one of its own).
  probe.callWithoutResult("Echo", {Variant::i32(5)});
  // A call without a result cannot answer, so its echo is read afterwards from Value. Only the
  // beginning is compared, because the ending depends on whether the server was given a result
  // slot.
  std::string seen = echo(probe.get("Value"));
  EXPECT_TRUE(seen.starts_with("call Echo(i32 5)")) << seen;
  if (std::u16string_view(GetParam()) == u"Swapwright.ComProbe") {
    EXPECT_EQ(seen, "call Echo(i32 5) without a result");
  }
  EXPECT_EQ(echo(probe.get(echoId, {Variant::i32(-1)})), "get 'echo'(i32 -1)");
}

TEST_P(ComBackend, ValuesKeepTheirFormBothWays) {
  struct Row {
    const char* what;
    Variant value;
  };
  // The rows sit at the edges: -32768 is the lowest i16, and the mixed text holds a, NUL, b, two
  // surrogates and a carriage return. Its length of 6 is given explicitly, since a string built
  // from the bare pointer would end at the NUL.
  const Row rows[] = {
      {"empty", Variant()},
      {"i16", Variant::i16(-32768)},
      {"i32", Variant::i32(host::enumv::nada)},
      {"true", Variant::boolean(true)},
      {"false", Variant::boolean(false)},
      {"empty text", Variant(u"")},
      {"text with NUL and a pair", Variant(std::u16string(u"a\0b\U0001F600\r", 6))},
      {"nothing", Variant::nothing()},
  };
  for (const auto& r : rows) {
    probe.put("Value", r.value);
    EXPECT_EQ(probe.get("Value"), r.value) << r.what;
  }
}

TEST_P(ComBackend, PutByIdReachesTheSameProperty) {
  probe.put(DispId{fourcc("valu")}, Variant(u"by id"));
  EXPECT_EQ(probe.getText("Value"), u"by id");
  // Nothing travels as an object value with a null pointer, so reading it back must give a null
  // object and not a failure.
  probe.put(DispId{fourcc("valu")}, Variant::nothing());
  EXPECT_TRUE(probe.getObject("Value").isNull());
}

TEST_P(ComBackend, ObjectsGoBackToTheServerAsThemselves) {
  host::Object child = probe.getObject("Child");
  // The server takes an object argument only when it recognises it as one of its own, so this put
  // would throw if the child came back as something else.
  probe.put("Value", Variant(child));
  EXPECT_EQ(probe.getObject("Value").typeName(), u"Child");
}

TEST_P(ComBackend, ByReferenceArgumentIsWrittenThrough) {
  Variant script(u"app.findTextPreferences = NothingEnum.nothing;\r");
  Variant n = probe.call("Append", {Variant::ref(script)});
  EXPECT_EQ(script, Variant(u"app.findTextPreferences = NothingEnum.nothing;\r!"));
  // The text sent has 47 characters and the added mark makes 48, so the answer also shows that the
  // server worked on the whole text.
  EXPECT_EQ(n.toInt(), 48);
  // By value the server sees no reference and says so.
  EXPECT_THROW(probe.call("Append", {Variant(u"x")}), host::Failure);
}

TEST_P(ComBackend, TypeNamesComeFromTypeInformation) {
  EXPECT_EQ(probe.typeName(), u"Probe");
  EXPECT_EQ(probe.getObject("Child").typeName(), u"Child");
  host::Object none = probe.getObject("Nothing");
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(none.typeName(), u"Nothing");
}

TEST_P(ComBackend, AnObjectWithoutTypeInformationIsAnObject) {
  // The server reports no type information for an object whose name is empty, and the backend then
  // has to fall back on a general name.
  EXPECT_EQ(probe.getObject("Anonymous").typeName(), u"Object");
}

// Values in COM's own forms come back exactly or not at all, never rounded.
TEST_P(ComBackend, CurrencyDecimalDateAndTypedArraysComeBackExactly) {
  struct Row {
    int n;
    Variant expected;
  };
  // Whole amounts come back as i32, while fractions come back as text so that no digit is lost:
  // currency 2 gives 2, currency 1.5 gives "1.5". The array starts at index 1 in the server.
  // Number 4, the date, is missing because it has to fail.
  const Row rows[] = {{0, Variant(u"1.5")},
                      {1, Variant::i32(2)},
                      {2, Variant(u"12.345")},
                      {3, Variant::i32(7)},
                      {5, Variant::array({Variant(u"a"), Variant(u"b")})}};
  for (const Row& r : rows)
    EXPECT_EQ(probe.get("RawValue", {Variant::i32(r.n)}), r.expected) << r.n;
  try {
    probe.get("RawValue", {Variant::i32(4)});
    ADD_FAILURE() << "a date answered";
  } catch (const host::Failure& e) {
    EXPECT_EQ(e.hostMessage(), "the host returned a date, which has no form here");
  }
}

TEST_P(ComBackend, AnExceptionWithOnlyAWordCodeSaysIt) {
  try {
    // The server fills in wCode and leaves scode at zero, so the message can only come from the
    // word code.
    probe.call("RawWordCode");
    FAIL() << "RawWordCode did not fail";
  } catch (const host::Failure& e) {
    EXPECT_EQ(e.hostMessage(), "the host's error 1234");
  }
}

TEST_P(ComBackend, ARefusedReferenceGoesOnceMoreByValue) {
  Variant script(u"x");
  EXPECT_EQ(echo(probe.call("RawByValue", {Variant::ref(script)})), "by value: text \"x\"");
  // The server was given only a copy on the second try, so the variable stays as it was.
  EXPECT_EQ(script, Variant(u"x"));
}

TEST_P(ComBackend, AnObjectPutBecomesAReferenceAssignmentOnlyWhenThePutIsNotThere) {
  // The server answers a plain put of this member with DISP_E_MEMBERNOTFOUND and stores an object
  // put by reference under Value, where the next line finds it.
  probe.put("RawSetOnly", Variant(probe.getObject("Child")));
  EXPECT_EQ(probe.getObject("Value").typeName(), u"Child");
}

TEST_P(ComBackend, InterfaceIdsAreOfferedPerObject) {
  EXPECT_EQ(probe.as(host::iid::Application).typeName(), u"Probe");
  EXPECT_EQ(probe.getObject("Child").as(host::iid::Document).typeName(), u"Child");
  try {
    probe.as(host::iid::Document);
    FAIL() << "a Probe is no Document";
  } catch (const host::Failure& e) {
    EXPECT_EQ(e.member(), std::string(host::iid::Document.text));
    EXPECT_EQ(e.hostMessage(),
              "the Probe object does not offer interface " + std::string(host::iid::Document.text));
  }
  // Text that cannot be read as an interface id must end in the same kind of failure as an
  // interface that is not offered.
  EXPECT_THROW(probe.as(host::Iid{"{not an interface id}"}), host::Failure);
}

TEST_P(ComBackend, HostErrorDescriptionArrivesIntact) {
  try {
    probe.call("Fail", {Variant::i32(1)});
    FAIL() << "Fail did not fail";
  } catch (const host::Failure& e) {
    EXPECT_EQ(e.member(), "Fail");
    EXPECT_EQ(e.operation(), host::Operation::Call);
    EXPECT_EQ(e.hostMessage(), comserver::kProbeFailure);
  }
}

TEST_P(ComBackend, UnknownMembersFailWithTheMemberNamed) {
  struct Row {
    host::Member member;
    const char* described;
  };
  // The server gives an id to whatever name it is asked for, so both rows fail only when the
  // member is invoked. A member given by id is described in quotes.
  const Row rows[] = {{host::Member("NoSuchMember"), "NoSuchMember"},
                      {DispId{fourcc("zzzz")}, "'zzzz'"}};
  for (const auto& r : rows) {
    try {
      probe.get(r.member);
      ADD_FAILURE() << r.described << " answered";
    } catch (const host::Failure& e) {
      EXPECT_EQ(e.member(), r.described);
      EXPECT_EQ(e.operation(), host::Operation::Get);
      EXPECT_FALSE(e.hostMessage().empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ComBackend,
                         ::testing::Values(u"Swapwright.ComProbe", u"Swapwright.ComProbeLocal"),
                         [](const auto& info) {
                           // The program id's ending picks the readable test name, since the id
                           // itself contains a dot, which GoogleTest does not allow in names.
                           return std::u16string_view(info.param).ends_with(u"Local")
                                      ? "LocalServer"
                                      : "InProcess";
                         });

TEST(ComActivation, UnregisteredProgramIdIsNoClass) {
  host::clearRegistry();
  host::com::registerFallback();
  try {
    host::createObject(u"Swapwright.NoSuchClass");
    FAIL() << "created an unregistered class";
  } catch (const host::Failure& e) {
    EXPECT_EQ(e.operation(), host::Operation::Create);
    EXPECT_EQ(e.member(), "Swapwright.NoSuchClass");
  }
  host::clearRegistry();
}

TEST(ComActivation, NativeRegistrationsComeFirst) {
  host::clearRegistry();
  host::com::registerFallback();
  // The COM class of this name exists and would give an object, so a failure here proves that the
  // native class was asked and that its null was not passed over in favour of COM.
  host::registerClass(u"Swapwright.ComProbe", [] { return host::Object(); });
  EXPECT_THROW(host::createObject(u"Swapwright.ComProbe"),
               host::Failure);  // the native class answered null
  host::clearRegistry();
}

}  // namespace
