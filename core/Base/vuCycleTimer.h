#pragma once
// Cycle and execution times (seconds, process clock) over the last N cycles.
// The statistics stay 0 until more than N cycles have completed; the maxima
// then only grow (until Reset) and the means cover the last N samples.
// One thread uses a timer.

#include <cstdint>
#include <memory>

class vucCycleTimer {
 public:
  vucCycleTimer() = default;
  ~vucCycleTimer() = default;
  vucCycleTimer(const vucCycleTimer&) = delete;
  vucCycleTimer& operator=(const vucCycleTimer&) = delete;

  /// N samples kept (the engine takes 16) and the size of the printed text
  /// (the engine takes 256). False when N or textSize is below 1.
  bool Init(int historyLength, int textSize);
  void Free();
  /// Zeroes the count, the statistics and the cycle start; the samples stay.
  void Reset();
  void StartCycle();
  void EndCycle();
  /// "<name> m_cycle : mean max phase\n<name> m_exec : mean max[\n<name> <extra>]",
  /// the phase being the cycle start modulo the clock's frame period (not a
  /// number for a period of 0); the text lives in the timer ("" before Init).
  const char* Print(const char* name, const char* extra);

  int32_t GetCount() const { return m_count; }
  float GetMeanCycle() const { return m_meanCycle; }
  float GetMaxCycle() const { return m_maxCycle; }
  float GetLastCycle() const { return m_lastCycle; }
  float GetMeanExecution() const { return m_meanExecution; }
  float GetMaxExecution() const { return m_maxExecution; }
  float GetLastExecution() const { return m_lastExecution; }

 private:
  int32_t m_historyLength = 0;
  int32_t m_count = 0;
  std::unique_ptr<float[]> m_cycleSamples;
  std::unique_ptr<float[]> m_executionSamples;
  std::unique_ptr<char[]> m_text;
  int32_t m_textSize = 0;
  float m_meanExecution = 0, m_maxExecution = 0, m_lastExecution = 0;
  float m_meanCycle = 0, m_maxCycle = 0, m_lastCycle = 0;
  double m_cycleStart = 0;
};
