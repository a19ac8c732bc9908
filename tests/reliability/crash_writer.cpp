// The embedded host's writers as a program of their own, for the crash-safety test
// to kill part-way:
//   crash_writer save STATE     saves the active document (the command line's `save`)
//   crash_writer change STATE   changes every "a" of the active document to "b" through
//                               DoScript and ChangeGrep, then releases the host, which
//                               writes its state back
// The exit status is 0 when everything was written, 1 when a write failed (the reason
// on stderr).
#include <iostream>
#include <string>

#include "host/automation.h"
#include "host/embedded/cli.h"
#include "host/embedded/embedded.h"
#include "host/ids.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: crash_writer save|change STATE\n";
    return 2;
  }
  std::string mode = argv[1];
  host::embedded::HostConfig config;
  config.stateFolder = argv[2];
  if (mode == "save") return host::embedded::runCli({"save"}, std::cout, std::cerr, config);
  if (mode != "change") return 2;
  try {
    host::Object app = host::embedded::activate(config);
    host::Variant script(
        u"app.findGrepPreferences.properties = {findWhat:\"a\"};\r"
        u"app.changeGrepPreferences.properties = {changeTo:\"b\"};\r");
    app.call("DoScript", {host::Variant::ref(script), host::Variant::i32(host::enumv::JSLg)});
    app.getObject("ActiveDocument").call("ChangeGrep");
    app.reset();
  } catch (const host::Failure& f) {
    std::cerr << f.what() << "\n";
    return 1;
  }
  if (auto e = host::embedded::lastWriteBackError()) {
    std::cerr << *e << "\n";
    return 1;
  }
  return 0;
}
