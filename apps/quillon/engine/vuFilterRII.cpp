/*
 * Computes each output as a weighted sum of recent inputs minus a weighted sum of earlier outputs.
 * SetHistorySize has to succeed first, since InitCoefficients stores the weights and allocates the
 * scratch values that Process needs. Process then takes the newest input and follows one of two
 * paths: linear values use the input and output histories directly as the filter's memory, while
 * other values keep unwrapped displacements in two rings of their own. The low-pass filter only
 * derives coefficients and leaves the rest to the recursive filter.
 */
#include "apps/quillon/engine/vuFilterRII.h"

#include <cmath>

#include "apps/quillon/engine/vuFilterContexts.h"
#include "core/Base/vuRingBuffer.h"
#include "video/Sampling/vuOperationBase.h"
#include "video/Sampling/vuSampleHistory.h"
#include "video/Sampling/vuSamplingReport.h"

namespace {

// Messages.
constexpr char kRIIUnexpectedDataTypes[] = "vucFilter error : Unexpected in data types !";
// The source that reports through the tracking error report name.
constexpr char kRIIReportSource[] = ".\\Sampling2\\Filter\\vuFilterRII";

constexpr double kRIIPi = 3.14159265358979323846;

enum { RII_INPUT, RII_REFERENCE, RII_CORRECTED, RII_OUTPUT, RII_SAMPLE, RII_VALUE_COUNT };
// Slots of m_tangent. TANGENT_RING_SAMPLE is reused for whatever is read back from either ring
// and, at the end, for the correction.
enum { TANGENT_V, TANGENT_U, TANGENT_W, TANGENT_RING_SAMPLE, TANGENT_COUNT };

}  // namespace

vucFilterRII::vucFilterRII(vucSampleHistory* input, vucSampleHistory* output,
                           vucOperationBase* operation)
    : vucFilterRaw(input, output, operation) {}

// Defined here because the unique_ptr members need the complete vucRingBuffer, which the header
// only declares.
vucFilterRII::~vucFilterRII() = default;

bool vucFilterRII::SetHistorySize(const vucFilterCtxInit& context, int checkKind) {
  if (checkKind && context.m_kind != VU_FILTER_KIND_RII) return false;
  const auto* rii = dynamic_cast<const vucFilterCtxRII*>(&context);
  if (!rii || !vucFilter::SetHistorySize(context, checkKind)) return false;
  return InitCoefficients(rii->m_numerator, rii->m_denominator);
}

bool vucFilterRII::InitCoefficients(const std::vector<double>& numerator,
                                    const std::vector<double>& denominator) {
  if (!m_operation) return false;
  m_numerator = numerator;
  m_denominator = denominator;
  m_values.Make(m_operation, RII_VALUE_COUNT);
  m_haveReference = false;
  if (m_operation->IsLinear()) return true;
  m_actionSet = m_operation->GetActionOperationSet();
  m_tangentSet = m_operation->GetTangetSpaceOperationSet();
  if (!m_actionSet || !m_tangentSet) return false;
  m_action.Make(m_actionSet);
  m_tangent.Make(m_tangentSet, TANGENT_COUNT);
  const int size = m_tangentSet->GetSize();
  const int nb = static_cast<int>(m_numerator.size()), na = static_cast<int>(m_denominator.size());
  // Each ring holds at least one entry even without coefficients, because ProcessTangent reads the
  // previous unwrapped input back every time.
  m_tangentInputs = std::make_unique<vucRingBuffer>(nb > 0 ? nb : 1, size);
  m_tangentOutputs = std::make_unique<vucRingBuffer>(na > 0 ? na : 1, size);
  // The zero pushed here is the starting point of the unwrapping: the first input adds its
  // displacement to it.
  m_tangentSet->Zero(m_tangent[TANGENT_RING_SAMPLE]);
  m_tangentInputs->Push(m_tangent[TANGENT_RING_SAMPLE]);
  return true;
}

void vucFilterRII::Process() {
  if (!m_input || !m_output || !m_values.Get() || m_input->GetCount() == 0) return;
  if (m_operation->GetSize() != m_input->GetSampleSize()) {
    SamplingReportWarning(__LINE__, SamplingReportSource(__FILE__, kRIIReportSource), "%s",
                          kRIIUnexpectedDataTypes);
    return;
  }
  int64_t t;
  {
    vucScopedLock<vucCriticalSection> lock(m_input->GetSection(), m_input->GetSection());
    m_input->ReadBack(0, m_values[RII_INPUT]);
    t = m_input->GetNewestTime();
  }
  if (m_operation->IsLinear())
    ProcessLinear(t);
  else if (m_tangentInputs)
    ProcessTangent(t);
}

void vucFilterRII::ProcessLinear(int64_t t) {
  vucOperationBase* op = m_operation;
  const int nb = static_cast<int>(m_numerator.size()), na = static_cast<int>(m_denominator.size());
  // Until there are enough samples for every coefficient, the input passes unchanged. These
  // outputs then serve as the first feedback values.
  if (m_input->GetCount() < nb || m_output->GetCount() < na) {
    m_output->Push(m_values[RII_INPUT], t);
    return;
  }
  void* acc = m_values[RII_OUTPUT];
  void* sample = m_values[RII_SAMPLE];
  op->Zero(acc);
  for (int i = 0; i < nb; ++i) {
    m_input->ReadBack(i, sample);
    op->AddScale(acc, acc, sample, m_numerator[i]);
  }
  // The feedback comes from the output history itself, so a sample pushed there by other code
  // would enter the recursion.
  for (int j = 0; j < na; ++j) {
    m_output->ReadBack(j, sample);
    op->SubScale(acc, acc, sample, m_denominator[j]);
  }
  m_output->Push(acc, t);
}

void vucFilterRII::ProcessTangent(int64_t t) {
  vucOperationBase* op = m_operation;
  vucOperationBase* tangent = m_tangentSet;
  void* x = m_values[RII_INPUT];
  // The first input is its own reference, so its displacement starts from itself.
  if (!m_haveReference) {
    op->Copy(m_values[RII_REFERENCE], x);
    m_haveReference = true;
  }
  // Unwrap: u = the previous unwrapped input plus the displacement since it.
  op->CorrectInSpace(m_values[RII_CORRECTED], x, m_values[RII_REFERENCE]);
  op->ActionForSrc1ToSrc2(m_action.Get(), m_values[RII_REFERENCE], m_values[RII_CORRECTED]);
  m_actionSet->ProjectActionInTangentSpace(m_tangent[TANGENT_V], m_action.Get());
  // The reference follows the raw input, not the output, so the next displacement is measured
  // between neighbouring inputs.
  op->Copy(m_values[RII_REFERENCE], m_values[RII_CORRECTED]);
  m_tangentInputs->ReadBack(0, m_tangent[TANGENT_RING_SAMPLE]);
  tangent->ApplyAction(m_tangent[TANGENT_U], m_tangent[TANGENT_RING_SAMPLE], m_tangent[TANGENT_V]);
  m_tangentInputs->Push(m_tangent[TANGENT_U]);

  const int nb = static_cast<int>(m_numerator.size()), na = static_cast<int>(m_denominator.size());
  if (m_input->GetCount() < nb || m_output->GetCount() < na) {
    // The rings are fed during the start-up too, with u standing in for the filtered value, so
    // that they have the history that filtering needs once the counts suffice.
    m_tangentOutputs->Push(m_tangent[TANGENT_U]);
    m_output->Push(x, t);
    return;
  }
  void* w = m_tangent[TANGENT_W];
  tangent->Zero(w);
  for (int i = 0; i < nb; ++i) {
    m_tangentInputs->ReadBack(i, m_tangent[TANGENT_RING_SAMPLE]);
    tangent->AddScale(w, w, m_tangent[TANGENT_RING_SAMPLE], m_numerator[i]);
  }
  for (int j = 0; j < na; ++j) {
    m_tangentOutputs->ReadBack(j, m_tangent[TANGENT_RING_SAMPLE]);
    tangent->SubScale(w, w, m_tangent[TANGENT_RING_SAMPLE], m_denominator[j]);
  }
  // The filtered displacement is stored before the correction is formed, since feedback needs w
  // itself. If w is 9 and u is 11, the input is then moved by -2.
  m_tangentOutputs->Push(w);
  // The output is the input moved by the filtered minus the raw displacement.
  tangent->SubScale(m_tangent[TANGENT_RING_SAMPLE], w, m_tangent[TANGENT_U], 1.0);
  m_actionSet->UnProjectActionFromTangentSpace(m_action.Get(), m_tangent[TANGENT_RING_SAMPLE]);
  op->ApplyAction(m_values[RII_OUTPUT], x, m_action.Get());
  m_output->Push(m_values[RII_OUTPUT], t);
}

vucFilterLowPass::vucFilterLowPass(vucSampleHistory* input, vucSampleHistory* output,
                                   vucOperationBase* operation)
    : vucFilterRII(input, output, operation) {}

bool vucFilterLowPass::SetHistorySize(const vucFilterCtxInit& context, int checkKind) {
  if (checkKind && context.m_kind != VU_FILTER_KIND_LOW_PASS) return false;
  const auto* lowPass = dynamic_cast<const vucFilterCtxLowPass*>(&context);
  if (!lowPass || !vucFilter::SetHistorySize(context, checkKind)) return false;
  const double fs = lowPass->m_sampleRate, wc = 2.0 * kRIIPi * lowPass->m_cutOff;
  // At a sample rate of 100 and a cut-off of 10, wc is about 62.83, k about 0.2391 and a1 about
  // -0.5219. The gain for a constant is 2k / (1 + a1) = 0.4781 / 0.4781 = 1.
  const double k = wc / (2.0 * fs + wc);
  const double a1 = (wc - 2.0 * fs) / (2.0 * fs + wc);
  vucFilterCtxRII rii;
  rii.m_historySize = context.m_historySize;
  rii.m_numerator = {k, k};
  rii.m_denominator = {a1};
  // Passes 0 for checkKind because any kind test was made above on the caller's own context.
  return vucFilterRII::SetHistorySize(rii, 0);
}
