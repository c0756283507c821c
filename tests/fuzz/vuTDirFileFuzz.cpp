// libFuzzer target: an input is the text of a tracking-directory file
// (".tdir"): image size, the 3 x 4 camera matrix and four distortion values.
// A file read succeeds only with a whole, finite set of values.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/quillon/tracker/vuTDirFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vusTDirData read;
  if (ParseTDirText(text, "fuzz.tdir", read)) {
    if (read.width < 0 || read.height < 0 || !std::isfinite(read.focalX) ||
        !std::isfinite(read.principalY) || !std::isfinite(read.distortion[3]))
      __builtin_trap();
  }
  GetCalibrationFileKind(text.substr(0, 64));
  return 0;
}
