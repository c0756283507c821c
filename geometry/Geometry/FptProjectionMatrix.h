#pragma once
// Camera projection record: a pinhole camera (intrinsics and image size) and a
// rigid pose from object to camera coordinates, Xc = R X + T, camera looking
// along +z, image y downwards. Copied by value.
//
// Euler form (radians): R = Rz(-az) Ry(-ay) Rx(-ax) = (Rx(ax) Ry(ay) Rz(az))^T,
// the parameterisation the pose refinement works in.

#include <cmath>
#include <cstdio>
#include <string>

#include "core/Config/vuCameraParameters.h"

class FptProjectionMatrix {
 public:
  /// OpenGL planes of a new record, in the units of T.
  static constexpr double kDefaultNearPlane = 0.1;
  static constexpr double kDefaultFarPlane = 800.0;

  /// Full intrinsics record: the values as set and the current values after
  /// rescaling. Zeroed until SetCamera or SetCameraFromRecord.
  vusCameraParameters camera;
  // Current intrinsics in pixels, used by every projection, and their values
  // when the camera was last set.
  double cx = 0.0, cy = 0.0, fx = 0.0, fy = 0.0;
  double cx0 = 0.0, cy0 = 0.0, fx0 = 0.0, fy0 = 0.0;
  double R[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  ///< object to camera, row-major; zero until set
  double T[3] = {0, 0, 0};
  double C[3] = {0, 0, 0};  ///< camera centre in object coordinates (UpdateCameraCenter)
  int width = 0, height = 0;
  int width0 = 0, height0 = 0;
  double depthRow[4] = {0, 0, 1, 0};
  double nearPlane = kDefaultNearPlane;
  double farPlane = kDefaultFarPlane;
  std::string name;

  /// Rotation of the three angles (convention above).
  static void EulerToRotation(double ax, double ay, double az, double out[9]) {
    const double sx = std::sin(ax), cxa = std::cos(ax);
    const double sy = std::sin(ay), cya = std::cos(ay);
    const double sz = std::sin(az), cza = std::cos(az);
    out[0] = cza * cya;
    out[1] = sy * sx * cza + cxa * sz;
    out[2] = sx * sz - cza * sy * cxa;
    out[3] = -cya * sz;
    out[4] = cxa * cza - sz * sy * sx;
    out[5] = sz * sy * cxa + sx * cza;
    out[6] = sy;
    out[7] = -sx * cya;
    out[8] = cxa * cya;
  }
  /// Angles of a rotation (convention above); at |r22|, |r21| < 1e-6 the whole
  /// turn goes into ax, ay = +-pi/2 and az = 0.
  static void RotationToEuler(const double r[9], double& ax, double& ay, double& az) {
    if (std::fabs(r[8]) < 1e-6 && std::fabs(r[7]) < 1e-6) {
      ax = std::atan2(r[5], r[4]);
      ay = (r[6] > 0.0) ? 1.5707963267948966 : -1.5707963267948966;
      az = 0.0;
    } else {
      ax = std::atan2(-r[7], r[8]);
      ay = std::atan2(r[6], std::sqrt(r[0] * r[0] + r[3] * r[3]));
      az = std::atan2(-r[3], r[0]);
    }
  }
  /// Angles of a 4x4 row-major rigid transform and its translation column.
  static void PoseMatrixToEuler(const double m[16], double angles[3], double translation[3]);
  /// 4x4 row-major [R T; 0 0 0 1] of the angles and translation.
  static void EulerToPoseMatrix(const double angles[3], const double translation[3], double out[16]);

  // Camera.
  /// Copies the whole record, then cx..fy, cx0..fy0, the sizes and the sizes
  /// as set from its current values.
  void SetCamera(const vusCameraParameters& parameters);
  /// The camera's current values from a parameter set, then as SetCamera.
  void SetCameraFromRecord(const vusCameraParameterSet& set);
  /// Rescales the camera from its values as set to the size (truncated), then
  /// refreshes cx, cy, fx, fy, width and height only; the current values.
  const vusCameraParameterSet& SetImageSize(double newWidth, double newHeight);
  const vusCameraParameterSet& GetCurrentCamera() const { return camera.current; }

  // Pose.
  void SetPose(const double rotation[9], const double translation[3]) {
    for (int i = 0; i < 9; ++i) R[i] = rotation[i];
    for (int i = 0; i < 3; ++i) T[i] = translation[i];
  }
  void GetPose(double rotation[9], double translation[3]) const {
    for (int i = 0; i < 9; ++i) rotation[i] = R[i];
    for (int i = 0; i < 3; ++i) translation[i] = T[i];
  }
  /// T = (x, y, z), R from the angles.
  void SetPoseEuler(double x, double y, double z, double ax, double ay, double az) {
    T[0] = x;
    T[1] = y;
    T[2] = z;
    EulerToRotation(ax, ay, az, R);
  }
  /// T and the angles of R.
  void GetPositionEuler(double& x, double& y, double& z, double& ax, double& ay, double& az) const {
    x = T[0];
    y = T[1];
    z = T[2];
    RotationToEuler(R, ax, ay, az);
  }
  void GetEuler(double angles[3], double translation[3]) const;
  /// Position then angles of the inverse transform (the camera in the object frame).
  void GetInversePoseEuler(double out[6]) const;
  /// Stores the inverse of the first-person pose (position, then angles);
  /// 0 when the inversion meets a zero pivot (the pose is kept), else 1.
  int SetFpsPose(const double pose[6]);
  void SetPoseFromFloats(const float row0[3], const float row1[3], const float row2[3],
                         const float translation[3]);
  void SetOrientationEuler(double ax, double ay, double az) { EulerToRotation(ax, ay, az, R); }
  void SetPosition(double x, double y, double z) {
    T[0] = x;
    T[1] = y;
    T[2] = z;
  }
  void MoveX(double d) { T[0] += d; }
  void MoveY(double d) { T[1] += d; }
  void MoveZ(double d) { T[2] += d; }
  void RotateX(double d);
  void RotateY(double d);
  void RotateZ(double d);
  void ResetRotation();
  void ResetTranslation();
  /// Copies R and T of another record.
  void CopyPose(const FptProjectionMatrix& other);
  /// C := -R^T T.
  void UpdateCameraCenter();
  /// Six floats: ax, ay, az, then T.
  void GetOutputPose(float out[6]) const;
  /// Pixel of an object point; no test of the depth.
  void Project(double& u, double& v, double X, double Y, double Z) const;
  /// P = K [R | T], 3x4 row-major.
  void GetCameraMatrix(double out[12]) const;
  /// Ray through pixel (u, v) in object coordinates: the camera centre and a
  /// unit direction. Nothing is written when K R is singular.
  void GetViewRay(double origin[3], double direction[3], double u, double v) const;

  // OpenGL (the current context of the calling thread).
  /// Stores the planes, then loads the projection of that viewport.
  void LoadGLProjection(int viewportWidth, int viewportHeight, double nearValue, double farValue);
  /// Loads the pose (re-orthonormalised through its angles) as the model-view matrix.
  void LoadGLModelView() const;
  /// Both matrices in OpenGL (column) order, from the record's own size and
  /// planes, without touching OpenGL.
  void GetGLMatrices(double modelView[16], double projection[16]) const;

  // Text.
  /// The keyframe text form: name, "0" and "-1" on lines of their own, then
  /// C, the rows of R and T on one line.
  void WritePoseText(FILE* file, const char* poseName) const;
  /// Reads that form back (name, a number, a second one unless the first is
  /// -1, then C, R and T); false, the pose untouched, when anything is missing.
  bool ReadPoseText(FILE* file);
  /// The 15 numbers of a pose line (C, rows of R, T); true only when all 15 were read.
  bool ParsePoseLine(const char* text);
  /// T, C and R at info level.
  void DumpToLog() const;

 private:
  void RefreshIntrinsics();
};

/// 4x4 row-major inverse by Gauss-Jordan elimination with partial pivoting;
/// 0 as soon as a pivot is exactly zero (out not written), else 1.
int Matrix4dInverse(double out[16], const double m[16]);
/// M := [[sx, 0, -a], [0, sy, -b], [0, 0, 1]] M for a 3x4 row-major M.
void NormalizedDeviceTransform(double m[12], double a, double b, double sx, double sy);
/// The OpenGL projection (column order) of the intrinsics for a viewport of
/// width x height and the planes: the depth depthRow yields (z by default)
/// reaches -1 at the near plane and +1 at the far plane. Planes that are not
/// 0 < near < far (finite) give way to the defaults.
void BuildGLProjection(double out[16], double fx, double fy, double cx, double cy, int width,
                       int height, double nearValue, double farValue, const double depthRow[4]);
/// out (rows x inner) times (inner x columns), row-major; out must not alias.
void MatrixMultiplyd(double* out, const double* a, const double* b, int rows, int inner,
                     int columns);
/// Copies n doubles; zeros when source is null.
void CopyDoubles(double* destination, const double* source, int n);

