#pragma once
// Small vector, matrix and quaternion helpers on plain arrays.
// Vectors: x, y, z. Quaternions: x, y, z, w (w the scalar part). 3x3 matrices:
// nine doubles row by row; 4x4 float matrices: sixteen floats row by row.
// Where an output may alias an input, all inputs are read before writing.

#include "core/Base/vuMathRotation.h"

/// The bound when value lies outside [low, high], else the value.
int ClampIndex(int value, int low, int high);
/// Element (row, column) of a row-major 4x4 float matrix; row and column clamped to 0..3.
float& Matrix4Element(float m[16], int row, int column);

/// Divides by the length and returns the former length; a zero vector stays zero (returns 0).
double Vec3dNormalize(double v[3]);
/// out = a x b; out may alias a or b.
void Vec3fCross(float out[3], const float a[3], const float b[3]);
void Vec3dCross(double out[3], const double a[3], const double b[3]);
/// out = normalised (p2 - p1) x (p3 - p1); zero for a degenerate triangle.
void TriangleNormal(const double p1[3], const double p2[3], const double p3[3], double out[3]);
/// Indices of the components in decreasing order of value; equal values keep index order.
void Vec3fAxisOrder(const float v[3], int& first, int& second, int& third);
void Vec3dAxisOrder(const double v[3], int& first, int& second, int& third);

/// Divides by the norm and returns the former norm; a zero quaternion stays zero (returns 0).
double QuatdNormalize(double q[4]);
/// out = a b (Hamilton product); out may alias a or b.
void QuatdCompose(double out[4], const double a[4], const double b[4]);
/// out = conjugate(a) b, the rotation that carries a to b for unit quaternions.
void QuatdComposeInverse(double out[4], const double a[4], const double b[4]);
/// Unit quaternion of a 3x3 rotation matrix.
void QuatdFromMatrix3(double out[4], const double m[9]);
/// Shortest-arc spherical interpolation from a (t = 0) to b (t = 1), normalised.
void QuatdSlerp(double out[4], const double a[4], const double b[4], double t);
/// Exponential: (k v, cos |v|) with k = sin|v| / |v| (1 - |v|^2 / 6 below 1e-7);
/// the identity for v = 0. |v| is half the rotation angle.
void QuatdFromRotationVector(double out[4], const double v[3]);
/// Logarithm, the inverse of QuatdFromRotationVector on unit quaternions:
/// atan2(s, w) / s (x, y, z) with s = |(x, y, z)|; zero for s = 0.
void QuatdToRotationVector(double out[3], const double q[4]);

/// Spherical interpolation of float quaternions (QuaternionSlerp).
void QuatfSlerp(vusQuaternionf& out, const vusQuaternionf& a, const vusQuaternionf& b, float t);
/// Quaternion of the EulerToMatrix3f rotation of the three angles.
void QuatfFromAngles(float x, float y, float z, vusQuaternionf& out);
/// QuatfFromAngles of (x, -y, z).
void QuatfFromAnglesNegY(double x, double y, double z, vusQuaternionf& out);
/// The angles of the transposed rotation of a quaternion, y negated.
void QuatfToAnglesNegY(const vusQuaternionf& q, float out[3]);
