/*
 * Checks the homography and affinity estimators against known transforms, against OpenCV and
 * against the console text they write on failure. A homography is solved either in one call from
 * four point pairs, or by announcing a pair count with set_match_number, feeding add_match and
 * then calling estimate without arguments. Tests of refused estimates first take a copy of the
 * nine values and compare it afterwards, because a refusal must leave the previous result in
 * place. Points are given as source x, y followed by destination x, y, and failure text is read
 * while a capture object is alive.
 */
#include "geometry/Image/vuHomography.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <sstream>
#include <vector>

#include "vuConsoleCapture.h"

namespace {

// Mean Euclidean distance in pixels between the mapped source points and their targets. The lists
// must have equal length and be non-empty, since the sum is divided by the point count.
double ReprojectionError(const cv::Mat& H, const std::vector<cv::Point2f>& from,
                         const std::vector<cv::Point2f>& to) {
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(from, mapped, H);
  double sum = 0;
  for (size_t i = 0; i < from.size(); ++i) sum += cv::norm(mapped[i] - to[i]);
  return sum / from.size();
}

TEST(vuHomography, SquareOntoItselfIsTheIdentity) {
  homography h;
  ASSERT_TRUE(h.estimate(0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1));
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(h.data()[i], identity[i], 1e-6) << i;
  // Exact equality is right here, unlike for the other entries: the scale of a homography is free,
  // and the solver pins it by holding the last entry at 1.
  EXPECT_EQ(h(2, 2), 1.0f);
}

TEST(vuHomography, FourPointEstimateAgreesWithOpenCV) {
  struct Case {
    float src[8], dst[8];
  } cases[] = {
      {{0, 0, 320, 0, 320, 240, 0, 240}, {12, 7, 300, 20, 290, 230, 5, 250}},
      {{10, 10, 100, 15, 90, 80, 5, 95}, {200, 150, 260, 140, 280, 230, 190, 220}},
      {{0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, 2, 0.5f, 2, 1.5f, 0, 1}},
  };
  for (const Case& c : cases) {
    homography h;
    ASSERT_TRUE(h.estimate(c.src[0], c.src[1], c.dst[0], c.dst[1], c.src[2], c.src[3], c.dst[2],
                           c.dst[3], c.src[4], c.src[5], c.dst[4], c.dst[5], c.src[6], c.src[7],
                           c.dst[6], c.dst[7]));
    std::vector<cv::Point2f> s, d;
    for (int k = 0; k < 4; ++k) {
      s.emplace_back(c.src[2 * k], c.src[2 * k + 1]);
      d.emplace_back(c.dst[2 * k], c.dst[2 * k + 1]);
    }
    const cv::Mat reference = cv::getPerspectiveTransform(s, d);
    // The tolerance is absolute up to magnitude 1 and relative above it: an entry of 0.5 may
    // differ by 1e-4, an entry of 200 by 0.02.
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(h(r, k), reference.at<double>(r, k),
                    1e-4 * std::max(1.0, std::fabs(reference.at<double>(r, k))));
    // Entries can agree while the mapping code is wrong, so the corners are also sent through
    // transform_point, once with doubles and once with floats.
    for (int k = 0; k < 4; ++k) {
      double u, v;
      h.transform_point(static_cast<double>(s[k].x), static_cast<double>(s[k].y), &u, &v);
      EXPECT_NEAR(u, d[k].x, 1e-3);
      EXPECT_NEAR(v, d[k].y, 1e-3);
      float uf, vf;
      h.transform_point(s[k].x, s[k].y, &uf, &vf);
      EXPECT_NEAR(uf, d[k].x, 1e-3);
    }
  }
}

TEST(vuHomography, LeastSquaresAgreesWithFindHomographyByReprojectionError) {
  // The fixed seed makes repeated runs of one build draw the same points and noise, so the error
  // bounds below don't fail at random.
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> pos(0, 320);
  std::normal_distribution<float> noise(0, 0.5f);
  const float truth[9] = {0.9f, 0.1f, 20, -0.05f, 1.1f, 10, 1e-4f, -2e-4f, 1};
  // The matrix wraps the truth array without copying it. The cast is needed because the
  // constructor takes a non-const pointer; the matrix is only read.
  const cv::Mat H(3, 3, CV_32F, const_cast<float*>(truth));
  std::vector<cv::Point2f> from(60), to;
  // Points fall in a 320 by 240 area. There the divisor 1e-4x - 2e-4y + 1 stays between 0.952 and
  // 1.032, so no point comes near the line that maps to infinity.
  for (auto& p : from) p = cv::Point2f(pos(rng), pos(rng) * 0.75f);
  cv::perspectiveTransform(from, to, H);
  for (auto& p : to) p += cv::Point2f(noise(rng), noise(rng));

  homography h;
  // The count has to be announced before the pairs are added, as it sets how many add_match
  // accepts: the 61st pair below is refused.
  h.set_match_number(static_cast<int>(from.size()));
  for (size_t i = 0; i < from.size(); ++i)
    ASSERT_TRUE(h.add_match(from[i].x, from[i].y, to[i].x, to[i].y));
  EXPECT_FALSE(h.add_match(1, 2, 3, 4)) << "no more pairs than announced";
  ASSERT_TRUE(h.estimate());
  EXPECT_EQ(h(2, 2), 1.0f);
  cv::Mat ours;
  h.mat().convertTo(ours, CV_64F);
  // Method 0 uses all the points without outlier rejection. OpenCV also refines its result on
  // reprojection error, so the two matrices need not match entry by entry and are compared by mean
  // error with 0.05 px of slack.
  const cv::Mat reference = cv::findHomography(from, to, 0);
  const double errOurs = ReprojectionError(ours, from, to);
  const double errReference = ReprojectionError(reference, from, to);
  EXPECT_LT(errOurs, errReference + 0.05) << errOurs << " vs " << errReference;
  // Noise of 0.5 px per axis gives a mean distance of about 0.63 px, so a good fit stays below 1.
  EXPECT_LT(errOurs, 1.0);
}

TEST(vuHomography, MissingPairsAndDegenerateSystemsKeepTheValues) {
  homography h;
  // Starting from a translation rather than the identity lets the later comparisons tell kept
  // values from values reset to the default.
  ASSERT_TRUE(h.estimate(0, 0, 1, 1, 1, 0, 2, 1, 1, 1, 2, 2, 0, 1, 1, 2));  // a translation
  const std::vector<float> before(h.data(), h.data() + 9);
  h.set_match_number(4);
  // Three of the four announced pairs, (0,0), (1,1) and (2,4), each shifted by (1,1). They are not
  // collinear, so the refusal comes from the missing pair.
  for (int k = 0; k < 3; ++k) h.add_match(k, k * k, k + 1, k * k + 1);
  {
    vuConsoleCapture console;  // the failures reach the console channel's error stream
    EXPECT_FALSE(h.estimate());
    EXPECT_EQ(console.Error(),
              "error when calling estimate_linear_method: not enough given matches.\n");
    EXPECT_EQ(console.Out(), "");
  }
  EXPECT_EQ(std::vector<float>(h.data(), h.data() + 9), before);

  // set_match_number(0) leaves the system and its counts alone.
  h.set_match_number(0);
  EXPECT_EQ(h.get_match_number(), 4);
  EXPECT_EQ(h.get_actual_match_number(), 3);

  // Four collinear points: no homography.
  {
    vuConsoleCapture console;
    // The points (0,0) to (3,3) map to themselves. The identity fits, but so do many other
    // homographies, so the system has no unique solution.
    EXPECT_FALSE(h.estimate(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3));
    EXPECT_EQ(console.Error(), "homography::estimate: cvSolve failure\n");
  }
  EXPECT_EQ(std::vector<float>(h.data(), h.data() + 9), before);

  // Least squares over ten collinear pairs: rank-deficient, refused as well.
  h.set_match_number(10);
  for (int k = 0; k < 10; ++k) h.add_match(k * 7.5f, k * 7.5f, k * 3.0f + 1, k * 3.0f + 2);
  {
    vuConsoleCapture console;
    EXPECT_FALSE(h.estimate());
  }
  EXPECT_EQ(std::vector<float>(h.data(), h.data() + 9), before);
}

// Only sets without a unique solution are refused: sets that are nearly
// degenerate (a point a fraction of a pixel off the line of others, a small
// quad far from the origin) still have one, and get it.
TEST(vuHomography, NearlyDegenerateSetsWithASolutionAreSolved) {
  const double truth[9] = {0.9, 0.1, 20, -0.05, 1.1, 10, 1e-4, -2e-4, 1};
  // Applies the true homography in double precision and rounds once to float. For (1000, 1000) the
  // divisor is 0.1 - 0.2 + 1 = 0.9, giving u = 1020 / 0.9 = 1133.33 and v = 1060 / 0.9 = 1177.78.
  auto map = [&](float x, float y, float& u, float& v) {
    const double w = truth[6] * x + truth[7] * y + truth[8];
    u = static_cast<float>((truth[0] * x + truth[1] * y + truth[2]) / w);
    v = static_cast<float>((truth[3] * x + truth[4] * y + truth[5]) / w);
  };
  const struct Case {
    const char* name;
    float src[8];
  } cases[] = {{"a point 0.05 px off the line of two others",
                {0, 0, 100, 100, 200, 200.05f, 0, 240}},
               {"a 2 px quad 1000 px away", {1000, 1000, 1002, 1000, 1002, 1002, 1000, 1002}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float dst[8];
    for (int k = 0; k < 4; ++k) map(c.src[2 * k], c.src[2 * k + 1], dst[2 * k], dst[2 * k + 1]);
    homography h;
    ASSERT_TRUE(h.estimate(c.src[0], c.src[1], dst[0], dst[1], c.src[2], c.src[3], dst[2], dst[3],
                           c.src[4], c.src[5], dst[4], dst[5], c.src[6], c.src[7], dst[6], dst[7]));
    // The mapped points are checked rather than the matrix entries: near degeneracy a tiny
    // rounding in the input can move the entries a lot while the given points still map closely.
    for (int k = 0; k < 4; ++k) {
      double u, v;
      h.transform_point(static_cast<double>(c.src[2 * k]), static_cast<double>(c.src[2 * k + 1]),
                        &u, &v);
      EXPECT_NEAR(u, dst[2 * k], 0.05) << k;
      EXPECT_NEAR(v, dst[2 * k + 1], 0.05) << k;
    }
    // The same four pairs also go through the least-squares path, which must accept them too.
    h.set_match_number(4);
    for (int k = 0; k < 4; ++k)
      ASSERT_TRUE(h.add_match(c.src[2 * k], c.src[2 * k + 1], dst[2 * k], dst[2 * k + 1]));
    EXPECT_TRUE(h.estimate());
  }
  affinity a;
  float u, v;
  // A translation by (1, 2) whose third point lies 0.05 off the diagonal through the first two,
  // just enough to fix all six unknowns.
  EXPECT_TRUE(a.estimate(0, 0, 1, 2, 100, 100, 101, 102, 200, 200.05f, 201, 202.05f));
  a.transform_point(200.0f, 200.05f, &u, &v);
  EXPECT_NEAR(u, 201, 0.05);
  EXPECT_NEAR(v, 202.05f, 0.05);
}

// The estimates are the SVD solutions (OpenCV's, in double precision) of
// their single-precision systems, to the bit.
TEST(vuHomography, EstimatesAreTheSvdSolutionsOfTheirSystems) {
  // Appends the two equations of one pair, with the ninth entry fixed at 1 and the divisor
  // multiplied out. For (2, 3) to (5, 7) the rows are 0 0 0 -2 -3 -1 14 21 = -7 and 2 3 1 0 0 0
  // -10 -15 = 5. The products are formed in float and the row order is fixed, because the results
  // are compared bit for bit.
  auto rows = [](float u, float v, float up, float vp, std::vector<float>& a,
                 std::vector<float>& b) {
    a.insert(a.end(), {0, 0, 0, -u, -v, -1, u * vp, v * vp, u, v, 1, 0, 0, 0, -u * up, -v * up});
    b.insert(b.end(), {-vp, up});
  };
  // Widens the float system to double, solves it by SVD and narrows the solution back to float.
  // The row count comes from b, so one helper serves the square and the overdetermined systems.
  auto svd = [](std::vector<float>& a, std::vector<float>& b, int cols) {
    cv::Mat A, B, x;
    cv::Mat(static_cast<int>(b.size()), cols, CV_32F, a.data()).convertTo(A, CV_64F);
    cv::Mat(static_cast<int>(b.size()), 1, CV_32F, b.data()).convertTo(B, CV_64F);
    cv::solve(A, B, x, cv::DECOMP_SVD);
    std::vector<float> values;
    for (int i = 0; i < cols; ++i) values.push_back(static_cast<float>(x.at<double>(i)));
    return values;
  };
  const struct Case {
    const char* name;
    float pairs[5][4];  // u, v, u', v'; four for the exact estimate, all five for least squares
  } cases[] = {
      // Small squares of whole pixels, each where another solver's rounding
      // differs in one of the three estimates.
      {"a 2 px square (exact homography)",
       {{351, 192, 337.734131f, 202.896698f}, {353, 192, 338.28125f, 200.162262f},
        {353, 194, 336.832703f, 202.728485f}, {351, 194, 336.982361f, 203.38353f},
        {352, 193, 336.119995f, 200.682083f}}},
      {"a 7 px rectangle (least squares)",
       {{612, 393, 571.446106f, 423.996368f}, {619, 393, 578.933838f, 423.869263f},
        {619, 399, 578.1604f, 428.168945f}, {612, 399, 572.235657f, 428.557129f},
        {616, 396, 574.347229f, 425.487f}}},
      {"an 8 px triangle (affinity)",
       {{60, 328, 73.6968231f, 348.942047f}, {68, 328, 81.4654007f, 350.985443f},
        {68, 336, 80.0599136f, 360.784576f}, {60, 336, 72.0f, 357.5f}, {64, 332, 77.0f, 354.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> a, b;
    for (int k = 0; k < 4; ++k) rows(c.pairs[k][0], c.pairs[k][1], c.pairs[k][2], c.pairs[k][3], a, b);
    const std::vector<float> exact = svd(a, b, 8);
    homography h;
    const float(*p)[4] = c.pairs;
    ASSERT_TRUE(h.estimate(p[0][0], p[0][1], p[0][2], p[0][3], p[1][0], p[1][1], p[1][2], p[1][3],
                           p[2][0], p[2][1], p[2][2], p[2][3], p[3][0], p[3][1], p[3][2], p[3][3]));
    // Vector equality allows no tolerance. Eight values are compared because the ninth is not an
    // unknown of the system.
    EXPECT_EQ(std::vector<float>(h.data(), h.data() + 8), exact);

    // The fifth pair is appended to the system already built, which grows from 8 to 10 rows by 8
    // columns.
    rows(p[4][0], p[4][1], p[4][2], p[4][3], a, b);
    const std::vector<float> leastSquares = svd(a, b, 8);
    h.set_match_number(5);
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(h.add_match(p[k][0], p[k][1], p[k][2], p[k][3]));
    ASSERT_TRUE(h.estimate());
    EXPECT_EQ(std::vector<float>(h.data(), h.data() + 8), leastSquares);

    std::vector<float> aa, ab;
    for (int k = 0; k < 3; ++k) {
      // Two rows of six per pair: u' from the first three unknowns, v' from the last three. Three
      // pairs give a square 6 by 6 system.
      aa.insert(aa.end(), {p[k][0], p[k][1], 1, 0, 0, 0, 0, 0, 0, p[k][0], p[k][1], 1});
      ab.insert(ab.end(), {p[k][2], p[k][3]});
    }
    const std::vector<float> affine = svd(aa, ab, 6);
    affinity f;
    ASSERT_TRUE(f.estimate(p[0][0], p[0][1], p[0][2], p[0][3], p[1][0], p[1][1], p[1][2], p[1][3],
                           p[2][0], p[2][1], p[2][2], p[2][3]));
    EXPECT_EQ(std::vector<float>(f.data(), f.data() + 6), affine);
  }
}

// Releasing the least-squares system keeps its counts; with no system an
// estimate is refused and no pair is taken.
TEST(vuHomography, AReleasedSystemKeepsItsCountsAndIsNotSolved) {
  homography h;
  h.set_match_number(4);
  const float pairs[4][4] = {{0, 0, 1, 1}, {10, 0, 11, 1}, {10, 10, 11, 11}, {0, 10, 1, 11}};
  for (const auto& p : pairs) ASSERT_TRUE(h.add_match(p[0], p[1], p[2], p[3]));
  ASSERT_TRUE(h.estimate());
  const std::vector<float> solved(h.data(), h.data() + 9);
  h.release_matrices();
  EXPECT_EQ(h.get_match_number(), 4);
  EXPECT_EQ(h.get_actual_match_number(), 4);
  // The pairs describe a shift by (1, 1), so a solve would bring this entry back to about 1.
  // Setting it to 7 makes a wrongly performed estimate visible.
  h(0, 2) = 7.0f;
  const std::vector<float> before(h.data(), h.data() + 9);
  {
    vuConsoleCapture console;
    EXPECT_FALSE(h.estimate());
    EXPECT_EQ(console.Error(),
              "error when calling estimate_linear_method: not enough given matches.\n");
  }
  EXPECT_EQ(std::vector<float>(h.data(), h.data() + 9), before);
  EXPECT_NE(before, solved);

  // One of three announced pairs is in, so the counts alone would still leave room; the next pair
  // is refused because the system is gone.
  homography partly;
  partly.set_match_number(3);
  ASSERT_TRUE(partly.add_match(0, 0, 1, 1));
  partly.release_matrices();
  EXPECT_FALSE(partly.add_match(1, 0, 2, 1));
  EXPECT_EQ(partly.get_actual_match_number(), 1);
  EXPECT_EQ(partly.get_match_number(), 3);
}

TEST(vuHomography, ViewsShareTheValuesAndPrintFollowsItsLayout) {
  homography h;
  h(0, 2) = 5.0f;
  EXPECT_EQ(h.mat().at<float>(0, 2), 5.0f);
  EXPECT_EQ(cvmGet(h.c_mat(), 0, 2), 5.0);
  homography copy(h);
  h(0, 2) = 6.0f;
  EXPECT_EQ(copy(0, 2), 5.0f);
  // The copy's C view must refer to the copy's own values. A view still pointing into h would read
  // 6 here.
  EXPECT_EQ(cvmGet(copy.c_mat(), 0, 2), 5.0);
  std::ostringstream text;
  text << copy;
  EXPECT_EQ(text.str(), "1\t0\t5\n0\t1\t0\n0\t0\t1\n");

  std::string out;
  {
    vuConsoleCapture console;
    copy.print("H");
    out = console.Out();
  }
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(out.rfind("H->this={\n   [0][0] = 1\n   [0][1] = 0\n   [0][2] = 5\n", 0), 0u);
  // No match number was ever set on the copied object, so both counts print as 0 and the X_n block
  // is empty.
  EXPECT_NE(out.find("}\nH->match_number = 0\nH->actual_match_number = 0\nH->AA={\n"),
            std::string::npos);
  EXPECT_NE(out.find("H->X_n={\n}\n"), std::string::npos);
}

TEST(vuAffinity, EstimateAgreesWithOpenCVAndRefusesCollinearPoints) {
  const cv::Point2f s[3] = {{10, 20}, {200, 30}, {50, 180}};
  const cv::Point2f d[3] = {{30, 40}, {210, 90}, {20, 210}};
  affinity a;
  ASSERT_TRUE(a.estimate(s[0].x, s[0].y, d[0].x, d[0].y, s[1].x, s[1].y, d[1].x, d[1].y, s[2].x,
                         s[2].y, d[2].x, d[2].y));
  const cv::Mat reference = cv::getAffineTransform(s, d);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a(r, c), reference.at<double>(r, c), 1e-4);
  EXPECT_EQ(a(2, 0), 0.0f);
  EXPECT_EQ(a(2, 2), 1.0f);
  float u, v;
  a.transform_point(s[2].x, s[2].y, &u, &v);
  EXPECT_NEAR(u, d[2].x, 1e-3);
  EXPECT_NEAR(v, d[2].y, 1e-3);

  const affinity before = a;
  // This message is read from the process's standard error through googletest. The capture has to
  // begin before the failing call, and fetching the text ends it.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(a.estimate(0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "affinity::estimate: cvSolve failure\n");
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a.data()[i], before.data()[i]);

  // The centred inverse undoes the 2x2 part.
  affinity inverse;
  ASSERT_TRUE(a.get_centered_inverse(101, 50, inverse));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      const double product = inverse(r, 0) * a(0, c) + inverse(r, 1) * a(1, c);
      EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-5);
    }
  // The arguments 101 and 50 are halved with the fraction dropped, giving the centre (50, 25). The
  // expected offset is the inverse 2x2 part applied to centre minus translation, so the inverse
  // takes coordinates relative to that centre: its origin maps to the point that the affinity
  // sends to (50, 25).
  const float cx = 50 - a(0, 2), cy = 25 - a(1, 2);
  EXPECT_NEAR(inverse(0, 2), inverse(0, 0) * cx + inverse(0, 1) * cy, 1e-4);
  std::ostringstream text;
  text << affinity();
  // An affinity prints two rows, leaving out the constant last row, whereas a homography prints
  // three.
  EXPECT_EQ(text.str(), "1\t0\t0\n0\t1\t0\n");
}

}  // namespace
