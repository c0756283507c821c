#include "video/Sampling/vuOperationVec3d.h"

#include <cmath>
#include <cstdio>

#include "core/Base/vuMath.h"
#include "core/Base/vuString.h"
#include "video/Sampling/vuOperationScalar.h"

namespace {

inline double* V(void* p) { return static_cast<double*>(p); }
inline const double* V(const void* p) { return static_cast<const double*>(p); }

}  // namespace

vucOperationVec3d* vucOperationVec3d::Instance() {
  static vucOperationVec3d* const instance = new vucOperationVec3d();
  return instance;
}

void* vucOperationVec3d::NewArray(int count) {
  void* array = AllocateArray(count, 24);
  for (int i = 0; i < 3 * count; ++i) V(array)[i] = 0.0;
  return array;
}

void vucOperationVec3d::DeleteArray(void* array) { FreeArray(array); }

int vucOperationVec3d::GetSize() { return 24; }

void vucOperationVec3d::Copy(void* destination, const void* source) {
  VU_OPERATION_CHECK("Copy", , destination, source);
  const double* s = V(source);
  const double x = s[0], y = s[1], z = s[2];
  V(destination)[0] = x;
  V(destination)[1] = y;
  V(destination)[2] = z;
}

int vucOperationVec3d::GetPartCount() { return 3; }

void* vucOperationVec3d::GetPartData(int part, void* value) {
  VU_OPERATION_CHECK("GetPartData", nullptr, value);
  if (part < 0 || part >= 3) {
    ReportPartOutOfRange("GetPartData", __FILE__, __LINE__);
    return nullptr;
  }
  return V(value) + part;
}

vucOperationBase* vucOperationVec3d::GetPartOperationSet(int part) {
  if (part < 0 || part >= 3) {
    ReportPartOutOfRange("GetPartOperationSet", __FILE__, __LINE__);
    return nullptr;
  }
  return vucOperationDouble::Instance();
}

bool vucOperationVec3d::IsLinear() { return true; }
vucOperationBase* vucOperationVec3d::GetActionOperationSet() { return this; }
vucOperationBase* vucOperationVec3d::GetTangetSpaceOperationSet() { return this; }
vucOperationBase* vucOperationVec3d::GetActedOperationSet() { return this; }

void vucOperationVec3d::FormatString(char* buffer, int size, const void* value) {
  VU_OPERATION_CHECK("FormatString", , buffer, value);
  if (size <= 0) return;
  const double* v = V(value);
  FormatToBuffer(buffer, size, "{%f,%f,%f}", v[0], v[1], v[2]);
}

int vucOperationVec3d::Compare(const void*, const void*) {
  ReportNoMeaning("Compare", "Vec3d", __FILE__, __LINE__);
  return 0;
}

void vucOperationVec3d::Zero(void* value) {
  VU_OPERATION_CHECK("Zero", , value);
  V(value)[0] = V(value)[1] = V(value)[2] = 0.0;
}

void vucOperationVec3d::Identity(void* value) {
  VU_OPERATION_CHECK("Identity", , value);
  V(value)[0] = V(value)[1] = V(value)[2] = 0.0;
}

void vucOperationVec3d::AddScale(void* out, const void* a, double factorA, const void* b,
                                 double factorB) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = V(a)[i] * factorA + V(b)[i] * factorB;
  for (int i = 0; i < 3; ++i) V(out)[i] = r[i];
}

void vucOperationVec3d::AddScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = V(a)[i] + V(b)[i] * factor;
  for (int i = 0; i < 3; ++i) V(out)[i] = r[i];
}

void vucOperationVec3d::SubScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("SubScale", , out, a, b);
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = V(a)[i] - V(b)[i] * factor;
  for (int i = 0; i < 3; ++i) V(out)[i] = r[i];
}

void vucOperationVec3d::Scale(void* out, const void* a, double factor) {
  VU_OPERATION_CHECK("Scale", , out, a);
  for (int i = 0; i < 3; ++i) V(out)[i] = V(a)[i] * factor;
}

void vucOperationVec3d::Normalize(void* value) {
  VU_OPERATION_CHECK("Normalize", , value);
  Vec3dNormalize(V(value));
}

bool vucOperationVec3d::Dot(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Dot", false, out, a, b);
  *out = V(a)[0] * V(b)[0] + V(a)[1] * V(b)[1] + V(a)[2] * V(b)[2];
  return true;
}

bool vucOperationVec3d::Distance(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Distance", false, out, a, b);
  const double dx = V(a)[0] - V(b)[0], dy = V(a)[1] - V(b)[1], dz = V(a)[2] - V(b)[2];
  *out = std::sqrt(dx * dx + dy * dy + dz * dz);
  return true;
}

bool vucOperationVec3d::Norm(double* out, const void* a) {
  VU_OPERATION_CHECK("Norm", false, out, a);
  *out = std::sqrt(V(a)[0] * V(a)[0] + V(a)[1] * V(a)[1] + V(a)[2] * V(a)[2]);
  return true;
}

void vucOperationVec3d::Lerp(void* out, const void* a, const void* b, double t) {
  VU_OPERATION_CHECK("Lerp", , out, a, b);
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = (1.0 - t) * V(a)[i] + t * V(b)[i];
  for (int i = 0; i < 3; ++i) V(out)[i] = r[i];
}

void vucOperationVec3d::DisplacementNeutralElement(void* value) {
  VU_OPERATION_CHECK("DisplacementNeutralElement", , value);
  Zero(value);
}

void vucOperationVec3d::CorrectInSpace(void* out, const void* value, const void*) {
  VU_OPERATION_CHECK("CorrectInSpace", , out, value);
  Copy(out, value);
}

void vucOperationVec3d::ActionForSrc1ToSrc2(void* outAction, const void* source1,
                                            const void* source2) {
  VU_OPERATION_CHECK("ActionForSrc1ToSrc2", , outAction, source1, source2);
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = V(source2)[i] - V(source1)[i];
  for (int i = 0; i < 3; ++i) V(outAction)[i] = r[i];
}

void vucOperationVec3d::ProjectActionInTangentSpace(void* outTangent, const void* action) {
  VU_OPERATION_CHECK("ProjectActionInTangentSpace", , outTangent, action);
  Copy(outTangent, action);
}

void vucOperationVec3d::ApplyAction(void* out, const void* value, const void* action) {
  VU_OPERATION_CHECK("ApplyAction", , out, value, action);
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = V(value)[i] + V(action)[i];
  for (int i = 0; i < 3; ++i) V(out)[i] = r[i];
}

void vucOperationVec3d::UnProjectActionFromTangentSpace(void* outAction, const void* tangent) {
  VU_OPERATION_CHECK("UnProjectActionFromTangentSpace", , outAction, tangent);
  Copy(outAction, tangent);
}
