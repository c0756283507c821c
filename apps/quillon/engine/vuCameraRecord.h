#pragma once
// quillon's camera records: the full camera model that the CAMERA section and
// the lens-distortion camera use, the short pinhole record that keyframe
// descriptions carry, and the pair of models (as configured, as used at the
// current frame size) that a tracking context and a detector hold.
// Sizes and intrinsics are in pixels; fields of view and ROT in radians.
// Records compare equal when every real is within VU_CAMERA_RECORD_TOLERANCE.
// Operations taking records by pointer answer false, changing nothing, when one
// is missing.

#include <cstdint>

class FptProjectionMatrix;

constexpr double VU_CAMERA_RECORD_TOLERANCE = 0.00001;

/// Indices in vusCameraModel::parameters.
enum : int32_t {
  VU_CAMERA_P1 = 0,
  VU_CAMERA_P2 = 1,
  VU_CAMERA_FX = 2,
  VU_CAMERA_FY = 3,
  VU_CAMERA_ROT = 4,
  VU_CAMERA_PARAMETER_COUNT = 10,
};

struct vusCameraModel {
  int32_t width = 0;
  int32_t height = 0;
  double principalX = 0.0;
  double principalY = 0.0;
  double focalX = 0.0;  ///< current focal lengths
  double focalY = 0.0;
  int32_t modelId = 0;
  double a1 = 0.0;  ///< radial distortion
  double a2 = 0.0;
  double parameters[VU_CAMERA_PARAMETER_COUNT] = {};  ///< P1, P2, FX, FY, ROT, five more
  float fovX = 0.0f;
  float fovY = 0.0f;
  float fovXOffset = 0.0f;
  float fovYOffset = 0.0f;
  float frontClippingPlane = 0.0f;
  float backClippingPlane = 0.0f;
  float zoom = 0.0f;
  float focus = 0.0f;
  int32_t flags = 0;

  /// 320 by 240, or the default capture section's size where it is not 0;
  /// principal point in the middle; focal lengths, FX and FY for a 60 degree
  /// horizontal field of view (computed in single precision).
  static bool Reset(vusCameraModel* model);
  static bool Copy(vusCameraModel* destination, const vusCameraModel* source);
  static bool IsEqual(const vusCameraModel* a, const vusCameraModel* b);
  /// width / (2 tan 30 degrees) with the float rounding of the default.
  static double DefaultFocal(int32_t width);
};

struct vusPinholeCamera {
  int32_t width = 0;
  int32_t height = 0;
  double principalX = 0.0;
  double principalY = 0.0;
  double focalX = 0.0;
  double focalY = 0.0;

  /// Size and principal point of the model, focal lengths from its FX and FY.
  static bool FromModel(vusPinholeCamera* camera, const vusCameraModel* model);
  /// Resets the model, then takes size, principal point and focal lengths
  /// (current ones and FX, FY) from the camera.
  static bool SetModel(vusCameraModel* model, const vusPinholeCamera* camera);
  static bool Copy(vusPinholeCamera* destination, const vusPinholeCamera* source);
  static bool IsEqual(const vusPinholeCamera* a, const vusPinholeCamera* b);
  /// Against the model's size, current focal lengths and principal point.
  static bool IsEqualToModel(const vusPinholeCamera* camera, const vusCameraModel* model);
};

/// quillon's camera parameters of a tracking context: the configured model
/// and the current one, rescaled to the frame size in use.
struct vusCameraModelPair {
  vusCameraModel configured;
  vusCameraModel current;

  /// Both records become the model.
  void Set(const vusCameraModel& model);
  void Copy(const vusCameraModelPair& other);
  /// current := configured at the new size (whole pixels): principal point,
  /// FX and the current focal x scale with the width, y ones with the height.
  /// A configured size of 0 leaves that axis unscaled.
  void Rescale(int32_t width, int32_t height);
  /// True when the current records differ.
  bool IsDifferentCurrent(const vusCameraModelPair& other) const;
};

/// A projection record's camera from a pinhole record: both of its camera sets
/// (as set and current) take the camera's size, principal point and focal
/// lengths, and so do its intrinsics and sizes, current and as set.
void SetProjectionCameraFromPinhole(FptProjectionMatrix& record, const vusPinholeCamera& camera);

/// |a - b| <= VU_CAMERA_RECORD_TOLERANCE.
bool CameraValuesEqual(double a, double b);
