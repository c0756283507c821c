// libFuzzer target: an input is the text of an auto-initialisation file
// (".ai"): blocks of planar-detector keys ended by "[END]".

#include <cstddef>
#include <cstdint>
#include <string>

#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/ConfigIni/vuAutoInitFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vusPlanarDetectorParamsList blocks;
  if (ParseAutoInitText(text, "fuzz.ai", blocks) && blocks.size() > VU_AUTOINIT_MAX_BLOCKS)
    __builtin_trap();
  for (const auto& block : blocks)
    if (!block->IsAutoInitKeyframe) __builtin_trap();
  return 0;
}
