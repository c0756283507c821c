#include "scene/OgreVideo/vuOgreVideoClock.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kSecond = 10000000;  // 100 ns units

TEST(OgreVideoClock, TimeIsTheFrameTime) {
  vucOgreVideoClock clock;
  EXPECT_EQ(clock.GetTime(), 0);
  clock.frameStarted(1.5);
  EXPECT_EQ(clock.GetTime(), 15000000);
}

TEST(OgreVideoClock, CookiesOfFreedEntriesAreGivenAgain) {
  vucOgreVideoClock clock;
  vucOgreVideoClock::Signal a, b, c, d;
  EXPECT_EQ(clock.AdviseTime(10 * kSecond, 0, &a), 1u);
  EXPECT_EQ(clock.AdviseTime(10 * kSecond, 0, &b), 2u);
  clock.Unadvise(1);
  clock.Unadvise(77);  // held by no entry
  EXPECT_EQ(clock.AdviseTime(10 * kSecond, 0, &c), 1u);
  // A one-shot request that fired frees its entry too.
  clock.Unadvise(2);
  EXPECT_EQ(clock.AdviseTime(0, kSecond / 10, &d), 2u);
  clock.frameStarted(0.2);
  ASSERT_TRUE(d.Wait(2000));
  EXPECT_EQ(clock.AdviseTime(10 * kSecond, 0, &a), 2u);
}

TEST(OgreVideoClock, RequestsWaitForTheFrameTime) {
  vucOgreVideoClock clock;
  vucOgreVideoClock::Signal event;
  clock.AdviseTime(kSecond / 2, kSecond / 2, &event);  // at 1 s
  clock.frameStarted(0.9);
  EXPECT_FALSE(event.Wait(60));  // without rendering the time stands still
  clock.frameStarted(1.0);
  EXPECT_TRUE(event.Wait(2000));
  clock.frameStarted(5.0);
  EXPECT_FALSE(event.Wait(30)) << "a one-shot request fires once";
}

TEST(OgreVideoClock, HasReachedAgreesWithWhatFires) {
  vucOgreVideoClock clock;
  // A time that is not a whole float of seconds: reached exactly when its
  // request fires, whatever the rounding.
  const int64_t due = kSecond / 3;
  vucOgreVideoClock::Signal event;
  clock.AdviseTime(due, 0, &event);
  clock.frameStarted(0.3);
  EXPECT_FALSE(clock.HasReached(due));
  EXPECT_FALSE(event.Wait(30));
  clock.frameStarted(static_cast<float>(due / 1e7));
  EXPECT_TRUE(clock.HasReached(due));
  EXPECT_TRUE(event.Wait(2000));
}

TEST(OgreVideoClock, PeriodicRequestsCatchUpOncePerPeriod) {
  vucOgreVideoClock clock;
  vucOgreVideoClock::Signal semaphore;
  const uint32_t cookie = clock.AdvisePeriodic(0, kSecond / 10, &semaphore);
  clock.frameStarted(0.35);  // periods at 0, 0.1, 0.2 and 0.3 are due
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(semaphore.Wait(2000)) << k;
  EXPECT_FALSE(semaphore.Wait(40));
  clock.Unadvise(cookie);
  clock.frameStarted(2.0);
  EXPECT_FALSE(semaphore.Wait(40));
}

}  // namespace
