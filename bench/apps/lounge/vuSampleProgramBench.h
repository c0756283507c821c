#pragma once
// A program of the family on its bundled sample, in the benchmark's process:
// frames per second of its frame loop (camera picture into the video texture,
// the tracking results, the scene, OGRE's rendering) in its 640 x 480 window
// with the tracking thread running beside it, and the age of the shown
// picture (from its capture) when its pose reaches the scene. Needs a
// display: run under xvfb-run.

#include <benchmark/benchmark.h>

#include <OgreRenderWindow.h>
#include <OgreRoot.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuTrackingThread.h"
#include "core/System/vuClock.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuVideoChannel.h"

/// Runs the sample folder `name` (copied with `folders` from the bundled
/// samples into a scratch folder) with the running profile's application
/// object, initialised with `command`.
inline void RunSampleProgram(benchmark::State& state, const std::string& samples,
                             const std::string& name, const std::vector<std::string>& folders,
                             const std::string& command) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display (xvfb-run)");
    return;
  }
  // A copy of the samples: the run writes its classifier cache beside them.
  const std::filesystem::path copy = std::filesystem::temp_directory_path() / ("vu-" + name + "-bench");
  std::error_code ignored;
  std::filesystem::create_directories(copy, ignored);
  for (const std::string& folder : folders)
    std::filesystem::copy(samples + "/" + folder, copy / folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::skip_existing,
                          ignored);
  setenv("VU_VIRTUAL_CAMERA", (copy / "planar_target/sequence.mp4").c_str(), 1);
  setenv("VU_HEADLESS", "1", 1);
  if (chdir((copy / name).c_str()) != 0) {
    state.SkipWithError("no sample folder");
    return;
  }
  VideoDevicesInstallService();
  std::string output = GetOutputDirectory(nullptr);
  vucCoreContextLite core(output + "warnings.txt");
  MiradorLite::CreateSingleton();
  MiradorLite& application = *MiradorLite::GetSingleton();
  try {
    application.initialize("Scene.xml", command);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    MiradorLite::DestroySingleton();
    return;
  }
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  auto* window = static_cast<Ogre::RenderWindow*>(application.GetRenderWindow());
  vucPlatformWindow* host = manager.GetHostWindow(vucOgreManager::ApplicationWindowName);
  if (host) host->Show();
  window->setActive(true);
  window->setVisible(true);
  application.GetWindow().running = true;
  const int32_t channel = application.GetTrackingContexts().front()->GetCaptureChannel();
  VideoChannelStart(channel, -1);
  Ogre::Root* root = manager.GetRoot();
  for (int i = 0; i < 30; ++i) root->renderOneFrame();  // warm-up

  double age = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    vucPlatformWindow::PumpMessages();
    root->renderOneFrame();
    age += ClockTicksToSeconds(ClockGetTick() - application.GetPictureTime());
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["picture_age_ms"] = frames ? 1000.0 * age / frames : 0.0;
  window->setVisible(false);
  MiradorLite::DestroySingleton();
}
