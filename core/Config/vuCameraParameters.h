#pragma once
// Camera intrinsics: a lens model, the image size they hold for and eight
// reals (principal point, focal lengths, two radial and two tangential
// distortion coefficients). vusCameraParameters keeps two sets: as calibrated
// and as currently used, rescaled to the image size in use.

#include <cstdint>

/// Camera model codes: positions in the model name table.
enum : int32_t {
  VU_CAMERA_MODEL_CALGEN3_HIGH_DIST = 0,
  VU_CAMERA_MODEL_VUCAM_MODEL1 = 1,
  VU_CAMERA_MODEL_VUCAM_MODEL2 = 2,
  VU_CAMERA_MODEL_VUCAM_MODEL3 = 3,
  VU_CAMERA_MODEL_USERCAM_MODEL1 = 4,
  VU_CAMERA_MODEL_USERCAM_MODEL2 = 5,
  VU_CAMERA_MODEL_USERCAM_MODEL3 = 6,
  VU_CAMERA_MODEL_USERCAM_MODEL4 = 7,
  VU_CAMERA_MODEL_OPENCV_0 = 8,
  VU_CAMERA_MODEL_COUNT = 9,
};

/// The name of a model code ("CALGEN3_HIGH_DIST" ... "OPENCV_0"); null outside 0..8.
const char* CameraModelName(int32_t code);

/// One set of intrinsics; sizes and the reals are in pixels of that size.
struct vusCameraParameterSet {
  int32_t model = 0;
  int32_t width = 0;
  int32_t height = 0;
  double px = 0.0;  ///< principal point
  double py = 0.0;
  double fx = 0.0;  ///< focal lengths
  double fy = 0.0;
  double a1 = 0.0;  ///< radial distortion
  double a2 = 0.0;
  double p1 = 0.0;  ///< tangential distortion
  double p2 = 0.0;
};

struct vusCameraParameters {
  vusCameraParameterSet calibrated;
  vusCameraParameterSet current;

  /// Equal model and size, and each real of a within 1e-8 of b's (absolute).
  static bool IsEqual(const vusCameraParameterSet& a, const vusCameraParameterSet& b);
  /// IsEqual of the two records' current sets.
  bool IsEqualCurrent(const vusCameraParameters& other) const;
  /// Both sets become the given set.
  void SetCurrent(const vusCameraParameterSet& set);
  vusCameraParameters& operator=(const vusCameraParameterSet& set);
  /// Copies both sets.
  void Copy(const vusCameraParameters& other);
  /// The current set becomes the calibrated set for the size (truncated to
  /// whole pixels): PX and FX scale with the width, PY and FY with the height,
  /// a negative size too. A calibrated size of 0, or a size that is not finite
  /// or that no int holds, leaves the reals of that axis unscaled (and, for the
  /// size, the calibrated size); nothing is logged or written.
  void Rescale(double width, double height);
};
