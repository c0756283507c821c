/*
 * Checks the matrix helpers through identities and entries worked out by hand, all on row-major
 * arrays. Euler angles are turned into matrices and back, products are tried with the output
 * sharing memory with an input, and the inverse is multiplied with its source to give the
 * identity. Eigenvectors are tested first on diagonal matrices, where the order of the columns is
 * visible, and then on random symmetric ones.
 */
#include "geometry/Geometry/vuRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(vuRotation, EulerRoundTripAndPoles) {
  struct Case {
    double a, b, c;
  } cases[] = {{0.3, 0.2, -0.5}, {-2.0, 1.2, 2.9}, {3.0, -1.5, -0.2}};
  // Every b here lies strictly between -pi/2 and pi/2, and a and c between -pi and pi. Outside
  // those ranges another triple describes the same rotation and the angles would not come back as
  // given.
  for (const Case& k : cases) {
    double m[9], a, b, c;
    EulerToMatrix3d(k.a, k.b, k.c, m);
    Matrix3dToEuler(m, a, b, c);
    EXPECT_NEAR(a, k.a, 1e-12);
    EXPECT_NEAR(b, k.b, 1e-12);
    EXPECT_NEAR(c, k.c, 1e-12);
    // Orthonormal: M M^T = I.
    double t[9], p[9];
    Matrix3dCopy(t, m);
    Matrix3dTranspose(t);
    Matrix3dMultiply(p, m, t);
    // Indices 0, 4 and 8 are the diagonal of a 3x3 array.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(p[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-15);
  }
  // At the poles the whole turn goes into a and the angles still rebuild the matrix.
  for (double pole : {-1.0, 1.0}) {
    double m[9], a, b, c;
    EulerToMatrix3d(0.7, pole * 3.14159265358979 / 2, 0.3, m);  // m21 = -pole
    Matrix3dToEuler(m, a, b, c);
    // At a pole b is set to a fixed constant, about 2.3e-8 beyond pi/2. That is why it can be
    // compared exactly and why the rebuilt matrix below gets 1e-7 instead of 1e-12.
    EXPECT_EQ(b, pole * 1.57079635);
    EXPECT_EQ(c, 0.0);
    double back[9];
    EulerToMatrix3d(a, b, c, back);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], m[i], 1e-7) << "pole " << pole;
  }
}

TEST(vuRotation, ProductsAndInverse) {
  const double A[9] = {2, -1, 0, 1, 3, 1, 0, 2, 4};
  const double B[9] = {1, 0, 2, -1, 1, 0, 3, 1, 1};
  double AB[9];
  Matrix3dMultiply(AB, A, B);
  EXPECT_DOUBLE_EQ(AB[0], 2 * 1 + -1 * -1 + 0 * 3);
  EXPECT_DOUBLE_EQ(AB[5], 1 * 2 + 3 * 0 + 1 * 1);
  double alias[9];
  Matrix3dCopy(alias, A);
  // The output is the left factor here and the right one below. A product written straight into
  // its output would read entries it had already replaced.
  Matrix3dMultiply(alias, alias, B);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(alias[i], AB[i]);
  Matrix3dCopy(alias, B);
  Matrix3dMultiply(alias, A, alias);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(alias[i], AB[i]);

  double BtA[9];
  // The output sits between the two inputs and the second input is the transposed one. Entry 1 is
  // 1 * -1 + -1 * 3 + 3 * 2 = 2.
  Matrix3dTransposeMultiply(A, BtA, B);  // B^T A
  EXPECT_DOUBLE_EQ(BtA[1], B[0] * A[1] + B[3] * A[4] + B[6] * A[7]);

  const double v[3] = {1, -2, 0.5};
  double out[3];
  Matrix3dTransposeTimesVector(out, A, v);
  EXPECT_DOUBLE_EQ(out[2], A[2] * 1 + A[5] * -2 + A[8] * 0.5);
  double inPlace[3] = {1, -2, 0.5};
  Matrix3dTimesVector(inPlace, A, inPlace);
  EXPECT_DOUBLE_EQ(inPlace[1], 1 * 1 + 3 * -2 + 1 * 0.5);

  double inv[9];
  const double det = Matrix3dInverse(inv, A);
  // Expansion along the first row, 20 + 4 = 24.
  EXPECT_DOUBLE_EQ(det, 2 * (12 - 2) + 1 * (4 - 0));
  double id[9];
  Matrix3dMultiply(id, A, inv);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-15);

  // The second row is twice the first, and with these small integers the determinant comes out as
  // exactly 0: -2 - 4 + 6. The inverse must then leave its output alone.
  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(Matrix3dInverse(untouched, singular), 0.0);
  EXPECT_EQ(untouched[4], 7.0);

  // Camera centre: -(R^T t) from the transposed rotation.
  double R[9];
  EulerToMatrix3d(0.2, 0.4, -0.1, R);
  double Rt[9];
  Matrix3dCopy(Rt, R);
  Matrix3dTranspose(Rt);
  double p[3] = {1, 2, 3};
  Matrix3dInverseTransformPoint(p, Rt);
  const double t[3] = {1, 2, 3};
  double expected[3];
  Matrix3dTransposeApply(expected, R, t);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], -expected[i], 1e-15);

  const double pose[12] = {1, 0, 0, 5, 0, 0, -1, 6, 0, 1, 0, 7};
  const double x[3] = {1, 2, 3};
  // Each row of the pose is three rotation entries and a translation: 1 + 5, -3 + 6 and 2 + 7.
  Pose3x4TransformPoint(out, pose, x);
  EXPECT_EQ(out[0], 6.0);
  EXPECT_EQ(out[1], 3.0);
  EXPECT_EQ(out[2], 9.0);

  double M4[16];
  for (int i = 0; i < 16; ++i) M4[i] = i;
  Matrix4dTranspose(M4, M4);
  EXPECT_EQ(M4[1], 4.0);
  EXPECT_EQ(M4[4], 1.0);
}

TEST(vuRotation, JacobiEigenvectors) {
  double diag[9];
  Matrix3dDiagonal(diag, 1, 3, 2);
  double values[3], V[9];
  double a[9];
  Matrix3dCopy(a, diag);
  // An already diagonal matrix needs no sweep, so the vectors stay the identity.
  EXPECT_EQ(Matrix3dEigenJacobi(values, a, V), 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(V[i], (i % 4 == 0) ? 1.0 : 0.0);

  Matrix3dCopy(a, diag);
  Matrix3dEigenLargestFirst(a, V);
  const double expected[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};  // columns e1, e0, e2
  for (int i = 0; i < 9; ++i) EXPECT_EQ(V[i], expected[i]);

  struct Case {
    double d[3];
    int firstColumnAxis;  // which unit vector ends in column 0
  } cases[] = {{{1, 2, 3}, 2}, {{3, 2, 1}, 0}, {{2, 2, 1}, 1}, {{1, 1, 1}, 1}, {{2, 5, 5}, 1}};
  // The cases with equal values fix the tie rule: {2, 2, 1}, {1, 1, 1} and {2, 5, 5} all put axis
  // 1 in column 0.
  for (const Case& c : cases) {
    Matrix3dDiagonal(a, c.d[0], c.d[1], c.d[2]);
    Matrix3dEigenLargestFirst(a, V);
    EXPECT_EQ(V[3 * c.firstColumnAxis], 1.0) << c.d[0] << c.d[1] << c.d[2];
  }

  // A full symmetric matrix: A v = lambda v for each column.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int trial = 0; trial < 20; ++trial) {
    double S[9];
    S[0] = u(rng);
    S[4] = u(rng);
    S[8] = u(rng);
    S[1] = S[3] = u(rng);
    S[2] = S[6] = u(rng);
    S[5] = S[7] = u(rng);
    Matrix3dCopy(a, S);
    const int sweeps = Matrix3dEigenJacobi(values, a, V);
    EXPECT_LT(sweeps, 50);
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 3; ++r) {
        const double av = S[3 * r] * V[k] + S[3 * r + 1] * V[3 + k] + S[3 * r + 2] * V[6 + k];
        EXPECT_NEAR(av, values[k] * V[3 * r + k], 1e-12);
      }
  }
}

}  // namespace
