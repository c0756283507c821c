/*
 * Keeps a pinhole camera and a rigid pose together and converts them between matrix, Euler,
 * pixel-ray, OpenGL and text forms. Setting or resizing the camera goes through the camera record
 * and then refreshes the plain intrinsics that projection, view rays and the OpenGL matrices read.
 * Pose edits write R and T directly. C is a separate stored value: none of the pose edits here
 * refresh it, so UpdateCameraCenter has to run after them before C is written out or logged. The
 * free functions at the end supply the row-major matrix arithmetic, which is transposed only when
 * a result goes to OpenGL.
 */
#include "geometry/Geometry/FptProjectionMatrix.h"

#include <GL/gl.h>

#include <cmath>
#include <utility>

#include "core/Log/vuLog.h"
#include "geometry/Geometry/vuRotation.h"

namespace {

// Pose names are single words of at most 259 characters.
constexpr int kPoseNameCapacity = 259;
// The width must equal kPoseNameCapacity; the buffer in ReadPoseText has one more character for
// the terminator.
constexpr char kPoseNameFormat[] = "%259s";

}  // namespace

// Reads only the upper three rows; the bottom row is taken to be 0 0 0 1 and is not checked.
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

// Goes through the angles, so R is rebuilt orthonormal on each call. ax is the factor nearest the
// object point, so the turn is about the object's own x axis; T stays and C becomes stale.
void FptProjectionMatrix::RotateX(double d) {
  double a[3];
  RotationToEuler(R, a[0], a[1], a[2]);
  EulerToRotation(a[0] + d, a[1], a[2], R);
}

// The angle ay is read back within a quarter turn either side of zero: an ay of 100 degrees
// returns as 80, with ax and az each shifted by half a turn. The rotation is the same, but the
// next step starts from those angles.
void FptProjectionMatrix::RotateY(double d) {
  double a[3];
  RotationToEuler(R, a[0], a[1], a[2]);
  EulerToRotation(a[0], a[1] + d, a[2], R);
}

// az is the outermost factor, so this turns about the camera's z direction rather than an object
// axis.
void FptProjectionMatrix::RotateZ(double d) {
  double a[3];
  RotationToEuler(R, a[0], a[1], a[2]);
  EulerToRotation(a[0], a[1], a[2] + d, R);
}

void FptProjectionMatrix::ResetRotation() {
  // Indices 0, 4 and 8 are the diagonal of the 3x3.
  for (int i = 0; i < 9; ++i) R[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

void FptProjectionMatrix::ResetTranslation() { T[0] = T[1] = T[2] = 0.0; }

// Intrinsics, C, planes and name stay those of this record.
void FptProjectionMatrix::CopyPose(const FptProjectionMatrix& other) {
  for (int i = 0; i < 9; ++i) R[i] = other.R[i];
  for (int i = 0; i < 3; ++i) T[i] = other.T[i];
}

void FptProjectionMatrix::UpdateCameraCenter() {
  // R[i], R[3 + i] and R[6 + i] form column i, which is row i of the transpose. The transpose
  // stands in for the inverse, so R must be orthonormal. With R the identity and T = (1, 2, 3), C
  // is (-1, -2, -3).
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
  // Equals fx * x / z + cx: with fx = 500, cx = 320, x = 1 and z = 2 this is (500 + 640) / 2 =
  // 570. A point behind the camera still yields a pixel, so callers check depth themselves.
  u = (fx * x + cx * z) / z;
  v = (fy * y + cy * z) / z;
}


// ---------------------------------------------------------------------------
// Camera

void FptProjectionMatrix::RefreshIntrinsics() {
  const vusCameraParameterSet& c = camera.current;
  cx = c.px;
  cy = c.py;
  fx = c.fx;
  fy = c.fy;
  width = c.width;
  height = c.height;
}

void FptProjectionMatrix::SetCamera(const vusCameraParameters& parameters) {
  camera.Copy(parameters);
  RefreshIntrinsics();
  // Taken after the refresh, so these hold the new camera's values; SetImageSize later leaves them
  // alone.
  cx0 = cx;
  cy0 = cy;
  fx0 = fx;
  fy0 = fy;
  width0 = width;
  height0 = height;
}

void FptProjectionMatrix::SetCameraFromRecord(const vusCameraParameterSet& set) {
  // Starting from the present record keeps whatever it holds besides the current set.
  vusCameraParameters parameters = camera;
  parameters.current = set;
  SetCamera(parameters);
}

const vusCameraParameterSet& FptProjectionMatrix::SetImageSize(double newWidth, double newHeight) {
  camera.Rescale(newWidth, newHeight);
  RefreshIntrinsics();
  // The reference points into this record, so later camera changes show through it.
  return camera.current;
}

// ---------------------------------------------------------------------------
// Pose

void FptProjectionMatrix::GetInversePoseEuler(double out[6]) const {
  // The inverse of a rigid pose is R^T with -R^T T. The position is computed afresh instead of
  // read from C, so it is right even when C is stale. The output has the layout SetFpsPose takes,
  // position first, unlike GetOutputPose.
  double rt[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rt[3 * r + c] = R[3 * c + r];
  for (int i = 0; i < 3; ++i) out[i] = -(rt[3 * i] * T[0] + rt[3 * i + 1] * T[1] + rt[3 * i + 2] * T[2]);
  RotationToEuler(rt, out[3], out[4], out[5]);
}

int FptProjectionMatrix::SetFpsPose(const double pose[6]) {
  double m[16], inverse[16];
  // The angles sit at pose[3] to pose[5], the position before them. With zero angles and position
  // (1, 2, 3), R becomes the identity and T (-1, -2, -3).
  EulerToPoseMatrix(pose + 3, pose, m);
  if (!Matrix4dInverse(inverse, m)) return 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[3 * r + c] = inverse[4 * r + c];
    T[r] = inverse[4 * r + 3];
  }
  return 1;
}

void FptProjectionMatrix::SetPoseFromFloats(const float row0[3], const float row1[3],
                                            const float row2[3], const float translation[3]) {
  for (int c = 0; c < 3; ++c) {
    R[c] = row0[c];
    R[3 + c] = row1[c];
    R[6 + c] = row2[c];
    T[c] = translation[c];
  }
}

// ---------------------------------------------------------------------------
// Projection and rays

void FptProjectionMatrix::GetCameraMatrix(double out[12]) const {
  const double k[9] = {fx, 0, cx, 0, fy, cy, 0, 0, 1};
  const double rt[12] = {R[0], R[1], R[2], T[0], R[3], R[4], R[5], T[1], R[6], R[7], R[8], T[2]};
  MatrixMultiplyd(out, k, rt, 3, 3, 4);
}

void FptProjectionMatrix::GetViewRay(double origin[3], double direction[3], double u,
                                     double v) const {
  double p[12];
  GetCameraMatrix(p);
  // Splits P into its left 3x3 part, K R, and its last column, K T. The centre is the point P maps
  // to zero, so it solves K R X = -K T.
  const double m[9] = {p[0], p[1], p[2], p[4], p[5], p[6], p[8], p[9], p[10]};
  double inverse[9];
  // Callers must preset origin and direction if they need to detect this case.
  if (Matrix3dInverse(inverse, m) == 0.0) return;
  const double t[3] = {-p[3], -p[7], -p[11]};
  const double pixel[3] = {u, v, 1.0};
  Matrix3dTimesVector(origin, inverse, t);
  // Before scaling, this vector has camera depth 1, so the ray points forward into the view.
  Matrix3dTimesVector(direction, inverse, pixel);
  const double length =
      std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  if (length != 0.0)
    for (int i = 0; i < 3; ++i) direction[i] /= length;
}

// ---------------------------------------------------------------------------
// OpenGL

namespace {

/// The rotation re-derived from its angles, as a 4x4 in OpenGL order.
void GLModelView(const double r[9], const double t[3], double out[16]) {
  // Passing through the angles removes any drift from orthonormality that R has picked up.
  double m[16] = {r[0], r[1], r[2], t[0], r[3], r[4], r[5], t[1],
                  r[6], r[7], r[8], t[2], 0,    0,    0,    1};
  double angles[3], translation[3], rebuilt[16];
  FptProjectionMatrix::PoseMatrixToEuler(m, angles, translation);
  FptProjectionMatrix::EulerToPoseMatrix(angles, translation, rebuilt);
  Matrix4dTranspose(out, rebuilt);
}

}  // namespace

void FptProjectionMatrix::LoadGLProjection(int viewportWidth, int viewportHeight, double nearValue,
                                           double farValue) {
  // Stored as given, even when BuildGLProjection falls back to its defaults; GetGLMatrices reuses
  // them later. The viewport size is not stored.
  nearPlane = nearValue;
  farPlane = farValue;
  double projection[16];
  BuildGLProjection(projection, fx, fy, cx, cy, viewportWidth, viewportHeight, nearPlane,
                    farPlane, depthRow);
  float single[16];
  for (int i = 0; i < 16; ++i) single[i] = static_cast<float>(projection[i]);
  // The matrix mode is left at projection, so callers select the mode they need next.
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(single);
}

void FptProjectionMatrix::LoadGLModelView() const {
  double modelView[16];
  GLModelView(R, T, modelView);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(modelView);
}

void FptProjectionMatrix::GetGLMatrices(double modelView[16], double projection[16]) const {
  GLModelView(R, T, modelView);
  BuildGLProjection(projection, fx, fy, cx, cy, width, height, nearPlane, farPlane, depthRow);
}

// ---------------------------------------------------------------------------
// Text

void FptProjectionMatrix::WritePoseText(FILE* file, const char* poseName) const {
  if (!file) return;
  // The name must be one non-empty word for ReadPoseText to recover it.
  std::fprintf(file, "%s\n0\n-1\n", poseName ? poseName : "");
  const double* groups[5] = {C, R, R + 3, R + 6, T};
  // Values carry six decimals, so an R read back is orthonormal only to about that precision. C is
  // written as stored.
  for (int g = 0; g < 5; ++g)
    for (int i = 0; i < 3; ++i)
      std::fprintf(file, (g == 4 && i == 2) ? "%lf\n" : "%lf ", groups[g][i]);
}

bool FptProjectionMatrix::ReadPoseText(FILE* file) {
  if (!file) return false;
  char word[kPoseNameCapacity + 1];
  int first = 0, second = 0;
  if (std::fscanf(file, kPoseNameFormat, word) != 1 || std::fscanf(file, "%d", &first) != 1)
    return false;
  // WritePoseText puts 0 and then -1, so both are consumed here; a file with -1 straight after the
  // name goes on to the numbers.
  if (first != -1 && std::fscanf(file, "%d", &second) != 1) return false;
  double values[15];
  for (double& value : values)
    if (std::fscanf(file, "%lf", &value) != 1) return false;
  // Members change only from here on, once all 15 values are in. The file position has moved even
  // when an earlier step failed.
  name = word;
  CopyDoubles(C, values, 3);
  CopyDoubles(R, values + 3, 9);
  CopyDoubles(T, values + 12, 3);
  return true;
}

bool FptProjectionMatrix::ParsePoseLine(const char* text) {
  if (!text) return false;
  double values[15];
  const int read = std::sscanf(
      text, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &values[0], &values[1],
      &values[2], &values[3], &values[4], &values[5], &values[6], &values[7], &values[8],
      &values[9], &values[10], &values[11], &values[12], &values[13], &values[14]);
  // An empty text or 14 numbers fails with the pose untouched; text after the fifteenth number is
  // ignored.
  if (read != 15) return false;
  CopyDoubles(C, values, 3);
  CopyDoubles(R, values + 3, 9);
  CopyDoubles(T, values + 12, 3);
  return true;
}

void FptProjectionMatrix::DumpToLog() const {
  VU_LOG_INFO("\n%lf %lf %lf\n", T[0], T[1], T[2]);
  VU_LOG_INFO("%lf %lf %lf \n", C[0], C[1], C[2]);
  VU_LOG_INFO("%lf %lf %lf ", R[0], R[1], R[2]);
  VU_LOG_INFO("%lf %lf %lf ", R[3], R[4], R[5]);
  VU_LOG_INFO("%lf %lf %lf \n", R[6], R[7], R[8]);
}

// ---------------------------------------------------------------------------
// Free functions

int Matrix4dInverse(double out[16], const double m[16]) {
  // Working on copies lets out and m be the same array.
  double a[16], inv[16];
  CopyDoubles(a, m, 16);
  for (int i = 0; i < 16; ++i) inv[i] = (i % 5 == 0) ? 1.0 : 0.0;
  for (int col = 0; col < 4; ++col) {
    // Matrix4dPivotRows: the largest magnitude below, ties to the later row.
    int pivot = col;
    for (int row = col + 1; row < 4; ++row)
      if (std::fabs(a[4 * row + col]) >= std::fabs(a[4 * pivot + col])) pivot = row;
    if (pivot != col) {
      for (int k = 0; k < 4; ++k) {
        std::swap(a[4 * col + k], a[4 * pivot + k]);
        std::swap(inv[4 * col + k], inv[4 * pivot + k]);
      }
    }
    const double p = a[4 * col + col];
    // Only an exact zero is refused; a nearly singular matrix passes and yields very large
    // entries.
    if (p == 0.0) return 0;
    // p was saved first because this loop overwrites the pivot itself with 1.
    for (int k = 0; k < 4; ++k) {
      a[4 * col + k] /= p;
      inv[4 * col + k] /= p;
    }
    // Clears the column above the pivot as well as below, so no back substitution is needed.
    for (int row = 0; row < 4; ++row) {
      if (row == col) continue;
      const double f = a[4 * row + col];
      if (f == 0.0) continue;
      for (int k = 0; k < 4; ++k) {
        a[4 * row + k] -= f * a[4 * col + k];
        inv[4 * row + k] -= f * inv[4 * col + k];
      }
    }
  }
  CopyDoubles(out, inv, 16);
  return 1;
}

void NormalizedDeviceTransform(double m[12], double a, double b, double sx, double sy) {
  const double n[9] = {sx, 0, -a, 0, sy, -b, 0, 0, 1};
  // A separate buffer is needed because the product must not be written over its own input.
  double result[12];
  MatrixMultiplyd(result, n, m, 3, 3, 4);
  CopyDoubles(m, result, 12);
}

void BuildGLProjection(double out[16], double fx, double fy, double cx, double cy, int width,
                       int height, double nearValue, double farValue, const double depthRow[4]) {
  double k[12] = {fx, 0, cx, 0, 0, fy, cy, 0, 0, 0, 1, 0};
  // Maps pixel u to 2u / width - 1: for a width of 640, u = 0 gives -1, 320 gives 0 and 640 gives
  // 1. Width and height must not be zero.
  NormalizedDeviceTransform(k, 1.0, 1.0, 2.0 / width, 2.0 / height);
  // Depth q = depthRow . (x, y, z, 1) in camera coordinates; with clip w = z
  // the device depth is a - b/z, -1 at the near plane and +1 at the far one
  // when q is z: nearer and farther points are clipped.
  if (!(nearValue > 0.0 && farValue > nearValue && std::isfinite(farValue))) {
    // The negated test also catches NaN planes. Both planes are replaced together, and only in
    // these local copies.
    nearValue = FptProjectionMatrix::kDefaultNearPlane;
    farValue = FptProjectionMatrix::kDefaultFarPlane;
  }
  // With planes 1 and 3, a = 2 and b = 3: depth 1 gives 2 - 3 = -1 and depth 3 gives 2 - 1 = 1.
  const double a = (farValue + nearValue) / (farValue - nearValue);
  const double b = 2.0 * farValue * nearValue / (farValue - nearValue);
  // The second row is negated because image y runs down while OpenGL's runs up. The last row is
  // still (0, 0, 1, 0), which makes clip w the camera depth.
  const double rows[16] = {k[0],
                           k[1],
                           k[2],
                           k[3],
                           -k[4],
                           -k[5],
                           -k[6],
                           -k[7],
                           a * depthRow[0],
                           a * depthRow[1],
                           a * depthRow[2],
                           a * depthRow[3] - b,
                           k[8],
                           k[9],
                           k[10],
                           k[11]};
  Matrix4dTranspose(out, rows);
}

void MatrixMultiplyd(double* out, const double* a, const double* b, int rows, int inner,
                     int columns) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      double sum = 0.0;
      // Rows of a are inner long and rows of b are columns long; swapping the two strides would
      // read the wrong elements.
      for (int k = 0; k < inner; ++k) sum += a[inner * r + k] * b[columns * k + c];
      out[columns * r + c] = sum;
    }
}

void CopyDoubles(double* destination, const double* source, int n) {
  // Nothing is written when n is zero or negative.
  for (int i = 0; i < n; ++i) destination[i] = source ? source[i] : 0.0;
}
