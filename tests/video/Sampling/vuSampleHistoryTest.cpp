/*
 * Checks a history of timed samples: which pushes are kept, how samples are read by age, and how a
 * time is placed between two of them. Age 0 is the newest sample, and a new push makes the others
 * one older. The helpers store each time as its own value, so a value that has come apart from its
 * time can be seen at once. The last test does this with one thread pushing while another reads
 * under the history's lock.
 */
#include "video/Sampling/vuSampleHistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "video/Sampling/vuOperationScalar.h"

namespace {

/// Pushes the times with the value equal to the time.
void PushTimes(vucSampleHistory& history, const std::vector<int64_t>& times) {
  for (int64_t t : times) {
    const double value = static_cast<double>(t);
    history.Push(&value, t);
  }
}

// Lists the times from age 0 upwards, so the newest comes first.
std::vector<int64_t> Times(vucSampleHistory& history) {
  std::vector<int64_t> times;
  for (int age = 0; age < history.GetCount(); ++age) times.push_back(history.GetTime(age));
  return times;
}

TEST(SampleHistory, KeepsOrDropsSamplesByTheSecondNewestTime) {
  struct Case {
    std::vector<int64_t> pushed;
    std::vector<int64_t> kept;  // newest first
  };
  // A new time is measured against the second newest: after 10 and 20, 15 is kept because it is
  // not below 10, while 5 is dropped. In the exact-jump row the gap is also counted from 10, not
  // from 20. At capacity 4 the fifth push drops the oldest.
  const Case cases[] = {
      {{10, 20, 15}, {15, 20, 10}},  // 15 is compared with 10
      {{10, 20, 5}, {20, 10}},
      {{10, 20, 20}, {20, 20, 10}},
      {{10, 10 + 1000000001, 10 + 2000000003}, {10 + 2000000003}},  // the jump empties
      {{10, 20, 10 + 1000000000}, {10 + 1000000000, 20, 10}},  // a jump of exactly 10^9 keeps
      {{1, 2, 3, 4, 5}, {5, 4, 3, 2}},  // capacity 4
  };
  for (const Case& c : cases) {
    vucSampleHistory history(4, sizeof(double));
    PushTimes(history, c.pushed);
    EXPECT_EQ(Times(history), c.kept);
    double value = 0;
    // Ends the test when nothing can be read, since the value compared next would mean nothing.
    ASSERT_TRUE(history.ReadBack(0, &value));
    EXPECT_EQ(value, static_cast<double>(c.kept[0]));  // each value kept with its time
  }
}

TEST(SampleHistory, CapacityZeroHoldsOneAndResizeEmpties) {
  vucSampleHistory history(0, vucOperationDouble::Instance());
  // A capacity of 0 is raised to 1, so after 5 and 6 just the 6 is left.
  EXPECT_EQ(history.GetCapacity(), 1);
  PushTimes(history, {5, 6});
  EXPECT_EQ(Times(history), (std::vector<int64_t>{6}));
  // Resizing throws away the samples held. An empty history answers -1 for its times and false for
  // a read.
  history.Resize(3);
  EXPECT_EQ(history.GetCount(), 0);
  EXPECT_EQ(history.GetNewestTime(), -1);
  EXPECT_EQ(history.GetOldestTime(), -1);
  EXPECT_EQ(history.GetTime(-1), -1);
  double value = 0;
  EXPECT_FALSE(history.ReadBack(0, &value));
  // The resized history works as a new one: its oldest time is 7, with nothing left of the 6.
  PushTimes(history, {7, 8});
  EXPECT_EQ(history.GetOldestTime(), 7);
  EXPECT_EQ(history.GetNewestTime(), 8);
}

TEST(SampleHistory, FindBracket) {
  vucSampleHistory history(8, sizeof(double));
  int older = -9, newer = -9;
  EXPECT_FALSE(history.FindBracket(10, older, newer));
  PushTimes(history, {10});
  // One sample makes no bracket, even for its exact time.
  EXPECT_FALSE(history.FindBracket(10, older, newer));  // one sample
  PushTimes(history, {20, 30});
  struct Case {
    int64_t t;
    bool found;
    int older, newer;
  };
  // Times 10, 20 and 30 have ages 2, 1 and 0. A time equal to a sample takes it as the older end,
  // so 20 gives 1 and 0. From the newest on, both ends are age 0; before the oldest nothing is
  // found and the outputs keep their -9.
  const Case cases[] = {{5, false, -9, -9}, {10, true, 2, 1}, {15, true, 2, 1}, {20, true, 1, 0},
                        {25, true, 1, 0},   {30, true, 0, 0}, {99, true, 0, 0}};
  for (const Case& c : cases) {
    older = newer = -9;
    EXPECT_EQ(history.FindBracket(c.t, older, newer), c.found) << c.t;
    EXPECT_EQ(older, c.older) << c.t;
    EXPECT_EQ(newer, c.newer) << c.t;
  }
}

TEST(SampleHistory, ReadersSeeEachValueWithItsTime) {
  vucSampleHistory history(16, sizeof(double));
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int64_t t = 1; t <= 20000; ++t) PushTimes(history, {t});
    done = true;
  });
  // A plain int is enough, as the reading thread alone uses it.
  int mismatches = 0;
  while (!done) {
    // Held across both the value and the time: a push between the two reads would pair an old
    // value with a new time. It is released at the end of each round, so the producer can go on.
    vucScopedLock<vucCriticalSection> lock(history.GetSection(), history.GetSection());
    double value = 0;
    // An empty history fails the read and is not counted. Times up to 20000 are exact in a double,
    // so the conversion back loses nothing.
    if (history.ReadBack(0, &value) && static_cast<int64_t>(value) != history.GetNewestTime())
      ++mismatches;
  }
  producer.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
