#pragma once
// Data flows: a time-stamped stream of values behind push-and-get. The
// interpolating flow joins a sample history and an interpolator, both created
// by Init. One thread per flow (the history itself may be pushed from another).

#include <cstdint>
#include <memory>

#include "video/Sampling/vuInterpolator.h"
#include "video/Sampling/vuOperationPosed.h"
#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuSampleHistory.h"

template <class T>
class vucDataFlowBase {
 public:
  virtual ~vucDataFlowBase() = default;
  /// Appends a copy of *value stamped t (clock ticks).
  virtual bool Push(int64_t t, const T* value) = 0;
  /// The value at time t into out.
  virtual bool Get(int64_t t, T* out) = 0;
  /// -1 when there is no sample.
  virtual int64_t GetOldestTime() = 0;
  virtual int64_t GetNewestTime() = 0;
};

/// `Operation` is the value operation class of T (with a static Instance()).
template <class T, class Operation>
class vucDataFlowInterp : public vucDataFlowBase<T>, public vucInterpolatorLoader {
 public:
  vucDataFlowInterp() = default;
  ~vucDataFlowInterp() override = default;
  vucDataFlowInterp(const vucDataFlowInterp&) = delete;
  vucDataFlowInterp& operator=(const vucDataFlowInterp&) = delete;

  /// A history of `capacity` values and the interpolator of `kind`
  /// (vucInterpolatorBase::Kind); answers whether the interpolator was made.
  /// A later Init replaces both.
  virtual bool Init(int capacity, int kind) {
    vucOperationBase* operation = Operation::Instance();
    m_history = std::make_unique<vucSampleHistory>(capacity, operation->GetSize());
    m_interpolator.reset(vucInterpolatorBase::Create(kind, operation));
    return m_interpolator != nullptr;
  }

  /// A null value is ignored; false only before Init.
  bool Push(int64_t t, const T* value) override {
    if (!m_history) return false;
    if (value) m_history->Push(value, t);
    return true;
  }

  /// False for a negative time (out untouched), before Init, or as the interpolator answers.
  bool Get(int64_t t, T* out) override {
    if (t < 0 || !m_history || !m_interpolator) return false;
    return m_interpolator->Interpolate(m_history.get(), t, out);
  }

  int64_t GetOldestTime() override { return m_history ? m_history->GetOldestTime() : -1; }
  int64_t GetNewestTime() override { return m_history ? m_history->GetNewestTime() : -1; }

  /// The history, null before Init.
  vucSampleHistory* GetHistory() { return m_history.get(); }

 private:
  std::unique_ptr<vucSampleHistory> m_history;
  std::unique_ptr<vucInterpolatorBase> m_interpolator;
};

using vucDataFlowPosed = vucDataFlowInterp<vusPosed, vucOperationPosed>;
using vucDataFlowFloat = vucDataFlowInterp<float, vucOperationFloat>;
using vucDataFlowInt = vucDataFlowInterp<int32_t, vucOperationInt>;
