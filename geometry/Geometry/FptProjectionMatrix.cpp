#include "geometry/Geometry/FptProjectionMatrix.h"

#include <cmath>

void FptProjectionMatrix::PoseMatrixToEuler(const double m[16], double angles[3],
                                            double translation[3]) {
  const double r[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
  RotationToEuler(r, angles[0], angles[1], angles[2]);
  translation[0] = m[3];
  translation[1] = m[7];
  translation[2] = m[11];
}

void FptProjectionMatrix::EulerToPoseMatrix(const double angles[3], const double translation[3],
                                            double out[16]) {
  double r[9];
  EulerToRotation(angles[0], angles[1], angles[2], r);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) out[4 * row + col] = r[3 * row + col];
    out[4 * row + 3] = translation[row];
  }
  out[12] = out[13] = out[14] = 0.0;
  out[15] = 1.0;
}

void FptProjectionMatrix::GetEuler(double angles[3], double translation[3]) const {
  RotationToEuler(R, angles[0], angles[1], angles[2]);
  for (int i = 0; i < 3; ++i) translation[i] = T[i];
}

void FptProjectionMatrix::RotateX(double d) {
  double a[3];
  RotationToEuler(R, a[0], a[1], a[2]);
  EulerToRotation(a[0] + d, a[1], a[2], R);
}

void FptProjectionMatrix::RotateY(double d) {
  double a[3];
  RotationToEuler(R, a[0], a[1], a[2]);
  EulerToRotation(a[0], a[1] + d, a[2], R);
}

void FptProjectionMatrix::RotateZ(double d) {
  double a[3];
  RotationToEuler(R, a[0], a[1], a[2]);
  EulerToRotation(a[0], a[1], a[2] + d, R);
}

void FptProjectionMatrix::ResetRotation() {
  for (int i = 0; i < 9; ++i) R[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

void FptProjectionMatrix::ResetTranslation() { T[0] = T[1] = T[2] = 0.0; }

void FptProjectionMatrix::CopyPose(const FptProjectionMatrix& other) {
  for (int i = 0; i < 9; ++i) R[i] = other.R[i];
  for (int i = 0; i < 3; ++i) T[i] = other.T[i];
}

void FptProjectionMatrix::UpdateCameraCenter() {
  for (int i = 0; i < 3; ++i) C[i] = -(R[i] * T[0] + R[3 + i] * T[1] + R[6 + i] * T[2]);
}

void FptProjectionMatrix::GetOutputPose(float out[6]) const {
  double a[3];
  RotationToEuler(R, a[0], a[1], a[2]);
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<float>(a[i]);
    out[3 + i] = static_cast<float>(T[i]);
  }
}

void FptProjectionMatrix::Project(double& u, double& v, double X, double Y, double Z) const {
  const double x = R[0] * X + R[1] * Y + R[2] * Z + T[0];
  const double y = R[3] * X + R[4] * Y + R[5] * Z + T[1];
  const double z = R[6] * X + R[7] * Y + R[8] * Z + T[2];
  u = (fx * x + cx * z) / z;
  v = (fy * y + cy * z) / z;
}

