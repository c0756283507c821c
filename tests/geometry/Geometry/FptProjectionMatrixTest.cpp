#include "geometry/Geometry/FptProjectionMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/Geometry/vuRotation.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void Rx(double a, double m[9]) {
  const double r[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}
void Ry(double a, double m[9]) {
  const double r[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}
void Rz(double a, double m[9]) {
  const double r[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}
void Mul(const double a[9], const double b[9], double out[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

TEST(FptProjectionMatrix, EulerFormIsTheTransposedXYZProduct) {
  const double ax = 0.3, ay = -0.6, az = 1.1;
  double x[9], y[9], z[9], xy[9], xyz[9];
  Rx(ax, x);
  Ry(ay, y);
  Rz(az, z);
  Mul(x, y, xy);
  Mul(xy, z, xyz);
  FptProjectionMatrix p;
  p.SetPoseEuler(1, 2, 3, ax, ay, az);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.R[3 * r + c], xyz[3 * c + r], 1e-15);
  EXPECT_EQ(p.T[2], 3.0);

  double X, Y, Z, a, b, c;
  p.GetPositionEuler(X, Y, Z, a, b, c);
  EXPECT_EQ(X, 1.0);
  EXPECT_NEAR(a, ax, 1e-14);
  EXPECT_NEAR(b, ay, 1e-14);
  EXPECT_NEAR(c, az, 1e-14);

  float out[6];
  p.GetOutputPose(out);
  EXPECT_FLOAT_EQ(out[0], float(ax));
  EXPECT_FLOAT_EQ(out[2], float(az));
  EXPECT_FLOAT_EQ(out[5], 3.0f);
}

TEST(FptProjectionMatrix, SingularPosePutsTheTurnIntoAx) {
  for (double ay : {kPi / 2, -kPi / 2}) {
    FptProjectionMatrix p;
    p.SetPoseEuler(0, 0, 0, 0.4, ay, 0.25);
    double x, y, z, a, b, c;
    p.GetPositionEuler(x, y, z, a, b, c);
    EXPECT_EQ(c, 0.0);
    EXPECT_DOUBLE_EQ(b, ay);
    FptProjectionMatrix q;
    q.SetPoseEuler(0, 0, 0, a, b, c);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(q.R[i], p.R[i], 1e-12) << "ay " << ay;
  }
}

TEST(FptProjectionMatrix, ProjectionAndCameraCentre) {
  FptProjectionMatrix p;
  for (double v : p.R) EXPECT_EQ(v, 0.0);  // zero until a pose is set
  EXPECT_EQ(p.nearPlane, 0.1);
  EXPECT_EQ(p.farPlane, 800.0);
  p.fx = 500;
  p.fy = 480;
  p.cx = 160;
  p.cy = 120;
  p.ResetRotation();
  p.SetPosition(0, 0, 5);
  double u, v;
  p.Project(u, v, 0, 0, 0);
  EXPECT_EQ(u, 160.0);
  EXPECT_EQ(v, 120.0);

  p.SetPoseEuler(0.5, -0.2, 4, 0.2, 0.1, -0.3);
  p.UpdateCameraCenter();
  // The centre maps to the camera origin.
  for (int i = 0; i < 3; ++i) {
    const double xc = p.R[3 * i] * p.C[0] + p.R[3 * i + 1] * p.C[1] + p.R[3 * i + 2] * p.C[2] + p.T[i];
    EXPECT_NEAR(xc, 0.0, 1e-15);
  }

  FptProjectionMatrix q;
  q.CopyPose(p);
  q.RotateZ(0.1);
  double a[3], t[3];
  q.GetEuler(a, t);
  EXPECT_NEAR(a[2], -0.2, 1e-14);
  EXPECT_NEAR(a[0], 0.2, 1e-14);
  EXPECT_EQ(t[2], 4.0);

  double m[16], angles[3], trans[3];
  const double in[3] = {0.1, 0.2, 0.3}, tin[3] = {4, 5, 6};
  FptProjectionMatrix::EulerToPoseMatrix(in, tin, m);
  FptProjectionMatrix::PoseMatrixToEuler(m, angles, trans);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(angles[i], in[i], 1e-15);
    EXPECT_EQ(trans[i], tin[i]);
  }
  EXPECT_EQ(m[15], 1.0);
}

TEST(EulerToRotationMatrix, IsZYXAndRoundTrips) {
  const float phi = 0.3f, theta = -0.4f, psi = 1.2f;
  double R[9], x[9], y[9], z[9], zy[9], zyx[9];
  EulerToRotationMatrix(phi, theta, psi, R);
  Rx(phi, x);
  Ry(theta, y);
  Rz(psi, z);
  Mul(z, y, zy);
  Mul(zy, x, zyx);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], zyx[i], 1e-15);
  double a, b, c;
  RotationMatrixToEuler(R, a, b, c);
  EXPECT_NEAR(a, phi, 1e-7);
  EXPECT_NEAR(b, theta, 1e-7);
  EXPECT_NEAR(c, psi, 1e-7);

  EulerToRotationMatrix(0.0f, -1.5707964f, 0.5f, R);  // r6 = 1
  RotationMatrixToEuler(R, a, b, c);
  EXPECT_EQ(a, 0.0);
  EXPECT_DOUBLE_EQ(b, -kPi / 2);
  EXPECT_NEAR(c, 0.5, 1e-6);  // not 0.5 - pi
}

TEST(EulerToRotationMatrix, PolesRebuildTheSameRotation) {
  // At theta = -/+pi/2 phi is folded into psi (psi + phi, psi - phi); the angles
  // found must give back the rotation they came from.
  struct Case {
    float phi, theta, psi;
    double expectedPsi;
  } cases[] = {{0.0f, -1.5707964f, 0.5f, 0.5},   {0.3f, -1.5707964f, 0.5f, 0.8},
               {0.0f, 1.5707964f, -2.0f, -2.0},  {0.3f, 1.5707964f, 0.5f, 0.2},
               {-0.4f, -1.5707964f, 2.9f, 2.5}};
  for (const Case& k : cases) {
    double R[9], back[9], a, b, c;
    EulerToRotationMatrix(k.phi, k.theta, k.psi, R);
    RotationMatrixToEuler(R, a, b, c);
    EXPECT_EQ(a, 0.0);
    EXPECT_DOUBLE_EQ(b, k.theta < 0 ? -kPi / 2 : kPi / 2);
    EXPECT_NEAR(c, k.expectedPsi, 1e-6) << k.phi << " " << k.theta << " " << k.psi;
    EulerToRotationMatrix(float(a), float(b), float(c), back);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], R[i], 1e-6) << "element " << i;
  }
}

}  // namespace
