// RANSAC P3P: one run of ours followed by the refinement of its inliers,
// beside cv::solvePnPRansac (P3P samples), which refits its inliers at the
// end, on the same 500 matches with 30 % gross outliers and 0.3 px noise, at
// most 200 trials, 2 px threshold. Both adapt the trial count to the inlier
// ratio (99 % confidence). One thread each; each prints its pose error
// (rotation in degrees, translation relative to its length).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <random>
#include <vector>

#include "core/Base/vuRandom.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Minimizer/vuRUD_PoseProblem.h"
#include "tests/geometry/vuPoseTestData.h"
#include "tracker/RUD/Tracker/vuRansacFitP3P.h"

namespace {

struct RansacData {
  vuPoseTestData::Camera camera;
  vuPoseTestData::Pose pose;
  std::vector<vusPointMatch> matches;
  std::vector<cv::Point3d> object;
  std::vector<cv::Point2d> image;

  RansacData() {
    std::mt19937 rng(7);
    pose = vuPoseTestData::RandomPose(rng);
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

/// Pose error against the truth: rotation angle in degrees, translation error
/// relative to the true translation's length.
void PoseError(const RansacData& d, const double R[9], const double t[3], double& degrees,
               double& relative) {
  double trace = 0.0, dt = 0.0, n = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) trace += R[3 * k + i] * d.pose.R[3 * k + i];
  degrees = std::acos(std::max(-1.0, std::min(1.0, (trace - 1.0) / 2.0))) * 57.29577951308232;
  for (int i = 0; i < 3; ++i) {
    dt += (t[i] - d.pose.t[i]) * (t[i] - d.pose.t[i]);
    n += d.pose.t[i] * d.pose.t[i];
  }
  relative = std::sqrt(dt / n);
}

void BM_Ransac_Ours(benchmark::State& state) {
  cv::setNumThreads(1);
  const RansacData& d = Data();
  std::vector<vusPointMatch> matches = d.matches;
  vucRansacFitP3P model;
  model.SetIntrinsics(d.camera.fx, d.camera.fy, d.camera.cx, d.camera.cy);
  model.SetMaxTrials(200);
  model.SetDistanceThreshold(4.0);  // squared pixels
  FptProjectionMatrix start;
  start.fx = d.camera.fx;
  start.fy = d.camera.fy;
  start.cx = d.camera.cx;
  start.cy = d.camera.cy;
  vucRUD_PoseProblem problem(start);
  FptProjectionMatrix refined = start;
  vuSrand(1);
  double trials = 0, inliers = 0, degrees = 0, relative = 0;
  for (auto _ : state) {
    model.SetData(matches.data(), int(matches.size()));
    inliers += model.Run();
    trials += model.GetTrialCount();
    double R[9], t[3];
    model.GetBestPose(R, t);
    start.SetPose(R, t);
    problem.SetObservationsKF(matches.data(), int(matches.size()));  // the flagged inliers
    problem.Solve(refined, start);
    double a, b;
    PoseError(d, refined.R, refined.T, a, b);
    degrees += a;
    relative += b;
  }
  state.counters["trials"] = benchmark::Counter(trials, benchmark::Counter::kAvgIterations);
  state.counters["inliers"] = benchmark::Counter(inliers, benchmark::Counter::kAvgIterations);
  state.counters["rot_deg"] = benchmark::Counter(degrees, benchmark::Counter::kAvgIterations);
  state.counters["t_rel"] = benchmark::Counter(relative, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Ransac_Ours)->Unit(benchmark::kMicrosecond);

void BM_Ransac_OpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const RansacData& d = Data();
  const cv::Matx33d K(d.camera.fx, 0, d.camera.cx, 0, d.camera.fy, d.camera.cy, 0, 0, 1);
  cv::setRNGSeed(1);
  cv::Mat rvec, tvec;
  std::vector<int> found;
  double inliers = 0, degrees = 0, relative = 0;
  for (auto _ : state) {
    cv::solvePnPRansac(d.object, d.image, K, cv::noArray(), rvec, tvec, false, 200, 2.0f, 0.99,
                       found, cv::SOLVEPNP_P3P);
    inliers += found.size();
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    const double t[3] = {tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2)};
    double a, b;
    PoseError(d, R.val, t, a, b);
    degrees += a;
    relative += b;
  }
  state.counters["inliers"] = benchmark::Counter(inliers, benchmark::Counter::kAvgIterations);
  state.counters["rot_deg"] = benchmark::Counter(degrees, benchmark::Counter::kAvgIterations);
  state.counters["t_rel"] = benchmark::Counter(relative, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Ransac_OpenCV)->Unit(benchmark::kMicrosecond);

}  // namespace
