#pragma once
// Test helpers of the tracker's rendering and picking: photograph-like target
// images (shaded background, textured shapes, sensor noise, lens blur), image
// comparisons, cameras, rotations and a box mesh.

#include <opencv2/calib3d.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/vuMesh3D.h"

#include <cmath>
#include <memory>
#include "tests/support/vuTestCamera.h"

struct vusIplImageDeleter {
  void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using vuIplImagePtr = std::unique_ptr<IplImage, vusIplImageDeleter>;

/// A grey (channels 1) or colour (3) 8-bit picture of a printed target.
inline vuIplImagePtr MakeTargetImage(int width, int height, int channels, uint64_t seed = 7) {
  cv::RNG rng(seed);
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(60 + 80.0 * x / width),
                                              static_cast<uchar>(90 + 60.0 * y / height),
                                              static_cast<uchar>(120));
  for (int i = 0; i < 40; ++i) {
    const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    const int size = rng.uniform(width / 40 + 2, width / 8 + 4);
    if (i % 3 == 0)
      cv::circle(picture, centre, size, colour, cv::FILLED, cv::LINE_AA);
    else if (i % 3 == 1)
      cv::rectangle(picture, centre, centre + cv::Point(size, size / 2 + 1), colour, cv::FILLED);
    else
      cv::line(picture, centre, centre + cv::Point(size * 2, -size), colour, 2, cv::LINE_AA);
  }
  cv::Mat noise(height, width, CV_8UC3);
  rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(4));  // from the seed, not the global generator
  picture += noise;
  cv::GaussianBlur(picture, picture, cv::Size(5, 5), 1.2);
  if (channels == 1) cv::cvtColor(picture, picture, cv::COLOR_BGR2GRAY);
  IplImage* image = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
  cv::Mat view = cv::cvarrToMat(image);
  picture.copyTo(view);
  return vuIplImagePtr(image);
}

/// Mean absolute difference over a rectangle of two images of one format.
inline double MeanAbsDiff(const IplImage* a, const IplImage* b, cv::Rect area) {
  const cv::Mat ma = cv::cvarrToMat(a)(area), mb = cv::cvarrToMat(b)(area);
  cv::Mat diff;
  cv::absdiff(ma, mb, diff);
  const cv::Scalar m = cv::mean(diff);
  double sum = 0.0;
  for (int c = 0; c < ma.channels(); ++c) sum += m[c];
  return sum / ma.channels();
}

/// Camera record of width x height with focal f and the principal point at
/// the centre moved by (dx, dy).
inline vusCameraParameters TestCamera(int width, int height, double f, double dx = 0.0,
                                      double dy = 0.0, double aspect = 1.0) {
  return vuTest::Pinhole(width, height, f, f * aspect, width / 2.0 + dx, height / 2.0 + dy);
}

/// Rotation of a rotation vector, row-major.
inline void TestRotation(double rx, double ry, double rz, double R[9]) {
  cv::Mat r;
  cv::Rodrigues(cv::Vec3d(rx, ry, rz), r);
  for (int i = 0; i < 9; ++i) R[i] = r.at<double>(i / 3, i % 3);
}

/// Closed box 0.2 x 0.16 x 0.1 centred on the origin, two triangles per face.
inline vucMesh3D TestBoxMesh(uint32_t normalMode) {
  vucMesh3D mesh(8, 12, normalMode);
  for (uint32_t i = 0; i < 8; ++i)
    mesh.SetVertex(i, (i & 1) ? 0.1 : -0.1, (i & 2) ? 0.08 : -0.08, (i & 4) ? 0.05 : -0.05);
  const int32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                               {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  uint32_t t = 0;
  for (const auto& f : faces) {
    mesh.SetTriangle(t++, f[0], f[1], f[2]);
    mesh.SetTriangle(t++, f[0], f[2], f[3]);
  }
  mesh.ComputeFaceNormals();
  return mesh;
}
