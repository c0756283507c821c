#pragma once
// Virtual trackball: mouse drags in normalised coordinates (the caller's
// choice, centre at 0) turned into rotation quaternions. Float arithmetic.

#include <cstdint>

struct vusQuaternionf;

/// Radius of the trackball sphere in normalised mouse coordinates.
#define VU_TRACKBALL_SIZE 0.8f

/// Rotation for a drag from (x1, y1) to (x2, y2); identity for no move. A drag
/// towards +x turns about +y, one towards +y about -x.
void Trackball(vusQuaternionf& out, float x1, float y1, float x2, float y2);
/// out = rotation q1 followed by q2 (the product q2 q1). Every 98th call
/// process-wide divides the result by the sum of the squares of its components.
void AddQuaternions(const vusQuaternionf& q1, const vusQuaternionf& q2, vusQuaternionf& out);
/// Row-major 4x4 (index 4r + c) with the rotation of q and row and column 3 (0, 0, 0, 1).
void BuildRotationMatrixFromQuaternion(float m[16], const vusQuaternionf& q);
/// Height over (x, y) of the sphere of radius r, or of the hyperbolic sheet
/// beyond r / sqrt(2) from the centre.
float ProjectToTrackballSphere(float r, float x, float y);
/// Normalises axis in place; out = (axis sin(angle / 2), cos(angle / 2)).
void AxisToQuaternion(float axis[3], float angle, vusQuaternionf& out);
/// Calls of AddQuaternions since the last renormalisation (test hook: reset to 0).
uint32_t GetQuaternionCompositionCount();
void ResetQuaternionCompositionCount();
