#pragma once
// Value operations of Vec3d: three doubles x, y, z (24 bytes), a vector space;
// each coordinate is a part handled by vucOperationDouble.

#include "video/Sampling/vuOperationVector.h"

class vucOperationVec3d final : public vucOperationVector<double, 3> {
 public:
  /// The process-wide instance, created on first use (safe from any thread), never deleted.
  static vucOperationVec3d* Instance();
  static int Size() { return 24; }

 private:
  vucOperationVec3d() : vucOperationVector("Vec3d") {}
};
