/*
 * Checks a fixed-size history of equal-sized samples, read by age with 0 as the newest. The tests
 * cover overwriting, resizing, clearing and freeing in one thread, then one pusher against three
 * readers. A failed read leaves the caller's memory alone, which the tests use to recognise it.
 */
#include "core/Base/vuRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

int ReadInt(vucRingBuffer& ring, int age) {
  // The -1 survives when nothing is copied, so it means "no sample of that age". The tests push no
  // negative values.
  int value = -1;
  ring.ReadBack(age, &value);
  return value;
}

TEST(RingBuffer, KeepsTheLastCapacitySamplesNewestFirst) {
  vucRingBuffer ring(3, sizeof(int));
  EXPECT_EQ(ring.GetSampleSize(), static_cast<int>(sizeof(int)));
  EXPECT_EQ(ring.GetCount(), 0);
  EXPECT_EQ(ReadInt(ring, 0), -1);  // nothing to copy
  // Four pushes into three places drop the 1, so ages 0, 1 and 2 read 4, 3 and 2. Age 3 and
  // negative ages copy nothing.
  for (int value : {1, 2, 3, 4}) ring.Push(&value);
  EXPECT_EQ(ring.GetCount(), 3);
  EXPECT_EQ(ReadInt(ring, 0), 4);
  EXPECT_EQ(ReadInt(ring, 1), 3);
  EXPECT_EQ(ReadInt(ring, 2), 2);
  EXPECT_EQ(ReadInt(ring, 3), -1);
  EXPECT_EQ(ReadInt(ring, -1), -1);
  int value = 0;
  EXPECT_TRUE(ring.TryReadBack(2, &value));
  EXPECT_FALSE(ring.TryReadBack(3, &value));
}

TEST(RingBuffer, ResizeToZeroHoldsTheLastSample) {
  vucRingBuffer ring(4, sizeof(int));
  int value = 9;
  ring.Push(&value);
  ASSERT_TRUE(ring.Resize(0));
  // A capacity of 0 is raised to 1, so of the 5, 6 and 7 pushed below only the 7 is kept.
  EXPECT_EQ(ring.GetCapacity(), 1);
  EXPECT_EQ(ring.GetCount(), 0);  // empty after a resize
  for (int v : {5, 6, 7}) ring.Push(&v);
  EXPECT_EQ(ring.GetCount(), 1);
  EXPECT_EQ(ReadInt(ring, 0), 7);
}

// Samples of no bytes are counted like any others.
TEST(RingBuffer, EmptySamplesAreCounted) {
  vucRingBuffer ring(2, 0);
  EXPECT_EQ(ring.GetSampleSize(), 0);
  int untouched = 5;
  for (int i = 0; i < 3; ++i) ring.Push(&untouched);
  EXPECT_EQ(ring.GetCount(), 2);
  EXPECT_TRUE(ring.TryReadBack(1, &untouched));
  EXPECT_EQ(untouched, 5);
}

TEST(RingBuffer, ClearRestartsAtPlaceZeroAndFreeStopsPushes) {
  vucRingBuffer ring(3, sizeof(int));
  for (int v : {1, 2}) ring.Push(&v);
  ring.Clear();
  EXPECT_EQ(ring.GetCount(), 0);
  int v = 8;
  ring.Push(&v);
  EXPECT_EQ(ring.GetCount(), 1);
  EXPECT_EQ(ReadInt(ring, 0), 8);
  // Wrapping from place 0 again: three more pushes drop the 8.
  for (int w : {10, 11, 12}) ring.Push(&w);
  EXPECT_EQ(ReadInt(ring, 2), 10);

  ring.Free();
  // After Free a push is ignored and doesn't allocate the buffer again.
  ring.Push(&v);
  EXPECT_EQ(ring.GetCount(), 0);
  EXPECT_EQ(ReadInt(ring, 0), -1);
}

// A sample whose fields must agree: a torn read shows as a mismatch.
struct Sample {
  int64_t sequence;
  int64_t twice;
  double third;
};

// Run under ThreadSanitizer to check the locking (see docs/compilers-and-sanitizers.md).
TEST(RingBuffer, ConcurrentPusherAndReadersSeeWholeSamplesInOrder) {
  vucRingBuffer ring(8, sizeof(Sample));
  constexpr int64_t kPushes = 20000;
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};

  // Each reader checks two things: that a sample is whole and that the newest one never gets
  // older. Faults are only counted here and asserted after the join.
  auto reader = [&] {
    int64_t newest = -1;
    while (!done.load()) {
      Sample sample;
      // Until the first push there is nothing to read.
      if (!ring.TryReadBack(0, &sample)) continue;
      // The pusher does the same division on the same number, so the doubles can be compared
      // exactly.
      if (sample.twice != 2 * sample.sequence || sample.third != sample.sequence / 3.0) ++faults;
      if (sample.sequence < newest) ++faults;  // the newest never goes back
      newest = sample.sequence;
      Sample older;
      // The count and the read are separate calls, and pushes may come between them. The count
      // only grows up to 8 here, so the age stays valid; the sample may be a newer one, but it
      // still has to be whole.
      if (ring.TryReadBack(ring.GetCount() - 1, &older) &&
          older.twice != 2 * older.sequence)
        ++faults;
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) readers.emplace_back(reader);
  for (int64_t i = 0; i < kPushes; ++i) {
    Sample sample{i, 2 * i, i / 3.0};
    ring.Push(&sample);
  }
  // Set after the last push, so the readers keep running against the pusher for its whole loop.
  done = true;
  for (auto& thread : readers) thread.join();
  EXPECT_EQ(faults.load(), 0);
  Sample last;
  ASSERT_TRUE(ring.TryReadBack(0, &last));
  EXPECT_EQ(last.sequence, kPushes - 1);
  EXPECT_EQ(ring.GetCount(), 8);
}

}  // namespace
