/*
 * Supplies one shared Vec3d operation set through a function-local static.
 */
#include "video/Sampling/vuOperationVec3d.h"

vucOperationVec3d* vucOperationVec3d::Instance() {
  static vucOperationVec3d* const instance = new vucOperationVec3d();
  return instance;
}
