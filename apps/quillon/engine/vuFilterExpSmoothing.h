#pragma once
// vucFilterExpSmoothing: double exponential smoothing of a two-part value
// (part 0 position, part 1 orientation, each with its own factor; the
// orientation's Lerp is the spherical one) with a forecast at any later time.
// States: 10 empty, 11 one sample, 12 running; a gap of more than one second
// between inputs starts again at 10. One thread.

#include <cstdint>

#include "apps/quillon/engine/vuFilterValue.h"
#include "video/Sampling/vuFilter.h"

class vucFilterExpSmoothing : public vucFilter {
 public:
  enum : int { STATE_EMPTY = 10, STATE_ONE_SAMPLE = 11, STATE_RUNNING = 12 };

  vucFilterExpSmoothing(vucSampleHistory* input, vucSampleHistory* output,
                        vucOperationBase* operation);
  ~vucFilterExpSmoothing() override;

  /// Reads a vucFilterCtxExpSmoothing: factors outside (0, 1) become 0.001 or
  /// 0.9999. False for another kind (checkKind) or an operation without two parts.
  bool SetHistorySize(const vucFilterCtxInit& context, int checkKind) override;
  void Process() override;
  /// Before the running state the newest output; then the forecast at t, false
  /// (out untouched) for a time before the last input.
  bool GetOutput(void* out, int64_t t) override;

  int GetState() const { return m_state; }
  double GetPositionFactor() const { return m_factor[0]; }
  double GetOrientationFactor() const { return m_factor[1]; }

 private:
  void Forecast(int part, double k, void* out);

  vucOperationBase* m_part[2] = {nullptr, nullptr};
  int m_state = STATE_EMPTY;
  double m_factor[2] = {0.5, 0.5};
  double m_period = 1.0 / 30.0;  ///< seconds between samples
  double m_lastTime = 0.0;       ///< seconds
  int64_t m_lastQuery = 0;
  vucFilterValue m_s1[2], m_s2[2], m_low[2], m_high[2];
  vucFilterValue m_value;  ///< one whole value
};
