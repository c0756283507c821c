/*
 * Does the arithmetic of small vectors on untyped pointers, which each operation casts to N
 * consecutive components of type T. Most operations combine component by component in double and
 * store the result as T, while the length and dot product work wholly in T through DotN and
 * Length. Where a result is gathered in a local array before it is written, the output may be one
 * of the inputs. Because values, actions and tangents share one representation, the projection and
 * correction methods reduce to Copy and the neutral elements to zeros.
 */
#include "video/Sampling/vuOperationVector.h"

#include <cmath>

#include "core/Base/vuString.h"
#include "video/Sampling/vuOperationScalar.h"

namespace {

template <class T>
T* V(void* p) {
  return static_cast<T*>(p);
}
template <class T>
const T* V(const void* p) {
  return static_cast<const T*>(p);
}

// Sums of products in the component type (single precision for the float
// vectors, as their users expect), added left to right from the first.
template <class T, int N>
T DotN(const T* a, const T* b) {
  T s = a[0] * b[0];
  for (int i = 1; i < N; ++i) s += a[i] * b[i];
  return s;
}

// The squares are summed in T, so very small components can underflow to a length of zero and very
// large ones overflow to infinity.
template <class T, int N>
T Length(const T* v) {
  return std::sqrt(DotN<T, N>(v, v));
}

}  // namespace

// count is in vectors, not components: two vectors of three floats take 24 bytes, and six
// components are set to zero. The array belongs to the caller until it goes back through
// DeleteArray.
template <class T, int N>
void* vucOperationVector<T, N>::NewArray(int count) {
  void* array = AllocateArray(count, N * static_cast<int>(sizeof(T)));
  for (int i = 0; i < N * count; ++i) V<T>(array)[i] = 0;
  return array;
}

template <class T, int N>
void vucOperationVector<T, N>::DeleteArray(void* array) {
  FreeArray(array);
}

template <class T, int N>
int vucOperationVector<T, N>::GetSize() {
  return N * static_cast<int>(sizeof(T));
}

template <class T, int N>
void vucOperationVector<T, N>::Copy(void* destination, const void* source) {
  VU_OPERATION_CHECK("Copy", , destination, source);
  // The source is read completely before the first write, so overlapping ranges copy correctly.
  T r[N];
  for (int i = 0; i < N; ++i) r[i] = V<T>(source)[i];
  for (int i = 0; i < N; ++i) V<T>(destination)[i] = r[i];
}

template <class T, int N>
int vucOperationVector<T, N>::GetPartCount() {
  return N;
}

// The result points into the caller's value, so writing through it changes the vector. Part 1 of a
// double vector lies 8 bytes after its start.
template <class T, int N>
void* vucOperationVector<T, N>::GetPartData(int part, void* value) {
  VU_OPERATION_CHECK("GetPartData", nullptr, value);
  if (part < 0 || part >= N) {
    ReportPartOutOfRange("GetPartData", __FILE__, __LINE__);
    return nullptr;
  }
  return V<T>(value) + part;
}

template <class T, int N>
vucOperationBase* vucOperationVector<T, N>::GetPartOperationSet(int part) {
  if (part >= N) {
    ReportPartOutOfRange("GetPartOperationSet", __FILE__, __LINE__);
    return nullptr;
  }
  // The component's size picks the set: 4 bytes gives the float set, anything else the double set.
  // This holds for the four instantiations below, but another component type would need its own
  // case.
  if (sizeof(T) == sizeof(float)) return vucOperationFloat::Instance();
  return vucOperationDouble::Instance();
}

template <class T, int N>
bool vucOperationVector<T, N>::IsLinear() {
  return true;
}
template <class T, int N>
vucOperationBase* vucOperationVector<T, N>::GetActionOperationSet() {
  return this;
}
template <class T, int N>
vucOperationBase* vucOperationVector<T, N>::GetTangetSpaceOperationSet() {
  return this;
}
template <class T, int N>
vucOperationBase* vucOperationVector<T, N>::GetActedOperationSet() {
  return this;
}

template <class T, int N>
void vucOperationVector<T, N>::FormatString(char* buffer, int size, const void* value) {
  VU_OPERATION_CHECK("FormatString", , buffer, value);
  if (size <= 0) return;
  const T* v = V<T>(value);
  // Both branches are compiled for each N. Writing v[N - 1] instead of v[2] keeps the index inside
  // the vector for N == 2 as well.
  if (N == 2)
    FormatToBuffer(buffer, size, "{%f,%f}", double(v[0]), double(v[1]));
  else
    FormatToBuffer(buffer, size, "{%f,%f,%f}", double(v[0]), double(v[1]), double(v[N - 1]));
}

template <class T, int N>
int vucOperationVector<T, N>::Compare(const void*, const void*) {
  ReportNoMeaning("Compare", m_shortName, __FILE__, __LINE__);
  return 0;
}

template <class T, int N>
void vucOperationVector<T, N>::Zero(void* value) {
  VU_OPERATION_CHECK("Zero", , value);
  for (int i = 0; i < N; ++i) V<T>(value)[i] = 0;
}

// The identity is that of addition, so it equals Zero: applying it as an action leaves a value
// unchanged.
template <class T, int N>
void vucOperationVector<T, N>::Identity(void* value) {
  VU_OPERATION_CHECK("Identity", , value);
  for (int i = 0; i < N; ++i) V<T>(value)[i] = 0;
}

template <class T, int N>
void vucOperationVector<T, N>::AddScale(void* out, const void* a, double factorA, const void* b,
                                        double factorB) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  // The local result lets out be the same vector as a or b. The factors are doubles, so even float
  // components are combined in double and rounded once, on the cast to T.
  T r[N];
  for (int i = 0; i < N; ++i) r[i] = static_cast<T>(factorA * V<T>(a)[i] + factorB * V<T>(b)[i]);
  for (int i = 0; i < N; ++i) V<T>(out)[i] = r[i];
}

template <class T, int N>
void vucOperationVector<T, N>::AddScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  T r[N];
  for (int i = 0; i < N; ++i) r[i] = static_cast<T>(V<T>(a)[i] + factor * V<T>(b)[i]);
  for (int i = 0; i < N; ++i) V<T>(out)[i] = r[i];
}

template <class T, int N>
void vucOperationVector<T, N>::SubScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("SubScale", , out, a, b);
  T r[N];
  for (int i = 0; i < N; ++i) r[i] = static_cast<T>(V<T>(a)[i] - factor * V<T>(b)[i]);
  for (int i = 0; i < N; ++i) V<T>(out)[i] = r[i];
}

template <class T, int N>
void vucOperationVector<T, N>::Scale(void* out, const void* a, double factor) {
  VU_OPERATION_CHECK("Scale", , out, a);
  // No local copy is needed when out equals a, since each component is read before it is
  // overwritten. Ranges that overlap at an offset are not covered by this.
  for (int i = 0; i < N; ++i) V<T>(out)[i] = static_cast<T>(factor * V<T>(a)[i]);
}

template <class T, int N>
void vucOperationVector<T, N>::Normalize(void* value) {
  VU_OPERATION_CHECK("Normalize", , value);
  const T length = Length<T, N>(V<T>(value));
  // Only a length of exactly zero is skipped, which avoids dividing by it. Otherwise (3, 4) has
  // length 5 and becomes (0.6, 0.8).
  if (length == T(0)) return;
  for (int i = 0; i < N; ++i) V<T>(value)[i] /= length;
}

// A float sum that exceeds the float range is already infinite when it is widened to double.
template <class T, int N>
bool vucOperationVector<T, N>::Dot(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Dot", false, out, a, b);
  *out = DotN<T, N>(V<T>(a), V<T>(b));
  return true;
}

template <class T, int N>
bool vucOperationVector<T, N>::Distance(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Distance", false, out, a, b);
  // The difference is rounded to T before it is squared, so both inputs stay untouched.
  T d[N];
  for (int i = 0; i < N; ++i) d[i] = V<T>(a)[i] - V<T>(b)[i];
  *out = Length<T, N>(d);
  return true;
}

template <class T, int N>
bool vucOperationVector<T, N>::Norm(double* out, const void* a) {
  VU_OPERATION_CHECK("Norm", false, out, a);
  *out = Length<T, N>(V<T>(a));
  return true;
}

template <class T, int N>
void vucOperationVector<T, N>::Lerp(void* out, const void* a, const void* b, double t) {
  VU_OPERATION_CHECK("Lerp", , out, a, b);
  // t is not clamped: 0.25 gives 0.75 a + 0.25 b, and 1.5 extrapolates to -0.5 a + 1.5 b.
  // AddScale's local result also covers out being a or b.
  AddScale(out, a, 1.0 - t, b, t);
}

template <class T, int N>
void vucOperationVector<T, N>::DisplacementNeutralElement(void* value) {
  VU_OPERATION_CHECK("DisplacementNeutralElement", , value);
  Zero(value);
}

// The reference is ignored, because a vector has just one representation and nothing has to be
// chosen relative to another value.
template <class T, int N>
void vucOperationVector<T, N>::CorrectInSpace(void* out, const void* value, const void*) {
  VU_OPERATION_CHECK("CorrectInSpace", , out, value);
  Copy(out, value);
}

// The action is the difference source2 - source1: from (1, 2) to (4, 6) it is (3, 4). ApplyAction
// adds it back to source1 and gives source2, up to rounding.
template <class T, int N>
void vucOperationVector<T, N>::ActionForSrc1ToSrc2(void* outAction, const void* source1,
                                                   const void* source2) {
  VU_OPERATION_CHECK("ActionForSrc1ToSrc2", , outAction, source1, source2);
  T r[N];
  for (int i = 0; i < N; ++i) r[i] = V<T>(source2)[i] - V<T>(source1)[i];
  for (int i = 0; i < N; ++i) V<T>(outAction)[i] = r[i];
}

template <class T, int N>
void vucOperationVector<T, N>::ProjectActionInTangentSpace(void* outTangent, const void* action) {
  VU_OPERATION_CHECK("ProjectActionInTangentSpace", , outTangent, action);
  Copy(outTangent, action);
}

template <class T, int N>
void vucOperationVector<T, N>::ApplyAction(void* out, const void* value, const void* action) {
  VU_OPERATION_CHECK("ApplyAction", , out, value, action);
  // Gathered locally so that a value can be updated in place, with out equal to value or action.
  T r[N];
  for (int i = 0; i < N; ++i) r[i] = V<T>(value)[i] + V<T>(action)[i];
  for (int i = 0; i < N; ++i) V<T>(out)[i] = r[i];
}

template <class T, int N>
void vucOperationVector<T, N>::UnProjectActionFromTangentSpace(void* outAction,
                                                               const void* tangent) {
  VU_OPERATION_CHECK("UnProjectActionFromTangentSpace", , outAction, tangent);
  Copy(outAction, tangent);
}

// The method bodies are visible only in this source, so users link against these four
// instantiations. A further type or size needs a line here and a matching extern declaration in
// the header.
template class vucOperationVector<double, 3>;
template class vucOperationVector<double, 2>;
template class vucOperationVector<float, 2>;
template class vucOperationVector<float, 3>;
