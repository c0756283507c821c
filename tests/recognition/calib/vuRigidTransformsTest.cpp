/*
 * Verifies the helpers for 3x4 rigid transforms, rotation vectors and projection derivatives,
 * mostly through identities instead of stored results: a split transform is put back together, a
 * transform meets its inverse, a Jacobian meets the one it undoes. RandomTransform draws its
 * inputs from a generator with a fixed seed, so repeated runs see the same matrices, and
 * ExpectMatNear compares them element by element. The projection derivatives are tested at a point
 * where they can be worked out by hand, then against numeric differences.
 */
#include "recognition/calib/vuRigidTransforms.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <random>

namespace {

// Builds [R | t] in double and converts at the end, so a CV_32F result is a rotation only to float
// precision. The draws advance the caller's generator: three rotation vector elements, then one
// translation element per row within 5 units of zero.
cv::Mat RandomTransform(std::mt19937& rng, int type) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double r[3] = {u(rng), u(rng), u(rng)}, R[9];
  cv::Mat unused;
  RotationMatrixFromVector(r, R, unused);
  cv::Mat M(3, 4, CV_64F);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) M.at<double>(i, j) = R[3 * i + j];
    M.at<double>(i, 3) = 5 * u(rng);
  }
  cv::Mat out;
  M.convertTo(out, type);
  return out;
}

// Accepts matrices of different element types, such as a float result against a double identity. A
// tolerance of 0 demands equal values. A size mismatch ends only this helper; the calling test
// runs on.
void ExpectMatNear(const cv::Mat& a, const cv::Mat& b, double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  for (int r = 0; r < a.rows; ++r)
    for (int c = 0; c < a.cols; ++c)
      EXPECT_NEAR(vuMatGet(a, r, c), vuMatGet(b, r, c), tolerance) << r << "," << c;
}

TEST(vuRigidTransforms, SplitComposeInvertAndAliasing) {
  std::mt19937 rng(7);
  for (int type : {CV_32F, CV_64F}) {
    const double tolerance = type == CV_32F ? 1e-5 : 1e-12;
    const cv::Mat A = RandomTransform(rng, type), B = RandomTransform(rng, type);

    cv::Mat R, c, back;
    SplitTransform(A, &R, &c);
    // The second part is the negated translation column, not the camera centre -R^T t. Negation is
    // exact in floating point, hence the tolerance of 0 here and for the reassembled matrix.
    EXPECT_NEAR(vuMatGet(c, 1, 0), -vuMatGet(A, 1, 3), 0);
    ComposeTransformFromParts(back, R, c);
    ExpectMatNear(back, A, 0);

    cv::Mat inverse, identity;
    InvertTransform(A, inverse);
    ComposeTransforms(A, inverse, identity);
    ExpectMatNear(identity, cv::Mat::eye(3, 4, CV_64F), tolerance);

    // Output aliasing an input gives the same as a separate output.
    cv::Mat separate, aliased = A.clone();
    ComposeTransforms(A, B, separate);
    // The output is also the first input, so the result must not overwrite elements that are still
    // to be read.
    ComposeTransforms(aliased, B, aliased);
    ExpectMatNear(aliased, separate, tolerance);
    EXPECT_EQ(aliased.type(), type);

    // Composition is the product of the 4x4 forms, B acting first.
    cv::Mat FA, FB, product;
    ExpandTo4x4(A, FA);
    ExpandTo4x4(B, FB);
    EXPECT_EQ(vuMatGet(FA, 3, 3), 1.0);
    ReduceTo3x4(FA * FB, product);
    ExpectMatNear(product, separate, tolerance);
  }
  cv::Mat inverse;
  InvertTransform(cv::Mat::eye(3, 4, CV_64F), inverse);
  ExpectMatNear(inverse, cv::Mat::eye(3, 4, CV_64F), 0);
}

TEST(vuRigidTransforms, NormalizeHomogeneous) {
  struct Case {
    cv::Mat in;
    cv::Mat expected;
  } cases[] = {
      {(cv::Mat_<double>(3, 1) << 4, 6, 2), (cv::Mat_<double>(3, 1) << 2, 3, 1)},
      {(cv::Mat_<double>(3, 1) << 1, 2, 0), (cv::Mat_<double>(3, 1) << 1, 2, 0)},
      {(cv::Mat_<float>(1, 3) << 3, 9, 3), (cv::Mat_<float>(1, 3) << 1, 3, 1)},
      {(cv::Mat_<float>(1, 3) << 3, 9, 0), (cv::Mat_<float>(1, 3) << 3, 9, 0)},
  };
  // The last element divides the others in place: (4, 6, 2) becomes (2, 3, 1). A last element of 0
  // leaves the vector as it was, with no division.
  for (Case& k : cases) {
    NormalizeHomogeneous(k.in);
    ExpectMatNear(k.in, k.expected, 1e-12);
  }
}

TEST(vuRigidTransforms, ProjectionOfThePointInFrontOfTheCamera) {
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0}, X[3] = {0, 0, 1};
  double r[3];
  cv::Mat J;
  RotationVectorFromMatrix(cv::Mat::eye(3, 3, CV_64F), r, J);
  double d[24], uv[2];
  // With both transforms the identity, (0, 0, 1) lies on the optical axis and lands on the
  // principal point (50, 40). The 12 derivatives of u come first, then the 12 of v. Moving along x
  // changes u by f / z = 100 / 1, while moving along z changes nothing because x and y are 0.
  ProjectWithDerivatives(100, 100, 50, 40, I, zero, J, I, zero, J, X, d, uv);
  EXPECT_DOUBLE_EQ(uv[0], 50);
  EXPECT_DOUBLE_EQ(uv[1], 40);
  for (int offset : {3, 9}) {  // translation of the camera, then of the object
    EXPECT_DOUBLE_EQ(d[offset], 100);
    EXPECT_DOUBLE_EQ(d[offset + 1], 0);
    EXPECT_DOUBLE_EQ(d[offset + 2], 0);
    EXPECT_DOUBLE_EQ(d[12 + offset], 0);
    EXPECT_DOUBLE_EQ(d[12 + offset + 1], 100);
    EXPECT_DOUBLE_EQ(d[12 + offset + 2], 0);
  }
}

// The 24 derivatives against central differences over the rotation vectors and
// translations of both transforms.
TEST(vuRigidTransforms, DerivativesAgreeWithFiniteDifferences) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-0.6, 0.6);
  for (int trial = 0; trial < 5; ++trial) {
    // Parameters: camera r (3), camera t (3), object r (3), object t (3).
    double p[12];
    for (double& v : p) v = u(rng);
    // Keeps the depth positive for each draw: the camera's z shift is at least 7.4, while the
    // object point lies at most about 3.2 from the object transform's origin, so the depth stays
    // above 4.
    p[5] += 8;  // the target in front of the camera
    const double X[3] = {u(rng) * 3, u(rng) * 2, 0};
    const double fx = 520, fy = 510, cx = 319, cy = 241;
    auto project = [&](const double* q, double* d, double* uv) {
      double Rc[9], Ro[9];
      cv::Mat Jc, Jo;
      RotationMatrixFromVector(q, Rc, Jc);
      RotationMatrixFromVector(q + 6, Ro, Jo);
      double scratch[24];
      // The perturbed calls need only uv, so they pass null and their derivatives go into scratch.
      ProjectWithDerivatives(fx, fy, cx, cy, Rc, q + 3, Jc, Ro, q + 9, Jo, X, d ? d : scratch, uv);
    };
    double analytic[24], uv[2];
    project(p, analytic, uv);
    for (int k = 0; k < 12; ++k) {
      const double h = 1e-6;
      double plus[12], minus[12], a[2], b[2];
      std::copy(p, p + 12, plus);
      std::copy(p, p + 12, minus);
      plus[k] += h;
      minus[k] -= h;
      project(plus, nullptr, a);
      project(minus, nullptr, b);
      // The allowance is absolute near zero and relative for large values: a derivative of 65 may
      // differ by 0.0066.
      EXPECT_NEAR(analytic[k], (a[0] - b[0]) / (2 * h), 1e-4 * (1 + std::abs(analytic[k]))) << "du/dp" << k;
      EXPECT_NEAR(analytic[12 + k], (a[1] - b[1]) / (2 * h), 1e-4 * (1 + std::abs(analytic[12 + k])))
          << "dv/dp" << k;
    }
  }
}

TEST(vuRigidTransforms, RotationVectorRoundTripWithDerivatives) {
  const cv::Mat R = (cv::Mat_<float>(3, 3) << 0, -1, 0, 1, 0, 0, 0, 0, 1);  // 90 degrees about z
  double r[3], back[9];
  cv::Mat J;
  RotationVectorFromMatrix(R, r, J);
  EXPECT_NEAR(r[2], CV_PI / 2, 1e-6);
  EXPECT_EQ(J.rows, 3);
  EXPECT_EQ(J.cols, 9);
  RotationMatrixFromVector(r, back, J);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], vuMatGet(R, i / 3, i % 3), 1e-6);
}

// The conversion's derivatives d r / d R undo the rotation's d R / d r along
// every rotation direction: their product is the 3x3 identity.
TEST(vuRigidTransforms, ConversionJacobianUndoesTheRotationDerivatives) {
  // All three lengths (about 0.62, 1.79 and 0.02) are below pi, so the matrix leads back to the
  // same vector and not to an equivalent one. The last covers angles near zero.
  const double vectors[][3] = {{0.2, -0.3, 0.5}, {1.5, 0.4, -0.9}, {-0.01, 0.02, 0.005}};
  for (const auto& v : vectors) {
    double R[9], r[3];
    cv::Mat dRdr, drdR;
    RotationMatrixFromVector(v, R, dRdr);
    RotationVectorWithConversionJacobian(cv::Mat(3, 3, CV_64F, R), r, drdR);
    ASSERT_EQ(drdR.rows, 3);
    ASSERT_EQ(drdR.cols, 9);
    ASSERT_EQ(drdR.type(), CV_64F);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], v[k], 1e-9);
    // Both Jacobians are 3x9, one row per vector element, so this order gives the 3x3 chain rule
    // product d r / d v.
    const cv::Mat product = drdR * dRdr.t();
    EXPECT_LT(cv::norm(product - cv::Mat::eye(3, 3, CV_64F), cv::NORM_INF), 1e-6) << product;
  }
}

}  // namespace
