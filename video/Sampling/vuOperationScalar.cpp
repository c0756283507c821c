/*
 * Implements the value operations for single numbers, where an action is a plain difference and
 * the tangent space is the number line itself. Most arithmetic loads its operands as double,
 * computes there and stores the result once through Put, which converts it back to the component
 * type. Integer Dot and Distance are the exception: they work in 32 bits and wrap, whereas stored
 * integer results saturate. The sets are handed out as shared instances.
 */
#include "video/Sampling/vuOperationScalar.h"

#include "core/Base/vuString.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace {

/// Result of a double computation stored as T: ints truncated toward zero and
/// saturated (NaN gives 0), floats rounded.
template <class T>
T Store(double value) {
  if constexpr (std::is_same_v<T, int32_t>) {
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined. 3e9 becomes 2147483647.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    // Drops the fraction toward zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<int32_t>(value);
  } else {
    return static_cast<T>(value);
  }
}

// int32_t and float convert to double exactly, so no precision is lost before the computation.
template <class T>
double Load(const void* value) {
  return static_cast<double>(*static_cast<const T*>(value));
}

// The value is fully computed before this call writes, so out may be one of the operands.
template <class T>
void Put(void* out, double value) {
  *static_cast<T*>(out) = Store<T>(value);
}

}  // namespace

template <class T>
void* vucOperationScalar<T>::NewArray(int count) {
  void* array = AllocateArray(count, sizeof(T));
  T* values = static_cast<T*>(array);
  for (int i = 0; i < count; ++i) values[i] = T(0);
  return array;
}

template <class T>
void vucOperationScalar<T>::DeleteArray(void* array) {
  FreeArray(array);
}

template <class T>
int vucOperationScalar<T>::GetSize() {
  return sizeof(T);
}

template <class T>
void vucOperationScalar<T>::Copy(void* destination, const void* source) {
  VU_OPERATION_CHECK("Copy", , destination, source);
  *static_cast<T*>(destination) = *static_cast<const T*>(source);
}

template <class T>
int vucOperationScalar<T>::GetPartCount() {
  return 1;
}

template <class T>
void* vucOperationScalar<T>::GetPartData(int part, void* value) {
  VU_OPERATION_CHECK("GetPartData", nullptr, value);
  if (part != 0) {
    ReportPartOutOfRange("GetPartData", __FILE__, __LINE__);
    return nullptr;
  }
  return value;
}

template <class T>
vucOperationBase* vucOperationScalar<T>::GetPartOperationSet(int part) {
  if (part >= 1) {
    ReportPartOutOfRange("GetPartOperationSet", __FILE__, __LINE__);
    return nullptr;
  }
  // A scalar is its own single part. Code that descends through parts must stop at a part count of
  // 1, since no smaller set follows.
  return this;
}

template <class T>
bool vucOperationScalar<T>::IsLinear() {
  return true;
}

template <class T>
vucOperationBase* vucOperationScalar<T>::GetActionOperationSet() {
  return this;
}

template <class T>
vucOperationBase* vucOperationScalar<T>::GetTangetSpaceOperationSet() {
  // Tangent values have the same type and size as the numbers, which is why projecting and
  // unprojecting are plain copies.
  return this;
}

template <class T>
vucOperationBase* vucOperationScalar<T>::GetActedOperationSet() {
  return this;
}

template <class T>
void vucOperationScalar<T>::FormatString(char* buffer, int size, const void* value) {
  VU_OPERATION_CHECK("FormatString", , buffer, value);
  if (size <= 0) return;
  // Chosen at compile time so that %d receives an int and %f a double; a mismatch would be
  // undefined in a printf-style call.
  if constexpr (std::is_same_v<T, int32_t>)
    FormatToBuffer(buffer, size, "%d", *static_cast<const int32_t*>(value));
  else
    FormatToBuffer(buffer, size, "%f", Load<T>(value));
}

// Compares directly instead of testing the sign of a difference, which could overflow for integers
// far apart. NaN is neither greater nor less, so it answers 0 against any number.
template <class T>
int vucOperationScalar<T>::Compare(const void* a, const void* b) {
  VU_OPERATION_CHECK("Compare", 0, a, b);
  const T x = *static_cast<const T*>(a);
  const T y = *static_cast<const T*>(b);
  if (x > y) return 1;
  if (x < y) return -1;
  return 0;
}

template <class T>
void vucOperationScalar<T>::Zero(void* value) {
  VU_OPERATION_CHECK("Zero", , value);
  *static_cast<T*>(value) = T(0);
}

// The identity is 0, not 1, because ApplyAction adds.
template <class T>
void vucOperationScalar<T>::Identity(void* value) {
  VU_OPERATION_CHECK("Identity", , value);
  *static_cast<T*>(value) = T(0);
}

// Both products are summed in double and converted once. For integers 3 * 0.5 + 3 * 0.5 gives 3,
// where truncating each product first would give 2.
template <class T>
void vucOperationScalar<T>::AddScale(void* out, const void* a, double factorA, const void* b,
                                     double factorB) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  Put<T>(out, Load<T>(a) * factorA + Load<T>(b) * factorB);
}

template <class T>
void vucOperationScalar<T>::AddScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  Put<T>(out, Load<T>(a) + Load<T>(b) * factor);
}

// An integer result is truncated after the subtraction: 10 - 3 * 0.5 is 8.5 and stores 8.
template <class T>
void vucOperationScalar<T>::SubScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("SubScale", , out, a, b);
  Put<T>(out, Load<T>(a) - Load<T>(b) * factor);
}

template <class T>
void vucOperationScalar<T>::Scale(void* out, const void* a, double factor) {
  VU_OPERATION_CHECK("Scale", , out, a);
  Put<T>(out, Load<T>(a) * factor);
}

template <class T>
void vucOperationScalar<T>::Normalize(void* value) {
  VU_OPERATION_CHECK("Normalize", , value);
  *static_cast<T*>(value) = T(1);
}

template <class T>
bool vucOperationScalar<T>::Dot(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Dot", false, out, a, b);
  // Multiplied as unsigned because signed overflow is undefined. 50000 * 50000 is 2500000000,
  // which wraps to -1794967296.
  if constexpr (std::is_same_v<T, int32_t>) {
    // 32-bit product, wrapping as the engine's integers do.
    const uint32_t product = static_cast<uint32_t>(*static_cast<const int32_t*>(a)) *
                             static_cast<uint32_t>(*static_cast<const int32_t*>(b));
    *out = static_cast<double>(static_cast<int32_t>(product));
  } else {
    *out = Load<T>(a) * Load<T>(b);
  }
  return true;
}

template <class T>
bool vucOperationScalar<T>::Distance(double* out, const void* a, const void* b) {
  VU_OPERATION_CHECK("Distance", false, out, a, b);
  // The absolute value is taken after widening: 2147483647 against -1 wraps to -2147483648, whose
  // magnitude fits a double but not an int32_t.
  if constexpr (std::is_same_v<T, int32_t>) {
    // Absolute value of the wrapped 32-bit difference.
    const int32_t difference =
        static_cast<int32_t>(static_cast<uint32_t>(*static_cast<const int32_t*>(a)) -
                             static_cast<uint32_t>(*static_cast<const int32_t*>(b)));
    *out = std::fabs(static_cast<double>(difference));
  } else {
    *out = std::fabs(Load<T>(a) - Load<T>(b));
  }
  return true;
}

template <class T>
bool vucOperationScalar<T>::Norm(double* out, const void* a) {
  VU_OPERATION_CHECK("Norm", false, out, a);
  *out = Load<T>(a);
  return true;
}

// This form returns a at t = 0 and b at t = 1 for finite inputs, and t is not clamped, so values
// outside 0 to 1 extrapolate. Integers truncate: 0 to 10 at 0.25 is 2.5 and stores 2.
template <class T>
void vucOperationScalar<T>::Lerp(void* out, const void* a, const void* b, double t) {
  VU_OPERATION_CHECK("Lerp", , out, a, b);
  Put<T>(out, (1.0 - t) * Load<T>(a) + t * Load<T>(b));
}

template <class T>
void vucOperationScalar<T>::DisplacementNeutralElement(void* value) {
  VU_OPERATION_CHECK("DisplacementNeutralElement", , value);
  Zero(value);
}

// A number has no second representation to choose between, as q and -q are for quaternions, so the
// reference is ignored and not checked.
template <class T>
void vucOperationScalar<T>::CorrectInSpace(void* out, const void* value, const void*) {
  VU_OPERATION_CHECK("CorrectInSpace", , out, value);
  Copy(out, value);
}

// The difference runs from source1 to source2, so ApplyAction on source1 leads to source2: 3 to 10
// gives 7, and 3 + 7 is 10. For integers this holds only while the difference fits 32 bits, as Put
// saturates beyond that.
template <class T>
void vucOperationScalar<T>::ActionForSrc1ToSrc2(void* outAction, const void* source1,
                                                const void* source2) {
  VU_OPERATION_CHECK("ActionForSrc1ToSrc2", , outAction, source1, source2);
  Put<T>(outAction, Load<T>(source2) - Load<T>(source1));
}

template <class T>
void vucOperationScalar<T>::ProjectActionInTangentSpace(void* outTangent, const void* action) {
  VU_OPERATION_CHECK("ProjectActionInTangentSpace", , outTangent, action);
  Copy(outTangent, action);
}

template <class T>
void vucOperationScalar<T>::ApplyAction(void* out, const void* value, const void* action) {
  VU_OPERATION_CHECK("ApplyAction", , out, value, action);
  Put<T>(out, Load<T>(value) + Load<T>(action));
}

// Must stay the inverse of ProjectActionInTangentSpace; both copy, so an action survives the round
// trip unchanged.
template <class T>
void vucOperationScalar<T>::UnProjectActionFromTangentSpace(void* outAction,
                                                            const void* tangent) {
  VU_OPERATION_CHECK("UnProjectActionFromTangentSpace", , outAction, tangent);
  Copy(outAction, tangent);
}

// Store, Dot, Distance and FormatString treat int32_t specially and handle other types as floating
// point, so another integer type would need its own branches there.
template class vucOperationScalar<int32_t>;
template class vucOperationScalar<float>;
template class vucOperationScalar<double>;

// Function-local statics: created once even when first asked from several threads.
vucOperationInt* vucOperationInt::Instance() {
  // Held by pointer and not deleted, so the address stays valid even while other static objects
  // are being destroyed.
  static vucOperationInt* const instance = new vucOperationInt();
  return instance;
}

vucOperationFloat* vucOperationFloat::Instance() {
  static vucOperationFloat* const instance = new vucOperationFloat();
  return instance;
}

vucOperationDouble* vucOperationDouble::Instance() {
  static vucOperationDouble* const instance = new vucOperationDouble();
  return instance;
}
