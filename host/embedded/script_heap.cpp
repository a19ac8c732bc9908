#include "host/embedded/script_heap.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "host/embedded/persistence/platform.h"

namespace host::embedded {
namespace {

// Duktape's allocations, counted so that a script cannot take the process's memory.
struct alignas(std::max_align_t) AllocHeader {
  std::size_t size;
};

void* dukAlloc(void* ud, duk_size_t n) {
  auto* st = static_cast<HeapState*>(ud);
  if (n > st->limit || st->used > st->limit - n) {
    st->outOfMemory = true;
    return nullptr;
  }
  auto* h = static_cast<AllocHeader*>(std::malloc(sizeof(AllocHeader) + n));
  if (!h) return nullptr;
  h->size = n;
  st->used += n;
  return h + 1;
}

void dukFree(void* ud, void* p) {
  if (!p) return;
  auto* st = static_cast<HeapState*>(ud);
  AllocHeader* h = static_cast<AllocHeader*>(p) - 1;
  st->used -= h->size;
  std::free(h);
}

void* dukRealloc(void* ud, void* p, duk_size_t n) {
  if (!p) return dukAlloc(ud, n);
  if (n == 0) {
    dukFree(ud, p);
    return nullptr;
  }
  auto* st = static_cast<HeapState*>(ud);
  AllocHeader* h = static_cast<AllocHeader*>(p) - 1;
  std::size_t old = h->size;
  if (n > old && (n - old > st->limit || st->used > st->limit - (n - old))) {
    st->outOfMemory = true;
    return nullptr;
  }
  auto* nh = static_cast<AllocHeader*>(std::realloc(h, sizeof(AllocHeader) + n));
  if (!nh) return nullptr;
  nh->size = n;
  st->used = st->used - old + n;
  return nh + 1;
}

[[noreturn]] void dukFatal(void*, const char* msg) {
  // Only reached for an error outside a protected call, which this bridge never makes.
  std::fprintf(stderr, "script engine: fatal error: %s\n", msg ? msg : "(none)");
  std::abort();
}

}  // namespace

duk_context* createHeap(HeapState& st) {
  st.used = 0;
  return duk_create_heap(dukAlloc, dukRealloc, dukFree, &st, dukFatal);
}

HeapState& heapState(duk_context* ctx) {
  duk_memory_functions f;
  duk_get_memory_functions(ctx, &f);
  return *static_cast<HeapState*>(f.udata);
}

std::string toCesu8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string fromCesu8(const char* p, std::size_t n) {
  std::u16string out;
  out.reserve(n);
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  for (std::size_t i = 0; i < n;) {
    unsigned c = b(i);
    std::size_t len = c < 0x80             ? 1
                      : (c & 0xE0) == 0xC0 ? 2
                      : (c & 0xF0) == 0xE0 ? 3
                      : (c & 0xF8) == 0xF0 ? 4
                                           : 0;
    if (len == 0 || i + len > n) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else if (cp > 0x10FFFF) {
      out.push_back(u'\uFFFD');
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

Watchdog::Watchdog() : thread_([this] { loop(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard l(m_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void Watchdog::arm(std::chrono::steady_clock::time_point end, double limit,
                   std::function<void()> abandon) {
  {
    std::lock_guard l(m_);
    end_ = end;
    limit_ = limit;
    abandon_ = std::move(abandon);
    armed_ = true;
  }
  cv_.notify_all();
}

void Watchdog::disarm() {
  std::lock_guard l(m_);
  armed_ = false;
  ++run_;
}

void Watchdog::loop() {
  std::unique_lock l(m_);
  while (!quit_) {
    if (!armed_) {
      cv_.wait(l);
      continue;
    }
    std::uint64_t run = run_;
    if (cv_.wait_until(l, end_, [&] { return quit_ || run_ != run || !armed_; })) continue;
    std::fprintf(stderr,
                 "%s: a script ran past its time limit of %g seconds (scriptTimeLimitSeconds "
                 "in settings.json) inside a built-in that cannot be stopped; the program "
                 "ends here, and nothing of this run was written back\n",
                 platform::currentProcessName().c_str(), limit_);
    std::fflush(stderr);
    if (abandon_) abandon_();
    std::_Exit(3);
  }
}

}  // namespace host::embedded

extern "C" int swapwright_duk_exec_timeout(void* udata) {
  auto* st = static_cast<host::embedded::HeapState*>(udata);
  if (!st->running) return 0;
  if (std::chrono::steady_clock::now() < st->deadline) return 0;
  st->timedOut = true;
  return 1;
}
