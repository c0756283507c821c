#pragma once
// Pose values of the sampling code, laid out as the value operations see them.

/// A pose: position x, y, z, then the unit orientation quaternion x, y, z, w
/// (56 bytes). The identity pose is (0, 0, 0) with (0, 0, 0, 1).
struct vusPosed {
  double position[3];
  double orientation[4];
};

/// Tangent form of a pose action: position x, y, z, then the rotation vector
/// x, y, z (half the angle times the unit axis; 48 bytes).
struct vusPoseTSd {
  double position[3];
  double rotation[3];
};

static_assert(sizeof(vusPosed) == 56, "vusPosed is seven packed doubles");
static_assert(sizeof(vusPoseTSd) == 48, "vusPoseTSd is six packed doubles");
