#pragma once
// Event with a waitable signal (mutex + condition variable). Auto-reset by
// default: Set releases one waiter and the event resets itself; a manual-reset
// event stays signalled, releasing every waiter, until Reset.
// Close and the destructor must not race a waiting thread.

#include <cstdint>
#include <memory>

class vucThreadEvent {
 public:
  /// Wait time-out meaning "no time-out".
  static constexpr uint32_t Infinite = 0xFFFFFFFFu;

  vucThreadEvent();
  ~vucThreadEvent();
  vucThreadEvent(const vucThreadEvent&) = delete;
  vucThreadEvent& operator=(const vucThreadEvent&) = delete;

  /// Closes any event held, then creates it, not signalled. 0.
  int Create(bool manualReset = false);
  /// 0; -2 when no event is held (reported as a failed "CloseHandle").
  int Close();
  bool IsCreated() const { return m_state != nullptr; }
  /// 0; -2 when no event is held (reported as a failed "SetEvent").
  int Set();
  /// Clears the signal (useful for manual-reset events). 0; -1 when no event is held.
  int Reset();
  /// 0 when signalled, -14 when the time-out (milliseconds) ran out, -2 when
  /// no event is held (reported as a failed "WaitForMultipleObjects").
  int Wait(uint32_t milliseconds);
  /// Wait with a time-out in microseconds; the same answers.
  int WaitMicroseconds(uint64_t microseconds);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
