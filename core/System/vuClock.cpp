/*
 * Converts a monotonic counter into seconds, ticks and frame numbers. ClockInit fills s_clock once
 * and then sets s_initialised; readers that depend on s_clock check that flag first and answer 0
 * until it is set. The raw counter and ClockGetInverseFrequency ask the platform directly and work
 * without ClockInit. Only the last frame index changes afterwards.
 */
#include "core/System/vuClock.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/vuPlatformClock.h"

double PerformanceFrequency = 0.0;
double PerformanceMillisecondsPerCount = 0.0;

namespace {

struct ClockState {
  double inverseFrequency = 0.0;  // seconds per count
  double tickPeriod = 0.0;        // seconds
  double framePeriod = 0.0;       // seconds
  double tickToFrame = 0.0;       // tick period / frame period
  double frameToTick = 0.0;       // frame period / tick period
  int64_t start = 0;              // counter at ClockInit, for ClockGetSeconds
  int64_t realStart = 0;          // same value, for ClockGetRealSeconds
};

ClockState s_clock;
std::atomic<bool> s_initialised{false};
std::atomic<int64_t> s_lastFrameIndex{0};
std::mutex s_initLock;

// Halves go upward, also below zero: 2.5 gives 3 and -2.5 gives -2.
int64_t Round(double value) { return static_cast<int64_t>(std::floor(value + 0.5)); }

// A zero period yields a ratio of 0, so the frame and tick conversions answer 0 instead of
// dividing by zero.
double Quotient(double a, double b) { return b != 0.0 ? a / b : 0.0; }

}  // namespace

void ClockInit(double tickPeriod, double framePeriod) {
  std::lock_guard<std::mutex> lock(s_initLock);
  // Tested under the lock, so of several simultaneous first calls just one sets the periods and
  // the start.
  if (s_initialised.load(std::memory_order_acquire)) return;
  int64_t frequency = PlatformCounterFrequency();
  s_clock.inverseFrequency = frequency > 0 ? 1.0 / static_cast<double>(frequency) : 0.0;
  s_clock.start = PlatformQueryCounter();
  s_clock.realStart = s_clock.start;
  s_clock.tickPeriod = tickPeriod;
  s_clock.framePeriod = framePeriod;
  s_clock.tickToFrame = Quotient(tickPeriod, framePeriod);
  s_clock.frameToTick = Quotient(framePeriod, tickPeriod);
  s_lastFrameIndex.store(0, std::memory_order_relaxed);
  // Must come last: the release store pairs with the acquire load in ClockIsInitialised, so a
  // reader that sees true also sees the finished s_clock.
  s_initialised.store(true, std::memory_order_release);
}

bool ClockIsInitialised() { return s_initialised.load(std::memory_order_acquire); }

double ClockGetSeconds() {
  if (!ClockIsInitialised()) return 0.0;
  return static_cast<double>(PlatformQueryCounter() - s_clock.start) * s_clock.inverseFrequency;
}

double ClockGetRealSeconds() {
  if (!ClockIsInitialised()) return 0.0;
  return static_cast<double>(PlatformQueryCounter() - s_clock.realStart) *
         s_clock.inverseFrequency;
}

int64_t ClockGetCounter() { return PlatformQueryCounter(); }

double ClockGetInverseFrequency() {
  int64_t frequency = PlatformCounterFrequency();
  return frequency > 0 ? 1.0 / static_cast<double>(frequency) : 0.0;
}

int64_t ClockQueryCounter(int64_t& counter) {
  counter = PlatformQueryCounter();
  return counter;
}

// With a tick period of 0.01 s, 1.237 s is 123.7 periods and gives tick 124.
int64_t ClockGetTick() {
  if (!ClockIsInitialised() || s_clock.tickPeriod == 0.0) return 0;
  return Round(ClockGetSeconds() / s_clock.tickPeriod);
}

double ClockTicksToSeconds(int64_t ticks) {
  if (!ClockIsInitialised()) return 0.0;
  return static_cast<double>(ticks) * s_clock.tickPeriod;
}

// A tick period of 0.03 s gives 3.33, rounded to 3.
int64_t ClockGetTicksPerTenthSecond() {
  if (!ClockIsInitialised() || s_clock.tickPeriod == 0.0) return 0;
  return Round(0.1 / s_clock.tickPeriod);
}

// With frames of 0.04 s and ticks of 0.01 s the ratio is 4, so 3 frames are 12 ticks.
int64_t ClockFramesToTicks(int64_t frames) {
  if (!ClockIsInitialised()) return 0;
  return Round(static_cast<double>(frames) * s_clock.frameToTick);
}

int64_t ClockTicksToFrames(int64_t ticks) {
  if (!ClockIsInitialised()) return 0;
  return Round(static_cast<double>(ticks) * s_clock.tickToFrame);
}

double ClockGetFramePeriod() { return ClockIsInitialised() ? s_clock.framePeriod : 0.0; }

double ClockGetTickPeriod() { return ClockIsInitialised() ? s_clock.tickPeriod : 0.0; }

void ClockGetFrameIndex(bool strict) {
  if (!ClockIsInitialised() || s_clock.framePeriod == 0.0) return;
  int64_t index = Round(ClockGetSeconds() / s_clock.framePeriod);
  int64_t last = s_lastFrameIndex.load(std::memory_order_relaxed);
  // With a frame period of 0.04 s, a call at 0.11 s stores 3; a strict call at 0.12 s also
  // computes 3 and stores 4.
  if (strict && index == last) index = last + 1;
  s_lastFrameIndex.store(index, std::memory_order_relaxed);
}

int64_t ClockGetLastFrameIndex() { return s_lastFrameIndex.load(std::memory_order_relaxed); }
