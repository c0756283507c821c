// Linked into every test program (not into the support library, whose unused
// objects the linker would drop).
#include <cstdlib>

#include "tests/support/vuSanitizerSuppressions.h"

namespace {
// No test may wait on a message box nobody can answer; set before main.
const int s_headless = setenv("VU_HEADLESS", "1", 0);
}  // namespace

// What each suppression answers is told where it is defined.
#ifdef VU_TEST_OPENS_WINDOWS
extern "C" const char* __lsan_default_suppressions() {
  return VU_LSAN_COIN_STARTUP_SUPPRESSIONS_FAST_UNWIND VU_LSAN_WINDOW_SYSTEM_SUPPRESSIONS;
}
#else
extern "C" const char* __lsan_default_suppressions() {
  return VU_LSAN_COIN_STARTUP_SUPPRESSIONS_FAST_UNWIND;
}
#endif
#ifdef VU_TEST_LOADS_OGRE_IMAGES
extern "C" const char* __asan_default_options() { return VU_ASAN_OGRE_IMAGE_OPTIONS; }
#endif
extern "C" const char* __tsan_default_suppressions() { return VU_TSAN_SUPPRESSIONS; }
extern "C" const char* __tsan_default_options() { return VU_TSAN_OPTIONS; }
