/*
 * Checks that the debug-help service exists only between the first acquire and the matching last
 * release, and that a library that cannot be loaded leaves no service behind.
 */
#include <gtest/gtest.h>

#include "core/Error/vuDebugHelp.h"

namespace {

TEST(DebugHelp, UseCountedServiceWalksTheStack) {
  ASSERT_EQ(DebugHelpGet(), nullptr);
  ASSERT_EQ(DebugHelpAcquire(), 0);
  vucDebugHelp* service = DebugHelpGet();
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->IsBound());
  uint64_t frames[64] = {};
  const int count = service->CaptureStack(frames, 64);
  EXPECT_GT(count, 3);  // this test, gtest's callers, main
  EXPECT_EQ(service->CaptureStack(frames, 2), 2);

  // The second acquire only raises the use count, so the first release keeps the same object and
  // the second one drops it.
  ASSERT_EQ(DebugHelpAcquire(), 0);
  EXPECT_EQ(DebugHelpGetUseCount(), 2);
  DebugHelpRelease();
  EXPECT_EQ(DebugHelpGet(), service);
  DebugHelpRelease();
  EXPECT_EQ(DebugHelpGet(), nullptr);
  // With the count already at zero, a further release still answers 0.
  EXPECT_EQ(DebugHelpRelease(), 0);
}

TEST(DebugHelp, MissingUnwinderFailsAndLeavesNoService) {
  DebugHelpSetLibraryNameForTest("libvu_no_such_unwinder.so.1");
  EXPECT_EQ(DebugHelpAcquire(), -2);
  EXPECT_EQ(DebugHelpGet(), nullptr);
  DebugHelpSetLibraryNameForTest(nullptr);

  vucDebugHelp unbound;
  uint64_t frames[4];
  EXPECT_EQ(unbound.CaptureStack(frames, 4), 0);
}

}  // namespace
