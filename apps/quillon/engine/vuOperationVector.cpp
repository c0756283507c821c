/*
 * Each Instance builds its object on the first call and returns that pointer afterwards; C++ runs
 * the static initialisation once even with concurrent callers.
 */
#include "apps/quillon/engine/vuOperationVector.h"

vucOperationVec2f* vucOperationVec2f::Instance() {
  static vucOperationVec2f* const instance = new vucOperationVec2f();
  return instance;
}

vucOperationVec2d* vucOperationVec2d::Instance() {
  static vucOperationVec2d* const instance = new vucOperationVec2d();
  return instance;
}

vucOperationVec3f* vucOperationVec3f::Instance() {
  static vucOperationVec3f* const instance = new vucOperationVec3f();
  return instance;
}
