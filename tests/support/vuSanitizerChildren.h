#pragma once
// Helpers of the tests that run a case in a child (a death test runs the
// program again) and read its sanitizer report back: the child checks leaks
// and reports on standard error, whatever options the suite runs with.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>

#include "vuSanitizer.h"

#ifdef VU_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace vuTest {

/// Overwrites the stack below the caller, so that no stale pointer is left
/// where the leak checker looks for references.
__attribute__((noinline)) inline void ClearStack() {
  volatile char bytes[256 * 1024];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = 0;
}

/// Runs the function on a thread of its own that has ended when this returns.
/// A leak check reads the registers of the live threads: a pointer to what the
/// function lost may linger in one of the caller's after the function returns
/// (gcc's code kept one in about one run of six, which hid the leak), never in
/// an ended thread's.
template <class Function>
void RunOnEndedThread(Function function) {
  std::thread(function).join();
}

/// Runs a leak check now: 1 when leaks were reported.
inline int CheckLeaksNow() {
#ifdef VU_ADDRESS_SANITIZER
  return __lsan_do_recoverable_leak_check() ? 1 : 0;
#else
  return 0;
#endif
}

/// Appends options for the children: the last value of an option counts.
inline void AppendOptions(const char* variable, const char* options) {
  const char* current = std::getenv(variable);
  const std::string value = std::string(current ? current : "") + ":" + options;
  setenv(variable, value.c_str(), 1);
}

/// Any exit status: a race report may end the child either way.
inline bool AnyExit(int) { return true; }

/// Fixture of such tests: children forked without other threads running,
/// reporting where the death test reads.
class SanitizerChildren : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppendOptions("ASAN_OPTIONS", "detect_leaks=1:log_path=stderr");
    AppendOptions("TSAN_OPTIONS", "log_path=stderr");
  }
};

}  // namespace vuTest
