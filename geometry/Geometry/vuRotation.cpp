/*
 * Matrix and angle routines on fixed-size arrays. Two angle conventions live side by side and must
 * not be mixed: EulerToMatrix3d pairs with Matrix3dToEuler, while AnglesToRotation3d, also reached
 * through EulerToRotationMatrix, pairs with RotationMatrixToEuler. Products that gather their
 * result or inputs in locals accept an output that is also an input; those that write straight
 * into out do not.
 */
#include "geometry/Geometry/vuRotation.h"

#include <cmath>

#include "geometry/Geometry/vuJacobi.h"

void EulerToMatrix3d(double a, double b, double c, double out[9]) {
  const double sa = std::sin(a), ca = std::cos(a);
  const double sb = std::sin(b), cb = std::cos(b);
  const double sc = std::sin(c), cc = std::cos(c);
  out[0] = sa * sb * sc + ca * cc;
  out[1] = sc * cb;
  out[2] = ca * sb * sc - sa * cc;
  out[3] = sa * sb * cc - ca * sc;
  out[4] = cb * cc;
  out[5] = ca * sb * cc + sa * sc;
  out[6] = sa * cb;
  out[7] = -sb;
  out[8] = ca * cb;
}

// Reads b from m21 = -sin b, then a and c from ratios in which cos b cancels.
void Matrix3dToEuler(const double m[9], double& a, double& b, double& c) {
  const double m21 = m[7];
  // Near the poles cos b is almost zero, and m[6], m[8], m[1] and m[4] carry no usable angle. A
  // sum is still readable: a = 0.5, c = 0.2 at b = -pi/2 come back as a = 0.7, c = 0. The other
  // pole yields a - c.
  if (m21 > 0.9999998) {
    // sin b = -1: m10 = -sin a, m12 = -cos a (with c = 0).
    a = std::atan2(-m[3], -m[5]);
    c = 0.0;
    b = -1.57079635;
  } else if (m21 < -0.9999998) {
    a = std::atan2(m[3], m[5]);
    c = 0.0;
    b = 1.57079635;
  } else {
    a = std::atan2(m[6], m[8]);
    b = -std::asin(m21);
    c = std::atan2(m[1], m[4]);
  }
}

void Matrix3dTranspose(double m[9]) {
  double t = m[1];
  m[1] = m[3];
  m[3] = t;
  t = m[2];
  m[2] = m[6];
  m[6] = t;
  t = m[5];
  m[5] = m[7];
  m[7] = t;
}

void Matrix3dInverseTransformPoint(double p[3], const double m[9]) {
  // Matrix3dMulVector must not write into its own input, hence the local.
  double out[3];
  Matrix3dMulVector(out, m, p);
  p[0] = -out[0];
  p[1] = -out[1];
  p[2] = -out[2];
}

void Matrix3fZero(float m[9]) {
  for (int i = 0; i < 9; ++i) m[i] = 0.0f;
}

void Matrix3fIdentity(float m[9]) {
  for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

void Matrix3x3dZero(double m[9]) {
  for (int i = 0; i < 9; ++i) m[i] = 0.0;
}

void Matrix3dIdentity(double m[9]) { Matrix3dDiagonal(m, 1.0, 1.0, 1.0); }

void Matrix3dDiagonal(double m[9], double a, double b, double c) {
  Matrix3x3dZero(m);
  m[0] = a;
  m[4] = b;
  m[8] = c;
}

void Matrix3dCopy(double destination[9], const double source[9]) {
  if (destination == source) return;
  for (int i = 0; i < 9; ++i) destination[i] = source[i];
}

double* Matrix3dScale(double m[9], double s) {
  for (int i = 0; i < 9; ++i) m[i] *= s;
  return m;
}

void Matrix3dTimesVector(double out[3], const double m[9], const double v[3]) {
  // Copied first, so writing out[0] cannot disturb the later rows when out is v.
  const double x = v[0], y = v[1], z = v[2];
  out[0] = m[0] * x + m[1] * y + m[2] * z;
  out[1] = m[3] * x + m[4] * y + m[5] * z;
  out[2] = m[6] * x + m[7] * y + m[8] * z;
}

void Matrix3dMulVector(double out[3], const double m[9], const double v[3]) {
  out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
  out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
  out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
}

void Matrix3dTransposeTimesVector(double out[3], const double m[9], const double v[3]) {
  out[0] = m[0] * v[0] + m[3] * v[1] + m[6] * v[2];
  out[1] = m[1] * v[0] + m[4] * v[1] + m[7] * v[2];
  out[2] = m[2] * v[0] + m[5] * v[1] + m[8] * v[2];
}

void Matrix3dTransposeApply(double out[3], const double m[9], const double v[3]) {
  Matrix3dTransposeTimesVector(out, m, v);
}

void Matrix3dMultiply(double out[9], const double a[9], const double b[9]) {
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

// The output is the second argument and b is the transposed factor: row i of the result uses
// column i of b.
void Matrix3dTransposeMultiply(const double a[9], double out[9], const double b[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[3 * i + j] = b[i] * a[j] + b[3 + i] * a[3 + j] + b[6 + i] * a[6 + j];
}

double Matrix3dInverse(double out[9], const double m[9]) {
  // The first row's cofactors serve twice, in the determinant and as the first column of the
  // inverse.
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // The limit is absolute, so scale counts: a diagonal of three 1e-4 has determinant 1e-12 and is
  // treated as singular.
  if (std::fabs(det) < 1e-10) return 0.0;
  const double inv = 1.0 / det;
  double r[9];
  r[0] = c00 * inv;
  r[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
  r[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
  r[3] = c01 * inv;
  r[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
  r[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
  r[6] = c02 * inv;
  r[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
  r[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
  for (int i = 0; i < 9; ++i) out[i] = r[i];
  return det;
}

void Matrix4dTranspose(double destination[16], const double source[16]) {
  double t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[4 * c + r] = source[4 * r + c];
  for (int i = 0; i < 16; ++i) destination[i] = t[i];
}

void Pose3x4TransformPoint(double out[3], const double pose[12], const double p[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = pose[4 * i + 3] + pose[4 * i] * p[0] + pose[4 * i + 1] * p[1] + pose[4 * i + 2] * p[2];
}

int Matrix3dEigenJacobi(double eigenvalues[3], double a[9], double v[9]) {
  // On no convergence the last estimates are still written: callers use them.
  return vuJacobi::Run<3>(a, eigenvalues, v);
}

// The eigenvalues stay local, so callers get just the vectors. Columns 1 and 2 are left in no
// particular order, and a swap reverses the handedness of v.
int Matrix3dEigenLargestFirst(double a[9], double v[9]) {
  double e[3];
  const int sweeps = Matrix3dEigenJacobi(e, a, v);
  auto swapColumns = [v](int i, int j) {
    for (int r = 0; r < 3; ++r) {
      const double t = v[3 * r + i];
      v[3 * r + i] = v[3 * r + j];
      v[3 * r + j] = t;
    }
  };
  // Eigenvalues (1, 5, 3) swap columns 0 and 1, (1, 3, 5) swap 0 and 2, and (5, 1, 3) swap none.
  if (e[2] > e[0]) {
    if (e[2] > e[1])
      swapColumns(0, 2);
    else
      swapColumns(0, 1);
  } else if (e[0] <= e[1]) {
    swapColumns(0, 1);
  }
  return sweeps;
}

void EulerToRotationMatrix(float phi, float theta, float psi, double out[9]) {
  AnglesToRotation3d(phi, theta, psi, out);
}

void RotationMatrixToEuler(const double r[9], double& phi, double& theta, double& psi) {
  // r[6] is -sin theta. Beyond 0.9999, within about 0.8 degrees of the pole, phi and psi turn
  // about nearly the same axis and cannot be told apart.
  if (r[6] > 0.9999) {
    // sin theta = -1: r2 = -cos(phi + psi), r5 = -sin(phi + psi).
    theta = -(M_PI / 2);
    phi = 0.0;
    psi = std::atan2(-r[5], -r[2]);
  } else if (r[6] < -0.9999) {
    // Here r2 = cos(psi - phi) and r5 = sin(psi - phi), so psi receives the difference.
    theta = (M_PI / 2);
    phi = 0.0;
    psi = std::atan2(r[5], r[2]);
  } else {
    phi = std::atan2(r[7], r[8]);
    theta = std::asin(-r[6]);
    psi = std::atan2(r[3], r[0]);
  }
}

// The product of the three axis rotations multiplied out; a change of sign or order here must be
// matched in RotationMatrixToEuler.
void AnglesToRotation3d(double a, double b, double c, double out[9]) {
  const double sf = std::sin(a), cf = std::cos(a);
  const double st = std::sin(b), ct = std::cos(b);
  const double sp = std::sin(c), cp = std::cos(c);
  out[0] = ct * cp;
  out[1] = st * sf * cp - sp * cf;
  out[2] = sp * sf + st * cf * cp;
  out[3] = sp * ct;
  out[4] = cf * cp + st * sp * sf;
  out[5] = st * sp * cf - sf * cp;
  out[6] = -st;
  out[7] = ct * sf;
  out[8] = ct * cf;
}

void AnglesToRotation3d(const double angles[3], double out[9]) {
  AnglesToRotation3d(angles[0], angles[1], angles[2], out);
}
