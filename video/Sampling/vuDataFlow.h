#pragma once
// Data flows: a time-stamped stream of values behind push-and-get. The
// interpolating flow joins a sample history and an interpolator, both created
// by Init; the filtered flow puts a filter between an input and an output
// history. One thread per flow (the history itself may be pushed from another).

#include <cstdint>
#include <memory>

#include "video/Sampling/vuFilter.h"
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

/// Samples pass a filter: Push appends to the input history and runs the
/// filter, which appends to the output history; Get interpolates the output
/// history up to its newest time and asks the filter beyond it.
template <class T, class Operation>
class vucDataFlowFiltered : public vucDataFlowBase<T>, public vucInterpolatorLoader {
 public:
  vucDataFlowFiltered() = default;
  ~vucDataFlowFiltered() override = default;
  vucDataFlowFiltered(const vucDataFlowFiltered&) = delete;
  vucDataFlowFiltered& operator=(const vucDataFlowFiltered&) = delete;

  /// Two histories of `capacity` values, the filter that vucFilter::Create
  /// makes over them and the interpolator of `kind` (vucInterpolatorBase::Kind);
  /// answers whether both the filter and the interpolator were made. A later
  /// Init replaces everything.
  bool Init(int capacity, int kind) {
    vucOperationBase* operation = Operation::Instance();
    m_filter.reset();  // it points into the histories it replaces
    m_input = std::make_unique<vucSampleHistory>(capacity, operation);
    m_output = std::make_unique<vucSampleHistory>(capacity, operation);
    m_filter.reset(vucFilter::Create(vucFilter::vucFilterCtxInit(capacity), m_input.get(),
                                     m_output.get(), operation));
    m_interpolator.reset(vucInterpolatorBase::Create(kind, operation));
    return m_filter && m_interpolator;
  }

  /// A null value is ignored; false before a successful Init.
  bool Push(int64_t t, const T* value) override {
    if (!m_filter) return false;
    if (value) {
      m_input->Push(value, t);
      m_filter->Process();
    }
    return true;
  }

  /// False for a negative time (out untouched), before a successful Init, or
  /// as the interpolator or the filter answers.
  bool Get(int64_t t, T* out) override {
    if (t < 0 || !m_filter || !m_interpolator) return false;
    const int64_t newest = m_output->GetNewestTime();
    if (newest >= 0 && t <= newest) return m_interpolator->Interpolate(m_output.get(), t, out);
    return m_filter->GetOutput(out, t);
  }

  /// Times of the filter's output history; -1 when it is empty or before Init.
  int64_t GetOldestTime() override { return m_output ? m_output->GetOldestTime() : -1; }
  int64_t GetNewestTime() override { return m_output ? m_output->GetNewestTime() : -1; }

 private:
  // Declared after the histories it reads and writes: the filter goes first.
  std::unique_ptr<vucSampleHistory> m_input;
  std::unique_ptr<vucSampleHistory> m_output;
  std::unique_ptr<vucFilter> m_filter;
  std::unique_ptr<vucInterpolatorBase> m_interpolator;
};

using vucDataFlowPosed = vucDataFlowInterp<vusPosed, vucOperationPosed>;
using vucDataFlowFloat = vucDataFlowInterp<float, vucOperationFloat>;
using vucDataFlowInt = vucDataFlowInterp<int32_t, vucOperationInt>;
using vucDataFlowPosedFiltered = vucDataFlowFiltered<vusPosed, vucOperationPosed>;
