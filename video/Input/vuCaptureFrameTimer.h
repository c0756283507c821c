#pragma once
// The process-wide capture-frame timer: the cycle timer (16 cycles) whose
// cycles are the intervals between delivered camera frames, and the capture
// frame rate derived from it. The tracking application creates and destroys
// it; the capture module ticks it once per new frame; the output graph and the
// debug view read the rate. A lock guards the timer, so ticks and reads may
// come from different tracking threads.

/// Creates the timer (16 cycles, 256-byte text); nothing when it exists.
void CreateCaptureFrameTimer();
void DestroyCaptureFrameTimer();

/// Ends the current cycle and starts the next; nothing without a timer.
void TickCaptureFrameTimer();

/// 1 / the timer's mean cycle, in hertz, also kept as the process-wide rate.
/// Infinite while no mean exists (no timer, or 16 cycles or fewer measured:
/// the mean is then 0).
double GetCaptureFrameRate();

/// The rate the last GetCaptureFrameRate answered, hertz.
double GetLastCaptureFrameRate();

/// Cycles the timer has measured; 0 without a timer.
int GetCaptureFrameTimerCount();
