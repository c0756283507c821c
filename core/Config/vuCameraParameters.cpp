/*
 * Names the camera models and compares, copies and rescales camera intrinsics. SetCurrent makes
 * both sets of a record equal, and Rescale then derives the current set from the calibrated one.
 * As Rescale only reads the calibrated set, repeated rescaling does not pile up rounding errors.
 */
#include "core/Config/vuCameraParameters.h"

#include <cmath>

namespace {

const char* const kCameraModelNames[VU_CAMERA_MODEL_COUNT] = {
    "CALGEN3_HIGH_DIST", "VUCAM_MODEL1",   "VUCAM_MODEL2",   "VUCAM_MODEL3", "USERCAM_MODEL1",
    "USERCAM_MODEL2",    "USERCAM_MODEL3", "USERCAM_MODEL4", "OPENCV_0"};

constexpr double kTolerance = 1e-8;

// Both comparisons fail for a NaN, so a set holding one is not equal even to itself.
bool Near(double a, double b) { return b - kTolerance <= a && a <= b + kTolerance; }

/// Whole pixels of a requested size, truncated; false when no int holds them.
bool ToPixels(double size, int32_t& pixels) {
  // Checked before the cast, which is undefined for values out of range. The limits are open
  // because truncation goes towards zero: 2147483647.9 still gives 2147483647.
  if (!std::isfinite(size) || size <= -2147483649.0 || size >= 2147483648.0) return false;
  pixels = static_cast<int32_t>(size);
  return true;
}

}  // namespace

const char* CameraModelName(int32_t code) {
  return code >= 0 && code < VU_CAMERA_MODEL_COUNT ? kCameraModelNames[code] : nullptr;
}

bool vusCameraParameters::IsEqual(const vusCameraParameterSet& a, const vusCameraParameterSet& b) {
  return a.model == b.model && a.width == b.width && a.height == b.height && Near(a.px, b.px) &&
         Near(a.py, b.py) && Near(a.fx, b.fx) && Near(a.fy, b.fy) && Near(a.a1, b.a1) &&
         Near(a.a2, b.a2) && Near(a.p1, b.p1) && Near(a.p2, b.p2);
}

bool vusCameraParameters::IsEqualCurrent(const vusCameraParameters& other) const {
  return IsEqual(current, other.current);
}

void vusCameraParameters::SetCurrent(const vusCameraParameterSet& set) {
  current = set;
  calibrated = set;
}

vusCameraParameters& vusCameraParameters::operator=(const vusCameraParameterSet& set) {
  SetCurrent(set);
  return *this;
}

void vusCameraParameters::Copy(const vusCameraParameters& other) {
  calibrated = other.calibrated;
  current = other.current;
}

void vusCameraParameters::Rescale(double width, double height) {
  current = calibrated;
  int32_t newWidth = 0, newHeight = 0;
  const bool widthOk = ToPixels(width, newWidth);
  const bool heightOk = ToPixels(height, newHeight);
  if (widthOk) current.width = newWidth;
  if (heightOk) current.height = newHeight;
  const bool scaleX = widthOk && calibrated.width != 0;
  const bool scaleY = heightOk && calibrated.height != 0;
  // An axis with no reference size, or a size no int holds, stays as calibrated.
  if (scaleX) {
    // The cast avoids an integer division. From a calibrated width of 768 to a width of 1152 the
    // factor is 1.5, so a px of 384 becomes 576.
    const double sx = static_cast<double>(current.width) / calibrated.width;
    current.px *= sx;
    current.fx *= sx;
  }
  if (scaleY) {
    const double sy = static_cast<double>(current.height) / calibrated.height;
    current.py *= sy;
    current.fy *= sy;
  }
}
