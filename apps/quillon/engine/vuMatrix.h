#pragma once
// quillon's numerical toolbox.
//
// 1. Square matrices and vectors of doubles whose size is the process-wide
//    current dimension n (MatrixSetDimension): a matrix is n*n doubles row
//    after row, a vector n doubles. Every routine reads n at call time; n is
//    unguarded, so a caller sets it and uses the module on one thread.
// 2. Fixed-size routines on float and double 2-vectors, 3-vectors and
//    quaternions. Quaternions are x, y, z, w (w last); 3x3 matrices row after row.
// Angles are radians unless a function says degrees. Outputs may alias inputs
// where the comment says so.
//
// Routines that the shared engine already has with the same behaviour
// (QuatdNormalize, QuatdCompose, QuatdComposeInverse, QuatdSlerp,
// QuatdFromRotationVector, QuatdToRotationVector, Vec3dCross,
// Vec3dAxisOrder, Vec3fAxisOrder, TriangleNormal, the 4x4 float conversions)
// come from core/Base/vuMath.h, which this header includes.

#include "core/Base/vuMath.h"

// --- current-dimension module ---------------------------------------------

void MatrixSetDimension(int n);
int MatrixGetDimension();

/// m*m doubles, uninitialised; null (reported) when refused. Free with MatrixFree.
double* MatrixAlloc(int m);
/// m doubles, uninitialised; null (reported) when refused. Free with MatrixFree.
double* VectorAlloc(int m);
void MatrixFree(double* p);

/// Determinant by Laplace expansion down the columns.
double MatrixDeterminant(const double* a);
/// Prints each element with "%3.6lf " and a line end after each row, on standard output.
void MatrixPrint(const double* a, int columns, int rows);
void VectorPrint(const double* v);

/// destination := transpose(source); source may be destination.
void MatrixTranspose(const double* source, double* destination);
/// C := A B; C may be A or B.
void MatrixMultiply(const double* a, const double* b, double* c);
/// y := A x; y may be x.
void MatrixTimesVector(const double* a, const double* x, double* y);
void MatrixAdd(const double* a, const double* b, double* c);
void MatrixZero(double* a);
void MatrixIdentity(double* a);
void MatrixCopy(const double* source, double* destination);
/// a[i][i] := 1 / a[i][i]; the rest untouched.
void MatrixInvertDiagonal(double* a);
/// Closed forms for n = 2, 3, 4 (a zero determinant prints "Matrice non
/// inversible\n" and leaves destination untouched); Gauss-Jordan otherwise.
bool MatrixInvert(const double* source, double* destination);
/// Gauss-Jordan elimination; false (reported) when a column has no pivot.
bool MatrixInvertGauss(const double* source, double* destination);

void VectorZero(double* v);
void VectorCopy(const double* source, double* destination);
void VectorAdd(const double* a, const double* b, double* c);
/// q := s p.
void VectorScale(const double* p, double s, double* q);
double VectorDot(const double* a, const double* b);
double VectorNorm(const double* a);
double VectorSquaredDistance(const double* a, const double* b);
/// destination := source / |source|; a plain copy when the norm is 0.
void VectorNormalize(const double* source, double* destination);
double Square(double x);

/// out := a x b on double 3-vectors; out may be a or b.
void Vec3dCrossProduct(const double a[3], const double b[3], double out[3]);
/// (cos lon cos lat, sin lon cos lat, sin lat).
void SphericalToCartesian(double longitude, double latitude, double out[3]);
/// Angle of (x, y) in [0, 2pi), with x = 0 giving +pi/2 or -pi/2.
double QuadrantAngle(double x, double y);
void CartesianToSpherical(const double v[3], double& longitude, double& latitude);
/// a - b trunc(floor(a / b)).
float FloatModulo(float a, float b);
/// w := normalised a x b, out := w x a (the current dimension must be 3).
void PerpendicularWithin(double out[3], double w[3], const double a[3], const double b[3]);
/// Angles of a 3x3 rotation (see the .cpp); set the current dimension to 3.
void MatrixToEulerAngles(const double m[9], double& first, double& second, double& third);
void MatrixToEulerAnglesf(const double m[9], float& first, float& second, float& third);
/// Rotation from three float angles (sines and cosines rounded to float).
void EulerfToMatrix3d(double out[9], float a, float b, float c);
/// Elementary rotations; nothing happens when out is null.
void RotationXToMatrix3d(double* out, float angle);
void RotationYToMatrix3d(double* out, float angle);
void RotationZToMatrix3d(double* out, float angle);

// --- fixed-size routines ---------------------------------------------------

/// Unit quaternion of a 3x3 rotation.
void MatrixToQuaternion(const double m[9], double q[4]);
/// Spherical interpolation in float, normalised; out may be a or b.
void QuatfSlerp(float out[4], const float a[4], const float b[4], double t);
/// out := a b (Hamilton); out may be a or b.
void QuatfCompose(float out[4], const float a[4], const float b[4]);
/// out := conj(a) b; out may be a or b.
void QuatfComposeInverse(float out[4], const float a[4], const float b[4]);
/// Normalise in place; return the former length (0 leaves the value unchanged).
float QuatfNormalize(float q[4]);
float Vec2fNormalize(float v[2]);
double Vec2dNormalize(double v[2]);
float Vec3fNormalize(float v[3]);
void Vec3dCopy(double destination[3], const double source[3]);
/// Euclidean distance, computed in float.
float Vec3fDistance(const float a[3], const float b[3]);
float Vec2fDistance(const float a[2], const float b[2]);
/// out := (1 - t) a + t b.
void Vec3fLerp(float out[3], const float a[3], const float b[3], double t);
void Vec3dLerp(double out[3], const double a[3], const double b[3], double t);
/// Exponential in float: rotation vector v (|v| half the angle) to (k v, cos |v|);
/// the double form, QuatdFromRotationVector, is core's.
void QuatfFromRotationVector(float out[4], const float v[3]);
/// Logarithm in float, the inverse of the previous one on unit quaternions
/// (QuatdToRotationVector is core's).
void QuatfToRotationVector(float out[3], const float q[4]);
