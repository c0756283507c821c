#pragma once
// Synthetic poses and correspondences shared by the pose tests and benchmarks.

#include <cmath>
#include <random>
#include <vector>

#include "geometry/Minimizer/vuPointMatch.h"

namespace vuPoseTestData {

struct Camera {
  double fx = 500.0, fy = 480.0, cx = 320.0, cy = 240.0;
};

struct Pose {
  double R[9];
  double t[3];
};

/// A random rotation (unit quaternion drawn uniformly) and a translation that
/// puts the unit cube around the origin 4 to 8 units in front of the camera.
inline Pose RandomPose(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double q[4];
  double norm = 0.0;
  for (double& c : q) {
    c = n(rng);
    norm += c * c;
  }
  norm = std::sqrt(norm);
  for (double& c : q) c /= norm;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  Pose p;
  p.R[0] = 1 - 2 * (y * y + z * z);
  p.R[1] = 2 * (x * y - z * w);
  p.R[2] = 2 * (x * z + y * w);
  p.R[3] = 2 * (x * y + z * w);
  p.R[4] = 1 - 2 * (x * x + z * z);
  p.R[5] = 2 * (y * z - x * w);
  p.R[6] = 2 * (x * z - y * w);
  p.R[7] = 2 * (y * z + x * w);
  p.R[8] = 1 - 2 * (x * x + y * y);
  p.t[0] = 0.5 * u(rng);
  p.t[1] = 0.5 * u(rng);
  p.t[2] = 6.0 + 2.0 * u(rng);
  return p;
}

inline void Project(const Camera& c, const Pose& p, const double X[3], double& u, double& v) {
  const double xc = p.R[0] * X[0] + p.R[1] * X[1] + p.R[2] * X[2] + p.t[0];
  const double yc = p.R[3] * X[0] + p.R[4] * X[1] + p.R[5] * X[2] + p.t[1];
  const double zc = p.R[6] * X[0] + p.R[7] * X[1] + p.R[8] * X[2] + p.t[2];
  u = c.fx * xc / zc + c.cx;
  v = c.fy * yc / zc + c.cy;
}

/// count matches of model points in [-1, 1]^3; the first inlierCount are exact
/// projections (plus Gaussian noise of sigma pixels), the rest land at least
/// 30 pixels away from their true projection.
inline std::vector<vusPointMatch> Matches(std::mt19937& rng, const Camera& c, const Pose& p,
                                          int count, int inlierCount, double sigma = 0.0) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::normal_distribution<double> noise(0.0, sigma > 0.0 ? sigma : 1.0);
  std::vector<vusPointMatch> out(count);
  for (int i = 0; i < count; ++i) {
    vusPointMatch& m = out[i];
    m.flag = 1;
    m.X = u(rng);
    m.Y = u(rng);
    m.Z = u(rng);
    const double X[3] = {m.X, m.Y, m.Z};
    Project(c, p, X, m.u, m.v);
    if (i < inlierCount) {
      if (sigma > 0.0) {
        m.u += noise(rng);
        m.v += noise(rng);
      }
    } else {
      const double angle = 3.14159265358979 * u(rng);
      const double distance = 30.0 + 100.0 * (u(rng) + 1.0);
      m.u += distance * std::cos(angle);
      m.v += distance * std::sin(angle);
    }
  }
  return out;
}

/// Largest absolute difference of two poses' entries.
inline double PoseDistance(const double R1[9], const double t1[3], const double R2[9],
                           const double t2[3]) {
  double worst = 0.0;
  for (int i = 0; i < 9; ++i) worst = std::fmax(worst, std::fabs(R1[i] - R2[i]));
  for (int i = 0; i < 3; ++i) worst = std::fmax(worst, std::fabs(t1[i] - t2[i]));
  return worst;
}

}  // namespace vuPoseTestData
