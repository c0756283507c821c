// libFuzzer target: an input is the text of a pointing-detection file
// (".od"): pages with zones and groups. Pages read are copied, compared and
// their zones mirrored twice.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tracker/RUD/Config/vuPointingPage.h"
#include "tracker/RUD/ConfigIni/vuPointingDetectionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vusPointingPageList pages;
  if (!ParsePointingDetectionText(text, "fuzz.od", pages)) return 0;
  for (const auto& page : pages) {
    vusPointingPage copy(*page);
    if (!(copy == *page)) __builtin_trap();
    copy.MirrorZones();
    copy.MirrorZones();
  }
  return 0;
}
