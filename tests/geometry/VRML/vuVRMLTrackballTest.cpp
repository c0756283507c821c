/*
 * Checks the virtual trackball: projecting a point onto the ball, turning a drag into a
 * quaternion, and composing quaternions. Expected values are worked out from a ball radius of 0.8.
 * Composition keeps a call counter shared between calls, so the tests that compose reset it first.
 */
#include "geometry/VRML/vuVRMLTrackball.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/Base/vuMathRotation.h"

TEST(VRMLTrackballTest, ProjectsOnSphereNearTheCentreAndOnSheetBeyond) {
  // The sphere gives way to the sheet at 0.8 / sqrt(2), about 0.566 from the centre. 0.5 lies
  // inside; 0.8 lies beyond, where the height is 0.32 / 0.8 = 0.4.
  EXPECT_FLOAT_EQ(ProjectToTrackballSphere(0.8f, 0.5f, 0.0f), std::sqrt(0.64f - 0.25f));
  EXPECT_FLOAT_EQ(ProjectToTrackballSphere(0.8f, 0.0f, 0.8f), 0.4f);
  EXPECT_FLOAT_EQ(ProjectToTrackballSphere(0.8f, 0.0f, 0.0f), 0.8f);
}

TEST(VRMLTrackballTest, DragsTurnAboutTheExpectedAxes) {
  vusQuaternionf q;
  Trackball(q, 0.3f, -0.2f, 0.3f, -0.2f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);

  // The drag runs from (0, 0, 0.8) to (0.1, 0, z2). gap is the chord between these points, and
  // half the angle is the arcsine of the chord over twice the radius, 1.6.
  const float z2 = std::sqrt(0.64f - 0.01f);
  const float gap = std::sqrt(0.01f + (0.8f - z2) * (0.8f - z2));
  const float angle = 2.0f * std::asin(gap / 1.6f);
  EXPECT_NEAR(angle, 0.125f, 1e-3f);
  // A drag to the right turns about +y, and a drag upwards about -x.
  struct Case {
    float x2, y2;
    float axis[3];
  } cases[] = {{0.1f, 0.0f, {0, 1, 0}}, {-0.1f, 0.0f, {0, -1, 0}}, {0.0f, 0.1f, {-1, 0, 0}}};
  for (const Case& c : cases) {
    Trackball(q, 0.0f, 0.0f, c.x2, c.y2);
    EXPECT_NEAR(q.w, std::cos(angle / 2), 1e-6f);
    EXPECT_NEAR(q.x, c.axis[0] * std::sin(angle / 2), 1e-6f);
    EXPECT_NEAR(q.y, c.axis[1] * std::sin(angle / 2), 1e-6f);
    EXPECT_NEAR(q.z, c.axis[2] * std::sin(angle / 2), 1e-6f);
  }
  // A drag far outside the ball stays a valid rotation (t is clamped to 1).
  Trackball(q, -50.0f, 0.0f, 50.0f, 1.0f);
  // The chord here is about 100, and 100 / 1.6 = 62.5 lies outside the domain of the arcsine,
  // which would give NaN without the clamp.
  EXPECT_FALSE(std::isnan(q.w));
}

TEST(VRMLTrackballTest, AddQuaternionsAppliesFirstThenSecond) {
  ResetQuaternionCompositionCount();
  vusQuaternionf aboutX, aboutZ, r;
  float ax[3] = {1, 0, 0}, az[3] = {0, 0, 1};
  AxisToQuaternion(ax, 1.5707964f, aboutX);
  AxisToQuaternion(az, 1.5707964f, aboutZ);
  AddQuaternions(aboutX, aboutZ, r);
  // x first then z: y goes to z (by x), then z stays z; x goes to y (by z).
  float m[16];
  BuildRotationMatrixFromQuaternion(m, r);
  const float y[3] = {0, 1, 0};
  float out[3];
  Matrix4fTransformPointRowMajor(m, out, y);
  // The opposite order would send y to -x instead, so this tells the two orders apart.
  EXPECT_NEAR(out[2], 1.0f, 1e-6f);
  const float x[3] = {1, 0, 0};
  Matrix4fTransformPointRowMajor(m, out, x);
  EXPECT_NEAR(out[1], 1.0f, 1e-6f);
  EXPECT_EQ(m[12], 0.0f);
  EXPECT_EQ(m[15], 1.0f);
}

TEST(VRMLTrackballTest, EveryNinetyEighthCompositionIsRenormalised) {
  ResetQuaternionCompositionCount();
  const vusQuaternionf identity = {0, 0, 0, 1};
  const vusQuaternionf grown = {0, 0, 0, 1.1f};
  vusQuaternionf r;
  // Each call starts from the same inputs and r is not fed back, so w stays 1.1 until the counter
  // triggers on call 98 and returns to zero.
  for (int call = 1; call <= 97; ++call) {
    AddQuaternions(identity, grown, r);
    ASSERT_FLOAT_EQ(r.w, 1.1f) << call;
  }
  AddQuaternions(identity, grown, r);
  EXPECT_FLOAT_EQ(r.w, 1.1f / (1.1f * 1.1f));
  EXPECT_EQ(GetQuaternionCompositionCount(), 0u);
}
