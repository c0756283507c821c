#pragma once
// Test helper: pinhole cameras from their six numbers.

#include "core/Config/vuCameraParameters.h"

namespace vuTest {

/// The camera record of a pinhole camera (no distortion).
inline vusCameraParameterSet PinholeSet(int width, int height, double fx, double fy, double px,
                                        double py) {
  vusCameraParameterSet set;
  set.width = width;
  set.height = height;
  set.fx = fx;
  set.fy = fy;
  set.px = px;
  set.py = py;
  return set;
}

/// The same camera as current parameters.
inline vusCameraParameters Pinhole(int width, int height, double fx, double fy, double px,
                                   double py) {
  vusCameraParameters camera;
  camera.SetCurrent(PinholeSet(width, height, fx, fy, px, py));
  return camera;
}

}  // namespace vuTest
