// libFuzzer target: an input is a single-target "tracker.ini" and, after a
// line "--", the keyframe list it names: the INI sections, file names made
// absolute and the list read. The loader raises on purpose when it cannot
// make a name absolute (an empty input among them); that ends the load, not
// the run.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Error/vuStructuredException.h"
#include "platform/vuPlatformMessageBox.h"
#include "tracker/RUD/ConfigIni/vuTrackingContextIni.h"
#include "tests/fuzz/vuFuzzScratch.h"

namespace {

std::string s_folder;

void Write(const std::string& path, const std::string& text) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  s_folder = vuFuzzScratchFolder("tracking_ini_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_folder.empty()) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n--\n");
  Write(s_folder + "tracker.ini", input.substr(0, split));
  Write(s_folder + "Keyframes.kf", split == std::string::npos ? "" : input.substr(split + 4));
  vucTrackingContextIni ini;
  try {
    ini.Load(s_folder + "tracker.ini");
  } catch (const vucStructuredException&) {
  }
  return 0;
}
