/*
 * Checks the small vector, matrix and quaternion helpers, mostly in double precision. Three
 * questions come back throughout: whether the output may be the same array as an input, what
 * happens to input of no length, and how a result is compared when a quaternion and its negative
 * mean the same rotation. Expected values come from closed formulas or from a second call with
 * separate arrays.
 */
#include "core/Base/vuMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(vuMath, ClampsIndexesAndMatrixElements) {
  EXPECT_EQ(ClampIndex(-3, 0, 3), 0);
  EXPECT_EQ(ClampIndex(9, 0, 3), 3);
  EXPECT_EQ(ClampIndex(2, 0, 3), 2);
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = float(i);
  // Row 7 becomes 3 and column -2 becomes 0, so the index is 3 * 4 + 0 = 12.
  EXPECT_EQ(Matrix4Element(m, 7, -2), 12.0f);  // (3, 0)
  // The element comes back as a reference that can be written: row 1, column 2 is m[6].
  Matrix4Element(m, 1, 2) = -1.0f;
  EXPECT_EQ(m[6], -1.0f);
}

TEST(vuMath, VectorHelpers) {
  double v[3] = {3, 0, 4};
  EXPECT_DOUBLE_EQ(Vec3dNormalize(v), 5.0);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  double zero[3] = {0, 0, 0};
  // A zero vector returns length 0 and keeps its zeros, where a division by the length would give
  // NaN.
  EXPECT_EQ(Vec3dNormalize(zero), 0.0);
  EXPECT_EQ(zero[0], 0.0);

  // Cross product with the output aliasing either input.
  double a[3] = {1, 2, 3}, b[3] = {-2, 0.5, 4};
  double expected[3];
  Vec3dCross(expected, a, b);
  EXPECT_DOUBLE_EQ(expected[0], 2 * 4 - 3 * 0.5);
  EXPECT_DOUBLE_EQ(expected[1], 3 * -2 - 1 * 4);
  EXPECT_DOUBLE_EQ(expected[2], 1 * 0.5 - 2 * -2);
  double a2[3] = {1, 2, 3};
  // The product is (6.5, -10, 4.5). If it were written straight into a2, the 6.5 would replace the
  // 1 that the other two components still need.
  Vec3dCross(a2, a2, b);
  double b2[3] = {-2, 0.5, 4};
  Vec3dCross(b2, a, b2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(a2[i], expected[i]);
    EXPECT_DOUBLE_EQ(b2[i], expected[i]);
  }
  float fa[3] = {1, 0, 0}, fb[3] = {0, 1, 0};
  Vec3fCross(fa, fa, fb);
  EXPECT_EQ(fa[2], 1.0f);

  const double p1[3] = {0, 0, 0}, p2[3] = {2, 0, 0}, p3[3] = {0, 3, 0}, p4[3] = {4, 0, 0};
  double n[3];
  TriangleNormal(p1, p2, p3, n);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  // The three points lie on the x axis and span no area, so the normal is zero instead of a unit
  // vector.
  TriangleNormal(p1, p2, p4, n);  // degenerate
  EXPECT_EQ(n[0], 0.0);
  EXPECT_EQ(n[1], 0.0);
  EXPECT_EQ(n[2], 0.0);
}

// The result is the indexes from the largest value to the smallest, so {1, 3, 2} gives 1, 2, 0.
// Equal values keep the lower index first: {1, 4, 4} gives 1, 2, 0 as well.
TEST(vuMath, AxisOrder) {
  struct Case {
    double v[3];
    int order[3];
  } cases[] = {
      {{1, 3, 2}, {1, 2, 0}},
      {{2, 2, 2}, {0, 1, 2}},
      {{-5, -1, 2}, {2, 1, 0}},  // by value, not magnitude
      {{1, 4, 4}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    int i, j, k;
    Vec3dAxisOrder(c.v, i, j, k);
    EXPECT_EQ(i, c.order[0]);
    EXPECT_EQ(j, c.order[1]);
    EXPECT_EQ(k, c.order[2]);
    const float f[3] = {float(c.v[0]), float(c.v[1]), float(c.v[2])};
    Vec3fAxisOrder(f, i, j, k);
    EXPECT_EQ(i, c.order[0]);
    EXPECT_EQ(k, c.order[2]);
  }
}

TEST(vuMath, QuaternionProducts) {
  const double id[4] = {0, 0, 0, 1};
  double q[4] = {0.1, -0.4, 0.3, 0.8};
  QuatdNormalize(q);
  double out[4];
  QuatdCompose(out, id, q);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(out[i], q[i]);

  const double r[4] = {0.5, 0.5, -0.5, 0.5};
  double separate[4];
  // This result with an array of its own is the reference for the two aliased calls and later for
  // the inverse.
  QuatdCompose(separate, q, r);
  double aliasA[4] = {q[0], q[1], q[2], q[3]};
  QuatdCompose(aliasA, aliasA, r);
  double aliasB[4] = {r[0], r[1], r[2], r[3]};
  QuatdCompose(aliasB, q, aliasB);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(aliasA[i], separate[i]);
    EXPECT_DOUBLE_EQ(aliasB[i], separate[i]);
  }

  // Composing the inverse of q with q itself has to give the identity (0, 0, 0, 1), which also
  // shows that the first argument is the one inverted.
  QuatdComposeInverse(out, q, q);
  EXPECT_NEAR(out[0], 0.0, 1e-15);
  EXPECT_NEAR(out[1], 0.0, 1e-15);
  EXPECT_NEAR(out[2], 0.0, 1e-15);
  EXPECT_NEAR(out[3], 1.0, 1e-15);
  // conj(q) (q r) = r
  QuatdComposeInverse(out, q, separate);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], r[i], 1e-15);

  double zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(QuatdNormalize(zero), 0.0);
  EXPECT_EQ(zero[3], 0.0);
}

// Rotation of angle about a unit axis, row-major.
void AxisAngle(double R[9], double x, double y, double z, double angle) {
  // The axis has to have length 1. The terms with t, c and s then add up to a rotation matrix,
  // whose trace is 1 + 2 cos(angle).
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double m[9] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
                       t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
                       t * x * z - s * y, t * y * z + s * x, t * z * z + c};
  for (int i = 0; i < 9; ++i) R[i] = m[i];
}

TEST(vuMath, QuatdFromMatrix3BothBranches) {
  double R[9], q[4];
  AxisAngle(R, 0, 0, 1, 3.14159265358979323846);  // trace -1: second branch
  QuatdFromMatrix3(q, R);
  EXPECT_NEAR(std::fabs(q[2]), 1.0, 1e-15);
  EXPECT_NEAR(q[0], 0.0, 1e-15);
  EXPECT_NEAR(q[3], 0.0, 1e-15);

  struct Case {
    double x, y, z, angle;
  } cases[] = {{0, 0, 1, 0.3}, {0.6, 0, 0.8, 2.0}, {0, 1, 0, 3.0}, {0.48, 0.6, 0.64, 3.1}};
  for (const Case& c : cases) {
    AxisAngle(R, c.x, c.y, c.z, c.angle);
    QuatdFromMatrix3(q, R);
    const double s = std::sin(c.angle / 2), w = std::cos(c.angle / 2);
    // Either sign of q is a correct answer. The dot product with the expected quaternion tells
    // which one came out, and the comparison is turned to match.
    const double sign = (q[3] * w + q[0] * c.x * s + q[1] * c.y * s + q[2] * c.z * s) < 0 ? -1 : 1;
    EXPECT_NEAR(sign * q[0], c.x * s, 1e-12) << c.angle;
    EXPECT_NEAR(sign * q[1], c.y * s, 1e-12) << c.angle;
    EXPECT_NEAR(sign * q[2], c.z * s, 1e-12) << c.angle;
    EXPECT_NEAR(sign * q[3], w, 1e-12) << c.angle;
  }
}

TEST(vuMath, QuatdSlerp) {
  double q[4] = {0.2, -0.1, 0.4, 0.9};
  QuatdNormalize(q);
  // Both ends are the same rotation, so the result has to be q for every t. Once the sign is
  // flipped the angle is about 0, where weights divided by its sine can't be used as they are.
  const double negated[4] = {-q[0], -q[1], -q[2], -q[3]};
  for (double t : {0.0, 0.3, 0.5, 1.0}) {
    double out[4];
    QuatdSlerp(out, q, negated, t);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], q[i], 1e-12) << "t " << t;
  }
  // Halfway between identity and a rotation of 1 rad about z: 0.5 rad about z.
  const double id[4] = {0, 0, 0, 1}, z1[4] = {0, 0, std::sin(0.5), std::cos(0.5)};
  double out[4];
  QuatdSlerp(out, id, z1, 0.5);
  EXPECT_NEAR(out[2], std::sin(0.25), 1e-15);
  EXPECT_NEAR(out[3], std::cos(0.25), 1e-15);
}

TEST(vuMath, FloatQuaternionAngles) {
  struct Case {
    double x, y, z;
  } cases[] = {{0.1, 0.2, 0.3}, {-0.4, 0.05, 0.2}, {0.0, -0.3, -0.1}};
  for (const Case& c : cases) {
    vusQuaternionf q;
    // The y angle changes sign between input and output: (0.1, 0.2, 0.3) comes back as (0.1, -0.2,
    // 0.3).
    QuatfFromAnglesNegY(c.x, c.y, c.z, q);
    float angles[3];
    QuatfToAnglesNegY(q, angles);
    // The angles of the transposed matrix, with y negated on the way out.
    EXPECT_NEAR(angles[0], c.x, 1e-5);
    EXPECT_NEAR(angles[1], -c.y, 1e-5);
    EXPECT_NEAR(angles[2], c.z, 1e-5);

    // QuatfFromAngles of (x, -y, z) is the same quaternion.
    vusQuaternionf p;
    QuatfFromAngles(float(c.x), float(-c.y), float(c.z), p);
    EXPECT_FLOAT_EQ(p.x, q.x);
    EXPECT_FLOAT_EQ(p.w, q.w);
  }
  // As b is the negated turn of 1 rad about z, the shorter arc needs a sign flip before halfway
  // gives 0.5 rad.
  vusQuaternionf a{0, 0, 0, 1}, b{0, 0, -std::sin(0.5f), -std::cos(0.5f)}, out;
  QuatfSlerp(out, a, b, 0.5f);
  EXPECT_NEAR(out.z, std::sin(0.25f), 1e-6);
  EXPECT_NEAR(out.w, std::cos(0.25f), 1e-6);
}

}  // namespace
