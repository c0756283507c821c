// Per-sample cost of quillon's filters on a pose history of 1,000 samples
// (Process then GetOutput at the next sample's time), beside the engine's
// pass-through filter, which is the only shared kind. The steady motion keeps
// every filter on its running path (no rejection, no restart).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "apps/quillon/engine/vuFilterContexts.h"
#include "apps/quillon/engine/vuMatrix.h"
#include "core/System/vuClock.h"
#include "video/Sampling/vuOperationPosed.h"
#include "video/Sampling/vuOperationVec3d.h"
#include "video/Sampling/vuPosed.h"
#include "video/Sampling/vuSampleHistory.h"

namespace {

// Feeds a synthetic motion, one sample at a time, through a filter and asks for the output one
// period ahead. The motion is built once, on the first call to Data(), which also sets up the
// clock and registers the filters; it therefore has to be called before a filter is created. The
// pose benchmarks differ only in the context they hand to RunFilter, while the Kalman benchmark
// repeats that loop with positions alone.
constexpr int kSamples = 1000;
constexpr double kPeriod = 0.02;  // seconds between samples

struct Setup {
  Setup() {
    // Has to precede the loop, which uses ClockTicksToSeconds to turn sample times into ticks.
    ClockInit(1e-6, kPeriod);
    QuillonRegisterFilters();
    for (int i = 0; i < kSamples; ++i) {
      const double s = i * kPeriod;
      vusPosed p;
      p.position[0] = std::sin(s);
      p.position[1] = 0.5 * s;
      p.position[2] = 2.0;
      const double v[3] = {0.1 * std::sin(s), 0.2 * s, 0.05};
      QuatdFromRotationVector(p.orientation, v);
      poses.push_back(p);
      // Dividing by the length of one tick can land just under a whole number, so the quotient is
      // rounded, not truncated. With microsecond ticks, sample 3 at 0.06 s becomes 60000.
      ticks.push_back(std::llround(s / ClockTicksToSeconds(1)));
    }
  }
  std::vector<vusPosed> poses;
  std::vector<int64_t> ticks;
};

const Setup& Data() {
  static const Setup setup;
  return setup;
}

void RunFilter(benchmark::State& state, const vucFilter::vucFilterCtxInit& context,
               vucOperationBase* op) {
  const Setup& data = Data();
  vucSampleHistory input(kSamples, op), output(1, op);
  // Process() takes no arguments, so the filter works on the histories given here. They are
  // declared before it and so are destroyed after it.
  std::unique_ptr<vucFilter> filter(vucFilter::Create(context, &input, &output, op));
  if (!filter) {
    state.SkipWithError("filter not made");
    return;
  }
  // GetSize() is in bytes; the buffer holds one output value as doubles.
  std::vector<double> value(op->GetSize() / sizeof(double));
  for (auto _ : state) {
    // The input history is reset to its size for each pass, but the filter object is kept, and the
    // time stamps begin again at zero.
    input.Resize(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      input.Push(&data.poses[i], data.ticks[i]);
      filter->Process();
      // ticks[0] is zero, so ticks[1] equals one period. Adding it gives the next sample's time
      // even for the last sample, where ticks[i + 1] would be out of bounds.
      filter->GetOutput(value.data(), data.ticks[i] + data.ticks[1]);
    }
    benchmark::DoNotOptimize(value.data());
  }
  // Counting samples, not passes, makes the reported rate a per-sample figure.
  state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_FilterRaw(benchmark::State& state) {
  RunFilter(state, vucFilter::vucFilterCtxInit(100, VU_FILTER_KIND_BASE),
            vucOperationPosed::Instance());
}

void BM_FilterKesh(benchmark::State& state) {
  vucFilterCtxKesh context;
  context.m_historySize = 100;
  context.m_windowCapacity = 10;
  context.m_thresholds = {1.0, 1.0};
  RunFilter(state, context, vucOperationPosed::Instance());
}

void BM_FilterExpSmoothing(benchmark::State& state) {
  vucFilterCtxExpSmoothing context;
  context.m_historySize = 100;
  // 1 / 0.02 gives 50 samples per second, matching the spacing of the generated history.
  context.m_sampleRate = 1.0 / kPeriod;
  RunFilter(state, context, vucOperationPosed::Instance());
}

void BM_FilterLowPass(benchmark::State& state) {
  vucFilterCtxLowPass context;
  context.m_historySize = 100;
  context.m_sampleRate = 1.0 / kPeriod;
  context.m_cutOff = 5.0;
  RunFilter(state, context, vucOperationPosed::Instance());
}

// The Kalman filter works on vectors: the positions of the same history.
void BM_FilterKalmanCV(benchmark::State& state) {
  vucFilterCtxKalmanCV context;
  context.m_sampleRate = 1.0 / kPeriod;
  const Setup& data = Data();
  // The operation has to match the data pushed below: three doubles of position, not a whole
  // vusPosed.
  vucOperationBase* op = vucOperationVec3d::Instance();
  vucSampleHistory input(kSamples, op), output(1, op);
  std::unique_ptr<vucFilter> filter(vucFilter::Create(context, &input, &output, op));
  double value[3];
  for (auto _ : state) {
    input.Resize(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      input.Push(data.poses[i].position, data.ticks[i]);
      filter->Process();
      filter->GetOutput(value, data.ticks[i] + data.ticks[1]);
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}

}  // namespace

BENCHMARK(BM_FilterRaw);
BENCHMARK(BM_FilterKesh);
BENCHMARK(BM_FilterExpSmoothing);
BENCHMARK(BM_FilterLowPass);
BENCHMARK(BM_FilterKalmanCV);
