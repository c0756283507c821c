// libFuzzer target: an input is the text of a scene description file (0.1 or
// 0.2), read into a new scene, printed as a 0.2 document and read back, both
// with and without clearing. Only the scene description's own failures are
// expected; anything else (another exception, a crash) is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Log/vuLog.h"
#include "scene/Scenette/vuScenette.h"
#include "scene/Scenette/vuScenetteXml.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogLevelMask = 0;  // every bad input logs; keep the run quiet
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vucScenette scene;
  try {
    ReadScenetteXmlText(text, "fuzz.xml", scene, true, "p/");
  } catch (const vucScenette::Exception&) {
    return 0;
  }
  const std::string printed = PrintScenetteXml(scene);
  try {
    vucScenette again;
    ReadScenetteXmlText(printed, "printed.xml", again, true);
    ReadScenetteXmlText(printed, "printed.xml", again, false);
    PrintScenetteXml(again);
  } catch (const vucScenette::Exception&) {
  }
  return 0;
}
