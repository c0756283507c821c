#pragma once
// Value operations of Quatf: four floats x, y, z, w (16 bytes, w last), its
// tangent space vucOperationVec3f, through the float quaternion routines of
// vuMatrix.h; Dot, Distance, Norm and Normalize run in single precision.
// Stateless singleton, any thread.

#include "video/Sampling/vuOperationQuat.h"

class vucOperationQuatf final : public vucOperationQuat<float> {
 public:
  /// The process-wide instance, created on first use, never deleted.
  static vucOperationQuatf* Instance();
  static int Size() { return 16; }

 private:
  vucOperationQuatf();
};
