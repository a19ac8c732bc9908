// The script bridge: one Duktape heap per host (script_heap.cpp), whose global `app`
// reaches the same preference and option sets as the automation objects
// (script_bridge.cpp), and nothing else. This file runs a script and words its failure.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "host/embedded/domain/host.h"
#include "host/embedded/script_bridge.h"
#include "host/embedded/script_heap.h"

namespace host::embedded {
namespace {

// "at ... (script:3)" in the error's stack: the line of the script where it happened.
long scriptLineFromStack(duk_context* ctx) {
  duk_get_prop_string(ctx, -1, "stack");
  std::string stack = duk_is_string(ctx, -1) ? duk_get_string(ctx, -1) : "";
  duk_pop(ctx);
  std::size_t at = stack.find("(script:");
  if (at == std::string::npos) return 0;
  // The 8 is the length of "(script:", so "(script:3)" is read from the 3 and stops at the
  // bracket.
  return std::strtol(stack.c_str() + at + 8, nullptr, 10);
}

// [ error ] -> [ error text ]. Runs as a protected call: the thrown value's toString
// and its stack are the script's own code, which may throw or not end.
duk_ret_t formatError(duk_context* ctx, void*) {
  duk_dup_top(ctx);
  std::string msg = duk_safe_to_string(ctx, -1);  // converts in place, hence the copy
  duk_pop(ctx);
  // Duktape's syntax errors already end in "(line N)"; the test avoids giving the line twice.
  if (duk_is_error(ctx, -1) && msg.find("(line ") == std::string::npos) {
    // The script's own frame in the stack: errors raised by the host's objects carry
    // the line of native code in lineNumber, not the script's.
    long line = scriptLineFromStack(ctx);
    if (line > 0) msg += " (line " + std::to_string(line) + ")";
  }
  duk_push_lstring(ctx, msg.data(), msg.size());
  return 1;
}

// Replaces the error on the stack with one result, the text or a second error, which the caller
// must pop. If formatError itself fails, a fixed sentence is used and the thrown value is not
// touched again.
std::string errorText(duk_context* ctx) {
  std::string msg;
  if (duk_safe_call(ctx, formatError, nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
    msg = duk_get_string(ctx, -1);
  } else {
    msg = "the script failed, and so did making its error's text";
  }
  return msg;
}

}  // namespace

struct ScriptEngine::Impl {
  HeapState st;
  duk_context* ctx = nullptr;
  std::unique_ptr<Watchdog> watchdog;

  explicit Impl(Host& host) {
    st.host = &host;
    st.limit = host.limits().memoryLimitBytes;
    create();
  }
  ~Impl() { destroy(); }
  void create() {
    ctx = createHeap(st);
    if (!ctx) throw Error(ErrorCode::Script, "the script engine cannot start: out of memory");
    if (duk_safe_call(ctx, setupGlobals, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
      std::string e = duk_safe_to_string(ctx, -1);
      destroy();
      throw Error(ErrorCode::Script, "the script engine cannot start: " + e);
    }
    duk_pop(ctx);
  }
  void destroy() {
    if (ctx) duk_destroy_heap(ctx);
    ctx = nullptr;
  }
};

ScriptEngine::ScriptEngine(Host& host) : impl_(std::make_unique<Impl>(host)) {}
ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::run(std::u16string_view source) {
  Impl& m = *impl_;
  if (!m.ctx) m.create();
  duk_context* ctx = m.ctx;
  HeapState& st = m.st;
  const ScriptLimits& limits = st.host->limits();
  double limit = limits.timeLimitSeconds;
  auto seconds = [](double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(s));
  };
  st.deadline = std::chrono::steady_clock::now() + seconds(limit);
  if (!m.watchdog) m.watchdog = std::make_unique<Watchdog>();
  Host* host = st.host;
  m.watchdog->arm(st.deadline + seconds(std::max(limits.stopGraceSeconds, limit)), limit, [host] {
    if (host->persistent()) host->abandon();
  });
  struct Disarm {
    Watchdog& w;
    ~Disarm() { w.disarm(); }
  } disarm{*m.watchdog};
  st.timedOut = false;
  st.outOfMemory = false;
  st.running = true;
  std::string code = toCesu8(source);
  duk_push_string(ctx, "script");
  bool ok = duk_pcompile_lstring_filename(ctx, 0, code.data(), code.size()) == 0;
  if (ok) ok = duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
  if (ok) {
    st.running = false;
    duk_pop(ctx);
    return;
  }
  // The time limit stays on while the error's text is made: that is script code too.
  std::string message = errorText(ctx);
  st.running = false;
  duk_pop(ctx);
  bool broken = st.timedOut || st.outOfMemory;
  if (broken) {
    // Start the next script on a fresh heap: this one may be full of the runaway's garbage.
    m.destroy();
  }
  if (st.timedOut) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", limit);
    throw Error(ErrorCode::Script,
                "the script did not finish within the time limit of " + std::string(buf) +
                    " seconds (scriptTimeLimitSeconds in settings.json) and was stopped");
  }
  if (st.outOfMemory && message.find("alloc") != std::string::npos)
    throw Error(ErrorCode::Script, "the script needs more memory than the host allows: " + message);
  throw Error(ErrorCode::Script, message);
}

}  // namespace host::embedded
