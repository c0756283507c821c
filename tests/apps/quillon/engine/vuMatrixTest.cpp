/*
 * Checks double and float helpers for matrices, quaternions, rotation vectors and Euler angles
 * against hand-worked values, round trips and OpenCV. The double matrix functions take bare
 * row-major arrays and read their size from a shared dimension set by MatrixSetDimension, which
 * stays in force until something changes it. A test therefore sets the dimension before it inverts
 * or multiplies, and sizes its buffers to match. The random cases use fixed seeds, so a failure
 * repeats.
 */
#include "apps/quillon/engine/vuMatrix.h"
#include "apps/quillon/engine/vuMatrixFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

namespace {


std::vector<double> Identity(int n) {
  std::vector<double> m(n * n, 0.0);
  for (int i = 0; i < n; ++i) m[n * i + i] = 1.0;
  return m;
}

}  // namespace

TEST(vuMatrixTest, GaussOnIdentityAndPermutationAtFive) {
  MatrixSetDimension(5);
  std::vector<double> out(25, -1.0);
  ASSERT_TRUE(MatrixInvertGauss(Identity(5).data(), out.data()));
  EXPECT_EQ(out, Identity(5));

  // Row r has its 1 in column perm[r], so entry (0,0) is 0 and column 0 has its 1 in row 1:
  // elimination cannot start without a row exchange. The inverse of a permutation matrix is its
  // transpose, and with only zeros and ones the comparison can be exact.
  const int perm[5] = {3, 0, 4, 1, 2};
  std::vector<double> p(25, 0.0), pt(25);
  for (int r = 0; r < 5; ++r) p[5 * r + perm[r]] = 1.0;
  ASSERT_TRUE(MatrixInvertGauss(p.data(), out.data()));
  MatrixTranspose(p.data(), pt.data());
  EXPECT_EQ(out, pt);

  // Dimension 0: nothing to invert, nothing written.
  MatrixSetDimension(0);
  EXPECT_TRUE(MatrixInvertGauss(p.data(), out.data()));
  EXPECT_EQ(out, pt);
}

TEST(vuMatrixTest, SingularMatricesLeaveTheDestination) {
  for (int n : {2, 3, 4}) {
    MatrixSetDimension(n);
    std::vector<double> a(n * n, 1.0);  // rank 1
    // The 7.0 fill shows whether a failed inversion wrote anything before it gave up.
    std::vector<double> out(n * n, 7.0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(MatrixInvert(a.data(), out.data())) << n;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Matrice non inversible\n");
    EXPECT_EQ(out, std::vector<double>(n * n, 7.0));
  }
  // A column whose only non-zero entries lie in rows already used as pivots.
  MatrixSetDimension(5);
  // Column 2 is left with a single 1, in row 0, which has already served as pivot for column 0.
  // Rows 2 to 4 hold only zeros there, so the pivot search must fail; a search that looked at row
  // 0 again would wrongly accept the matrix.
  std::vector<double> a = Identity(5);
  a[5 * 2 + 2] = 0.0;
  a[5 * 0 + 2] = 1.0;
  std::vector<double> out(25, 7.0);
  EXPECT_FALSE(MatrixInvertGauss(a.data(), out.data()));
  EXPECT_EQ(out, std::vector<double>(25, 7.0));
}

TEST(vuMatrixTest, InverseAndDeterminantAgainstOpenCV) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int n = 1; n <= 6; ++n) {
    MatrixSetDimension(n);
    for (int trial = 0; trial < 50; ++trial) {
      cv::Mat a(n, n, CV_64F);
      for (int i = 0; i < n * n; ++i) a.at<double>(i / n, i % n) = u(rng);
      const double det = cv::determinant(a);
      // Nearly singular samples are skipped because rounding would dominate both inverses.
      if (std::fabs(det) < 1e-3) continue;
      cv::Mat inv;
      cv::invert(a, inv, cv::DECOMP_LU);
      std::vector<double> out(n * n), gauss(n * n);
      ASSERT_TRUE(MatrixInvert(a.ptr<double>(), out.data()));
      ASSERT_TRUE(MatrixInvertGauss(a.ptr<double>(), gauss.data()));
      // For a matrix, cv::norm with NORM_INF is the largest absolute entry, not a row sum. The
      // product of the two norms grows as the matrix gets closer to singular, so the tolerance
      // follows the error to be expected.
      const double tol = 1e-8 * cv::norm(inv, cv::NORM_INF) * cv::norm(a, cv::NORM_INF);
      for (int i = 0; i < n * n; ++i) {
        EXPECT_NEAR(out[i], inv.at<double>(i / n, i % n), tol) << n;
        EXPECT_NEAR(gauss[i], inv.at<double>(i / n, i % n), tol) << n;
      }
      EXPECT_NEAR(MatrixDeterminant(a.ptr<double>()), det, 1e-9 * (1 + std::fabs(det)));
    }
  }
}

TEST(vuMatrixTest, ProductsAliasTheirInputs) {
  MatrixSetDimension(2);
  double a[4] = {1, 2, 3, 4};
  const double b[4] = {0, 1, 1, 0};
  // The destination is also the left factor. Row 0 becomes (2, 1); if the 2 were stored before the
  // second entry was computed, that entry would read it and come out as 2 instead of 1.
  MatrixMultiply(a, b, a);
  EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{2, 1, 4, 3}));
  double x[2] = {1, 1};
  // The matrix is now {2, 1, 4, 3}, giving 2+1=3 and 4+3=7. Overwriting x[0] too early would make
  // the second result 4*3+3=15.
  MatrixTimesVector(a, x, x);
  EXPECT_EQ(x[0], 3);
  EXPECT_EQ(x[1], 7);
}

TEST(vuMatrixTest, QuadrantAngleCases) {
  // The expected range is not uniform: the negative y axis gives -pi/2, while points strictly
  // inside the third and fourth quadrants give angles between pi and 2*pi.
  struct Case {
    double x, y, angle;
  } cases[] = {{1, 0, 0}, {0, 1, M_PI / 2}, {-1, 0, M_PI}, {0, -1, -M_PI / 2},
               {1, -1, 7 * M_PI / 4}, {-1, -1, 5 * M_PI / 4}, {-1, 1, 3 * M_PI / 4}};
  for (const Case& c : cases) EXPECT_NEAR(QuadrantAngle(c.x, c.y), c.angle, 1e-12) << c.x << c.y;
}

TEST(vuMatrixTest, MatrixToQuaternionBranches) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double q[4];
  MatrixToQuaternion(identity, q);
  EXPECT_EQ(std::vector<double>(q, q + 4), (std::vector<double>{0, 0, 0, 1}));
  // 180 degrees about y: trace + 1 = 0, the second branch with i = 1.
  const double turnY[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  MatrixToQuaternion(turnY, q);
  // The sign is left open because q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(q[1]), 1.0, 1e-12);
  EXPECT_NEAR(q[0], 0.0, 1e-12);
  EXPECT_NEAR(q[2], 0.0, 1e-12);
  EXPECT_NEAR(q[3], 0.0, 1e-12);
}

TEST(vuMatrixTest, RotationVectorsAgainstRodrigues) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    double v[3] = {u(rng), u(rng), u(rng)};
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The length tops out at 3.11. Past pi the sine changes sign and the quaternion equals that of
    // a shorter, opposite vector: length 4 would come back as 2*pi-4, about 2.28, pointing the
    // other way.
    const double scale = (0.01 + 3.1 * std::fabs(u(rng))) / len;  // 0 < |v| < pi
    for (double& c : v) c *= scale;
    double q[4], back[3];
    QuatdFromRotationVector(q, v);
    QuatdToRotationVector(back, q);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], v[i], 1e-12);

    // The quaternion's rotation is OpenCV's for twice the vector (half-angle form).
    cv::Mat r;
    cv::Rodrigues(cv::Vec3d(2 * v[0], 2 * v[1], 2 * v[2]), r);
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = r.at<double>(i / 3, i % 3);
    double fromMatrix[4];
    MatrixToQuaternion(m, fromMatrix);
    const double dot = q[0] * fromMatrix[0] + q[1] * fromMatrix[1] + q[2] * fromMatrix[2] +
                       q[3] * fromMatrix[3];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9);

    float vf[3] = {float(v[0]), float(v[1]), float(v[2])}, qf[4], backf[3];
    QuatfFromRotationVector(qf, vf);
    QuatfToRotationVector(backf, qf);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(backf[i], vf[i], 2e-5);
  }
  const double zero[3] = {0, 0, 0};
  double q[4], back[3];
  // A zero vector has no axis to divide out, yet the round trip must give exact zeros.
  QuatdFromRotationVector(q, zero);
  QuatdToRotationVector(back, q);
  EXPECT_EQ(std::vector<double>(back, back + 3), std::vector<double>(3, 0.0));
}

TEST(vuMatrixTest, EulerAnglesRoundTrip) {
  double m[9];
  EulerfToMatrix3d(m, 0.3f, -0.4f, 0.5f);
  // The dimension is deliberately not 3 here: MatrixToEulerAngles sets it to 3 and leaves it so,
  // which callers working at another size must allow for.
  MatrixSetDimension(4);
  double a, b, c;
  MatrixToEulerAngles(m, a, b, c);
  EXPECT_EQ(MatrixGetDimension(), 3);
  EXPECT_NEAR(a, 0.3, 1e-6);
  EXPECT_NEAR(b, 0.4, 1e-6);  // the second angle comes back with the opposite sign
  EXPECT_NEAR(c, 0.5, 1e-6);
  double back[9];
  EulerfToMatrix3d(back, float(a), float(-b), float(c));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], m[i], 1e-6);
}

TEST(vuMatrixTest, FloatSlerpAndNormalisers) {
  const float q[4] = {0, 0.6f, 0, 0.8f};
  float out[4];
  for (double t : {0.0, 0.3, 1.0}) {
    // Equal endpoints have a zero angle between them, where the usual division by its sine would
    // be 0/0.
    QuatfSlerp(out, q, q, t);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], q[i], 1e-6);
  }
  const float minus[4] = {-q[0], -q[1], -q[2], -q[3]};
  QuatfSlerp(out, q, minus, 0.5);  // the short arc: q itself
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], q[i], 1e-6);

  float zero[2] = {0, 0}, v[2] = {3, 4};
  // The return value is the length before scaling; a zero vector reports 0.
  EXPECT_EQ(Vec2fNormalize(zero), 0.0f);
  EXPECT_EQ(Vec2fNormalize(v), 5.0f);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.8f);
}

TEST(vuMatrixTest, FloatMatrixClass) {
  vusMatrix4f m;
  m.RotateZ(90.0f).Translate(1, 2, 3).Scale(2, 2, 2);
  // Row-major: this := this * M, so the point (1, 0, 0) goes through scale,
  // translation, then rotation.
  const float p[3] = {1, 0, 0};
  float out[3];
  Matrix4fTransformPointRowMajor(m.m, out, p);
  // Worked through: scaling gives (2, 0, 0), translation (3, 2, 3), and the quarter turn about z
  // maps (x, y) to (-y, x), hence (-2, 3, 3).
  EXPECT_NEAR(out[0], -2.0f, 1e-5);
  EXPECT_NEAR(out[1], 3.0f, 1e-5);
  EXPECT_NEAR(out[2], 3.0f, 1e-5);
  vusMatrix4f inverse, product;
  ASSERT_TRUE(m.InverseInto(inverse));
  m.MultipliedInto(inverse, product);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5);
  cv::Matx44f cvm(m.m);
  const cv::Matx44f cvInverse = cvm.inv();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(inverse.m[i], cvInverse.val[i], 1e-5);
  EXPECT_NEAR(m.Determinant(), cv::determinant(cv::Mat(cvm)), 1e-4);
  vusMatrix4f singular;
  singular.Zero();
  vusMatrix4f before = singular;
  EXPECT_FALSE(singular.Invert());
  EXPECT_EQ(std::vector<float>(singular.m, singular.m + 16), std::vector<float>(before.m, before.m + 16));
  // Indices outside 0 to 3 are clamped, row first: row 7 becomes 3 and column -2 becomes 0, so the
  // element is 4*3+0=12.
  EXPECT_EQ(&m.At(7, -2), &m.m[12]);
  vusMatrix4f y;
  y.RotateY(90.0f);
  EXPECT_NEAR(y.m[2], -1.0f, 1e-6);  // [[c,0,-s],[0,1,0],[s,0,c]]
  EXPECT_NEAR(y.m[8], 1.0f, 1e-6);
}

TEST(vuMatrixTest, QuaternionLerpTakesTheShortSide) {
  const vusQuaternionf a = {0, 0, 0, 1}, b = {0, 0, -0.6f, -0.8f};
  vusQuaternionf out;
  // The dot product is -0.8, so b is negated before blending; halfway, z is 0.3 and w is
  // (1+0.8)/2=0.9.
  QuaternionLerp(out, a, b, 0.5f);
  EXPECT_FLOAT_EQ(out.z, 0.3f);  // b flipped to (0, 0, 0.6, 0.8)
  EXPECT_FLOAT_EQ(out.w, 0.9f);  // not normalised
}
