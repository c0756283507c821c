/*
 * Probes the lock from a second thread, because the thread that holds it may enter again. Each
 * probe thread is joined before its flag is read, so the flag needs no lock of its own, and a
 * probe that is expected to get in leaves again before it ends. The first test calls init, enter,
 * leave and delete by hand; the scoped lock tests use a section without an init call.
 */
#include "core/System/vuCriticalSection.h"

#include <gtest/gtest.h>

#include <stdexcept>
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
  // Two leaves match the Enter and the TryEnter above. After just one, the section would still be
  // held and the next probe would fail.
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
    // The probe has to run inside the block, while the lock still exists; its result is checked
    // afterwards.
    std::thread([&] { otherEntered = CriticalSectionTryEnter(&section); }).join();
  }
  EXPECT_FALSE(otherEntered);
  EXPECT_TRUE(CriticalSectionTryEnter(&section));
  CriticalSectionLeave(&section);
}

TEST(ScopedLock, LeavesOnEveryPathAndANullSectionGuardsNothing) {
  vucCriticalSection section;
  int guarded = 0;
  const auto otherEnters = [&section] {
    bool entered = false;
    std::thread([&] {
      entered = CriticalSectionTryEnter(&section);
      if (entered) CriticalSectionLeave(&section);
    }).join();
    return entered;
  };
  try {
    vucScopedLock<int> lock(&guarded, &section);
    // Unwinding destroys the lock before the handler runs, so the section must be free again by
    // then.
    throw std::runtime_error("copy failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(otherEnters());

  vucScopedLock<int> unguarded(&guarded, nullptr);
  EXPECT_EQ(unguarded.Get(), &guarded);
  EXPECT_TRUE(otherEnters());
}

}  // namespace
