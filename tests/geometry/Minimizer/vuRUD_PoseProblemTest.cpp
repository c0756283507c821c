/*
 * Checks pose refinement against synthetic views whose true pose is known. Model points are
 * projected through a chosen pose, handed over as observations, and the solver is started from a
 * disturbed pose; with exact projections it must return to the truth almost to rounding.
 * Observations are copied into bounded arrays and persist between calls, so they must be set
 * before a solve, and lock settings made by one solve can carry over to the next. The remaining
 * tests cover those copies, their cut at the limit, the feature-point readers and the debug dumps.
 */
#include "geometry/Minimizer/vuRUD_PoseProblem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "geometry/Minimizer/vuLsqCore.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "geometry/Geometry/FptProjectionMatrix.h"

namespace {

// The two focal lengths differ, so swapping the axes anywhere would show up as a wrong pose.
FptProjectionMatrix Camera() {
  FptProjectionMatrix p;
  p.fx = 500;
  p.fy = 480;
  p.cx = 160;
  p.cy = 120;
  p.width = 320;
  p.height = 240;
  return p;
}

// In these six-element poses e[0..2] are the angles and e[3..5] the position, while the matrix
// call takes the position first. Euler() reads them back in the same layout, so the two must
// change together.
FptProjectionMatrix PoseOf(const double e[6]) {
  FptProjectionMatrix p = Camera();
  p.SetPoseEuler(e[3], e[4], e[5], e[0], e[1], e[2]);
  return p;
}

void Euler(const FptProjectionMatrix& p, double e[6]) {
  p.GetPositionEuler(e[3], e[4], e[5], e[0], e[1], e[2]);
}

// Point matches of model points on the plane z = 0 (plus a relief when depth
// is set) seen from pose.
std::vector<vusPointMatch> See(const FptProjectionMatrix& pose, int count, std::mt19937& rng,
                               double relief = 0.5) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<vusPointMatch> out(count);
  for (vusPointMatch& m : out) {
    m.flag = 1;
    m.X = u(rng);
    m.Y = u(rng);
    // With the default relief of 0.5, Z runs from -0.5 to 0.5; a relief of 0 would put every point
    // on the plane.
    m.Z = relief * u(rng);
    pose.Project(m.u, m.v, m.X, m.Y, m.Z);
  }
  return out;
}

const double kPoseTruth[6] = {0.2, -0.3, 0.1, 0.1, -0.1, 5.0};

TEST(vucRUD_PoseProblem, OneFrameRefinementReachesTheTruth) {
  const FptProjectionMatrix truth = PoseOf(kPoseTruth);
  vucRUD_PoseProblem problem(truth);
  std::mt19937 rng(1);
  std::vector<vusPointMatch> matches = See(truth, 80, rng);
  matches[3].flag = 0;  // unflagged: not an observation
  // If the flag were ignored, this 50-pixel error would pull the fit far outside the 1e-8
  // tolerance; the count of 79 checks the same rule directly.
  matches[3].u += 50;
  problem.SetObservationsKF(matches.data(), 80);
  EXPECT_EQ(problem.CurrentCount(), 79);

  const double start[6] = {0.25, -0.26, 0.13, 0.2, -0.05, 5.3};
  FptProjectionMatrix out = Camera();
  problem.Solve(out, PoseOf(start));
  double e[6];
  Euler(out, e);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(e[i], kPoseTruth[i], 1e-8) << i;
}

TEST(vucRUD_PoseProblem, NoisyRefinementAgreesWithOpenCV) {
  const FptProjectionMatrix truth = PoseOf(kPoseTruth);
  vucRUD_PoseProblem problem(truth);
  std::mt19937 rng(8);
  std::vector<vusPointMatch> matches = See(truth, 200, rng);
  // With half a pixel of noise the best fit is no longer the true pose, so the reference is
  // OpenCV's minimum over the same points from the same start, not kPoseTruth.
  std::normal_distribution<double> noise(0.0, 0.5);
  std::vector<cv::Point3d> object;
  std::vector<cv::Point2d> image;
  for (vusPointMatch& m : matches) {
    m.u += noise(rng);
    m.v += noise(rng);
    object.emplace_back(m.X, m.Y, m.Z);
    image.emplace_back(m.u, m.v);
  }
  problem.SetObservationsKF(matches.data(), 200);
  const double startEuler[6] = {0.23, -0.27, 0.12, 0.15, -0.05, 5.2};
  const FptProjectionMatrix start = PoseOf(startEuler);
  FptProjectionMatrix out = Camera();
  problem.Solve(out, start);

  cv::Matx33d R;
  for (int i = 0; i < 9; ++i) R.val[i] = start.R[i];
  cv::Mat rvec, tvec = (cv::Mat_<double>(3, 1) << start.T[0], start.T[1], start.T[2]);
  cv::Rodrigues(R, rvec);
  const cv::Matx33d K(truth.fx, 0, truth.cx, 0, truth.fy, truth.cy, 0, 0, 1);
  // Refines rvec and tvec in place, which is why they are first loaded from the start pose. The
  // tight 1e-12 stop lets the two results be compared to 1e-7.
  cv::solvePnPRefineLM(object, image, K, cv::noArray(), rvec, tvec,
                       cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 50, 1e-12));
  // Compared as matrices, since the solver's result holds a rotation matrix and not a rotation
  // vector.
  cv::Rodrigues(rvec, R);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out.R[i], R.val[i], 1e-7);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.T[i], tvec.at<double>(i), 1e-7);
}

TEST(vucRUD_PoseProblem, LocksFollowTheSettings) {
  const FptProjectionMatrix truth = PoseOf(kPoseTruth);
  vucRUD_PoseProblem problem(truth);
  vusPoseProblemSettings settings;
  settings.lockXYZ = true;
  settings.lockRoll = true;
  // The return value tells whether previous matches are wanted: false here, true for tracking
  // method 1 in the robust test below.
  EXPECT_FALSE(problem.Configure(settings));  // tracking method 5: no previous matches
  std::mt19937 rng(2);
  std::vector<vusPointMatch> matches = See(truth, 50, rng);
  problem.SetObservationsKF(matches.data(), 50);
  const double start[6] = {0.25, -0.26, 0.13, 0.2, -0.05, 5.3};
  FptProjectionMatrix out = Camera();
  problem.Solve(out, PoseOf(start));
  double e[6];
  Euler(out, e);
  // The two locks hold four of the six parameters: roll is e[2] and the position e[3..5]. They
  // must keep the start values although those are off the truth, for example 5.3 against 5.0.
  EXPECT_NEAR(e[2], start[2], 1e-12);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(e[i], start[i], 1e-12);
  // Guards against a solve that does nothing, which would pass the lock checks too: a free angle
  // has to move.
  EXPECT_GT(std::fabs(e[0] - start[0]), 1e-4);
}

// Pairs of points on the model plane z = 0 seen from two poses.
struct TwoFrames {
  FptProjectionMatrix previous, current;
  std::vector<vusPairMatch> pairs;
  std::vector<vusPointMatch> previousPoints;

  TwoFrames(const double prev[6], const double cur[6], int count, unsigned seed)
      : previous(PoseOf(prev)), current(PoseOf(cur)) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < count; ++i) {
      vusPairMatch p{};
      p.flag = 1;
      const double X = u(rng), Y = u(rng);
      current.Project(p.u, p.v, X, Y, 0);
      previous.Project(p.uPrev, p.vPrev, X, Y, 0);
      // The other plane fields stay zero from the initialisation, which gives normal (0, 0, 1) and
      // offset 0, the plane z = 0 on which the points are drawn.
      p.nz = 1.0;
      pairs.push_back(p);
      // Ties the previous image position to its model point, in the same order as the pairs. These
      // matches fix the previous pose in model space, whereas a pair links the two images.
      previousPoints.push_back(vusPointMatch{1, p.uPrev, p.vPrev, X, Y, 0});
    }
  }
};

TEST(vucRUD_PoseProblem, TwoFrameRefinementRecoversTheCurrentPose) {
  const double prev[6] = {0.2, -0.3, 0.1, 0.1, -0.1, 5.0};
  const double cur[6] = {0.23, -0.28, 0.12, 0.15, -0.08, 5.2};
  TwoFrames f(prev, cur, 100, 3);
  vucRUD_PoseProblem problem(f.current);
  problem.SetObservations2(f.pairs.data(), 100, f.previousPoints.data(), 100);
  EXPECT_EQ(problem.PairCount(), 100);
  EXPECT_EQ(problem.PreviousCount(), 100);

  FptProjectionMatrix current = PoseOf(prev);  // start from the previous pose
  FptProjectionMatrix previous = f.previous;
  problem.Solve2Frames(current, previous);
  double e[6];
  Euler(current, e);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(e[i], cur[i], 1e-7) << i;
  double p[6];
  Euler(previous, p);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[i], prev[i], 1e-12) << "previous pose is not written";

  // Locks persist in the shared two-frame state: after Solve2Frames the
  // previous pose stays fixed in Solve2FramesRobust2.
  FptProjectionMatrix previousStart = PoseOf(cur);
  FptProjectionMatrix prevCopy = previousStart;
  current = PoseOf(cur);
  problem.Solve2FramesRobust2(current, prevCopy);
  double before[6], after[6];
  Euler(previousStart, before);
  Euler(prevCopy, after);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(after[i], before[i], 1e-12) << i;
}

TEST(vucRUD_PoseProblem, RobustTwoFrameUsesPointsAndPairs) {
  const double prev[6] = {0.2, -0.3, 0.1, 0.1, -0.1, 5.0};
  const double cur[6] = {0.22, -0.31, 0.13, 0.12, -0.12, 5.1};
  TwoFrames f(prev, cur, 60, 4);
  vucRUD_PoseProblem problem(f.current);
  vusPoseProblemSettings settings;
  settings.trackingMethod = 1;
  EXPECT_TRUE(problem.Configure(settings));
  std::mt19937 rng(5);
  // These points have relief, so unlike the pairs they do not lie on the plane z = 0.
  std::vector<vusPointMatch> currentPoints = See(f.current, 40, rng);
  problem.SetObservationsKF(currentPoints.data(), 40);
  problem.SetObservations2(f.pairs.data(), 60, f.previousPoints.data(), 60);
  FptProjectionMatrix current = PoseOf(prev);
  FptProjectionMatrix previous = f.previous;
  problem.Solve2FramesRobust(current, previous);
  double e[6];
  Euler(current, e);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(e[i], cur[i], 1e-7) << i;
  // Each observation gives two residuals, one for u and one for v: 60 pairs, 60 previous points
  // and 40 current points make 2 * 160 = 320.
  EXPECT_EQ(problem.TwoFrameState()->componentCount, 2 * (60 + 60 + 40));
}

TEST(vucRUD_PoseProblem, ObservationCopiesAreBoundedAndNotedOnStandardError) {
  const FptProjectionMatrix truth = PoseOf(kPoseTruth);
  vucRUD_PoseProblem problem(truth);
  std::mt19937 rng(6);
  std::vector<vusPointMatch> many = See(truth, 5000, rng);
  std::vector<vusPairMatch> pairs(5000);
  for (vusPairMatch& p : pairs) p = vusPairMatch{1, 1, 2, 3, 4, 0, 0, 1, 0};
  vuLogCapture log;
  auto console = std::make_unique<vuConsoleCapture>();
  problem.SetObservationsKF(many.data(), 5000);
  EXPECT_EQ(problem.CurrentCount(), vucRUD_PoseProblem::kMaxObservations);
  // Searched for within the text, not compared as a whole, so other output does not break the
  // check.
  EXPECT_NE(console->Error().find("Pose refinement: 5000 keyframe observations, only the first 1800 used\n"),
            std::string::npos);
  problem.SetObservations2(pairs.data(), 5000, many.data(), 5000);
  EXPECT_EQ(problem.PairCount(), 1800);
  EXPECT_EQ(problem.PreviousCount(), 1800);
  EXPECT_NE(console->Error().find("5000 pair observations"), std::string::npos);
  EXPECT_NE(console->Error().find("5000 previous-frame observations"), std::string::npos);
  EXPECT_FALSE(log.Contains("observations")) << "the cut is no line of the log";
  // The copy keeps the first records in order.
  EXPECT_EQ(problem.CurrentObservations()[6 * 1799], many[1799].u);

  // A second overflow in a row is not noted again; one after an input that fitted is.
  console.reset();
  console = std::make_unique<vuConsoleCapture>();
  problem.SetObservationsKF(many.data(), 5000);
  EXPECT_EQ(console->Error().find("keyframe observations"), std::string::npos);
  // Ten observations fit, which rearms the note, so the next overflow must be reported again.
  problem.SetObservationsKF(many.data(), 10);
  problem.SetObservationsKF(many.data(), 5000);
  EXPECT_NE(console->Error().find("keyframe observations"), std::string::npos);
  console.reset();

  // A full refinement over the cut set still runs and converges.
  FptProjectionMatrix out = Camera();
  const double start[6] = {0.21, -0.29, 0.11, 0.12, -0.1, 5.1};
  // Works on the 1800 observations left by the last call. They are exact projections, so the cut
  // costs no accuracy.
  problem.Solve(out, PoseOf(start));
  double e[6];
  Euler(out, e);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(e[i], kPoseTruth[i], 1e-8) << i;
}

TEST(vucRUD_PoseProblem, PreviousObservationsFollowTheSetting) {
  const FptProjectionMatrix truth = PoseOf(kPoseTruth);
  vucRUD_PoseProblem problem(truth);
  std::mt19937 rng(7);
  std::vector<vusPointMatch> points = See(truth, 30, rng);
  points[0].flag = 0;  // previous observations are copied flagged or not
  std::vector<vusPairMatch> pairs(10, vusPairMatch{1, 1, 2, 3, 4, 0, 0, 1, 0});
  pairs[4].flag = 0;
  problem.SetObservations2(pairs.data(), 10, points.data(), 30);
  // Pairs are filtered by flag, 10 - 1 = 9, while all 30 previous points are kept, including the
  // unflagged one.
  EXPECT_EQ(problem.PairCount(), 9);
  EXPECT_EQ(problem.PreviousCount(), 30);

  vusPoseProblemSettings settings;  // tracking method 5
  problem.Configure(settings);
  // With this method the previous points passed in are ignored: 12 are offered, yet the count
  // stays at 30.
  problem.SetObservations2(pairs.data(), 10, points.data(), 12);
  EXPECT_EQ(problem.PreviousCount(), 30);  // kept from the last call

  EXPECT_EQ(problem.SetFocal(600, 550), 1);
  // The camera matrix is stored row by row as 3 x 3, so fx is element 0 and fy element 4.
  EXPECT_EQ(problem.CameraMatrix()[0], 600.0);
  EXPECT_EQ(problem.CameraMatrix()[4], 550.0);
}

// A feature-point list of the test: point i has a matched point when i is even.
vusObservedPoint FeaturePoint(int i) {
  vusObservedPoint p;
  p.matched = i % 2 == 0;
  p.u = i;
  p.v = 2.0 * i;
  p.X = 0.5 * i;
  p.Y = -1.0;
  p.Z = 3.0;
  p.uMatched = i + 0.25;
  p.vMatched = 2.0 * i + 0.25;
  p.normal[2] = i == 2 ? 0.0 : 2.0;  // point 2: a zero normal
  p.planeOffset = -4.0;
  return p;
}

TEST(vucRUD_PoseProblem, FeaturePointListsFillTheCurrentAndPairObservations) {
  vucRUD_PoseProblem problem(Camera());
  // Of points 0 to 6 the even ones are matched, so 0, 2, 4 and 6 fill rows 0 to 3, and a point's
  // row is half its index.
  problem.CountObservations(7, &FeaturePoint);
  ASSERT_EQ(problem.CurrentCount(), 4);
  const double* row = problem.CurrentObservations() + 6 * 3;  // point 6
  // Point 6 gives u = 6, v = 2 * 6, X = 0.5 * 6, then the constant Y and Z; the sixth value is 1.
  const double expected[6] = {6, 12, 3, -1, 3, 1};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(row[k], expected[k]) << k;

  problem.SetPairObservations(7, &FeaturePoint);
  ASSERT_EQ(problem.PairCount(), 4);
  // Pair rows hold four values, the point's own position and then the matched one, so the last
  // value for point 4 is 2 * 4 + 0.25 = 8.25.
  const double* pair = problem.PairObservations() + 4 * 2;  // point 4
  EXPECT_EQ(pair[0], 4.0);
  EXPECT_EQ(pair[3], 8.25);
  const double* plane = problem.Planes() + 4 * 2;
  EXPECT_EQ(plane[2], 1.0);
  EXPECT_EQ(plane[3], -2.0);  // the offset over the normal's former length
  // A zero normal cannot be scaled to unit length; its row must come out as zeros, offset
  // included, and still take its place so that planes and pairs share an index.
  const double* zero = problem.Planes() + 4 * 1;  // point 2
  for (int k = 0; k < 4; ++k) EXPECT_EQ(zero[k], 0.0) << k;

  // More matched points than an array holds are cut.
  auto console = std::make_unique<vuConsoleCapture>();
  problem.CountObservations(5000, [](int) {
    vusObservedPoint p;
    p.matched = true;
    return p;
  });
  EXPECT_EQ(problem.CurrentCount(), vucRUD_PoseProblem::kMaxObservations);
  EXPECT_NE(console->Error().find("5000 current observations"), std::string::npos);
}

TEST(vucRUD_PoseProblem, DebugDumpsWriteAtInfoLevel) {
  vucRUD_PoseProblem problem(Camera());
  // Points 0 and 2 are the matched ones among three, so the observation, pair and plane dumps each
  // write two records; the camera matrix is a single record.
  problem.CountObservations(3, &FeaturePoint);
  problem.SetPairObservations(3, &FeaturePoint);
  vuLogCapture log;
  problem.DumpCameraMatrix();
  problem.DumpObservations();
  problem.DumpPairObservations();
  problem.DumpPlanes();
  std::vector<std::string> lines;
  for (const auto& r : log.Records()) {
    EXPECT_EQ(r.level, vucLogLevel_Info) << r.message;
    lines.push_back(r.message);
  }
  // The texts are compared exactly, uneven spacing and line breaks included, and in call order.
  // The last plane prints -0.000000 because its offset is a negative zero, which still compares
  // equal to 0.0 in the test above.
  const std::vector<std::string> expected = {
      "500.000000 0.000000 160.000000\n0.000000 480.000000 120.000000\n 0.000000 0.000000 1.000000\n",
      "0.000000 0.000000\n 0.000000-1.000000 3.000000\n 0.000000 0.000000\n",
      "2.000000 4.000000\n 1.000000-1.000000 3.000000\n 0.000000 0.000000\n",
      "0.000000 0.000000\n0.250000 0.250000 \n",
      "2.000000 4.000000\n2.250000 4.250000 \n",
      "Plane : 0.000000 0.000000 1.000000 -2.000000 \n",
      "Plane : 0.000000 0.000000 0.000000 -0.000000 \n",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
