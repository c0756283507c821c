/*
 * Times a repeated piece of work by pairing StartCycle, which measures the time since the previous
 * start, with EndCycle, which measures the time since the current one. Both write into ring
 * buffers indexed by the shared count, from which means and maxima are derived. Init must succeed
 * first; otherwise the timing calls do nothing and Print gives an empty text.
 */
#include "core/Base/vuCycleTimer.h"

#include <cmath>
#include <cstdio>

#include "core/System/vuClock.h"

namespace {

float Mean(const float* samples, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += samples[i];
  return static_cast<float>(sum / count);
}

}  // namespace

bool vucCycleTimer::Init(int historyLength, int textSize) {
  // Freeing first means a refused Init leaves the timer disabled, not running on its old buffers.
  Free();
  if (historyLength < 1 || textSize < 1) return false;
  m_historyLength = historyLength;
  m_cycleSamples = std::make_unique<float[]>(historyLength);
  m_executionSamples = std::make_unique<float[]>(historyLength);
  m_textSize = textSize;
  m_text = std::make_unique<char[]>(textSize);
  Reset();
  return true;
}

void vucCycleTimer::Free() {
  m_cycleSamples.reset();
  m_executionSamples.reset();
  m_text.reset();
  m_historyLength = 0;
  m_textSize = 0;
}

void vucCycleTimer::Reset() {
  m_count = 0;
  m_meanExecution = m_maxExecution = m_lastExecution = 0;
  m_meanCycle = m_maxCycle = m_lastCycle = 0;
  m_cycleStart = 0;
}

void vucCycleTimer::StartCycle() {
  if (!m_cycleSamples) return;
  double now = ClockGetSeconds();
  m_lastCycle = static_cast<float>(now - m_cycleStart);
  float& sample = m_cycleSamples[m_count % m_historyLength];
  sample = m_lastCycle;
  // After Reset the first sample spans from clock 0, not from a real start. With a history of 16
  // it sits in slot 0, is overwritten at count 16, and statistics begin at count 17, so it never
  // reaches them.
  if (m_count > m_historyLength) {
    if (sample > m_maxCycle) m_maxCycle = sample;
    m_meanCycle = Mean(m_cycleSamples.get(), m_historyLength);
  }
  m_cycleStart = now;
}

void vucCycleTimer::EndCycle() {
  if (!m_executionSamples) return;
  m_lastExecution = static_cast<float>(ClockGetSeconds() - m_cycleStart);
  float& sample = m_executionSamples[m_count % m_historyLength];
  sample = m_lastExecution;
  if (m_count > m_historyLength) {
    if (sample > m_maxExecution) m_maxExecution = sample;
    m_meanExecution = Mean(m_executionSamples.get(), m_historyLength);
  }
  // Advanced last, so both samples of one cycle share a slot.
  ++m_count;
}

const char* vucCycleTimer::Print(const char* name, const char* extra) {
  if (!m_text) return "";
  if (!name) name = "";
  // Not a number for a frame period of 0.
  const double phase = std::fmod(m_cycleStart, ClockGetFramePeriod());
  if (extra)
    std::snprintf(m_text.get(), m_textSize,
                  "%s m_cycle : %.5f %.5f %.5f\n%s m_exec : %.5f %.5f\n%s %s",
                  name, m_meanCycle, m_maxCycle, phase, name, m_meanExecution, m_maxExecution,
                  name, extra);
  else
    std::snprintf(m_text.get(), m_textSize,
                  "%s m_cycle : %.5f %.5f %.5f\n%s m_exec : %.5f %.5f", name,
                  m_meanCycle, m_maxCycle, phase, name, m_meanExecution, m_maxExecution);
  // The next Print overwrites this text, and Free or Init releases it.
  return m_text.get();
}
