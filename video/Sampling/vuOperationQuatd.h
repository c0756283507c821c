#pragma once
// Value operations of Quatd: a quaternion of four doubles x, y, z, w (w, the
// scalar part, last; 32 bytes). Not a vector space: Lerp is the shortest-arc
// slerp, actions are quaternion products and the tangent space is a Vec3d
// holding half the rotation angle times the unit axis.

#include "video/Sampling/vuOperationBase.h"

class vucOperationQuatd final : public vucOperationBase {
 public:
  /// The process-wide instance, created on first use (safe from any thread), never deleted.
  static vucOperationQuatd* Instance();

  /// Values with all four components 0 (not the identity).
  void* NewArray(int count) override;
  void DeleteArray(void* array) override;
  int GetSize() override;
  void Copy(void* destination, const void* source) override;
  int GetPartCount() override;
  void* GetPartData(int part, void* value) override;
  vucOperationBase* GetPartOperationSet(int part) override;
  bool IsLinear() override;
  vucOperationBase* GetActionOperationSet() override;
  /// vucOperationVec3d.
  vucOperationBase* GetTangetSpaceOperationSet() override;
  vucOperationBase* GetActedOperationSet() override;
  /// "{w,{x,y,z}}" with %f: the scalar part first.
  using vucOperationBase::FormatString;
  void FormatString(char* buffer, int size, const void* value) override;
  /// No order: logs and answers 0.
  int Compare(const void* a, const void* b) override;
  /// (0, 0, 0, 0).
  void Zero(void* value) override;
  /// (0, 0, 0, 1).
  void Identity(void* value) override;
  /// Per component, not renormalised (the same for the other linear forms).
  void AddScale(void* out, const void* a, double factorA, const void* b, double factorB) override;
  void AddScale(void* out, const void* a, const void* b, double factor) override;
  void SubScale(void* out, const void* a, const void* b, double factor) override;
  void Scale(void* out, const void* a, double factor) override;
  /// Unit norm; a zero quaternion stays zero.
  void Normalize(void* value) override;
  /// Four-component dot product.
  bool Dot(double* out, const void* a, const void* b) override;
  /// acos of the four-component dot product, taken within [-1, 1] (radians, no factor 2).
  bool Distance(double* out, const void* a, const void* b) override;
  bool Norm(double* out, const void* a) override;
  /// Shortest-arc spherical interpolation, normalised.
  void Lerp(void* out, const void* a, const void* b, double t) override;
  void DisplacementNeutralElement(void* value) override;
  /// -value when dot(value, reference) < 0, else value.
  void CorrectInSpace(void* out, const void* value, const void* reference) override;
  /// conj(source1) * source2.
  void ActionForSrc1ToSrc2(void* outAction, const void* source1, const void* source2) override;
  /// Logarithm: Vec3d (a / n) (x, y, z) with n = |(x, y, z)| and a = atan2(n, w)
  /// (pi/2 when w = 0); zero for (0, 0, 0, w).
  void ProjectActionInTangentSpace(void* outTangent, const void* action) override;
  /// value * action.
  void ApplyAction(void* out, const void* value, const void* action) override;
  /// (s v, cos n) with n = |v| and s = sin(n) / n (1 - n^2 / 6 when n <= 1e-7).
  void UnProjectActionFromTangentSpace(void* outAction, const void* tangent) override;

 private:
  vucOperationQuatd() = default;
};
