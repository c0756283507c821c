/*
 * Checks a RANSAC pose fitter on synthetic 3D-to-2D matches whose true pose is known. Data goes
 * from a random pose to projected records, through the intrinsics, the threshold and SetData into
 * Run, and comes back as an inlier count, an index list, a best pose and a flag in each record.
 * Run writes those flags into the caller's own array, so the array has to stay alive while the
 * model uses it. The test data and the fitter's sampling are seeded separately, by mt19937 and
 * vuSrand, to keep results repeatable.
 */
#include "tracker/RUD/Tracker/vuRansacFitP3P.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "core/Base/vuRandom.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Minimizer/vuRUD_PoseProblem.h"
#include "tests/geometry/vuPoseTestData.h"

namespace {

using vuPoseTestData::Camera;
using vuPoseTestData::Pose;

struct Fixture {
  Camera camera;
  Pose truth;
  std::vector<vusPointMatch> matches;
  vucRansacFitP3P model;

  Fixture(int count, int inliers, double sigma, unsigned seed) {
    // One generator feeds the pose, the matches and the shuffle in turn, so adding or reordering a
    // draw changes the data behind each seed.
    std::mt19937 rng(seed);
    truth = vuPoseTestData::RandomPose(rng);
    matches = vuPoseTestData::Matches(rng, camera, truth, count, inliers, sigma);
    // Shuffle so that inliers are not the first records.
    std::shuffle(matches.begin(), matches.end(), rng);
    model.SetIntrinsics(camera.fx, camera.fy, camera.cx, camera.cy);
    // The model works on this very buffer and marks its flags, so matches must not grow or be
    // reassigned after this call.
    model.SetData(matches.data(), count);
    model.SetDistanceThreshold(4.0);  // 2 px
  }

  std::set<int> TrueInliers() const {
    std::set<int> out;
    for (int i = 0; i < int(matches.size()); ++i) {
      const double X[3] = {matches[i].X, matches[i].Y, matches[i].Z};
      double u, v;
      vuPoseTestData::Project(camera, truth, X, u, v);
      // The limit is in squared pixels and strict, like the model's, and the two values of 4.0
      // have to change together. An error of (1.9, 0) gives 3.61 and is in; (2, 0) gives 4.0 and
      // is out.
      if ((u - matches[i].u) * (u - matches[i].u) + (v - matches[i].v) * (v - matches[i].v) < 4.0)
        out.insert(i);
    }
    return out;
  }
};

TEST(vucRansacFitP3P, FindsTheTrueInliersAmongGrossOutliers) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Fixture f(200, 140, 0.0, seed);
    vuSrand(1234);
    const int best = f.model.Run();
    const std::set<int> truth = f.TrueInliers();
    // An outlier could land within 2 px of its projection by chance; this confirms that none of
    // the 60 did, so 140 is the count to expect.
    ASSERT_EQ(truth.size(), 140u);
    EXPECT_EQ(best, 140) << "seed " << seed;
    // Only the first best entries are read. A repeated index would shrink the set and fail the
    // comparison.
    std::set<int> found(f.model.GetBestInliers(), f.model.GetBestInliers() + best);
    EXPECT_EQ(found, truth) << "seed " << seed;
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(f.matches[i].flag, truth.count(i) ? 1 : 0) << "record " << i;

    // The pose of the best sample as the closed form gives it (exact points:
    // only its rounding, about 1e-7 in the median over random poses).
    double R[9], t[3];
    f.model.GetBestPose(R, t);
    EXPECT_LT(vuPoseTestData::PoseDistance(R, t, f.truth.R, f.truth.t), 1e-6);
  }
}

TEST(vucRansacFitP3P, NoisyInliersGiveAClosePose) {
  Fixture f(300, 210, 0.5, 9);
  vuSrand(99);
  const int best = f.model.Run();
  // Noise in the sampled points shifts the pose, so a few of the 210 may fall past 2 px.
  EXPECT_GE(best, 200);
  double R[9], t[3];
  f.model.GetBestPose(R, t);
  EXPECT_LT(vuPoseTestData::PoseDistance(R, t, f.truth.R, f.truth.t), 0.05);
}

TEST(vucRansacFitP3P, TenThousandMatchesStayInBounds) {
  Fixture f(10000, 7000, 0.0, 4);
  vuSrand(7);
  EXPECT_EQ(f.model.Run(), 7000);
  int flagged = 0;
  for (const vusPointMatch& m : f.matches) flagged += m.flag;
  EXPECT_EQ(flagged, 7000);
}

TEST(vucRansacFitP3P, DegenerateSamples) {
  Fixture f(4, 4, 0.0, 5);
  vuSrand(1);
  EXPECT_EQ(f.model.Run(), 4);
  EXPECT_FALSE(f.model.IsDegenerate());

  // Records list flag, u, v, X, Y, Z. In each case one of the four points lies off the line: the
  // image points (100, 50), (110, 60) and (130, 80) share a slope of 1 while (90, 90) does not,
  // and the sample must still count as degenerate.
  struct Case {
    const char* name;
    vusPointMatch m[4];
  } cases[] = {
      {"collinear model points",
       {{1, 100, 50, 0, 0, 0}, {1, 130, 40, 0.1, 0.1, 0.1}, {1, 90, 90, 0.3, 0.3, 0.3},
        {1, 60, 20, 1, 0, 0}}},
      {"collinear image points",
       {{1, 100, 50, 0, 0, 0}, {1, 110, 60, 1, 0, 0}, {1, 90, 90, 0, 1, 0},
        {1, 130, 80, 0, 0, 1}}},
  };
  for (Case& c : cases) {
    f.model.SetData(c.m, 4);
    // A limit of 0 still lets one sample be drawn; otherwise the first case would keep the false
    // left by the run above.
    f.model.SetMaxTrials(0);
    f.model.Run();  // the one sample holds all four records
    EXPECT_TRUE(f.model.IsDegenerate()) << c.name;
  }
}

/// Angle of the rotation between two rotations, degrees.
double AngleBetween(const double A[9], const double B[9]) {
  // The sum of elementwise products is the trace of A transposed times B, which is 1 + 2
  // cos(angle): 3 gives 0 degrees, 1 gives 90. Rounding can push the cosine just past 1, where
  // acos returns NaN, hence the clamp.
  double trace = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) trace += A[3 * k + i] * B[3 * k + i];
  return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / 3.14159265358979;
}

/// |t1 - t2| / |t2|.
double RelativeDistance(const double t1[3], const double t2[3]) {
  // The second vector is the reference and must not be zero. For (0, 0, 5.05) against (0, 0, 5)
  // the result is 0.05 / 5 = 0.01.
  double d = 0.0, n = 0.0;
  for (int i = 0; i < 3; ++i) {
    d += (t1[i] - t2[i]) * (t1[i] - t2[i]);
    n += t2[i] * t2[i];
  }
  return std::sqrt(d / n);
}

TEST(vucRansacFitP3P, FourExactPointsOfASquareStopAfterOneTrial) {
  const Camera camera;
  std::mt19937 rng(12);
  const Pose truth = vuPoseTestData::RandomPose(rng);
  const double square[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  vusPointMatch m[4];
  for (int i = 0; i < 4; ++i) {
    m[i] = {0, 0, 0, square[i][0], square[i][1], square[i][2]};
    vuPoseTestData::Project(camera, truth, square[i], m[i].u, m[i].v);
  }
  vucRansacFitP3P model;
  model.SetIntrinsics(camera.fx, camera.fy, camera.cx, camera.cy);
  model.SetDistanceThreshold(4.0);
  model.SetData(m, 4);
  vuSrand(3);
  EXPECT_EQ(model.Run(), 4);
  // The first sample already uses all four records and explains them all, so no further trial
  // could do better.
  EXPECT_EQ(model.GetTrialCount(), 1);
  for (const vusPointMatch& r : m) EXPECT_EQ(r.flag, 1);
  double R[9], t[3];
  model.GetBestPose(R, t);
  EXPECT_LT(vuPoseTestData::PoseDistance(R, t, truth.R, truth.t), 1e-9);

  // Three records: nothing is run, nothing is touched.
  for (vusPointMatch& r : m) r.flag = 7;
  model.SetData(m, 3);
  EXPECT_EQ(model.Run(), 0);
  EXPECT_EQ(model.GetTrialCount(), 0);
  for (const vusPointMatch& r : m) EXPECT_EQ(r.flag, 7);
  double R2[9], t2[3];
  // The best pose survives from the earlier run, so only the 0 returned by Run tells a caller that
  // it does not belong to the new data.
  model.GetBestPose(R2, t2);
  EXPECT_EQ(vuPoseTestData::PoseDistance(R, t, R2, t2), 0.0);
}

/// The fitter with a pose set by the test.
class PosedFitter : public vucRansacFitP3P {
 public:
  // Fills the current pose, not the best one, so that FindInliers can be tested without drawing a
  // sample.
  void SetCurrentPose(const double R[9], const double t[3]) {
    for (int i = 0; i < 9; ++i) m_R[i] = R[i];
    for (int i = 0; i < 3; ++i) m_t[i] = t[i];
    m_currentValid = true;
  }
};

TEST(vucRansacFitP3P, TheInlierThresholdIsStrict) {
  PosedFitter model;
  model.SetIntrinsics(500.0, 500.0, 320.0, 240.0);
  const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0, 0, 5};
  model.SetCurrentPose(R, t);
  // The model origin projects to (320, 240) exactly.
  vusPointMatch m[4] = {{1, 325.0, 240.0, 0, 0, 0},
                        {1, 320.0, 235.0, 0, 0, 0},
                        {1, 324.999, 240.0, 0, 0, 0},
                        {1, 323.0, 244.0, 0, 0, 0}};
  model.SetData(m, 4);
  model.SetDistanceThreshold(25.0);  // 5 pixels
  int32_t list[4];
  // Squared errors are 25, 25, about 24.99 and 9 + 16 = 25, so only record 2 is below the limit.
  ASSERT_EQ(model.FindInliers(list), 1);
  EXPECT_EQ(list[0], 2);
}

TEST(vucRansacFitP3P, OutliersAndNoiseGiveThePoseOfOpenCV) {
  Fixture f(300, 210, 0.5, 31);  // 30 % outliers, 0.5 px noise
  vuSrand(5);
  const int inliers = f.model.Run();
  EXPECT_GE(inliers, 200);
  double R[9], t[3];
  f.model.GetBestPose(R, t);

  // The tracker refines the consensus.
  FptProjectionMatrix start;
  start.fx = f.camera.fx;
  start.fy = f.camera.fy;
  start.cx = f.camera.cx;
  start.cy = f.camera.cy;
  start.SetPose(R, t);
  vucRUD_PoseProblem problem(start);
  // All 300 records go in with the flags Run wrote, so Run has to come first.
  problem.SetObservationsKF(f.matches.data(), int(f.matches.size()));
  FptProjectionMatrix refined = start;
  problem.Solve(refined, start);
  EXPECT_LT(AngleBetween(refined.R, f.truth.R), 0.5);
  EXPECT_LT(RelativeDistance(refined.T, f.truth.t), 0.01);

  // OpenCV's RANSAC with P3P samples and the same threshold, refitting its inliers.
  std::vector<cv::Point3d> object;
  std::vector<cv::Point2d> image;
  for (const vusPointMatch& m : f.matches) {
    object.emplace_back(m.X, m.Y, m.Z);
    image.emplace_back(m.u, m.v);
  }
  const cv::Matx33d K(f.camera.fx, 0, f.camera.cx, 0, f.camera.fy, f.camera.cy, 0, 0, 1);
  cv::setRNGSeed(5);
  cv::Mat rvec, tvec;
  std::vector<int> found;
  // OpenCV takes its threshold in plain pixels: 2.0 here matches the model's squared 4.0.
  ASSERT_TRUE(cv::solvePnPRansac(object, image, K, cv::noArray(), rvec, tvec, false, 200, 2.0f,
                                 0.99, found, cv::SOLVEPNP_P3P));
  cv::Matx33d Rcv;
  cv::Rodrigues(rvec, Rcv);
  const double tcv[3] = {tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2)};
  EXPECT_LT(AngleBetween(refined.R, Rcv.val), 0.5);
  EXPECT_LT(RelativeDistance(refined.T, tcv), 0.01);
  int common = 0;
  for (int i : found) common += f.matches[i].flag;
  // Measuring against the larger set also fails a result that merely contains the other. With 208
  // and 210 inliers the bound is 199.5, so 200 must be shared.
  EXPECT_GE(common, 0.95 * std::max<double>(inliers, found.size()));
}

}  // namespace
