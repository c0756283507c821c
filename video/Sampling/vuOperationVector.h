#pragma once
// Value operations of small vectors of N floats or doubles (x, y[, z]): a
// vector space, each its own action, tangent and acted set; each coordinate is
// a part (vucOperationFloat or vucOperationDouble). Dot, Distance, Norm and
// Normalize run in the component type (single precision for float vectors)
// and widen the result. Stateless, usable from any thread.

#include "video/Sampling/vuOperationBase.h"

/// T the component type, N the component count.
template <class T, int N>
class vucOperationVector : public vucOperationBase {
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
  /// "{%f,%f}" or "{%f,%f,%f}" (C locale).
  void FormatString(char* buffer, int size, const void* value) override;
  /// No order: reported, 0.
  int Compare(const void* a, const void* b) override;
  void Zero(void* value) override;
  void Identity(void* value) override;
  void AddScale(void* out, const void* a, double factorA, const void* b, double factorB) override;
  void AddScale(void* out, const void* a, const void* b, double factor) override;
  void SubScale(void* out, const void* a, const void* b, double factor) override;
  void Scale(void* out, const void* a, double factor) override;
  /// Unit length; a zero vector stays unchanged.
  void Normalize(void* value) override;
  bool Dot(double* out, const void* a, const void* b) override;
  bool Distance(double* out, const void* a, const void* b) override;
  bool Norm(double* out, const void* a) override;
  void Lerp(void* out, const void* a, const void* b, double t) override;
  void DisplacementNeutralElement(void* value) override;
  void CorrectInSpace(void* out, const void* value, const void* reference) override;
  void ActionForSrc1ToSrc2(void* outAction, const void* source1, const void* source2) override;
  void ProjectActionInTangentSpace(void* outTangent, const void* action) override;
  void ApplyAction(void* out, const void* value, const void* action) override;
  void UnProjectActionFromTangentSpace(void* outAction, const void* tangent) override;

 protected:
  explicit vucOperationVector(const char* shortName) : m_shortName(shortName) {}

 private:
  const char* m_shortName;  ///< "Vec3d", "Vec2f"... in the messages
};

extern template class vucOperationVector<double, 3>;
extern template class vucOperationVector<double, 2>;
extern template class vucOperationVector<float, 2>;
extern template class vucOperationVector<float, 3>;
