#include "apps/quillon/engine/vuOperationQuatf.h"

#include <cmath>
#include <cstdio>

#include "apps/quillon/engine/vuMatrix.h"
#include "apps/quillon/engine/vuOperationVector.h"
#include "video/Sampling/vuOperationScalar.h"

namespace {

inline float* Q(void* p) { return static_cast<float*>(p); }
inline const float* Q(const void* p) { return static_cast<const float*>(p); }

inline float Dot4(const float* a, const float* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

}  // namespace

vucOperationQuatf* vucOperationQuatf::Instance() {
  static vucOperationQuatf* const instance = new vucOperationQuatf();
  return instance;
}

void* vucOperationQuatf::NewArray(int count) {
  void* array = AllocateArray(count, 16);
  for (int i = 0; i < 4 * count; ++i) Q(array)[i] = 0.0f;
  return array;
}

void vucOperationQuatf::DeleteArray(void* array) { FreeArray(array); }

int vucOperationQuatf::GetSize() { return 16; }

void vucOperationQuatf::Copy(void* destination, const void* source) {
  VU_OPERATION_CHECK("Copy", , destination, source);
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q(source)[i];
  for (int i = 0; i < 4; ++i) Q(destination)[i] = r[i];
}

int vucOperationQuatf::GetPartCount() { return 4; }

void* vucOperationQuatf::GetPartData(int part, void* value) {
  VU_OPERATION_CHECK("GetPartData", nullptr, value);
  if (part < 0 || part >= 4) {
    ReportPartOutOfRange("GetPartData", __FILE__, __LINE__);
    return nullptr;
  }
  return Q(value) + part;
}

vucOperationBase* vucOperationQuatf::GetPartOperationSet(int part) {
  if (part < 0 || part >= 4) {
    ReportPartOutOfRange("GetPartOperationSet", __FILE__, __LINE__);
    return nullptr;
  }
  return vucOperationFloat::Instance();
}

bool vucOperationQuatf::IsLinear() { return false; }
vucOperationBase* vucOperationQuatf::GetActionOperationSet() { return this; }
vucOperationBase* vucOperationQuatf::GetTangetSpaceOperationSet() {
  return vucOperationVec3f::Instance();
}
vucOperationBase* vucOperationQuatf::GetActedOperationSet() { return this; }

void vucOperationQuatf::FormatString(char* buffer, int size, const void* value) {
  VU_OPERATION_CHECK("FormatString", , buffer, value);
  if (size <= 0) return;
  const float* q = Q(value);
  std::snprintf(buffer, static_cast<size_t>(size), "{%f,{%f,%f,%f}}", double(q[3]), double(q[0]),
                double(q[1]), double(q[2]));
}

int vucOperationQuatf::Compare(const void*, const void*) {
  ReportNoMeaning("Compare", "Quatf", __FILE__, __LINE__);
  return 0;
}

void vucOperationQuatf::Zero(void* value) {
  VU_OPERATION_CHECK("Zero", , value);
  for (int i = 0; i < 4; ++i) Q(value)[i] = 0.0f;
}

void vucOperationQuatf::Identity(void* value) {
  VU_OPERATION_CHECK("Identity", , value);
  Q(value)[0] = Q(value)[1] = Q(value)[2] = 0.0f;
  Q(value)[3] = 1.0f;
}

void vucOperationQuatf::AddScale(void* out, const void* a, double factorA, const void* b,
                                 double factorB) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  float r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = static_cast<float>(factorA * Q(a)[i]) + static_cast<float>(factorB * Q(b)[i]);
  for (int i = 0; i < 4; ++i) Q(out)[i] = r[i];
}

void vucOperationQuatf::AddScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q(a)[i] + static_cast<float>(factor * Q(b)[i]);
  for (int i = 0; i < 4; ++i) Q(out)[i] = r[i];
}

void vucOperationQuatf::SubScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("SubScale", , out, a, b);
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q(a)[i] - static_cast<float>(factor * Q(b)[i]);
  for (int i = 0; i < 4; ++i) Q(out)[i] = r[i];
}

void vucOperationQuatf::Scale(void* out, const void* a, double factor) {
  VU_OPERATION_CHECK("Scale", , out, a);
  for (int i = 0; i < 4; ++i) Q(out)[i] = static_cast<float>(factor * Q(a)[i]);
}

void vucOperationQuatf::Normalize(void* value) {
  VU_OPERATION_CHECK("Normalize", , value);
  QuatfNormalize(Q(value));
}

bool vucOperationQuatf::Dot(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Dot", false, out, a, b);
  *out = Dot4(Q(a), Q(b));
  return true;
}

bool vucOperationQuatf::Distance(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Distance", false, out, a, b);
  float d = Dot4(Q(a), Q(b));
  if (d > 1.0f) d = 1.0f;
  if (d < -1.0f) d = -1.0f;
  *out = std::acos(d);
  return true;
}

bool vucOperationQuatf::Norm(double* out, const void* a) {
  VU_OPERATION_CHECK("Norm", false, out, a);
  *out = std::sqrt(Dot4(Q(a), Q(a)));
  return true;
}

void vucOperationQuatf::Lerp(void* out, const void* a, const void* b, double t) {
  VU_OPERATION_CHECK("Lerp", , out, a, b);
  QuatfSlerp(Q(out), Q(a), Q(b), t);
}

void vucOperationQuatf::DisplacementNeutralElement(void* value) {
  VU_OPERATION_CHECK("DisplacementNeutralElement", , value);
  Identity(value);
}

void vucOperationQuatf::CorrectInSpace(void* out, const void* value, const void* reference) {
  VU_OPERATION_CHECK("CorrectInSpace", , out, value, reference);
  const float sign = Dot4(Q(value), Q(reference)) < 0.0f ? -1.0f : 1.0f;
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = sign * Q(value)[i];
  for (int i = 0; i < 4; ++i) Q(out)[i] = r[i];
}

void vucOperationQuatf::ActionForSrc1ToSrc2(void* outAction, const void* source1,
                                            const void* source2) {
  VU_OPERATION_CHECK("ActionForSrc1ToSrc2", , outAction, source1, source2);
  QuatfComposeInverse(Q(outAction), Q(source1), Q(source2));
}

void vucOperationQuatf::ProjectActionInTangentSpace(void* outTangent, const void* action) {
  VU_OPERATION_CHECK("ProjectActionInTangentSpace", , outTangent, action);
  float v[3];
  QuatfToRotationVector(v, Q(action));
  for (int i = 0; i < 3; ++i) Q(outTangent)[i] = v[i];
}

void vucOperationQuatf::ApplyAction(void* out, const void* value, const void* action) {
  VU_OPERATION_CHECK("ApplyAction", , out, value, action);
  QuatfCompose(Q(out), Q(value), Q(action));
}

void vucOperationQuatf::UnProjectActionFromTangentSpace(void* outAction, const void* tangent) {
  VU_OPERATION_CHECK("UnProjectActionFromTangentSpace", , outAction, tangent);
  float q[4];
  QuatfFromRotationVector(q, Q(tangent));
  for (int i = 0; i < 4; ++i) Q(outAction)[i] = q[i];
}
