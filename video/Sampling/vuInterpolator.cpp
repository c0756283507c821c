/*
 * Reads a value at a requested time out of a history of timed samples, either by holding the older
 * neighbour or by blending both. Each Interpolate call first has ReadBracket copy the neighbours
 * and their times into members, then works on those copies after the history's lock is released.
 * Without a bracket it turns to the newest sample.
 */
#include "video/Sampling/vuInterpolator.h"

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "video/Sampling/vuOperationBase.h"
#include "video/Sampling/vuSampleHistory.h"

namespace {

// Messages.
constexpr char kVucInterpolatorErrorCreateBasicOperation[] =
    "vucInterpolator error - Create : basic operation is null pointer !";

}  // namespace

namespace {
using Lock = vucScopedLock<vucCriticalSection>;
}

vucInterpolatorBase* vucInterpolatorBase::Create(int kind, vucOperationBase* operation) {
  if (!operation) {
    LogConsoleError("%s\n", kVucInterpolatorErrorCreateBasicOperation);  // no log record
    return nullptr;
  }
  switch (kind) {
    case Kind_Floor:
      return new vucInterpolatorFloor(operation);
    case Kind_Linear:
      return new vucInterpolatorLinear(operation);
    default:
      return nullptr;
  }
}

// The operation must not be null, which Create checks beforehand. The arrays come from the
// parameter, not from m_operation, because members initialise in declaration order and m_operation
// is last.
vucInterpolatorBase::vucInterpolatorBase(vucOperationBase* operation)
    : m_valueA(operation->NewArray(1)), m_valueB(operation->NewArray(1)), m_operation(operation) {}

vucInterpolatorBase::~vucInterpolatorBase() {
  m_operation->DeleteArray(m_valueA);
  m_operation->DeleteArray(m_valueB);
}

bool vucInterpolatorBase::ReadBracket(vucSampleHistory* history, int64_t t) {
  // One hold of the lock: a concurrent Push cannot slip between the search and the reads.
  Lock lock(history->GetSection(), history->GetSection());
  int older = 0, newer = 0;
  if (!history->FindBracket(t, older, newer)) return false;
  history->ReadBack(older, m_valueA);
  history->ReadBack(newer, m_valueB);
  m_timeA = history->GetTime(older);
  m_timeB = history->GetTime(newer);
  return true;
}

bool vucInterpolatorBase::ReadNewest(vucSampleHistory* history, void* out) {
  return history->ReadBack(0, out);
}

bool vucInterpolatorFloor::Interpolate(vucSampleHistory* history, int64_t t, void* out) {
  if (!history || !out) return false;
  if (ReadBracket(history, t)) {
    m_operation->Copy(out, m_valueA);
    return true;
  }
  // The answer is false whether or not a sample was written here: it tells the caller that no
  // bracket was found.
  ReadNewest(history, out);
  return false;
}

bool vucInterpolatorLinear::Interpolate(vucSampleHistory* history, int64_t t, void* out) {
  if (!history || !out) return false;
  // Without a bracket the newest sample stands; an empty history gives nothing.
  if (!ReadBracket(history, t)) return ReadNewest(history, out);
  // Equal times would make the divisor zero, so they take the copy below.
  if (m_timeA < m_timeB) {
    // Times 100 and 200 with t = 125 give f = 25 / 100 = 0.25. Subtracting as integers first keeps
    // the differences of large tick counts exact.
    const double f = static_cast<double>(t - m_timeA) / static_cast<double>(m_timeB - m_timeA);
    m_operation->Lerp(out, m_valueA, m_valueB, f);
  } else {
    m_operation->Copy(out, m_valueB);
  }
  return true;
}
