/*
 * Binds the quaternion operations to core's double routines, with vucOperationVec3d as tangent
 * space.
 */
#include "video/Sampling/vuOperationQuatd.h"

#include "core/Base/vuMath.h"
#include "video/Sampling/vuOperationVec3d.h"

namespace {

vucOperationBase* Vec3dOperations() { return vucOperationVec3d::Instance(); }

}  // namespace

// Entries follow the struct's field order; QuatdCompose and QuatdComposeInverse share a signature,
// so swapping them would still compile.
vucOperationQuatd::vucOperationQuatd()
    : vucOperationQuat({"Quatd", &QuatdNormalize, &QuatdSlerp, &QuatdCompose, &QuatdComposeInverse,
                        &QuatdFromRotationVector, &QuatdToRotationVector, &Vec3dOperations}) {}

vucOperationQuatd* vucOperationQuatd::Instance() {
  static vucOperationQuatd* const instance = new vucOperationQuatd();
  return instance;
}
