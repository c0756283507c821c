// Cost of measuring: a timer's start and stop pair and a frame advance of all
// 21 timers, which the tracking thread pays on every frame; and a statistics
// row recorded per frame.
#include <benchmark/benchmark.h>

#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"

namespace {

// No "Statistics" folder under the working directory: nothing is written.
void BM_ProfilerStartStop(benchmark::State& state) {
  vucProfiler* profiler = vucProfiler::Create();
  profiler->Configure(true, false);
  profiler->NextFrame();
  for (auto _ : state) {
    profiler->Start(vucProfilerSlot_InterestPoints);
    profiler->Stop(vucProfilerSlot_InterestPoints);
  }
  vucProfiler::Destroy();
}
BENCHMARK(BM_ProfilerStartStop);

void BM_ProfilerNextFrame(benchmark::State& state) {
  vucProfiler* profiler = vucProfiler::Create();
  profiler->Configure(true, false);
  for (auto _ : state) profiler->NextFrame();
  vucProfiler::Destroy();
}
BENCHMARK(BM_ProfilerNextFrame);

void BM_StatisticsFrame(benchmark::State& state) {
  bool created;
  vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, true, false);
  vusStatPoses poses;
  for (auto _ : state) {
    statistics->BeginFrame();
    statistics->Record(vucStatisticsCategory_TrackerInfo, 3);
    statistics->Record(vucStatisticsCategory_KeyFrame, vusStatInt4{{1, 200, 80, 60}});
    statistics->Record(vucStatisticsCategory_Minimization, poses);
  }
  vucTrackerStatistics::Destroy();
}
BENCHMARK(BM_StatisticsFrame);

}  // namespace
