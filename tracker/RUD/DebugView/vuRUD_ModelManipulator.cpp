/*
 * Rebuilds a hand-placed pose from a start pose and the distance the mouse has moved since the
 * press. MouseDown has to come first: it reads the start pose from the projection record and
 * stores the view size that the move methods divide by. Each move method then writes its part of
 * the current pose, and ApplyToProjection hands the result to a record. Since moves work from the
 * stored start, rounding errors do not build up during a drag.
 */
#include "tracker/RUD/DebugView/vuRUD_ModelManipulator.h"

#include <cmath>
#include <cstdlib>

#include "core/Base/vuMath.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuRotation.h"
#include "geometry/VRML/vuVRMLTrackball.h"

namespace {

// Screen-space drag: metres per view width (height) at one metre of depth,
// and the inverse factors that place the model's origin on the screen.
constexpr double kMoveX = 0.85, kMoveY = 0.62;
constexpr double kOriginX = 1.25, kOriginY = 1.6;
// Orbit drag: units per view width or height.
constexpr double kOrbitMove = 10.0;
// Radians per view width or height.
constexpr double kOrbitTurn = 2.0;
// Screen-space depth per pixel.
constexpr double kDepthPerPixel = 0.5;

/// QuatfFromAnglesNegY with its scalar part negated: the trackball's sense of
/// the projection record's angles.
vusQuaternionf TrackballQuaternion(double x, double y, double z) {
  vusQuaternionf q;
  QuatfFromAnglesNegY(x, y, z, q);
  // For a unit quaternion, negating only the scalar part gives the inverse rotation.
  q.w = -q.w;
  return q;
}

}  // namespace

void vucRUD_ModelManipulator::Init() {
  m_scale = 1.0f;
  m_mode = 0;
  for (uint8_t& lock : m_locks) lock = 0;
}

bool vucRUD_ModelManipulator::IsLocked(int coordinate) const {
  return coordinate >= 0 && coordinate < 6 && m_locks[coordinate] != 0;
}

void vucRUD_ModelManipulator::SetLock(int coordinate, bool locked) {
  if (coordinate >= 0 && coordinate < 6) m_locks[coordinate] = locked ? 1 : 0;
}

void vucRUD_ModelManipulator::MouseDown(int x, int y, const FptProjectionMatrix& record,
                                        int width, int height) {
  // While this is false, Still returns true and the move methods leave before dividing by a zero
  // width or height.
  m_active = width > 0 && height > 0;
  if (!m_active) return;
  m_pressX = x;
  m_pressY = y;
  m_width = width;
  m_height = height;
  double* s = m_start;
  record.GetPositionEuler(s[kX], s[kY], s[kZ], s[kA], s[kB], s[kC]);
  m_startOrientation = TrackballQuaternion(-s[kC], -s[kB], -s[kA]);
  m_composed = m_startOrientation;
  if (s[kZ] > 0.0) {
    // With x = 0.4, z = 2 and a view 640 pixels wide, the origin lands at 0.4 * 1.25 / 2 * 640 +
    // 320 = 480. A model not in front of the camera has no usable projection, so the view's centre
    // stands in.
    m_originX = static_cast<int32_t>(s[kX] * kOriginX / s[kZ] * width + width / 2.0);
    m_originY = static_cast<int32_t>(s[kY] * kOriginY / s[kZ] * height + height / 2.0);
  } else {
    m_originX = width / 2;
    m_originY = height / 2;
  }
  for (int i = 0; i < 6; ++i) m_current[i] = m_start[i];
}

void vucRUD_ModelManipulator::MouseMove(int x, int y) {
  if (Still(x, y)) return;
  const double dx = x - m_pressX, dy = y - m_pressY;
  double nx, ny;
  if (m_mode == 0) {
    const double depth = std::fabs(m_start[kZ]);
    // At depth 2 and scale 1, a drag of 64 pixels on a 640 pixel wide view moves x by 2 * 0.85 *
    // 0.1 = 0.17.
    nx = m_start[kX] + depth * kMoveX * dx / m_width * m_scale;
    ny = m_start[kY] + depth * kMoveY * dy / m_height * m_scale;
  } else {
    nx = m_start[kX] + dx / m_width * kOrbitMove * m_scale;
    ny = m_start[kY] + dy / m_height * kOrbitMove * m_scale;
  }
  m_current[kX] = IsLocked(kX) ? m_start[kX] : nx;
  m_current[kY] = IsLocked(kY) ? m_start[kY] : ny;
}

void vucRUD_ModelManipulator::ComposeAngles(const vusQuaternionf& step, bool useLocks) {
  m_step = step;
  AddQuaternions(m_startOrientation, m_step, m_composed);
  float m[16];
  BuildRotationMatrixFromQuaternion(m, m_composed);
  const double m00 = m[0], m10 = m[4], m20 = m[8], m21 = m[9], m22 = m[10];
  // The square root is not negative, so b stays within -pi/2 to pi/2 and its cosine is not
  // negative; dividing both atan2 arguments by that cosine therefore keeps their quadrant.
  const double b = -std::atan2(-m20, std::sqrt(m00 * m00 + m10 * m10));
  const double cb = std::cos(b);
  double a, c;
  if (cb != 0.0) {
    c = -std::atan2(m10 / cb, m00 / cb);
    a = -std::atan2(m21 / cb, m22 / cb);
  } else {
    c = -std::atan2(m10, m00);
    a = -std::atan2(m21, m22);
  }
  if (!useLocks || !IsLocked(kA)) m_current[kA] = a;
  if (!useLocks || !IsLocked(kB)) m_current[kB] = b;
  if (!useLocks || !IsLocked(kC)) m_current[kC] = c;
}

void vucRUD_ModelManipulator::RotateStartPosition(double a, double b, double c) {
  double r[9];
  AnglesToRotation3d(a, b, c, r);
  Matrix3dMulVector(m_current, r, m_start);
}

void vucRUD_ModelManipulator::Rotate(int x, int y) {
  if (Still(x, y)) return;
  const double w = m_width, h = m_height;
  if (m_mode == 0) {
    vusQuaternionf step;
    Trackball(step, static_cast<float>(-(m_pressX - m_originX) / w),
              static_cast<float>((m_originY - m_pressY) / h), static_cast<float>(-(x - m_originX) / w),
              static_cast<float>((m_originY - y) / h));
    ComposeAngles(step, true);
    return;
  }
  // ComposeAngles runs without locks in this mode, so a lock acts on the drag instead and removes
  // that angle's turn from position and orientation alike. A drag of 64 pixels on a width of 640
  // gives 2 * 0.1 = 0.2 radians.
  const double b = IsLocked(kB) ? 0.0 : kOrbitTurn * (x - m_pressX) / w;
  const double a = IsLocked(kA) ? 0.0 : kOrbitTurn * (m_pressY - y) / h;
  RotateStartPosition(-a, -b, 0.0);
  ComposeAngles(TrackballQuaternion(0.0, -b, -a), false);
}

void vucRUD_ModelManipulator::RotateAround(int x, int y) {
  if (Still(x, y)) return;
  const int dx = x - m_pressX, dy = y - m_pressY;
  if (m_mode == 0) {
    if (!IsLocked(kZ)) m_current[kZ] = m_start[kZ] + dy * kDepthPerPixel * m_scale;
    return;
  }
  // The larger movement picks depth or roll, and an exact diagonal changes nothing. Dragging up 48
  // pixels on a 480 pixel high view adds 1.0 to z at scale 1.
  if (!IsLocked(kZ) && std::abs(dy) > std::abs(dx)) {
    m_current[kZ] =
        m_start[kZ] + static_cast<double>(m_pressY - y) / m_height * kOrbitMove * m_scale;
  } else if (!IsLocked(kC) && std::abs(dx) > std::abs(dy)) {
    const double c = kOrbitTurn * dx / m_width;
    RotateStartPosition(0.0, 0.0, -c);
    ComposeAngles(TrackballQuaternion(-c, 0.0, 0.0), true);
  }
}

void vucRUD_ModelManipulator::ApplyToProjection(FptProjectionMatrix& record) const {
  const double* p = m_current;
  record.SetPoseEuler(p[kX], p[kY], p[kZ], p[kA], p[kB], p[kC]);
}
