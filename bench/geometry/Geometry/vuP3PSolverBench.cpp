// P3P: one solve of ours beside cv::solveP3P on the same correspondences.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <random>
#include <vector>

#include "geometry/Geometry/vuP3PSolver.h"
#include "tests/geometry/vuPoseTestData.h"

namespace {

// Measures pose solving from three correspondences, then from four, with the project's solver and
// OpenCV on shared problems. The constructor draws 64 random poses with a fixed seed and stores
// their matches twice, as vusPointMatch for the project's solver and as point vectors for OpenCV,
// so conversion stays out of the timed loops. Each benchmark walks the problems in the same order
// and wraps round, which averages over many geometries instead of timing a single one.
struct P3PData {
  vuPoseTestData::Camera camera;
  std::vector<std::vector<vusPointMatch>> problems;
  std::vector<std::vector<cv::Point3d>> object;
  std::vector<std::vector<cv::Point2d>> image;
  vucP3PSolver solver;

  P3PData() {
    std::mt19937 rng(42);
    vusCameraIntrinsics k;
    k.Set(camera.fx, camera.fy, camera.cx, camera.cy);
    // The member starts default-constructed and is replaced once the intrinsics are known; the
    // benchmarks then only read it.
    solver = vucP3PSolver(k);
    for (int i = 0; i < 64; ++i) {
      const vuPoseTestData::Pose p = vuPoseTestData::RandomPose(rng);
      problems.push_back(vuPoseTestData::Matches(rng, camera, p, 4, 4));
      object.emplace_back();
      image.emplace_back();
      // cv::solveP3P takes exactly three points, so the fourth match is left out here.
      for (int j = 0; j < 3; ++j) {
        const vusPointMatch& m = problems.back()[j];
        object.back().emplace_back(m.X, m.Y, m.Z);
        image.back().emplace_back(m.u, m.v);
      }
    }
  }
};

// The static is built on the first call, which each benchmark makes before its timed loop.
const P3PData& P3PCase() {
  static const P3PData data;
  return data;
}

void BM_P3P_Candidates_Ours(benchmark::State& state) {
  const P3PData& d = P3PCase();
  size_t i = 0;
  for (auto _ : state) {
    // The index wraps at 64: pass 64 uses problem 0 again and pass 65 problem 1.
    const std::vector<vusPointMatch>& m = d.problems[i++ % d.problems.size()];
    // Three correspondences allow up to four poses, hence room for four rotations and
    // translations.
    double R[4][9], t[4][3];
    benchmark::DoNotOptimize(d.solver.ComputeCandidatePoses(
        R, t, m[0].u, m[0].v, m[0].X, m[0].Y, m[0].Z, m[1].u, m[1].v, m[1].X, m[1].Y, m[1].Z,
        m[2].u, m[2].v, m[2].X, m[2].Y, m[2].Z));
    // Only the return value goes through DoNotOptimize; this barrier is there for the poses
    // written to R and t.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_P3P_Candidates_Ours);

void BM_P3P_Candidates_OpenCV(benchmark::State& state) {
  const P3PData& d = P3PCase();
  const cv::Matx33d K(d.camera.fx, 0, d.camera.cx, 0, d.camera.fy, d.camera.cy, 0, 0, 1);
  std::vector<cv::Mat> rvecs, tvecs;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % d.problems.size();
    benchmark::DoNotOptimize(
        cv::solveP3P(d.object[k], d.image[k], K, cv::noArray(), rvecs, tvecs, cv::SOLVEPNP_P3P));
  }
}
BENCHMARK(BM_P3P_Candidates_OpenCV);

// With the fourth correspondence choosing (the RANSAC fit step).
void BM_P3P_ComputePoses_Ours(benchmark::State& state) {
  const P3PData& d = P3PCase();
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<vusPointMatch>& m = d.problems[i++ % d.problems.size()];
    double R[9], t[3];
    benchmark::DoNotOptimize(d.solver.ComputePoses(
        R, t, m[0].u, m[0].v, m[0].X, m[0].Y, m[0].Z, m[1].u, m[1].v, m[1].X, m[1].Y, m[1].Z,
        m[2].u, m[2].v, m[2].X, m[2].Y, m[2].Z, m[3].u, m[3].v, m[3].X, m[3].Y, m[3].Z));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_P3P_ComputePoses_Ours);

// The same four correspondences through cv::solvePnP with SOLVEPNP_P3P, which
// also lets the fourth choose among the candidates (and checks its input and
// undistorts the points on the way), one thread.
void BM_P3P_ComputePoses_OpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const P3PData& d = P3PCase();
  const cv::Matx33d K(d.camera.fx, 0, d.camera.cx, 0, d.camera.fy, d.camera.cy, 0, 0, 1);
  // The shared vectors hold three points per problem, but SOLVEPNP_P3P needs four, so full sets
  // are built here before timing starts.
  std::vector<std::vector<cv::Point3d>> object(d.problems.size());
  std::vector<std::vector<cv::Point2d>> image(d.problems.size());
  for (size_t k = 0; k < d.problems.size(); ++k)
    for (const vusPointMatch& m : d.problems[k]) {
      object[k].emplace_back(m.X, m.Y, m.Z);
      image[k].emplace_back(m.u, m.v);
    }
  cv::Mat rvec, tvec;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % d.problems.size();
    // The false argument means rvec and tvec are pure outputs, so a pose left from the previous
    // pass is not used as a starting guess.
    benchmark::DoNotOptimize(
        cv::solvePnP(object[k], image[k], K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_P3P));
  }
}
BENCHMARK(BM_P3P_ComputePoses_OpenCV);

}  // namespace
