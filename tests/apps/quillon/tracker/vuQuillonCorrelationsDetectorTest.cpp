#include "apps/quillon/tracker/vuQuillonCorrelationsDetector.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cmath>
#include <vector>

#include "apps/quillon/tracker/vuQuillonTrackingApp.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/KeyframeRenders/vuRUD_PlanarKeyframeRenderer.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

bool Configure(vucQuillonCorrelationsDetector& matcher, int window, int width = 40,
               int height = 40) {
  vusRUD_CorrelationRecord record;
  record.correlationWindowSize = window;
  return matcher.Configure(record, width, height);
}

/// A point at (x, y) with the statistics of its window in the image.
void PlacePoint(vucRUD_FeaturePoint& p, const cv::Mat& image, int x, int y, int window) {
  p.u = x;
  p.v = y;
  p.intU = static_cast<int16_t>(x);
  p.intV = static_cast<int16_t>(y);
  p.valid = p.inside = 1;
  cv::Scalar mean, deviation;
  cv::meanStdDev(image(cv::Rect(x - window / 2, y - window / 2, window, window)), mean, deviation);
  p.patchMean = mean[0];
  p.patchDeviation = deviation[0];
}

TEST(QuillonCorrelation, CentreOutRowsStopAtTheFirstNegativeSum) {
  // Every row a ramp, but the first image's centre row runs the other way:
  // the whole windows correlate (8 rows for, 1 against), the centre row alone does not.
  const int window = 9, centre = 20;
  cv::Mat a(40, 40, CV_8U, cv::Scalar(0)), b(40, 40, CV_8U, cv::Scalar(0));
  for (int y = centre - 4; y <= centre + 4; ++y)
    for (int x = centre - 4; x <= centre + 4; ++x) {
      const int ramp = (x - centre + 4) * 25;
      b.at<uint8_t>(y, x) = static_cast<uint8_t>(ramp);
      a.at<uint8_t>(y, x) = static_cast<uint8_t>(y == centre ? 200 - ramp : ramp);
    }
  vucQuillonCorrelationsDetector matcher;
  ASSERT_TRUE(Configure(matcher, window));
  vucRUD_FeaturePoint p, q;
  PlacePoint(p, a, centre, centre, window);
  PlacePoint(q, b, centre, centre, window);
  IplImage ia = cvIplImage(a), ib = cvIplImage(b);
  EXPECT_EQ(matcher.CorrelateCentred(p, q, &ia, &ib), -1.0);
  EXPECT_EQ(matcher.Correlate(p, q, &ia, &ib), -1.0);  // the matcher's order
  const double rows = matcher.CorrelateRows(p, q, &ia, &ib);
  EXPECT_GT(rows, 0.5);
  // The detector's setting chooses the rows the best-partner searches score with.
  EXPECT_EQ(matcher.GetCorrelationRows(),
            vucRUD_CorrelationsDetector::CorrelationRows_FromCentre);
  matcher.SetCorrelationRows(vucRUD_CorrelationsDetector::CorrelationRows_FromTop);
  EXPECT_EQ(matcher.Correlate(p, q, &ia, &ib), rows);
  matcher.SetCorrelationRows(vucRUD_CorrelationsDetector::CorrelationRows_FromCentre);
  EXPECT_EQ(matcher.Correlate(p, q, &ia, &ib), -1.0);
  // The patch matcher reads a keyframe point's own patch in the same order.
  IplImage* patch = p.EnsurePatch(window, window);
  ASSERT_NE(patch, nullptr);
  a(cv::Rect(centre - 4, centre - 4, window, window)).copyTo(cv::cvarrToMat(patch));
  EXPECT_EQ(matcher.CorrelatePatch(p, q, &ib), -1.0);
  // A window with itself scores 1 in either order.
  EXPECT_NEAR(matcher.CorrelateCentred(q, q, &ib, &ib), 1.0, 1e-9);
  EXPECT_NEAR(matcher.CorrelateRows(q, q, &ib, &ib), 1.0, 1e-9);
}

// Both orders sum the window x window pixels from -(window / 2), as the patch
// correlation reads its patch: a window with itself, its statistics taken over
// those pixels, scores 1 for even sizes too, and a pixel just outside it (the
// row and column +window / 2 of an even window) changes nothing.
TEST(QuillonCorrelation, EvenWindowsSumTheirOwnSizeSquared) {
  for (const int window : {4, 6, 9, 10}) {
    cv::Mat a(40, 40, CV_8U);
    cv::RNG rng(window);
    rng.fill(a, cv::RNG::UNIFORM, 0, 255);
    const int centre = 20, h = window / 2;
    vucQuillonCorrelationsDetector matcher;
    ASSERT_TRUE(Configure(matcher, window));
    vucRUD_FeaturePoint p;
    PlacePoint(p, a, centre, centre, window);
    IplImage ia = cvIplImage(a);
    EXPECT_NEAR(matcher.CorrelateCentred(p, p, &ia, &ia), 1.0, 1e-9) << window;
    EXPECT_NEAR(matcher.CorrelateRows(p, p, &ia, &ia), 1.0, 1e-9) << window;
    // The first image differs only past the window's last row and column.
    cv::Mat b = a.clone();
    b.row(centre - h + window).setTo(0);
    b.col(centre - h + window).setTo(255);
    IplImage ib = cvIplImage(b);
    EXPECT_NEAR(matcher.CorrelateCentred(p, p, &ib, &ia), 1.0, 1e-9) << window;
    EXPECT_NEAR(matcher.CorrelateRows(p, p, &ib, &ia), 1.0, 1e-9) << window;
  }
}

TEST(QuillonCorrelation, PatchMarginsOfANinePixelWindow) {
  // Window 9, patches rendered at the window's size.
  int nearMargin = 0, farMargin = 0;
  vucRUD_PlanarKeyframeRenderer::PatchMargins(9, nearMargin, farMargin);
  EXPECT_EQ(nearMargin, 7);  // (int)(12.73 + 3) / 2
  EXPECT_EQ(farMargin, 8);   // (int)(12.73 + 4) / 2
}

TEST(QuillonCorrelation, DominantDirectionCountsWholeDegreesAndTheFirstLeaderWins) {
  constexpr double none = vucQuillonCorrelationsDetector::kNoDirection;
  const struct {
    std::vector<double> dx, dy;
    int dominant;
    std::vector<double> directions;
  } cases[] = {
      // Two at 45, one at 0: 45.
      {{1, 2, 3}, {1, 2, 0}, 45, {45, 45, 0}},
      // One each: the first to take the lead keeps it.
      {{1, 1}, {0, 1}, 0, {0, 45}},
      // Equal final counts: 10 degrees reached two first, though -45 came first.
      {{1, 10, 10, 1}, {-1, std::tan(10.5 * M_PI / 180) * 10, std::tan(10.2 * M_PI / 180) * 10, -1},
       10, {-45, 10.5, 10.2, -45}},
      // Truncated toward zero; no sideways move has no direction.
      {{-1, 5, 0}, {std::tan(0.7 * M_PI / 180), std::tan(-0.9 * M_PI / 180) * 5, 3}, 0,
       {-0.7, -0.9, none}},
      {{0, 0}, {1, -1}, vucQuillonCorrelationsDetector::kNoDominantDirection, {none, none}},
  };
  for (const auto& c : cases) {
    std::vector<double> directions(c.dx.size());
    EXPECT_EQ(vucQuillonCorrelationsDetector::DominantDirection(c.dx.data(), c.dy.data(),
                                                                 static_cast<int>(c.dx.size()),
                                                                 directions.data()),
              c.dominant);
    for (size_t i = 0; i < directions.size(); ++i)
      EXPECT_NEAR(directions[i], c.directions[i], 1e-9) << "displacement " << i;
  }
}

// Only a keyframe's own points matched in its render hand back directions;
// other matchings (the previous frame's points) leave the last ones.
TEST(QuillonCorrelation, KeyframePointMatchingHandsBackTheDominantDirectionOfTheShift) {
  // A textured picture and the same shifted by (4, 4): every match moves at 45 degrees.
  cv::Mat first(120, 160, CV_8U);
  cv::RNG rng(7);
  rng.fill(first, cv::RNG::UNIFORM, 0, 255);
  cv::Mat second(first.size(), CV_8U, cv::Scalar(0));
  first(cv::Rect(0, 0, 156, 116)).copyTo(second(cv::Rect(4, 4, 156, 116)));
  vucQuillonCorrelationsDetector matcher;
  ASSERT_TRUE(Configure(matcher, 9, 160, 120));
  vucRUD_FeaturePointTable a, b;
  int n = 0;
  for (int y = 30; y <= 90; y += 20)
    for (int x = 30; x <= 130; x += 20, ++n) {
      a.SetCount(n + 1);
      b.SetCount(n + 1);
      a[n].u = a[n].projU = x;
      a[n].v = a[n].projV = y;
      a[n].valid = a[n].inside = 1;
      b[n].u = x + 4;
      b[n].v = y + 4;
      b[n].valid = 1;
    }
  b.SetCount(n + 1);  // one point that matches nothing
  b[n].u = 150;
  b[n].v = 20;
  constexpr double kEarlier = -7.0;
  for (int i = 0; i <= n; ++i) b[i].extra[0] = kEarlier;
  IplImage i1 = cvIplImage(first), i2 = cvIplImage(second);
  std::vector<vusRUD_FeatureMatch> matches(100);
  int count = 0;
  ASSERT_TRUE(matcher.matchPoints(&i1, a, &i2, b, matches.data(), 100, count,
                                  FptPointMatcher::Mode_ImagePositions, false));
  EXPECT_EQ(count, n);
  EXPECT_EQ(matcher.GetDominantDirection(), vucQuillonCorrelationsDetector::kNoDominantDirection);
  for (int i = 0; i <= n; ++i) EXPECT_EQ(b[i].extra[0], kEarlier) << i;

  count = 0;
  ASSERT_TRUE(matcher.MatchKeyframePoints(&i1, a, &i2, b, matches.data(), 100, count, false));
  EXPECT_EQ(count, n);
  EXPECT_EQ(matcher.GetDominantDirection(), 45);
  for (int m = 0; m < count; ++m) EXPECT_NEAR(matches[m].second->extra[0], 45.0, 1e-9);
  EXPECT_EQ(b[n].extra[0], vucQuillonCorrelationsDetector::kNoDirection);
}

TEST(QuillonCorrelation, SourceRegionIsHeldInsideTheImage) {
  QuillonSelectTrackingVariants();
  vucKfRenderPlaneCPU renderer;
  cv::Mat image(60, 40, CV_8U, cv::Scalar(9));
  IplImage source = cvIplImage(image);
  renderer.SetKeyframeImage(&source);
  struct Case {
    int x, y, w, h;
    int rx, ry, rw, rh;
  };
  const Case cases[] = {
      {-5, 10, 50, 50, 0, 10, 39, 49},  // reaching an edge: cut to edge - start - 1
      {5, 6, 7, 8, 5, 6, 7, 8},
      {45, 70, 10, 10, 39, 59, 0, 0},  // past the image: its last pixel, no size
  };
  for (const Case& c : cases) {
    renderer.SetKeyframeROI(c.x, c.y, c.w, c.h);
    const IplImage* kept = renderer.GetKeyframeImage();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->roi, nullptr);
    EXPECT_EQ(kept->roi->xOffset, c.rx) << c.x;
    EXPECT_EQ(kept->roi->yOffset, c.ry) << c.x;
    EXPECT_EQ(kept->roi->width, c.rw) << c.x;
    EXPECT_EQ(kept->roi->height, c.rh) << c.x;
  }
}

TEST(QuillonCorrelation, AssignGivesTheDestinationItsOwnCopyOfThePatch) {
  vucRUD_FeaturePoint source, target;
  IplImage* patch = source.EnsurePatch(9, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) CV_IMAGE_ELEM(patch, uint8_t, y, x) = static_cast<uint8_t>(9 * y + x);
  source.u = 12.5;
  IplImage* old = target.EnsurePatch(7, 7);
  cvSet(old, cvScalarAll(3));
  target.Assign(source);
  ASSERT_NE(target.GetPatch(), nullptr);
  EXPECT_NE(target.GetPatch(), source.GetPatch());
  EXPECT_EQ(target.GetPatch()->width, 9);
  EXPECT_EQ(target.GetPatch()->height, 9);
  EXPECT_EQ(cv::norm(cv::cvarrToMat(target.GetPatch()), cv::cvarrToMat(patch), cv::NORM_INF), 0.0);
  EXPECT_EQ(target.u, 12.5);

  // A source without a patch leaves the destination's patch as it is.
  vucRUD_FeaturePoint bare;
  bare.u = 3.0;
  IplImage* kept = target.GetPatch();
  target.Assign(bare);
  EXPECT_EQ(target.GetPatch(), kept);
  EXPECT_EQ(CV_IMAGE_ELEM(kept, uint8_t, 8, 8), 80);
  EXPECT_EQ(target.u, 3.0);
}

}  // namespace
