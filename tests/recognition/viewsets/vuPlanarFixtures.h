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

/// A colour photograph-like picture of a dry-stone wall (BGR): irregular
/// stones of many greys and tints, shaded as lit from the top left, dark
/// joints, grain and lichen spots. Unlike TexturedImage its patches look alike
/// all over, as the stone, bark or gravel of a real photograph do.
inline cv::Mat StoneWall(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uni(0.f, 1.f);
  const int cell = std::max(8, width / 16);
  const int columns = width / cell + 2, rows = height / cell + 2;
  // One stone per cell of a grid, its centre anywhere in the cell's middle.
  std::vector<cv::Point2f> centre(static_cast<size_t>(columns) * rows);
  std::vector<cv::Vec3f> colour(centre.size());
  for (int gy = 0; gy < rows; ++gy)
    for (int gx = 0; gx < columns; ++gx) {
      const size_t i = static_cast<size_t>(gy) * columns + gx;
      const float jx = uni(rng), jy = uni(rng);
      centre[i] = cv::Point2f((gx - 1 + 0.15f + 0.7f * jx) * cell, (gy - 1 + 0.15f + 0.7f * jy) * cell);
      const float grey = 70 + 130 * uni(rng);
      const float warm = 18 * (uni(rng) - 0.5f), green = 10 * (uni(rng) - 0.5f);
      colour[i] = cv::Vec3f(grey - warm, grey + green, grey + warm);
    }
  // Per pixel: the nearest stone and the distance to the joint with the next one.
  cv::Mat label(height, width, CV_32S), joint(height, width, CV_32F);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int gx = x / cell + 1, gy = y / cell + 1;
      float d1 = 1e9f, d2 = 1e9f;
      int best = 0;
      for (int ny = std::max(gy - 2, 0); ny <= std::min(gy + 2, rows - 1); ++ny)
        for (int nx = std::max(gx - 2, 0); nx <= std::min(gx + 2, columns - 1); ++nx) {
          const size_t i = static_cast<size_t>(ny) * columns + nx;
          const float d = std::hypot(centre[i].x - x, centre[i].y - y);
          if (d < d1) d2 = d1, d1 = d, best = static_cast<int>(i);
          else if (d < d2) d2 = d;
        }
      label.at<int>(y, x) = best;
      joint.at<float>(y, x) = 0.5f * (d2 - d1);
    }
  // A rounded stone: height rises from its joints, then flattens.
  cv::Mat relief(height, width, CV_32F);
  const float rise = 0.35f * cell;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float t = std::min(joint.at<float>(y, x) / rise, 1.0f);
      relief.at<float>(y, x) = rise * std::sqrt(1.0f - (1.0f - t) * (1.0f - t));
    }
  cv::GaussianBlur(relief, relief, cv::Size(0, 0), 1.0);
  cv::Mat gx, gy;
  cv::Sobel(relief, gx, CV_32F, 1, 0, 3, 0.125);
  cv::Sobel(relief, gy, CV_32F, 0, 1, 3, 0.125);
  // Surface grain: two octaves of noise.
  cv::Mat grain(height, width, CV_32F, cv::Scalar(0));
  for (int step : {6, 2}) {
    cv::Mat small(height / step + 2, width / step + 2, CV_32F);
    for (int y = 0; y < small.rows; ++y)
      for (int x = 0; x < small.cols; ++x) small.at<float>(y, x) = uni(rng) - 0.5f;
    cv::Mat up;
    cv::resize(small, up, grain.size(), 0, 0, cv::INTER_CUBIC);
    grain += up * (step == 6 ? 40.f : 26.f);
  }
  cv::Mat picture(height, width, CV_32FC3);
  const cv::Vec3f light = cv::normalize(cv::Vec3f(-1.f, -1.f, 1.5f));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const cv::Vec3f n = cv::normalize(cv::Vec3f(-gx.at<float>(y, x), -gy.at<float>(y, x), 1.f));
      const float shade = 0.35f + 0.75f * std::max(n.dot(light), 0.f);
      const float j = joint.at<float>(y, x);
      const cv::Vec3f base = j < 1.2f ? cv::Vec3f(38, 40, 44) : colour[label.at<int>(y, x)];
      const float g = grain.at<float>(y, x);
      picture.at<cv::Vec3f>(y, x) = base * shade + cv::Vec3f(g, g, g);
    }
  // Lichen and stains.
  const int spots = width * height / 2000;
  for (int i = 0; i < spots; ++i) {
    const cv::Point c(int(uni(rng) * width), int(uni(rng) * height));
    const int r = 1 + int(uni(rng) * cell / 6);
    const bool pale = uni(rng) < 0.5f;
    const cv::Scalar tint = pale ? cv::Scalar(135, 175, 185) : cv::Scalar(40, 52, 48);
    cv::ellipse(picture, c, cv::Size(r, r / 2 + 1), uni(rng) * 180, 0, 360, tint, -1, cv::LINE_AA);
  }
  cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.6);
  cv::Mat out;
  picture.convertTo(out, CV_8UC3);
  return out;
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
