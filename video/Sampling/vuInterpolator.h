#pragma once
// Interpolators: read a sample history at any time. Both keep the last bracket
// (the samples around the asked time) between calls. One thread per object.

#include <cstdint>

class vucOperationBase;
class vucSampleHistory;

class vucInterpolatorBase {
 public:
  enum Kind : int { Kind_Floor = 0, Kind_Linear = 1 };

  /// Kind 0 a floor interpolator, kind 1 a linear one; null for any other kind or no operation.
  static vucInterpolatorBase* Create(int kind, vucOperationBase* operation);

  virtual ~vucInterpolatorBase();
  vucInterpolatorBase(const vucInterpolatorBase&) = delete;
  vucInterpolatorBase& operator=(const vucInterpolatorBase&) = delete;

  /// Writes the value at time t (clock ticks) into out; the answer depends on the kind.
  virtual bool Interpolate(vucSampleHistory* history, int64_t t, void* out) = 0;

 protected:
  explicit vucInterpolatorBase(vucOperationBase* operation);

  /// Bracket step under the history's lock: value and time A (older), B (newer).
  bool ReadBracket(vucSampleHistory* history, int64_t t);
  /// Newest sample into out; false when the history is empty.
  bool ReadNewest(vucSampleHistory* history, void* out);

  void* m_valueA = nullptr;  ///< one value, owned
  void* m_valueB = nullptr;
  int64_t m_timeA = 0;
  int64_t m_timeB = 0;
  vucOperationBase* m_operation;  ///< not owned
};

/// The sample at or just before t (the newest when t is later than every
/// sample). With no bracket (t before the oldest sample, at most one sample) it
/// gives the newest sample and answers false.
class vucInterpolatorFloor : public vucInterpolatorBase {
 public:
  explicit vucInterpolatorFloor(vucOperationBase* operation) : vucInterpolatorBase(operation) {}
  bool Interpolate(vucSampleHistory* history, int64_t t, void* out) override;
};

/// Lerp between the samples around t; the newest sample from t on (no
/// extrapolation) and, with no bracket, the newest sample; answers true, but
/// false (nothing written) for an empty history.
class vucInterpolatorLinear : public vucInterpolatorBase {
 public:
  explicit vucInterpolatorLinear(vucOperationBase* operation) : vucInterpolatorBase(operation) {}
  bool Interpolate(vucSampleHistory* history, int64_t t, void* out) override;
};

/// Second base of every interpolating data flow.
class vucInterpolatorLoader {
 public:
  virtual ~vucInterpolatorLoader() = default;
};
