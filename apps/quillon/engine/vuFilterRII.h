#pragma once
// vucFilterRII: a recursive filter y = sum b_i x(i) - sum a_j y(j), x(0) the
// newest input and y(0) the previous output, with given coefficients; a
// non-linear value is filtered in tangent space (its unwrapped displacements).
// vucFilterLowPass: the first-order low-pass from a sample rate and a cut-off
// frequency (bilinear transform). GetOutput is vucFilterRaw's. One thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "apps/quillon/engine/vuFilterValue.h"
#include "video/Sampling/vuFilter.h"

class vucRingBuffer;

class vucFilterRII : public vucFilterRaw {
 public:
  vucFilterRII(vucSampleHistory* input, vucSampleHistory* output, vucOperationBase* operation);
  ~vucFilterRII() override;

  /// Copies the coefficients of a vucFilterCtxRII (kind 6 when checkKind is set).
  bool SetHistorySize(const vucFilterCtxInit& context, int checkKind) override;
  void Process() override;

  const std::vector<double>& GetNumerator() const { return m_numerator; }
  const std::vector<double>& GetDenominator() const { return m_denominator; }

 protected:
  bool InitCoefficients(const std::vector<double>& numerator,
                        const std::vector<double>& denominator);

 private:
  void ProcessLinear(int64_t t);
  void ProcessTangent(int64_t t);

  std::vector<double> m_numerator;
  std::vector<double> m_denominator;
  vucOperationBase* m_actionSet = nullptr;
  vucOperationBase* m_tangentSet = nullptr;
  std::unique_ptr<vucRingBuffer> m_tangentInputs;
  std::unique_ptr<vucRingBuffer> m_tangentOutputs;
  bool m_haveReference = false;
  vucFilterValue m_values;   ///< input, reference, corrected, output, history sample
  vucFilterValue m_action;
  vucFilterValue m_tangent;  ///< v, u, w, ring sample
};

class vucFilterLowPass : public vucFilterRII {
 public:
  vucFilterLowPass(vucSampleHistory* input, vucSampleHistory* output,
                   vucOperationBase* operation);

  /// From a vucFilterCtxLowPass: wc = 2 pi fc, k = wc / (2 fs + wc),
  /// a1 = (wc - 2 fs) / (2 fs + wc); numerator (k, k), denominator (a1), so that
  /// a constant passes unchanged.
  bool SetHistorySize(const vucFilterCtxInit& context, int checkKind) override;
};
