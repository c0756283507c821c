#pragma once
// Value operations of quaternions of four floats or doubles x, y, z, w (w, the
// scalar part, last). Not a vector space: Lerp is the shortest-arc slerp,
// actions are quaternion products and the tangent space is a three-vector
// holding half the rotation angle times the unit axis. Dot, Distance and Norm
// run in the component type and widen the result. Stateless, any thread.

#include "video/Sampling/vuOperationBase.h"

/// The quaternion routines of one component type (each reads all its inputs
/// before writing, so an output may be an input) and the operations of its
/// three-vector tangent space.
template <class T>
struct vusQuaternionRoutines {
  const char* shortName;  ///< "Quatd", "Quatf" in the messages
  T (*normalize)(T q[4]);
  void (*slerp)(T out[4], const T a[4], const T b[4], double t);
  void (*compose)(T out[4], const T a[4], const T b[4]);
  void (*composeInverse)(T out[4], const T a[4], const T b[4]);
  void (*fromRotationVector)(T out[4], const T v[3]);
  void (*toRotationVector)(T out[3], const T q[4]);
  vucOperationBase* (*tangentSpace)();
};

template <class T>
class vucOperationQuat : public vucOperationBase {
 public:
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
  /// The three-vector of the routines.
  vucOperationBase* GetTangetSpaceOperationSet() override;
  vucOperationBase* GetActedOperationSet() override;
  /// "{w,{x,y,z}}" with %f (C locale): the scalar part first.
  using vucOperationBase::FormatString;
  void FormatString(char* buffer, int size, const void* value) override;
  /// No order: logs and answers 0.
  int Compare(const void* a, const void* b) override;
  /// (0, 0, 0, 0).
  void Zero(void* value) override;
  /// (0, 0, 0, 1).
  void Identity(void* value) override;
  /// Per component, not renormalised (the same for the other linear forms);
  /// each product is rounded to the component type before the sum.
  void AddScale(void* out, const void* a, double factorA, const void* b, double factorB) override;
  void AddScale(void* out, const void* a, const void* b, double factor) override;
  void SubScale(void* out, const void* a, const void* b, double factor) override;
  void Scale(void* out, const void* a, double factor) override;
  /// Unit norm; a zero quaternion stays zero.
  void Normalize(void* value) override;
  /// Four-component dot product.
  bool Dot(double* out, const void* a, const void* b) override;
  /// acos of the four-component dot product, clamped to [-1, 1] so that
  /// rounding past 1 gives 0, not NaN (radians, no factor 2).
  bool Distance(double* out, const void* a, const void* b) override;
  bool Norm(double* out, const void* a) override;
  /// Shortest-arc spherical interpolation, normalised.
  void Lerp(void* out, const void* a, const void* b, double t) override;
  void DisplacementNeutralElement(void* value) override;
  /// -value when dot(value, reference) < 0, else value.
  void CorrectInSpace(void* out, const void* value, const void* reference) override;
  /// conj(source1) * source2.
  void ActionForSrc1ToSrc2(void* outAction, const void* source1, const void* source2) override;
  /// Logarithm: (a / n) (x, y, z) with n = |(x, y, z)| and a = atan2(n, w)
  /// (pi/2 when w = 0); zero for (0, 0, 0, w).
  void ProjectActionInTangentSpace(void* outTangent, const void* action) override;
  /// value * action.
  void ApplyAction(void* out, const void* value, const void* action) override;
  /// (s v, cos n) with n = |v| and s = sin(n) / n (1 - n^2 / 6 when n <= 1e-7).
  void UnProjectActionFromTangentSpace(void* outAction, const void* tangent) override;

 protected:
  explicit vucOperationQuat(const vusQuaternionRoutines<T>& routines) : m_routines(routines) {}

 private:
  const vusQuaternionRoutines<T> m_routines;
};

extern template class vucOperationQuat<double>;
extern template class vucOperationQuat<float>;
