#include "platform/vuPlatformWindow.h"

#include <gtest/gtest.h>
#include "vuPrivateDisplay.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "vuRunProgram.h"

namespace {

// Run by the child process the case below starts (skipped otherwise): a
// shown window whose messages are pumped until the display goes away.
TEST(PlatformDisplayLostChild, PumpsAWindowUntilTheDisplayGoes) {
  if (!std::getenv("VU_DISPLAY_LOST_CHILD")) GTEST_SKIP() << "run by DisplayLost";
  vusPlatformWindowDesc desc;
  desc.title = "display lost";
  std::unique_ptr<vucPlatformWindow> window = vucPlatformWindow::Create(desc);
  ASSERT_NE(window, nullptr);
  window->Show();
  window->Sync();
  const ssize_t ready = write(1, "ready\n", 6);
  (void)ready;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    vucPlatformWindow::PumpMessages();
    window->Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The display's server ending under an open window ends the program at once
// with the failure code and a line saying why (the window library's own
// handler exit()ed, running the static destructors under threads still at
// work: a crash).
TEST(PlatformDisplayLost, EndsTheProgramWithItsCause) {
  const std::string xvfb = vuFindXvfb();
  if (xvfb.empty()) GTEST_SKIP() << "needs Xvfb";
  // Started as the tests' own servers are, one at a time on the machine.
  vuXServerStartLock startLock;
  int numberPipe[2];
  ASSERT_EQ(pipe(numberPipe), 0);
  const std::string fd = std::to_string(numberPipe[1]);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(numberPipe[0]);
    const char* argv[] = {xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "320x240x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    freopen("/dev/null", "w", stderr);
    execv(argv[0], const_cast<char**>(argv));
    _exit(127);
  }
  close(numberPipe[1]);
  std::string number;
  char c;
  while (read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
  close(numberPipe[0]);
  ASSERT_FALSE(number.empty()) << "the X server did not start";
  ASSERT_TRUE(vuXServerAnswers(number, std::chrono::seconds(60))) << "the X server does not answer";
  startLock.Release();

  vuTest::ProgramRun child(vuTest::ThisProgramsCases("PlatformDisplayLostChild.*"),
                           {{"DISPLAY", ":" + number}, {"VU_DISPLAY_LOST_CHILD", "1"}});
  ASSERT_TRUE(child.Started());
  // Once the window is shown, the server goes.
  child.ReadOutputUntil("ready\n");
  EXPECT_NE(child.Output().find("ready\n"), std::string::npos) << child.Output();
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  const int status = child.Finish();
  const std::string& errors = child.Errors();
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The line names the program (this test program) first.
  EXPECT_NE(errors.find("vu_platform_tests: the connection to the display was lost: the program "
                        "ends.\n"),
            std::string::npos)
      << errors;
}

}  // namespace
