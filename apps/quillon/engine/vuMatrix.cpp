/*
 * Provides dense linear algebra on row-major double arrays, plus fixed-size vector, rotation and
 * quaternion helpers. The first group takes its size from one shared dimension, which must be set
 * before a call and must match the arrays passed in. Some geometry helpers depend on it too:
 * PerpendicularWithin normalises through the dimension-sized routines, and MatrixToEulerAngles
 * changes it. Routines whose output may overlap an input build the result in temporaries or locals
 * and write it out last. MatrixInvert picks a closed form for small sizes and hands other sizes to
 * the elimination routine.
 */
#include "apps/quillon/engine/vuMatrix.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "core/Error/vuErrorManager.h"
#include "core/Log/vuLogConsole.h"

namespace {

// Messages.
constexpr char kMatrixAllocationRefused[] = "Matrix Allocation Refused. Lack of Memory ?\n";
constexpr char kVectorAllocationRefused[] = "Vector Allocation Refused. Lack of Memory ?\n";
constexpr char kMatrixNotInvertible[] = "Matrice non inversible\n";
constexpr char kMatrixPivotNotFound[] = "Matrice non inversible: pivot %d non trouve \n";

constexpr double kMatrixPi = 3.14159265358979323846;

// Starts at 0, where the element loops do nothing, and is read afresh by the dimension-sized
// routines, so changing it between filling a matrix and using it changes how the array is indexed.
int g_dimension = 0;

double* AllocDoubles(long long count, const char* message) {
  // A count of 0 still allocates one double, so null is kept for a negative count or a refused
  // allocation.
  double* p = count >= 0 ? new (std::nothrow) double[count > 0 ? count : 1] : nullptr;
  if (!p) ErrorManagerPrint(VU_ERRMGR_WARNING, __LINE__, __FILE__, "%s", message);
  return p;
}

// Laplace expansion down column `level` over the rows not in `mask`.
double DeterminantRec(const double* a, int n, unsigned mask, int level) {
  // At the last column exactly one row is still out of the mask, and its entry is the 1x1 minor.
  if (level == n - 1) {
    for (int k = 0; k < n; ++k)
      if (!(mask & (1u << k))) return a[n * k + n - 1];
    return 0.0;
  }
  double sum = 0.0, sign = 1.0;
  for (int i = 0; i < n; ++i) {
    if (mask & (1u << i)) continue;
    sum += sign * a[n * i + level] * DeterminantRec(a, n, mask | (1u << i), level + 1);
    // The sign flips only for rows still in play, since a minor numbers its rows without the
    // removed ones. For {a, b, c, d} with n = 2, row 0 adds a * d and row 1 subtracts c * b.
    sign = -sign;
  }
  return sum;
}

bool Invert2(const double* m, double* out) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0.0) return false;
  // The four results are complete before any is stored, so out may be m. For {4, 7, 2, 6} the
  // determinant is 10 and the inverse {0.6, -0.7, -0.2, 0.4}.
  const double r[4] = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det};
  for (int i = 0; i < 4; ++i) out[i] = r[i];
  return true;
}

bool Invert3(const double* m, double* out) {
  // c is the adjugate, with the cofactors already transposed: c[1] belongs to row 1, column 0 of
  // m. That is why the determinant pairs the first row of m with c[0], c[3] and c[6], the first
  // column of c.
  double c[9];
  c[0] = m[4] * m[8] - m[5] * m[7];
  c[1] = m[2] * m[7] - m[1] * m[8];
  c[2] = m[1] * m[5] - m[2] * m[4];
  c[3] = m[5] * m[6] - m[3] * m[8];
  c[4] = m[0] * m[8] - m[2] * m[6];
  c[5] = m[2] * m[3] - m[0] * m[5];
  c[6] = m[3] * m[7] - m[4] * m[6];
  c[7] = m[1] * m[6] - m[0] * m[7];
  c[8] = m[0] * m[4] - m[1] * m[3];
  const double det = m[0] * c[0] + m[1] * c[3] + m[2] * c[6];
  if (det == 0.0) return false;
  for (int i = 0; i < 9; ++i) out[i] = c[i] / det;
  return true;
}

// Adjugate from the 2x2 minors of the upper and lower row pairs.
bool Invert4(const double* m, double* out) {
  // The s values come from rows 0 and 1, the c values from rows 2 and 3. In both, the digits 0 to
  // 5 stand for the column pairs 01, 02, 03, 12, 13 and 23, so s4 and c4 both use columns 1 and 3.
  // Keep this numbering when touching the terms below.
  const double s0 = m[0] * m[5] - m[4] * m[1], s1 = m[0] * m[6] - m[4] * m[2];
  const double s2 = m[0] * m[7] - m[4] * m[3], s3 = m[1] * m[6] - m[5] * m[2];
  const double s4 = m[1] * m[7] - m[5] * m[3], s5 = m[2] * m[7] - m[6] * m[3];
  const double c5 = m[10] * m[15] - m[14] * m[11], c4 = m[9] * m[15] - m[13] * m[11];
  const double c3 = m[9] * m[14] - m[13] * m[10], c2 = m[8] * m[15] - m[12] * m[11];
  const double c1 = m[8] * m[14] - m[12] * m[10], c0 = m[8] * m[13] - m[12] * m[9];
  double r[16];
  r[0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
  r[1] = -m[1] * c5 + m[2] * c4 - m[3] * c3;
  r[2] = m[13] * s5 - m[14] * s4 + m[15] * s3;
  r[3] = -m[9] * s5 + m[10] * s4 - m[11] * s3;
  r[4] = -m[4] * c5 + m[6] * c2 - m[7] * c1;
  r[5] = m[0] * c5 - m[2] * c2 + m[3] * c1;
  r[6] = -m[12] * s5 + m[14] * s2 - m[15] * s1;
  r[7] = m[8] * s5 - m[10] * s2 + m[11] * s1;
  r[8] = m[4] * c4 - m[5] * c2 + m[7] * c0;
  r[9] = -m[0] * c4 + m[1] * c2 - m[3] * c0;
  r[10] = m[12] * s4 - m[13] * s2 + m[15] * s0;
  r[11] = -m[8] * s4 + m[9] * s2 - m[11] * s0;
  r[12] = -m[4] * c3 + m[5] * c1 - m[6] * c0;
  r[13] = m[0] * c3 - m[1] * c1 + m[2] * c0;
  r[14] = -m[12] * s3 + m[13] * s1 - m[14] * s0;
  r[15] = m[8] * s3 - m[9] * s1 + m[10] * s0;
  // The source's first column against the adjugate's first row.
  const double det = m[0] * r[0] + m[4] * r[1] + m[8] * r[2] + m[12] * r[3];
  if (det == 0.0) return false;
  for (int i = 0; i < 16; ++i) out[i] = r[i] / det;
  return true;
}

}  // namespace

void MatrixSetDimension(int n) { g_dimension = n; }
int MatrixGetDimension() { return g_dimension; }

double* MatrixAlloc(int m) {
  // The product is formed in 64 bits: m = 50000 needs 2,500,000,000 elements, which a 32-bit int
  // cannot hold.
  return AllocDoubles(static_cast<long long>(m) * m, kMatrixAllocationRefused);
}
double* VectorAlloc(int m) { return AllocDoubles(m, kVectorAllocationRefused); }
void MatrixFree(double* p) { delete[] p; }

double MatrixDeterminant(const double* a) {
  const int n = g_dimension;
  // The recursion keeps one mask bit per row in an unsigned, which bounds n; sizes outside 1 to 31
  // return 0. The work grows with the factorial of n, so this suits small matrices.
  if (n <= 0 || n > 31) return 0.0;
  return DeterminantRec(a, n, 0u, 0);
}

// The shape comes from the arguments, columns first, and not from the current dimension, so
// rectangular arrays can be printed.
void MatrixPrint(const double* a, int columns, int rows) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) LogConsole("%3.6lf ", a[columns * r + c]);
    LogConsole("\n");
  }
}

void VectorPrint(const double* v) {
  for (int i = 0; i < g_dimension; ++i) LogConsole("%3.6lf ", v[i]);
  LogConsole("\n");
}

void MatrixTranspose(const double* source, double* destination) {
  const int n = g_dimension;
  // The whole transpose is built aside, because writing in place would overwrite elements still to
  // be read.
  std::vector<double> t(static_cast<size_t>(n) * n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) t[n * c + r] = source[n * r + c];
  for (int i = 0; i < n * n; ++i) destination[i] = t[i];
}

void MatrixMultiply(const double* a, const double* b, double* c) {
  const int n = g_dimension;
  // Each input element is used for n results, so the product is collected in t and copied out once
  // both inputs are finished with.
  std::vector<double> t(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += a[n * i + k] * b[n * k + j];
      t[n * i + j] = s;
    }
  for (int i = 0; i < n * n; ++i) c[i] = t[i];
}

void MatrixTimesVector(const double* a, const double* x, double* y) {
  const int n = g_dimension;
  std::vector<double> t(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) t[i] += a[n * i + k] * x[k];
  for (int i = 0; i < n; ++i) y[i] = t[i];
}

void MatrixAdd(const double* a, const double* b, double* c) {
  for (int i = 0; i < g_dimension * g_dimension; ++i) c[i] = a[i] + b[i];
}

void MatrixZero(double* a) {
  for (int i = 0; i < g_dimension * g_dimension; ++i) a[i] = 0.0;
}

void MatrixIdentity(double* a) {
  MatrixZero(a);
  for (int i = 0; i < g_dimension; ++i) a[g_dimension * i + i] = 1.0;
}

void MatrixCopy(const double* source, double* destination) {
  for (int i = 0; i < g_dimension * g_dimension; ++i) destination[i] = source[i];
}

// Off-diagonal elements are not read, so the result is the inverse only when the matrix is
// diagonal.
void MatrixInvertDiagonal(double* a) {
  for (int i = 0; i < g_dimension; ++i) a[g_dimension * i + i] = 1.0 / a[g_dimension * i + i];
}

bool MatrixInvert(const double* source, double* destination) {
  bool ok;
  switch (g_dimension) {
    case 2: ok = Invert2(source, destination); break;
    case 3: ok = Invert3(source, destination); break;
    case 4: ok = Invert4(source, destination); break;
    // Elimination reports its own failure, so this case returns directly and skips the message
    // below.
    default: return MatrixInvertGauss(source, destination);
  }
  if (!ok) LogConsole("%s", kMatrixNotInvertible);
  return ok;
}

bool MatrixInvertGauss(const double* source, double* destination) {
  const int n = g_dimension;
  if (n < 0) return false;  // no array has a negative size
  // The elimination runs on a work copy, so a singular source leaves the
  // destination as it was.
  std::vector<double> w(source, source + static_cast<size_t>(n) * n);
  std::vector<double> b(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) b[n * i + i] = 1.0;
  // Rows are not swapped. rowState[r] is the column that row r serves as pivot for, or -1 while it
  // is free, and pivotRow is the reverse map from column to row.
  std::vector<int> rowState(n, -1), pivotRow(n, -1);
  for (int c = 0; c < n; ++c) {
    int p = -1;
    // Takes the first free row with a nonzero entry, not the one with the largest.
    for (int r = 0; r < n && p < 0; ++r)
      if (rowState[r] == -1 && w[n * r + c] != 0.0) p = r;
    if (p < 0) {
      ErrorManagerPrint(VU_ERRMGR_LEVEL3, __LINE__, __FILE__, kMatrixPivotNotFound, c);
      return false;
    }
    rowState[p] = c;
    pivotRow[c] = p;
    for (int k = 0; k < n; ++k) {
      if (k == p || rowState[k] != -1 || w[n * k + c] == 0.0) continue;
      // Scaling row k by x makes its entry in column c equal to the pivot, so subtracting the
      // pivot row leaves 0 there. The same step on b keeps both sides matched. Columns before c
      // are already 0 in both rows, hence the start at j = c.
      const double x = w[n * p + c] / w[n * k + c];
      for (int j = c; j < n; ++j) w[n * k + j] = x * w[n * k + j] - w[n * p + j];
      for (int j = 0; j < n; ++j) b[n * k + j] = x * b[n * k + j] - b[n * p + j];
    }
  }
  // Back substitution runs from the last column, because a pivot row still has entries in later
  // columns, and the rows of b for those columns must be final before they are subtracted.
  // Dividing by the pivot comes last.
  for (int c = n - 1; c >= 0; --c) {
    const int r = pivotRow[c];
    for (int j = c + 1; j < n; ++j) {
      const double f = w[n * r + j];
      const int rj = pivotRow[j];
      for (int k = 0; k < n; ++k) b[n * r + k] -= f * b[n * rj + k];
    }
    const double d = w[n * r + c];
    for (int k = 0; k < n; ++k) b[n * r + k] /= d;
  }
  // Result row i sits in the row that was the pivot for column i. For {0, 2, 1, 3} column 0 takes
  // row 1 and column 1 takes row 0; b ends as {0.5, 0, -1.5, 1}, and reordering gives the inverse
  // {-1.5, 1, 0.5, 0}.
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) destination[n * i + k] = b[n * pivotRow[i] + k];
  return true;
}

void VectorZero(double* v) {
  for (int i = 0; i < g_dimension; ++i) v[i] = 0.0;
}
void VectorCopy(const double* source, double* destination) {
  for (int i = 0; i < g_dimension; ++i) destination[i] = source[i];
}
void VectorAdd(const double* a, const double* b, double* c) {
  for (int i = 0; i < g_dimension; ++i) c[i] = a[i] + b[i];
}
void VectorScale(const double* p, double s, double* q) {
  for (int i = 0; i < g_dimension; ++i) q[i] = s * p[i];
}
double VectorDot(const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < g_dimension; ++i) s += a[i] * b[i];
  return s;
}
double VectorNorm(const double* a) { return std::sqrt(VectorDot(a, a)); }
double VectorSquaredDistance(const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < g_dimension; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return s;
}
void VectorNormalize(const double* source, double* destination) {
  // The norm is taken before anything is written, so destination may be source.
  const double norm = VectorNorm(source);
  if (norm == 0.0) {
    VectorCopy(source, destination);
    return;
  }
  for (int i = 0; i < g_dimension; ++i) destination[i] = source[i] / norm;
}
double Square(double x) { return x * x; }

void Vec3dCrossProduct(const double a[3], const double b[3], double out[3]) {
  Vec3dCross(out, a, b);
}

void SphericalToCartesian(double longitude, double latitude, double out[3]) {
  // Latitude is measured from the xy plane, so pi/2 points along +z whatever the longitude.
  out[0] = std::cos(longitude) * std::cos(latitude);
  out[1] = std::sin(longitude) * std::cos(latitude);
  out[2] = std::sin(latitude);
}

double QuadrantAngle(double x, double y) {
  // Handled first to keep x out of the division; y = 0 falls on the -pi/2 side, so (0, 0) gives
  // -pi/2.
  if (x == 0.0) return y > 0.0 ? kMatrixPi / 2 : -kMatrixPi / 2;
  // The absolute value folds the point into the first quadrant, and the signs then place the
  // angle: (-1, 1) gives pi - pi/4 = 3pi/4, and (1, -1) gives 2pi - pi/4 = 7pi/4.
  const double a = std::atan(std::fabs(y / x));
  if (y >= 0.0) return x > 0.0 ? a : kMatrixPi - a;
  return x < 0.0 ? kMatrixPi + a : 2 * kMatrixPi - a;
}

void CartesianToSpherical(const double v[3], double& longitude, double& latitude) {
  longitude = QuadrantAngle(v[0], v[1]);
  // The horizontal length acts as x and the height as y. Off the z axis, a point below the plane
  // gets a latitude above 3pi/2 and not a negative one: (1, 0, -1) gives 7pi/4, whose sine and
  // cosine are those of -pi/4, so SphericalToCartesian still gives the same direction.
  latitude = QuadrantAngle(std::sqrt(v[0] * v[0] + v[1] * v[1]), v[2]);
}

float FloatModulo(float a, float b) {
  // Rounding the quotient down gives the result the sign of b, unlike fmod: (-1, 3) gives 2 and
  // (5, -3) gives -1.
  return a - b * std::trunc(std::floor(a / b));
}

void PerpendicularWithin(double out[3], double w[3], const double a[3], const double b[3]) {
  double c[3];
  Vec3dCross(c, a, b);
  // w is the unit normal of the plane of a and b, so w x a lies in that plane, at right angles to
  // a and as long as a. With a = (1, 0, 0) and b = (1, 1, 0), w is (0, 0, 1) and out (0, 1, 0).
  // Parallel inputs give a zero cross product, and both outputs are then zero.
  VectorNormalize(c, w);
  Vec3dCross(out, w, a);
}

void MatrixToEulerAngles(const double m[9], double& first, double& second, double& third) {
  // The dimension stays 3 after the call, so a caller working in another size must set it again.
  MatrixSetDimension(3);
  // The matrix is read as Rz(first) Ry(second) Rx(third), where cy is the absolute cosine of the
  // second angle. As it nears 0 the first and third turns share one axis and cannot be told apart;
  // the else branch then fixes third at 0 and takes the whole turn from m[1] and m[4].
  const double cy = std::sqrt(m[7] * m[7] + m[8] * m[8]);
  if (cy > 1.9073486328125e-6) {  // 2^-19
    first = std::atan2(m[3], m[0]);
    second = std::atan2(-m[6], cy);
    third = std::atan2(m[7], m[8]);
  } else {
    first = std::atan2(-m[1], m[4]);
    second = std::atan2(-m[6], cy);
    third = 0.0;
  }
}

void MatrixToEulerAnglesf(const double m[9], float& first, float& second, float& third) {
  double a, b, c;
  MatrixToEulerAngles(m, a, b, c);
  first = static_cast<float>(a);
  second = static_cast<float>(b);
  third = static_cast<float>(c);
}

void EulerfToMatrix3d(double out[9], float a, float b, float c) {
  const double c1 = std::cos(a), s1 = std::sin(a);
  const double c2 = std::cos(b), s2 = std::sin(b);
  const double c3 = std::cos(c), s3 = std::sin(c);
  const float fc1 = static_cast<float>(c1), fs1 = static_cast<float>(s1);
  const float fc2 = static_cast<float>(c2), fs2 = static_cast<float>(s2);
  const float fc3 = static_cast<float>(c3), fs3 = static_cast<float>(s3);
  const double C1 = fc1, S1 = fs1, C2 = fc2, S2 = fs2, C3 = fc3, S3 = fs3;
  // The product is Rz(a) Ry(-b) Rx(c), so b has the opposite sign to the second angle of
  // MatrixToEulerAngles: for b within a quarter turn, passing this matrix there gives back -b.
  out[0] = C1 * C2;
  out[1] = -S1 * C3 - S3 * S2 * C1;
  out[2] = S3 * S1 - C3 * S2 * C1;
  out[3] = S1 * C2;
  out[4] = C1 * C3 - S3 * S2 * S1;
  out[5] = -C1 * S3 - C3 * S2 * S1;
  out[6] = S2;
  out[7] = S3 * C2;
  out[8] = C2 * C3;
}

void RotationXToMatrix3d(double* out, float angle) {
  if (!out) return;
  // The angle is a float, so the float overloads of cos and sin run and the double elements carry
  // float precision. A positive quarter turn takes y to z; the Y form takes z to x, and the Z form
  // x to y.
  const double c = std::cos(angle), s = std::sin(angle);
  const double r[9] = {1, 0, 0, 0, c, -s, 0, s, c};
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

void RotationYToMatrix3d(double* out, float angle) {
  if (!out) return;
  const double c = std::cos(angle), s = std::sin(angle);
  const double r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

void RotationZToMatrix3d(double* out, float angle) {
  if (!out) return;
  const double c = std::cos(angle), s = std::sin(angle);
  const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

// --- fixed-size routines ---------------------------------------------------

void MatrixToQuaternion(const double m[9], double q[4]) { QuatdFromMatrix3(q, m); }

void QuatfSlerp(float out[4], const float a[4], const float b[4], double t) {
  float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  float sign = 1.0f;
  // q and -q are the same rotation, so a negative dot product flips b to follow the shorter arc.
  if (d < 0.0f) {
    d = -d;
    sign = -1.0f;
  }
  double wa, wb;
  // Close to 1 the sine nears 0 and the division would lose its meaning, so plain linear weights
  // serve. The same test keeps a dot product rounded above 1 away from acos, which would return
  // NaN.
  if (1.0f - d > 0.00001f) {
    const float theta = std::acos(d);
    const float s = std::sin(theta);
    wa = std::sin((1.0 - t) * theta) / s;
    wb = sign * std::sin(t * theta) / s;
  } else {
    wa = 1.0 - t;
    wb = sign * t;
  }
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = static_cast<float>(wa * a[i] + wb * b[i]);
  // Linear weights cut across the arc and shorten the result, so the length is restored here.
  QuatfNormalize(r);
  for (int i = 0; i < 4; ++i) out[i] = r[i];
}

void QuatfCompose(float out[4], const float a[4], const float b[4]) {
  // The components go to locals first because each one reads both inputs in full. The product is
  // not commutative: (1, 0, 0, 0) times (0, 1, 0, 0) gives z = 1, and the swapped order z = -1.
  const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

void QuatfComposeInverse(float out[4], const float a[4], const float b[4]) {
  // The conjugate equals the inverse only for a unit a; the result r then satisfies a r = b, the
  // turn that leads from a to b.
  const float conj[4] = {-a[0], -a[1], -a[2], a[3]};
  QuatfCompose(out, conj, b);
}

namespace {
// Shared by the four wrappers below. A zero length returns before the division; otherwise (3, 4)
// becomes (0.6, 0.8) and 5 is returned.
template <class T, int N>
T NormalizeN(T* v) {
  T s = 0;
  for (int i = 0; i < N; ++i) s += v[i] * v[i];
  const T length = std::sqrt(s);
  if (length == T(0)) return T(0);
  for (int i = 0; i < N; ++i) v[i] /= length;
  return length;
}
}  // namespace

float QuatfNormalize(float q[4]) { return NormalizeN<float, 4>(q); }
float Vec2fNormalize(float v[2]) { return NormalizeN<float, 2>(v); }
double Vec2dNormalize(double v[2]) { return NormalizeN<double, 2>(v); }
float Vec3fNormalize(float v[3]) { return NormalizeN<float, 3>(v); }

void Vec3dCopy(double destination[3], const double source[3]) {
  for (int i = 0; i < 3; ++i) destination[i] = source[i];
}

float Vec3fDistance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Vec2fDistance(const float a[2], const float b[2]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return std::sqrt(dx * dx + dy * dy);
}

void Vec3fLerp(float out[3], const float a[3], const float b[3], double t) {
  // t is not clamped, so values outside 0 to 1 extrapolate. The weights are double, and only the
  // sum is rounded to float.
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((1.0 - t) * a[i] + t * b[i]);
}

void Vec3dLerp(double out[3], const double a[3], const double b[3], double t) {
  for (int i = 0; i < 3; ++i) out[i] = (1.0 - t) * a[i] + t * b[i];
}

void QuatfFromRotationVector(float out[4], const float v[3]) {
  const float vx = v[0], vy = v[1], vz = v[2];
  const float theta = std::sqrt(vx * vx + vy * vy + vz * vz);
  if (theta == 0.0f) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    return;
  }
  // Very small angles use the start of the series of sin(theta) / theta. Since v holds half the
  // turn, (0, 0, pi/4) becomes about (0, 0, 0.7071, 0.7071), a quarter turn about z.
  const float k = theta > 1e-7f ? std::sin(theta) / theta : 1.0f - theta * theta / 6.0f;
  out[0] = k * vx;
  out[1] = k * vy;
  out[2] = k * vz;
  out[3] = std::cos(theta);
}

void QuatfToRotationVector(float out[3], const float q[4]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float s = std::sqrt(x * x + y * y + z * z);
  if (s == 0.0f) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  // atan2 depends only on the ratio of s to w, and dividing by s removes the length, so a positive
  // scale of q does not matter: (0, 0, 2, 2) gives (0, 0, pi/4). A negative w gives an angle above
  // pi/2, so q and -q yield different vectors.
  const float a = w != 0.0f ? std::atan2(s, w) : static_cast<float>(kMatrixPi / 2);
  out[0] = a / s * x;
  out[1] = a / s * y;
  out[2] = a / s * z;
}
