// Linked into every test program (not into the support library, whose unused
// objects the linker would drop).
#include <cstdlib>

#include "tests/support/vuSanitizer.h"
#include "tests/support/vuSanitizerSuppressions.h"

#if defined(VU_TEST_OPENS_WINDOWS) && (defined(VU_ADDRESS_SANITIZER) || defined(VU_THREAD_SANITIZER))
#include <dlfcn.h>
#endif

namespace {
// No test may wait on a message box nobody can answer; set before main.
const int s_headless = setenv("VU_HEADLESS", "1", 0);

#if defined(VU_TEST_OPENS_WINDOWS) && (defined(VU_ADDRESS_SANITIZER) || defined(VU_THREAD_SANITIZER))
// Mesa's software GL driver, loaded when a GLX display is first used, is
// unloaded when the last one closes (an OGRE root destroyed). What the driver
// keeps in its own statics then has no root left, in a module no longer
// mapped, which no suppression can name (scene/OgreVideoRenderTest):
//   Indirect leak of 56 byte(s) in 1 object(s): #0 calloc #1 (<unknown module>)
// The driver stays loaded for the life of the process: its statics are
// scanned and its frames keep their module's name. Under ThreadSanitizer an
// unloaded driver also ends the program, as it is named by called_from_lib:
//   ThreadSanitizer: library swrast_dri.so that was matched against
//   called_from_lib suppression 'swrast_dri.so' is unloaded
void* const s_glDriver = dlopen(VU_GL_DRIVER_DIR "/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif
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
