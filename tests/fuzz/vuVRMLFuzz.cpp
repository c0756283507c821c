// libFuzzer target: an input is a VRML file loaded through its normalised copy,
// set up (the speech sensor reads a silent test feed instead of a microphone),
// advanced in time and searched for face sets. Runs in a scratch directory of
// its own, where every load leaves temp.eraseable.wrl.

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

namespace {
vucAudioCaptureFeed s_silence;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vu_vrml_fuzz_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  PlatformSetAudioCaptureFeed(&s_silence);
  VRMLInitLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
