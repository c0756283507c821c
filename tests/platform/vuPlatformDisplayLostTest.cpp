#include "platform/vuPlatformWindow.h"

#include <gtest/gtest.h>
#include "vuPrivateDisplay.h"
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// Run by the case below: only starts the window library (skipped otherwise).
TEST(PlatformDisplayLostChild, StartsTheWindowLibrary) {
  if (!std::getenv("VU_DISPLAY_LOST_AT_START")) GTEST_SKIP() << "run by DisplayLost";
  std::string reason;
  vucPlatformWindow::IsDisplayAvailable(&reason);
  ADD_FAILURE() << "the display did not end: " << reason;
}

// A display whose server ends right after each connection's set-up: the
// connection opens, its next request meets the end. A unix socket of a free
// display number stands between the clients and a real server.
class vuEndingDisplay {
 public:
  explicit vuEndingDisplay(const std::string& server) : m_server(server) {
    for (int n = 700; n < 800 && m_listener < 0; ++n) {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      if (access(path.c_str(), F_OK) == 0) continue;
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(fd, 8) == 0) {
        m_listener = fd;
        m_path = path;
        m_display = ":" + std::to_string(n);
      } else if (fd >= 0) {
        close(fd);
      }
    }
    if (m_listener >= 0) m_thread = std::thread([this] { Serve(); });
  }
  ~vuEndingDisplay() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) close(m_listener);
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  const std::string& Display() const { return m_display; }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd wait{m_listener, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) continue;
      const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + m_server.substr(1);
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        PassTheSetUp(client, server);
      if (server >= 0) close(server);
      close(client);
    }
  }
  // Passes bytes both ways until the server's set-up answer (8 bytes, then
  // its length in 4-byte units at bytes 6 and 7) has reached the client.
  static void PassTheSetUp(int client, int server) {
    std::vector<uint8_t> answer;
    size_t needed = 8;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answer.size() < needed && std::chrono::steady_clock::now() < end) {
      pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(both, 2, 100) <= 0) continue;
      uint8_t bytes[4096];
      if (both[0].revents) {
        const ssize_t n = read(client, bytes, sizeof bytes);
        if (n <= 0 || write(server, bytes, static_cast<size_t>(n)) != n) return;
      }
      if (both[1].revents) {
        const ssize_t n = read(server, bytes, sizeof bytes);
        if (n <= 0 || write(client, bytes, static_cast<size_t>(n)) != n) return;
        answer.insert(answer.end(), bytes, bytes + n);
        if (answer.size() >= 8) needed = 8 + 4 * (answer[6] | answer[7] << 8);
      }
    }
  }

  std::string m_server, m_path, m_display;
  int m_listener = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A display that ends while the window library starts (its connections open,
// then their requests meet the end): the program ends with its own line,
// once, and the failure code. (Xlib's own handler was still in place there:
// its raw "XIO: fatal IO error" lines in place of the program's.)
TEST(PlatformDisplayLost, EndingWhileTheWindowLibraryStartsEndsTheProgramWithItsCause) {
  if (vuFindXvfb().empty()) GTEST_SKIP() << "needs Xvfb";
  vuOwnXServer server;
  ASSERT_FALSE(server.Display().empty()) << "the X server did not start";
  vuEndingDisplay display(server.Display());
  ASSERT_FALSE(display.Display().empty()) << "no free display number";
  vuTimedProgram child(vuTest::ThisProgramsCases("PlatformDisplayLostChild.StartsTheWindowLibrary"),
                       {{"DISPLAY", display.Display()}, {"VU_DISPLAY_LOST_AT_START", "1"}});
  ASSERT_TRUE(child.Started());
  const int status = child.WaitForEnd(vuTest::ScaledWait(30));
  const std::string errors = child.Errors();
  ASSERT_NE(status, -1) << "still running\n" << errors;
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(errors, "vu_platform_tests: the connection to the display was lost: the program ends.\n");
}

}  // namespace
