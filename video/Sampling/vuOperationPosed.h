#pragma once
// Value operations of the pose types: vusPosed (position as a Vec3d, orientation
// as a Quatd) and its tangent form vusPoseTSd (two Vec3d halves). Every
// operation works part by part with the operations of the parts.

#include "video/Sampling/vuOperationBase.h"
#include "video/Sampling/vuPosed.h"

class vucOperationPosed final : public vucOperationBase {
 public:
  /// The process-wide instance, created on first use (safe from any thread), never deleted.
  static vucOperationPosed* Instance();

  /// Identity poses.
  void* NewArray(int count) override;
  void DeleteArray(void* array) override;
  int GetSize() override;
  void Copy(void* destination, const void* source) override;
  int GetPartCount() override;
  /// Part 0 the position (vucOperationVec3d), part 1 the orientation (vucOperationQuatd).
  void* GetPartData(int part, void* value) override;
  vucOperationBase* GetPartOperationSet(int part) override;
  bool IsLinear() override;
  vucOperationBase* GetActionOperationSet() override;
  /// vucOperationPoseTSd.
  vucOperationBase* GetTangetSpaceOperationSet() override;
  vucOperationBase* GetActedOperationSet() override;
  /// "{{x,y,z},{w,{x,y,z}}}" with %f.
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
  void Normalize(void* value) override;
  /// Not defined for poses: false, nothing written.
  bool Dot(double* out, const void* a, const void* b) override;
  bool Distance(double* out, const void* a, const void* b) override;
  bool Norm(double* out, const void* a) override;
  /// Linear position, spherical orientation.
  void Lerp(void* out, const void* a, const void* b, double t) override;
  void DisplacementNeutralElement(void* value) override;
  void CorrectInSpace(void* out, const void* value, const void* reference) override;
  void ActionForSrc1ToSrc2(void* outAction, const void* source1, const void* source2) override;
  /// outTangent is a vusPoseTSd.
  void ProjectActionInTangentSpace(void* outTangent, const void* action) override;
  void ApplyAction(void* out, const void* value, const void* action) override;
  /// tangent is a vusPoseTSd.
  void UnProjectActionFromTangentSpace(void* outAction, const void* tangent) override;

 private:
  vucOperationPosed() = default;
};

class vucOperationPoseTSd final : public vucOperationBase {
 public:
  /// The process-wide instance, created on first use (safe from any thread), never deleted.
  static vucOperationPoseTSd* Instance();

  /// Zero values.
  void* NewArray(int count) override;
  void DeleteArray(void* array) override;
  int GetSize() override;
  void Copy(void* destination, const void* source) override;
  int GetPartCount() override;
  /// Part 0 the position, part 1 the rotation vector (both vucOperationVec3d).
  void* GetPartData(int part, void* value) override;
  vucOperationBase* GetPartOperationSet(int part) override;
  bool IsLinear() override;
  /// No meaning for a tangent value: logs and answers null.
  vucOperationBase* GetActionOperationSet() override;
  vucOperationBase* GetTangetSpaceOperationSet() override;
  vucOperationBase* GetActedOperationSet() override;
  /// "{{x,y,z},{x,y,z}}" with %f.
  using vucOperationBase::FormatString;
  void FormatString(char* buffer, int size, const void* value) override;
  int Compare(const void* a, const void* b) override;
  void Zero(void* value) override;
  /// Zero.
  void Identity(void* value) override;
  void AddScale(void* out, const void* a, double factorA, const void* b, double factorB) override;
  void AddScale(void* out, const void* a, const void* b, double factor) override;
  void SubScale(void* out, const void* a, const void* b, double factor) override;
  void Scale(void* out, const void* a, double factor) override;
  /// Each half normalised by itself.
  void Normalize(void* value) override;
  /// Not defined: false, nothing written.
  bool Dot(double* out, const void* a, const void* b) override;
  bool Distance(double* out, const void* a, const void* b) override;
  /// Not expected to be called: reports the error and raises (vucStructuredException).
  bool Norm(double* out, const void* a) override;
  void Lerp(void* out, const void* a, const void* b, double t) override;
  void DisplacementNeutralElement(void* value) override;
  void CorrectInSpace(void* out, const void* value, const void* reference) override;
  void ActionForSrc1ToSrc2(void* outAction, const void* source1, const void* source2) override;
  void ProjectActionInTangentSpace(void* outTangent, const void* action) override;
  void ApplyAction(void* out, const void* value, const void* action) override;
  void UnProjectActionFromTangentSpace(void* outAction, const void* tangent) override;

 private:
  vucOperationPoseTSd() = default;
};
