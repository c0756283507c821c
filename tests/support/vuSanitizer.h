#pragma once
// Which sanitizer the test program is built with. Tests that crash a child on
// purpose skip under the address and thread sanitizers, which take the crash
// signals for themselves so that the program's own handlers never run; tests
// of the sanitizers' own reports run only under the sanitizer they check.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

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

/// How many tasks ask for each core this process may run on: the load
/// average of the last minute, or the tasks running now when more, over
/// those cores; at least 1. A test pinned to two cores of a busy machine
/// reads the whole machine's load over its two.
inline double MachineLoad() {
  double average = 0;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &average) != 1) average = 0;
    std::fclose(file);
  }
  double running = 0;
  if (FILE* file = std::fopen("/proc/stat", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, file))
      if (std::sscanf(line, "procs_running %lf", &running) == 1) break;
    std::fclose(file);
  }
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  return std::max(1.0, std::max(average, running) / std::max(count, 1));
}

/// A bound on how long something takes that checks a behaviour (a program
/// ends at once, a picture comes while it is wanted): `idle`, what it allows
/// a plain build on an idle machine, times the sanitizer's `factor` and the
/// machine's load. Read it once the bounded work is done, when its load is
/// known. Figures of speed belong in the benchmarks.
inline double ScaledBound(double idle, double factor = kSanitizerSlowdown) {
  return idle * factor * MachineLoad();
}

/// A deadline after which a test stops waiting for what it waits for:
/// `seconds` on an idle machine, times the wait factor and the load now.
inline std::chrono::milliseconds ScaledWait(double seconds, double factor = kSanitizerWaitFactor) {
  return std::chrono::milliseconds(static_cast<long long>(1000 * ScaledBound(seconds, factor)));
}
}  // namespace vuTest
