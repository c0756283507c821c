/*
 * Checks the helper functions behind planar detection on small inputs worked out by hand: model
 * image names, named parameters, keyframes adapted to another camera, and poses. The pose tests
 * run a round trip: FromPlanePose turns a chosen plane pose into what the recogniser would report,
 * PlanarPoseFromRecognizer converts it back, and the result is compared with the pose chosen at
 * the start. The tilt limit, the area limit and the mirroring rule are tried through that same
 * round trip. No trained model is needed.
 */
#include "recognition/PlanarDetection/vuPlanarDetectorSupport.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "core/Config/vuCameraParameters.h"
#include "tests/recognition/viewsets/vuPlanarFixtures.h"
#include "vuTestCamera.h"

namespace {

// The model name drops the folders, split at either kind of slash, keeps the extension and adds a
// suffix. Joining turns backslashes into slashes and adds a separator only where the folder lacks
// one; an empty folder gives the bare name, not a path from the root.
TEST(vuPlanarDetectorSupport, ModelNamesAndMeshCells) {
  EXPECT_EQ(PlanarModelName("img\\poster.png"), "poster.png_model.jpg");
  EXPECT_EQ(PlanarModelName("img/sub/poster"), "poster_model.jpg");
  const struct {
    const char* folder;
    const char* path;
  } joins[] = {{"", "poster.png_model.jpg"},
               {"C:\\ai", "C:/ai/poster.png_model.jpg"},
               {"/data/ai/", "/data/ai/poster.png_model.jpg"},
               {"C:\\ai\\", "C:/ai/poster.png_model.jpg"}};
  for (const auto& j : joins) EXPECT_EQ(PlanarJoinPath(j.folder, "poster.png_model.jpg"), j.path);

  // A tiny, a negative and a NaN size all give 2 cells. NaN has its own row because every ordered
  // comparison with it is false, so a plain range test could let it through.
  const struct {
    double size;
    int cells;
  } meshes[] = {{0.2, 2}, {30, 10}, {12.9, 5}, {-4, 2}, {NAN, 2}};
  for (const auto& m : meshes) EXPECT_EQ(PlanarMeshCells(m.size), m.cells) << m.size;
}

TEST(vuPlanarDetectorSupport, NamedParametersAreReadInTheirOwnTypes) {
  vucPlanarDetectorRecord r;
  const vusDetectorParameters parameters = {
      {"modelImageWidth", int32_t(480)},   {"tree_number", int32_t(9)},
      {"planeWidth", 0.297},               {"orientationAngleLimit", 45.5f},
      {"match_score_threshold", 0.05f},    {"useGpu", uint8_t(1)},
      {"GenerateTranslatedKeyframe", uint8_t(0)}, {"rectifyObjectNormal", uint8_t(2)},
      {"views_number", 3.0},  // another type: left as it was
      {"unknown", int32_t(4)},             {"PlaneHeight", 0.5}};
  ApplyPlanarParameters(r, parameters);
  EXPECT_EQ(r.ModelImageWidth, 480u);
  EXPECT_EQ(r.tree_number, 9);
  EXPECT_EQ(r.planeWidth, 0.297);
  // 45.5 is exact as a float, so it equals the double literal; 0.05 is not, which is why the next
  // check compares with 0.05f.
  EXPECT_EQ(r.orientationAngleLimit, 45.5);
  EXPECT_EQ(r.match_score_threshold, 0.05f);
  EXPECT_TRUE(r.useGpu);
  EXPECT_FALSE(r.GenerateTranslatedKeyframe);
  // The value named rectifyObjectNormal arrives in unboundFlag, and the byte 2 counts as true just
  // as 1 does.
  EXPECT_TRUE(r.unboundFlag);
  EXPECT_EQ(r.views_number, 100);
  EXPECT_EQ(r.planeHeight, 0.0);  // names compare exactly
}

vusCameraParameterSet CameraSet(int width, int height, double f, double px, double py) {
  return vuTest::PinholeSet(width, height, f, f, px, py);
}

TEST(vuPlanarDetectorSupport, KeyframesAreAdaptedToTheTrackingCamera) {
  // Size, focal length and principal point all differ by the same factor of 2, which makes the
  // cameras proportional. Moving px from 320 to 320.1 is already enough to break that.
  const vusCameraParameterSet tracking = CameraSet(320, 240, 400, 160, 120);
  const vusCameraParameterSet doubled = CameraSet(640, 480, 800, 320, 240);
  EXPECT_TRUE(CamerasProportional(doubled, tracking));
  vusCameraParameterSet off = doubled;
  off.px += 0.1;
  EXPECT_FALSE(CamerasProportional(off, tracking));

  const cv::Mat keyframe = vuPlanarFixtures::TexturedImage(640, 480, 3);
  // Three translations come first, with the depth at index 2, then three angles.
  const double pose[6] = {0.01, -0.02, 0.5, 3.1, 0.05, 3.0};
  double adapted[6];
  // A doubled camera: the image is only resized, the pose kept.
  const cv::Mat resized = AdaptKeyframeToCamera(pose, keyframe, doubled, 0.3, 0.2, tracking, adapted);
  ASSERT_EQ(resized.size(), cv::Size(320, 240));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(adapted[i], pose[i]);
  cv::Mat expected;
  cv::resize(keyframe, expected, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
  EXPECT_EQ(cv::norm(resized, expected, cv::NORM_INF), 0.0);

  // Another lens: the plane is re-rendered head-on, centred, at the keyframe's angles.
  const vusCameraParameterSet wide = CameraSet(640, 480, 500, 330, 250);
  const cv::Mat rendered = AdaptKeyframeToCamera(pose, keyframe, wide, 0.3, 0.2, tracking, adapted);
  ASSERT_EQ(rendered.size(), cv::Size(320, 240));
  EXPECT_EQ(rendered.type(), CV_8UC1);
  EXPECT_GT(adapted[2], 0.0);
  EXPECT_NEAR(adapted[0], 0.0, 1e-12);  // principal point at the image centre
  for (int i = 3; i < 6; ++i) EXPECT_EQ(adapted[i], pose[i]);
  cv::Scalar mean, deviation;
  cv::meanStdDev(rendered, mean, deviation);
  EXPECT_GT(deviation[0], 10.0);  // texture, not a blank image
}

// A known plane pose, seen by the recogniser as model-image pixels through the
// manager's camera diag(1, -1, -1): the plane pose comes back.
struct RecognizerPose {
  // A and b take a model-image pixel (u, v, 0) into the manager's camera frame, in units of model
  // pixels; C and t are that camera's own rotation and translation.
  double A[9], b[3], C[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, t[3] = {0, 0, 0};
};

// Inverts the conversion under test. A pixel p lies at k * D * (p - centre) on the plane, where D
// flips y because image rows run downwards. Putting that into R0 * X + T0 and dividing by k gives
// A and b. For a frontal plane at 0.5 m, k = 0.4 / 320 = 0.00125 and T0 / k = 400, so b = (-160,
// -120, -400) and the image centre (160, 120) lands at (0, 0, -400).
RecognizerPose FromPlanePose(const cv::Matx33d& R0, const cv::Vec3d& T0, int w, int h, double W) {
  const double k = W / w;
  const cv::Matx33d C(1, 0, 0, 0, -1, 0, 0, 0, -1), D(1, 0, 0, 0, -1, 0, 0, 0, 1);
  const cv::Matx33d A = C * R0 * D;
  const cv::Vec3d b = C * (T0 * (1 / k) - R0 * D * cv::Vec3d(w / 2.0, h / 2.0, 0));
  RecognizerPose p;
  std::copy(A.val, A.val + 9, p.A);
  std::copy(b.val, b.val + 3, p.b);
  return p;
}

// The three numbers form one rotation vector, its length being the angle in radians; they are not
// successive turns about x, y and z.
cv::Matx33d Rotation(double rx, double ry, double rz) {
  cv::Mat R;
  cv::Rodrigues(cv::Vec3d(rx, ry, rz), R);
  return cv::Matx33d(R);
}

const vusPlanarRenderCamera kCamera{400, 400, 160, 120, 320, 240};

TEST(vuPlanarDetectorSupport, RecognizerPoseBecomesThePlanePose) {
  const cv::Matx33d R0 = Rotation(0.2, -0.3, 0.1);
  const cv::Vec3d T0(0.02, -0.01, 0.6);
  const RecognizerPose p = FromPlanePose(R0, T0, 320, 240, 0.4);  // plane 0.4 x 0.3
  double R[9], T[3];
  ASSERT_TRUE(PlanarPoseFromRecognizer(p.A, p.b, p.C, p.t, 320, 240, 0.4, 0.3, {}, kCamera, R, T));
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(T[r], T0[r], 1e-12);
    EXPECT_NEAR(R[3 * r], R0(r, 0), 1e-12);
    EXPECT_NEAR(R[3 * r + 1], R0(r, 1), 1e-12);
    EXPECT_NEAR(R[3 * r + 2], -R0(r, 2), 1e-12);  // third column negated
  }
  // Without translation the plane is put on the optical axis: x and y become exactly zero while
  // the depth is kept.
  vusPlanarPoseRules flat;
  flat.translated = false;
  ASSERT_TRUE(PlanarPoseFromRecognizer(p.A, p.b, p.C, p.t, 320, 240, 0.4, 0.3, flat, kCamera, R, T));
  EXPECT_EQ(T[0], 0.0);
  EXPECT_EQ(T[1], 0.0);
  EXPECT_NEAR(T[2], T0[2], 1e-12);
}

TEST(vuPlanarDetectorSupport, OrientationAndAreaLimits) {
  // R[2][2] before the negation is cos of the tilt about x.
  const struct {
    double r22, limit;
    bool accepted;
  } tilts[] = {{0.4, 60, false}, {0.6, 60, true}, {0.4, 0, true}, {0.4, -1, true}};
  // acos(0.4) is about 66 degrees and fails the limit of 60; acos(0.6) is about 53 and passes. A
  // limit of 0 or below switches the test off.
  for (const auto& c : tilts) {
    const RecognizerPose p = FromPlanePose(Rotation(std::acos(c.r22), 0, 0), {0, 0, 0.5}, 320, 240, 0.4);
    vusPlanarPoseRules rules;
    rules.orientationAngleLimit = c.limit;
    double R[9], T[3];
    EXPECT_EQ(PlanarPoseFromRecognizer(p.A, p.b, p.C, p.t, 320, 240, 0.4, 0.3, rules, kCamera, R, T),
              c.accepted)
        << c.r22 << " " << c.limit;
  }
  // A frontal plane of 0.4 x 0.3 at depth z covers (160/z)(120/z) square pixels:
  // 3840 (5% of 320 x 240) at z = sqrt(5).
  const struct {
    double z;
    bool accepted;
  } depths[] = {{std::sqrt(5.0) * 0.99, true}, {std::sqrt(5.0) * 1.01, false}};
  // One percent either side of the limit: the nearer plane covers about 3918 square pixels, the
  // farther one about 3764.
  for (const auto& c : depths) {
    const RecognizerPose p = FromPlanePose(Rotation(0, 0, 0), {0, 0, c.z}, 320, 240, 0.4);
    vusPlanarPoseRules rules;
    rules.projectedAreaRatioLimit = 0.05;
    double R[9], T[3], debug[6][2];
    EXPECT_EQ(PlanarPoseFromRecognizer(p.A, p.b, p.C, p.t, 320, 240, 0.4, 0.3, rules, kCamera, R, T,
                                       debug),
              c.accepted)
        << c.z;
  }
  // A render camera of no size skips the area test.
  for (const vusPlanarRenderCamera& empty :
       {vusPlanarRenderCamera{400, 400, 160, 120, 0, 0}, vusPlanarRenderCamera{400, 400, 160, 120, 320, 0}}) {
    // At 10 m the plane covers 16 x 12 = 192 square pixels, 0.25% of a 320 x 240 image, so the 5%
    // limit would refuse it if the test ran. One zero dimension is enough to skip it.
    const RecognizerPose p = FromPlanePose(Rotation(0, 0, 0), {0, 0, 10.0}, 320, 240, 0.4);
    vusPlanarPoseRules rules;
    rules.projectedAreaRatioLimit = 0.05;
    double R[9], T[3];
    EXPECT_TRUE(PlanarPoseFromRecognizer(p.A, p.b, p.C, p.t, 320, 240, 0.4, 0.3, rules, empty, R, T))
        << empty.width << "x" << empty.height;
  }
  // The corners go round the outline in order; swapping two of them would make the sides cross.
  const double square[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_NEAR(PlanarQuadArea(square), 100.0, 1e-9);
}

TEST(vuPlanarDetectorSupport, APlaneSeenFromBehindIsMirroredAboutYZero) {
  const double theta = 0.5;  // normal (third column) tilted towards -y
  const RecognizerPose p = FromPlanePose(Rotation(theta, 0, 0), {0, 0, 0.5}, 320, 240, 0.4);
  vusPlanarPoseRules rules;
  rules.rectify = true;
  double R[9], T[3], plain[9], plainT[3];
  ASSERT_TRUE(PlanarPoseFromRecognizer(p.A, p.b, p.C, p.t, 320, 240, 0.4, 0.3, {}, kCamera, plain, plainT));
  ASSERT_LT(-plain[5], 0.0);  // R[1][2] before the negation
  // The third column before the negation is (0, -sin 0.5, cos 0.5), about (0, -0.48, 0.88). Its
  // negative y triggers the mirroring, which changes the sign of that component and leaves the z
  // component and the translation alone.
  ASSERT_TRUE(PlanarPoseFromRecognizer(p.A, p.b, p.C, p.t, 320, 240, 0.4, 0.3, rules, kCamera, R, T));
  EXPECT_NEAR(R[5], -plain[5], 1e-12);
  EXPECT_NEAR(R[8], plain[8], 1e-12);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(T[i], plainT[i]);
}

}  // namespace
