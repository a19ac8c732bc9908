/*
 * Reads the test server's switches from the environment once, on first use, and counts the busy
 * period from the first busyNow call that finds its switch on.
 */
#include "real_host.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

namespace comserver {

const RealHost& realHost() {
  static const RealHost switches = [] {
    RealHost r;
    const char* set = std::getenv("SWAPWRIGHT_TEST_REAL_HOST");
    // Commas at both ends make a name match as a whole entry: "busy" is found in ",busy,arrays,"
    // but not in ",notbusy,".
    std::string s = set ? "," + std::string(set) + "," : "";
    auto on = [&](const char* name) {
      return s.find(",all,") != std::string::npos ||
             s.find("," + std::string(name) + ",") != std::string::npos;
    };
    r.busy = on("busy");
    r.arrays = on("arrays");
    r.propertyGetsOnly = on("propget");
    r.underscore = on("underscore");
    return r;
  }();
  return switches;
}

bool busyNow() {
  using Clock = std::chrono::steady_clock;
  if (!realHost().busy) return false;
  static std::once_flag started;
  static Clock::time_point until;
  std::call_once(started, [] { until = Clock::now() + std::chrono::milliseconds(2000); });
  return Clock::now() < until;
}

}  // namespace comserver
