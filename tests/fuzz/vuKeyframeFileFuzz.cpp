// libFuzzer target: an input is the text of a keyframe file (".kf"): image
// name, pose name, number and the 15 pose numbers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframeFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  FptProjectionMatrix pose;
  std::string image;
  if (ParseKeyframeText(text, "fuzz.kf", pose, image) && image.size() > VU_KEYFRAME_IMAGE_NAME_MAX)
    __builtin_trap();
  return 0;
}
