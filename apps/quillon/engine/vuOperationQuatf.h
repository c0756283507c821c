#pragma once
// Value operations of Quatf: four floats x, y, z, w (16 bytes, w last), not a
// vector space. Actions are quaternions (conj(a) b), the tangent space is
// vucOperationVec3f through the logarithm and exponential of vuMatrix.h, Lerp
// is the normalised spherical interpolation. Dot, Distance, Norm and
// Normalize run in single precision. Stateless singleton, any thread.

#include "video/Sampling/vuOperationBase.h"

class vucOperationQuatf final : public vucOperationBase {
 public:
  /// The process-wide instance, created on first use, never deleted.
  static vucOperationQuatf* Instance();
  static int Size() { return 16; }

  /// Zero-filled (not the identity).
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
  /// "{w,{x,y,z}}" with %f.
  void FormatString(char* buffer, int size, const void* value) override;
  int Compare(const void* a, const void* b) override;
  void Zero(void* value) override;
  void Identity(void* value) override;
  /// Component-wise; each product is rounded to float before the sum.
  void AddScale(void* out, const void* a, double factorA, const void* b, double factorB) override;
  void AddScale(void* out, const void* a, const void* b, double factor) override;
  void SubScale(void* out, const void* a, const void* b, double factor) override;
  void Scale(void* out, const void* a, double factor) override;
  void Normalize(void* value) override;
  bool Dot(double* out, const void* a, const void* b) override;
  /// acos of the dot product, clamped to [-1, 1] so that rounding past 1 gives 0, not NaN.
  bool Distance(double* out, const void* a, const void* b) override;
  bool Norm(double* out, const void* a) override;
  void Lerp(void* out, const void* a, const void* b, double t) override;
  void DisplacementNeutralElement(void* value) override;
  /// value, or -value when its dot product with the reference is negative.
  void CorrectInSpace(void* out, const void* value, const void* reference) override;
  void ActionForSrc1ToSrc2(void* outAction, const void* source1, const void* source2) override;
  void ProjectActionInTangentSpace(void* outTangent, const void* action) override;
  void ApplyAction(void* out, const void* value, const void* action) override;
  void UnProjectActionFromTangentSpace(void* outAction, const void* tangent) override;

 private:
  vucOperationQuatf() = default;
};
