#include "video/Sampling/vuOperationQuatd.h"

#include <cmath>
#include <cstdio>

#include "core/Base/vuMath.h"
#include "core/Base/vuString.h"
#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuOperationVec3d.h"

namespace {

inline double* Q(void* p) { return static_cast<double*>(p); }
inline const double* Q(const void* p) { return static_cast<const double*>(p); }

inline double Dot4(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

}  // namespace

vucOperationQuatd* vucOperationQuatd::Instance() {
  static vucOperationQuatd* const instance = new vucOperationQuatd();
  return instance;
}

void* vucOperationQuatd::NewArray(int count) {
  void* array = AllocateArray(count, 32);
  for (int i = 0; i < 4 * count; ++i) Q(array)[i] = 0.0;
  return array;
}

void vucOperationQuatd::DeleteArray(void* array) { FreeArray(array); }

int vucOperationQuatd::GetSize() { return 32; }

void vucOperationQuatd::Copy(void* destination, const void* source) {
  VU_OPERATION_CHECK("Copy", , destination, source);
  double r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q(source)[i];
  for (int i = 0; i < 4; ++i) Q(destination)[i] = r[i];
}

int vucOperationQuatd::GetPartCount() { return 4; }

void* vucOperationQuatd::GetPartData(int part, void* value) {
  VU_OPERATION_CHECK("GetPartData", nullptr, value);
  if (part < 0 || part >= 4) {
    ReportPartOutOfRange("GetPartData", __FILE__, __LINE__);
    return nullptr;
  }
  return Q(value) + part;
}

vucOperationBase* vucOperationQuatd::GetPartOperationSet(int part) {
  if (part < 0 || part >= 4) {
    ReportPartOutOfRange("GetPartOperationSet", __FILE__, __LINE__);
    return nullptr;
  }
  return vucOperationDouble::Instance();
}

bool vucOperationQuatd::IsLinear() { return false; }
vucOperationBase* vucOperationQuatd::GetActionOperationSet() { return this; }
vucOperationBase* vucOperationQuatd::GetTangetSpaceOperationSet() {
  return vucOperationVec3d::Instance();
}
vucOperationBase* vucOperationQuatd::GetActedOperationSet() { return this; }

void vucOperationQuatd::FormatString(char* buffer, int size, const void* value) {
  VU_OPERATION_CHECK("FormatString", , buffer, value);
  if (size <= 0) return;
  const double* q = Q(value);
  FormatToBuffer(buffer, size, "{%f,{%f,%f,%f}}", q[3], q[0], q[1], q[2]);
}

int vucOperationQuatd::Compare(const void*, const void*) {
  ReportNoMeaning("Compare", "Quatd", __FILE__, __LINE__);
  return 0;
}

void vucOperationQuatd::Zero(void* value) {
  VU_OPERATION_CHECK("Zero", , value);
  for (int i = 0; i < 4; ++i) Q(value)[i] = 0.0;
}

void vucOperationQuatd::Identity(void* value) {
  VU_OPERATION_CHECK("Identity", , value);
  Q(value)[0] = Q(value)[1] = Q(value)[2] = 0.0;
  Q(value)[3] = 1.0;
}

void vucOperationQuatd::AddScale(void* out, const void* a, double factorA, const void* b,
                                 double factorB) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  double r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q(a)[i] * factorA + Q(b)[i] * factorB;
  for (int i = 0; i < 4; ++i) Q(out)[i] = r[i];
}

void vucOperationQuatd::AddScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  double r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q(a)[i] + Q(b)[i] * factor;
  for (int i = 0; i < 4; ++i) Q(out)[i] = r[i];
}

void vucOperationQuatd::SubScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("SubScale", , out, a, b);
  double r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q(a)[i] - Q(b)[i] * factor;
  for (int i = 0; i < 4; ++i) Q(out)[i] = r[i];
}

void vucOperationQuatd::Scale(void* out, const void* a, double factor) {
  VU_OPERATION_CHECK("Scale", , out, a);
  for (int i = 0; i < 4; ++i) Q(out)[i] = Q(a)[i] * factor;
}

void vucOperationQuatd::Normalize(void* value) {
  VU_OPERATION_CHECK("Normalize", , value);
  QuatdNormalize(Q(value));
}

bool vucOperationQuatd::Dot(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Dot", false, out, a, b);
  *out = Dot4(Q(a), Q(b));
  return true;
}

bool vucOperationQuatd::Distance(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Distance", false, out, a, b);
  // Rounding can take the dot product of two equal unit quaternions past 1,
  // where acos has no value.
  double d = Dot4(Q(a), Q(b));
  if (d > 1.0) d = 1.0;
  if (d < -1.0) d = -1.0;
  *out = std::acos(d);
  return true;
}

bool vucOperationQuatd::Norm(double* out, const void* a) {
  VU_OPERATION_CHECK("Norm", false, out, a);
  *out = std::sqrt(Dot4(Q(a), Q(a)));
  return true;
}

void vucOperationQuatd::Lerp(void* out, const void* a, const void* b, double t) {
  VU_OPERATION_CHECK("Lerp", , out, a, b);
  QuatdSlerp(Q(out), Q(a), Q(b), t);
}

void vucOperationQuatd::DisplacementNeutralElement(void* value) {
  VU_OPERATION_CHECK("DisplacementNeutralElement", , value);
  Identity(value);
}

void vucOperationQuatd::CorrectInSpace(void* out, const void* value, const void* reference) {
  VU_OPERATION_CHECK("CorrectInSpace", , out, value, reference);
  const double sign = Dot4(Q(value), Q(reference)) < 0.0 ? -1.0 : 1.0;
  double r[4];
  for (int i = 0; i < 4; ++i) r[i] = sign * Q(value)[i];
  for (int i = 0; i < 4; ++i) Q(out)[i] = r[i];
}

void vucOperationQuatd::ActionForSrc1ToSrc2(void* outAction, const void* source1,
                                            const void* source2) {
  VU_OPERATION_CHECK("ActionForSrc1ToSrc2", , outAction, source1, source2);
  QuatdComposeInverse(Q(outAction), Q(source1), Q(source2));
}

void vucOperationQuatd::ProjectActionInTangentSpace(void* outTangent, const void* action) {
  VU_OPERATION_CHECK("ProjectActionInTangentSpace", , outTangent, action);
  // Logarithm: the unit axis times half the angle, so that the unprojection
  // gives the quaternion back.
  QuatdToRotationVector(Q(outTangent), Q(action));
}

void vucOperationQuatd::ApplyAction(void* out, const void* value, const void* action) {
  VU_OPERATION_CHECK("ApplyAction", , out, value, action);
  QuatdCompose(Q(out), Q(value), Q(action));
}

void vucOperationQuatd::UnProjectActionFromTangentSpace(void* outAction, const void* tangent) {
  VU_OPERATION_CHECK("UnProjectActionFromTangentSpace", , outAction, tangent);
  QuatdFromRotationVector(Q(outAction), Q(tangent));
}
