#pragma once
// quillon's small vector value types, on the shared vector operations:
// vucOperationVec2f (float x, y; 8 bytes), vucOperationVec2d (double x, y; 16)
// and vucOperationVec3f (float x, y, z; 12). Stateless singletons, usable from
// any thread.

#include "video/Sampling/vuOperationVector.h"

class vucOperationVec2f final : public vucOperationVector<float, 2> {
 public:
  /// The process-wide instance, created on first use, never deleted.
  static vucOperationVec2f* Instance();
  static int Size() { return 8; }

 private:
  vucOperationVec2f() : vucOperationVector("Vec2f") {}
};

class vucOperationVec2d final : public vucOperationVector<double, 2> {
 public:
  static vucOperationVec2d* Instance();
  static int Size() { return 16; }

 private:
  vucOperationVec2d() : vucOperationVector("Vec2d") {}
};

class vucOperationVec3f final : public vucOperationVector<float, 3> {
 public:
  static vucOperationVec3f* Instance();
  static int Size() { return 12; }

 private:
  vucOperationVec3f() : vucOperationVector("Vec3f") {}
};
