// Planar pose from one view's correspondences: the camera augmentation
// (least-squares homography, closed-form pose, 4 Levenberg-Marquardt steps)
// next to OpenCV's planar solver (solvePnP with IPPE), one thread each, on the
// same 63 points with 0.7 px noise over 16 poses of a 200 x 150 target.
// Counter: the mean rotation error against the true pose, in degrees.

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <random>
#include <vector>

#include "geometry/Image/vuHomography.h"
#include "recognition/calib/vuCamAugmentation.h"
#include "recognition/calib/vuRigidTransforms.h"

namespace {

// Row-major intrinsics: focal length 400, centre (160, 120). The projection in Views() and K in
// the solvePnP run repeat these numbers, so change all three together.
const float kK[9] = {400, 0, 160, 0, 400, 120, 0, 0, 1};
const float kR[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
const float kT[3] = {0, 0, 0};

// The pose is exact while the points carry the noise, so R serves as the truth for both solvers.
struct CalibView {
  cv::Matx33d R;  // plane to camera
  cv::Vec3d t;
  std::vector<CamPoint> points;
};

// Built once from a fixed seed, so both benchmarks solve identical noisy points.
const std::vector<CalibView>& Views() {
  static const std::vector<CalibView> views = [] {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(-0.5, 0.5);
    std::normal_distribution<double> noise(0.0, 0.7);
    std::vector<CalibView> out;
    for (int i = 0; i < 16; ++i) {
      CalibView v;
      cv::Mat R;
      cv::Rodrigues(cv::Vec3d(angle(rng), angle(rng), angle(rng)), R);
      v.R = cv::Matx33d(R);
      // Centres the target near the optical axis: without rotation or jitter, plane point (100,
      // 75) lands at (0, 0, 550), which projects to (160, 120). The jitter is at most 30 per axis,
      // which keeps every depth positive for the division below.
      v.t = cv::Vec3d(-100, -75, 550) + cv::Vec3d(angle(rng), angle(rng), angle(rng)) * 60;
      for (int y = 0; y <= 150; y += 25)
        for (int x = 0; x <= 200; x += 25) {
          const cv::Vec3d c = v.R * cv::Vec3d(x, y, 0) + v.t;
          v.points.push_back({400 * c[0] / c[2] + 160 + noise(rng), 400 * c[1] / c[2] + 120 + noise(rng),
                              double(x), double(y)});
        }
      out.push_back(v);
    }
    return out;
  }();
  return views;
}

// The angle of the relative rotation: Rodrigues turns a^T b into an axis scaled by its angle in
// radians, so the norm is that angle. Equal rotations give 0, and 0.01 rad gives about 0.57.
double AngleDegrees(const cv::Matx33d& a, const cv::Matx33d& b) {
  cv::Mat r;
  cv::Rodrigues(cv::Mat(a.t() * b), r);
  return cv::norm(r) * 180 / CV_PI;
}

void BM_CamAugmentation(benchmark::State& state) {
  CamAugmentation a;
  a.AddCamera(320, 240, kK, kR, kT);
  double error = 0;
  int64_t poses = 0;
  for (auto _ : state) {
    for (const CalibView& v : Views()) {
      homography h;
      h.set_match_number(static_cast<int>(v.points.size()));
      for (const CamPoint& p : v.points) h.add_match(float(p.x), float(p.y), float(p.u), float(p.v));
      h.estimate();
      // The camera is added once and kept, but the previous view's homography must go before this
      // one is added.
      a.ClearHomographies();
      a.AddViewHomography(v.points, &h);
      a.EstimatePose(4, 0.0001);
      cv::Mat P;
      // Camera after object gives plane to camera, the same frame as v.R.
      ComposeTransforms(a.GetCameraTransform(0), a.GetObjectTransform(), P);
      cv::Matx33d R;
      // Copies only the rotation part, row by row: i = 5 reads row 1, column 2.
      for (int i = 0; i < 9; ++i) R.val[i] = P.at<double>(i / 3, i % 3);
      error += AngleDegrees(R, v.R);
      ++poses;
    }
  }
  state.counters["rotation_error_deg"] = error / std::max<int64_t>(poses, 1);
  state.SetItemsProcessed(poses);
}
BENCHMARK(BM_CamAugmentation);

void BM_OpenCvSolvePnPIppe(benchmark::State& state) {
  const cv::Mat K = (cv::Mat_<double>(3, 3) << 400, 0, 160, 0, 400, 120, 0, 0, 1);
  double error = 0;
  int64_t poses = 0;
  for (auto _ : state) {
    for (const CalibView& v : Views()) {
      std::vector<cv::Point3f> plane;
      std::vector<cv::Point2f> image;
      for (const CamPoint& p : v.points) {
        // IPPE needs coplanar points, hence the zero z.
        plane.emplace_back(float(p.x), float(p.y), 0.f);
        image.emplace_back(float(p.u), float(p.v));
      }
      cv::Mat rvec, tvec, R;
      cv::solvePnP(plane, image, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE);
      cv::Rodrigues(rvec, R);
      error += AngleDegrees(cv::Matx33d(R), v.R);
      ++poses;
    }
  }
  state.counters["rotation_error_deg"] = error / std::max<int64_t>(poses, 1);
  state.SetItemsProcessed(poses);
}
BENCHMARK(BM_OpenCvSolvePnPIppe);

}  // namespace
