/*
 * Checks the quaternion operation set: its layout, its maps to and from the tangent space, and its
 * actions between rotations. Quaternions are stored as x, y, z, w, and the tangent form is a 3D
 * vector along the rotation axis whose length is half the angle. The expected values are worked
 * out from known turns about one axis, and the maps are also run one after the other to show that
 * each undoes the other. A quaternion and its negative stand for the same rotation, which the
 * tests on sides rely on.
 */
#include "video/Sampling/vuOperationQuatd.h"

#include <gtest/gtest.h>

#include <cmath>

#include "video/Sampling/vuOperationVec3d.h"
#include "vuLogCapture.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

vucOperationBase* Op() { return vucOperationQuatd::Instance(); }

TEST(OperationQuatd, ValuesAndSets) {
  EXPECT_EQ(Op()->GetSize(), 32);
  EXPECT_EQ(Op()->GetPartCount(), 4);
  EXPECT_FALSE(Op()->IsLinear());
  EXPECT_EQ(Op()->GetActionOperationSet(), Op());
  EXPECT_EQ(Op()->GetTangetSpaceOperationSet(), vucOperationVec3d::Instance());
  EXPECT_EQ(Op()->GetActedOperationSet(), Op());

  double* array = static_cast<double*>(Op()->NewArray(2));
  // Two quaternions of four doubles, all zero, so a new array needs Identity() before its entries
  // are used as rotations.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(array[i], 0.0);  // not the identity
  Op()->DeleteArray(array);

  double q[4];
  Op()->Identity(q);
  char text[64];
  Op()->FormatString(text, sizeof text, q);
  // w is written first and the three others after it, the reverse of the storage order.
  EXPECT_STREQ(text, "{1.000000,{0.000000,0.000000,0.000000}}");
  double d = 0;
  EXPECT_TRUE(Op()->Norm(&d, q));
  EXPECT_EQ(d, 1.0);
}

TEST(OperationQuatd, TangentMaps) {
  struct Case {
    double q[4];
    double v[3];
  };
  // In the last row w = 0.8 gives a half angle of acos(0.8) = 0.6435, set along y; with w = 0 the
  // half angle is pi / 2.
  const Case project[] = {
      {{0, 0, 0, 1}, {0, 0, 0}},
      {{1, 0, 0, 0}, {kHalfPi, 0, 0}},  // w = 0
      {{0, 0, -1, 0}, {0, 0, -kHalfPi}},
      {{0, 0.6, 0, 0.8}, {0, 0.6435011087932844, 0}},  // the unit axis times half the angle
  };
  for (const Case& c : project) {
    // Starts at 9 so that a coordinate left unwritten shows up.
    double v[3] = {9, 9, 9};
    Op()->ProjectActionInTangentSpace(v, c.q);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(v[i], c.v[i]);
  }

  double zero[3] = {0, 0, 0}, q[4];
  Op()->UnProjectActionFromTangentSpace(q, zero);
  EXPECT_EQ(q[0], 0.0);
  EXPECT_EQ(q[3], 1.0);
  const double tiny[3] = {0, 0, 1e-8};  // not above 1e-7: the series form
  Op()->UnProjectActionFromTangentSpace(q, tiny);
  // Sine of x over x is taken as 1 - x * x / 6, here with x * x = 1e-16, then multiplied by the
  // coordinate. The equality is exact, so the same form must be used.
  EXPECT_EQ(q[2], (1.0 - 1e-16 / 6.0) * 1e-8);
  EXPECT_EQ(q[3], std::cos(1e-8));
  const double quarter[3] = {0, 0.25, 0};
  Op()->UnProjectActionFromTangentSpace(q, quarter);
  // The length 0.25 goes straight into sine and cosine, without halving, because the vector
  // already holds half the angle.
  EXPECT_DOUBLE_EQ(q[1], std::sin(0.25));
  EXPECT_DOUBLE_EQ(q[3], std::cos(0.25));

  // Inverse of each other, near the identity and far from it (|v| below pi).
  for (double scale : {1e-9, 1e-4, 0.5, 1.2}) {
    // The length is about 2.29 times the scale, so the largest, 1.2, gives 2.75 and stays below
    // pi, past which the way back would give another vector.
    const double v[3] = {scale, -2 * scale, 0.5 * scale};
    double back[3];
    Op()->UnProjectActionFromTangentSpace(q, v);
    Op()->ProjectActionInTangentSpace(back, q);
    // The fixed part of the tolerance covers the tiny vectors, the scaled part the large ones.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], v[i], 1e-15 + 1e-12 * scale) << scale;
  }
}

TEST(OperationQuatd, ActionsAndSides) {
  const double s = std::sqrt(0.5);
  const double q1[4] = {0, 0, s, s};      // 90 degrees about z
  const double q2[4] = {s, 0, 0, s};      // 90 degrees about x
  double action[4], moved[4];
  Op()->ActionForSrc1ToSrc2(action, q1, q2);
  Op()->ApplyAction(moved, q1, action);
  // Applying the action to q1 must land on q2; the order of the factors matters, as turns about z
  // and x do not commute.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(moved[i], q2[i], 1e-15);

  const double minus[4] = {-q1[0], -q1[1], -q1[2], -q1[3]};
  double out[4];
  // q1 and its negative have a dot product of -1, so the result moves to the reference's side;
  // with itself as reference it stays as it is.
  Op()->CorrectInSpace(out, q1, minus);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], minus[i]);
  Op()->CorrectInSpace(out, q1, q1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], q1[i]);

  const double identity[4] = {0, 0, 0, 1};
  Op()->Lerp(out, identity, q1, 0.5);  // 45 degrees about z
  EXPECT_NEAR(out[2], std::sin(M_PI / 8), 1e-15);
  EXPECT_NEAR(out[3], std::cos(M_PI / 8), 1e-15);

  double d = -1;
  EXPECT_TRUE(Op()->Distance(&d, q1, q2));
  // The dot product is s * s = 0.5, and the distance is its arc cosine, pi / 3.
  EXPECT_NEAR(d, std::acos(0.5), 1e-15);
  // A unit quaternion whose dot product with itself rounds above 1.
  double q[4] = {0.1, 0.2, 0.3, 0.4};
  Op()->Normalize(q);
  EXPECT_TRUE(Op()->Distance(&d, q, q));
  // The arc cosine of anything above 1 is not a number, so the product has to be limited first.
  EXPECT_FALSE(std::isnan(d));
  // The wide tolerance is needed because the arc cosine is steep near 1: an error of 1e-16 in the
  // product gives about 1.5e-8.
  EXPECT_NEAR(d, 0.0, 1e-7);
}

TEST(OperationQuatd, NoOrder) {
  vuLogCapture capture;
  const double q[4] = {0, 0, 0, 1};
  // Even two equal quaternions go through the error: 0 is the answer given when there is no order.
  EXPECT_EQ(Op()->Compare(q, q), 0);
  EXPECT_EQ(capture.Text(), "vucOperation error - Compare() : has no meaning for a Quatd !");
}

}  // namespace
