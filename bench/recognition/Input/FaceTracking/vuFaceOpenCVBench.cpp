// One frame of face detection on a 640 x 480 portrait: the cascade engine
// alone, and with the frontal test of the learning engine.
#include <benchmark/benchmark.h>

#include "recognition/Input/FaceTracking/vuFaceOpenCVFront.h"
#include "tests/recognition/Input/FaceTracking/vuFaceFixtures.h"

namespace {

template <class Engine>
void BM_FaceDetect(benchmark::State& state) {
  cv::Mat picture = DrawFacePicture(640, 480, 320, 240, 140);
  IplImage header = IplHeader(picture);
  Engine engine;
  engine.LoadFaceCascade(FaceCascadeFile());
  engine.SetIntParam(3);
  engine.SetDoubleParam1(0.6);
  engine.SetDoubleParam2(0.05);
  int found = 0;
  for (auto _ : state) {
    vucFaceExcludedList excluded;
    found += engine.DetectLandmarks(&header, excluded) ? 1 : 0;
  }
  state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK_TEMPLATE(BM_FaceDetect, vucFaceOpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FaceDetect, vucFaceOpenCVLearningFront)->Unit(benchmark::kMillisecond);

}  // namespace
