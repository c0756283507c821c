// Homography estimates against OpenCV on the same points: the least-squares
// estimate against findHomography (method 0), the four-point estimate
// against getPerspectiveTransform.

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

#include "geometry/Image/vuHomography.h"

namespace {

// Times homography estimation on point pairs made by sending random points through a known
// projective map and adding noise. MakePoints reseeds its generator on each call, so the project's
// estimator and its OpenCV counterpart get equal pairs for equal counts. Points are generated
// before the timed loops.
struct Points {
  std::vector<cv::Point2f> from, to;
};

Points MakePoints(int n) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> pos(0, 320);
  std::normal_distribution<float> noise(0, 0.5f);
  // Row-major, applied with a perspective divide: (100, 50) has the divisor 1 + 0.01 - 0.01 = 1
  // and maps to (115, 60). Over the 320 x 240 area the divisor stays between about 0.95 and 1.03,
  // well away from zero.
  const float truth[9] = {0.9f, 0.1f, 20, -0.05f, 1.1f, 10, 1e-4f, -2e-4f, 1};
  Points p;
  p.from.resize(n);
  for (auto& q : p.from) q = cv::Point2f(pos(rng), pos(rng) * 0.75f);
  cv::perspectiveTransform(p.from, p.to, cv::Mat(3, 3, CV_32F, const_cast<float*>(truth)));
  // Noise is added to the targets alone, so with more than four pairs no homography fits exactly
  // in general.
  for (auto& q : p.to) q += cv::Point2f(noise(rng), noise(rng));
  return p;
}

void BM_HomographyLeastSquares(benchmark::State& state) {
  const Points p = MakePoints(static_cast<int>(state.range(0)));
  homography h;
  for (auto _ : state) {
    // Loading the matches is part of the timed work, since findHomography also takes the full
    // point lists on each call.
    h.set_match_number(static_cast<int>(p.from.size()));
    for (size_t i = 0; i < p.from.size(); ++i)
      h.add_match(p.from[i].x, p.from[i].y, p.to[i].x, p.to[i].y);
    benchmark::DoNotOptimize(h.estimate());
  }
}
BENCHMARK(BM_HomographyLeastSquares)->Arg(20)->Arg(100)->Arg(500);

void BM_CvFindHomography(benchmark::State& state) {
  const Points p = MakePoints(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cv::findHomography(p.from, p.to, 0));
}
BENCHMARK(BM_CvFindHomography)->Arg(20)->Arg(100)->Arg(500);

void BM_HomographyFourPoints(benchmark::State& state) {
  // Four pairs give eight equations for eight unknowns, so the noise changes the answer but leaves
  // nothing to average out.
  const Points p = MakePoints(4);
  homography h;
  for (auto _ : state)
    benchmark::DoNotOptimize(h.estimate(p.from[0].x, p.from[0].y, p.to[0].x, p.to[0].y,
                                        p.from[1].x, p.from[1].y, p.to[1].x, p.to[1].y,
                                        p.from[2].x, p.from[2].y, p.to[2].x, p.to[2].y,
                                        p.from[3].x, p.from[3].y, p.to[3].x, p.to[3].y));
}
BENCHMARK(BM_HomographyFourPoints);

void BM_CvGetPerspectiveTransform(benchmark::State& state) {
  const Points p = MakePoints(4);
  for (auto _ : state) benchmark::DoNotOptimize(cv::getPerspectiveTransform(p.from, p.to));
}
BENCHMARK(BM_CvGetPerspectiveTransform);

}  // namespace
