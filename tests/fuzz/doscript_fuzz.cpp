// DoScript on an embedded host with any script text: it runs, or it fails with
// host::Failure. Any other exception, a crash or a hang is a fault. The state folder
// sets a short script time limit and a small heap, so that a script that never ends
// or fills its heap costs little.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/automation.h"
#include "host/embedded/embedded.h"
#include "host/ids.h"
#include "host/text.h"

namespace {

std::filesystem::path& stateFolder() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  fs::path folder =
      fs::temp_directory_path() / ("swapwright-fuzz-doscript-" + std::to_string(std::rand()) + "-" +
                                   std::to_string(reinterpret_cast<std::uintptr_t>(&folder)));
  fs::create_directories(folder);
  std::ofstream(folder / "settings.json")
      << "{\"scriptTimeLimitSeconds\": 0.01, \"scriptMemoryLimitMegabytes\": 16}\n";
  // One persistent activation leaves a whole state behind (session.json with the
  // settings), which every fresh host of the run then starts from.
  host::embedded::activate({.stateFolder = folder}).reset();
  stateFolder() = folder;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(stateFolder(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::Variant script(host::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
  // A fresh host for every input costs a script heap each time (about 5 ms with the
  // sanitizers); one host serves a few hundred inputs, and the replay of a single input
  // always runs on a fresh one.
  static host::Object app;
  static int uses = 0;
  if (app.isNull() || ++uses % 256 == 0)
    // A script stuck in a built-in is left to libFuzzer's -timeout, which keeps the
    // input, rather than to the host's last resort, which ends the process without it.
    app = host::embedded::activate(
        {.stateFolder = stateFolder(), .persistent = false, .scriptStopGraceSeconds = 60});
  try {
    app.call("DoScript", {host::Variant::ref(script), host::Variant::i32(host::enumv::JSLg)});
  } catch (const host::Failure&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "DoScript threw something other than host::Failure: %s\n", e.what());
    std::abort();
  }
  return 0;
}
