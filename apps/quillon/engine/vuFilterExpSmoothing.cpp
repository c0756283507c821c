/*
 * Smooths each part of a two-part sample twice, S1 over the input and S2 over S1, and extrapolates
 * from the pair. SetHistorySize comes first, as it makes the buffers and picks the part
 * operations. Process then takes the newest input: two samples seed S1 and S2 and go to the output
 * unchanged, later ones only update the sums. From then on GetOutput computes its answer on
 * request.
 */
#include "apps/quillon/engine/vuFilterExpSmoothing.h"

#include <cmath>

#include "apps/quillon/engine/vuFilterContexts.h"
#include "core/System/vuClock.h"
#include "video/Sampling/vuOperationBase.h"
#include "video/Sampling/vuSampleHistory.h"

vucFilterExpSmoothing::vucFilterExpSmoothing(vucSampleHistory* input, vucSampleHistory* output,
                                             vucOperationBase* operation)
    : vucFilter(input, output, operation) {}

vucFilterExpSmoothing::~vucFilterExpSmoothing() = default;

bool vucFilterExpSmoothing::SetHistorySize(const vucFilterCtxInit& context, int checkKind) {
  if (checkKind && context.m_kind != VU_FILTER_KIND_EXP_SMOOTHING) return false;
  const auto* smoothing = dynamic_cast<const vucFilterCtxExpSmoothing*>(&context);
  if (!smoothing || !m_operation || m_operation->GetPartCount() != 2) return false;
  if (!vucFilter::SetHistorySize(context, checkKind)) return false;
  const double factors[2] = {smoothing->m_positionFactor, smoothing->m_orientationFactor};
  for (int p = 0; p < 2; ++p) {
    double a = factors[p];
    // Forecast divides by 1 - a, so a factor of 1 must be kept out; at 0 the sums would never
    // leave their seeds.
    if (a <= 0.0) a = 0.001;
    if (a >= 1.0) a = 0.9999;
    m_factor[p] = a;
    m_part[p] = m_operation->GetPartOperationSet(p);
    if (!m_part[p]) return false;
    m_s1[p].Make(m_part[p]);
    m_s2[p].Make(m_part[p]);
    m_low[p].Make(m_part[p]);
    m_high[p].Make(m_part[p]);
  }
  m_period = 1.0 / smoothing->m_sampleRate;
  m_value.Make(m_operation);
  m_state = STATE_EMPTY;
  return true;
}

void vucFilterExpSmoothing::Process() {
  if (!m_input || !m_output || !m_value.Get() || m_input->GetCount() == 0) return;
  if (m_input->GetSampleSize() != m_operation->GetSize()) return;
  int64_t ticks;
  {
    // Value and time are read under the input's lock so that both belong to the same sample.
    vucScopedLock<vucCriticalSection> lock(m_input->GetSection(), m_input->GetSection());
    m_input->ReadBack(0, m_value.Get());
    ticks = m_input->GetNewestTime();
  }
  const double t = ClockTicksToSeconds(ticks);
  if (m_state != STATE_EMPTY && t - m_lastTime > 1.0) m_state = STATE_EMPTY;
  m_lastTime = t;
  void* x = m_value.Get();
  switch (m_state) {
    case STATE_EMPTY:
      for (int p = 0; p < 2; ++p) m_part[p]->Copy(m_s1[p].Get(), m_operation->GetPartData(p, x));
      m_output->Push(x, ticks);
      m_state = STATE_ONE_SAMPLE;
      break;
    case STATE_ONE_SAMPLE:
      for (int p = 0; p < 2; ++p) m_part[p]->Copy(m_s2[p].Get(), m_operation->GetPartData(p, x));
      m_output->Push(x, ticks);
      m_state = STATE_RUNNING;
      break;
    default:
      for (int p = 0; p < 2; ++p) {
        m_part[p]->Lerp(m_s1[p].Get(), m_s1[p].Get(), m_operation->GetPartData(p, x), m_factor[p]);
        // S2 follows the S1 just updated, so the order of these two steps matters.
        m_part[p]->Lerp(m_s2[p].Get(), m_s2[p].Get(), m_s1[p].Get(), m_factor[p]);
      }
      break;
  }
}

// F(k) = (2 + c) S1 - (1 + c) S2 with c = k a / (1 - a).
void vucFilterExpSmoothing::Forecast(int part, double k, void* out) {
  // With a = 0.5 and k = 2, c is 2 and the result 4 S1 - 3 S2: S1 = 3 and S2 = 2 give 6, against 4
  // at k = 0.
  const double c = k * m_factor[part] / (1.0 - m_factor[part]);
  m_part[part]->AddScale(out, m_s1[part].Get(), 2.0 + c, m_s2[part].Get(), -(1.0 + c));
}

bool vucFilterExpSmoothing::GetOutput(void* out, int64_t t) {
  if (!out || !m_output) return false;
  if (m_state != STATE_RUNNING) {
    m_output->ReadBack(0, out);
    return true;
  }
  m_lastQuery = t;
  // Time ahead in sample periods. At 30 samples per second a query 0.05 s after the last input
  // gives 1.5, so the result lies halfway between the forecasts for 1 and 2.
  const double m = (ClockTicksToSeconds(t) - m_lastTime) / m_period;
  if (m < 0.0) return false;
  const double low = std::floor(m), high = std::ceil(m), fraction = m - low;
  for (int p = 0; p < 2; ++p) {
    Forecast(p, low, m_low[p].Get());
    Forecast(p, high, m_high[p].Get());
    // The weighted sum is no longer a unit orientation, which the spherical Lerp below needs.
    if (p == 1) {
      m_part[p]->Normalize(m_low[p].Get());
      m_part[p]->Normalize(m_high[p].Get());
    }
    m_part[p]->Lerp(m_operation->GetPartData(p, m_value.Get()), m_low[p].Get(), m_high[p].Get(),
                    fraction);
  }
  m_operation->Copy(out, m_value.Get());
  return true;
}
