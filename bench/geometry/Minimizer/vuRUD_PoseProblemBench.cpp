// One-frame refinement: ours beside cv::solvePnPRefineLM, 350 inliers with
// 0.3 px noise, the same perturbed start, 20 iterations at most.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <random>
#include <vector>

#include "geometry/Minimizer/vuRUD_PoseProblem.h"
#include "tests/geometry/vuPoseTestData.h"
#include "geometry/Geometry/FptProjectionMatrix.h"

namespace {

// Times the refinement of one camera pose from a deliberately displaced start, by the project's
// solver and by OpenCV. The constructor prepares the start and the noisy matches in both
// libraries' forms, so the two solve the same problem. Each pass begins again from that start;
// carrying on from the last result would time a problem already solved.
struct RefineData {
  vuPoseTestData::Camera camera;
  FptProjectionMatrix start;
  std::vector<vusPointMatch> matches;
  std::vector<cv::Point3d> object;
  std::vector<cv::Point2d> image;
  cv::Mat rvec0, tvec0;

  RefineData() {
    std::mt19937 rng(3);
    const vuPoseTestData::Pose pose = vuPoseTestData::RandomPose(rng);
    matches = vuPoseTestData::Matches(rng, camera, pose, 350, 350, 0.3);
    for (const vusPointMatch& m : matches) {
      object.emplace_back(m.X, m.Y, m.Z);
      image.emplace_back(m.u, m.v);
    }
    start.fx = camera.fx;
    start.fy = camera.fy;
    start.cx = camera.cx;
    start.cy = camera.cy;
    start.SetPose(pose.R, pose.t);
    double x, y, z, a, b, c;
    // The true pose is read back as position and angles so that small offsets can be added to each
    // of the six parameters.
    start.GetPositionEuler(x, y, z, a, b, c);
    start.SetPoseEuler(x + 0.05, y - 0.05, z + 0.2, a + 0.03, b - 0.02, c + 0.04);
    cv::Matx33d R;
    for (int i = 0; i < 9; ++i) R.val[i] = start.R[i];
    // Taken after the displacement, so OpenCV's rotation vector describes the same start as the
    // projection matrix.
    cv::Rodrigues(R, rvec0);
    tvec0 = (cv::Mat_<double>(3, 1) << start.T[0], start.T[1], start.T[2]);
  }
};

const RefineData& Data() {
  static const RefineData data;
  return data;
}

void BM_Refine_Ours(benchmark::State& state) {
  const RefineData& d = Data();
  vucRUD_PoseProblem problem(d.start);
  // The matches are handed over once, outside the timed loop; they belong to static data that
  // outlives the problem.
  problem.SetObservationsKF(d.matches.data(), int(d.matches.size()));
  FptProjectionMatrix out = d.start;
  for (auto _ : state) {
    problem.Solve(out, d.start);
    benchmark::DoNotOptimize(out.T[2]);
  }
}
BENCHMARK(BM_Refine_Ours)->Unit(benchmark::kMicrosecond);

void BM_Refine_OpenCV(benchmark::State& state) {
  const RefineData& d = Data();
  const cv::Matx33d K(d.camera.fx, 0, d.camera.cx, 0, d.camera.fy, d.camera.cy, 0, 0, 1);
  // Stops at 20 iterations or on the epsilon test, whichever comes first.
  const cv::TermCriteria criteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 20, FLT_EPSILON);
  cv::Mat rvec, tvec;
  for (auto _ : state) {
    // solvePnPRefineLM overwrites rvec and tvec with its result, so both are restored before each
    // solve.
    d.rvec0.copyTo(rvec);
    d.tvec0.copyTo(tvec);
    cv::solvePnPRefineLM(d.object, d.image, K, cv::noArray(), rvec, tvec, criteria);
    benchmark::DoNotOptimize(tvec.data);
  }
}
BENCHMARK(BM_Refine_OpenCV)->Unit(benchmark::kMicrosecond);

}  // namespace
