/*
 * Reads time through the process clock functions and derives the frame conversions from the
 * virtual getters, so a replacement clock that overrides only the periods also changes
 * FramesToTicks, TicksToFrames and GetFrameRate. The clock in force is one atomic pointer, where
 * null stands for the built-in object.
 */
#include "video/Video/vuVideoClock.h"

#include <atomic>
#include <cmath>

#include "core/System/vuClock.h"

namespace {

vucVideoClock s_processClock;
std::atomic<vucVideoClock*> s_clock{nullptr};

constexpr double kTickLimit = 4611686018427387904.0;  // 2^62

// The process clock's rounding: floor(x + 0.5).
int64_t RoundHalfUp(double value) {
  // Halves go up: -2.5 becomes -2 here, while RoundTicks alone would give -3.
  return std::isfinite(value) ? RoundTicks(std::floor(value + 0.5)) : 0;
}

}  // namespace

int64_t vucVideoClock::GetTick() const { return ClockGetTick(); }

double vucVideoClock::GetSeconds() const { return ClockGetSeconds(); }

double vucVideoClock::GetTickPeriod() const { return ClockGetTickPeriod(); }

double vucVideoClock::GetFramePeriod() const { return ClockGetFramePeriod(); }

int64_t vucVideoClock::GetLastFrameIndex() const { return ClockGetLastFrameIndex(); }

int64_t vucVideoClock::FramesToTicks(int64_t frames) const {
  const double tick = GetTickPeriod();
  // Written as a negation so that a NaN period is turned away too.
  if (!(tick > 0.0)) return 0;
  // With a 1/60 s frame and a 0.001 s tick, 3 frames give 50 ticks.
  return RoundHalfUp(static_cast<double>(frames) * GetFramePeriod() / tick);
}

int64_t vucVideoClock::TicksToFrames(int64_t ticks) const {
  const double frame = GetFramePeriod();
  if (!(frame > 0.0)) return 0;
  return RoundHalfUp(static_cast<double>(ticks) * GetTickPeriod() / frame);
}

double vucVideoClock::GetFrameRate() const {
  const double frame = GetFramePeriod();
  return frame > 0.0 ? 1.0 / frame : 0.0;
}

void SetVideoClock(vucVideoClock* clock) { s_clock.store(clock, std::memory_order_release); }

vucVideoClock& GetVideoClock() {
  vucVideoClock* clock = s_clock.load(std::memory_order_acquire);
  return clock ? *clock : s_processClock;
}

int64_t RoundTicks(double value) {
  if (!std::isfinite(value)) return 0;
  // Limited before llround, whose result is unspecified outside the range.
  if (value > kTickLimit) return static_cast<int64_t>(kTickLimit);
  if (value < -kTickLimit) return -static_cast<int64_t>(kTickLimit);
  return std::llround(value);
}
