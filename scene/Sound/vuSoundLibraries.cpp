#include "scene/Sound/vuSoundLibraries.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/Log/vuLog.h"
#include "platform/vuPlatformSharedLibrary.h"

namespace {

// ALSA's error handler (snd_lib_error_handler_t). Any thread.
void AlsaLine(const char* file, int line, const char* function, int error, const char* format,
              ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  VU_LOG_INFO("ALSA %s:%d (%s): %s (%d)", file ? file : "", line, function ? function : "", text,
              error);
}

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
