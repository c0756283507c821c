// X errors once the window layer runs: an error about a window that does not
// exist is written a second later and the program goes on; any other error
// is written once and asks the program to end with the failure code (Xlib's
// own handler exit()ed on the thread that read it). Run in a child process:
// the handler and the quit request are the process's.

#include <gtest/gtest.h>
#include "vuPrivateDisplay.h"
#include <X11/Xlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "vuRunProgram.h"

#include "platform/vuPlatformQuit.h"
#include "platform/vuPlatformWindow.h"

namespace {

constexpr unsigned long kNoSuchWindow = 0x3fffffff;
constexpr unsigned long kNoSuchPixmap = 0x3ffffff0;

// Run by the case below in a child process (skipped otherwise): the errors
// come through a connection of the test's own, which the process-wide
// handler serves as well.
TEST(PlatformWindowXErrorChild, MakesErrors) {
  if (!std::getenv("VU_X_ERROR_CHILD")) GTEST_SKIP() << "run by PlatformWindowXError";
  vusPlatformWindowDesc desc;
  desc.title = "x error";
  std::unique_ptr<vucPlatformWindow> window = vucPlatformWindow::Create(desc);
  ASSERT_NE(window, nullptr);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XMapWindow(display, kNoSuchWindow);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::printf("after the window error: quit %d\n", PlatformQuitRequested() ? 1 : 0);
  XFreePixmap(display, kNoSuchPixmap);
  XFreePixmap(display, kNoSuchPixmap);
  XSync(display, False);
  // Another error ends the program once a moment has shown no window taken away.
  for (int i = 0; i < 300 && !PlatformQuitRequested(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::printf("after the other errors: quit %d, code %d\n", PlatformQuitRequested() ? 1 : 0,
              PlatformQuitExitCode(0));
  std::fflush(stdout);
  XCloseDisplay(display);
}

TEST(PlatformWindowXError, AWindowErrorGoesOnAnyOtherEndsTheProgramWithItsLine) {
  VU_REQUIRE_DISPLAY();
  vuTest::ProgramRun child(vuTest::ThisProgramsCases("PlatformWindowXErrorChild.*"),
                           {{"VU_X_ERROR_CHILD", "1"}});
  ASSERT_TRUE(child.Started());
  const int status = child.Finish();
  const std::string& output = child.Output();
  const std::string& errors = child.Errors();
  ASSERT_TRUE(WIFEXITED(status)) << output << errors;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output << errors;
  EXPECT_NE(output.find("after the window error: quit 0\n"), std::string::npos) << output;
  EXPECT_NE(output.find("after the other errors: quit 1, code 1\n"), std::string::npos) << output;
  EXPECT_EQ(errors,
            "vu_platform_tests: X error BadWindow on X_MapWindow (8.0) for resource 0x3fffffff, "
            "a window that does not exist: the program goes on.\n"
            "vu_platform_tests: X error BadPixmap on X_FreePixmap (54.0) for resource 0x3ffffff0: "
            "the program ends.\n");
}

}  // namespace
