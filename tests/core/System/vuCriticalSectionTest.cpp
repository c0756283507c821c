#include "core/System/vuCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CriticalSection, RecursiveForItsOwnerExclusiveForOthers) {
  vucCriticalSection section;
  CriticalSectionInit(&section);
  CriticalSectionEnter(&section);
  EXPECT_TRUE(CriticalSectionTryEnter(&section));  // same thread enters again
  bool otherEntered = true;
  std::thread([&] { otherEntered = CriticalSectionTryEnter(&section); }).join();
  EXPECT_FALSE(otherEntered);
  CriticalSectionLeave(&section);
  CriticalSectionLeave(&section);
  std::thread([&] {
    otherEntered = CriticalSectionTryEnter(&section);
    if (otherEntered) CriticalSectionLeave(&section);
  }).join();
  EXPECT_TRUE(otherEntered);
  CriticalSectionDelete(&section);
}

TEST(ScopedLock, HoldsTheSectionForItsScope) {
  vucCriticalSection section;
  int guarded = 4;
  bool otherEntered = true;
  {
    vucScopedLock<int> lock(&guarded, &section);
    EXPECT_EQ(lock.Get(), &guarded);
    std::thread([&] { otherEntered = CriticalSectionTryEnter(&section); }).join();
  }
  EXPECT_FALSE(otherEntered);
  EXPECT_TRUE(CriticalSectionTryEnter(&section));
  CriticalSectionLeave(&section);
}

}  // namespace
