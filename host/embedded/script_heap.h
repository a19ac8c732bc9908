#pragma once
// The script engine's heap: Duktape's allocations counted against the memory limit, the
// time check Duktape's interpreter asks, the last-resort watchdog, and the engine's own
// encoding of strings. The script bridge (script.cpp, script_bridge.cpp) sits on it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "duktape.h"

namespace host::embedded {

class Host;

/// What a heap's allocator and time check read: its udata.
struct HeapState {
  std::chrono::steady_clock::time_point deadline;
  bool running = false;
  bool timedOut = false;
  std::size_t used = 0, limit = 0;
  bool outOfMemory = false;
  Host* host = nullptr;
};

/// A heap whose allocations count against st.limit; nullptr when even that fails.
duk_context* createHeap(HeapState& st);
/// The state a heap was created with.
HeapState& heapState(duk_context* ctx);

/// Duktape keeps strings in CESU-8: a surrogate pair is two three-byte sequences.
std::string toCesu8(std::u16string_view s);
/// Bad sequences become U+FFFD.
std::u16string fromCesu8(const char* p, std::size_t n);

/// The last resort for a script stuck inside one built-in that no time check reaches:
/// well past the limit the program ends with a message, before anything was written
/// back, and `abandon` gives the state folder back as it was before the run. The stuck
/// thread cannot pass disarm() meanwhile, so `abandon` has the host to itself.
class Watchdog {
 public:
  Watchdog();
  ~Watchdog();
  void arm(std::chrono::steady_clock::time_point end, double limit, std::function<void()> abandon);
  void disarm();

 private:
  void loop();
  std::mutex m_;
  std::condition_variable cv_;
  bool quit_ = false, armed_ = false;
  std::uint64_t run_ = 0;
  std::chrono::steady_clock::time_point end_;
  double limit_ = 0;
  std::function<void()> abandon_;
  std::thread thread_;  // last: it starts on the members above
};

}  // namespace host::embedded
