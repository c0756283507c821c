// Linked into every test program (not into the support library, whose unused
// objects the linker would drop).
#include <cstdlib>

namespace {
// No test may wait on a message box nobody can answer; set before main.
const int s_headless = setenv("VU_HEADLESS", "1", 0);
}  // namespace

// Coin keeps global fields and nodes for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libCoin.so\n"; }

// Libraries built without the thread sanitizer: their own worker threads
// (OpenCV's pool, FFmpeg's decoders, OpenCV's image codecs, Mesa's software
// renderer, OpenAL-soft's mixer) look racy to it.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libtbb.so\n"
         "race:libavcodec.so\n"
         "race:libavformat.so\n"
         "race:libavutil.so\n"
         "race:libswscale.so\n"
         "race:libopenal.so.1\n"
         "race:libgdal.so\n"
         "race:swrast_dri.so\n"
         "deadlock:libtbb.so\n"
         "deadlock:libgdal.so\n";
}
