#pragma once
// The process clock: seconds since ClockInit from the monotonic counter, plus
// tick and frame numbers from two periods fixed once per process. Every reader
// answers 0 before ClockInit. Readers take no lock: after ClockInit they read
// fixed values and the counter, from any thread.

#include <cstdint>

/// Counts per second of the counter, and milliseconds per count; set by SystemSetup.
extern double PerformanceFrequency;
extern double PerformanceMillisecondsPerCount;

/// Periods in seconds. Only the first call counts; later calls change nothing.
void ClockInit(double tickPeriod, double framePeriod);
bool ClockIsInitialised();

double ClockGetSeconds();
/// Same time base as ClockGetSeconds.
double ClockGetRealSeconds();
/// Raw counter value (nanoseconds on this system).
int64_t ClockGetCounter();
/// Seconds per count, read from the system on each call.
double ClockGetInverseFrequency();
/// Reads the counter into `counter` and returns it.
int64_t ClockQueryCounter(int64_t& counter);

/// floor(seconds / tick period + 0.5).
int64_t ClockGetTick();
double ClockTicksToSeconds(int64_t ticks);
/// Ticks in 0.1 s, rounded; 0 when the tick period is 0.
int64_t ClockGetTicksPerTenthSecond();
int64_t ClockFramesToTicks(int64_t frames);
int64_t ClockTicksToFrames(int64_t ticks);
double ClockGetFramePeriod();
double ClockGetTickPeriod();

/// Stores floor(seconds / frame period + 0.5) as the last frame index; with
/// `strict`, a result equal to the last index becomes that index plus one.
/// One caller thread (the tracking capture loop).
void ClockGetFrameIndex(bool strict);
int64_t ClockGetLastFrameIndex();
