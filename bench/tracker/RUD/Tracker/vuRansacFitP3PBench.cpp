// RANSAC P3P: one run of ours beside cv::solvePnPRansac (P3P) on the same
// 500 matches with 30 % gross outliers, at most 200 trials, 2 px threshold.
// Both adapt the trial count to the inlier ratio (99 % confidence); OpenCV
// also refits its consensus with EPnP at the end.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <random>
#include <vector>

#include "core/Base/vuRandom.h"
#include "tests/geometry/vuPoseTestData.h"
#include "tracker/RUD/Tracker/vuRansacFitP3P.h"

namespace {

struct RansacData {
  vuPoseTestData::Camera camera;
  std::vector<vusPointMatch> matches;
  std::vector<cv::Point3d> object;
  std::vector<cv::Point2d> image;

  RansacData() {
    std::mt19937 rng(7);
    const vuPoseTestData::Pose pose = vuPoseTestData::RandomPose(rng);
    matches = vuPoseTestData::Matches(rng, camera, pose, 500, 350, 0.3);
    std::shuffle(matches.begin(), matches.end(), rng);
    for (const vusPointMatch& m : matches) {
      object.emplace_back(m.X, m.Y, m.Z);
      image.emplace_back(m.u, m.v);
    }
  }
};

const RansacData& Data() {
  static const RansacData data;
  return data;
}

void BM_Ransac_Ours(benchmark::State& state) {
  const RansacData& d = Data();
  std::vector<vusPointMatch> matches = d.matches;
  vucRansacFitP3P model;
  model.SetIntrinsics(d.camera.fx, d.camera.fy, d.camera.cx, d.camera.cy);
  model.SetMaxTrials(200);
  model.SetDistanceThreshold(4.0);  // squared pixels
  vuSrand(1);
  double trials = 0, inliers = 0;
  for (auto _ : state) {
    model.SetData(matches.data(), int(matches.size()));
    inliers += model.Run();
    trials += model.GetTrialCount();
  }
  state.counters["trials"] = benchmark::Counter(trials, benchmark::Counter::kAvgIterations);
  state.counters["inliers"] = benchmark::Counter(inliers, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Ransac_Ours)->Unit(benchmark::kMicrosecond);

void BM_Ransac_OpenCV(benchmark::State& state) {
  const RansacData& d = Data();
  const cv::Matx33d K(d.camera.fx, 0, d.camera.cx, 0, d.camera.fy, d.camera.cy, 0, 0, 1);
  cv::setRNGSeed(1);
  cv::Mat rvec, tvec;
  std::vector<int> found;
  double inliers = 0;
  for (auto _ : state) {
    cv::solvePnPRansac(d.object, d.image, K, cv::noArray(), rvec, tvec, false, 200, 2.0f, 0.99,
                       found, cv::SOLVEPNP_P3P);
    inliers += found.size();
  }
  state.counters["inliers"] = benchmark::Counter(inliers, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Ransac_OpenCV)->Unit(benchmark::kMicrosecond);

}  // namespace
