/*
 * Computes the mean and deviation of a grey patch and uses them to normalise the correlation of
 * two patches, so that differences in brightness and contrast largely cancel out.
 */
#include "tracker/RUD/PointingDetection/vuRUD_PatchCorrelation.h"

#include <opencv2/core.hpp>

#include <cmath>

vusPatchStats PatchStatistics(const cv::Mat& image, int x, int y, int a) {
  const int b = a / 2;
  double sum = 0.0, sum2 = 0.0;
  for (int r = y - b; r <= y + b; ++r) {
    const uint8_t* row = image.ptr<uint8_t>(r);
    for (int c = x - b; c < x - b + a; ++c) {
      const double p = row[c];
      sum += p;
      sum2 += p * p;
    }
  }
  const double n = static_cast<double>(a) * a;
  vusPatchStats stats;
  stats.mean = sum / n;
  // Mean of squares minus squared mean; rounding can push it slightly below zero on a flat patch,
  // hence the guard before the square root.
  const double variance = sum2 / n - stats.mean * stats.mean;
  stats.deviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
  return stats;
}

double PatchCorrelation(const cv::Mat& imageA, int xa, int ya, const vusPatchStats& statsA,
                        const cv::Mat& imageB, int xb, int yb, const vusPatchStats& statsB, int a) {
  const double denominator = static_cast<double>(a) * a * statsA.deviation * statsB.deviation;
  // A flat patch has no deviation to divide by, and the negated test also catches NaN.
  if (!(denominator > 0.0)) return -1.0;
  const int e = a / 2;
  double s = 0.0;
  for (int i = -e; i <= e; ++i) {
    const uint8_t* rowA = imageA.ptr<uint8_t>(ya + i);
    const uint8_t* rowB = imageB.ptr<uint8_t>(yb + i);
    for (int j = -e; j < a - e; ++j)
      s += (rowB[xb + j] - statsB.mean) * (rowA[xa + j] - statsA.mean);
    // Gives up early, so the result depends on row order: a patch whose later rows would lift the
    // sum is still rejected.
    if (s < 0.0) return -1.0;
  }
  return s / denominator;
}
