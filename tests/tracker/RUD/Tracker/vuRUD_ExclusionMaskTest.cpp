#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

namespace {

int CountZeros(const IplImage* image) {
  const cv::Mat m = cv::cvarrToMat(image);
  return int(m.total()) - cv::countNonZero(m);
}

TEST(vucRUD_ExclusionMask, RectanglesAndQuadsBlankTheirPolygonAndGiveTheirArea) {
  vucRUD_ExclusionMask mask;
  ASSERT_TRUE(mask.Create(320, 240, false));
  EXPECT_EQ(CountZeros(mask.GetMask()), 0);

  EXPECT_EQ(mask.ExcludeRect(0, 0, 160, 120), 19200);
  // The polygon fill takes both edges: columns 0..160 and rows 0..120.
  EXPECT_EQ(CountZeros(mask.GetMask()), 161 * 121);
  const cv::Mat m = cv::cvarrToMat(mask.GetMask());
  EXPECT_EQ(m.at<uint8_t>(120, 160), 0);
  EXPECT_EQ(m.at<uint8_t>(121, 160), 255);
  EXPECT_EQ(m.at<uint8_t>(120, 161), 255);

  EXPECT_EQ(mask.IncludeRect(0, 0, 160, 120), 19200);
  EXPECT_EQ(CountZeros(mask.GetMask()), 0);

  // An axis-aligned square of side 10, corners truncated to pixels.
  EXPECT_DOUBLE_EQ(mask.ExcludeQuad(200.9, 100.2, 210.9, 100.2, 210.9, 110.2, 200.9, 110.2), 100.0);
  EXPECT_EQ(CountZeros(mask.GetMask()), 11 * 11);
  EXPECT_EQ(m.at<uint8_t>(100, 200), 0);
  EXPECT_EQ(m.at<uint8_t>(110, 210), 0);
  // A rotated square (a diamond of diagonals 20): area 200.
  EXPECT_DOUBLE_EQ(mask.IncludeQuad(50, 40, 60, 50, 50, 60, 40, 50), 200.0);

  // A target corner projected from behind the camera lands far off: the
  // quadrilateral still covers the frame, nothing overflows.
  mask.ExcludeQuad(-1e15, -1e15, 1e15, -1e15, 1e15, 1e15, -1e15, std::nan(""));
  EXPECT_EQ(CountZeros(mask.GetMask()), 320 * 240);
}

TEST(vucRUD_ExclusionMask, FillKeepsThePreviousMask) {
  vucRUD_ExclusionMask mask;
  ASSERT_TRUE(mask.Create(64, 48, true));
  ASSERT_NE(mask.GetPreviousMask(), nullptr);
  mask.ExcludeRect(10, 10, 19, 19);
  mask.Fill(255);
  EXPECT_EQ(CountZeros(mask.GetMask()), 0);
  EXPECT_EQ(CountZeros(mask.GetPreviousMask()), 100);

  // Creating again replaces both images.
  ASSERT_TRUE(mask.Create(32, 24, false));
  EXPECT_EQ(mask.GetMask()->width, 32);
  EXPECT_EQ(mask.GetPreviousMask(), nullptr);
  EXPECT_FALSE(mask.Create(0, 24, false));
  EXPECT_EQ(mask.GetMask(), nullptr);
  mask.Fill(0);  // nothing to fill, no crash
  EXPECT_EQ(mask.ExcludeRect(0, 0, 2, 3), 6);
}

TEST(vucRUD_ExclusionMask, IntersectTakesTheCommonPart) {
  vucRUD_ExclusionMask mask;
  ASSERT_TRUE(mask.Create(40, 30, false));
  mask.ExcludeRect(0, 0, 9, 29);  // left ten columns
  cv::Mat other(30, 40, CV_8UC1, cv::Scalar(255));
  other.rowRange(0, 5).setTo(0);  // top five rows
  IplImage header = cvIplImage(other);
  EXPECT_TRUE(mask.Intersect(&header));
  EXPECT_EQ(CountZeros(mask.GetMask()), 10 * 30 + 30 * 5);

  cv::Mat small(10, 10, CV_8UC1, cv::Scalar(0));
  IplImage smallHeader = cvIplImage(small);
  EXPECT_FALSE(mask.Intersect(&smallHeader));
  EXPECT_FALSE(mask.Intersect(nullptr));
  EXPECT_EQ(CountZeros(mask.GetMask()), 10 * 30 + 30 * 5);
}

}  // namespace
