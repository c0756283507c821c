/*
 * Checks the single-precision rotation helpers: quaternion to matrix and back, slerp, Euler angles
 * and 4x4 matrix access. Some conversions aren't plain inverses of each other, and the tests pin
 * that down: the quaternion comes back conjugated and the middle Euler angle negated. Tolerances
 * are used where only the mathematics matters, and exact equality where the rounding itself is the
 * rule.
 */
#include "core/Base/vuMathRotation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(vuMathRotation, QuaternionAndMatrix) {
  // A quaternion holds half the angle, so 0.5 here is a turn of 1 rad and the matrix has the sine
  // and cosine of 1. The minus sign at m[1] fixes the row-major layout.
  const vusQuaternionf z1{0, 0, std::sin(0.5f), std::cos(0.5f)};
  float m[16];
  QuaternionToMatrix4f(z1, m);
  EXPECT_NEAR(m[1], -std::sin(1.0), 1e-6);  // r01
  EXPECT_NEAR(m[4], std::sin(1.0), 1e-6);   // r10
  EXPECT_NEAR(m[0], std::cos(1.0), 1e-6);
  EXPECT_EQ(m[15], 1.0f);
  EXPECT_EQ(m[3], 0.0f);
  EXPECT_EQ(m[12], 0.0f);

  // The conjugate comes back: the quaternion of the transpose.
  vusQuaternionf q{0.1f, 0.2f, 0.3f, std::sqrt(1.0f - 0.14f)};
  QuaternionToMatrix4f(q, m);
  vusQuaternionf back;
  Matrix4fToQuaternion(back, m);
  EXPECT_NEAR(back.x, -0.1f, 1e-6);
  EXPECT_NEAR(back.y, -0.2f, 1e-6);
  EXPECT_NEAR(back.z, -0.3f, 1e-6);
  EXPECT_NEAR(back.w, q.w, 1e-6);

  // Trace below zero: the largest-diagonal branch (180 degrees about y).
  const vusQuaternionf y180{0, 1, 0, 0};
  QuaternionToMatrix4f(y180, m);
  Matrix4fToQuaternion(back, m);
  // At 180 degrees y = 1 and y = -1 are the same rotation, so the sign is left open.
  EXPECT_NEAR(std::fabs(back.y), 1.0f, 1e-6);
  EXPECT_NEAR(back.w, 0.0f, 1e-6);
}

TEST(vuMathRotation, SlerpTakesTheShorterArc) {
  const vusQuaternionf id{0, 0, 0, 1};
  // Both parts are negated, which is still the turn of 1 rad about z. Its dot product with the
  // identity is -cos 0.5, so slerp has to flip one end; halfway is then 0.5 rad, with 0.25 as the
  // half angle.
  const vusQuaternionf negZ1{0, 0, -std::sin(0.5f), -std::cos(0.5f)};
  vusQuaternionf out;
  QuaternionSlerp(out, id, negZ1, 0.5f);
  EXPECT_NEAR(out.x, 0.0f, 1e-7);
  EXPECT_NEAR(out.z, std::sin(0.25f), 1e-6);
  EXPECT_NEAR(out.w, std::cos(0.25f), 1e-6);

  QuaternionSlerp(out, id, negZ1, 1.0f);  // t = 1 gives "to" up to sign
  EXPECT_NEAR(out.z, std::sin(0.5f), 1e-6);

  // Output aliasing the input.
  vusQuaternionf a = id;
  QuaternionSlerp(a, a, negZ1, 0.5f);
  EXPECT_NEAR(a.z, std::sin(0.25f), 1e-6);
}

// Slerp weights and Euler sines/cosines are computed in double and rounded to
// float; single-precision maths differs by an ulp in these cases.
TEST(vuMathRotation, WeightsAndSinesAreDoubleRoundedToFloat) {
  const vusQuaternionf id{0, 0, 0, 1};
  const vusQuaternionf z1{0, 0, std::sin(0.5f), std::cos(0.5f)};
  for (float t : {0.01f, 0.02f, 0.1f}) {
    const double angle = std::acos(static_cast<double>(z1.w));
    // Repeats the calculation in the same order, double until the last cast, because the
    // comparison below allows no difference at all.
    const float w0 = static_cast<float>(std::sin((1.0 - t) * angle) / std::sin(angle));
    const float w1 = static_cast<float>(std::sin(t * angle) / std::sin(angle));
    vusQuaternionf out;
    QuaternionSlerp(out, id, z1, t);
    EXPECT_EQ(out.z, w1 * z1.z) << t;
    EXPECT_EQ(out.w, w0 * 1.0f + w1 * z1.w) << t;
  }
  for (float x : {0.100000091f, 0.10000018f, 0.00101566606f}) {
    // Rounded to float but stored as double, so that c * c below is a double product of two
    // rounded factors.
    const double s = static_cast<float>(std::sin(static_cast<double>(x)));
    const double c = static_cast<float>(std::cos(static_cast<double>(x)));
    double m[9];
    EulerToMatrix3f(m, 0.0f, x, x);
    EXPECT_EQ(m[6], s) << x;      // r20 = sin b
    EXPECT_EQ(m[8], c * c) << x;  // r22 = cos b cos c
  }
}

TEST(vuMathRotation, EulerRoundTripNegatesTheMiddleAngle) {
  struct Case {
    // The middle angles stay within a quarter turn (0.2, 0.7 and -1.1), where the three angles of
    // a rotation are unique and can be compared one by one.
    float a, b, c;
  } cases[] = {{0.3f, 0.2f, -0.5f}, {-1.2f, 0.7f, 2.0f}, {2.5f, -1.1f, 0.1f}};
  for (const Case& k : cases) {
    double m[9];
    EulerToMatrix3f(m, k.a, k.b, k.c);
    float a, b, c;
    MatrixToEulerAngles(m, a, b, c);
    EXPECT_NEAR(a, k.a, 1e-6);
    EXPECT_NEAR(b, -k.b, 1e-6);
    EXPECT_NEAR(c, k.c, 1e-6);
  }
  double m[9];
  EulerToMatrix3f(m, 0.4f, 1.5707964f, 0.0f);  // gimbal lock: c = 0
  float a, b, c;
  MatrixToEulerAngles(m, a, b, c);
  EXPECT_EQ(c, 0.0f);
  // Near a quarter turn the sine hardly changes, so a tiny error in the matrix becomes a much
  // larger one in the angle. Hence the wide tolerance.
  EXPECT_NEAR(std::fabs(b), 1.5707964f, 1e-3);
}

TEST(vuMathRotation, MatrixHelpers) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = float(i);
  // Row -1 is clamped to 0 and column 9 to 3, which is element 3.
  EXPECT_EQ(Matrix4fElement(m, -1, 9), 3.0f);
  const float p[3] = {1, 2, 3};
  float out[3];
  Matrix4fTransformPointRowMajor(m, out, p);
  // The translation is the last column here, so the 3 at index 3 is added and out[0] is 11. Read
  // by columns, the same array has its translation at index 12 and gives 44. The two functions
  // also take their arguments in a different order.
  EXPECT_EQ(out[0], 0 * 1 + 1 * 2 + 2 * 3 + 3);
  EXPECT_EQ(out[2], 8 * 1 + 9 * 2 + 10 * 3 + 11);
  Matrix4fTransformPointColumnMajor(out, m, p);
  EXPECT_EQ(out[0], 0 * 1 + 4 * 2 + 8 * 3 + 12);
  EXPECT_EQ(out[1], 1 * 1 + 5 * 2 + 9 * 3 + 13);
  float copy[16];
  Matrix4fCopy(m, copy);
  EXPECT_EQ(copy[7], 7.0f);
  Matrix4fIdentity(copy);
  EXPECT_EQ(copy[5], 1.0f);
  EXPECT_EQ(copy[6], 0.0f);
}

}  // namespace
