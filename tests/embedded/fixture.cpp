#include "fixture.h"

#include "host/embedded/findchange/findchange.h"

namespace embedded_test {

std::filesystem::path HostTest::open(const std::string& name, const std::string& bytes) {
  auto path = tmp.write(name, bytes);
  CliResult r = cli({"open", path.string()});
  // ASSERT_EQ needs a function returning void, so a failed open is recorded and the test goes on.
  EXPECT_EQ(r.status, 0) << r.err;
  return path;
}

bool grepAvailable() {
  try {
    host::embedded::compileGrep({u"a+", u"b"});  // a literal would pass without PCRE2 too
  } catch (const host::Error&) {
    return false;
  }
  return true;
}

void doScript(const host::Object& app, const std::u16string& script) {
  // Passed by reference, so it must be a variable.
  host::Variant s(script);
  app.call("DoScript", {host::Variant::ref(s), host::Variant::i32(host::enumv::JSLg)});
}

}  // namespace embedded_test
