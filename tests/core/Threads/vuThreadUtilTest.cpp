#include "core/Threads/vuThreadUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vuLogCapture.h"
#include "vuSanitizer.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

/// Waits up to 10 s (scaled) for `done`.
template <class F>
bool WaitFor(F done) {
  const auto end = Clock::now() + vuTest::ScaledWait(10);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// Counts its loops; polls the stop request between them, unless told to
/// ignore it (a body that only `release` ends).
class Counter : public vucThreadUtil {
 public:
  explicit Counter(bool ignoreStop = false) : vucThreadUtil("Counter"), m_ignoreStop(ignoreStop) {}
  ~Counter() override {
    release = true;
    Stop(5000);
  }
  std::atomic<int> loops{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};

 protected:
  void Run() override {
    entered = true;
    if (m_ignoreStop) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    while (!IsStopRequested()) {
      ++loops;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  const bool m_ignoreStop;
};

TEST(ThreadUtil, RunsOnlyAfterResumeAndStopsCooperatively) {
  Counter counter;
  EXPECT_TRUE(counter.HasThread());
  EXPECT_NE(counter.GetThreadId(), 0u);
  EXPECT_TRUE(counter.IsRunning());  // created, waiting at its gate
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(counter.entered);

  EXPECT_TRUE(counter.Resume());
  ASSERT_TRUE(WaitFor([&] { return counter.loops > 3; }));
  EXPECT_FALSE(counter.IsStopRequested());  // the owner's call never waits at the gate

  EXPECT_TRUE(counter.Stop(2000));
  EXPECT_FALSE(counter.IsRunning());
  EXPECT_FALSE(counter.HasThread());
  EXPECT_EQ(counter.GetThreadId(), 0u);
  EXPECT_TRUE(counter.IsStopRequested());
  EXPECT_FALSE(counter.Resume());   // no thread any more
  EXPECT_TRUE(counter.Stop(2000));  // nothing to stop
}

TEST(ThreadUtil, SuspendPausesTheBodyAtItsPollAndResumeGoesOn) {
  Counter counter;
  EXPECT_FALSE(counter.Suspend());  // never resumed: it was not running
  counter.Resume();
  ASSERT_TRUE(WaitFor([&] { return counter.loops > 0; }));

  EXPECT_TRUE(counter.Suspend());
  const int paused = counter.loops;
  EXPECT_FALSE(counter.Suspend());
  // At most the loop under way finishes after the gate closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_LE(counter.loops, paused + 1);
  EXPECT_TRUE(counter.IsRunning());

  counter.Resume();
  ASSERT_TRUE(WaitFor([&] { return counter.loops > paused + 1; }));

  // A stop request releases a paused body.
  counter.Suspend();
  EXPECT_TRUE(counter.Stop(2000));
  EXPECT_FALSE(counter.IsRunning());
}

TEST(ThreadUtil, StopGivesUpAfterItsTimeOutWithoutKilling) {
  vuLogCapture log;
  Counter stubborn(/*ignoreStop=*/true);
  stubborn.Resume();
  ASSERT_TRUE(WaitFor([&] { return stubborn.entered.load(); }));

  auto start = Clock::now();
  EXPECT_FALSE(stubborn.Stop(100));
  int64_t waited = MillisecondsSince(start);
  EXPECT_GE(waited, 100);
  EXPECT_TRUE(stubborn.IsRunning());  // kept, never killed
  EXPECT_FALSE(log.Contains("vucThreadUtil"));  // the caller sees false, the log nothing

  stubborn.release = true;
  EXPECT_TRUE(stubborn.Stop(5000));
  EXPECT_FALSE(stubborn.IsRunning());
}

/// Its body only records that it ran; its destructor leaves the stop to the base.
class Plain : public vucThreadUtil {
 public:
  explicit Plain(std::atomic<int>& runs) : vucThreadUtil("Plain"), m_runs(runs) {}

 protected:
  void Run() override {
    ++m_runs;
    while (!IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<int>& m_runs;
};

// A stop before the first Resume lets the body run once so that it ends; an
// object destroyed unresumed never runs it (its subclass is gone already).
TEST(ThreadUtil, NeverResumedRunsOnceOnStopAndNotAtDestruction) {
  std::atomic<int> runs{0};
  {
    Plain plain(runs);
    EXPECT_TRUE(plain.Stop(2000));
    EXPECT_EQ(runs, 1);
  }
  runs = 0;
  auto destroyed = std::make_unique<Plain>(runs);
  destroyed.reset();
  EXPECT_EQ(runs, 0);
}

TEST(ThreadUtil, SetPriorityKeepsTheValueOnSuccess) {
  Counter counter;
  EXPECT_EQ(counter.GetPriority(), 0);
  // Lowering is always allowed.
  EXPECT_TRUE(counter.SetPriority(-1));
  EXPECT_EQ(counter.GetPriority(), -1);
  counter.Stop(2000);
  EXPECT_FALSE(counter.SetPriority(-2));  // no thread
  EXPECT_EQ(counter.GetPriority(), -1);
}

TEST(Delay, EachWaitEndsAPeriodAfterThePreviousEntry) {
  // 10 ms of work between Wait(40) calls: the first call sleeps 30 ms, the
  // second finds 40 ms since the first one's entry and returns at once.
  vucDelay delay;
  std::vector<int64_t> entries, exits;
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    entries.push_back(vucDelay::TickCountMilliseconds());
    delay.Wait(40);
    exits.push_back(vucDelay::TickCountMilliseconds());
  }
  for (size_t i = 1; i < entries.size(); ++i) {
    // Never earlier than the period after the previous entry.
    EXPECT_GE(exits[i] - entries[i - 1], 40) << "call " << i;
    // A call entered a whole period after the previous entry does not sleep.
    if (entries[i] - entries[i - 1] >= 40) {
      EXPECT_LE(exits[i] - entries[i], 5) << "call " << i;
    }
  }
}

TEST(Delay, TickCountIsMonotonicMilliseconds) {
  int64_t before = vucDelay::TickCountMilliseconds();
  SleepOneMillisecond();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int64_t after = vucDelay::TickCountMilliseconds();
  EXPECT_GE(after - before, 21);
  EXPECT_LT(after - before, 5000);
}

}  // namespace
