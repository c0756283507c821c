/*
 * Computes on small fixed-size arrays: vector products and normals, double quaternions, and
 * conversions between quaternions, matrices and angles. The double functions are worked out here,
 * while the float ones mostly pass through vuMathRotation, whose Matrix4fToQuaternion reads a
 * matrix as its transpose. Float quaternions made from angles are therefore conjugate to what
 * QuatdFromMatrix3 gives for the same matrix. The functions share no state, and results are built
 * in locals or from copied inputs where an output may overlap an input.
 */
#include "core/Base/vuMath.h"

#include <cmath>

int ClampIndex(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

float& Matrix4Element(float m[16], int row, int column) {
  // Clamping keeps the reference inside the sixteen floats: row 5, column -1 becomes row 3, column
  // 0, which is m[12].
  return m[4 * ClampIndex(row, 0, 3) + ClampIndex(column, 0, 3)];
}

double Vec3dNormalize(double v[3]) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length == 0.0) return 0.0;
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
  return length;
}

void Vec3fCross(float out[3], const float a[3], const float b[3]) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void Vec3dCross(double out[3], const double a[3], const double b[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// The order of the points sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and
// swapping the last two gives (0,0,-1).
void TriangleNormal(const double p1[3], const double p2[3], const double p3[3], double out[3]) {
  const double e1[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  const double e2[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  Vec3dCross(out, e1, e2);
  Vec3dNormalize(out);
}

namespace {
template <typename T>
void AxisOrder(const T v[3], int& first, int& second, int& third) {
  // Stable sort of three indices by decreasing value.
  int order[3] = {0, 1, 2};
  // Insertion sort; the strict comparison leaves equal values in index order. For {2, 5, 5} the
  // order goes 0,1,2 to 1,0,2 to 1,2,0.
  for (int i = 1; i < 3; ++i) {
    for (int j = i; j > 0 && v[order[j]] > v[order[j - 1]]; --j) {
      const int tmp = order[j];
      order[j] = order[j - 1];
      order[j - 1] = tmp;
    }
  }
  first = order[0];
  second = order[1];
  third = order[2];
}
}  // namespace

void Vec3fAxisOrder(const float v[3], int& first, int& second, int& third) {
  AxisOrder(v, first, second, third);
}

void Vec3dAxisOrder(const double v[3], int& first, int& second, int& third) {
  AxisOrder(v, first, second, third);
}

double QuatdNormalize(double q[4]) {
  const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (norm == 0.0) return 0.0;
  for (int i = 0; i < 4; ++i) q[i] /= norm;
  return norm;
}

namespace {
// The first factor comes by value and b is copied before the first write, so out may be either
// operand's array.
void Hamilton(double out[4], double x1, double y1, double z1, double w1, const double b[4]) {
  const double x2 = b[0], y2 = b[1], z2 = b[2], w2 = b[3];
  out[0] = w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2;
  out[1] = w1 * y2 + y1 * w2 + z1 * x2 - x1 * z2;
  out[2] = w1 * z2 + z1 * w2 + x1 * y2 - y1 * x2;
  out[3] = w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2;
}
}  // namespace

void QuatdCompose(double out[4], const double a[4], const double b[4]) {
  Hamilton(out, a[0], a[1], a[2], a[3], b);
}

void QuatdComposeInverse(double out[4], const double a[4], const double b[4]) {
  // Negating the vector part conjugates a. With a equal to b and of unit length the result is the
  // identity (0, 0, 0, 1).
  Hamilton(out, -a[0], -a[1], -a[2], a[3], b);
}

void QuatdFromMatrix3(double out[4], const double m[9]) {
  auto at = [m](int r, int c) { return m[3 * r + c]; };
  // For a rotation matrix this is 4w², so its root is 2|w|. The identity gives s = 4, r = 2 and w
  // = 1.
  const double s = at(0, 0) + at(1, 1) + at(2, 2) + 1.0;
  double q[4];
  if (s > 0.03125) {
    const double r = std::sqrt(s);
    q[3] = r / 2.0;
    q[0] = (at(2, 1) - at(1, 2)) / (2.0 * r);
    q[1] = (at(0, 2) - at(2, 0)) / (2.0 * r);
    q[2] = (at(1, 0) - at(0, 1)) / (2.0 * r);
  } else {
    // With w near zero the division above would lose precision, so the largest diagonal element
    // picks the component to solve for first. A half turn about z has the diagonal (-1, -1, 1): i
    // = 2, r = 2 and q[2] = 1.
    int i = at(1, 1) > at(0, 0) ? 1 : 0;
    if (at(2, 2) > at(i, i)) i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const double r = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1.0);
    q[i] = r / 2.0;
    q[j] = (at(i, j) + at(j, i)) / (2.0 * r);
    q[k] = (at(i, k) + at(k, i)) / (2.0 * r);
    q[3] = (at(k, j) - at(j, k)) / (2.0 * r);
  }
  QuatdNormalize(q);
  for (int i = 0; i < 4; ++i) out[i] = q[i];
}

void QuatdSlerp(double out[4], const double a[4], const double b[4], double t) {
  double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  double sign = 1.0;
  // q and -q are the same rotation; turning the sign of b's weight takes the shorter way round.
  if (d < 0.0) {
    d = -d;
    sign = -1.0;
  }
  double wa, wb;
  // Nearly equal inputs would divide by a sine close to zero. The linear branch also takes a dot
  // product that rounding has pushed above 1, where acos has no value.
  if (1.0 - d > 0.00001) {
    const double theta = std::acos(d);
    const double s = std::sin(theta);
    wa = std::sin((1.0 - t) * theta) / s;
    wb = sign * std::sin(t * theta) / s;
  } else {
    wa = 1.0 - t;
    wb = sign * t;
  }
  double q[4];
  for (int i = 0; i < 4; ++i) q[i] = wa * a[i] + wb * b[i];
  QuatdNormalize(q);
  for (int i = 0; i < 4; ++i) out[i] = q[i];
}

void QuatfSlerp(vusQuaternionf& out, const vusQuaternionf& a, const vusQuaternionf& b, float t) {
  QuaternionSlerp(out, a, b, t);
}

namespace {
void QuatfFromMatrix3(const double r[9], vusQuaternionf& out) {
  float m[16];
  Matrix4fIdentity(m);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m[4 * row + col] = static_cast<float>(r[3 * row + col]);
  Matrix4fToQuaternion(out, m);
}
}  // namespace

void QuatfFromAngles(float x, float y, float z, vusQuaternionf& out) {
  double r[9];
  EulerToMatrix3f(r, x, y, z);
  QuatfFromMatrix3(r, out);
}

void QuatfFromAnglesNegY(double x, double y, double z, vusQuaternionf& out) {
  double r[9];
  EulerToMatrix3f(r, static_cast<float>(x), static_cast<float>(-y), static_cast<float>(z));
  QuatfFromMatrix3(r, out);
}

// Undoes QuatfFromAngles up to equivalent angles: the transpose cancels the conjugation, and the
// sign change cancels the opposite sense of the middle angle in MatrixToEulerAngles.
void QuatfToAnglesNegY(const vusQuaternionf& q, float out[3]) {
  float m[16];
  QuaternionToMatrix4f(q, m);
  double r[9];
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r[3 * row + col] = m[4 * col + row];
  MatrixToEulerAngles(r, out[0], out[1], out[2]);
  out[1] = -out[1];
}

void QuatdFromRotationVector(double out[4], const double v[3]) {
  const double vx = v[0], vy = v[1], vz = v[2];
  const double theta = std::sqrt(vx * vx + vy * vy + vz * vz);
  if (theta == 0.0) {
    out[0] = out[1] = out[2] = 0.0;
    out[3] = 1.0;
    return;
  }
  // Below the limit the first two terms of the series for sin(theta)/theta stand in for the
  // quotient. As theta is half the turn, v = (0, 0, pi/4) gives about (0, 0, 0.707, 0.707), a
  // quarter turn about z.
  const double k = theta > 1e-7 ? std::sin(theta) / theta : 1.0 - theta * theta / 6.0;
  out[0] = k * vx;
  out[1] = k * vy;
  out[2] = k * vz;
  out[3] = std::cos(theta);
}

void QuatdToRotationVector(double out[3], const double q[4]) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double s = std::sqrt(x * x + y * y + z * z);
  if (s == 0.0) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  // atan2 keeps the sign of w, so a negative w gives a half angle above pi/2 instead of folding it
  // back.
  const double a = w != 0.0 ? std::atan2(s, w) : 1.5707963267948966;
  out[0] = a / s * x;
  out[1] = a / s * y;
  out[2] = a / s * z;
}
