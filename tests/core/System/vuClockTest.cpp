#include "core/System/vuClock.h"

#include <gtest/gtest.h>

namespace {

// Every test sets the clock up the same way, so the process-wide clock is the
// same whichever test runs first in a process.
constexpr double kTick = 0.000001;
constexpr double kFrame = 1.0 / 60.0;

TEST(Clock, PeriodsGiveTicksPerTenthAndPerFrame) {
  ClockInit(kTick, kFrame);
  ASSERT_TRUE(ClockIsInitialised());
  EXPECT_EQ(ClockGetTicksPerTenthSecond(), 100000);
  EXPECT_EQ(ClockFramesToTicks(1), 16667);
  EXPECT_EQ(ClockFramesToTicks(60), 1000000);
  EXPECT_EQ(ClockTicksToFrames(16667), 1);
  EXPECT_EQ(ClockTicksToFrames(1000000), 60);
  EXPECT_DOUBLE_EQ(ClockTicksToSeconds(250000), 0.25);
  EXPECT_DOUBLE_EQ(ClockGetTickPeriod(), kTick);
  EXPECT_DOUBLE_EQ(ClockGetFramePeriod(), kFrame);
}

TEST(Clock, SecondInitChangesNothing) {
  ClockInit(kTick, kFrame);
  double before = ClockGetSeconds();
  ClockInit(0.001, 1.0 / 25.0);
  EXPECT_DOUBLE_EQ(ClockGetTickPeriod(), kTick);
  EXPECT_DOUBLE_EQ(ClockGetFramePeriod(), kFrame);
  EXPECT_EQ(ClockGetTicksPerTenthSecond(), 100000);
  EXPECT_GE(ClockGetSeconds(), before);  // the start counter was not read again
}

TEST(Clock, TimeGoesForwardInSecondsAndTicks) {
  ClockInit(kTick, kFrame);
  double seconds = ClockGetSeconds();
  int64_t tick = ClockGetTick();
  EXPECT_GE(seconds, 0.0);
  EXPECT_GE(ClockGetSeconds(), seconds);
  EXPECT_GE(ClockGetTick(), tick);
  EXPECT_GE(ClockGetRealSeconds(), seconds);
  int64_t counter = 0;
  EXPECT_EQ(ClockQueryCounter(counter), counter);
  EXPECT_GE(ClockGetCounter(), counter);
  EXPECT_DOUBLE_EQ(ClockGetInverseFrequency(), 1e-9);
}

TEST(Clock, StrictFrameIndexStepsByOneWithinAFrame) {
  ClockInit(kTick, kFrame);
  // Retry when the two calls straddle more than one frame (a preempted run).
  for (int attempt = 0; attempt < 20; ++attempt) {
    double start = ClockGetSeconds();
    ClockGetFrameIndex(false);
    int64_t n = ClockGetLastFrameIndex();
    ClockGetFrameIndex(false);
    int64_t same = ClockGetLastFrameIndex();
    ClockGetFrameIndex(true);
    int64_t strict = ClockGetLastFrameIndex();
    if (ClockGetSeconds() - start > kFrame / 2) continue;
    if (same != n) continue;  // crossed a frame boundary between the calls
    EXPECT_EQ(strict, n + 1);
    return;
  }
  FAIL() << "could not run two calls within one frame period";
}

}  // namespace
