// quillon's tracker beside the shared tracker on one core, on the fast
// sequence of the tracker's benchmark (vuTrackerBenchSequence.h). Both track
// one planar target whose keyframe is frame 0 at its ground-truth pose: the
// shared tracking manager, and quillon's (its objects, keyframes manager,
// matcher and per-frame state machine).
//
// Counters: frame_time (seconds per frame, frames only), frame_median_ms,
// median_px and p95_px (plane-corner error over the tracked frames' corners),
// lost (frames not tracked, or with a corner more than 10 px off).
// VU_BENCH_FRAMES shortens the sequence.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "apps/quillon/tracker/vuQuillonTrackedObject.h"
#include "apps/quillon/tracker/vuQuillonTrackingManager.h"
#include "bench/tracker/RUD/Tracker/vuTrackerBenchSequence.h"
#include "core/System/vuClock.h"

namespace {

using vuBench::FastSequence;
using vuBench::Sequence;

using ManagerFactory = std::function<std::unique_ptr<vucRUD_ObjectTrackingManager>()>;

/// Plays the sequence into a manager made by `make`, frame 0's picture as the keyframe.
void RunTracker(benchmark::State& state, const ManagerFactory& make) {
  const Sequence& s = FastSequence();
  if (!s.ok) return state.SkipWithError("no sequence");
  const vuBench::TrackerSetup setup(s);
  if (!setup.ok) return state.SkipWithError("no context");

  std::vector<double> errors, times;
  int lost = 0;
  const double msPerCount = ClockGetInverseFrequency() * 1000.0;
  for (auto _ : state) {
    state.PauseTiming();
    vuBench::FreshRandom();
    errors.clear();
    times.clear();
    lost = 0;
    std::unique_ptr<vucRUD_ObjectTrackingManager> manager = make();
    manager->CreateObjects(setup.context);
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
