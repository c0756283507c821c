#pragma once
// Tests that crash a child on purpose: the address and thread sanitizers take
// the crash signals for themselves, so the program's own handlers never run.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VU_CRASH_SIGNALS_TAKEN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VU_CRASH_SIGNALS_TAKEN 1
#endif
#endif

#ifdef VU_CRASH_SIGNALS_TAKEN
#define VU_SKIP_UNDER_SIGNAL_SANITIZER() \
  GTEST_SKIP() << "crash handlers cannot be tested under a sanitizer that takes the signals"
#else
#define VU_SKIP_UNDER_SIGNAL_SANITIZER() (void)0
#endif
