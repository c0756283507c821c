#pragma once
// Turns mouse drags into a pose so that a model (or the debug view's camera)
// can be placed by hand. A press reads the pose to start from; each move
// rebuilds the current pose from that start and the drag since the press.
//
// Mode 0 manipulates in screen space (the model follows the mouse, turns
// under a trackball centred on its origin); any other mode orbits the model
// about the camera. Pose: position x, y, z and the angles a, b, c of the
// projection record's Euler form. Thread: the view's (GUI) thread.

#include <cstdint>

#include "core/Base/vuMathRotation.h"

class FptProjectionMatrix;

class vucRUD_ModelManipulator {
 public:
  enum : int { kX = 0, kY = 1, kZ = 2, kA = 3, kB = 4, kC = 5 };

  vucRUD_ModelManipulator() { Init(); }

  /// Scale 1.0, mode 0, locks clear.
  void Init();

  /// Starts a drag at (x, y) on a view of width x height pixels from the pose
  /// of the record. A view size that is not positive starts no drag.
  void MouseDown(int x, int y, const FptProjectionMatrix& record, int width, int height);
  /// Translation.
  void MouseMove(int x, int y);
  /// Rotation.
  void Rotate(int x, int y);
  /// Depth (mode 0); depth or roll about the view axis (other modes).
  void RotateAround(int x, int y);
  /// The record's pose becomes the current position and angles.
  void ApplyToProjection(FptProjectionMatrix& record) const;

  int32_t GetMode() const { return m_mode; }
  void SetMode(int32_t mode) { m_mode = mode; }
  float GetScale() const { return m_scale; }
  void SetScale(float scale) { m_scale = scale; }
  /// Locks by coordinate index kX .. kC; a locked coordinate keeps its start value.
  bool IsLocked(int coordinate) const;
  void SetLock(int coordinate, bool locked);

  /// x, y, z, a, b, c.
  const double* GetStartPose() const { return m_start; }
  const double* GetCurrentPose() const { return m_current; }
  /// Where the model's origin projected at the press, pixels.
  int GetOriginX() const { return m_originX; }
  int GetOriginY() const { return m_originY; }

 private:
  bool Still(int x, int y) const { return !m_active || (x == m_pressX && y == m_pressY); }
  /// Composes the start orientation with step and reads a, b, c back into the
  /// current pose (each unless useLocks and locked).
  void ComposeAngles(const vusQuaternionf& step, bool useLocks);
  /// The start position turned by AnglesToRotation3d(a, b, c) into the current one.
  void RotateStartPosition(double a, double b, double c);

  int32_t m_mode = 0;
  double m_start[6] = {0, 0, 0, 0, 0, 0};
  double m_current[6] = {0, 0, 0, 0, 0, 0};
  vusQuaternionf m_startOrientation = {0, 0, 0, 1};
  vusQuaternionf m_step = {0, 0, 0, 1};
  vusQuaternionf m_composed = {0, 0, 0, 1};
  int32_t m_pressX = 0, m_pressY = 0;
  int32_t m_originX = 0, m_originY = 0;
  float m_scale = 1.0f;
  uint8_t m_locks[6] = {0, 0, 0, 0, 0, 0};
  int32_t m_width = 0, m_height = 0;
  bool m_active = false;
};
