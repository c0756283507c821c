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

#include "vuOwnXServer.h"
#include "vuRunProgram.h"
#include "vuSanitizer.h"

namespace {

// What the child process below does with its shown window until the display goes.
enum class vueChildWork { Pump, AskTakenAway, Nothing };

// Run by the child process the cases below start (skipped otherwise): a
// shown window, then until the display goes away (at most 20 s) its messages
// pumped and the window synced, or only IsTakenAway asked (as a frame loop
// does), or nothing done on the display at all.
TEST(PlatformDisplayLostChild, UsesAWindowUntilTheDisplayGoes) {
  const char* work = std::getenv("VU_DISPLAY_LOST_CHILD");
  if (!work) GTEST_SKIP() << "run by DisplayLost";
  vusPlatformWindowDesc desc;
  desc.title = "display lost";
  std::unique_ptr<vucPlatformWindow> window = vucPlatformWindow::Create(desc);
  ASSERT_NE(window, nullptr);
  window->Show();
  window->Sync();
  const ssize_t ready = write(1, "ready\n", 6);
  (void)ready;
  const auto how = static_cast<vueChildWork>(std::atoi(work));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (how == vueChildWork::Pump) {
      vucPlatformWindow::PumpMessages();
      window->Sync();
    } else if (how == vueChildWork::AskTakenAway) {
      window->IsTakenAway();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The display's server ending under an open window ends the program at once
// with the failure code and a line saying why, whichever of its threads and
// connections meets the end first: the window library's own connection, the
// window watch's connection on the thread asking whether the window was
// taken away (a frame loop's), or the watch's own thread while the program
// leaves the display alone. (The window library's own handler exit()ed,
// running the static destructors under threads still at work: a crash; the
// watch's connection stopped the thread that met its end, which held the
// watch's lock: the program hung.)
TEST(PlatformDisplayLost, EndsTheProgramWithItsCause) {
  if (vuFindXvfb().empty()) GTEST_SKIP() << "needs Xvfb";
  struct Case {
    const char* name;
    vueChildWork work;
    vuTest::ProgramEnvironment environment;
  };
  const Case cases[] = {
      {"pumping messages", vueChildWork::Pump, {}},
      // The seam has the asking thread, not the watch's, meet the end.
      {"asking whether the window was taken away",
       vueChildWork::AskTakenAway,
       {{"VU_TEST_TAKEN_AWAY_MEETS_DISPLAY_END", "1"}}},
      {"leaving the display alone", vueChildWork::Nothing, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vuOwnXServer server;
    ASSERT_FALSE(server.Display().empty()) << "the X server did not start";
    vuTest::ProgramEnvironment environment = {
        {"DISPLAY", server.Display()},
        {"VU_DISPLAY_LOST_CHILD", std::to_string(static_cast<int>(c.work))}};
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    vuTimedProgram child(vuTest::ThisProgramsCases("PlatformDisplayLostChild.*"), environment);
    ASSERT_TRUE(child.Started());
    // Once the window is shown, the server goes.
    ASSERT_TRUE(child.WaitForOutput("ready\n", vuTest::ScaledWait(60))) << child.Errors();
    server.End();
    const int status = child.WaitForEnd(vuTest::ScaledWait(2));
    const std::string errors = child.Errors();
    if (status == -1) {
      ADD_FAILURE() << "still running after the display went\n" << errors;
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The line names the program (this test program) first, once.
    const std::string line =
        "vu_platform_tests: the connection to the display was lost: the program ends.\n";
    const size_t at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << errors;
    if (at != std::string::npos) {
      EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << errors;
    }
  }
}

}  // namespace
