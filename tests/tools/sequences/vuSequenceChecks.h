#pragma once
// Independent checks of rendered sequences: the target's frontal picture
// mapped onto four projected corners by OpenCV's own homography, compared
// with a grey frame inside the projected quadrilateral.

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace vuTest {

/// Normalised correlation between the frame and the target picture warped
/// to the corners (x+ y+, x- y+, x- y-, x+ y-), inside the quadrilateral
/// shrunk away from its edges; -1 when too few pixels lie inside.
inline double TargetAgreement(const cv::Mat& targetBgr, const std::vector<cv::Point2d>& corners,
                              const cv::Mat& grey) {
  cv::Mat target;
  cv::cvtColor(targetBgr, target, cv::COLOR_BGR2GRAY);
  const float w = static_cast<float>(target.cols), h = static_cast<float>(target.rows);
  const std::vector<cv::Point2f> from = {
      {w - 0.5f, -0.5f}, {-0.5f, -0.5f}, {-0.5f, h - 0.5f}, {w - 0.5f, h - 0.5f}};
  std::vector<cv::Point2f> to;
  for (int i = 0; i < 4; ++i) to.emplace_back(corners[i]);
  const cv::Mat H = cv::getPerspectiveTransform(from, to);
  cv::Mat warped;
  cv::warpPerspective(target, warped, H, grey.size(), cv::INTER_AREA);
  // Inner part of the quadrilateral: corners pulled 10% toward the centre.
  const cv::Point2f centre = (to[0] + to[1] + to[2] + to[3]) * 0.25f;
  std::vector<cv::Point> inner;
  for (const cv::Point2f& p : to) inner.emplace_back(centre + (p - centre) * 0.9f);
  cv::Mat mask = cv::Mat::zeros(grey.size(), CV_8U);
  cv::fillConvexPoly(mask, inner, cv::Scalar(255));
  if (cv::countNonZero(mask) < 100) return -1.0;
  cv::Mat a, b;
  warped.convertTo(a, CV_64F);
  grey.convertTo(b, CV_64F);
  cv::Scalar ma, sa, mb, sb;
  cv::meanStdDev(a, ma, sa, mask);
  cv::meanStdDev(b, mb, sb, mask);
  cv::Mat product = (a - ma[0]).mul(b - mb[0]);
  return cv::mean(product, mask)[0] / (sa[0] * sb[0] + 1e-12);
}

}  // namespace vuTest
