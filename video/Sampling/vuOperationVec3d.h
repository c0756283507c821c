#pragma once
// Value operations of Vec3d: three doubles x, y, z (24 bytes), a vector space;
// each coordinate is a part handled by vucOperationDouble.

#include "video/Sampling/vuOperationBase.h"

class vucOperationVec3d final : public vucOperationBase {
 public:
  /// The process-wide instance, created on first use (safe from any thread), never deleted.
  static vucOperationVec3d* Instance();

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
  /// "{x,y,z}" with %f.
  using vucOperationBase::FormatString;
  void FormatString(char* buffer, int size, const void* value) override;
  /// No order: logs and answers 0.
  int Compare(const void* a, const void* b) override;
  void Zero(void* value) override;
  void Identity(void* value) override;
  void AddScale(void* out, const void* a, double factorA, const void* b, double factorB) override;
  void AddScale(void* out, const void* a, const void* b, double factor) override;
  void SubScale(void* out, const void* a, const void* b, double factor) override;
  void Scale(void* out, const void* a, double factor) override;
  /// Unit length; a zero vector stays zero.
  void Normalize(void* value) override;
  bool Dot(double* out, const void* a, const void* b) override;
  /// Euclidean distance.
  bool Distance(double* out, const void* a, const void* b) override;
  /// Length.
  bool Norm(double* out, const void* a) override;
  void Lerp(void* out, const void* a, const void* b, double t) override;
  void DisplacementNeutralElement(void* value) override;
  void CorrectInSpace(void* out, const void* value, const void* reference) override;
  void ActionForSrc1ToSrc2(void* outAction, const void* source1, const void* source2) override;
  void ProjectActionInTangentSpace(void* outTangent, const void* action) override;
  void ApplyAction(void* out, const void* value, const void* action) override;
  void UnProjectActionFromTangentSpace(void* outAction, const void* tangent) override;

 private:
  vucOperationVec3d() = default;
};
