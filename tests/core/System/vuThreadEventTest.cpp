#include "core/System/vuThreadEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ThreadEvent, AutoResetReleasesOneWaitThenResets) {
  vucThreadEvent event;
  EXPECT_EQ(event.Wait(0), -1);  // not created
  EXPECT_EQ(event.Set(), -1);
  ASSERT_EQ(event.Create(), 0);
  EXPECT_EQ(event.Wait(0), -14);
  EXPECT_EQ(event.Set(), 0);
  EXPECT_EQ(event.Wait(0), 0);
  EXPECT_EQ(event.Wait(1), -14);  // reset by the wait
  EXPECT_EQ(event.Close(), 0);
  EXPECT_EQ(event.Close(), -1);
}

TEST(ThreadEvent, AutoResetWakesOneWaiterPerSet) {
  vucThreadEvent event, woke;
  event.Create();
  woke.Create();
  std::atomic<int> wakes{0};
  auto waiter = [&] {
    if (event.Wait(vucThreadEvent::Infinite) == 0) ++wakes;
    woke.Set();
  };
  std::thread first(waiter), second(waiter);
  event.Set();
  ASSERT_EQ(woke.Wait(10000), 0);
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(woke.Wait(50), -14);  // the other waiter still sleeps
  event.Set();
  ASSERT_EQ(woke.Wait(10000), 0);
  first.join();
  second.join();
  EXPECT_EQ(wakes.load(), 2);
}

TEST(ThreadEvent, ManualResetStaysSignalledUntilReset) {
  vucThreadEvent event;
  event.Create(true);
  std::atomic<int> wakes{0};
  std::thread first([&] { wakes += event.Wait(10000) == 0; });
  std::thread second([&] { wakes += event.Wait(10000) == 0; });
  event.Set();
  first.join();
  second.join();
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(event.Wait(0), 0);
  EXPECT_EQ(event.Reset(), 0);
  EXPECT_EQ(event.Wait(0), -14);
}

TEST(ThreadEvent, CreateAgainStartsUnsignalled) {
  vucThreadEvent event;
  event.Create();
  event.Set();
  EXPECT_EQ(event.Create(), 0);
  EXPECT_EQ(event.Wait(0), -14);
}

}  // namespace
