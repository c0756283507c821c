#pragma once
// The process-wide capture-frame timer: the cycle timer (16 cycles) whose
// cycles are the intervals between delivered camera frames, and the capture
// frame rate derived from it. The tracking application creates and destroys
// it; the capture module ticks it once per new frame; the output graph and the
// debug view read the rate.
//
// Header only: the video library (capture module, output graph, debug view)
// uses it without linking the tracker. A lock guards the timer, so ticks and
// reads may come from different tracking threads.

#include <mutex>

#include "core/Base/vuCycleTimer.h"

namespace vuCaptureFrameTimerState {
inline std::mutex lock;
inline vucCycleTimer* timer = nullptr;
inline double rate = 0.0;  ///< last answer of GetCaptureFrameRate, hertz
}  // namespace vuCaptureFrameTimerState

/// Creates the timer (16 cycles, 256-byte text); nothing when it exists.
inline void CreateCaptureFrameTimer() {
  std::lock_guard<std::mutex> guard(vuCaptureFrameTimerState::lock);
  if (vuCaptureFrameTimerState::timer) return;
  vuCaptureFrameTimerState::timer = new vucCycleTimer;
  vuCaptureFrameTimerState::timer->Init(16, 256);
}

inline void DestroyCaptureFrameTimer() {
  std::lock_guard<std::mutex> guard(vuCaptureFrameTimerState::lock);
  delete vuCaptureFrameTimerState::timer;
  vuCaptureFrameTimerState::timer = nullptr;
}

/// Ends the current cycle and starts the next; nothing without a timer.
inline void TickCaptureFrameTimer() {
  std::lock_guard<std::mutex> guard(vuCaptureFrameTimerState::lock);
  if (!vuCaptureFrameTimerState::timer) return;
  vuCaptureFrameTimerState::timer->EndCycle();
  vuCaptureFrameTimerState::timer->StartCycle();
}

/// 1 / the timer's mean cycle, in hertz, also kept as the process-wide rate.
/// 0 while no mean exists (no timer, or 16 cycles or fewer measured): no rate
/// is known yet, and an infinite one would travel in the packets.
inline float GetCaptureFrameRate() {
  std::lock_guard<std::mutex> guard(vuCaptureFrameTimerState::lock);
  const float mean = vuCaptureFrameTimerState::timer
                         ? vuCaptureFrameTimerState::timer->GetMeanCycle()
                         : 0.0f;
  vuCaptureFrameTimerState::rate = mean > 0.0f ? 1.0 / mean : 0.0;
  return static_cast<float>(vuCaptureFrameTimerState::rate);
}
