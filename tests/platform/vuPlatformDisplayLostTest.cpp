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

// Run by the case below (skipped otherwise): the window library's start on
// a display whose connection ends during it.
TEST(PlatformDisplayLostChild, StartsTheWindowLibrary) {
  if (!std::getenv("VU_DISPLAY_LOST_AT_START")) GTEST_SKIP() << "run by DisplayLost";
  std::string reason;
  vucPlatformWindow::IsDisplayAvailable(&reason);
  const ssize_t written = write(1, "started\n", 8);
  (void)written;
}

// A display of its own between the program and an X server: every
// connection is passed on to the server, and the first one is cut once the
// server has answered its connection and `answers` more reads of it.
class vuCuttingDisplay {
 public:
  vuCuttingDisplay(const std::string& server, int answers) : m_answers(answers) {
    m_serverPath = "/tmp/.X11-unix/X" + server.substr(server.find(':') + 1);
    for (int number = 700 + getpid() % 200; number < 1000 && m_listener < 0; ++number) {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(listener, 8) == 0) {
        m_listener = listener;
        m_path = path;
        m_display = ":" + std::to_string(number);
      } else {
        close(listener);
      }
    }
    if (m_listener >= 0) m_thread = std::thread([this] { Serve(); });
  }
  ~vuCuttingDisplay() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) close(m_listener);
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  const std::string& Display() const { return m_display; }

 private:
  struct Link {
    int client, server;
    bool cut;     // the first connection, cut after its answers
    int reads;    // reads from the server so far
  };
  int ConnectToServer() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_serverPath.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  void Serve() {
    std::vector<Link> links;
    bool first = true;
    while (!m_stop) {
      std::vector<pollfd> waiting{{m_listener, POLLIN, 0}};
      for (const Link& link : links) {
        waiting.push_back({link.client, POLLIN, 0});
        waiting.push_back({link.server, POLLIN, 0});
      }
      if (poll(waiting.data(), waiting.size(), 20) <= 0) continue;
      const size_t polled = links.size();
      if (waiting[0].revents & POLLIN) {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = client >= 0 ? ConnectToServer() : -1;
        if (server >= 0) {
          links.push_back({client, server, first, 0});
          first = false;
        } else if (client >= 0) {
          close(client);
        }
      }
      std::vector<Link> kept;
      for (size_t i = 0; i < links.size(); ++i) {
        Link link = links[i];
        bool open = true;
        for (int side = 0; side < 2 && open && i < polled; ++side) {
          const pollfd& ready = waiting[1 + i * 2 + side];
          if (!(ready.revents & (POLLIN | POLLHUP | POLLERR))) continue;
          char buffer[65536];
          const int from = side == 0 ? link.client : link.server;
          const int to = side == 0 ? link.server : link.client;
          const ssize_t n = read(from, buffer, sizeof buffer);
          if (n <= 0 || (side == 1 && link.cut && link.reads++ > m_answers)) {
            open = false;
            break;
          }
          for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0) {
              open = false;
              break;
            }
            done += w;
          }
        }
        if (open) {
          kept.push_back(link);
        } else {
          close(link.client);
          close(link.server);
        }
      }
      links.swap(kept);
    }
    for (const Link& link : links) {
      close(link.client);
      close(link.server);
    }
  }

  const int m_answers;
  std::string m_serverPath, m_path, m_display;
  int m_listener = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The display's connection ending while the window library starts (its
// server killed as the program starts): the program ends at once with the
// failure code and the display-lost line. (Xlib's own handler met it, wrote
// its own text and exit()ed under the threads at work: a crash or a hang.)
TEST(PlatformDisplayLost, AtTheWindowLibrarysStartEndsTheProgramWithItsCause) {
  if (vuFindXvfb().empty()) GTEST_SKIP() << "needs Xvfb";
  vuOwnXServer server;
  ASSERT_FALSE(server.Display().empty()) << "the X server did not start";
  for (const int answers : {1, 3, 8}) {
    SCOPED_TRACE("cut after " + std::to_string(answers) + " answers");
    vuCuttingDisplay display(server.Display(), answers);
    ASSERT_FALSE(display.Display().empty()) << "no display of the case's own";
    vuTimedProgram child(vuTest::ThisProgramsCases("PlatformDisplayLostChild.StartsTheWindowLibrary"),
                         {{"DISPLAY", display.Display()}, {"VU_DISPLAY_LOST_AT_START", "1"}});
    ASSERT_TRUE(child.Started());
    const int status = child.WaitForEnd(vuTest::ScaledWait(20));
    const std::string errors = child.Errors();
    ASSERT_NE(status, -1) << "still running after the display went\n" << errors;
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << "\n" << errors;
    EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
    EXPECT_EQ(errors,
              "vu_platform_tests: the connection to the display was lost: the program ends.\n");
  }
}

}  // namespace
