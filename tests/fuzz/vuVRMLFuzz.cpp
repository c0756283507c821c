// libFuzzer target: an input is a VRML file loaded through its normalised copy,
// set up (the speech sensor reads a silent test feed instead of a microphone),
// advanced in time and searched for face sets. Each input is loaded in a
// scratch directory of the run's own, where every load leaves
// temp.eraseable.wrl; libFuzzer itself keeps the caller's directory, so
// relative corpus and artifact paths work.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <Inventor/VRMLnodes/SoVRMLGroup.h>

#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/VRML/vuVRMLMesh.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "platform/vuPlatformAudioCapture.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/support/vuSanitizerSuppressions.h"
#include "tests/fuzz/vuFuzzScratch.h"

namespace {

vucAudioCaptureFeed s_silence;
std::filesystem::path s_scratch;

/// Makes the scratch directory the current one while it lives.
class ScratchDirectory {
 public:
  ScratchDirectory() : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(s_scratch);
  }
  ~ScratchDirectory() { std::filesystem::current_path(m_previous); }

 private:
  std::filesystem::path m_previous;
};

}  // namespace

// Leaks are checked; only what Coin itself keeps is not reported.
extern "C" const char* __asan_default_options() { return VU_ASAN_WHOLE_STACKS; }
extern "C" const char* __lsan_default_suppressions() {
  return VU_LSAN_COIN_STARTUP_SUPPRESSIONS VU_LSAN_COIN_FAILED_PROTO_INSTANCE_SUPPRESSIONS;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  s_scratch = vuFuzzScratchFolder("vrml_fuzz");
  PlatformSetAudioCaptureFeed(&s_silence);
  VRMLInitLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchDirectory scratch;
  FILE* file = std::fopen("input.wrl", "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  vucVRMLScene scene;
  if (!scene.Load("input.wrl")) return 0;
  scene.Initialize();
  scene.Update(2.0e9);
  scene.Update(2.0e9 + 0.5);
  std::string error;
  uint32_t skipped = 0;
  VRMLExtractMesh(scene.GetRoot(), vuMesh3D_FaceNormals, &error,
                  &skipped);
  return 0;
}
