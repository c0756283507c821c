#pragma once
// Views of a planar card and of a box's front face rendered by the project's
// sequence tool at known poses, as a user's camera sees them: any tilt up to
// 60 degrees about any in-plane axis, roll, far and near, defocus, sensor
// noise and lighting changes, over the scene's own table or wall. Each view
// carries the homography from the model picture's pixels (centres at integer
// coordinates) to the frame's. Deterministic for a seed.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tools/sequences/vuSequenceScene.h"

namespace vuRecognitionScenes {

struct View {
  cv::Mat frame;  ///< 8-bit grey
  cv::Matx33d truth;
  double tilt = 0;  ///< degrees
};

struct Scene {
  std::string name;
  cv::Mat model;  ///< the target's picture, 8-bit grey
  std::vector<View> views;
  std::vector<cv::Mat> empty;  ///< frames of the same scene without the target in sight
};

/// The frame's homography of model pixels for a pose, through four model pixels.
inline cv::Matx33d TruthHomography(const vucSequenceScene& s, const vusSequencePose& pose,
                                   cv::Size model, double depth) {
  const vusSequenceSettings& st = s.GetSettings();
  const double w = st.planeWidth / 2, h = st.planeHeight / 2;
  const double W = model.width, H = model.height;
  std::vector<cv::Point2f> from, to;
  std::vector<cv::Point3d> points;
  const double px[4][2] = {{0, 0}, {W - 1, 0}, {W - 1, H - 1}, {0, H - 1}};
  for (const auto& p : px) {
    // Texture pixel (u, v) lies at top-left + ex (u + 0.5) / W + ey (v + 0.5) / H.
    points.emplace_back(-w + 2 * w * (p[0] + 0.5) / W, h - 2 * h * (p[1] + 0.5) / H, depth);
    from.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]));
  }
  for (const cv::Point2d& q : s.Project(pose, points))
    to.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
  return cv::Matx33d(cv::getPerspectiveTransform(from, to));
}

/// A camera pose seeing the target's front (normal +z) tilted by `tilt` about
/// the in-plane axis at angle `axis`, rolled by `roll`, the target's centre
/// `distance` away and shifted by (dx, dy) object units across the view.
inline vusSequencePose PoseOf(double tilt, double axis, double roll, double distance, double dx,
                              double dy, double depth) {
  // Rotation by `tilt` about the unit axis k = (kx, ky, 0) (Rodrigues).
  const double kx = std::cos(axis), ky = std::sin(axis), c = std::cos(tilt), s = std::sin(tilt);
  const cv::Matx33d tiltR(c + kx * kx * (1 - c), kx * ky * (1 - c), ky * s,
                          kx * ky * (1 - c), c + ky * ky * (1 - c), -kx * s,
                          -ky * s, kx * s, c);
  const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);  // object y up, z toward the camera
  const cv::Matx33d rollR(std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0,
                          0, 0, 1);
  const cv::Matx33d R = rollR * flip * tiltR;
  const cv::Vec3d centre = R * cv::Vec3d(0, 0, depth);
  vusSequencePose p;
  for (int i = 0; i < 9; ++i) p.R[i] = R.val[i];
  p.T = {dx - centre[0], dy - centre[1], distance - centre[2]};
  return p;
}

inline cv::Mat Grey(const cv::Mat& bgr) {
  cv::Mat g;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  return g;
}

/// Defocus, lighting (gain, offset, a soft falloff) and sensor noise.
inline cv::Mat Degrade(const cv::Mat& grey, std::mt19937& rng) {
  std::uniform_real_distribution<double> uni(0, 1);
  cv::Mat f;
  grey.convertTo(f, CV_32F);
  cv::GaussianBlur(f, f, cv::Size(0, 0), 0.3 + 1.0 * uni(rng));
  const double gain = 0.6 + 0.7 * uni(rng), offset = -25 + 50 * uni(rng);
  const double falloff = 0.3 * (uni(rng) - 0.5);
  for (int y = 0; y < f.rows; ++y) {
    float* row = f.ptr<float>(y);
    for (int x = 0; x < f.cols; ++x)
      row[x] = static_cast<float>(row[x] * gain * (1.0 + falloff * (x - f.cols / 2.0) / f.cols) +
                                  offset);
  }
  cv::Mat noise(f.size(), CV_32F);
  cv::RNG noiseRng(rng());
  noiseRng.fill(noise, cv::RNG::NORMAL, 0, 1 + 4 * uni(rng));
  f += noise;
  cv::Mat out;
  f.convertTo(out, CV_8U);
  return out;
}

/// `perTilt` views at each of the tilts (degrees), the target covering 35 to
/// 90 % of the frame's width (mostly inside it), and `empty` frames looking at
/// the table or wall beside the target. 320 x 240 frames.
inline Scene MakeScene(vueSequenceScene kind, uint32_t seed, const std::vector<double>& tilts,
                       int perTilt, int empty) {
  vusSequenceSettings st;
  st.scene = kind;
  st.seed = seed;
  st.textureWidth = 400;
  st.supersample = 2;
  const vucSequenceScene scene(st);
  Scene out;
  out.name = kind == vueSequenceScene::Planar ? "card" : "box";
  out.model = Grey(scene.GetTargetImage());
  const double depth = kind == vueSequenceScene::Planar ? 0.0 : st.boxDepth / 2;
  const double fx = scene.GetCamera().fx;
  std::mt19937 rng(seed * 7919u + 1);
  std::uniform_real_distribution<double> uni(0, 1);
  for (double tilt : tilts) {
    for (int i = 0; i < perTilt;) {
      const double t = (tilt + 4 * (uni(rng) - 0.5)) * CV_PI / 180;
      const double axis = uni(rng) * CV_PI, roll = (uni(rng) - 0.5) * CV_PI;
      const double fraction = 0.35 + 0.55 * uni(rng);
      const double distance = fx * st.planeWidth / (fraction * st.width);
      const double spread = distance * st.width / fx * (1 - fraction) * 0.4;
      const vusSequencePose pose = PoseOf(std::max(t, 0.0), axis, roll, distance,
                                          spread * (uni(rng) - 0.5), spread * (uni(rng) - 0.5), depth);
      if (scene.VisibleFraction(pose) < 0.85) continue;
      View v;
      v.frame = Degrade(Grey(scene.RenderClean(pose)), rng);
      v.truth = TruthHomography(scene, pose, out.model.size(), depth);
      v.tilt = tilt;
      out.views.push_back(std::move(v));
      ++i;
    }
  }
  for (int i = 0; i < empty;) {
    // The camera looks beside the target: the table or the wall only.
    const double distance = fx * st.planeWidth / (0.5 * st.width);
    const double side = (i % 2 ? 1 : -1) * (2.0 + uni(rng)) * st.planeWidth;
    const vusSequencePose pose = PoseOf(uni(rng) * 0.6, uni(rng) * CV_PI, (uni(rng) - 0.5) * 1.5,
                                        distance, side, (uni(rng) - 0.5) * st.planeHeight, depth);
    if (scene.VisibleFraction(pose) > 0.0) continue;
    out.empty.push_back(Degrade(Grey(scene.RenderClean(pose)), rng));
    ++i;
  }
  return out;
}

/// Worst distance, in frame pixels, between the model picture's corners mapped
/// by an estimate and by the truth.
inline double WorstCornerError(const cv::Matx33d& estimate, const cv::Matx33d& truth,
                               cv::Size model) {
  const double c[4][2] = {{0, 0},
                          {model.width - 1.0, 0},
                          {model.width - 1.0, model.height - 1.0},
                          {0, model.height - 1.0}};
  double worst = 0;
  for (const auto& p : c) {
    const cv::Vec3d a = estimate * cv::Vec3d(p[0], p[1], 1), b = truth * cv::Vec3d(p[0], p[1], 1);
    if (!(a[2] > 0)) return 1e9;
    worst = std::max(worst, std::hypot(a[0] / a[2] - b[0] / b[2], a[1] / a[2] - b[1] / b[2]));
  }
  return worst;
}

}  // namespace vuRecognitionScenes
