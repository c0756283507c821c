#include "recognition/Input/FaceTracking/vuFaceOpenCV.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "recognition/Input/FaceTracking/vuFaceOpenCVFront.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "tests/recognition/Input/FaceTracking/vuFaceFixtures.h"
#include "tests/tracker/RUD/DebugView/vuRecordingImageWindows.h"

namespace {

FptProjectionMatrix Camera(double fx, double fy, double cx, double cy, int w, int h) {
  FptProjectionMatrix p;
  p.fx = fx;
  p.fy = fy;
  p.cx = cx;
  p.cy = cy;
  p.width = w;
  p.height = h;
  return p;
}

// Sets the engine's face rectangle through the choice step.
void PlaceFace(vucFaceTrackingEngine& engine, const vusFaceRect& face) {
  vucFaceExcludedList excluded;
  ASSERT_TRUE(engine.ChooseFace({face}, excluded));
}

void ExpectAngles(const FptProjectionMatrix& p, double ax, double ay, double az, const char* what) {
  double expected[9];
  FptProjectionMatrix::EulerToRotation(ax, ay, az, expected);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(p.R[i], expected[i], 1e-9) << what << " R" << i;
}

TEST(FaceOpenCV, DepthFromTheFaceWidthAndPositionFromItsCentre) {
  vucFaceOpenCV engine;
  engine.SetRealFaceWidth(180);
  engine.SetVerticalAdjustment(0);
  PlaceFace(engine, {270, 190, 100, 100});  // centre (320, 240)
  FptProjectionMatrix p = Camera(800, 800, 320, 240, 640, 480);
  engine.ComputeHeadPose(p);
  EXPECT_DOUBLE_EQ(p.T[2], 1440.0);
  EXPECT_DOUBLE_EQ(p.T[0], 0.0);
  EXPECT_DOUBLE_EQ(p.T[1], 0.0);
  ExpectAngles(p, -M_PI, 0.0, 0.0, "centred");

  // Off-centre face, mode 0: the angles follow the line of sight, signs by side.
  PlaceFace(engine, {470, 90, 100, 100});  // centre (520, 140)
  engine.SetVerticalAdjustment(20);
  engine.ComputeHeadPose(p);
  const double Z = 1440.0, X = Z * 200 / 800.0, Y = Z * -100 / 800.0;
  EXPECT_NEAR(p.T[0], X, 1e-3);
  EXPECT_NEAR(p.T[1], Y - 20, 1e-3);
  const double yaw = std::acos(Z / std::hypot(X, Z)), pitch = std::acos(Z / std::hypot(Y, Z));
  ExpectAngles(p, -M_PI - pitch, -yaw, 0.0, "off centre");
}

TEST(FaceOpenCV, FixedPitchModeAndRotatedIntrinsics) {
  vucFaceOpenCV engine;
  engine.SetRealFaceWidth(200);
  engine.SetOrientationMode(2);
  engine.SetFixedPitch(10.0);
  FptProjectionMatrix p = Camera(800, 700, 300, 200, 640, 480);
  const double pitch = 10.0 * M_PI / 180.0;
  PlaceFace(engine, {400, 300, 100, 100});  // below and right of the principal point
  engine.ComputeHeadPose(p);
  ExpectAngles(p, -M_PI + pitch, 0.0, 0.0, "fixed pitch, face low");
  PlaceFace(engine, {10, 10, 100, 100});  // above: the pitch turns the other way
  engine.ComputeHeadPose(p);
  ExpectAngles(p, -M_PI - pitch, 0.0, 0.0, "fixed pitch, face high");

  // Code 1 searches a 480 x 640 image: fx' = fy, fy' = fx, cx' = H - cy, cy' = cx.
  engine.SetRotationCode(1);
  engine.SetOrientationMode(3);  // no angles
  PlaceFace(engine, {230, 250, 100, 100});  // centre (280, 300) = (cx', cy')
  engine.ComputeHeadPose(p);
  EXPECT_NEAR(p.T[2], 800.0 * 200 / 100, 1e-3);  // depth from fy' = fx
  EXPECT_NEAR(p.T[0], 0.0, 1e-9);
  EXPECT_NEAR(p.T[1], 0.0, 1e-9);
  ExpectAngles(p, -M_PI, 0.0, M_PI / 2.0, "no angles, camera turned");
}

TEST(FaceOpenCV, PoseIsAcceptedAfterTheStableFrames) {
  vucFaceOpenCV engine;
  engine.SetStableFrameThreshold(5);
  FptProjectionMatrix p = Camera(800, 800, 320, 240, 640, 480);
  // The frame that starts the run counts 1; the pose is accepted when the
  // count exceeds 5, at the sixth steady frame (moves within 19 px, sizes within 39 px).
  for (int frame = 1; frame <= 6; ++frame) {
    PlaceFace(engine, {200 + frame % 3 * 9, 150, 100 + frame % 2 * 30, 100});
    EXPECT_EQ(engine.FitMesh(&p, nullptr), frame == 6) << frame;
  }
  EXPECT_EQ(engine.GetStableCount(), 0);  // the run starts again

  // A jump of 20 px restarts the run.
  for (int frame = 1; frame <= 4; ++frame) {
    PlaceFace(engine, {200, 150, 100, 100});
    engine.FitMesh(&p, nullptr);
  }
  PlaceFace(engine, {220, 150, 100, 100});
  EXPECT_FALSE(engine.FitMesh(&p, nullptr));
  EXPECT_EQ(engine.GetStableCount(), 0);

  // Detections that are all rejected reset the count; no detection leaves it.
  PlaceFace(engine, {220, 150, 100, 100});
  engine.FitMesh(&p, nullptr);
  PlaceFace(engine, {220, 150, 100, 100});
  engine.FitMesh(&p, nullptr);
  ASSERT_EQ(engine.GetStableCount(), 2);
  cv::Mat blank(240, 320, CV_8UC1, cv::Scalar(90));
  IplImage header = IplHeader(blank);
  engine.LoadFaceCascade(FaceCascadeFile());
  vucFaceExcludedList excluded;
  EXPECT_FALSE(engine.DetectLandmarks(&header, excluded));
  EXPECT_EQ(engine.GetStableCount(), 2);
  EXPECT_FALSE(engine.ChooseFace({{0, 0, 10, 10}}, excluded));
  EXPECT_EQ(engine.GetStableCount(), 0);
}

TEST(FaceOpenCV, FindsTheFaceOfAPortraitAndItsDepth) {
  cv::Mat picture = DrawFacePicture(640, 480, 300, 240, 110);
  IplImage header = IplHeader(picture);
  vucFaceOpenCV engine;
  EXPECT_FALSE(engine.IsReady());
  engine.LoadFaceCascade(FaceCascadeFile());
  ASSERT_TRUE(engine.IsReady());
  engine.SetRealFaceWidth(180);
  vucFaceExcludedList excluded;
  ASSERT_TRUE(engine.DetectLandmarks(&header, excluded));
  const vusFaceRect face = engine.GetFaceRect();
  EXPECT_NEAR(face.x + face.width / 2, 300, 15);
  EXPECT_NEAR(face.y + face.height / 2, 240, 25);
  EXPECT_GT(face.width, 90);
  EXPECT_LT(face.width, 220);
  EXPECT_EQ(excluded.Count(), 1);

  FptProjectionMatrix p = Camera(800, 800, 320, 240, 640, 480);
  engine.ComputeHeadPose(p);
  EXPECT_NEAR(p.T[2], 800.0 * 180 / face.width, 1e-3);

  // The same face is now excluded: a second search finds nothing to take.
  EXPECT_FALSE(engine.DetectLandmarks(&header, excluded));

  // A camera on its side: the face lies turned in the frame and is found after turning.
  cv::Mat sideways;
  cv::rotate(picture, sideways, cv::ROTATE_90_COUNTERCLOCKWISE);
  IplImage sideHeader = IplHeader(sideways);
  vucFaceOpenCV turned;
  turned.LoadFaceCascade(FaceCascadeFile());
  turned.SetRotationCode(1);
  vucFaceExcludedList none;
  EXPECT_TRUE(turned.DetectLandmarks(&sideHeader, none));
  turned.SetRotationCode(0);
  none.Clear();
  EXPECT_FALSE(turned.DetectLandmarks(&sideHeader, none));
}

TEST(FaceOpenCVFront, FrontalScoreNeedsMoreThanTheMinimumMatches) {
  vucFaceOpenCVLearningFront engine;
  engine.SetIntParam(20);
  engine.SetDoubleParam1(0.6);
  engine.SetDoubleParam2(0.01);
  // Too narrow for any corner to keep its 9 x 9 window inside the half.
  cv::Mat narrow = DrawFacePicture(10, 60, 5, 30, 10);
  EXPECT_EQ(engine.FrontalScore(narrow), -1.0);

  // A mirror-symmetric textured region: every corner matches its mirror.
  cv::Mat half(80, 40, CV_8UC1);
  cv::RNG rng(3);
  rng.fill(half, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(half, half, cv::Size(5, 5), 1.2);
  cv::Mat mirrored, region;
  cv::flip(half, mirrored, 1);
  cv::hconcat(half, mirrored, region);
  int matches = 0;
  const double score = engine.FrontalScore(region, &matches);
  ASSERT_GT(matches, 20);
  EXPECT_NEAR(score, 1.0, 1e-9);
  engine.SetIntParam(matches);  // exactly the minimum is not enough
  EXPECT_EQ(engine.FrontalScore(region), -1.0);

  // Unrelated halves: few corners correlate.
  cv::Mat other(80, 80, CV_8UC1);
  rng.fill(other, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(other, other, cv::Size(5, 5), 1.2);
  engine.SetIntParam(20);
  EXPECT_EQ(engine.FrontalScore(other), -1.0);

  // A quality of 0 (or below) keeps every corner: at least those of a
  // positive quality, all matching on the symmetric region.
  for (double quality : {0.0, -0.5}) {
    engine.SetDoubleParam2(quality);
    vuConsoleCapture console;
    int all = 0;
    EXPECT_NEAR(engine.FrontalScore(region, &all), 1.0, 1e-9) << quality;
    EXPECT_GE(all, matches) << quality;
    EXPECT_EQ(console.Error(), "") << quality;
  }
  engine.SetDoubleParam2(std::nan(""));  // not a number: nothing is frontal, no failure
  vuLogCapture log;
  vuConsoleCapture console;
  EXPECT_EQ(engine.FrontalScore(region), -1.0);
  // The cause is named on standard error only.
  EXPECT_NE(console.Error().find("corner quality nan of the frontal test is not a number"), std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("corner quality")) << log.Text();
}

TEST(FaceOpenCVFront, StretchesTheHeadModelOnceEachPose) {
  vucFaceOpenCVLearningFront engine;
  vucMesh3D mesh(1, 0, 0);
  mesh.SetVertex(0, 10.0, 10.0, 10.0);
  FptProjectionMatrix p = Camera(800, 800, 320, 240, 640, 480);
  PlaceFace(engine, {270, 190, 100, 100});
  for (int i = 0; i < 3; ++i) engine.FitMesh(&p, &mesh);
  double v[3];
  mesh.GetVertex(v, 0);
  EXPECT_NEAR(v[0], 9.0, 1e-9);
  EXPECT_NEAR(v[1], 11.0, 1e-9);
  EXPECT_NEAR(v[2], 10.0, 1e-9);
  // The mesh carries the stretch; the engine answers the base's scales.
  EXPECT_DOUBLE_EQ(engine.GetMeshScaleX(), 1.0);
  EXPECT_DOUBLE_EQ(engine.GetMeshScaleY(), 1.0);
  EXPECT_DOUBLE_EQ(engine.GetMeshScaleZ(), 1.0);
  vucFaceOpenCV plain;
  EXPECT_DOUBLE_EQ(plain.GetMeshScaleX(), 1.0);
}

TEST(FaceOpenCVFront, PortraitPassesTheLearningFrontalTest) {
  cv::Mat picture = DrawFacePicture(640, 480, 320, 240, 140);
  IplImage header = IplHeader(picture);
  vucFaceOpenCVLearningFront engine;
  engine.LoadFaceCascade(FaceCascadeFile());
  engine.SetIntParam(3);
  engine.SetDoubleParam1(0.6);
  engine.SetDoubleParam2(0.05);
  vucFaceExcludedList excluded;
  EXPECT_TRUE(engine.DetectLandmarks(&header, excluded));
}

// The engine that logs its scores shows, at every test, the left half and the
// mirrored right half it compares, and the face region it accepts; the
// learning engine shows nothing.
TEST(FaceOpenCVFront, TheScoringEngineShowsTheHalvesItComparesAndTheAcceptedFace) {
  vuRecordingImageWindows windows;
  cv::Mat picture = DrawFacePicture(640, 480, 320, 240, 140);
  IplImage header = IplHeader(picture);
  vucFaceOpenCVLearningFront learning;
  vucFaceOpenCVFront front;
  for (vucFaceOpenCVLearningFront* engine :
       std::initializer_list<vucFaceOpenCVLearningFront*>{&learning, &front}) {
    engine->LoadFaceCascade(FaceCascadeFile());
    engine->SetIntParam(3);
    engine->SetDoubleParam1(0.6);
    engine->SetDoubleParam2(0.05);
  }
  vucFaceExcludedList excluded;
  ASSERT_TRUE(learning.DetectLandmarks(&header, excluded));
  EXPECT_TRUE(windows.windows.empty());

  excluded.Clear();
  ASSERT_TRUE(front.DetectLandmarks(&header, excluded));
  const cv::Mat best = windows.windows["Best"].last;
  ASSERT_FALSE(best.empty()) << "no accepted face shown";
  const int half = best.cols / 2;
  cv::Mat mirrored;
  cv::flip(best(cv::Rect(half, 0, half, best.rows)), mirrored, 1);
  const cv::Mat left = windows.windows["Image Left"].last, right = windows.windows["Image Right"].last;
  ASSERT_EQ(left.size(), cv::Size(half, best.rows));
  ASSERT_EQ(right.size(), cv::Size(half, best.rows));
  EXPECT_EQ(cv::norm(left, best(cv::Rect(0, 0, half, best.rows)), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(right, mirrored, cv::NORM_INF), 0);
  EXPECT_EQ(windows.windows["Image Left"].shows, 1);
}

}  // namespace
