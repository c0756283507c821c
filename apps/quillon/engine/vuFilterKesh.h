#pragma once
// vucFilterKesh, the analysis filter: fits a straight line in time through a
// sliding window of accepted samples (in tangent space for non-linear values),
// outputs the line's prediction, holds back a sample that strays from it and
// restarts the window when a second one does. It can record what it saw and
// write it as a plotting script (WriteAnalyzeLog). One thread.

#include <cstdint>
#include <string>
#include <vector>

#include "apps/quillon/engine/vuFilterValue.h"
#include "video/Sampling/vuFilter.h"

class vucFilterKesh : public vucFilter {
 public:
  vucFilterKesh(vucSampleHistory* input, vucSampleHistory* output, vucOperationBase* operation);
  ~vucFilterKesh() override;

  /// Takes the window capacity (at least 4), the thresholds and the log settings
  /// of a vucFilterCtxKesh; false for a context of another kind when checkKind is set.
  bool SetHistorySize(const vucFilterCtxInit& context, int checkKind) override;
  /// Consumes the newest input sample and pushes the output at its time.
  void Process() override;
  /// The newest output for a time not after the last input, else the line's prediction.
  bool GetOutput(void* out, int64_t t) override;

  /// Writes the recorded updates as a plotting script; false when the file
  /// cannot be opened or nothing was recorded.
  bool WriteAnalyzeLog(const std::string& fileName);

  int GetWindowSize() const { return m_windowSize; }
  bool IsHolding() const { return m_hold; }

 private:
  void Prepare();
  void Update(const void* x, int64_t t);
  void WriteWindowSample(const void* value, int64_t t);
  bool Fit();
  void Predict(void* out, int64_t t);
  void ResetFit();
  bool Accept(vucOperationBase* operation, const void* a, const void* b, size_t& threshold);
  void Record(int64_t t);

  int m_windowCapacity = 10;
  std::vector<double> m_thresholds;
  bool m_writeLog = false;
  std::string m_logFileName;
  int m_logLength = 0;
  bool m_logWritten = false;

  vucOperationBase* m_actionSet = nullptr;
  vucOperationBase* m_tangentSet = nullptr;
  bool m_prepared = false;
  vucFilterValue m_ringValues;
  std::vector<int64_t> m_ringTimes;
  int m_writeIndex = 0;
  int m_windowSize = 0;
  bool m_primed = false;
  bool m_hold = false;
  bool m_restart = false;
  bool m_fitted = false;  ///< false: every prediction is m_reference
  int64_t m_heldTime = 0;
  int64_t m_lastInputTime = 0;

  vucFilterValue m_values;   ///< x, p, y, reference, held, corrected, input scratch
  vucFilterValue m_action;   ///< one value of the action set
  vucFilterValue m_tangent;  ///< offset, slope, sum, line point, then one per window sample

  vucFilterValue m_logInputs, m_logPredictions, m_logOutputs;
  std::vector<int> m_logWindowSizes;
  std::vector<int64_t> m_logTimes;
  int m_logCount = 0;
};
