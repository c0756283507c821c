/*
 * Drives the manipulator the way a mouse would and checks the six-value pose it gives: position at
 * indices 0 to 2, angles from kA on. MouseDown takes the start pose from a projection record,
 * together with the press point and the view size. MouseMove, Rotate and RotateAround then work
 * out the current pose from that start and the distance dragged, by different formulas in mode 0
 * and mode 1. ApplyToProjection closes the path by writing the pose into another record.
 */
#include "tracker/RUD/DebugView/vuRUD_ModelManipulator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuRotation.h"

namespace {

using M = vucRUD_ModelManipulator;
constexpr int kViewW = 640, kViewH = 480;

FptProjectionMatrix Record(double x, double y, double z, double a, double b, double c) {
  FptProjectionMatrix r;
  r.SetPoseEuler(x, y, z, a, b, c);
  return r;
}

}  // namespace

TEST(vuRUD_ModelManipulator, PressReadsPoseAndOriginOnScreen) {
  M m;
  EXPECT_EQ(m.GetMode(), 0);
  EXPECT_FLOAT_EQ(m.GetScale(), 1.0f);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(m.IsLocked(i));

  m.MouseDown(10, 20, Record(2, -1, 10, 0.1, 0.2, 0.3), kViewW, kViewH);
  const double expected[6] = {2, -1, 10, 0.1, 0.2, 0.3};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(m.GetStartPose()[i], expected[i], 1e-9) << i;
    EXPECT_NEAR(m.GetCurrentPose()[i], expected[i], 1e-9) << i;
  }
  // x0 1.25 / z0 W + W / 2 and y0 1.6 / z0 H + H / 2, cut to whole pixels.
  EXPECT_EQ(m.GetOriginX(), static_cast<int>(2 * 1.25 / 10 * kViewW + kViewW / 2.0));
  // -1 * 1.6 / 10 * 480 is -76.8, so the origin falls at 163.2 and the cut gives 163; x comes to
  // 160 + 320 = 480.
  EXPECT_EQ(m.GetOriginY(), static_cast<int>(-1 * 1.6 / 10 * kViewH + kViewH / 2.0));

  // Behind the camera: the view centre.
  m.MouseDown(0, 0, Record(2, -1, -10, 0, 0, 0), kViewW, kViewH);
  EXPECT_EQ(m.GetOriginX(), kViewW / 2);
  EXPECT_EQ(m.GetOriginY(), kViewH / 2);
}

TEST(vuRUD_ModelManipulator, TranslationByModeScaleAndLocks) {
  struct Case {
    const char* name;
    int mode;
    float scale;
    int lock;  // -1 none
    double x, y;
  };
  // Drag of (+64, -48) pixels from (1, 2, -8) (depth used as |z|).
  const Case cases[] = {
      {"screen", 0, 1.0f, -1, 1 + 8 * 0.85 * 0.1, 2 - 8 * 0.62 * 0.1},
      {"screen scaled", 0, 2.0f, -1, 1 + 8 * 0.85 * 0.2, 2 - 8 * 0.62 * 0.2},
      {"orbit", 1, 1.0f, -1, 1 + 0.1 * 10, 2 - 0.1 * 10},
      {"orbit x locked", 1, 1.0f, M::kX, 1, 2 - 0.1 * 10},
      {"screen y locked", 0, 1.0f, M::kY, 1 + 8 * 0.85 * 0.1, 2},
  };
  for (const Case& c : cases) {
    M m;
    m.SetMode(c.mode);
    m.SetScale(c.scale);
    if (c.lock >= 0) m.SetLock(c.lock, true);
    m.MouseDown(100, 100, Record(1, 2, -8, 0, 0, 0), kViewW, kViewH);
    // 64 of 640 and -48 of 480 pixels are 0.1 and -0.1 of the view. Mode 0 multiplies them by the
    // depth and a factor per axis, so x = 1 + 8 * 0.85 * 0.1 = 1.68; mode 1 multiplies by 10
    // instead of the depth, so x = 2.
    m.MouseMove(164, 52);
    EXPECT_NEAR(m.GetCurrentPose()[M::kX], c.x, 1e-9) << c.name;
    EXPECT_NEAR(m.GetCurrentPose()[M::kY], c.y, 1e-9) << c.name;
    // The depth serves as |z| in the formula, but the pose keeps its sign.
    EXPECT_DOUBLE_EQ(m.GetCurrentPose()[M::kZ], -8) << c.name;
  }
}

TEST(vuRUD_ModelManipulator, NothingMovesAtThePressOrWithoutAView) {
  M m;
  m.SetMode(1);
  m.MouseDown(50, 50, Record(1, 2, 3, 0.1, 0.2, 0.3), kViewW, kViewH);
  m.MouseMove(50, 50);
  m.Rotate(50, 50);
  m.RotateAround(50, 50);
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(m.GetCurrentPose()[i], m.GetStartPose()[i]);

  M empty;
  // The drag is measured as a fraction of the view, so a width of 0 would divide by zero. The
  // record's x of 1 does not reach the pose either, hence the 0 expected below.
  empty.MouseDown(0, 0, Record(1, 2, 3, 0, 0, 0), 0, kViewH);
  empty.MouseMove(40, 40);
  empty.Rotate(40, 40);
  empty.RotateAround(40, 40);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(empty.GetCurrentPose()[i]));
  EXPECT_DOUBLE_EQ(empty.GetCurrentPose()[M::kX], 0.0);
}

TEST(vuRUD_ModelManipulator, ScreenRotationStartsFromThePoseAndHonoursLocks) {
  // A one-pixel drag on a huge view leaves the angles where they were: the
  // start orientation and the read-back agree with the record's angles.
  const double start[3] = {0.3, -0.2, 0.5};
  M m;
  m.MouseDown(5000, 5000, Record(0, 0, 10, start[0], start[1], start[2]), 10000, 10000);
  m.Rotate(5001, 5000);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.GetCurrentPose()[M::kA + i], start[i], 2e-3) << i;

  // A real horizontal drag turns the model; a locked angle stays.
  M free, locked;
  locked.SetLock(M::kB, true);
  // Both get the same 100-pixel drag, so the lock alone accounts for the difference.
  for (M* k : {&free, &locked}) {
    k->MouseDown(320, 240, Record(0, 0, 10, 0, 0, 0), kViewW, kViewH);
    k->Rotate(420, 240);
  }
  EXPECT_GT(std::fabs(free.GetCurrentPose()[M::kB]), 0.1);
  EXPECT_DOUBLE_EQ(locked.GetCurrentPose()[M::kB], 0.0);
  // Turning in mode 0 leaves the position exactly as pressed, unlike mode 1, where it swings
  // around the camera.
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(free.GetCurrentPose()[i], free.GetStartPose()[i]);
}

TEST(vuRUD_ModelManipulator, OrbitTurnsThePositionAboutTheCamera) {
  M m;
  m.SetMode(1);
  m.MouseDown(0, 0, Record(0, 0, 10, 0, 0, 0), kViewW, kViewH);
  m.Rotate(kViewW / 4, 0);  // b = 2 dx / W = 0.5
  double r[9];
  AnglesToRotation3d(0, -0.5, 0, r);
  // The start position (0, 0, 10) lies on the z axis, so the turned position is ten times the
  // rotation's third column: r[2] for x, r[8] for z.
  EXPECT_NEAR(m.GetCurrentPose()[M::kX], r[2] * 10, 1e-9);
  EXPECT_NEAR(m.GetCurrentPose()[M::kZ], r[8] * 10, 1e-9);
  EXPECT_NEAR(std::fabs(m.GetCurrentPose()[M::kB]), 0.5, 1e-3);
  EXPECT_NEAR(m.GetCurrentPose()[M::kA], 0.0, 1e-3);
  // The distance to the camera is kept.
  const double* p = m.GetCurrentPose();
  EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 10.0, 1e-9);
}

TEST(vuRUD_ModelManipulator, RotateAroundMovesDepthOrRolls) {
  M screen;
  screen.SetScale(2.0f);
  screen.MouseDown(0, 0, Record(0, 0, 10, 0, 0, 0), kViewW, kViewH);
  // In mode 0 the 8 vertical pixels count 0.5 each, times the scale of 2, taking z from 10 to 18;
  // the 3 horizontal pixels add nothing.
  screen.RotateAround(3, 8);
  EXPECT_DOUBLE_EQ(screen.GetCurrentPose()[M::kZ], 10 + 8 * 0.5 * 2);

  M orbit;
  orbit.SetMode(1);
  orbit.MouseDown(100, 100, Record(0, 0, 10, 0, 0, 0), kViewW, kViewH);
  // The larger component decides, here 48 pixels up against 2 across. A tenth of the view height
  // adds 1 to the depth, and the 2 pixels cause no roll.
  orbit.RotateAround(102, 100 - kViewH / 10);  // mostly vertical: depth
  EXPECT_NEAR(orbit.GetCurrentPose()[M::kZ], 11.0, 1e-9);
  EXPECT_DOUBLE_EQ(orbit.GetCurrentPose()[M::kC], 0.0);

  orbit.MouseDown(100, 100, Record(1, 0, 10, 0, 0, 0), kViewW, kViewH);
  // 2 * 80 / 640 = 0.25. The position rolls along with the model, from (1, 0) to about (0.969,
  // -0.247).
  orbit.RotateAround(100 + kViewW / 8, 101);  // mostly horizontal: roll c = 0.25
  EXPECT_NEAR(std::fabs(orbit.GetCurrentPose()[M::kC]), 0.25, 1e-3);
  EXPECT_NEAR(orbit.GetCurrentPose()[M::kX], std::cos(0.25), 1e-9);
  EXPECT_NEAR(orbit.GetCurrentPose()[M::kY], -std::sin(0.25), 1e-9);

  M lockedZ;
  lockedZ.SetMode(1);
  lockedZ.SetLock(M::kZ, true);
  lockedZ.MouseDown(100, 100, Record(0, 0, 10, 0, 0, 0), kViewW, kViewH);
  // With the depth locked, a vertical drag does not turn into a roll instead: the whole pose
  // stays.
  lockedZ.RotateAround(100, 50);
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(lockedZ.GetCurrentPose()[i], lockedZ.GetStartPose()[i]);
}

TEST(vuRUD_ModelManipulator, AppliesThePoseToARecord) {
  M m;
  m.MouseDown(0, 0, Record(1, 2, 30, 0.1, -0.2, 0.3), kViewW, kViewH);
  m.MouseMove(64, 0);
  FptProjectionMatrix out;
  // The target record was never given a pose, so the values read back come from the manipulator;
  // the angles must survive the trip although the drag changed x alone.
  m.ApplyToProjection(out);
  double x, y, z, a, b, c;
  out.GetPositionEuler(x, y, z, a, b, c);
  EXPECT_NEAR(x, 1 + 30 * 0.85 * 0.1, 1e-9);
  EXPECT_NEAR(y, 2, 1e-9);
  EXPECT_NEAR(z, 30, 1e-9);
  EXPECT_NEAR(a, 0.1, 1e-9);
  EXPECT_NEAR(b, -0.2, 1e-9);
  EXPECT_NEAR(c, 0.3, 1e-9);
}
