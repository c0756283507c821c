// A thread of ours that starts SDL's video (the splash screen's thread does)
// gives SDL's per-thread data back when it ends. Checked in a child under the
// leak checker; in this program, whose window-system entries hide only the
// libraries' own start-up leaks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/vuPlatformWindow.h"
#include "vuPrivateDisplay.h"
#include "vuSanitizer.h"
#include "vuSanitizerChildren.h"

namespace {

class PlatformWindowThread : public vuTest::SanitizerChildren {};

TEST_F(PlatformWindowThread, AThreadThatStartedTheVideoLeavesNothingBehind) {
  VU_SKIP_WITHOUT_LEAK_SANITIZER();
  // The children fork from this process and share its X server; the video
  // starts in the child, on the thread below.
  ASSERT_TRUE(vuUsePrivateDisplay());
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        std::thread splash([] {
          int width = 0, height = 0;
          if (!vucPlatformWindow::GetWorkAreaSize(width, height)) std::_Exit(2);
        });
        splash.join();
        vuTest::ClearStack();
        std::_Exit(vuTest::CheckLeaksNow());
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
