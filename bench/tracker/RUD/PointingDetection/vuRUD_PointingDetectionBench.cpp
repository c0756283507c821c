// One frame of pointing detection over the three-button print: rectifying
// the whole frontal view against only the buttons' neighbourhoods, with one
// button covered (its points are searched exhaustively and lost).
#include <benchmark/benchmark.h>

#include "tests/tracker/RUD/PointingDetection/vuPointingFixtures.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionCPU.h"

namespace {

using namespace vuPointingFixture;

void BM_PointingProcess(benchmark::State& state) {
  const bool optimized = state.range(0) != 0;
  const cv::Mat print = PrintTexture(600, 400);
  const vusKeyframeDesc kf = FrontalKeyframe(print);
  vucRUD_PointingDetectionCPU detector(optimized);
  detector.Setup(kf, kPlaneWidth, kPlaneHeight, CameraSet());
  double W = 0, H = 0;
  detector.GetReferenceSize(W, H);
  for (const Zone& z : kZones)
    detector.AddArea(int(W * z.u), int(H * z.v), int(W * z.w), int(H * z.h), 9, 13, 0.6, 0.6, 13,
                     0.01, 7, 0.6, z.name);
  const FptProjectionMatrix pose = Pose();
  cv::Mat frame = CameraFrame(print, pose);
  CoverZone(frame, print, pose, 1);
  IplImage header = cvIplImage(frame);
  int selected = -1;
  for (auto _ : state) {
    selected = detector.Process(&header, pose, 2);
    benchmark::DoNotOptimize(selected);
  }
  int points = 0;
  for (int i = 0; i < detector.GetAreaCount(); ++i) points += detector.GetArea(i)->GetPointCount();
  state.counters["points"] = points;
  state.counters["selected"] = selected;
}
BENCHMARK(BM_PointingProcess)->Arg(0)->Arg(1)->ArgName("optimizedCPU")->Unit(benchmark::kMillisecond);

}  // namespace
