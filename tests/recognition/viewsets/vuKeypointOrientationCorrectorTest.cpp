#include "recognition/viewsets/vuKeypointOrientationCorrector.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <string>

#include "recognition/viewsets/vuAffineImageGenerator.h"
#include "recognition/viewsets/vuImagePyramid.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"
#include "tests/support/vuConsoleCapture.h"

namespace {

cv::Mat Ramp(int w, int h) {
  cv::Mat m(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>((x * 7 + y * 13) % 256);
  return m;
}

TEST(vuKeypointOrientationCorrector, DirectionTableCoversTheCircleIn18Steps) {
  struct Case {
    int gy, gx, step;
  } cases[] = {{0, 0, -1},    {0, -10, 17}, {0, 10, 9},   {10, 0, 14}, {-10, 0, 4},
               {-1, -100, 0}, {1, -100, 17}, {10, 10, 11}, {-10, 10, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(keypoint_orientation_corrector::direction_step(c.gy, c.gx), c.step)
        << c.gy << "," << c.gx;
}

TEST(vuKeypointOrientationCorrector, StepZeroOffsetsRoundHalvesTowardTheCentre) {
  keypoint_orientation_corrector corrector(100, 100, 32, 1);
  EXPECT_EQ(corrector.window_size(), 32);
  EXPECT_EQ(corrector.weight(16, 16), 100);
  const cv::Mat image = Ramp(100, 100);
  cv::Mat patch(32, 32, CV_8U, cv::Scalar(0));
  corrector.rotate_patch(image, 50, 50, patch, 0, 0);
  // Column 13 is 3 left of the centre (16) and reads 2 left of the keypoint
  // (-2.5 truncates to -2); columns right of the centre read their own column.
  EXPECT_EQ(patch.at<uint8_t>(16, 13), image.at<uint8_t>(50, 48));
  EXPECT_EQ(patch.at<uint8_t>(16, 19), image.at<uint8_t>(50, 53));
  EXPECT_EQ(patch.at<uint8_t>(20, 16), image.at<uint8_t>(54, 50));
  // Half a turn (step 9) reads the point mirrored about the keypoint
  // (10 right of the centre: -10 + 0.5 truncates to -9).
  corrector.rotate_patch(image, 50, 50, patch, 9, 0);
  EXPECT_EQ(patch.at<uint8_t>(16, 26), image.at<uint8_t>(50, 41));
  // Near the border the pixels that read outside keep their value.
  patch.setTo(3);
  corrector.rotate_patch(image, 2, 2, patch, 0, 0);
  EXPECT_EQ(patch.at<uint8_t>(0, 0), 3);
  EXPECT_EQ(patch.at<uint8_t>(16, 16), image.at<uint8_t>(2, 2));
}

TEST(vuKeypointOrientationCorrector, UniformGradientGivesOneStepAndRotatesWithTheImage) {
  keypoint_orientation_corrector corrector(200, 200, 32, 1);
  cv::Mat image(200, 200, CV_8U);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) image.at<uint8_t>(y, x) = static_cast<uint8_t>(x + y / 2);
  cv::Mat gx, gy;
  keypoint_orientation_corrector::compute_gradients(image, gx, gy);
  const int step = corrector.estimate_orientation(gx, gy, 60, 60);
  for (int y = 40; y < 160; y += 17)
    for (int x = 40; x < 160; x += 13) EXPECT_EQ(corrector.estimate_orientation(gx, gy, x, y), step);

  // A textured image turned by 90 degrees gives steps about 4.5 further
  // (20-degree bins; the window is one pixel off-centre).
  cv::Mat tex = vuPlanarFixtures::TexturedImage(200, 200, 3);
  cv::GaussianBlur(tex, tex, cv::Size(3, 3), 0);  // as pyramid levels are
  cv::Mat turned;
  cv::rotate(tex, turned, cv::ROTATE_90_CLOCKWISE);
  cv::Mat ax, ay, bx, by;
  keypoint_orientation_corrector::compute_gradients(tex, ax, ay);
  keypoint_orientation_corrector::compute_gradients(turned, bx, by);
  int agree = 0, total = 0;
  for (int y = 40; y < 160; y += 20)
    for (int x = 40; x < 160; x += 20) {
      const int s1 = corrector.estimate_orientation(ax, ay, x, y);
      // (x, y) goes to (199 - y, x) under a clockwise quarter turn.
      const int s2 = corrector.estimate_orientation(bx, by, 199 - y, x);
      const int diff = (s2 - s1 + 18) % 18;
      ++total;
      if (diff >= 3 && diff <= 6) ++agree;
    }
  EXPECT_GE(agree, total * 7 / 10);  // arbitrary points, not keypoints
}

// The checkerboard estimate reads the window cells whose column plus row is
// even and ends a row at its first zero weight: with P = 32 the even rows
// start on a zero weight (the window's left edge) and read nothing, the odd
// rows next to the centre run their whole length.
TEST(vuKeypointOrientationCorrector, CheckerboardEstimateReadsHalfTheWindowAndEndsRowsAtZeroWeight) {
  keypoint_orientation_corrector corrector(100, 100, 32, 1);
  ASSERT_EQ(corrector.window_size(), 32);
  ASSERT_EQ(corrector.weight(0, 16), 0);
  ASSERT_GT(corrector.weight(1, 15), 0);
  struct Case {
    int i, j;  // window column and row (the keypoint at 16, 16)
    bool full, checkerboard;
  } cases[] = {
      {16, 16, true, false},  // the centre: its row ended at column 0
      {17, 15, true, true},   // odd row, odd column
      {31, 17, true, true},   // odd row, to its far end
      {16, 15, true, false},  // off the checkerboard
      {17, 13, true, false},  // odd row that starts on a zero weight
  };
  const int x = 50, y = 50;
  for (const Case& c : cases) {
    cv::Mat gx(100, 100, CV_16S, cv::Scalar(0)), gy(100, 100, CV_16S, cv::Scalar(0));
    gx.at<int16_t>(y + c.j - 16, x + c.i - 16) = 400;  // step 9
    corrector.estimate_orientation(gx, gy, x, y);
    EXPECT_EQ(corrector.histogram()[9] > 0, c.full) << c.i << "," << c.j;
    corrector.estimate_orientation_checkerboard(gx, gy, x, y);
    EXPECT_EQ(corrector.histogram()[9] > 0, c.checkerboard) << c.i << "," << c.j;
  }
  // A uniform gradient gives the full estimate's step, near the border too.
  const cv::Mat gx(100, 100, CV_16S, cv::Scalar(400)), gy(100, 100, CV_16S, cv::Scalar(-200));
  const int step = corrector.estimate_orientation(gx, gy, 50, 50);
  for (const cv::Point p : {cv::Point(50, 50), cv::Point(3, 90)})
    EXPECT_EQ(corrector.estimate_orientation_checkerboard(gx, gy, p.x, p.y), step);
}

TEST(vuKeypointOrientationCorrector, OtherDepthsLeaveThePatchAndLog) {
  keypoint_orientation_corrector corrector(64, 64, 16, 1);
  cv::Mat image(64, 64, CV_8U, cv::Scalar(9));
  cv::Mat patch(16, 16, CV_16S, cv::Scalar(-4));
  vuConsoleCapture console;
  corrector.rotate_patch(image, 32, 32, patch, 0, 0);
  EXPECT_EQ(cv::countNonZero(patch != -4), 0);
  // On standard error, with the IplImage depths (8 bits unsigned, 16 signed).
  EXPECT_EQ(console.Error(),
            "keypoint_orientation_corrector::rotate_patch invalid depths\ndepth 1 = 8\n"
            "depth 2 = " + std::to_string(static_cast<int>(IPL_DEPTH_16S)) + "\n");
  // 16-bit image and patch work through the same tables.
  cv::Mat wide(64, 64, CV_16S, cv::Scalar(-300));
  corrector.rotate_patch(wide, 32, 32, patch, 3, 0);
  EXPECT_EQ(patch.at<int16_t>(8, 8), -300);
}

TEST(vuKeypointOrientationCorrector, ExtractPatchStoresTheOrientationAndCutsAroundTheKeypoint) {
  const cv::Mat tex = vuPlanarFixtures::TexturedImage(160, 120, 5);
  gradient_pyramid pyramid(160, 120, 2);
  ASSERT_TRUE(pyramid.build(tex, 3));
  keypoint_orientation_corrector corrector(160, 120, 32, 2);
  example_patch e(32);
  e.point.u = 40.3f;
  e.point.v = 30.6f;
  e.point.level = 1;
  ExtractPatch(false, &corrector, e, pyramid);
  EXPECT_EQ(cv::countNonZero(*e.patch != pyramid.image()[1](cv::Rect(24, 14, 32, 32))), 0);
  ExtractPatch(true, &corrector, e, pyramid);
  const int step = corrector.estimate_orientation(pyramid.dx(1), pyramid.dy(1), 40, 30);
  EXPECT_FLOAT_EQ(e.point.orientation, step * 2 * 3.14159f / 18);
  cv::Mat expected(32, 32, CV_8U, cv::Scalar(0));
  corrector.rotate_patch(pyramid.image()[1], 40, 31, expected, step, 1);
  EXPECT_EQ(cv::countNonZero(*e.patch != expected), 0);
  // correct() maps every step's angle back to that step.
  for (int s = 0; s < 18; ++s) {
    cv::Mat a(32, 32, CV_8U, cv::Scalar(0)), b(32, 32, CV_8U, cv::Scalar(0));
    corrector.correct(pyramid.image()[0], 80, 60, a, s * 2 * 3.14159f / 18, 0);
    corrector.rotate_patch(pyramid.image()[0], 80, 60, b, s, 0);
    EXPECT_EQ(cv::countNonZero(a != b), 0) << s;
  }
}

TEST(vuKeypointOrientationCorrector, MappedDirectionsGiveTheSameStepsAndPatches) {
  // Every pixel of every level, borders included, with strong and faint
  // gradients (a faint one rounds to no vote); then a pyramid of another size.
  for (const cv::Size size : {cv::Size(160, 120), cv::Size(97, 61)}) {
    cv::Mat tex = vuPlanarFixtures::TexturedImage(size.width, size.height, 8);
    tex(cv::Rect(0, 0, size.width / 3, size.height / 3)) /= 16;
    gradient_pyramid pyramid(size.width, size.height, 3);
    ASSERT_TRUE(pyramid.build(tex, 3));
    keypoint_orientation_corrector corrector(size.width, size.height, 32, 3);
    corrector.map_directions(pyramid);
    int differences = 0;
    for (int level = 0; level < 3; ++level)
      for (int y = 0; y < pyramid.height(level); ++y)
        for (int x = 0; x < pyramid.width(level); ++x)
          differences += corrector.estimate_mapped_orientation(level, x, y) !=
                         corrector.estimate_orientation(pyramid.dx(level), pyramid.dy(level), x, y);
    EXPECT_EQ(differences, 0) << size;
    example_patch a(32), b(32);
    a.point.u = b.point.u = 30.4f;
    a.point.v = b.point.v = 22.7f;
    a.point.level = b.point.level = 1;
    ExtractPatch(true, &corrector, a, pyramid);
    ExtractPatch(true, &corrector, b, pyramid, true);
    EXPECT_EQ(a.point.orientation, b.point.orientation);
    EXPECT_EQ(cv::countNonZero(*a.patch != *b.patch), 0);
  }
}

}  // namespace
