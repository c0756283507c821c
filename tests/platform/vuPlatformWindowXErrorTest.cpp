// X errors once the window layer runs: an error about a window that does not
// exist is written a second later and the program goes on; any other error
// is written once and asks the program to end with the failure code (Xlib's
// own handler exit()ed on the thread that read it). Run in a child process:
// the handler and the quit request are the process's.

#include <gtest/gtest.h>
#include "vuPrivateDisplay.h"
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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

std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

TEST(PlatformWindowXError, AWindowErrorGoesOnAnyOtherEndsTheProgramWithItsLine) {
  VU_REQUIRE_DISPLAY();
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    setenv("VU_X_ERROR_CHILD", "1", 1);
    execl("/proc/self/exe", "child", "--gtest_filter=PlatformWindowXErrorChild.*",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  std::string output, errors;
  std::thread readErrors([&] { errors = ReadAll(err[0]); });
  output = ReadAll(out[0]);
  readErrors.join();
  int status = 0;
  waitpid(child, &status, 0);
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
