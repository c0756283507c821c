/*
 * Checks that the capture rate reads infinite without a timer or with too few measured cycles, and
 * becomes a finite mean after enough ticks.
 */
#include "video/Input/vuCaptureFrameTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "core/System/vuClock.h"

namespace {

TEST(CaptureFrameTimer, TheRateComesOnceMoreThanSixteenCyclesAreMeasured) {
  ClockInit(0.000001, 1.0 / 60.0);
  const double infinite = std::numeric_limits<double>::infinity();
  EXPECT_EQ(GetCaptureFrameRate(), infinite);  // no timer
  TickCaptureFrameTimer();                 // no timer: nothing

  CreateCaptureFrameTimer();
  CreateCaptureFrameTimer();  // kept
  // Sixteen ticks enclose at most fifteen full cycles, too few for a mean; the next seventeen
  // bring the total to 33 ticks and pass the limit.
  for (int i = 0; i < 16; ++i) {
    TickCaptureFrameTimer();
    EXPECT_EQ(GetCaptureFrameRate(), infinite) << i;  // no mean yet
    // The pause gives every cycle a measurable length.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < 17; ++i) {
    TickCaptureFrameTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double rate = GetCaptureFrameRate();
  EXPECT_GT(rate, 0.0);
  EXPECT_TRUE(std::isfinite(rate));
  EXPECT_EQ(GetLastCaptureFrameRate(), rate);  // kept as well, in full

  DestroyCaptureFrameTimer();
  EXPECT_EQ(GetCaptureFrameRate(), infinite);
}

}  // namespace
