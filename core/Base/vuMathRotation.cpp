/*
 * Converts between float quaternions, matrices and three angles, interpolates quaternions and
 * transforms points. Two sign conventions meet here: QuaternionToMatrix4f and Matrix4fToQuaternion
 * are transposed to each other, and EulerToMatrix3f and MatrixToEulerAngles take the middle angle
 * with opposite signs. A round trip through either pair therefore needs a correction by the
 * caller. No function keeps state.
 */
#include "core/Base/vuMathRotation.h"

#include <cmath>

namespace {
inline int Clamp03(int i) { return i < 0 ? 0 : (i > 3 ? 3 : i); }
}  // namespace

void QuatfIdentity(vusQuaternionf& q) {
  q.x = 0.0f;
  q.y = 0.0f;
  q.z = 0.0f;
  q.w = 1.0f;
}

float Matrix4fElement(const float m[16], int row, int column) {
  return m[4 * Clamp03(row) + Clamp03(column)];
}

void Matrix4fIdentity(float m[16]) {
  // Index 4r + c is a multiple of 5 exactly on the diagonal: 0, 5, 10 and 15.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Matrix4fCopy(const float source[16], float destination[16]) {
  if (source == destination) return;
  for (int i = 0; i < 16; ++i) destination[i] = source[i];
}

// Expects a unit quaternion, since nothing here divides by the norm; another length gives a matrix
// that is not a rotation.
void QuaternionToMatrix4f(const vusQuaternionf& q, float out[16]) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Matrix4fIdentity(out);
  out[0] = 1.0f - 2.0f * (y * y + z * z);
  out[1] = 2.0f * (x * y - z * w);
  out[2] = 2.0f * (x * z + y * w);
  out[4] = 2.0f * (x * y + z * w);
  out[5] = 1.0f - 2.0f * (x * x + z * z);
  out[6] = 2.0f * (y * z - x * w);
  out[8] = 2.0f * (x * z - y * w);
  out[9] = 2.0f * (y * z + x * w);
  out[10] = 1.0f - 2.0f * (x * x + y * y);
}

void Matrix4fToQuaternion(vusQuaternionf& out, const float m[16]) {
  auto at = [m](int r, int c) { return m[4 * r + c]; };
  const float trace = at(0, 0) + at(1, 1) + at(2, 2);
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f);
    const float s2 = 2.0f * s;
    out.w = s / 2.0f;
    // The differences are taken in the transposed order, which flips the signs of x, y and z and
    // so yields the conjugate.
    out.x = (at(1, 2) - at(2, 1)) / s2;
    out.y = (at(2, 0) - at(0, 2)) / s2;
    out.z = (at(0, 1) - at(1, 0)) / s2;
    return;
  }
  int i = 0;
  if (at(1, 1) > at(0, 0)) i = 1;
  if (at(2, 2) > at(i, i)) i = 2;
  const int j = (i + 1) % 3, k = (j + 1) % 3;
  // The trace is at most 0 here and i marks the largest diagonal element, so the value under the
  // root is at least 1, apart from rounding.
  const float s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1.0f);
  float q[3];
  q[i] = s / 2.0f;
  if (s != 0.0f) {
    const float s2 = 2.0f * s;
    out.w = (at(j, k) - at(k, j)) / s2;
    q[j] = (at(i, j) + at(j, i)) / s2;
    q[k] = (at(i, k) + at(k, i)) / s2;
  } else {
    out.w = 0.0f;
    q[j] = 0.0f;
    q[k] = 0.0f;
  }
  out.x = q[0];
  out.y = q[1];
  out.z = q[2];
}

void QuaternionSlerp(vusQuaternionf& out, const vusQuaternionf& from, const vusQuaternionf& to,
                     float t) {
  // Both inputs are copied before out is written, which lets out be either of them; the copy of
  // the target can also be negated without touching the caller's.
  float tx = to.x, ty = to.y, tz = to.z, tw = to.w;
  const float fx = from.x, fy = from.y, fz = from.z, fw = from.w;
  float d = fx * tx + fy * ty + fz * tz + fw * tw;
  if (d < 0.0f) {
    d = -d;
    tx = -tx;
    ty = -ty;
    tz = -tz;
    tw = -tw;
  }
  float w0, w1;
  // A dot product rounded above 1 lands in the linear branch as well, so acos is not given a value
  // outside its domain.
  if (1.0f - d > 1e-7f) {
    // Weights in double, each rounded to float.
    const double angle = std::acos(static_cast<double>(d));
    const double s = std::sin(angle);
    w0 = static_cast<float>(std::sin((1.0 - t) * angle) / s);
    w1 = static_cast<float>(std::sin(t * angle) / s);
  } else {
    w0 = 1.0f - t;
    w1 = t;
  }
  out.x = w0 * fx + w1 * tx;
  out.y = w0 * fy + w1 * ty;
  out.z = w0 * fz + w1 * tz;
  out.w = w0 * fw + w1 * tw;
}

void Matrix4fTransformPointRowMajor(const float m[16], float out[3], const float point[3]) {
  // Copied first so that out may be the same array as point.
  const float x = point[0], y = point[1], z = point[2];
  for (int i = 0; i < 3; ++i) out[i] = m[4 * i] * x + m[4 * i + 1] * y + m[4 * i + 2] * z + m[4 * i + 3];
}

void Matrix4fTransformPointColumnMajor(float out[3], const float m[16], const float point[3]) {
  const float x = point[0], y = point[1], z = point[2];
  out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
  out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
  out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

void EulerToMatrix3f(double out[9], float a, float b, float c) {
  // Sines and cosines in double, each rounded to float; the products are doubles.
  const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  const double da = a, db = b, dc = c;
  const double sa = f(std::sin(da)), ca = f(std::cos(da));
  const double sb = f(std::sin(db)), cb = f(std::cos(db));
  const double sc = f(std::sin(dc)), cc = f(std::cos(dc));
  out[0] = ca * cb;
  out[1] = -sa * cc - ca * sb * sc;
  out[2] = sa * sc - ca * sb * cc;
  out[3] = sa * cb;
  out[4] = ca * cc - sa * sb * sc;
  out[5] = -ca * sc - sa * sb * cc;
  out[6] = sb;
  out[7] = cb * sc;
  out[8] = cb * cc;
}

void MatrixToEulerAngles(const double m[9], float& a, float& b, float& c) {
  // Equals |cos b|, as m[7] and m[8] are cos b times the sine and cosine of c. Being non-negative,
  // it keeps b within -pi/2 to pi/2.
  const double cy = std::sqrt(m[7] * m[7] + m[8] * m[8]);
  if (cy > 1.9073486e-6) {  // 2^-19
    a = static_cast<float>(std::atan2(m[3], m[0]));
    b = static_cast<float>(std::atan2(-m[6], cy));
    c = static_cast<float>(std::atan2(m[7], m[8]));
  } else {  // gimbal lock
    // With cos b near zero the first and third turns share an axis and only their combination can
    // be read. c is set to 0 and a takes the whole turn: for b = pi/2, a = 0.5 and c = 0.2 come
    // back as 0.3 and 0.
    a = static_cast<float>(std::atan2(-m[1], m[4]));
    b = static_cast<float>(std::atan2(-m[6], cy));
    c = 0.0f;
  }
}
