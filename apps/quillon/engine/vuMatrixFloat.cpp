/*
 * Float arithmetic on three-component vectors, row-major 4x4 matrices and quaternions. The matrix
 * determinant and inverse methods forward to free functions on plain arrays, which build cofactors
 * from 3x3 minors. Rotations, translations and scalings each make a matrix and multiply it in from
 * the right, so the newest one reaches a column vector first. Products, transposes and inverses
 * are completed in a local buffer before the output is written, so source and destination may be
 * the same matrix.
 */
#include "apps/quillon/engine/vuMatrixFloat.h"

#include <cmath>

#include "core/Base/vuMath.h"

namespace {
constexpr float kDegrees = 0.017453292f;
// Absolute bound on |det|, so small scales count as singular too: diag(0.05, 0.05, 0.05, 1) has
// determinant 0.000125 and is not inverted.
constexpr float kSingular = 0.0005f;
}  // namespace

vusVector3f& vusVector3f::operator*=(const vusVector3f& v) {
  x *= v.x, y *= v.y, z *= v.z;
  return *this;
}
vusVector3f& vusVector3f::operator*=(float s) {
  x *= s, y *= s, z *= s;
  return *this;
}
vusVector3f& vusVector3f::operator+=(const vusVector3f& v) {
  x += v.x, y += v.y, z += v.z;
  return *this;
}
vusVector3f& vusVector3f::operator-=(const vusVector3f& v) {
  x -= v.x, y -= v.y, z -= v.z;
  return *this;
}
vusVector3f& vusVector3f::operator/=(float s) { return *this *= 1.0f / s; }
float vusVector3f::Length() const { return std::sqrt(x * x + y * y + z * z); }
vusVector3f& vusVector3f::Normalize() { return *this *= 1.0f / Length(); }
void vusVector3f::NormalizeInto(vusVector3f& out) const {
  out = *this;
  out.Normalize();
}

void Vector3fDivide(vusVector3f& destination, const vusVector3f& source, float s) {
  destination = source;
  destination *= 1.0f / s;
}

// Row and column must lie in 0..3; otherwise nothing is skipped on that axis and more than nine
// values are written. Row 0, column 1 keeps m[4], m[6], m[7], then the same columns of the next
// two rows.
void Matrix4fMinor(const float m[16], int row, int column, float out[9]) {
  int k = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (r != row && c != column) out[k++] = m[4 * r + c];
}

float Matrix3fDeterminant(const float m[9]) {
  return m[0] * m[4] * m[8] + m[1] * m[5] * m[6] + m[2] * m[3] * m[7] - m[2] * m[4] * m[6] -
         m[1] * m[3] * m[8] - m[0] * m[5] * m[7];
}

// Cofactor expansion along row 0, with signs +, -, +, - for columns 0 to 3.
float Matrix4fDeterminant(const float m[16]) {
  float det = 0.0f, minor[9];
  for (int i = 0; i < 4; ++i) {
    Matrix4fMinor(m, 0, i, minor);
    det += (i % 2 ? -1.0f : 1.0f) * m[i] * Matrix3fDeterminant(minor);
  }
  return det;
}

bool Matrix4fInverse(const float m[16], float out[16]) {
  const float det = Matrix4fDeterminant(m);
  if (std::fabs(det) < kSingular) {
    Matrix4fIdentity(out);
    return false;
  }
  float r[16], minor[9];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // The cofactor of (i, j) lands at (j, i), which makes the adjugate. For a translation with
      // m[3] = 5, i = 3 and j = 0 give a minor of 5 and a minus sign, so r[3] = -5.
      Matrix4fMinor(m, i, j, minor);
      r[4 * j + i] = ((i + j) % 2 ? -1.0f : 1.0f) * Matrix3fDeterminant(minor) / det;
    }
  for (int i = 0; i < 16; ++i) out[i] = r[i];
  return true;
}

bool Matrix4fInvert(float m[16]) {
  // Tested here first because Matrix4fInverse would overwrite a singular m with the identity.
  if (std::fabs(Matrix4fDeterminant(m)) < kSingular) return false;
  return Matrix4fInverse(m, m);
}

vusMatrix4f& vusMatrix4f::Zero() {
  for (float& v : m) v = 0.0f;
  return *this;
}
vusMatrix4f& vusMatrix4f::Identity() {
  Matrix4fIdentity(m);
  return *this;
}
vusMatrix4f& vusMatrix4f::operator+=(const vusMatrix4f& b) {
  for (int i = 0; i < 16; ++i) m[i] += b.m[i];
  return *this;
}
vusMatrix4f& vusMatrix4f::operator-=(const vusMatrix4f& b) {
  for (int i = 0; i < 16; ++i) m[i] -= b.m[i];
  return *this;
}
vusMatrix4f& vusMatrix4f::operator*=(float s) {
  for (float& v : m) v *= s;
  return *this;
}
vusMatrix4f& vusMatrix4f::operator/=(float s) { return *this *= 1.0f / s; }
vusMatrix4f& vusMatrix4f::operator*=(const vusMatrix4f& b) {
  vusMatrix4f r;
  MultipliedInto(b, r);
  *this = r;
  return *this;
}
void vusMatrix4f::Sum(const vusMatrix4f& a, const vusMatrix4f& b, vusMatrix4f& out) {
  for (int i = 0; i < 16; ++i) out.m[i] = a.m[i] + b.m[i];
}
void vusMatrix4f::Difference(const vusMatrix4f& a, const vusMatrix4f& b, vusMatrix4f& out) {
  for (int i = 0; i < 16; ++i) out.m[i] = a.m[i] - b.m[i];
}
void vusMatrix4f::ScaledInto(float s, vusMatrix4f& out) const {
  for (int i = 0; i < 16; ++i) out.m[i] = m[i] * s;
}
void vusMatrix4f::MultipliedInto(const vusMatrix4f& b, vusMatrix4f& out) const {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += m[4 * i + k] * b.m[4 * k + j];
      r[4 * i + j] = s;
    }
  for (int i = 0; i < 16; ++i) out.m[i] = r[i];
}
float vusMatrix4f::Determinant() const { return Matrix4fDeterminant(m); }
bool vusMatrix4f::Invert() { return Matrix4fInvert(m); }
bool vusMatrix4f::InverseInto(vusMatrix4f& out) const { return Matrix4fInverse(m, out.m); }
vusMatrix4f& vusMatrix4f::Transpose() {
  TransposeInto(*this);
  return *this;
}
void vusMatrix4f::TransposeInto(vusMatrix4f& out) const {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[4 * j + i] = m[4 * i + j];
  for (int i = 0; i < 16; ++i) out.m[i] = r[i];
}
float& vusMatrix4f::At(int row, int column) { return Matrix4Element(m, row, column); }

void vusMatrix4f::FromVectors(const vusVector3f& a, const vusVector3f& b, const vusVector3f& c) {
  // Supplies the fourth column and the last row, which the loop below does not touch.
  Identity();
  const vusVector3f* rows[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    m[4 * i] = rows[i]->x;
    m[4 * i + 1] = rows[i]->y;
    m[4 * i + 2] = rows[i]->z;
  }
}

void vusMatrix4f::FromVectors(const vusVector3f& a, const vusVector3f& b, const vusVector3f& c,
                              const vusVector3f& d) {
  FromVectors(a, b, c);
  // The fourth vector goes into row 3, whereas Translate puts its offset into column 3; m[15]
  // stays 1 from the call above.
  m[12] = d.x;
  m[13] = d.y;
  m[14] = d.z;
}

namespace {
vusMatrix4f Rotation(int axis, float degrees) {
  const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
  vusMatrix4f r;
  // The two axes being mixed, in cyclic order: axis 0 gives 1 and 2, axis 1 gives 2 and 0, axis 2
  // gives 0 and 1.
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  // x: [[1,0,0],[0,c,-s],[0,s,c]]; y: [[c,0,-s],[0,1,0],[s,0,c]]; z: [[c,-s,0],[s,c,0],[0,0,1]].
  const float sign = axis == 1 ? -1.0f : 1.0f;
  r.m[4 * i + i] = c;
  r.m[4 * j + j] = c;
  // The y rotation has the opposite signs to the cyclic pattern of x and z: at 90 degrees m[2] is
  // about -1 and m[8] about 1.
  if (axis == 1) {
    r.m[4 * 0 + 2] = sign * s;
    r.m[4 * 2 + 0] = -sign * s;
  } else {
    r.m[4 * i + j] = -s;
    r.m[4 * j + i] = s;
  }
  return r;
}
}  // namespace

vusMatrix4f& vusMatrix4f::RotateX(float degrees) { return *this *= Rotation(0, degrees); }
vusMatrix4f& vusMatrix4f::RotateY(float degrees) { return *this *= Rotation(1, degrees); }
vusMatrix4f& vusMatrix4f::RotateZ(float degrees) { return *this *= Rotation(2, degrees); }

vusMatrix4f& vusMatrix4f::Translate(float a, float b, float c) {
  vusMatrix4f t;
  t.m[3] = a;
  t.m[7] = b;
  t.m[11] = c;
  // The offset passes through the matrix already present: after Scale(2, 2, 2) on an identity,
  // Translate(1, 0, 0) leaves m[3] = 2.
  return *this *= t;
}

vusMatrix4f& vusMatrix4f::Scale(float a, float b, float c) {
  vusMatrix4f t;
  t.m[0] = a;
  t.m[5] = b;
  t.m[10] = c;
  return *this *= t;
}

void QuaternionLerp(vusQuaternionf& out, const vusQuaternionf& a, const vusQuaternionf& b,
                    float t) {
  // A quaternion and its negative stand for the same rotation, so flipping b on a negative dot
  // product blends along the shorter way. With t = 0.25 the weights are then 0.75 and -0.25, and t
  // = 1 yields -b.
  const float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f ? -1.0f : 1.0f;
  const float wa = 1.0f - t, wb = sign * t;
  const vusQuaternionf r = {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z,
                            wa * a.w + wb * b.w};
  out = r;
}
