#pragma once
// Face pictures made by the tests: a grey frontal face drawn like a
// portrait photograph (hair, brows, eyes, nose and mouth shading), blurred
// and with sensor noise, on a lit background. The face cascade of the
// system's data package finds it at face widths of 80 pixels and more.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <string>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "recognition/Input/FaceTracking/vuFaceManager.h"

/// The frontal face cascade of the system's OpenCV data package.
inline std::string FaceCascadeFile() {
  return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
}

/// A W x H grey picture with a face of about fw pixels width centred at (cx, cy).
inline cv::Mat DrawFacePicture(int W, int H, int cx, int cy, int fw, uint64_t seed = 7) {
  cv::Mat img(H, W, CV_8UC1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img.at<uchar>(y, x) = cv::saturate_cast<uchar>(70 + 40 * x / W + 20 * y / H);
  const double s = fw / 100.0;
  auto P = [&](double dx, double dy) { return cv::Point(cvRound(cx + dx * s), cvRound(cy + dy * s)); };
  auto S = [&](double a, double b) { return cv::Size(cvRound(a * s), cvRound(b * s)); };
  cv::ellipse(img, P(0, -20), S(58, 70), 0, 0, 360, 40, -1);    // hair
  cv::ellipse(img, P(0, 80), S(30, 40), 0, 0, 360, 150, -1);    // neck
  cv::ellipse(img, P(0, 5), S(50, 65), 0, 0, 360, 185, -1);     // face
  cv::ellipse(img, P(0, -50), S(52, 22), 0, 180, 360, 40, -1);  // fringe
  for (int side = -1; side <= 1; side += 2) {
    cv::ellipse(img, P(side * 21, -17), S(15, 4), 0, 0, 360, 60, -1);  // brow
    cv::ellipse(img, P(side * 21, -4), S(12, 6), 0, 0, 360, 215, -1);  // eye white
    cv::circle(img, P(side * 21, -4), cvRound(5 * s), 45, -1);          // iris
    cv::ellipse(img, P(side * 21, 4), S(14, 5), 0, 0, 180, 165, -1);   // lower lid
    cv::ellipse(img, P(side * 45, 8), S(5, 14), 0, 0, 360, 160, -1);   // ear shade
  }
  cv::line(img, P(-4, 0), P(-7, 24), 160, std::max(1, cvRound(3 * s)));  // nose side
  cv::ellipse(img, P(0, 27), S(9, 4), 0, 0, 360, 120, -1);               // nostrils
  cv::ellipse(img, P(0, 45), S(18, 6), 0, 0, 360, 95, -1);               // mouth
  cv::ellipse(img, P(0, 50), S(16, 3), 0, 0, 180, 150, -1);              // lower lip
  cv::GaussianBlur(img, img, cv::Size(0, 0), 1.5 * s);
  cv::Mat noise(H, W, CV_16SC1);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, 4);
  cv::Mat wide;
  img.convertTo(wide, CV_16S);
  wide += noise;
  wide.convertTo(img, CV_8U);
  return img;
}

/// A 640 x 480 camera of focal length f (pixels), principal point in the centre.
inline FptProjectionMatrix VgaCamera(double f) {
  FptProjectionMatrix camera;
  camera.width = 640;
  camera.height = 480;
  camera.fx = camera.fy = f;
  camera.cx = 320;
  camera.cy = 240;
  return camera;
}

/// An IplImage header over the picture's pixels (the picture keeps them).
inline IplImage IplHeader(cv::Mat& picture) { return cvIplImage(picture); }

/// Fixture holding one use of the process-wide face manager for the test, so
/// that its tables can be read; the excluded faces are cleared at the end.
class vuFaceManagerUse : public ::testing::Test {
 protected:
  void SetUp() override { m = vucFaceManager::GetInstance(); }
  void TearDown() override {
    m->ClearExcludedFaces();
    vucFaceManager::ReleaseInstance();
  }
  vucFaceManager* m = nullptr;
};
