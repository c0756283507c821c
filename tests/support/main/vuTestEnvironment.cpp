// Linked into every test program (not into the support library, whose unused
// objects the linker would drop).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/vuSanitizer.h"
#include "tests/support/vuSanitizerSuppressions.h"

#if defined(VU_TEST_LOADS_GL_DRIVER) && (defined(VU_ADDRESS_SANITIZER) || defined(VU_THREAD_SANITIZER))
#include <dlfcn.h>
#endif
#if defined(VU_TEST_LINKS_VIDEO) && defined(VU_THREAD_SANITIZER)
#include <opencv2/core/utility.hpp>
#endif

namespace {
// GoogleTest's TempDir() is a folder of this test program's own, removed at
// its end, so that the same test run at the same moment from another build
// (a second checkout's suite) never writes over this one's files. Programs
// a test starts inherit it and leave it to the test.
const int s_tempDir = [] {
  const char* given = std::getenv("TEST_TMPDIR");
  if (given && *given) return 0;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vu-test-XXXXXX";
  if (!mkdtemp(pattern.data())) return 0;
  static const std::string s_folder = pattern;
  static const pid_t s_owner = getpid();
  std::atexit([] {
    if (getpid() != s_owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(s_folder, ignored);
  });
  return setenv("TEST_TMPDIR", pattern.c_str(), 1);
}();

// The programs' single-instance lock is a file in the runtime folder: each
// test program has its own (its temporary folder), so a program someone runs
// on the machine, or another suite's test, never holds the lock a test takes.
// Processes a test starts inherit it, or are given their own.
const int s_runtimeFolder = [] {
  const char* folder = std::getenv("TEST_TMPDIR");
  return folder && *folder ? setenv("XDG_RUNTIME_DIR", folder, 1) : 0;
}();

// No test may wait on a message box nobody can answer; set before main.
const int s_headless = setenv("VU_HEADLESS", "1", 0);

// SDL's video start-up asks for the session bus (screen-saver inhibition).
// With none in the environment, as under xvfb-run, libdbus starts one for the
// X display: a dbus-daemon that outlives the test, or, without dbus-launch,
// a failed start that loses its read buffer:
//   Direct leak of 1032 byte(s) in 1 object(s): #0 realloc
//     #1 (libdbus-1.so.3+0x34b24) #2 _dbus_read ... #8 (libSDL2-2.0.so.0)
// No test uses a D-Bus service: without a bus given, the test programs and
// the programs they start name an address no transport takes, which fails
// at once. A bus given by the desktop is kept.
const int s_noSessionBus = [] {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus && *bus ? 0 : setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}();

#if defined(VU_TEST_LOADS_GL_DRIVER) && (defined(VU_ADDRESS_SANITIZER) || defined(VU_THREAD_SANITIZER))
// Mesa's software GL driver, loaded when a GLX display is first used, is
// unloaded when the last one closes (an OGRE root destroyed, the platform
// tests' GL connection closed). What the driver keeps in its own statics then
// has no root left, in a module no longer mapped, which no suppression can
// name (scene/OgreVideoRenderTest; PlatformGLWindowConnection, once per
// display, the table the driver fills once at its screen's start-up):
//   Indirect leak of 56 byte(s) in 1 object(s): #0 calloc #1 (<unknown module>)
//   Direct leak of 128 byte(s) in 1 object(s): #0 realloc #1 (<unknown module>)
//     ... #3 __pthread_once_slow ... (libGLX_mesa.so.0) ... glXChooseVisual
// The driver stays loaded for the life of the process: its statics are
// scanned and its frames keep their module's name in reports.
void* const s_glDriver = dlopen(VU_GL_DRIVER_DIR "/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif

#ifdef VU_THREAD_SANITIZER
// The libraries' own worker pools hand work back through atomics the thread
// sanitizer cannot see (it watches only what is built with it), so every
// hand-off looks like a race inside the library. Under the thread sanitizer
// their work runs on the calling thread instead: nothing of theirs needs a
// suppression, and every race of ours stays reported. Programs started by the
// tests inherit the environment.
// - Mesa's llvmpipe rasterises on "llvmpipe-N" threads; a context's fences
//   are destroyed while a worker still signals them:
//     Write of size 1 by main thread: #0 pthread_mutex_destroy #1 (swrast_dri.so)
//     Previous atomic read by thread T2 'llvmpipe-1': #0 pthread_mutex_lock #1 (swrast_dri.so)
const int s_mesaThreads = setenv("LP_NUM_THREADS", "0", 0);
#endif
#if defined(VU_TEST_LINKS_VIDEO) && defined(VU_THREAD_SANITIZER)
// - OpenCV's parallel loops on TBB's workers: the cascade search of the face
//   detector reads, on a worker, the classifier the main thread loaded
//   (TBB's own task memory has its entry in vuSanitizerSuppressions.h):
//     Atomic read by thread T6: #0 pthread_mutex_lock #1 (libopencv_objdetect.so.406)
//     Location allocated by main thread: cv::CascadeClassifier::load
// (FFmpeg's frame threads are off in thread-sanitizer builds of the video
// library itself.)
const bool s_openCVOnCallers = [] {
  cv::setNumThreads(1);
  return true;
}();
#endif
}  // namespace

// What each suppression answers is told where it is defined.
#if defined(VU_TEST_LOADS_GL_DRIVER) && defined(VU_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return VU_ASAN_DYNAMIC_TLS_OPTIONS; }
#endif
#if defined(VU_TEST_NAMES_LIBRARY_CALLERS) && defined(VU_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return VU_ASAN_WHOLE_STACKS; }
#endif
#ifdef VU_TEST_OPENS_WINDOWS
extern "C" const char* __lsan_default_suppressions() {
  return VU_LSAN_COIN_STARTUP_SUPPRESSIONS_FAST_UNWIND VU_LSAN_WINDOW_SYSTEM_SUPPRESSIONS
      VU_LSAN_OGRE_FAILED_ARCHIVE_SUPPRESSIONS;
}
#elif defined(VU_TEST_NAMES_LIBRARY_CALLERS)
extern "C" const char* __lsan_default_suppressions() {
  return VU_LSAN_COIN_STARTUP_SUPPRESSIONS_FAST_UNWIND VU_LSAN_X264_REFUSED_OPEN_SUPPRESSIONS;
}
#else
extern "C" const char* __lsan_default_suppressions() {
  return VU_LSAN_COIN_STARTUP_SUPPRESSIONS_FAST_UNWIND;
}
#endif
extern "C" const char* __tsan_default_suppressions() { return VU_TSAN_SUPPRESSIONS; }
extern "C" const char* __ubsan_default_options() { return VU_UBSAN_OPTIONS; }
