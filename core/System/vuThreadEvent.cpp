/*
 * Lets threads wait for a flag that another thread raises, in the manner of a Windows event, built
 * on a mutex and a condition variable. Create must come first; Set raises the flag and wakes
 * waiters, and a successful wait lowers it again unless the event is manual-reset.
 */
#include "core/System/vuThreadEvent.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/Base/vuException.h"

namespace {

// An event object that holds no event fails as the system's calls on a null
// handle do, reported under those calls' names.
int ReportNoEvent(const char* call, int line) {
  return ReportSystemError(call, EINVAL, __FILE__, line);
}

}  // namespace

// The lock guards the flag; manualReset is written once, in Create, before other threads may use
// the event.
struct vucThreadEvent::State {
  std::mutex lock;
  std::condition_variable signal;
  bool signalled = false;
  bool manualReset = false;
};

vucThreadEvent::vucThreadEvent() = default;

vucThreadEvent::~vucThreadEvent() { Close(); }

int vucThreadEvent::Create(bool manualReset) {
  // Close reports an error when no event is held, hence the test. No thread may still be waiting
  // on the old state, which is freed here.
  if (m_state) Close();
  m_state.reset(new State);
  m_state->manualReset = manualReset;
  return VU_OK;
}

int vucThreadEvent::Close() {
  if (!m_state) return ReportNoEvent("CloseHandle", __LINE__);
  m_state.reset();
  return VU_OK;
}

int vucThreadEvent::Set() {
  if (!m_state) return ReportNoEvent("SetEvent", __LINE__);
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->signalled = true;
  }
  // A manual-reset flag stays up, so every waiter can pass; otherwise the first to wake lowers it,
  // and waking one is enough.
  if (m_state->manualReset)
    m_state->signal.notify_all();
  else
    m_state->signal.notify_one();
  return VU_OK;
}

int vucThreadEvent::Reset() {
  if (!m_state) return VU_FAILED;
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->signalled = false;
  return VU_OK;
}

int vucThreadEvent::Wait(uint32_t milliseconds) {
  // Widened before multiplying: 5000000 ms is 5000000000 microseconds, too large for 32 bits.
  if (milliseconds != Infinite) return WaitMicroseconds(uint64_t{milliseconds} * 1000u);
  if (!m_state) return ReportNoEvent("WaitForMultipleObjects", __LINE__);
  State& state = *m_state;
  std::unique_lock<std::mutex> guard(state.lock);
  state.signal.wait(guard, [&state] { return state.signalled; });
  if (!state.manualReset) state.signalled = false;
  return VU_OK;
}

// The flag is tested before any waiting, so 0 microseconds polls it.
int vucThreadEvent::WaitMicroseconds(uint64_t microseconds) {
  if (!m_state) return ReportNoEvent("WaitForMultipleObjects", __LINE__);
  State& state = *m_state;
  std::unique_lock<std::mutex> guard(state.lock);
  if (!state.signal.wait_for(guard, std::chrono::microseconds(microseconds),
                             [&state] { return state.signalled; }))
    return VU_WAIT_TIMEOUT;
  if (!state.manualReset) state.signalled = false;
  return VU_OK;
}
