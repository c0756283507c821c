// The tracking thread's own share of a frame, without the tracker: publishing
// five tracked targets (status words, poses into their flows under the
// results lock) and the main thread's read of all five at a frame time.

#include <benchmark/benchmark.h>
#include <opencv2/core/core_c.h>

#include <vector>

#include "apps/marbrel/vuTrackingThread.h"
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

}  // namespace
