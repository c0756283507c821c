/*
 * Tests vucThreadEvent in its two modes: with automatic reset one successful wait uses up the
 * signal, with manual reset the signal stays until Reset. Wait answers 0 when signalled, -14 when
 * time runs out and -2 when there is no event to wait on. The threaded tests count wake-ups in an
 * atomic and join their threads before the final count.
 */
#include "core/System/vuThreadEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "vuLogCapture.h"

namespace {

TEST(ThreadEvent, AutoResetReleasesOneWaitThenResets) {
  vucThreadEvent event;
  {
    vuLogCapture capture;  // creating closes only an event already held
    ASSERT_EQ(event.Create(), 0);
    EXPECT_TRUE(capture.Records().empty()) << capture.Text();
  }
  EXPECT_EQ(event.Wait(0), -14);
  EXPECT_EQ(event.Set(), 0);
  EXPECT_EQ(event.Wait(0), 0);
  EXPECT_EQ(event.Wait(1), -14);  // reset by the wait
  EXPECT_EQ(event.Close(), 0);
}

// Calls on an event not created (or closed) fail as the system's calls on a
// null handle: -2, each reported under its call's name.
TEST(ThreadEvent, CallsWithoutAnEventAreFailedCalls) {
  struct Case {
    const char* call;
    int (*operation)(vucThreadEvent&);
  } cases[] = {
      {"WaitForMultipleObjects", [](vucThreadEvent& e) { return e.Wait(0); }},
      {"WaitForMultipleObjects", [](vucThreadEvent& e) { return e.Wait(vucThreadEvent::Infinite); }},
      {"SetEvent", [](vucThreadEvent& e) { return e.Set(); }},
      {"CloseHandle", [](vucThreadEvent& e) { return e.Close(); }},
  };
  // Runs every call twice, on an event never created and on one created and then closed, and
  // expects the same failure from both.
  for (bool closed : {false, true}) {
    for (const Case& c : cases) {
      vucThreadEvent event;
      if (closed) {
        ASSERT_EQ(event.Create(), 0);
        ASSERT_EQ(event.Close(), 0);
      }
      // Starts after the preparation, so the single record expected below can only come from the
      // call being tested.
      vuLogCapture capture;
      EXPECT_EQ(c.operation(event), -2) << c.call;
      ASSERT_EQ(capture.Records().size(), 1u) << c.call << ": " << capture.Text();
      EXPECT_EQ(capture.Records()[0].level, vucLogLevel_Error);
      EXPECT_EQ(capture.Records()[0].message.rfind(
                    std::string("system call failed: ") + c.call + " [", 0),
                0u)
          << capture.Records()[0].message;
      ASSERT_EQ(event.Create(), 0);  // so that its end closes a real event
    }
  }
}

TEST(ThreadEvent, AutoResetWakesOneWaiterPerSet) {
  vucThreadEvent event, woke;
  event.Create();
  woke.Create();
  std::atomic<int> wakes{0};
  auto waiter = [&] {
    // Counts before signalling woke, so the count is up to date once the test's own wait returns.
    if (event.Wait(vucThreadEvent::Infinite) == 0) ++wakes;
    woke.Set();
  };
  std::thread first(waiter), second(waiter);
  // It does not matter whether the threads are waiting yet, as the signal stays until a wait takes
  // it.
  event.Set();
  ASSERT_EQ(woke.Wait(10000), 0);
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(woke.Wait(50), -14);  // the other waiter still sleeps
  // Without a second signal the remaining thread would wait forever and its join would not return.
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
  // The comparison adds 1 for a successful wait and 0 for a time-out, so a total of 2 means one
  // signal released both threads.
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
  // The event is still held and signalled here; creating it again succeeds and the old signal is
  // not carried over.
  EXPECT_EQ(event.Create(), 0);
  EXPECT_EQ(event.Wait(0), -14);
}

}  // namespace
