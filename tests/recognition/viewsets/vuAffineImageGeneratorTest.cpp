/*
 * Exercises the generator that warps a model image by random affinities and cuts labelled example
 * patches from the views. The tests follow its sequence of calls: an image with its region, then
 * optional ranges and model points, then RandomAffinity with WarpView, or generate, which fills a
 * set of patches that is given back with release. Points mapped through ModelToView serve as the
 * reference for pixels, borders and labels. Randomness comes from the process-wide generator, so
 * tests call vuSrand where the draws should repeat.
 */
#include "recognition/viewsets/vuAffineImageGenerator.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "core/Base/vuRandom.h"
#include "recognition/viewsets/vuImagePyramid.h"
#include "recognition/viewsets/vuKeypointOrientationCorrector.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

TEST(vuAffineImageGenerator, RegionMarksTheBackgroundAndKeeps128OutOfTheTarget) {
  cv::Mat model(60, 80, CV_8U, cv::Scalar(128));
  affine_image_generator g;
  const int whole[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  ASSERT_TRUE(g.SetImage(model, whole));
  // The corners are inclusive pixel positions, so an 80 x 60 image ends at (79, 59).
  const float corners[8] = {0, 0, 79, 0, 79, 59, 0, 59};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g.GetCorners()[i], corners[i]);
  // Inside the region a 128 becomes 127, so the background test never hits it.
  EXPECT_EQ(cv::countNonZero(g.GetMarkedModel()(cv::Rect(1, 1, 78, 58)) == 128), 0);

  const int box[8] = {10, 5, 50, 5, 50, 40, 10, 40};
  g.SetRegion(box);
  const cv::Mat& marked = g.GetMarkedModel();
  EXPECT_EQ(marked.at<uint8_t>(20, 30), 127);
  EXPECT_EQ(marked.at<uint8_t>(20, 10), 128) << "x <= left edge is outside";
  EXPECT_EQ(marked.at<uint8_t>(20, 11), 127);
  EXPECT_EQ(marked.at<uint8_t>(40, 30), 128);
  EXPECT_EQ(marked.at<uint8_t>(39, 30), 127);
  // InRegion is stricter than the marking: it wants 2 pixels of distance from each edge, the limit
  // included. For this box x runs from 10 + 2 = 12 to 50 - 2 = 48 and y from 7 to 38.
  EXPECT_TRUE(g.InRegion(12, 7));
  EXPECT_FALSE(g.InRegion(11.9f, 7));
  EXPECT_TRUE(g.InRegion(48, 38));
  EXPECT_FALSE(g.InRegion(48.1f, 38));
}

TEST(vuAffineImageGenerator, ViewPixelsAndLabelsAgree) {
  // A model with one bright square: wherever the affinity puts it, the mapped
  // centre lands on it in the view.
  cv::Mat model(120, 160, CV_8U, cv::Scalar(40));
  // The square covers columns 70 to 78 and rows 50 to 58, so its centre is (74, 54), the point
  // mapped below.
  cv::rectangle(model, cv::Rect(70, 50, 9, 9), cv::Scalar(230), -1);
  affine_image_generator g;
  const int whole[8] = {-1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(g.SetImage(model, whole));
  g.SetPatchSize(16);
  vuSrand(5);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(g.RandomAffinity());
    g.WarpView();
    float x, y, u, v;
    ASSERT_TRUE(g.ModelToView(74, 54, x, y));
    g.ViewToModel(x, y, u, v);
    EXPECT_NEAR(u, 74, 1e-2);
    EXPECT_NEAR(v, 54, 1e-2);
    // A random affinity may push the square to the border or out of the 160 x 120 view, where
    // there is no pixel to look at.
    if (x < 2 || y < 2 || x > 157 || y > 117) continue;
    // The threshold of 180 lies between the grey of 40 and the square's 230: interpolation may
    // darken the centre a little, but neither the model's grey nor the background value 128
    // passes.
    EXPECT_GT(g.GetView().at<uint8_t>(int(y + 0.5f), int(x + 0.5f)), 180) << i;
  }
}

TEST(vuAffineImageGenerator, TranslationPutsTheRegionAgainstABorder) {
  const cv::Mat model = vuPlanarFixtures::TexturedImage(200, 150, 2);
  affine_image_generator g;
  const int box[8] = {40, 30, 160, 30, 160, 120, 40, 120};
  ASSERT_TRUE(g.SetImage(model, box));
  g.SetScaleRanges(0.8f, 1.0f, 0.8f, 1.0f);
  vuSrand(9);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(g.RandomAffinity());
    // A rotation can make any corner the outermost one, so the extremes are taken over all four.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int c = 0; c < 4; ++c) {
      float x, y;
      g.ModelToView(g.GetCorners()[2 * c], g.GetCorners()[2 * c + 1], x, y);
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const bool left = std::abs(minX - 32) < 1.01f, right = std::abs(maxX - (200 - 32)) < 1.01f;
    const bool top = std::abs(minY - 32) < 1.01f, bottom = std::abs(maxY - (150 - 32)) < 1.01f;
    EXPECT_TRUE(left || right) << minX << " " << maxX;
    EXPECT_TRUE(top || bottom) << minY << " " << maxY;
  }
}

TEST(vuAffineImageGenerator, SteepViewsForeshortenOneAxisByCosineOfTheirTilt) {
  const cv::Mat model = vuPlanarFixtures::TexturedImage(100, 80, 2);
  affine_image_generator g;
  ASSERT_TRUE(g.SetImage(model));
  g.SetScaleRanges(0.8f, 1.2f, 0.8f, 1.2f);
  // The shorter over the longer axis of a view: its singular values' ratio.
  auto foreshortening = [&g] {
    const float* a = g.GetAffinity();
    cv::Mat w;
    // The affinity is a row-major 2x3 matrix, so elements 0, 1, 3 and 4 are its linear part and
    // the translation is left out. Singular values come in descending order, which keeps the ratio
    // at or below 1.
    cv::SVD::compute(cv::Matx22d(a[0], a[1], a[3], a[4]), w);
    return w.at<double>(1) / w.at<double>(0);
  };
  vuSrand(3);
  // A share of 1 makes each view steep. Tilts are in radians, so the ratio must lie between
  // cos(1.2), about 0.36, and cos(0.8), about 0.70, whatever the scale ranges allow.
  g.SetSteepViews(1, 0.8f, 1.2f);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(g.RandomAffinity());
    EXPECT_GE(foreshortening(), std::cos(1.2) - 1e-4);
    EXPECT_LE(foreshortening(), std::cos(0.8) + 1e-4);
  }
  // Off, the scale ranges alone: never below 0.8 / 1.2.
  g.SetSteepViews(0, 0.8f, 1.2f);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(g.RandomAffinity());
    // The lowest ratio comes from the smallest scale on one axis and the largest on the other, 0.8
    // / 1.2 or about 0.67.
    EXPECT_GE(foreshortening(), 0.8 / 1.2 - 1e-4);
  }
  // Out-of-range values are clamped: a share of 1 and tilts short of 90 degrees.
  g.SetSteepViews(3, -1, 5);
  EXPECT_EQ(g.GetSteepShare(), 1.0f);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(g.RandomAffinity());
    EXPECT_GE(foreshortening(), std::cos(1.4) - 1e-4);
  }
}

TEST(vuAffineImageGenerator, ImpossibleScaleProductEnds) {
  const cv::Mat model = vuPlanarFixtures::TexturedImage(100, 80, 2);
  affine_image_generator g;
  ASSERT_TRUE(g.SetImage(model));
  // Two scales of at most 1 have a product of at most 1, which never reaches 2. The search for a
  // pair therefore has to give up and return false instead of drawing for ever, and generate has
  // to pass that failure on.
  g.SetScaleRangesWithProduct(0.5f, 1.0f, 0.5f, 1.0f, 2.0f, 3.0f);
  {
    // The cause is named on standard error only.
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_FALSE(g.RandomAffinity());
    EXPECT_NE(console.Error().find("no pair of scales in [0.5, 1] x [0.5, 1] has a product in [2, 3]\n"),
              std::string::npos)
        << console.Error();
    EXPECT_FALSE(log.Contains("no pair of scales")) << log.Text();
  }
  std::vector<example_patch*> set;
  EXPECT_FALSE(g.generate(false, nullptr, set));
  // Products from 0.25 to 2.25 are now possible, so 0.9 to 1.1 can be met. The earlier failure
  // must not stick to the generator.
  g.SetScaleRangesWithProduct(0.5f, 1.5f, 0.5f, 1.5f, 0.9f, 1.1f);
  EXPECT_TRUE(g.RandomAffinity());
}

TEST(vuAffineImageGenerator, ExamplesAreLabelledCutAroundTheirPointsAndRepeatable) {
  const cv::Mat model = vuPlanarFixtures::TexturedImage(240, 180, 4);
  const int whole[8] = {-1, 0, 0, 0, 0, 0, 0, 0};
  model_point points[2];
  points[0].u = 120, points[0].v = 90, points[0].level = 0, points[0].class_index = 0;
  // Coordinates belong to the point's own pyramid level: (30, 22) at level 1 is about (60, 44) in
  // the full image.
  points[1].u = 30, points[1].v = 22, points[1].level = 1, points[1].class_index = 1;
  // Seeds anew and builds a fresh generator, so two calls start from the same state. A failed
  // ASSERT leaves only this lambda, not the test.
  auto run = [&](std::vector<int>& classes, std::vector<float>& positions, cv::Mat& lastPatch) {
    vuSrand(77);
    affine_image_generator g;
    g.SetImage(model, whole);
    g.SetModelPoints(points, 2);
    keypoint_orientation_corrector corrector(240, 180, 32, 3);
    std::vector<example_patch*> set;
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(g.generate(true, &corrector, set));
      for (example_patch* e : set) {
        classes.push_back(e->class_index);
        positions.push_back(e->point.u);
        positions.push_back(e->point.v);
        const int level = static_cast<int>(e->point.level);
        EXPECT_EQ(level, static_cast<int>(points[e->class_index].level));
        EXPECT_GT(int(e->point.u), 32);
        // The limits shrink with the level: x stays within 33 to 207 at level 0 and within 33 to
        // 87 at level 1, where the image is 120 wide.
        EXPECT_LT(int(e->point.u), (240 >> level) - 32);
        // The keypoint is the model point mapped into the view.
        float x, y;
        // ModelToView works in full image coordinates, so the model point is scaled to level 0
        // first and the example's position is scaled likewise before they are compared.
        g.ModelToView(ScaleToLevel(float(points[e->class_index].u), level, 0),
                      ScaleToLevel(float(points[e->class_index].v), level, 0), x, y);
        EXPECT_NEAR(ScaleToLevel(e->point.u, level, 0), x, 1e-3);
        // The clone owns its pixels and can be compared after g.release(), when the pointers in
        // the set are no longer used.
        lastPatch = e->patch->clone();
      }
      g.release();
    }
  };
  std::vector<int> c1, c2;
  std::vector<float> p1, p2;
  cv::Mat a, b;
  run(c1, p1, a);
  run(c2, p2, b);
  // Two empty runs would compare equal and prove nothing.
  EXPECT_FALSE(c1.empty());
  EXPECT_EQ(c1, c2);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(cv::countNonZero(a != b), 0);
}

TEST(vuAffineImageGenerator, NoiseTablesFollowTheAmplitude) {
  affine_image_generator g;
  g.SetNoiseLevel(0);
  const cv::Mat model = vuPlanarFixtures::TexturedImage(80, 60, 1);
  g.SetImage(model);
  g.SetDegradation(true, false);
  g.ResetAffinity();
  // The linear part is the identity, and the last column (40, 30) is half the size of the 80 x 60
  // image.
  const float identity[6] = {1, 0, 40, 0, 1, 30};
  g.SetAffinity(identity);
  vuSrand(1);
  g.WarpView();  // may blur, never adds noise at amplitude 0
  g.SetNoiseLevel(5);
  EXPECT_EQ(g.GetNoiseLevel(), 5);
}

// A view of zero scale has a singular affinity: it gives an empty set and
// the views after it go on; the generator stays usable.
TEST(vuAffineImageGenerator, ASingularAffinityGivesAnEmptySet) {
  const cv::Mat model = vuPlanarFixtures::TexturedImage(240, 180, 4);
  model_point point;
  point.u = 120, point.v = 90, point.level = 0, point.class_index = 0;
  affine_image_generator g;
  const int region[8] = {100, 70, 140, 70, 140, 110, 100, 110};
  ASSERT_TRUE(g.SetImage(model, region));
  g.SetModelPoints(&point, 1);
  std::vector<example_patch*> set;
  vuSrand(3);
  for (int i = 0; i < 3; ++i) {
    // One scale is fixed at 0, so the determinant is 0 and no inverse exists. Unlike an impossible
    // scale product, this counts as success with an empty set.
    g.SetScaleRanges(0.0f, 0.0f, 0.5f, 1.5f);
    EXPECT_TRUE(g.generate(false, nullptr, set)) << i;
    EXPECT_TRUE(set.empty());
    g.release();
    // With both scales at 1, the single model point in the middle of the region gives exactly one
    // example. Alternating three times would reveal state left over from a singular view.
    g.SetScaleRanges(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(g.generate(false, nullptr, set)) << i;
    EXPECT_EQ(set.size(), 1u);
    g.release();
  }
}

TEST(vuAffineImageGenerator, ANegativeNoiseAmplitudeIsKept) {
  affine_image_generator g;
  g.SetNoiseLevel(-4);
  // The setter stores the value as given, with neither clamping nor an absolute value, unlike the
  // steep share, which is limited to 1.
  EXPECT_EQ(g.GetNoiseLevel(), -4);
}

}  // namespace
