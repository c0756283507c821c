#pragma once
// Test frames of the measurement components: photograph-like grey frames of a
// cluttered target, and the same frame after a camera shift.

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"

/// A grey 320 x 240 photograph of a cluttered printed target taken from a
/// little farther away (the target picture shrunk to half its size), with the
/// camera's own noise.
inline vuIplImagePtr MakeMeasurementFrame(uint64_t seed) {
  const vuIplImagePtr large = MakeTargetImage(640, 480, 1, seed);
  IplImage* image = cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1);
  cv::Mat view = cv::cvarrToMat(image);
  cv::resize(cv::cvarrToMat(large.get()), view, view.size(), 0, 0, cv::INTER_AREA);
  cv::Mat noise(view.size(), CV_16SC1);
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 2);
  cv::Mat noisy;
  view.convertTo(noisy, CV_16SC1);
  noisy += noise;
  noisy.convertTo(view, CV_8UC1);
  return vuIplImagePtr(image);
}

/// The frame with its content moved by (dx, dy) whole pixels; the uncovered
/// border repeats the edge.
inline vuIplImagePtr ShiftFrame(const IplImage* frame, int dx, int dy) {
  IplImage* image = cvCreateImage(cvGetSize(frame), IPL_DEPTH_8U, 1);
  cv::Mat view = cv::cvarrToMat(image);
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::warpAffine(cv::cvarrToMat(frame), view, shift, view.size(), cv::INTER_NEAREST,
                 cv::BORDER_REPLICATE);
  return vuIplImagePtr(image);
}
