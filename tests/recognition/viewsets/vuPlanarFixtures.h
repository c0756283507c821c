#pragma once
// Photograph-like fixtures for the recogniser's tests and benchmarks, made
// here: a textured grey image (multi-scale noise, shapes, gradients,
// text-like strokes) and camera-like views of it (perspective warp, blur,
// sensor noise, lighting change). Deterministic for a seed.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace vuPlanarFixtures {

/// A textured scene of width x height, 8-bit grey.
inline cv::Mat TexturedImage(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uni(0.f, 1.f);
  cv::Mat acc(height, width, CV_32F, cv::Scalar(0));
  // Multi-scale noise: coarse blobs to fine grain.
  float amplitude = 60.f;
  for (int cell = 64; cell >= 2; cell /= 2) {
    cv::Mat small(std::max(height / cell, 2), std::max(width / cell, 2), CV_32F);
    for (int y = 0; y < small.rows; ++y)
      for (int x = 0; x < small.cols; ++x) small.at<float>(y, x) = uni(rng) - 0.5f;
    cv::Mat up;
    cv::resize(small, up, acc.size(), 0, 0, cv::INTER_CUBIC);
    acc += up * amplitude;
    amplitude *= 0.7f;
  }
  // Illumination-like gradient.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) acc.at<float>(y, x) += 128.f + 30.f * (x - width / 2.f) / width;
  cv::Mat image;
  acc.convertTo(image, CV_8U);
  // Shapes of random grey levels.
  for (int i = 0; i < 40; ++i) {
    const cv::Point c(int(uni(rng) * width), int(uni(rng) * height));
    const int r = 4 + int(uni(rng) * width / 14);
    const int grey = int(uni(rng) * 255);
    if (i % 3 == 0)
      cv::circle(image, c, r, cv::Scalar(grey), i % 2 ? -1 : 2, cv::LINE_AA);
    else if (i % 3 == 1)
      cv::rectangle(image, c, c + cv::Point(r, r * 2 / 3), cv::Scalar(grey), i % 2 ? -1 : 2);
    else
      cv::ellipse(image, c, cv::Size(r, r / 2 + 1), uni(rng) * 180, 0, 360, cv::Scalar(grey),
                  -1, cv::LINE_AA);
  }
  // Text-like strokes.
  const char* words[] = {"Lorem", "ipsum", "42", "Quay", "Nord", "7b", "vox", "Atelier"};
  for (int i = 0; i < 14; ++i) {
    const cv::Point at(int(uni(rng) * width * 0.8f), int(20 + uni(rng) * (height - 20)));
    const double scale = 0.4 + uni(rng) * 0.9;
    const int grey = uni(rng) < 0.5f ? int(uni(rng) * 60) : 200 + int(uni(rng) * 55);
    cv::putText(image, words[i % 8], at, cv::FONT_HERSHEY_SIMPLEX + (i % 4), scale,
                cv::Scalar(grey), 1 + i % 2, cv::LINE_AA);
  }
  cv::GaussianBlur(image, image, cv::Size(3, 3), 0.6);
  return image;
}

/// Camera-like view: perspective warp by H (model to frame) into a frame of
/// the given size over a cluttered background, then blur, lighting and noise.
struct ViewDegradation {
  double blurSigma = 0.8;
  double gain = 1.0, offset = 0.0;
  double noiseSigma = 3.0;
};

inline cv::Mat RenderView(const cv::Mat& model, const cv::Matx33d& H, cv::Size size,
                          const cv::Mat& background, const ViewDegradation& d, uint32_t seed) {
  cv::Mat frame;
  if (background.empty())
    frame = cv::Mat(size, CV_8U, cv::Scalar(100));
  else
    cv::resize(background, frame, size);
  cv::warpPerspective(model, frame, cv::Mat(H), size, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  cv::Mat f;
  frame.convertTo(f, CV_32F);
  if (d.blurSigma > 0) cv::GaussianBlur(f, f, cv::Size(0, 0), d.blurSigma);
  // Lighting change: a gain, an offset and a soft horizontal falloff.
  for (int y = 0; y < f.rows; ++y)
    for (int x = 0; x < f.cols; ++x)
      f.at<float>(y, x) = float(f.at<float>(y, x) * d.gain * (1.0 - 0.15 * x / f.cols) + d.offset);
  if (d.noiseSigma > 0) {
    cv::Mat noise(f.size(), CV_32F);
    cv::theRNG().state = seed;
    cv::randn(noise, 0, d.noiseSigma);
    f += noise;
  }
  f.convertTo(frame, CV_8U);
  return frame;
}

/// Homography of a plane of the model's size seen by a camera: rotation in the
/// image plane `roll` (radians), tilt `tilt` about a random in-plane axis
/// `axis`, scale and the target centred at (cx, cy) of the frame.
inline cv::Matx33d ViewHomography(cv::Size model, double roll, double tilt, double axis,
                                  double scale, double cx, double cy) {
  const double f = 500.0;
  // Plane point (x, y) centred, rotated, placed at depth f / scale.
  const cv::Matx33d centre(1, 0, -model.width / 2.0, 0, 1, -model.height / 2.0, 0, 0, 1);
  const double ca = std::cos(axis), sa = std::sin(axis);
  const cv::Matx33d toAxis(ca, sa, 0, -sa, ca, 0, 0, 0, 1);
  const cv::Matx33d tiltR(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt),
                          std::cos(tilt));
  const cv::Matx33d rollR(std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0,
                          0, 0, 1);
  const cv::Matx33d R = rollR * toAxis.t() * tiltR * toAxis;
  const double z = f / scale;
  // Columns r1, r2, t of the plane-to-camera map, then the intrinsics.
  const cv::Matx33d Rt(R(0, 0), R(0, 1), 0, R(1, 0), R(1, 1), 0, R(2, 0), R(2, 1), z);
  const cv::Matx33d K(f, 0, cx, 0, f, cy, 0, 0, 1);
  cv::Matx33d H = K * Rt * centre;
  return H * (1.0 / H(2, 2));
}

inline cv::Point2d Apply(const cv::Matx33d& H, double x, double y) {
  const cv::Vec3d p = H * cv::Vec3d(x, y, 1);
  return {p[0] / p[2], p[1] / p[2]};
}

}  // namespace vuPlanarFixtures
