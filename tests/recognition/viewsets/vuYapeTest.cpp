#include "recognition/viewsets/vuYape.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

#include "recognition/viewsets/vuImagePyramid.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"
#include "vuConsoleCapture.h"

namespace {

TEST(vuYape, RingsHaveTheirSizesAndRepeatTheirFirstPoints) {
  const int expected[] = {4, 12, 16, 20, 28, 32, 40};
  for (int r = 1; r <= 7; ++r) {
    EXPECT_EQ(yape::ring_size(r), expected[r - 1]) << "radius " << r;
    const std::vector<int>& ring = yape::ring(r);
    const int n = yape::ring_size(r);
    EXPECT_EQ(ring[2 * n], ring[0]);
    EXPECT_EQ(ring[2 * n + 1], ring[1]);
    EXPECT_EQ(ring[2 * n + 2], ring[2]);
    // Every point lies on the digital circle, starts at (r, 0) and is distinct from the next.
    EXPECT_EQ(ring[0], r);
    EXPECT_EQ(ring[1], 0);
    for (int k = 0; k < n; ++k) {
      const double d = std::hypot(ring[2 * k], ring[2 * k + 1]);
      EXPECT_NEAR(d, r, 0.75) << "radius " << r << " point " << k;
      EXPECT_FALSE(ring[2 * k] == ring[2 * k + 2] && ring[2 * k + 1] == ring[2 * k + 3]);
    }
  }
  const std::vector<int>& one = yape::ring(1);
  const int unit[8] = {1, 0, 0, 1, -1, 0, 0, -1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(one[i], unit[i]);
  // Radii 3 and 7 smooth with 3x3 and 7x7 kernels.
  EXPECT_EQ(yape::smoothing_kernel(3), 3);
  EXPECT_EQ(yape::smoothing_kernel(5), 5);
  EXPECT_EQ(yape::smoothing_kernel(7), 7);
}

TEST(vuYape, FlatImageHasNoKeypointAndABrightDotHasOne) {
  std::vector<keypoint> out(100);
  for (int radius : {3, 7}) {
    cv::Mat flat(120, 160, CV_8U, cv::Scalar(90));
    yape detector(160, 120);
    detector.set_radius(radius);
    detector.set_use_bins(false);
    EXPECT_EQ(detector.detect(flat, out.data(), 100), 0) << radius;

    cv::Mat dot = flat.clone();
    cv::circle(dot, cv::Point(70, 50), 1, cv::Scalar(250), -1);
    const int n = detector.detect(dot, out.data(), 100);
    ASSERT_EQ(n, 1) << radius;
    EXPECT_NEAR(out[0].u, 70, 1.0);
    EXPECT_NEAR(out[0].v, 50, 1.0);
    EXPECT_GT(out[0].score, 0);
    EXPECT_EQ(out[0].level, 0);
  }
}

TEST(vuYape, DarkDotIsFoundAndAnEdgeIsNot) {
  std::vector<keypoint> out(100);
  yape detector(160, 120);
  detector.set_radius(3);
  detector.set_use_bins(false);
  cv::Mat dark(120, 160, CV_8U, cv::Scalar(160));
  cv::circle(dark, cv::Point(90, 60), 1, cv::Scalar(10), -1);
  ASSERT_EQ(detector.detect(dark, out.data(), 100), 1);
  EXPECT_NEAR(out[0].u, 90, 1.0);
  // A straight step edge: no corner-like pattern along the ring.
  cv::Mat edge(120, 160, CV_8U, cv::Scalar(40));
  edge(cv::Rect(80, 0, 80, 120)).setTo(200);
  EXPECT_EQ(detector.detect(edge, out.data(), 100), 0);
}

TEST(vuYape, BinsBoundEveryCellAndPickStrongestFirst) {
  const cv::Mat image = vuPlanarFixtures::TexturedImage(320, 240, 7);
  pyr_yape detector(320, 240, 3);
  detector.set_radius(3);
  std::vector<keypoint> out(1000);
  detector.set_use_bins(true);
  const int n = detector.detect(image, out.data(), 1000);
  ASSERT_GT(n, 100);
  int perCell[4][4] = {};
  for (int i = 0; i < n; ++i) {
    const int level = static_cast<int>(out[i].level);
    const int w = 320 >> level, h = 240 >> level;
    const int cx = std::min(4 * static_cast<int>(out[i].u - 0.5f + 0.5f) / w, 3);
    const int cy = std::min(4 * static_cast<int>(out[i].v) / h, 3);
    ++perCell[cy][cx];
  }
  for (auto& row : perCell)
    for (int count : row) EXPECT_LE(count, 62 + 8);  // a sub-pixel shift may cross a cell line
  EXPECT_LE(n, 16 * 62);

  detector.set_use_bins(false);
  const int m = detector.detect(image, out.data(), 150);
  ASSERT_EQ(m, 150);
  int levels[3] = {};
  for (int i = 0; i < m; ++i) {
    ++levels[static_cast<int>(out[i].level)];
    EXPECT_GT(out[i].score, 0);
    // Sub-pixel refinement moves a keypoint by at most one pixel.
    EXPECT_GE(out[i].u, 3);
  }
  EXPECT_GT(levels[0], 0);
  EXPECT_GT(levels[1] + levels[2], 0) << "coarser levels contribute keypoints";
}

TEST(vuYape, PyramidDetectionHonoursTheMaskAndFindsPointsAgainInAShiftedImage) {
  const cv::Mat image = vuPlanarFixtures::TexturedImage(320, 240, 11);
  pyr_yape detector(320, 240, 3);
  detector.set_radius(3);
  detector.set_use_bins(false);
  std::vector<keypoint> out(300);
  cv::Mat mask(240, 320, CV_8U, cv::Scalar(0));
  mask(cv::Rect(0, 0, 160, 240)).setTo(255);
  const int n = detector.detect(image, out.data(), 300, nullptr, &mask);
  ASSERT_GT(n, 20);
  for (int i = 0; i < n; ++i)
    EXPECT_LT(ScaleToLevel(out[i].u, static_cast<int>(out[i].level), 0), 170.f);

  // Shift by (6, 4) pixels: most strong level-0 keypoints come back shifted.
  const int m = detector.detect(image, out.data(), 100);
  std::vector<keypoint> first(out.begin(), out.begin() + m);
  cv::Mat shifted(240, 320, CV_8U, cv::Scalar(0));
  image(cv::Rect(0, 0, 314, 236)).copyTo(shifted(cv::Rect(6, 4, 314, 236)));
  const int k = detector.detect(shifted, out.data(), 300);
  int found = 0, tried = 0;
  for (const keypoint& a : first) {
    if (a.level != 0 || a.u > 300 || a.v > 220) continue;
    ++tried;
    for (int i = 0; i < k; ++i)
      if (out[i].level == 0 && std::abs(out[i].u - a.u - 6) < 0.6f &&
          std::abs(out[i].v - a.v - 4) < 0.6f) {
        ++found;
        break;
      }
  }
  ASSERT_GT(tried, 20);
  EXPECT_GT(found, tried * 8 / 10);
}

/// Exposes the score map of one image.
class ScoringYape : public yape {
 public:
  using yape::yape;
  cv::Mat Scores(const cv::Mat& image, const cv::Mat* mask) {
    cv::Mat scores(image.size(), CV_16S);
    raw_detect(image, scores, mask);
    return scores;
  }
  std::vector<int> Offsets(int step) { return ring_offsets(step); }
  void Refine(const cv::Mat& image, const cv::Mat& scores, keypoint& point) {
    subpixel(image, scores, point);
  }
};

// The score map is the ring score of every pixel whose two horizontal ring
// ends are not both within the threshold of it, over the scanned band, on
// textured and noisy images, for several radii and thresholds (0 to beyond
// the pixel range), with and without a mask; odd widths leave a scalar tail.
TEST(vuYape, ScoreMapEqualsThePixelByPixelRingScore) {
  cv::Mat noisy(83, 117, CV_8U);
  cv::randu(noisy, 0, 256);
  const cv::Mat textured = vuPlanarFixtures::TexturedImage(131, 97, 5);
  cv::Mat someOff(97, 131, CV_8U);
  cv::randu(someOff, 0, 2);
  struct Case {
    const cv::Mat* image;
    int radius, threshold;
    bool masked;
  } cases[] = {{&textured, 3, 10, false}, {&textured, 7, 10, false}, {&textured, 2, 0, true},
               {&textured, 5, 20, true},  {&noisy, 1, 10, false},    {&noisy, 4, 40, false},
               {&noisy, 7, 255, false},   {&noisy, 3, 300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << ", threshold " << c.threshold);
    const cv::Mat& image = *c.image;
    ScoringYape detector(image.cols, image.rows);
    detector.set_radius(c.radius);
    detector.set_threshold(c.threshold);
    const cv::Mat* mask = c.masked ? &someOff : nullptr;
    const cv::Mat scores = detector.Scores(image, mask);
    const std::vector<int> off = detector.Offsets(static_cast<int>(image.step[0]));
    const int r = c.radius, n = yape::ring_size(r);
    int scored = 0;
    for (int y = 0; y < image.rows; ++y)
      for (int x = 0; x < image.cols; ++x) {
        int expected = 0;
        if (y >= r + 1 && y <= image.rows - r - 3 && x >= r + 1 && x <= image.cols - r - 3 &&
            (!mask || mask->at<uint8_t>(y, x))) {
          const uint8_t* p = image.ptr<uint8_t>(y) + x;
          const int lo = *p - c.threshold, hi = *p + c.threshold;
          const bool endsSimilar = p[r] > lo && p[r] < hi && p[-r] > lo && p[-r] < hi;
          if (!endsSimilar) expected = static_cast<int16_t>(detector.ring_score(p, off.data(), n));
        }
        scored += expected != 0;
        ASSERT_EQ(scores.at<int16_t>(y, x), expected) << "at " << x << ", " << y;
      }
    if (c.threshold <= 40) {
      EXPECT_GT(scored, 0);
    }
  }
}

// The sixteen-pixel pass and the pixel-by-pixel tail give a pixel the same
// score wherever it lies, also when a horizontal ring end is exactly c - t or
// c + t (within the threshold for the ring's classes, not strictly within it
// for the end test): such a pixel with both ends in that band is refused by
// the ring test itself, so the pass may drop it early.
TEST(vuYape, AnEndPixelOnTheThresholdScoresTheSameInTheBlockAndInTheTail) {
  struct Case {
    int radius, width, threshold;
  } cases[] = {{3, 40, 10}, {3, 40, 1}, {7, 60, 2}, {7, 60, 25}};
  cv::RNG rng(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << ", threshold " << c.threshold);
    const int r = c.radius, n = yape::ring_size(r), h = n / 2, H = 2 * r + 10;
    // Scanned columns r + 1 .. W - r - 3; whole blocks of 16 from the first.
    const int x0 = r + 1, x1 = c.width - r - 3;
    const int tail = x0 + 16 * ((x1 - x0 + 1) / 16);
    const int inBlock = x0 + 5, inTail = x1 - 3, y = H / 2;
    ASSERT_LT(inBlock + r, inTail - r);
    ASSERT_GE(inTail, tail);
    ASSERT_LT(inBlock, tail);
    ScoringYape detector(c.width, H);
    detector.set_radius(r);
    detector.set_threshold(c.threshold);
    cv::Mat image(H, c.width, CV_8U, cv::Scalar(100));
    const std::vector<int> off = detector.Offsets(static_cast<int>(image.step[0]));
    ASSERT_EQ(off[0], r);
    ASSERT_EQ(off[h], -r);
    const int centre = 100, lo = centre - c.threshold, hi = centre + c.threshold;
    const int ends[][2] = {{hi, hi}, {lo, lo}, {hi, lo}, {lo, hi}, {hi, centre}, {centre, lo},
                           {hi + 1, hi}, {lo - 1, lo}, {hi + 1, lo - 1}};
    int scored = 0;
    for (const auto& e : ends)
      for (int trial = 0; trial < 60; ++trial) {
        // A bright ring, a dark ring, then values around the band's edges and
        // far from it; the ends as the case gives them.
        std::vector<int> ring(n, trial == 0 ? 220 : 30);
        if (trial > 1)
          for (int& v : ring) {
            const int pick = rng.uniform(0, 5);
            v = pick == 0 ? lo - 1 : pick == 1 ? hi + 1 : pick == 2 ? centre : pick == 3 ? 30 : 220;
          }
        ring[0] = e[0];
        ring[h] = e[1];
        image.setTo(100);
        for (int x : {inBlock, inTail}) {
          uint8_t* p = image.ptr<uint8_t>(y) + x;
          for (int k = 0; k < n; ++k) p[off[k]] = static_cast<uint8_t>(ring[k]);
        }
        const cv::Mat scores = detector.Scores(image, nullptr);
        const uint8_t* p = image.ptr<uint8_t>(y) + inTail;
        const bool endsSimilar = p[r] > lo && p[r] < hi && p[-r] > lo && p[-r] < hi;
        const int expected = endsSimilar ? 0 : static_cast<int16_t>(detector.ring_score(p, off.data(), n));
        EXPECT_EQ(scores.at<int16_t>(y, inBlock), expected) << "ends " << e[0] << ", " << e[1];
        EXPECT_EQ(scores.at<int16_t>(y, inTail), expected) << "ends " << e[0] << ", " << e[1];
        scored += expected != 0;
      }
    EXPECT_GT(scored, 0) << "some rings pass the test";
  }
}

/// Counts the ring tables a pyramid detector builds.
class CountingPyrYape : public pyr_yape {
 public:
  using pyr_yape::pyr_yape;
  int Builds() const { return m_ringBuilds; }
  int Step(int level) const { return m_rings[level].step; }
  const std::vector<int>& Table(int level, int radius) const { return m_rings[level].offsets[radius]; }
};

// The ring tables of every level are built at construction for the detector's
// size, kept across detections and sub-pixel steps, and built again, once,
// when frames of another size come.
TEST(vuYape, RingTablesAreBuiltOncePerImageSize) {
  CountingPyrYape detector(320, 240, 3);
  detector.set_radius(3);
  detector.set_use_bins(false);
  const int built = detector.Builds();
  EXPECT_EQ(built, 3);
  std::vector<keypoint> out(200);
  const cv::Mat large = vuPlanarFixtures::TexturedImage(320, 240, 4);
  for (int i = 0; i < 3; ++i) ASSERT_GT(detector.detect(large, out.data(), 200), 0);
  EXPECT_EQ(detector.Builds(), built);

  const cv::Mat small = vuPlanarFixtures::TexturedImage(200, 150, 9);
  for (int i = 0; i < 3; ++i) ASSERT_GT(detector.detect(small, out.data(), 200), 0);
  EXPECT_EQ(detector.Builds(), built + 3);
  for (int level = 0; level < 3; ++level) {
    const int step = 200 >> level;
    EXPECT_EQ(detector.Step(level), step);
    for (int radius : {1, 3, 7, 19}) {
      const std::vector<int>& ring = yape::ring(radius);
      const std::vector<int>& table = detector.Table(level, radius);
      ASSERT_EQ(table.size(), ring.size() / 2);
      for (size_t k = 0; k < table.size(); ++k)
        ASSERT_EQ(table[k], ring[2 * k] + ring[2 * k + 1] * step) << level << " " << radius << " " << k;
    }
  }
  // The keypoints are those of a fresh detector of the new size.
  pyr_yape fresh(200, 150, 3);
  fresh.set_radius(3);
  fresh.set_use_bins(false);
  std::vector<keypoint> again(200);
  const int n = detector.detect(small, out.data(), 200), m = fresh.detect(small, again.data(), 200);
  ASSERT_EQ(n, m);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].u, again[i].u);
    EXPECT_EQ(out[i].v, again[i].v);
    EXPECT_EQ(out[i].score, again[i].score);
  }
  EXPECT_EQ(detector.Builds(), built + 3);
}

// Frames that do not fit what comes with them: a pyramid of another size is
// refused (no keypoint, the pyramid left as it was, rather than level 0
// replaced and the down-sampling failing on it); one with fewer levels is
// searched on the levels it has; a mask of another size is not read (the
// search covers the whole image, as without a mask).
TEST(vuYape, APyramidOfAnotherSizeIsRefusedAndAMaskOfAnotherSizeIgnored) {
  const cv::Mat image = vuPlanarFixtures::TexturedImage(320, 240, 13);
  pyr_yape detector(320, 240, 3);
  detector.set_radius(3);
  detector.set_use_bins(false);
  std::vector<keypoint> out(300), plain(300);
  const int n = detector.detect(image, plain.data(), 300);
  ASSERT_GT(n, 20);

  image_pyramid other(200, 150, 3, CV_8UC1);
  other.fill(7);
  EXPECT_EQ(detector.detect(image, out.data(), 300, &other), 0);
  EXPECT_EQ(other[0].cols, 200);
  EXPECT_EQ(other[0].at<uint8_t>(10, 10), 7);

  image_pyramid two(320, 240, 2, CV_8UC1);
  const int m = detector.detect(image, out.data(), 300, &two);
  ASSERT_GT(m, 0);
  for (int i = 0; i < m; ++i) EXPECT_LT(out[i].level, 2);

  const cv::Mat smallMask(100, 100, CV_8U, cv::Scalar(0));
  ASSERT_EQ(detector.detect(image, out.data(), 300, nullptr, &smallMask), n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].u, plain[i].u);
    EXPECT_EQ(out[i].v, plain[i].v);
  }
}

// Sub-pixel refinement: a step of more than a pixel moves the point by half a
// pixel; a singular step (a flat neighbourhood: no finite step) does too and
// leaves the score as it was rather than making it infinite or not a number.
TEST(vuYape, SubpixelStepsLargerThanAPixelOrSingularMoveHalfAPixel) {
  ScoringYape detector(20, 20);
  detector.set_radius(3);
  const cv::Mat image(20, 20, CV_8U, cv::Scalar(90));
  {
    // s(x, 0) = -(x - 3)^2 along x and 1 less one row up or down: Dxx = Dyy = -2,
    // Dx = 6, Dy = 0, so dx = 3, dy = 0 and the score grows by -9.
    cv::Mat scores(20, 20, CV_16S, cv::Scalar(0));
    for (int dx = -1; dx <= 1; ++dx) scores.at<int16_t>(10, 10 + dx) = static_cast<int16_t>(-(dx - 3) * (dx - 3));
    scores.at<int16_t>(9, 10) = scores.at<int16_t>(11, 10) = -10;
    scores.at<int16_t>(9, 9) = scores.at<int16_t>(11, 9) = -17;
    scores.at<int16_t>(9, 11) = scores.at<int16_t>(11, 11) = -5;
    keypoint k;
    k.u = 10, k.v = 10, k.score = 9;
    detector.Refine(image, scores, k);
    EXPECT_FLOAT_EQ(k.u, 10.5f);
    EXPECT_FLOAT_EQ(k.v, 10.0f);
    EXPECT_FLOAT_EQ(k.score, 0.0f);
  }
  {
    // Flat image, no score around: every value is the ring score 0.
    const cv::Mat scores(20, 20, CV_16S, cv::Scalar(0));
    keypoint k;
    k.u = 10, k.v = 10, k.score = 37;
    detector.Refine(image, scores, k);
    EXPECT_FLOAT_EQ(k.u, 10.5f);
    EXPECT_FLOAT_EQ(k.v, 10.5f);
    EXPECT_FLOAT_EQ(k.score, 37.0f);
  }
}

TEST(vuImagePyramid, LevelsHalveAndShiftsScale) {
  image_pyramid p(101, 77, 4, CV_8UC1);
  EXPECT_EQ(p.width(1), 50);
  EXPECT_EQ(p.height(1), 38);
  EXPECT_EQ(p.width(3), 12);
  EXPECT_EQ(p.height(3), 9);
  p[0].setTo(200);
  p.BuildLevels();
  EXPECT_EQ(p[3].at<uint8_t>(4, 4), 200);
  p.set_pixel(40, 20, 7);
  EXPECT_EQ(p[2].at<uint8_t>(5, 10), 7);
  EXPECT_FLOAT_EQ(ScaleToLevel(3.0f, 2, 0), 12.0f);
  EXPECT_FLOAT_EQ(ScaleToLevel(12.0f, 0, 2), 3.0f);
  EXPECT_EQ(ShiftToLevel(12, 0, 2, 0), 3);
  EXPECT_EQ(ShiftToLevel(3, 2, 0, 0), 12);
  EXPECT_EQ(ShiftToLevel(3, 2, 0, 1), 15);
  EXPECT_EQ(ShiftToLevel(3, 2, 0, 2), 13);
}

// A picture that cannot be read, or a colour mode other than 0, 1, 2, 4 and
// -1, gives no pyramid and a line naming the file on standard error.
TEST(vuImagePyramid, UnreadablePictureOrModeIsReportedOnStandardError) {
  vuConsoleCapture console;
  EXPECT_EQ(image_pyramid::LoadFromFile(3, "/nonexistent/image.bmp", 0), nullptr);
  EXPECT_EQ(image_pyramid::LoadFromFile(3, "/nonexistent/image.bmp", 3), nullptr);
  EXPECT_EQ(console.Error(),
            "/nonexistent/image.bmp: unable to load image.\n"
            "/nonexistent/image.bmp: unable to load image, unknown color format.\n");
  EXPECT_EQ(console.Out(), "");
}

// The exit flag ends the process with code -1 where the load fails.
TEST(vuImagePyramidDeathTest, TheExitFlagEndsTheProcessOnAFailedLoad) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(image_pyramid::LoadFromFile(3, "/nonexistent/image.bmp", 0, true),
              ::testing::ExitedWithCode(255), "unable to load image");
  EXPECT_EXIT(image_pyramid::LoadFromFile(3, "/nonexistent/image.bmp", 3, true),
              ::testing::ExitedWithCode(255), "unknown color format");
}

// A region of interest on the pyramid narrows the search on every level:
// of two dots, only the one inside is found; without it both are.
TEST(vuYape, APyramidsRegionOfInterestBoundsTheSearch) {
  cv::Mat image(240, 320, CV_8U, cv::Scalar(90));
  cv::circle(image, cv::Point(80, 120), 3, cv::Scalar(250), -1);
  cv::circle(image, cv::Point(240, 120), 3, cv::Scalar(250), -1);
  pyr_yape detector(320, 240, 3);
  detector.set_radius(3);
  detector.set_use_bins(false);
  image_pyramid pyramid(320, 240, 3, CV_8UC1);
  std::vector<keypoint> out(100);
  const auto found = [&]() {
    std::vector<float> x;
    const int n = detector.detect(image, out.data(), 100, &pyramid);
    for (int i = 0; i < n; ++i) x.push_back(ScaleToLevel(out[i].u, static_cast<int>(out[i].level), 0));
    return x;
  };
  const std::vector<float> all = found();
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](float u) { return u > 200; }));
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](float u) { return u < 120; }));
  pyramid.set_roi(0, 0, 160, 240);
  int roi[4];
  ASSERT_TRUE(pyramid.get_roi(2, roi));
  EXPECT_EQ(roi[2], 40);
  EXPECT_EQ(roi[3], 60);
  const std::vector<float> left = found();
  ASSERT_FALSE(left.empty());
  for (float u : left) EXPECT_LT(u, 160.f);
  pyramid.reset_roi();
  EXPECT_FALSE(pyramid.get_roi(0, roi));
  EXPECT_EQ(found().size(), all.size());
}

// The simpler ring test refuses a pixel with two similar ring points about
// half a ring apart: an edge or a flat patch, not a dot.
TEST(vuYape, TheSimpleRingTestRefusesTwoSimilarPointsAcrossTheRing) {
  const int r = 3, n = yape::ring_size(r);
  yape detector(40, 40);
  detector.set_radius(r);
  detector.set_threshold(10);
  std::vector<int> offsets;
  for (int k = 0; k < n; ++k) offsets.push_back(yape::ring(r)[2 * k] + yape::ring(r)[2 * k + 1] * 40);
  struct Case {
    const char* name;
    cv::Mat image;
    bool accepted;
  } cases[] = {{"flat", cv::Mat(40, 40, CV_8U, cv::Scalar(90)), false},
               {"dot", cv::Mat(40, 40, CV_8U, cv::Scalar(90)), true},
               {"edge", cv::Mat(40, 40, CV_8U, cv::Scalar(90)), false},
               {"near the threshold", cv::Mat(40, 40, CV_8U, cv::Scalar(100)), true}};
  cases[1].image.at<uint8_t>(20, 20) = 200;
  cases[2].image(cv::Rect(0, 0, 40, 20)).setTo(200);
  cases[2].image.at<uint8_t>(20, 20) = 90;
  // Every ring point 10 away: not strictly within the threshold.
  cases[3].image.at<uint8_t>(20, 20) = 110;
  for (const Case& c : cases)
    EXPECT_EQ(detector.simple_ring_test(c.image.ptr<uint8_t>(20) + 20, offsets.data(), n), c.accepted)
        << c.name;
}

// Diagnostics: keypoints per level on standard output, and a picture of them.
TEST(vuYape, DiagnosticsPrintEveryLevelAndDrawTheKeypoints) {
  pyr_yape detector(160, 120, 3);
  keypoint points[4];
  points[0].level = 0, points[1].level = 0, points[2].level = 2, points[3].level = 0;
  points[0].u = 10, points[0].v = 10, points[2].u = 20, points[2].v = 15;
  {
    vuConsoleCapture console;
    detector.stat_points(points, 4);
    EXPECT_EQ(console.Out(),
              "Level 0: 3 keypoints (75%)\nLevel 1: 0 keypoints (0%)\nLevel 2: 1 keypoints (25%)\n");
  }
  const cv::Mat image(120, 160, CV_8U, cv::Scalar(90));
  const std::string path = ::testing::TempDir() + "vu_yape_points_" + std::to_string(::getpid()) + ".bmp";
  ASSERT_TRUE(yape::save_image_of_detected_points(path, image, points, 4));
  const cv::Mat saved = cv::imread(path, cv::IMREAD_COLOR);
  std::remove(path.c_str());
  ASSERT_EQ(saved.size(), image.size());
  // The level-2 point (20, 15) is drawn about (80, 60) in level-0 pixels, radius 12.
  EXPECT_EQ(saved.at<cv::Vec3b>(60, 80), cv::Vec3b(90, 90, 90));
  EXPECT_GT(saved.at<cv::Vec3b>(60, 92)[2], 150);
  EXPECT_LT(saved.at<cv::Vec3b>(60, 92)[0], 80);
  EXPECT_FALSE(yape::save_image_of_detected_points("/nonexistent/folder/points.bmp", image, points, 4));
}

}  // namespace
