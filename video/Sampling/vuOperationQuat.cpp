/*
 * Implements arithmetic, metric and rotation operations on quaternions passed as untyped pointers
 * to four components x, y, z, w. Linear forms work component by component here, while operations
 * that respect the rotation go through the routine table given at construction. For motion,
 * ActionForSrc1ToSrc2 gives the rotation between two values, ProjectActionInTangentSpace turns it
 * into a three-vector that can be scaled or blended, UnProjectActionFromTangentSpace turns that
 * back, and ApplyAction multiplies it onto a value. Nothing is kept between calls.
 */
#include "video/Sampling/vuOperationQuat.h"

#include <cmath>

#include "core/Base/vuString.h"
#include "video/Sampling/vuOperationScalar.h"

namespace {

// The cast is unchecked: the caller must pass components of type T, since a float buffer given to
// the double set would be read past its end.
template <class T>
T* Q(void* p) {
  return static_cast<T*>(p);
}
template <class T>
const T* Q(const void* p) {
  return static_cast<const T*>(p);
}

// Sums in T, so the float set rounds here, before its callers widen the result to double.
template <class T>
T Dot4(const T* a, const T* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

}  // namespace

template <class T>
void* vucOperationQuat<T>::NewArray(int count) {
  void* array = AllocateArray(count, 4 * static_cast<int>(sizeof(T)));
  // Runs over components, not quaternions: count 3 clears 12 values. Elements need Identity or
  // Copy before they can serve as rotations.
  for (int i = 0; i < 4 * count; ++i) Q<T>(array)[i] = T(0);
  return array;
}

template <class T>
void vucOperationQuat<T>::DeleteArray(void* array) {
  FreeArray(array);
}

template <class T>
int vucOperationQuat<T>::GetSize() {
  return 4 * static_cast<int>(sizeof(T));
}

template <class T>
void vucOperationQuat<T>::Copy(void* destination, const void* source) {
  VU_OPERATION_CHECK("Copy", , destination, source);
  T r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q<T>(source)[i];
  for (int i = 0; i < 4; ++i) Q<T>(destination)[i] = r[i];
}

template <class T>
int vucOperationQuat<T>::GetPartCount() {
  return 4;
}

template <class T>
void* vucOperationQuat<T>::GetPartData(int part, void* value) {
  VU_OPERATION_CHECK("GetPartData", nullptr, value);
  if (part < 0 || part >= 4) {
    ReportPartOutOfRange("GetPartData", __FILE__, __LINE__);
    return nullptr;
  }
  // Points into the value itself, so writing through it changes the quaternion; part 3 is the
  // scalar w.
  return Q<T>(value) + part;
}

template <class T>
vucOperationBase* vucOperationQuat<T>::GetPartOperationSet(int part) {
  if (part >= 4) {
    ReportPartOutOfRange("GetPartOperationSet", __FILE__, __LINE__);
    return nullptr;
  }
  // Only float and double are instantiated, so the size is enough to tell them apart.
  if (sizeof(T) == sizeof(float)) return vucOperationFloat::Instance();
  return vucOperationDouble::Instance();
}

template <class T>
bool vucOperationQuat<T>::IsLinear() {
  // Sums and multiples of unit quaternions generally leave unit length, so blending has to go
  // through Lerp or the tangent space.
  return false;
}
template <class T>
vucOperationBase* vucOperationQuat<T>::GetActionOperationSet() {
  return this;
}
template <class T>
vucOperationBase* vucOperationQuat<T>::GetTangetSpaceOperationSet() {
  // Tangent values have three components, not four, so buffers for them are sized by this set and
  // not by GetSize.
  return m_routines.tangentSpace();
}
template <class T>
vucOperationBase* vucOperationQuat<T>::GetActedOperationSet() {
  return this;
}

template <class T>
void vucOperationQuat<T>::FormatString(char* buffer, int size, const void* value) {
  VU_OPERATION_CHECK("FormatString", , buffer, value);
  // With no room even for a terminator the buffer is left untouched.
  if (size <= 0) return;
  const T* q = Q<T>(value);
  FormatToBuffer(buffer, size, "{%f,{%f,%f,%f}}", double(q[3]), double(q[0]), double(q[1]),
                 double(q[2]));
}

template <class T>
int vucOperationQuat<T>::Compare(const void*, const void*) {
  ReportNoMeaning("Compare", m_routines.shortName, __FILE__, __LINE__);
  return 0;
}

template <class T>
void vucOperationQuat<T>::Zero(void* value) {
  VU_OPERATION_CHECK("Zero", , value);
  for (int i = 0; i < 4; ++i) Q<T>(value)[i] = T(0);
}

template <class T>
void vucOperationQuat<T>::Identity(void* value) {
  VU_OPERATION_CHECK("Identity", , value);
  Q<T>(value)[0] = Q<T>(value)[1] = Q<T>(value)[2] = T(0);
  Q<T>(value)[3] = T(1);
}

// The result usually needs Normalize before use as a rotation: half of (0,0,0,1) plus half of
// (0,0,1,0) is (0,0,0.5,0.5), of length about 0.707.
template <class T>
void vucOperationQuat<T>::AddScale(void* out, const void* a, double factorA, const void* b,
                                   double factorB) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  T r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = static_cast<T>(factorA * Q<T>(a)[i]) + static_cast<T>(factorB * Q<T>(b)[i]);
  // Written only after the four sums are done, so out may overlap a or b.
  for (int i = 0; i < 4; ++i) Q<T>(out)[i] = r[i];
}

template <class T>
void vucOperationQuat<T>::AddScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  T r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q<T>(a)[i] + static_cast<T>(factor * Q<T>(b)[i]);
  for (int i = 0; i < 4; ++i) Q<T>(out)[i] = r[i];
}

template <class T>
void vucOperationQuat<T>::SubScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("SubScale", , out, a, b);
  T r[4];
  for (int i = 0; i < 4; ++i) r[i] = Q<T>(a)[i] - static_cast<T>(factor * Q<T>(b)[i]);
  for (int i = 0; i < 4; ++i) Q<T>(out)[i] = r[i];
}

template <class T>
void vucOperationQuat<T>::Scale(void* out, const void* a, double factor) {
  VU_OPERATION_CHECK("Scale", , out, a);
  for (int i = 0; i < 4; ++i) Q<T>(out)[i] = static_cast<T>(factor * Q<T>(a)[i]);
}

template <class T>
void vucOperationQuat<T>::Normalize(void* value) {
  VU_OPERATION_CHECK("Normalize", , value);
  m_routines.normalize(Q<T>(value));
}

template <class T>
bool vucOperationQuat<T>::Dot(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Dot", false, out, a, b);
  *out = Dot4(Q<T>(a), Q<T>(b));
  return true;
}

// For unit quaternions this is half the relative rotation angle: identity against 90 degrees about
// z has dot product 0.7071 and gives pi/4. The sign counts, so q against -q gives pi although both
// are the same rotation; CorrectInSpace first avoids that.
template <class T>
bool vucOperationQuat<T>::Distance(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Distance", false, out, a, b);
  // Rounding can take the dot product of two equal unit quaternions past 1,
  // where acos has no value.
  T d = Dot4(Q<T>(a), Q<T>(b));
  if (d > T(1)) d = T(1);
  if (d < T(-1)) d = T(-1);
  *out = std::acos(d);
  return true;
}

template <class T>
bool vucOperationQuat<T>::Norm(double* out, const void* a) {
  VU_OPERATION_CHECK("Norm", false, out, a);
  *out = std::sqrt(Dot4(Q<T>(a), Q<T>(a)));
  return true;
}

template <class T>
void vucOperationQuat<T>::Lerp(void* out, const void* a, const void* b, double t) {
  VU_OPERATION_CHECK("Lerp", , out, a, b);
  m_routines.slerp(Q<T>(out), Q<T>(a), Q<T>(b), t);
}

template <class T>
void vucOperationQuat<T>::DisplacementNeutralElement(void* value) {
  VU_OPERATION_CHECK("DisplacementNeutralElement", , value);
  // Identity and not Zero, because actions are multiplied: (0,0,0,1) leaves a value unchanged,
  // while a zero quaternion would wipe it out.
  Identity(value);
}

template <class T>
void vucOperationQuat<T>::CorrectInSpace(void* out, const void* value, const void* reference) {
  VU_OPERATION_CHECK("CorrectInSpace", , out, value, reference);
  // q and -q are the same rotation, so flipping the sign only moves the value to the reference's
  // side. Value (0,0,0,-1) with reference (0,0,0,1) has dot product -1 and becomes (0,0,0,1); a
  // dot product of exactly 0 keeps the value.
  const T sign = Dot4(Q<T>(value), Q<T>(reference)) < T(0) ? T(-1) : T(1);
  T r[4];
  for (int i = 0; i < 4; ++i) r[i] = sign * Q<T>(value)[i];
  for (int i = 0; i < 4; ++i) Q<T>(out)[i] = r[i];
}

// Matches the order in ApplyAction: source1 * (conj(source1) * source2) gives source2 back,
// provided source1 has unit length. Changing the order in one method breaks the other.
template <class T>
void vucOperationQuat<T>::ActionForSrc1ToSrc2(void* outAction, const void* source1,
                                              const void* source2) {
  VU_OPERATION_CHECK("ActionForSrc1ToSrc2", , outAction, source1, source2);
  m_routines.composeInverse(Q<T>(outAction), Q<T>(source1), Q<T>(source2));
}

// Reads four components and writes three. A turn of 90 degrees about z, (0,0,0.7071,0.7071),
// becomes (0,0,0.785), which is pi/4.
template <class T>
void vucOperationQuat<T>::ProjectActionInTangentSpace(void* outTangent, const void* action) {
  VU_OPERATION_CHECK("ProjectActionInTangentSpace", , outTangent, action);
  // Logarithm: the unit axis times half the angle, so that the unprojection
  // gives the quaternion back.
  m_routines.toRotationVector(Q<T>(outTangent), Q<T>(action));
}

template <class T>
void vucOperationQuat<T>::ApplyAction(void* out, const void* value, const void* action) {
  VU_OPERATION_CHECK("ApplyAction", , out, value, action);
  m_routines.compose(Q<T>(out), Q<T>(value), Q<T>(action));
}

// Reads three components and writes four, so outAction may share the tangent's buffer only if that
// has room for four. A zero tangent gives the identity.
template <class T>
void vucOperationQuat<T>::UnProjectActionFromTangentSpace(void* outAction, const void* tangent) {
  VU_OPERATION_CHECK("UnProjectActionFromTangentSpace", , outAction, tangent);
  m_routines.fromRotationVector(Q<T>(outAction), Q<T>(tangent));
}

// The member bodies are visible only in this source and the header declares both instantiations
// extern, so another component type needs its own line here.
template class vucOperationQuat<double>;
template class vucOperationQuat<float>;
