// The whole program on its bundled sample: frames per second of marbrel's
// frame loop (camera picture into the video texture, the tracking results,
// the scene, OGRE's rendering) in a 640 x 480 window, with the tracking
// thread running beside it, and the age of the shown picture when its pose
// reaches the scene. Needs a display: run under xvfb-run.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/vu_apps_bench --benchmark_filter=MarbrelSample

#include <benchmark/benchmark.h>

#include <OgreRenderWindow.h>
#include <OgreRoot.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuTrackingThread.h"
#include "core/System/vuClock.h"
#include "core/System/vuFile.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuVideoChannel.h"

namespace {

const std::string kSamples = VU_MARBREL_SAMPLES_DIR;

void MarbrelSample(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display (xvfb-run)");
    return;
  }
  // A copy of the samples: the run writes its classifier cache beside them.
  const std::filesystem::path copy = std::filesystem::temp_directory_path() / "vu-marbrel-bench";
  std::error_code ignored;
  std::filesystem::create_directories(copy, ignored);
  for (const char* folder : {"marbrel", "planar_target"})
    std::filesystem::copy(kSamples + "/" + folder, copy / folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::skip_existing,
                          ignored);
  setenv("VU_VIRTUAL_CAMERA", (copy / "planar_target/sequence.mp4").c_str(), 1);
  setenv("VU_HEADLESS", "1", 1);
  if (chdir((copy / "marbrel").c_str()) != 0) {
    state.SkipWithError("no sample folder");
    return;
  }
  VideoDevicesInstallService();
  std::string output = GetOutputDirectory(nullptr);
  vucCoreContextLite core(output + "warnings.txt");
  MiradorLite::CreateSingleton();
  MiradorLite& application = *MiradorLite::GetSingleton();
  try {
    application.initialize("Scene.xml", "");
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
BENCHMARK(MarbrelSample)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

}  // namespace
