#pragma once
// Float quaternions, 4x4 float matrices and the float three-angle rotations.
// The geometry library's rotation maths (geometry/Geometry/vuRotation.h)
// builds on these; they live here because the small quaternion helpers of
// core/Base/vuMath.h are built on them.
//
// Layouts: 4x4 float row-major, element (r, c) at 4r + c, unless a function
// says column-major (4c + r, the OpenGL and VRML order). 3x3 double row-major.
// Rotations act on column vectors, p' = R p. Angles in radians.

/// Float quaternion stored x, y, z, w (w the scalar part, last).
struct vusQuaternionf {
  float x, y, z, w;
};

/// Sets the quaternion to the identity (0, 0, 0, 1).
void QuatfIdentity(vusQuaternionf& q);

/// Value of element (row, column), each clamped into [0, 3].
float Matrix4fElement(const float m[16], int row, int column);
void Matrix4fIdentity(float m[16]);
/// Copies 16 floats; nothing when both are the same matrix.
void Matrix4fCopy(const float source[16], float destination[16]);

/// Identity with the upper-left 3x3 set to the rotation of q.
void QuaternionToMatrix4f(const vusQuaternionf& q, float out[16]);
/// The quaternion of the transpose of m's upper-left 3x3 (the conjugate of the
/// quaternion that produced a rotation m). Single-precision arithmetic.
void Matrix4fToQuaternion(vusQuaternionf& out, const float m[16]);
/// Spherical interpolation along the shorter arc, not renormalised; t = 0 gives
/// from, t = 1 gives to (up to sign). out may be from or to.
void QuaternionSlerp(vusQuaternionf& out, const vusQuaternionf& from, const vusQuaternionf& to,
                     float t);

/// out(i) = m(i,0) x + m(i,1) y + m(i,2) z + m(i,3), no division by w; m row-major.
void Matrix4fTransformPointRowMajor(const float m[16], float out[3], const float point[3]);
/// The same with m column-major (OpenGL order).
void Matrix4fTransformPointColumnMajor(float out[3], const float m[16], const float point[3]);

/// out = Rz(a) Ry(-b) Rx(c); sines and cosines rounded to float, products in double.
void EulerToMatrix3f(double out[9], float a, float b, float c);
/// Angles of m = Rz(a) Ry(b) Rx(c) (b of opposite sign to EulerToMatrix3f's).
void MatrixToEulerAngles(const double m[9], float& a, float& b, float& c);
