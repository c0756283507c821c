#pragma once
// Value operations of the scalar types: int (signed 32-bit), float and double.
// Arithmetic runs in double precision; ints are stored back truncated toward
// zero (saturated at the int range), floats rounded back to float.

#include <cstdint>

#include "video/Sampling/vuOperationBase.h"

/// Shared implementation of the three scalar classes.
template <class T>
class vucOperationScalar : public vucOperationBase {
 public:
  void* NewArray(int count) override;
  void DeleteArray(void* array) override;
  int GetSize() override;
  void Copy(void* destination, const void* source) override;
  int GetPartCount() override;
  void* GetPartData(int part, void* value) override;
  vucOperationBase* GetPartOperationSet(int part) override;
  bool IsLinear() override;
  vucOperationBase* GetActionOperationSet() override;
  vucOperationBase* GetTangetSpaceOperationSet() override;
  vucOperationBase* GetActedOperationSet() override;
  using vucOperationBase::FormatString;
  void FormatString(char* buffer, int size, const void* value) override;
  int Compare(const void* a, const void* b) override;
  void Zero(void* value) override;
  void Identity(void* value) override;
  void AddScale(void* out, const void* a, double factorA, const void* b, double factorB) override;
  void AddScale(void* out, const void* a, const void* b, double factor) override;
  void SubScale(void* out, const void* a, const void* b, double factor) override;
  void Scale(void* out, const void* a, double factor) override;
  /// Sets the value to 1.
  void Normalize(void* value) override;
  bool Dot(double* out, const void* a, const void* b) override;
  bool Distance(double* out, const void* a, const void* b) override;
  /// The value itself, sign kept.
  bool Norm(double* out, const void* a) override;
  void Lerp(void* out, const void* a, const void* b, double t) override;
  void DisplacementNeutralElement(void* value) override;
  void CorrectInSpace(void* out, const void* value, const void* reference) override;
  void ActionForSrc1ToSrc2(void* outAction, const void* source1, const void* source2) override;
  void ProjectActionInTangentSpace(void* outTangent, const void* action) override;
  void ApplyAction(void* out, const void* value, const void* action) override;
  void UnProjectActionFromTangentSpace(void* outAction, const void* tangent) override;

 protected:
  vucOperationScalar() = default;
};

extern template class vucOperationScalar<int32_t>;
extern template class vucOperationScalar<float>;
extern template class vucOperationScalar<double>;

class vucOperationInt final : public vucOperationScalar<int32_t> {
 public:
  /// The process-wide instance, created on first use (safe from any thread), never deleted.
  static vucOperationInt* Instance();

 private:
  vucOperationInt() = default;
};

class vucOperationFloat final : public vucOperationScalar<float> {
 public:
  static vucOperationFloat* Instance();

 private:
  vucOperationFloat() = default;
};

class vucOperationDouble final : public vucOperationScalar<double> {
 public:
  static vucOperationDouble* Instance();

 private:
  vucOperationDouble() = default;
};
