/*
 * Binds the shared quaternion operations to float by passing the base class a table of routines.
 */
#include "apps/quillon/engine/vuOperationQuatf.h"

#include "apps/quillon/engine/vuMatrix.h"
#include "apps/quillon/engine/vuOperationVector.h"

namespace {

// Passed as a function, so filling the table does not itself create the Vec3f instance.
vucOperationBase* Vec3fOperations() { return vucOperationVec3f::Instance(); }

}  // namespace

vucOperationQuatf::vucOperationQuatf()
    : vucOperationQuat({"Quatf", &QuatfNormalize, &QuatfSlerp, &QuatfCompose, &QuatfComposeInverse,
                        &QuatfFromRotationVector, &QuatfToRotationVector, &Vec3fOperations}) {}

vucOperationQuatf* vucOperationQuatf::Instance() {
  static vucOperationQuatf* const instance = new vucOperationQuatf();
  return instance;
}
