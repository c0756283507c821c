#pragma once
// Which sanitizer the test program is built with. Tests that crash a child on
// purpose skip under the address and thread sanitizers, which take the crash
// signals for themselves so that the program's own handlers never run; tests
// of the sanitizers' own reports run only under the sanitizer they check.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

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

#ifdef VU_CRASH_SIGNALS_TAKEN
#define VU_SKIP_UNDER_ALLOCATOR_SANITIZER() \
  GTEST_SKIP() << "the sanitizer's allocator ends the program on a request no memory holds"
#else
#define VU_SKIP_UNDER_ALLOCATOR_SANITIZER() (void)0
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

/// How many times slower than alone a thread of this process runs now: the
/// wall time of a busy loop of 0.2 s over the processor time the loop was
/// given, at least 1. Other work slows the test only where it shares the
/// test's cores, which the machine's load average cannot tell (a test pinned
/// to two cores of a busy machine, a container that sees its host's load).
/// Measured again at most every 2 s.
inline double MachineLoad() {
  using Clock = std::chrono::steady_clock;
  // No lock: threads that ask at once each measure.
  static std::atomic<double> factor{0};
  static std::atomic<Clock::rep> measured{0};
  const Clock::rep now = Clock::now().time_since_epoch().count();
  const double known = factor.load();
  if (known > 0 && now - measured.load() < Clock::duration(std::chrono::seconds(2)).count())
    return known;
  const auto threadSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  const Clock::time_point start = Clock::now();
  const double given = threadSeconds();
  double wall = 0;
  while ((wall = std::chrono::duration<double>(Clock::now() - start).count()) < 0.2) {
  }
  const double slowdown = std::max(1.0, wall / std::max(threadSeconds() - given, 0.001));
  factor.store(slowdown);
  measured.store(Clock::now().time_since_epoch().count());
  return slowdown;
}

/// A bound on how long something takes that checks a behaviour (a program
/// ends at once, a picture comes while it is wanted): `idle`, what it allows
/// a plain build on an idle machine, times the sanitizer's `factor` and the
/// machine's load. Read it once the bounded work is done, when its load is
/// known. Figures of speed belong in the benchmarks.
inline double ScaledBound(double idle, double factor = kSanitizerSlowdown) {
  return idle * factor * MachineLoad();
}

/// When the test program started: its CTest entry's time limit counts from then.
inline const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

/// Seconds CTest still gives this test program before it kills it: the
/// entry's limit, which the entry passes as VU_TEST_TIMEOUT, less the time
/// since the program started. Infinite without the variable (a test program
/// run by hand).
inline double SecondsLeftInEntry() {
  const char* limit = std::getenv("VU_TEST_TIMEOUT");
  const double seconds = limit ? std::atof(limit) : 0;
  if (!(seconds > 0)) return std::numeric_limits<double>::infinity();
  return seconds -
         std::chrono::duration<double>(std::chrono::steady_clock::now() - kProgramStart).count();
}

/// A deadline after which a test stops waiting for what it waits for:
/// `seconds` on an idle machine, times the wait factor and the load now, for
/// waits that end as soon as their event comes (never a time to measure or
/// to sleep through). At most three quarters of what is left of the CTest
/// entry's time, so that a wait that runs out still leaves the test the time
/// to say why it failed.
inline std::chrono::milliseconds ScaledWait(double seconds, double factor = kSanitizerWaitFactor) {
  const double scaled = ScaledBound(seconds, factor);
  const double left = SecondsLeftInEntry();
  double wait = scaled;
  if (scaled > 0.75 * left) {
    wait = std::max(0.0, 0.75 * left);
    std::fprintf(stderr, "a wait of %.0f s cut to %.0f s: the CTest entry ends in %.0f s\n",
                 scaled, wait, left);
  }
  return std::chrono::milliseconds(static_cast<long long>(1000 * wait));
}
}  // namespace vuTest
