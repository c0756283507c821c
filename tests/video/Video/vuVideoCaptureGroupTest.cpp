/*
 * Checks the state that captures of one group share, changed through callbacks and read as a copy.
 * The state outlives a test, so the first test clears its group before and after use.
 */
#include "video/Video/vuVideoCaptureGroup.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(VideoCaptureGroup, UpdatesAreSharedAndResetKeepsTheMembers) {
  const int g = 41;  // a group no other test opens
  VideoCaptureUpdateGroup(g, [](vusVideoCaptureGroup& state) { state = vusVideoCaptureGroup{}; });
  std::vector<std::thread> members;
  for (int t = 0; t < 4; ++t)
    members.emplace_back([&] {
      // Four threads adding 250 each must give 1000; an update that was not exclusive could lose
      // some.
      for (int i = 0; i < 250; ++i)
        VideoCaptureUpdateGroup(g, [](vusVideoCaptureGroup& state) { ++state.nbSync; });
    });
  for (std::thread& member : members) member.join();
  VideoCaptureUpdateGroup(g, [](vusVideoCaptureGroup& state) {
    state.synchronized = true;
    state.count = 3;
    state.first = 1234;
  });
  EXPECT_EQ(VideoCaptureGetGroup(g).nbSync, 1000);
  EXPECT_EQ(VideoCaptureGetGroup(g).first, 1234);

  VideoCaptureResetGroup(g);
  const vusVideoCaptureGroup reset = VideoCaptureGetGroup(g);
  // The reset clears the synchronisation but keeps the member count.
  EXPECT_EQ(reset.nbSync, 1000);
  EXPECT_FALSE(reset.synchronized);
  EXPECT_EQ(reset.count, 0);
  EXPECT_EQ(reset.first, 0);
  VideoCaptureUpdateGroup(g, [](vusVideoCaptureGroup& state) { state = vusVideoCaptureGroup{}; });
}

TEST(VideoCaptureGroup, GroupsOutsideTheRangeAreNeverTouched) {
  // Below the range, the first past its end, and far beyond.
  for (int g : {-1, VideoCaptureGroupCount, 1 << 30}) {
    bool called = false;
    VideoCaptureUpdateGroup(g, [&called](vusVideoCaptureGroup&) { called = true; });
    VideoCaptureResetGroup(g);
    EXPECT_FALSE(called) << g;
    EXPECT_EQ(VideoCaptureGetGroup(g).nbSync, 0) << g;
  }
}

}  // namespace
