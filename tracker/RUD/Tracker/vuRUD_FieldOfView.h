#pragma once
// Fields of view as the tracker reports them, in degrees, from a size and a
// focal length in pixels.

#include <cmath>

/// The value of pi the fields of view are computed with.
constexpr double kFovPi = 3.14159265;

/// 2 atan(size / 2 focal) in degrees (a negative focal gives a negative angle,
/// a zero one the limit of 180 degrees for a positive size).
inline double FieldOfViewDegrees(double size, double focal) {
  return 2.0 * std::atan(size / (2.0 * focal)) * 180.0 / kFovPi;
}
