/*
 * Checks how a start pose for tracking is derived from a keyframe's pose and its point matches
 * with a new frame: by moving the pose sideways, by turning it, or by keeping it and handing a
 * pixel shift to a sub-image. ShiftedMatches projects points of a flat plane through two known
 * cameras, so the expected answers follow from simple arithmetic. ComputeStartPoseCorrection picks
 * the method by input.mode, and its return value says whether a start pose could be made.
 * ComputeTranslationOffset supplies the reference values for the random-point test.
 */
#include "apps/quillon/tracker/vuQuillonInitialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Base/vuRandom.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tests/tracker/RUD/Tracker/vuPlanarKeyframeScene.h"
#include "video/Input/vuRUD_SubImage.h"

namespace {

/// The keyframe camera: 800 px focal, looking at the plane z = 0 from 500 units.
FptProjectionMatrix KeyframePose() { return vuTest::FrontalPose(800, 160, 120, 500); }

/// Points of the plane seen by the keyframe and by a frame whose camera moved
/// by (-10, 5): the frame sees them shifted by (16, -8) pixels.
std::vector<vusQuillonInitMatch> ShiftedMatches(int n, double direction) {
  const FptProjectionMatrix keyframe = KeyframePose();
  FptProjectionMatrix frame = keyframe;
  // At depth 500 and focal length 800, 10 units sideways become 800 * 10 / 500 = 16 pixels, and -5
  // units become -8.
  frame.T[0] = 10;
  frame.T[1] = -5;
  std::vector<vusQuillonInitMatch> matches;
  for (int i = 0; i < n; ++i) {
    vusQuillonInitMatch m;
    m.X = -40 + 13 * i;
    m.Y = 25 - 7 * (i % 5);
    keyframe.Project(m.keyU, m.keyV, m.X, m.Y, 0);
    frame.Project(m.u, m.v, m.X, m.Y, 0);
    // The direction is the caller's value, not computed from the shift, so a test can make matches
    // agree or disagree with the dominant direction.
    m.direction = direction;
    m.index = i;
    matches.push_back(m);
  }
  return matches;
}

TEST(QuillonInitialization, TranslationOffsetPutsThePointOnItsImagePosition) {
  FptProjectionMatrix pose = KeyframePose();
  const double fps[6] = {30, -20, -400, 0.2, -0.3, 0.1};
  pose.SetFpsPose(fps);
  const double X = 12, Y = -7, Z = 3, u = 171.5, v = 98.25;
  double dx, dy;
  ComputeTranslationOffset(pose, u, v, X, Y, Z, dx, dy);
  // Changing T[0] and T[1] leaves the point's depth as it was, so the projection is linear in them
  // and one correction lands exactly.
  pose.T[0] += dx;
  pose.T[1] += dy;
  double pu, pv;
  pose.Project(pu, pv, X, Y, Z);
  EXPECT_NEAR(pu, u, 1e-9);
  EXPECT_NEAR(pv, v, 1e-9);
}

TEST(QuillonInitialization, PointModesMoveTheKeyframePoseOntoTheMatches) {
  const std::vector<vusQuillonInitMatch> matches = ShiftedMatches(7, 0.0);
  for (int mode : {VU_QINIT_MEAN_POINT, VU_QINIT_RANDOM_POINT, VU_QINIT_MEDIAN_POINT}) {
    vusQuillonStartPoseInput input;
    input.mode = mode;
    // More frame points than the 7 matches, so the random mode can draw indices 7 to 19, which
    // have no match, and must draw again.
    input.pointCount = 20;
    FptProjectionMatrix start;
    ASSERT_TRUE(ComputeStartPoseCorrection(input, matches, KeyframePose(), start)) << mode;
    // All points lie at one depth: each mode finds the frame's translation.
    EXPECT_NEAR(start.T[0], 10, 1e-9) << mode;
    EXPECT_NEAR(start.T[1], -5, 1e-9) << mode;
    EXPECT_NEAR(start.T[2], 500, 1e-9) << mode;
    EXPECT_EQ(start.R[0], 1.0);
  }
}

TEST(QuillonInitialization, RandomPointIsTheFirstMatchedOneDrawnAmongAllFramePoints) {
  // Two of twenty frame points are matched, each giving its own offset.
  std::vector<vusQuillonInitMatch> matches = ShiftedMatches(2, 0.0);
  matches[0].index = 3;
  matches[1].index = 17;
  // 40 extra pixels are 40 * 500 / 800 = 25 units in X, which tells the two possible picks apart.
  matches[1].u += 40;
  vusQuillonStartPoseInput input;
  input.mode = VU_QINIT_RANDOM_POINT;
  input.pointCount = 20;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    vuSrand(seed);
    // Repeats the expected draws: indices modulo pointCount until one belongs to a match. The 20
    // here must equal input.pointCount.
    int drawn = -1;
    while (drawn != 3 && drawn != 17) drawn = vuRand() % 20;
    const vusQuillonInitMatch& m = matches[drawn == 3 ? 0 : 1];
    double dx, dy;
    ComputeTranslationOffset(KeyframePose(), m.u, m.v, m.X, m.Y, m.Z, dx, dy);
    // Seeding again restarts the sequence, so the call sees the same numbers as the loop above.
    vuSrand(seed);
    FptProjectionMatrix start;
    ASSERT_TRUE(ComputeStartPoseCorrection(input, matches, KeyframePose(), start));
    EXPECT_NEAR(start.T[0], KeyframePose().T[0] + dx, 1e-9) << seed;
    EXPECT_NEAR(start.T[1], KeyframePose().T[1] + dy, 1e-9) << seed;
  }
}

TEST(QuillonInitialization, ModesWithNothingToGoOnFailInsteadOfDividingOrLoopingForever) {
  const struct {
    int mode;
    int pointCount;
    bool ok;
  } cases[] = {
      {VU_QINIT_MEAN_POINT, 30, false},   {VU_QINIT_ROTATION, 30, false},
      {VU_QINIT_RANDOM_POINT, 30, false},  // points, none matched
      {VU_QINIT_RANDOM_POINT, 0, true},    // no point: no offset
      {VU_QINIT_MEDIAN_POINT, 30, true},   {VU_QINIT_SUBIMAGE, 30, true},
  };
  for (const auto& c : cases) {
    vusQuillonStartPoseInput input;
    input.mode = c.mode;
    input.pointCount = c.pointCount;
    // Valid focal lengths, so the rotation case can fail only for want of matches.
    input.frameFx = input.frameFy = 800;
    FptProjectionMatrix start;
    // A marker: a failed call must leave the start pose untouched, while a successful one replaces
    // 42 with the keyframe's 500.
    start.T[2] = 42;
    EXPECT_EQ(ComputeStartPoseCorrection(input, {}, KeyframePose(), start), c.ok) << c.mode;
    EXPECT_EQ(start.T[2], c.ok ? 500 : 42) << c.mode;
  }
  // Rotation with matches, none along the dominant direction.
  vusQuillonStartPoseInput input;
  input.mode = VU_QINIT_ROTATION;
  input.frameFx = input.frameFy = 800;
  input.dominantDirection = 30;
  FptProjectionMatrix start;
  EXPECT_FALSE(ComputeStartPoseCorrection(input, ShiftedMatches(4, -26.57), KeyframePose(), start));
}

TEST(QuillonInitialization, RotationTurnsPitchAndYawByTheMeanShiftAndDropsRoll) {
  vusQuillonStartPoseInput input;
  input.mode = VU_QINIT_ROTATION;
  input.frameFx = 800;
  input.frameFy = 640;
  input.dominantDirection = -26;  // (16, -8): atan(-0.5) = -26.57 degrees
  std::vector<vusQuillonInitMatch> matches = ShiftedMatches(5, -26.57);
  vusQuillonInitMatch outlier = matches[0];
  // If it were counted, the mean shift in u would be (5 * 16 + 116) / 6 = 32.7 instead of 16.
  outlier.u += 100;
  outlier.direction = 45;  // not along the dominant direction: left out
  matches.push_back(outlier);
  FptProjectionMatrix keyframe = KeyframePose();
  const double fps[6] = {5, -3, -450, 0.1, 0.2, 0.05};
  keyframe.SetFpsPose(fps);
  FptProjectionMatrix start;
  ASSERT_TRUE(ComputeStartPoseCorrection(input, matches, keyframe, start));
  double before[6], after[6];
  keyframe.GetInversePoseEuler(before);
  start.GetInversePoseEuler(after);
  // The turn is about the camera's own position, so the first three values stay while the angles
  // change.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i], 1e-6);
  // Pitch gains atan(-8 / 640), about -0.0125 rad, and yaw loses atan(16 / 800), about 0.02 rad;
  // each axis uses its own focal length.
  EXPECT_NEAR(after[3], before[3] + std::atan(-8.0 / 640), 1e-9);
  EXPECT_NEAR(after[4], before[4] - std::atan(16.0 / 800), 1e-9);
  EXPECT_NEAR(after[5], 0.0, 1e-9);

  // Only a missing focal length (0, not a number) stops the turn; a negative
  // one turns the other way, an infinite one not at all.
  const double nan = std::nan(""), inf = HUGE_VAL;
  const struct {
    double fx, fy;
    bool ok;
  } cases[] = {{0, 640, false},  {800, 0, false},   {nan, 640, false}, {800, nan, false},
               {-800, 640, true}, {800, -640, true}, {inf, 640, true}};
  for (const auto& c : cases) {
    input.frameFx = c.fx;
    input.frameFy = c.fy;
    FptProjectionMatrix turned;
    ASSERT_EQ(ComputeStartPoseCorrection(input, matches, keyframe, turned), c.ok)
        << c.fx << " " << c.fy;
    if (!c.ok) continue;
    turned.GetInversePoseEuler(after);
    EXPECT_NEAR(after[3], before[3] + std::atan(-8.0 / c.fy), 1e-9);
    EXPECT_NEAR(after[4], before[4] - std::atan(16.0 / c.fx), 1e-9);
  }
}

TEST(QuillonInitialization, SubImageShiftNeedsSixConsistentMatches) {
  for (int n : {5, 6}) {
    vucRUD_SubImage subImage;
    // Starting from 99 shows that too few matches write a zero shift rather than leave the earlier
    // one in place.
    subImage.SetCorrectionU(99);
    subImage.SetCorrectionV(99);
    vusQuillonStartPoseInput input;
    input.mode = VU_QINIT_SUBIMAGE;
    input.dominantDirection = -26;
    input.subImage = &subImage;
    FptProjectionMatrix start;
    ASSERT_TRUE(ComputeStartPoseCorrection(input, ShiftedMatches(n, -26.57), KeyframePose(), start));
    EXPECT_NEAR(subImage.GetCorrectionU(), n == 6 ? 16.0 : 0.0, 1e-9) << n;
    EXPECT_NEAR(subImage.GetCorrectionV(), n == 6 ? -8.0 : 0.0, 1e-9) << n;
    // The pose is the keyframe's.
    EXPECT_EQ(start.T[0], 0.0);
    EXPECT_EQ(start.T[2], 500.0);
  }
}

}  // namespace
