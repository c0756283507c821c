#include "tracker/RUD/App/vuCaptureFrameTimerReference.h"

#include <gtest/gtest.h>

#include <memory>

#include "video/Input/vuCaptureFrameTimer.h"

namespace {

TEST(CaptureFrameTimerReference, TimerLivesWhileAnyApplicationHoldsIt) {
  ASSERT_EQ(0, vucCaptureFrameTimerReference::GetCount());
  auto first = std::make_unique<vucCaptureFrameTimerReference>();
  {
    vucCaptureFrameTimerReference second;
    EXPECT_EQ(2, vucCaptureFrameTimerReference::GetCount());
    for (int i = 0; i < 5; ++i) TickCaptureFrameTimer();
  }
  // The second application is gone; the first still has the same timer and its cycles.
  TickCaptureFrameTimer();
  EXPECT_EQ(6, GetCaptureFrameTimerCount());
  first.reset();
  EXPECT_EQ(0, vucCaptureFrameTimerReference::GetCount());
  TickCaptureFrameTimer();
  EXPECT_EQ(0, GetCaptureFrameTimerCount());  // destroyed with the last reference

  vucCaptureFrameTimerReference fresh;
  EXPECT_EQ(0, GetCaptureFrameTimerCount());  // a new timer starts from nothing
}

}  // namespace
