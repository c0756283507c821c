#pragma once
// Rotation and 3x3 maths over caller-owned fixed-size arrays; nothing allocates
// or fails. 3x3 double matrices are row-major (element (r, c) at 3r + c), 4x4
// doubles row-major, 3x4 poses hold rotation rows with the translation in the
// fourth column. Angles in radians. The float quaternion and 4x4 float parts
// live in core/Base/vuMathRotation.h.

#include "core/Base/vuMathRotation.h"

/// out = (Ry(a) Rx(b) Rz(c)) transposed.
void EulerToMatrix3d(double a, double b, double c, double out[9]);
/// Inverse of EulerToMatrix3d; at |m21| > 0.9999998 c = 0 and b = -/+1.57079635.
void Matrix3dToEuler(const double m[9], double& a, double& b, double& c);
void Matrix3dTranspose(double m[9]);
/// p := -(M p). With the transposed rotation of a pose and its translation: the camera centre.
void Matrix3dInverseTransformPoint(double p[3], const double m[9]);

void Matrix3fZero(float m[9]);
void Matrix3fIdentity(float m[9]);
void Matrix3x3dZero(double m[9]);
void Matrix3dIdentity(double m[9]);
/// Diagonal (a, b, c), zeros elsewhere.
void Matrix3dDiagonal(double m[9], double a, double b, double c);
void Matrix3dCopy(double destination[9], const double source[9]);
/// Every element times s; returns m.
double* Matrix3dScale(double m[9], double s);

/// out = M v; out may be v.
void Matrix3dTimesVector(double out[3], const double m[9], const double v[3]);
/// out = M v; out must differ from v.
void Matrix3dMulVector(double out[3], const double m[9], const double v[3]);
/// out = M^T v; out must differ from v.
void Matrix3dTransposeTimesVector(double out[3], const double m[9], const double v[3]);
/// Same as Matrix3dTransposeTimesVector.
void Matrix3dTransposeApply(double out[3], const double m[9], const double v[3]);
/// out = A B; out may be A or B.
void Matrix3dMultiply(double out[9], const double a[9], const double b[9]);
/// out = B^T A; out must differ from both.
void Matrix3dTransposeMultiply(const double a[9], double out[9], const double b[9]);
/// Returns det M; when |det M| < 1e-10 returns 0 and leaves out untouched.
double Matrix3dInverse(double out[9], const double m[9]);
/// destination = source transposed (4x4 doubles); the two may be the same.
void Matrix4dTranspose(double destination[16], const double source[16]);
/// out = R p + t for a 3x4 pose (12 doubles); out must differ from p.
void Pose3x4TransformPoint(double out[3], const double pose[12], const double p[3]);

/// Cyclic Jacobi on a symmetric A (diagonal and upper triangle read, upper
/// triangle overwritten): eigenvalues and eigenvectors in V's columns. Returns
/// the sweeps made; 50 means no convergence (the outputs hold the last estimates).
int Matrix3dEigenJacobi(double eigenvalues[3], double a[9], double v[9]);
/// Jacobi, then the eigenvector of the largest eigenvalue moved into column 0
/// by one column swap. Returns the sweep count.
int Matrix3dEigenLargestFirst(double a[9], double v[9]);

// Angle convention of the projection record's output pose and the output modules.
/// out = Rz(psi) Ry(theta) Rx(phi), row-major.
void EulerToRotationMatrix(float phi, float theta, float psi, double out[9]);
/// Angles of r = Rz(psi) Ry(theta) Rx(phi); |r20| > 0.9999 sets phi = 0 and
/// theta = -/+pi/2, the whole turn going into psi.
void RotationMatrixToEuler(const double r[9], double& phi, double& theta, double& psi);

/// out = Rz(c) Ry(b) Rx(a), row-major: the rotation of the model
/// manipulator's and the trackers' three angles a, b, c.
void AnglesToRotation3d(double a, double b, double c, double out[9]);
/// The same with the angles as a vector (x, y, z) = (a, b, c).
void AnglesToRotation3d(const double angles[3], double out[9]);
