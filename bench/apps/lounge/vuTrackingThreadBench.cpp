// The tracking thread's own share of a frame, without the tracker: publishing
// five tracked targets (status words, poses through their filters under the
// results lock) and the main thread's read of all five at a frame time, or
// between the two newest frames once the histories are full.

#include <benchmark/benchmark.h>
#include <opencv2/core/core_c.h>

#include <vector>

#include "apps/lounge/vuTrackingThread.h"
#include "tracker/RUD/App/vuTrackingApp.h"

namespace {

void BM_PublishAndReadFiveTargets(benchmark::State& state) {
  vucTrackingThread thread;
  thread.Configure(0);
  thread.InitFlows();
  thread.SetTargetCount(5);
  thread.SetTargetReader([](int32_t i, vusTrackedObjectResult& r) {
    r.state = 3;
    r.pointedObject = i;
    r.T[2] = 40.0 + i;
    return true;
  });
  std::vector<uint8_t> grey(320 * 240, 128);
  IplImage header;
  cvInitImageHeader(&header, cvSize(320, 240), IPL_DEPTH_8U, 1);
  header.imageData = reinterpret_cast<char*>(grey.data());
  int32_t status[5];
  vusPosed poses[5];
  for (auto _ : state) {
    thread.ProcessFrame(&header);
    thread.ReadResults(0, status, poses);
    benchmark::DoNotOptimize(poses[4].position[2]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishAndReadFiveTargets);

void BM_ReadFiveTargetsBetweenFrames(benchmark::State& state) {
  vucTrackingThread thread;
  thread.Configure(0);
  thread.InitFlows();
  thread.SetTargetCount(5);
  const int32_t tracked = 0x40000000;
  int64_t t = 0;
  for (int frame = 0; frame < 2 * vucTrackingThread::kFlowCapacity; ++frame) {
    t = 50000 * frame;  // 20 tracked frames a second, in microsecond ticks
    for (int32_t i = 0; i < 5; ++i) {
      vusPosed pose = {{static_cast<double>(frame), 0, 40.0 + i}, {0, 0, 0, 1}};
      thread.GetPoseFlow(i).Push(t, &pose);
      thread.GetStatusFlow(i).Push(t, &tracked);
    }
  }
  int32_t status[5];
  vusPosed poses[5];
  for (auto _ : state) {
    thread.ReadResults(t - 20000, status, poses);  // a picture 20 ms older than the newest frame
    benchmark::DoNotOptimize(poses[4].position[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFiveTargetsBetweenFrames);

}  // namespace
