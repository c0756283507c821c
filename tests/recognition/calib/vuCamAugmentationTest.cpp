/*
 * Checks that a planar target's pose can be recovered from a camera, plane-to-image matches and a
 * homography. Synthetic scenes supply the known answer: a rotation vector and a translation become
 * an object transform, which is projected through the camera into a homography and a grid of
 * points. The pose tests add a camera, then a view record, then call EstimatePose, and compare the
 * result with the scene or with OpenCV's solver. The others cover refused input, the reading of
 * camera files and the text of the state dump.
 */
#include "recognition/calib/vuCamAugmentation.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "geometry/Image/vuHomography.h"
#include "recognition/calib/vuRigidTransforms.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

// The camera the recogniser manager adds: 320 x 240, looking down -z of the world.
const float kAugK[9] = {400, 0, 161, 0, 410, 118, 0, 0, 1};
// Half a turn about the x axis, with determinant +1. A target at world z = -600 gets camera depth
// +600, and world y up becomes image y down.
const float kR[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
const float kT[3] = {0, 0, 0};

struct Scene {
  cv::Mat object;                 // plane -> world, 3x4
  cv::Matx33d H;                  // plane -> image
  std::vector<CamPoint> points;   // exact projections
};

// A target of 200 x 150 plane units about 600 units in front of the camera.
Scene MakeScene(const cv::Vec3d& rotation, const cv::Vec3d& translation) {
  // The transforms run plane to world to camera, and the intrinsics come last. The caller must
  // choose a translation that keeps the target in front of the camera, that is, with a negative
  // world z.
  Scene s;
  double R[9];
  cv::Mat unused;
  RotationMatrixFromVector(rotation.val, R, unused);
  s.object = cv::Mat(3, 4, CV_64F);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) s.object.at<double>(r, c) = R[3 * r + c];
    s.object.at<double>(r, 3) = translation[r];
  }
  // Starting from zeros leaves the fourth column at zero, which matches kT.
  cv::Mat camera = cv::Mat::zeros(3, 4, CV_64F);
  for (int i = 0; i < 9; ++i) camera.at<double>(i / 3, i % 3) = kR[i];
  cv::Mat P;
  ComposeTransforms(camera, s.object, P);
  const cv::Matx33d K(kAugK[0], kAugK[1], kAugK[2], kAugK[3], kAugK[4], kAugK[5], kAugK[6], kAugK[7], kAugK[8]);
  cv::Matx33d columns;
  // Points of the plane have z = 0, so the third column of the projection never contributes. The
  // other three columns form the 3x3 plane-to-image map.
  for (int r = 0; r < 3; ++r) {
    columns(r, 0) = P.at<double>(r, 0);
    columns(r, 1) = P.at<double>(r, 1);
    columns(r, 2) = P.at<double>(r, 3);
  }
  s.H = K * columns;
  // A homography is defined up to scale, so this fixes the last element at 1. It needs the plane
  // origin to have a nonzero depth.
  s.H *= 1.0 / s.H(2, 2);
  // Seven rows of nine columns give 63 points. The first is the plane origin, and the tests that
  // read points[0] depend on that order.
  for (int y = 0; y <= 150; y += 25)
    for (int x = 0; x <= 200; x += 25) {
      const cv::Vec3d p = s.H * cv::Vec3d(x, y, 1);
      s.points.push_back({p[0] / p[2], p[1] / p[2], double(x), double(y)});
    }
  return s;
}

// Narrows to float, so even an exact scene reaches the estimator with rounded homography values,
// while its points stay in double.
homography ToHomography(const cv::Matx33d& H) {
  homography h;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) h(r, c) = static_cast<float>(H(r, c));
  return h;
}

// The product of one rotation's transpose with the other is the turn between them. Its rotation
// vector has the angle in radians as its length, so equal rotations give 0.
double RotationAngleDegrees(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat Ra, Rb;
  SplitTransform(a, &Ra, nullptr);
  SplitTransform(b, &Rb, nullptr);
  cv::Mat Rad, Rbd;
  Ra.convertTo(Rad, CV_64F);
  Rb.convertTo(Rbd, CV_64F);
  cv::Mat relative = Rad.t() * Rbd, r;
  cv::Rodrigues(relative, r);
  return cv::norm(r) * 180 / CV_PI;
}

// Root of the mean squared pixel distance per point, not per coordinate. Noise of 0.7 on both u
// and v therefore gives about 0.7 * sqrt(2) = 0.99 for the true pose. The distance is taken to the
// points stored in the scene, including noise added to them.
double ReprojectionRms(const Scene& s, const cv::Mat& object) {
  CamAugmentation a;
  a.AddCamera(320, 240, kAugK, kR, kT);
  cv::Mat camera = a.GetCameraTransform(0), P;
  ComposeTransforms(camera, object, P);
  const cv::Matx33d K(kAugK[0], kAugK[1], kAugK[2], kAugK[3], kAugK[4], kAugK[5], kAugK[6], kAugK[7], kAugK[8]);
  double sum = 0;
  for (const CamPoint& p : s.points) {
    cv::Vec3d x(0, 0, 0);
    for (int r = 0; r < 3; ++r)
      x[r] = P.at<double>(r, 0) * p.x + P.at<double>(r, 1) * p.y + P.at<double>(r, 3);
    const cv::Vec3d q = K * x;
    sum += std::pow(q[0] / q[2] - p.u, 2) + std::pow(q[1] / q[2] - p.v, 2);
  }
  return std::sqrt(sum / s.points.size());
}

// The second case turns by about 2.9 radians, close to half a turn, so the plane is seen from
// behind. This exercises rotations near the end of the rotation vector's range.
TEST(CamAugmentation, ExactHomographyGivesThePose) {
  const struct {
    cv::Vec3d r, t;
  } cases[] = {{{0.2, -0.3, 0.1}, {-90, 60, -600}}, {{2.9, 0.1, -0.2}, {-100, 80, -450}},
               {{-0.5, 0.4, 1.2}, {10, -40, -800}}};
  for (const auto& k : cases) {
    const Scene s = MakeScene(k.r, k.t);
    CamAugmentation a;
    a.AddCamera(320, 240, kAugK, kR, kT);
    const homography h = ToHomography(s.H);
    a.AddViewHomography(s.points, &h);
    ASSERT_TRUE(a.EstimatePose(4, 0.0001));
    const cv::Mat pose = a.GetObjectTransform();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        const double scale = c == 3 ? 600.0 : 1.0;  // translations relative to the distance
        EXPECT_NEAR(pose.at<double>(r, c), s.object.at<double>(r, c), 1e-6 * scale) << r << "," << c;
      }
    // The manager's camera comes back exactly.
    const cv::Mat camera = a.GetCameraTransform(0);
    // Exact comparison works because 0, 1 and -1 have the same value in float and double.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(camera.at<double>(i / 3, i % 3), kR[i]);
    EXPECT_TRUE(a.GetCameraTransform(1).empty());
    // The projection of the plane origin is the homography's image of (0, 0).
    const cv::Mat P = a.GetObjectProjection(0);
    // The fourth column of the projection is the image of the plane origin, so dividing by its
    // third element must give the first grid point.
    EXPECT_NEAR(P.at<double>(0, 3) / P.at<double>(2, 3), s.points[0].u, 1e-6);
    EXPECT_NEAR(P.at<double>(1, 3) / P.at<double>(2, 3), s.points[0].v, 1e-6);
  }
}

// Pixel noise on the points and a homography fitted to them: the refinement
// lowers the reprojection error of the closed-form pose and agrees with
// OpenCV's planar solver.
TEST(CamAugmentation, NoisyViewRefinesTowardsThePlanarSolver) {
  // The fixed seed repeats the same noise on each run, which the thresholds below rely on.
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 0.7);
  Scene s = MakeScene({0.35, -0.25, 0.15}, {-80, 70, -520});
  std::vector<cv::Point2f> plane, image;
  std::vector<cv::Point3f> plane3;
  // Taken by reference, so the scene's own points become noisy. ReprojectionRms later measures
  // against these, not against the exact projections.
  for (CamPoint& p : s.points) {
    p.u += noise(rng);
    p.v += noise(rng);
    plane.emplace_back(p.x, p.y);
    plane3.emplace_back(p.x, p.y, 0.f);
    image.emplace_back(p.u, p.v);
  }
  // Method 0 is a least-squares fit over all the points, without outlier rejection.
  const cv::Mat fitted = cv::findHomography(plane, image, 0);
  const homography h = ToHomography(cv::Matx33d(fitted));

  CamAugmentation initial, refined;
  for (CamAugmentation* a : {&initial, &refined}) {
    a->AddCamera(320, 240, kAugK, kR, kT);
    a->AddViewHomography(s.points, &h);
  }
  // Both objects hold identical records, so the iteration count is the sole difference between the
  // two poses.
  ASSERT_TRUE(initial.EstimatePose(0, 0.0001));
  ASSERT_TRUE(refined.EstimatePose(4, 0.0001));
  const double before = ReprojectionRms(s, initial.GetObjectTransform());
  const double after = ReprojectionRms(s, refined.GetObjectTransform());
  EXPECT_LT(after, before);
  EXPECT_LT(after, 1.5);  // about sqrt(2) sigma: the noise itself

  const cv::Mat K = (cv::Mat_<double>(3, 3) << kAugK[0], 0, kAugK[2], 0, kAugK[4], kAugK[5], 0, 0, 1);
  cv::Mat rvec, tvec;
  // IPPE needs coplanar points, which the zero z coordinates provide. It returns plane to camera,
  // so the refined pose must be composed with the camera transform before the two can be compared.
  ASSERT_TRUE(cv::solvePnP(plane3, image, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE));
  cv::Mat Rref;
  cv::Rodrigues(rvec, Rref);
  cv::Mat reference(3, 4, CV_64F);
  Rref.copyTo(reference(cv::Rect(0, 0, 3, 3)));
  tvec.copyTo(reference(cv::Rect(3, 0, 1, 3)));
  cv::Mat inCamera;
  ComposeTransforms(refined.GetCameraTransform(0), refined.GetObjectTransform(), inCamera);
  EXPECT_LT(RotationAngleDegrees(inCamera, reference), 0.5);
  EXPECT_LT(cv::norm(inCamera(cv::Rect(3, 0, 1, 3)) - tvec), 0.01 * cv::norm(tvec));
  EXPECT_EQ(refined.GetParameters().size(), 6u);
}

TEST(CamAugmentation, RefusalsKeepThePreviousPose) {
  const Scene s = MakeScene({0.1, 0.2, 0.3}, {0, 0, -500});
  CamAugmentation a;
  a.AddCamera(320, 240, kAugK, kR, kT);
  EXPECT_FALSE(a.EstimatePose(4, 0.0001));  // no record
  const homography good = ToHomography(s.H);
  a.AddViewHomography(s.points, &good);
  ASSERT_TRUE(a.EstimatePose(4, 0.0001));
  const cv::Mat kept = a.GetObjectTransform();

  homography flat = good;  // first column mapped to zero
  for (int r = 0; r < 3; ++r) flat(r, 0) = 0;
  struct Case {
    const char* name;
    std::function<void(CamAugmentation&)> records;
  } cases[] = {
      {"empty record", [](CamAugmentation& c) { c.AddEmptyHomography(); }},
      {"points without homography", [&](CamAugmentation& c) { c.AddViewHomography(s.points, nullptr); }},
      {"zero first column", [&](CamAugmentation& c) { c.AddViewHomography(s.points, &flat); }},
  };
  // The refused records replace the good one, so a pose that is still equal to the last bit can
  // come only from the earlier success.
  for (const Case& k : cases) {
    a.ClearHomographies();
    k.records(a);
    EXPECT_FALSE(a.EstimatePose(4, 0.0001)) << k.name;
    EXPECT_EQ(cv::norm(a.GetObjectTransform() - kept), 0.0) << k.name;
  }
  // A record with no camera of its index takes no part.
  a.ClearHomographies();
  // Records pair with cameras by position. The empty record takes index 0, which pushes the good
  // one to index 1, where no camera exists.
  a.AddEmptyHomography();
  a.AddViewHomography(s.points, &good);
  EXPECT_FALSE(a.EstimatePose(4, 0.0001));

  CamAugmentation noFy;
  // The zero in the middle is the vertical focal length, which makes this matrix singular.
  const float K0[9] = {400, 0, 160, 0, 0, 120, 0, 0, 1};
  noFy.AddCamera(320, 240, K0, kR, kT);
  noFy.AddViewHomography(s.points, &good);
  EXPECT_FALSE(noFy.EstimatePose(4, 0.0001));
}

TEST(CamAugmentation, ZeroIterationsGiveTheClosedFormPose) {
  const Scene s = MakeScene({-0.3, 0.2, 0.5}, {30, -20, -700});
  CamAugmentation a;
  a.AddCamera(320, 240, kAugK, kR, kT);
  const homography h = ToHomography(s.H);
  a.AddViewHomography(s.points, &h);
  ASSERT_TRUE(a.EstimatePose(0, 0.0001));
  const std::vector<double> p = a.GetParameters();
  const cv::Mat pose = a.GetObjectTransform();
  // The first three parameters are the translation, and they must reach the pose unchanged.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(pose.at<double>(r, 3), p[r]);
  EXPECT_NEAR(RotationAngleDegrees(pose, s.object), 0.0, 1e-3);
}

TEST(CamAugmentation, CameraFiles) {
  const vuTest::ScratchFolder scratch;
  const std::string dir = scratch.Path();
  const std::string intrinsics = dir + "camera_c.txt", transforms = dir + "camera_r_t.txt";
  {
    // The inner scope closes the stream, so the text is on disk before the loader opens the file.
    std::ofstream f(intrinsics);
    f << "no: 0\nwidth: 320\nheight: 240\n400 0 160\n0 410 120\n0 0 1\n"
         "no: 1\nwidth: 640\nheight: 480\n800 0 320\n0 800 240\n0 0 1\n";
  }
  CamAugmentation missing;
  // A missing transform file fails the call, yet the two cameras from the intrinsics remain, with
  // empty transforms and projections.
  EXPECT_FALSE(missing.LoadCameraFiles(intrinsics, dir + "absent.txt"));
  EXPECT_EQ(missing.GetCameraCount(), 2);
  EXPECT_TRUE(missing.GetCameraTransform(0).empty());
  EXPECT_TRUE(missing.GetCameraProjection(1).empty());

  {
    std::ofstream f(transforms);
    f << "no: 0\nwidth: 320\nheight: 240\n1 0 0 0\n0 1 0 0\n0 0 1 0\n"
         "no: 1\nwidth: 640\nheight: 480\n0 -1 0 5\n1 0 0 -2\n0 0 1 3\n";
  }
  CamAugmentation both;
  {
    // The matrix lines: the log at info level, or standard output where the
    // program asks for it.
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_TRUE(both.LoadCameraFiles(intrinsics, transforms));
    EXPECT_TRUE(log.Contains("Calibration matrix 1 loaded!")) << log.Text();
    EXPECT_EQ(console.Out().find("Calibration matrix"), std::string::npos) << console.Out();
    CamAugmentationSetMatrixNoticesOnConsole(true);
    CamAugmentation printed;
    EXPECT_TRUE(printed.LoadCameraFiles(intrinsics, transforms));
    // The switch is not tied to an object, so it is put back here to keep later loads from
    // printing.
    CamAugmentationSetMatrixNoticesOnConsole(false);
    EXPECT_NE(console.Out().find("Calibration matrix 0 loaded!\nCalibration matrix 1 loaded!\n"),
              std::string::npos)
        << console.Out();
  }
  ASSERT_EQ(both.GetCameraCount(), 2);
  const cv::Mat P = both.GetCameraProjection(1);
  ASSERT_FALSE(P.empty());
  // The projection is K [R | t]. Row 0 of K is (800, 0, 320) and t is (5, -2, 3), which gives 4000
  // + 960 = 4960.
  EXPECT_DOUBLE_EQ(P.at<double>(0, 3), 800 * 5 + 320 * 3);
  EXPECT_DOUBLE_EQ(P.at<double>(1, 0), 800);

  // Garbage after a record ends the reading; a cut record keeps zeros.
  {
    std::ofstream f(intrinsics);
    f << "no: 0\nwidth: 320\nheight: 240\n400 0 160\n0 410 120\n0 0 1\nthis is not a camera\n";
  }
  {
    // The text stops after two numbers of the second row, so element (2, 2) is never read and must
    // still be 0.
    std::ofstream f(transforms);
    f << "no: 0\nwidth: 320\nheight: 240\n1 0 0 0\n0 1";
  }
  CamAugmentation garbage;
  EXPECT_TRUE(garbage.LoadCameraFiles(intrinsics, transforms));
  EXPECT_EQ(garbage.GetCameraCount(), 1);
  EXPECT_EQ(garbage.GetCameraTransform(0).at<double>(2, 2), 0.0);
}

// The state dump shows, per camera, the derivatives of its rotation's
// conversion to a rotation vector (d r / d R, which undo d R / d r), and per
// record a homography that holds the given nine values and nothing of the
// caller's matches.
TEST(CamAugmentation, DumpStateShowsTheConversionJacobianAndTheHomographyValues) {
  const cv::Vec3d rotation(0.3, -0.5, 0.8);
  double R[9];
  cv::Mat dRdr;
  RotationMatrixFromVector(rotation.val, R, dRdr);
  float Rf[9];
  // The camera takes floats, and this rounding is one reason the final check allows 1e-4 rather
  // than demanding equality.
  for (int i = 0; i < 9; ++i) Rf[i] = static_cast<float>(R[i]);
  const Scene s = MakeScene({0.1, 0.2, 0.3}, {0, 0, -500});
  homography h;  // fitted to the points: counts and systems of its own
  h.set_match_number(static_cast<int>(s.points.size()));
  for (const CamPoint& p : s.points)
    h.add_match(float(p.x), float(p.y), float(p.u), float(p.v));
  ASSERT_TRUE(h.estimate());
  ASSERT_EQ(h.get_match_number(), static_cast<int>(s.points.size()));

  CamAugmentation a;
  a.AddCamera(320, 240, kAugK, Rf, kT);
  a.AddViewHomography(s.points, &h);
  vuConsoleCapture console;
  a.DumpState("A");
  const std::string out = console.Out();

  const std::string open = "A->s_optimal.v_camera_r_t_jacobian[1]={\n";
  const size_t at = out.find(open);
  ASSERT_NE(at, std::string::npos) << out;
  // Reads 27 lines, one for each entry of the 3x9 matrix. The indices printed on a line decide
  // where its value goes.
  std::istringstream block(out.substr(at + open.size()));
  cv::Mat drdR(3, 9, CV_64F, cv::Scalar(0));
  for (int n = 0; n < 27; ++n) {
    std::string line;
    ASSERT_TRUE(std::getline(block, line));
    int k = -1, i = -1;
    double value = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "   [%d][%d] = %lg", &k, &i, &value), 3) << line;
    // An assertion rather than an expectation, because a bad index would write outside the matrix
    // on the next statement.
    ASSERT_TRUE(k >= 0 && k < 3 && i >= 0 && i < 9) << line;
    drdR.at<double>(k, i) = value;
  }
  // By the chain rule, going from vector to matrix and back changes nothing, so the 3x9 times 9x3
  // product must be the 3x3 identity.
  const cv::Mat product = drdR * dRdr.t();
  EXPECT_LT(cv::norm(product - cv::Mat::eye(3, 3, CV_64F), cv::NORM_INF), 1e-4) << product;

  // The caller's homography holds 63 matches, so zeros here show that its counts were not carried
  // over.
  EXPECT_NE(out.find("A->v_homography[0]->m_homography->match_number = 0\n"
                     "A->v_homography[0]->m_homography->actual_match_number = 0\n"),
            std::string::npos)
      << out;
  char line[128];
  std::snprintf(line, sizeof line, "   [0][2] = %g\n", static_cast<double>(h(0, 2)));
  // The search for the value starts at this heading, because the Jacobian block prints a line with
  // the same [0][2] label earlier.
  const size_t values = out.find("A->v_homography[0]->m_homography->this={\n");
  ASSERT_NE(values, std::string::npos);
  EXPECT_NE(out.find(line, values), std::string::npos) << out;
}

}  // namespace
