#pragma once
// A program of the family on its bundled sample, in the benchmark's process,
// started as its main routine starts it (its profile, the recognition
// detector kinds, its start-up): frames per second of its frame loop (camera
// picture into the video texture, the tracking results, the scene, OGRE's
// rendering) in its 640 x 480 window with the tracking thread running beside
// it, the process's CPU use (all threads, 100 = one core), and the age of the
// shown picture (from its capture) when its own pose reaches the scene, with
// its split (vusPictureAges). Fails when no target is tracked. Needs a
// display: run under xvfb-run.

#include <benchmark/benchmark.h>

#include <OgreRenderWindow.h>
#include <OgreRoot.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuTrackingThread.h"
#include "core/System/vuClock.h"
#include "recognition/vuRecognitionDetectorKinds.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuVideoChannel.h"

/// Seconds of CPU the process has used (user and system, all threads).
inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

/// Runs the sample folder `name` (copied with `folders` from the bundled
/// samples into a scratch folder) as the program `profile` describes,
/// initialised with `command`.
inline void RunSampleProgram(benchmark::State& state, const vusProgramProfile& profile,
                             const std::string& samples, const std::string& name,
                             const std::vector<std::string>& folders, const std::string& command) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display (xvfb-run)");
    return;
  }
  // A copy of the samples: the run writes its classifier cache beside them.
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("vu-" + name + "-bench");
  std::error_code ignored;
  std::filesystem::create_directories(copy, ignored);
  for (const std::string& folder : folders)
    std::filesystem::copy(samples + "/" + folder, copy / folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ignored);
  setenv("VU_VIRTUAL_CAMERA", (copy / "planar_target/sequence.mp4").c_str(), 1);
  setenv("VU_HEADLESS", "1", 1);
  if (chdir((copy / name).c_str()) != 0) {
    state.SkipWithError("no sample folder");
    return;
  }
  // What the program's main routine does before its application object.
  ApplyProfile(profile);
  VideoDevicesInstallService();
  std::string output = GetOutputDirectory(nullptr);
  vucCoreContextLite core(output + "warnings.txt");
  RegisterRecognitionDetectorKinds();
  struct Registered {
    ~Registered() {
      UnregisterRecognitionDetectorKinds();
      SetProgramProfile(nullptr);
    }
  } registered;
  if (profile.startUp) profile.startUp(command);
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
  vucTrackingThread& context = *application.GetTrackingContexts().front();
  VideoChannelStart(context.GetCaptureChannel(), -1);
  Ogre::Root* root = manager.GetRoot();
  for (int i = 0; i < 30; ++i) root->renderOneFrame();  // warm-up

  const vusPictureAges before = context.GetPictureAges();
  int64_t frames = 0, trackedFrames = 0;
  const double cpuStart = ProcessCpuSeconds(), wallStart = ClockGetSeconds();
  for (auto _ : state) {
    vucPlatformWindow::PumpMessages();
    root->renderOneFrame();
    if (application.GetTargetStates().trackedCount > 0) ++trackedFrames;
    ++frames;
  }
  const double wall = ClockGetSeconds() - wallStart;
  const double cpu = ProcessCpuSeconds() - cpuStart;
  const vusPictureAges after = context.GetPictureAges();
  window->setVisible(false);
  MiradorLite::DestroySingleton();

  const int64_t pictures = after.count - before.count;
  if (trackedFrames == 0 || pictures == 0) {
    state.SkipWithError("no target tracked: the sample's pose never reached the scene");
    return;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
  state.counters["tracked_frames_percent"] = 100.0 * trackedFrames / frames;
  const auto mean = [&](double vusPictureAges::*part) {
    return (after.*part - before.*part) / static_cast<double>(pictures);
  };
  state.counters["pictures"] = static_cast<double>(pictures);
  state.counters["age_ms"] = mean(&vusPictureAges::age);
  state.counters["lagging_pictures_percent"] =
      100.0 * static_cast<double>(after.shownBeforePose - before.shownBeforePose) / pictures;
  std::vector<double> ages(after.ages.begin() + std::min(after.ages.size(), before.ages.size()),
                           after.ages.end());
  if (!ages.empty()) {
    const size_t p95 = std::min(ages.size() - 1, ages.size() * 95 / 100);
    std::nth_element(ages.begin(), ages.begin() + static_cast<std::ptrdiff_t>(p95), ages.end());
    state.counters["age_p95_ms"] = ages[p95];
  }
  state.counters["capture_delay_ms"] = mean(&vusPictureAges::captureDelay);
  state.counters["tracking_wait_ms"] = mean(&vusPictureAges::trackingWait);
  state.counters["tracking_ms"] = mean(&vusPictureAges::tracking);
  state.counters["frame_loop_wait_ms"] = mean(&vusPictureAges::frameLoopWait);
}
