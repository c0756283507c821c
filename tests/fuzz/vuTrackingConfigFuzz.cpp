// libFuzzer target: an input is the XML text of a whole tracking
// configuration file ("VU/MiradorRUD": FILE_INFO, PROCESS, SUBIMAGE,
// PREPROCESSING, RENDERING, GLOBAL, MULTI_TARGET with targets, keyframes,
// pointing areas and groups, FILTERING, NETWORK). What loads is dumped,
// saved, read back into a second tree (a saved tree must always read back),
// copied and compared, and its pointing lists edited.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vuPlatformMessageBox.h"
#include "tests/fuzz/vuFuzzConfigDump.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"

namespace {

vuTest::TrackingTree* s_tree = nullptr;
vuTest::TrackingTree* s_copy = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  s_tree = new vuTest::TrackingTree();
  s_copy = new vuTest::TrackingTree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!s_tree->Load(text)) return 0;
  for (int32_t i = 0; i < s_tree->manager.GetSectionCount(); ++i)
    vuFuzz::DumpTree(s_tree->manager.GetSection(i));

  const std::string saved = s_tree->Save();
  if (!s_copy->Load(saved)) __builtin_trap();
  s_copy->multiTarget->CopyFrom(*s_tree->multiTarget);
  (void)(*s_copy->multiTarget == *s_tree->multiTarget);

  for (int32_t t = 0; t < s_copy->multiTarget->GetChildCount(); ++t) {
    vucKeyframeManagerConfig* keyframes = s_copy->multiTarget->GetTarget(t)->GetKeyframeManager();
    for (int32_t k = 0; k < keyframes->GetChildCount(); ++k) {
      vucKfPointingDetectionConfig* pointing = keyframes->GetKeyframe(k)->GetPointing();
      pointing->GetAreaList()->RemoveArea(0);
      pointing->GetGroupList()->AddGroup(vusPointingGroup());
      keyframes->GetKeyframe(k)->Reset();
    }
  }
  s_copy->Save();
  return 0;
}
