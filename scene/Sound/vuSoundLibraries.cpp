#include "scene/Sound/vuSoundLibraries.h"

#include <cstdlib>

#include "platform/vuPlatformSharedLibrary.h"

namespace {

// ALSA's error handler (snd_lib_error_handler_t). Any thread. Without a sound
// card ALSA complains at every device opening; the lines are dropped.
void AlsaLine(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietSoundLibraries() {
  setenv("ALSOFT_LOGLEVEL", "0", 0);
  // OpenAL-soft loads ALSA itself; the handler set in the instance loaded here,
  // kept for the life of the process, is the one it reaches.
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* alsa = PlatformLoadLibrary("libasound.so.2", nullptr);
  if (!alsa) return;
  auto set = reinterpret_cast<int (*)(Handler)>(
      PlatformGetLibrarySymbol(alsa, "snd_lib_error_set_handler", nullptr));
  if (set) set(&AlsaLine);
}
