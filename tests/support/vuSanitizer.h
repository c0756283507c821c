#pragma once
// Which sanitizer the test program is built with. Tests that crash a child on
// purpose skip under the address and thread sanitizers, which take the crash
// signals for themselves so that the program's own handlers never run; tests
// of the sanitizers' own reports run only under the sanitizer they check.

#include <gtest/gtest.h>

#include "platform/vuPlatformSanitizer.h"

#if defined(VU_ADDRESS_SANITIZER) || defined(VU_THREAD_SANITIZER)
#define VU_CRASH_SIGNALS_TAKEN 1
#endif

#ifdef VU_CRASH_SIGNALS_TAKEN
#define VU_SKIP_UNDER_SIGNAL_SANITIZER() \
  GTEST_SKIP() << "crash handlers cannot be tested under a sanitizer that takes the signals"
#else
#define VU_SKIP_UNDER_SIGNAL_SANITIZER() (void)0
#endif

#ifdef VU_ADDRESS_SANITIZER
#define VU_SKIP_WITHOUT_LEAK_SANITIZER() (void)0
#else
#define VU_SKIP_WITHOUT_LEAK_SANITIZER() \
  GTEST_SKIP() << "leak reports are checked only under the address sanitizer"
#endif

#ifdef VU_THREAD_SANITIZER
#define VU_SKIP_WITHOUT_THREAD_SANITIZER() (void)0
#else
#define VU_SKIP_WITHOUT_THREAD_SANITIZER() \
  GTEST_SKIP() << "race reports are checked only under the thread sanitizer"
#endif

namespace vuTest {
/// How much slower a sanitized program runs: tests that check pacing (frames
/// at the pace of their file) widen their bound by it, so that a sanitizer run
/// on a loaded machine checks the behaviour, not the machine.
#if defined(VU_THREAD_SANITIZER)
constexpr double kSanitizerSlowdown = 3.0;
#elif defined(VU_ADDRESS_SANITIZER)
constexpr double kSanitizerSlowdown = 2.0;
#else
constexpr double kSanitizerSlowdown = 1.0;
#endif

/// How much longer a test waits for a program it started to show its window
/// or to end: a deadline, not a measure. The programs' start-up work (the
/// classifier's training, the first frames' tracking) is compute-bound, which
/// the thread sanitizer slows far more than pacing: quillon's tree generation
/// takes 95 s of CPU under it against 8.5 s without.
#if defined(VU_THREAD_SANITIZER)
constexpr double kSanitizerWaitFactor = 12.0;
#else
constexpr double kSanitizerWaitFactor = kSanitizerSlowdown;
#endif
}  // namespace vuTest
