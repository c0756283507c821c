/*
 * Checks the three-point pose solver on synthetic matches whose true pose is known. A random pose
 * yields pixel and model points; the first three feed the candidate search and the fourth selects
 * one candidate. Accuracy is judged mainly against OpenCV's P3P on the same three points, since
 * fixed bounds would fail on inputs where any closed form loses digits. Further tests cover
 * degenerate points, the float output, the rigid alignment of three points and a symmetric 4x4
 * eigen decomposition. Tests that draw random data seed their own generator, so running one alone
 * gives it the same data.
 */
#include "geometry/Geometry/vuP3PSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <random>
#include <vector>

#include "geometry/Geometry/vuPolynomial.h"
#include "tests/geometry/vuPoseTestData.h"

namespace {

using vuPoseTestData::Camera;
using vuPoseTestData::Pose;

vucP3PSolver MakeSolver(const Camera& c) {
  vusCameraIntrinsics k;
  k.Set(c.fx, c.fy, c.cx, c.cy);
  return vucP3PSolver(k);
}

// Four matches of a random pose whose first three image points are well spread.
std::vector<vusPointMatch> WellConditioned(std::mt19937& rng, const Camera& c, Pose& pose) {
  // Draws again until the image triangle is large enough. The pose is overwritten on every draw,
  // so on return it belongs to the matches that were accepted.
  for (;;) {
    pose = vuPoseTestData::RandomPose(rng);
    std::vector<vusPointMatch> m = vuPoseTestData::Matches(rng, c, pose, 4, 4);
    const double ax = m[1].u - m[0].u, ay = m[1].v - m[0].v;
    const double bx = m[2].u - m[0].u, by = m[2].v - m[0].v;
    // Half the cross product of two edges, in square pixels: edges (100, 0) and (0, 50) give 2500
    // and pass, (100, 0) and (0, 30) give 1500 and are redrawn. Collinear image points give 0.
    const double area = 0.5 * std::fabs(ax * by - ay * bx);
    if (area > 2000.0) return m;
  }
}

// Passes on m[0] to m[2] only, so the result owes nothing to the fourth match. R and t need room
// for four candidates, and callers read just the first n of them, n being the returned count.
int Candidates(const vucP3PSolver& s, const std::vector<vusPointMatch>& m, double R[4][9],
               double t[4][3]) {
  return s.ComputeCandidatePoses(R, t, m[0].u, m[0].v, m[0].X, m[0].Y, m[0].Z, m[1].u, m[1].v,
                                 m[1].X, m[1].Y, m[1].Z, m[2].u, m[2].v, m[2].X, m[2].Y, m[2].Z);
}

// Passes the same three matches as Candidates plus m[3], which decides between the solutions, so m
// must hold at least four entries.
bool Solve(const vucP3PSolver& s, const std::vector<vusPointMatch>& m, double R[9], double t[3]) {
  return s.ComputePoses(R, t, m[0].u, m[0].v, m[0].X, m[0].Y, m[0].Z, m[1].u, m[1].v, m[1].X,
                        m[1].Y, m[1].Z, m[2].u, m[2].v, m[2].X, m[2].Y, m[2].Z, m[3].u, m[3].v,
                        m[3].X, m[3].Y, m[3].Z);
}

/// OpenCV's closed-form P3P candidates for the first three matches.
int OpenCVCandidates(const Camera& c, const std::vector<vusPointMatch>& m, double R[4][9],
                     double t[4][3]) {
  // Matx takes its values row by row, which puts the principal point in the last column.
  const cv::Matx33d K(c.fx, 0, c.cx, 0, c.fy, c.cy, 0, 0, 1);
  std::vector<cv::Point3d> object;
  std::vector<cv::Point2d> image;
  for (int i = 0; i < 3; ++i) {
    object.emplace_back(m[i].X, m[i].Y, m[i].Z);
    image.emplace_back(m[i].u, m[i].v);
  }
  std::vector<cv::Mat> rvecs, tvecs;
  // This call takes exactly three points, hence the fixed loop above; noArray() stands for an
  // image without distortion.
  const int n = cv::solveP3P(object, image, K, cv::noArray(), rvecs, tvecs, cv::SOLVEPNP_P3P);
  for (int j = 0; j < n && j < 4; ++j) {
    cv::Matx33d Rcv;
    // OpenCV gives rotations as axis-angle vectors. Rodrigues turns them into a matrix stored by
    // rows, the layout that PoseDistance compares against the solver's R.
    cv::Rodrigues(rvecs[j], Rcv);
    for (int i = 0; i < 9; ++i) R[j][i] = Rcv.val[i];
    for (int i = 0; i < 3; ++i) t[j][i] = tvecs[j].at<double>(i);
  }
  return std::min(n, 4);
}

// Takes the vector by value so that sorting leaves the caller's trial order alone. The index is
// truncated: with 500 values, 0.95 gives 474.05 and so element 474, and 1.0 gives element 499, the
// worst. The vector must not be empty.
double Percentile(std::vector<double> v, double fraction) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(fraction * (v.size() - 1))];
}

TEST(vucP3PSolver, RecoversRandomPosesAndTheFourthPointPicksTheTrueOne) {
  // The closed form loses digits where the quartic is poorly conditioned: its
  // accuracy is judged against OpenCV's closed form of the same three points.
  std::mt19937 rng(7);
  const Camera c;
  const vucP3PSolver solver = MakeSolver(c);
  std::vector<double> ours, theirs;
  int sameRounding = 0;  // OpenCV's pose off the truth, ours off it the same way
  for (int trial = 0; trial < 500; ++trial) {
    Pose truth;
    const std::vector<vusPointMatch> m = WellConditioned(rng, c, truth);
    double R[4][9], t[4][3];
    const int n = Candidates(solver, m, R, t);
    ASSERT_GE(n, 1) << "trial " << trial;
    int nearest = 0;
    // Finds the candidate closest to the truth. The strict comparison keeps the lower index when
    // two are equally close.
    for (int i = 1; i < n; ++i)
      if (vuPoseTestData::PoseDistance(R[i], t[i], truth.R, truth.t) <
          vuPoseTestData::PoseDistance(R[nearest], t[nearest], truth.R, truth.t))
        nearest = i;
    ours.push_back(vuPoseTestData::PoseDistance(R[nearest], t[nearest], truth.R, truth.t));

    double Rc[4][9], tc[4][3];
    const int nCv = OpenCVCandidates(c, m, Rc, tc);
    int cvNearest = -1;
    double closest = 1e9;
    for (int j = 0; j < nCv; ++j) {
      const double d = vuPoseTestData::PoseDistance(Rc[j], tc[j], truth.R, truth.t);
      if (d < closest) closest = d, cvNearest = j;
    }
    theirs.push_back(closest);
    // Counts a trial where OpenCV is clearly off and our pose lies a hundred times closer to
    // OpenCV's than OpenCV's does to the truth. With OpenCV off by 3e-4, the two poses must agree
    // within 3e-6.
    if (closest > 1e-4 &&
        vuPoseTestData::PoseDistance(R[nearest], t[nearest], Rc[cvNearest], tc[cvNearest]) <
            0.01 * closest)
      ++sameRounding;

    // The fourth point picks the candidate of the true pose.
    double Rb[9], tb[3];
    ASSERT_TRUE(Solve(solver, m, Rb, tb));
    // Exactly zero, with no tolerance: the four-point call has to return the nearest three-point
    // candidate as it is, not a refined or recomputed pose.
    EXPECT_EQ(vuPoseTestData::PoseDistance(Rb, tb, R[nearest], t[nearest]), 0.0)
        << "trial " << trial;
  }
  // Compares the median, the 95th percentile and the worst case of both error lists rather than
  // trial by trial, so a single trial may go worse for us than for OpenCV.
  for (double fraction : {0.5, 0.95, 1.0})
    EXPECT_LE(Percentile(ours, fraction), 2.0 * Percentile(theirs, fraction)) << fraction;
  // An absolute bound as well, since the ratios above would also hold if both solvers were equally
  // poor.
  EXPECT_LT(Percentile(ours, 0.5), 1e-6);
  // The same closed form often loses the same digits: the pose is then
  // OpenCV's, its error included (7 of the 500 here).
  EXPECT_GE(sameRounding, 5);
}

// Largest reprojection error (pixels) of the three solving correspondences.
double ThreePointError(const Camera& c, const double R[9], const double t[3],
                       const std::vector<vusPointMatch>& m) {
  Pose p;
  for (int i = 0; i < 9; ++i) p.R[i] = R[i];
  for (int i = 0; i < 3; ++i) p.t[i] = t[i];
  double worst = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double X[3] = {m[i].X, m[i].Y, m[i].Z};
    double u, v;
    vuPoseTestData::Project(c, p, X, u, v);
    worst = std::fmax(worst, std::hypot(u - m[i].u, v - m[i].v));
  }
  return worst;
}

TEST(vucP3PSolver, CandidateSetsAgreeWithOpenCV) {
  // Same number of candidates, matched one to one. Both are closed forms that
  // carry their rounding: a pair agrees within the sum of the two
  // candidates' three-point errors (pixels), and ours solve the three points
  // about as well as OpenCV's.
  std::mt19937 rng(11);
  const Camera c;
  const vucP3PSolver solver = MakeSolver(c);
  int compared = 0, exact = 0;
  std::vector<double> ourErrors, cvErrors;
  for (int trial = 0; trial < 300; ++trial) {
    Pose truth;
    const std::vector<vusPointMatch> m = WellConditioned(rng, c, truth);
    double R[4][9], t[4][3];
    const int n = Candidates(solver, m, R, t);
    double Rc[4][9], tc[4][3];
    const int nCv = OpenCVCandidates(c, m, Rc, tc);
    // Equal counts come first: the one-to-one pairing below only covers all of our candidates when
    // neither side has extra ones.
    ASSERT_EQ(n, nCv) << "trial " << trial;
    bool used[4] = {false, false, false, false};
    for (int j = 0; j < nCv; ++j) {
      int nearest = -1;
      double distance = 1e9;
      for (int i = 0; i < n; ++i) {
        const double d = vuPoseTestData::PoseDistance(R[i], t[i], Rc[j], tc[j]);
        // A candidate that is already paired is skipped. Without this, two nearly equal OpenCV
        // solutions could both claim the same one of ours and hide a solution we lack.
        if (!used[i] && d < distance) {
          distance = d;
          nearest = i;
        }
      }
      ASSERT_GE(nearest, 0) << "trial " << trial;
      used[nearest] = true;
      const double ourError = ThreePointError(c, R[nearest], t[nearest], m);
      const double cvError = ThreePointError(c, Rc[j], tc[j], m);
      // The bound follows how well this pair solves the three points: errors of 2e-7 and 3e-7
      // pixels allow a distance of 5.01e-7. The 1e-9 keeps the strict comparison satisfiable when
      // both errors are zero.
      EXPECT_LT(distance, 1e-9 + ourError + cvError)
          << "trial " << trial << " OpenCV candidate " << j;
      ourErrors.push_back(ourError);
      cvErrors.push_back(cvError);
      ++compared;
      if (distance < 1e-6) ++exact;
    }
  }
  // More than 500 pairs from 300 trials means that many trials had several solutions, so the
  // pairing was really exercised.
  EXPECT_GT(compared, 500);
  EXPECT_GT(exact, compared / 2);
  EXPECT_LE(Percentile(ourErrors, 0.5), 2.0 * Percentile(cvErrors, 0.5));
}

TEST(vucP3PSolver, DegenerateInputsGiveNoCandidate) {
  const Camera c;
  const vucP3PSolver solver = MakeSolver(c);
  std::mt19937 rng(3);
  Pose pose = vuPoseTestData::RandomPose(rng);
  // Captures the pose by reference and fills in the pixel from it, so every case below has image
  // points consistent with a real view. Only the choice of model points makes a case degenerate.
  auto project = [&](double X, double Y, double Z) {
    vusPointMatch m{1, 0, 0, X, Y, Z};
    const double P[3] = {X, Y, Z};
    vuPoseTestData::Project(c, pose, P, m.u, m.v);
    return m;
  };
  struct Case {
    const char* name;
    std::vector<vusPointMatch> m;
  };
  const Case cases[] = {
      {"collinear model points",
       {project(0, 0, 0), project(0.5, 0.5, 0.5), project(1, 1, 1), project(1, 0, 0)}},
      {"coincident model points",
       {project(0.2, 0.1, 0), project(0.2, 0.1, 0), project(1, 0, 1), project(0, 1, 0)}},
      {"all on one point", {project(0, 0, 0), project(0, 0, 0), project(0, 0, 0), project(0, 0, 0)}},
  };
  for (const Case& k : cases) {
    double R[4][9], t[4][3];
    EXPECT_EQ(Candidates(solver, k.m, R, t), 0) << k.name;
    // Filled with 7 so that a write made before the failure is noticed would show.
    double Rb[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7}, tb[3] = {7, 7, 7};
    EXPECT_FALSE(Solve(solver, k.m, Rb, tb)) << k.name;
    EXPECT_EQ(Rb[0], 7.0) << k.name << ": outputs untouched";
    EXPECT_EQ(tb[2], 7.0) << k.name;
  }
}

TEST(vucP3PSolver, FloatVariantWritesTheSamePose) {
  std::mt19937 rng(5);
  const Camera c;
  const vucP3PSolver solver = MakeSolver(c);
  Pose truth;
  const std::vector<vusPointMatch> m = WellConditioned(rng, c, truth);
  float R[9], t[3];
  ASSERT_TRUE(solver.ComputePosesFloat(R, t, m[0].u, m[0].v, m[0].X, m[0].Y, m[0].Z, m[1].u,
                                       m[1].v, m[1].X, m[1].Y, m[1].Z, m[2].u, m[2].v, m[2].X,
                                       m[2].Y, m[2].Z, m[3].u, m[3].v, m[3].X, m[3].Y, m[3].Z));
  // Float spacing just above 1 is about 1.2e-7, so 1e-6 leaves a few steps for rotation entries.
  // Translations are not bounded by 1 and get a wider margin.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], truth.R[i], 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[i], truth.t[i], 1e-5);
}

TEST(vucP3PSolver, AlignRecoversARigidTransformOfThreePoints) {
  std::mt19937 rng(9);
  const Pose p = vuPoseTestData::RandomPose(rng);
  const double P[3][3] = {{0.3, -0.2, 0.5}, {-0.7, 0.4, 0.1}, {0.2, 0.9, -0.6}};
  double M[3][3];
  // Builds M[k] = R P[k] + t with R stored by rows. Align must therefore return the transform from
  // P to M; the inverse direction would fail the check below.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      M[k][i] = p.R[3 * i] * P[k][0] + p.R[3 * i + 1] * P[k][1] + p.R[3 * i + 2] * P[k][2] + p.t[i];
  double R[9], t[3];
  EXPECT_TRUE(vucP3PSolver::Align(M, P[0][0], P[0][1], P[0][2], P[1][0], P[1][1], P[1][2], P[2][0],
                                  P[2][1], P[2][2], R, t));
  EXPECT_LT(vuPoseTestData::PoseDistance(R, t, p.R, p.t), 1e-12);
}

TEST(Matrix4dEigenJacobi, DecomposesASymmetricMatrix) {
  const double A[16] = {4, 1, -2, 2, 1, 2, 0, 1, -2, 0, 3, -2, 2, 1, -2, -1};
  double a[16], values[4], vectors[16];
  // The routine works on a copy, so the products below use the original entries whatever it does
  // to its input.
  for (int i = 0; i < 16; ++i) a[i] = A[i];
  ASSERT_TRUE(Matrix4dEigenJacobi(a, values, vectors));
  for (int k = 0; k < 4; ++k) {
    for (int r = 0; r < 4; ++r) {
      double av = 0.0;
      // Eigenvector k is column k of the row-major array, hence the stride of 4 over c.
      for (int c = 0; c < 4; ++c) av += A[4 * r + c] * vectors[4 * c + k];
      EXPECT_NEAR(av, values[k] * vectors[4 * r + k], 1e-12);
    }
  }
  double trace = 0.0;
  for (double v : values) trace += v;
  // The eigenvalues of a matrix sum to its trace, 8 here. The column check alone would accept the
  // same eigenpair returned four times.
  EXPECT_NEAR(trace, 4 + 2 + 3 - 1, 1e-12);
}

}  // namespace
