/*
 * Builds a filter for a context's kind and supplies the pass-through one used when no maker is
 * registered. Create looks up the maker in a shared table, constructs the filter over the two
 * histories and sizes the output before handing the filter out. From then on the pass-through
 * carries one value per Process from the input history through a private buffer to the output
 * history, where GetOutput reads it back.
 */
#include "video/Sampling/vuFilter.h"

#include <atomic>

#include "video/Sampling/vuOperationBase.h"
#include "video/Sampling/vuSampleHistory.h"
#include "video/Sampling/vuSamplingReport.h"

namespace {

// Messages.
constexpr char kVucFilterErrorConstructorBasicOperation[] =
    "vucFilter error - Constructor : basic operation is null pointer !";

// The source that reports through the tracking error report name.
constexpr char kFilterReportSource[] = ".\\Sampling2\\Filter\\vuFilterBase";

// Static storage starts the table out as nulls, so a kind nobody registered falls back to
// vucFilterRaw. The + 1 makes kMaxKind itself a valid index: 32 slots for kinds 0 to 31.
std::atomic<vucFilter::vucFilterMaker> g_makers[vucFilter::kMaxKind + 1];

}  // namespace

void vucFilter::RegisterKind(int kind, vucFilterMaker maker) {
  if (kind >= 0 && kind <= kMaxKind) g_makers[kind] = maker;
}

vucFilter* vucFilter::Create(const vucFilterCtxInit& context, vucSampleHistory* input,
                             vucSampleHistory* output, vucOperationBase* operation) {
  const int kind = context.m_kind;
  const vucFilterMaker maker = (kind >= 0 && kind <= kMaxKind) ? g_makers[kind].load() : nullptr;
  vucFilter* filter = maker ? maker(input, output, operation)
                            : new vucFilterRaw(input, output, operation);
  if (!filter) return nullptr;
  if (!filter->SetHistorySize(context, 1)) {
    delete filter;
    return nullptr;
  }
  return filter;
}

vucFilter::vucFilter(vucSampleHistory* input, vucSampleHistory* output,
                     vucOperationBase* operation)
    : m_input(input), m_output(output) {
  // Qualified because a virtual call from this constructor could not reach a derived Setup;
  // vucFilterRaw therefore makes its buffer in its own constructor.
  vucFilter::Setup(operation, 0);
}

bool vucFilter::Setup(vucOperationBase* operation, int historySize) {
  Reset();
  if (!operation) {
    SamplingReportWarning(__LINE__, SamplingReportSource(__FILE__, kFilterReportSource),
                          kVucFilterErrorConstructorBasicOperation);
    return false;
  }
  m_historySize = historySize;
  if (m_output) m_output->Resize(historySize);
  m_operation = operation;
  return true;
}

bool vucFilter::SetHistorySize(const vucFilterCtxInit& context, int) {
  if (m_output) m_output->Resize(context.m_historySize);
  return true;
}

vucFilterRaw::vucFilterRaw(vucSampleHistory* input, vucSampleHistory* output,
                           vucOperationBase* operation)
    : vucFilter(input, output, operation) {
  if (m_operation) {
    m_buffer = m_operation->NewArray(1);
    m_bufferOperation = m_operation;
  }
}

vucFilterRaw::~vucFilterRaw() { FreeBuffer(); }

void vucFilterRaw::FreeBuffer() {
  if (m_buffer) m_bufferOperation->DeleteArray(m_buffer);
  m_buffer = nullptr;
  m_bufferOperation = nullptr;
}

bool vucFilterRaw::Setup(vucOperationBase* operation, int historySize) {
  if (!vucFilter::Setup(operation, historySize)) return false;
  // The old buffer has to go back through m_bufferOperation, since m_operation already names the
  // new operation at this point.
  FreeBuffer();
  m_buffer = m_operation->NewArray(1);
  m_bufferOperation = m_operation;
  return true;
}

void vucFilterRaw::Process() {
  // There is no buffer when the filter was built with a null operation and no Setup has succeeded
  // since.
  if (!m_input || !m_output || !m_buffer) return;
  int64_t t;
  {
    // The value and its time from the same state of the input.
    vucScopedLock<vucCriticalSection> lock(m_input->GetSection(), m_input->GetSection());
    m_input->ReadBack(0, m_buffer);
    t = m_input->GetNewestTime();
  }
  m_output->Push(m_buffer, t);
}

bool vucFilterRaw::GetOutput(void* out, int64_t) {
  if (!m_output || !out) return false;
  return m_output->ReadBack(0, out);
}
