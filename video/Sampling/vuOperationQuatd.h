#pragma once
// Value operations of Quatd: a quaternion of four doubles x, y, z, w (w last;
// 32 bytes), its tangent space vucOperationVec3d, through core's quaternion
// routines.

#include "video/Sampling/vuOperationQuat.h"

class vucOperationQuatd final : public vucOperationQuat<double> {
 public:
  /// The process-wide instance, created on first use (safe from any thread), never deleted.
  static vucOperationQuatd* Instance();
  static int Size() { return 32; }

 private:
  vucOperationQuatd();
};
