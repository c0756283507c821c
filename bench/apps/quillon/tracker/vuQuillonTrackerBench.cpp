// quillon's tracker beside the shared tracker on one core, on the same
// 300-frame fast sequence (corners up to 20 px a frame, up to 50 degrees of
// tilt, blur, noise, lighting change) rendered by the project's sequence tool,
// encoded with H.264 and read back through the capture graph. Both track one
// planar target whose keyframe is frame 0 at its ground-truth pose: the
// shared tracking manager, and quillon's (its objects, keyframes manager,
// matcher and per-frame state machine).
//
// Counters: frame_time (seconds per frame, frames only), frame_median_ms,
// median_px and p95_px (plane-corner error over the tracked frames' corners),
// lost (frames not tracked, or with a corner more than 10 px off).
// VU_BENCH_FRAMES shortens the sequence.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/quillon/tracker/vuQuillonTrackedObject.h"
#include "apps/quillon/tracker/vuQuillonTrackingManager.h"
#include "core/Base/vuRandom.h"
#include "core/System/vuClock.h"
#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tools/sequences/vuSequenceFiles.h"

namespace {

struct Sequence {
  std::vector<cv::Mat> frames;  ///< grey processing frames
  vusSequenceTruth truth;
  bool ok = false;
};

const Sequence& FastSequence() {
  static const std::unique_ptr<Sequence> sequence = [] {
    auto s = std::make_unique<Sequence>();
    cv::setNumThreads(1);  // one core, like the tracking thread
    vusSequenceSettings settings;
    settings.motion = vueSequenceMotion::Fast;
    const char* frames = std::getenv("VU_BENCH_FRAMES");
    settings.frames = frames && std::atoi(frames) >= 2 ? std::atoi(frames) : 300;
    const vucSequenceScene scene(settings);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vu_quillon_bench_sequence_" + std::to_string(getpid()));
    vusSequenceOutput output;
    output.folder = folder.string();
    output.movie = "fast.mp4";
    std::string error;
    if (!WriteSequence(scene, output, error)) {
      std::fprintf(stderr, "sequence: %s\n", error.c_str());
      return s;
    }
    s->truth = MakeSequenceTruth(scene, output.movieSettings.rate);
    vuTest::InputPlayback playback((folder / "fast.mp4").string(), settings.width,
                                   settings.height);
    for (cv::Mat frame = playback.Next(); !frame.empty(); frame = playback.Next())
      s->frames.push_back(frame.clone());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    s->ok = s->frames.size() == s->truth.frames.size();
    return s;
  }();
  return *sequence;
}

using ManagerFactory = std::function<std::unique_ptr<vucRUD_ObjectTrackingManager>()>;

/// Plays the sequence into a manager made by `make`, frame 0's picture as the keyframe.
void RunTracker(benchmark::State& state, const ManagerFactory& make) {
  const Sequence& s = FastSequence();
  if (!s.ok) return state.SkipWithError("no sequence");
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("vu_quillon_bench_context_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  cv::imwrite((folder / "keyframe_0.jpg").string(), s.frames[0]);
  vuTest::SequenceTarget target;
  target.keyframes = {0};
  std::ofstream((folder / "tracker.xml").string())
      << vuTest::SequenceTrackingXml(folder.string(), s.truth, {target}, 1, folder.string());
  vuTest::RegisteredXmlParser xml;
  vuTest::SetProcessCamera(s.truth.camera);
  vucTrackingContext context;
  if (!context.Load((folder / "tracker.xml").string())) return state.SkipWithError("no context");

  std::vector<double> errors, times;
  int lost = 0;
  const double msPerCount = ClockGetInverseFrequency() * 1000.0;
  for (auto _ : state) {
    state.PauseTiming();
    vuSrand(1);
    cv::theRNG() = cv::RNG();
    errors.clear();
    times.clear();
    lost = 0;
    std::unique_ptr<vucRUD_ObjectTrackingManager> manager = make();
    manager->CreateObjects(context);
    state.ResumeTiming();
    for (size_t k = 0; k < s.frames.size(); ++k) {
      const int64_t start = ClockGetCounter();
      manager->SwapFrames();
      cv::Mat current = cv::cvarrToMat(manager->GetCurrentFrame()->image);
      s.frames[k].copyTo(current);
      manager->ProcessFrame(-1);
      times.push_back((ClockGetCounter() - start) * msPerCount);
      vucRUD_ObjectTracking* object = manager->GetObject(0);
      if (!object->IsTracked() ||
          vuTest::PlaneCornerError(object->GetPose(), s.truth, s.truth.frames[k], &errors) > 10.0)
        ++lost;
    }
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
  const vusErrorSummary summary = SummariseErrors(errors);
  state.counters["median_px"] = summary.median;
  state.counters["p95_px"] = summary.p95;
  state.counters["lost"] = lost;
  state.counters["frame_time"] =
      benchmark::Counter(static_cast<double>(s.frames.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  state.counters["frame_median_ms"] = times[times.size() / 2];
  CameraBaseConfigRelease();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void BM_SharedTracker(benchmark::State& state) {
  RunTracker(state, [] { return std::make_unique<vucRUD_ObjectTrackingManager>(); });
}

void BM_QuillonTracker(benchmark::State& state) {
  RunTracker(state, &CreateQuillonTrackingManager);
}

BENCHMARK(BM_SharedTracker)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuillonTracker)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
