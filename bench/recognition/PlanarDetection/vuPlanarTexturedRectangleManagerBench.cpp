// One 320x240 frame searched for four targets through the recogniser manager:
// four handles of one group with equal frame settings (the frame's keypoints
// and patches computed once) against four handles of four groups (computed
// four times). Counter: keypoint computations per frame.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "core/Base/vuRandom.h"
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleManager.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"

namespace {

using namespace vuPlanarFixtures;

void BM_FourTargetsOneFrame(benchmark::State& state) {
  const bool shared = state.range(0) != 0;
  const cv::Mat model = TexturedImage(200, 150, 17);
  ViewDegradation d;
  const cv::Mat frame = RenderView(model, ViewHomography(model.size(), 0.4, 0.3, 1.0, 1.0, 160, 120),
                                   cv::Size(320, 240), cv::Mat(), d, 3);
  vucPlanarTexturedRectangleManager m;
  int32_t handles[4];
  for (int i = 0; i < 4; ++i) {
    handles[i] = m.CreatePlanarRecognizer(shared ? 0 : i, false);
    m.SetViewsNumber(handles[i], 60);
    m.SetSampleNumberForRefining(handles[i], 300);
    m.SetPatchSize(handles[i], 24);
    vuSrand(5);
    m.loadFromCacheOrBuild(handles[i], true, false, &model, "", nullptr, 24, 150, 3, 8, 3, nullptr,
                           nullptr);
  }
  int32_t frameNumber = 0;
  for (auto _ : state) {
    ++frameNumber;
    for (int32_t h : handles) benchmark::DoNotOptimize(m.Detect(h, frame, frameNumber, nullptr));
  }
  int32_t preparations = 0;
  for (int i = 0; i < (shared ? 1 : 4); ++i) preparations += m.GetFramePreparations(handles[i]);
  state.counters["keypoint_passes_per_frame"] = double(preparations) / std::max(frameNumber, 1);
}
BENCHMARK(BM_FourTargetsOneFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
