// The cores a process may use follow its affinity mask, so that a tool started under
// taskset (or a job object) sizes its threads by the cores it was given.
#include <gtest/gtest.h>

#include <thread>

#include "host/platform.h"

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

#if defined(__linux__)
// The mask is a thread's own: a thread of the test's narrows itself and asks there, and
// the rest of the test program keeps the cores it had.
std::size_t coresWhenAllowed(const cpu_set_t& allowed) {
  std::size_t seen = 0;
  std::thread([&] {
    if (sched_setaffinity(0, sizeof allowed, &allowed) == 0) seen = host::platform::usableCores();
  }).join();
  return seen;
}

TEST(UsableCores, FollowTheAffinityMaskNotTheMachine) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  EXPECT_EQ(host::platform::usableCores(), static_cast<std::size_t>(CPU_COUNT(&mine)));
  // One and then two of the cores this process has now.
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  std::size_t taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < 2; ++c) {
    if (!CPU_ISSET(c, &mine)) continue;
    CPU_SET(c, &narrowed);
    ++taken;
    EXPECT_EQ(coresWhenAllowed(narrowed), taken);
  }
}
#elif defined(_WIN32)
TEST(UsableCores, FollowTheAffinityMaskNotTheMachine) {
  HANDLE self = GetCurrentProcess();
  DWORD_PTR mine = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(self, &mine, &system));
  ASSERT_NE(mine, 0u);
  const DWORD_PTR first = mine & (~mine + 1);  // the lowest core this process has
  ASSERT_TRUE(SetProcessAffinityMask(self, first));
  const std::size_t narrowed = host::platform::usableCores();
  SetProcessAffinityMask(self, mine);
  EXPECT_EQ(narrowed, 1u);
}
#endif

}  // namespace
