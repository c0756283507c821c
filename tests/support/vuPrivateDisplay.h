#pragma once
// A private X server for the tests that open windows (OGRE render windows,
// the application's window), started by the test process itself.
//
// What keeps it reachable beside other X servers on the machine:
// - it never resets (-noreset): a server resets when its last client leaves,
//   and a connection made during the reset fails or is never answered; the
//   tests connect and disconnect all the time;
// - our servers start one at a time across the machine (an flock on one lock
//   file in /tmp, beside the servers' sockets, held until the server has
//   answered): two -displayfd servers trying one number at once leave the
//   winner without its socket file, as the loser unlinks the path before it
//   binds and again when it gives the number up;
// - it works in / (a case's scratch folder, the test's current folder, is
//   removed while the server lives, and the server's helpers run there);
// - a watcher process ends it when the test process ends (the end of a pipe
//   the test process holds), whichever thread started it;
// - its standard error is kept in a file, printed when it does not answer
//   and at the end of a process whose tests failed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Benchmarks use the display without GoogleTest: they define
// VU_PRIVATE_DISPLAY_WITHOUT_GTEST and never see the server's log.
#ifndef VU_PRIVATE_DISPLAY_WITHOUT_GTEST
#include <gtest/gtest.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

/// Path of the X server program (Xvfb) on PATH; empty when there is none.
inline std::string vuFindXvfb() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::string();
}

namespace vuPrivateDisplayDetail {

/// True when a GoogleTest case of this program failed.
inline bool TestsFailed() {
#ifndef VU_PRIVATE_DISPLAY_WITHOUT_GTEST
  return ::testing::UnitTest::GetInstance()->Failed();
#else
  return false;
#endif
}

/// The file that holds the private server's standard error; empty before
/// the server was started.
inline std::string& ServerLogPath() {
  static std::string path;
  return path;
}

/// Connects to display `number` as an X client does (the abstract socket,
/// then the socket file) and waits up to `timeout` for the server's answer to
/// a connection setup; true when it accepted.
inline bool ServerAnswers(const std::string& number, std::chrono::milliseconds timeout) {
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (const bool abstract : {true, false}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
    bool accepted = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      // Connection setup, little-endian, protocol 11.0, no authorisation.
      const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      pollfd ready{fd, POLLIN, 0};
      unsigned char status = 0;
      accepted = write(fd, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup) &&
                 poll(&ready, 1, static_cast<int>(timeout.count())) == 1 &&
                 read(fd, &status, 1) == 1 && status == 1;
    }
    close(fd);
    if (accepted) return true;
  }
  return false;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace vuPrivateDisplayDetail

/// Held while a test starts an X server of its own, until the server has
/// answered (vuXServerAnswers): our -displayfd servers then never try one
/// display number at once. An flock on one file beside the servers' sockets,
/// the same for every test process on the machine whatever its TMPDIR.
class vuXServerStartLock {
 public:
  vuXServerStartLock()
      : m_fd(open("/tmp/vu-test-xserver-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (m_fd < 0) return;
    fchmod(m_fd, 0666);  // whoever made it first, every user takes it
    while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~vuXServerStartLock() { Release(); }
  vuXServerStartLock(const vuXServerStartLock&) = delete;
  vuXServerStartLock& operator=(const vuXServerStartLock&) = delete;
  /// Lets the next server start (closing the file drops the lock).
  void Release() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }
  /// The file's descriptor, which a forked child must close: the lock
  /// belongs to the open file, shared with every copy.
  int Descriptor() const { return m_fd; }

 private:
  int m_fd;
};

/// True when X server `number` accepts a connection within `timeout`.
inline bool vuXServerAnswers(const std::string& number, std::chrono::milliseconds timeout) {
  return vuPrivateDisplayDetail::ServerAnswers(number, timeout);
}

/// What the private X server wrote on its standard error so far, with a
/// heading; empty when no private server was started.
inline std::string vuPrivateDisplayServerLog() {
  const std::string& path = vuPrivateDisplayDetail::ServerLogPath();
  if (path.empty()) return std::string();
  return "the test's X server (" + path + ") wrote:\n" + vuPrivateDisplayDetail::ReadFile(path);
}

/// Starts, once per process, an X server of this process's own (Xvfb) and
/// points DISPLAY at it, so that windows, focus and screenshots of parallel
/// test processes never meet. The server lives as long as the process (a
/// watcher ends it with the process, even after a crash), so every case of
/// the process can connect, open and close windows. Keeps the DISPLAY given
/// when no Xvfb is found or it does not answer (its standard error is then
/// printed). Must run before the process's first X connection.
inline bool vuUsePrivateDisplay() {
  static const bool ready = [] {
    namespace detail = vuPrivateDisplayDetail;
    const std::string xvfb = vuFindXvfb();
    if (xvfb.empty()) return false;
    const char* tmp = std::getenv("TMPDIR");
    std::string logPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/vu-xserver-XXXXXX";
    const int log = mkostemp(&logPath[0], O_CLOEXEC);
    if (log < 0) return false;
    detail::ServerLogPath() = logPath;
    vuXServerStartLock lock;
    int number[2], watch[2];
    if (pipe2(number, O_CLOEXEC) != 0 || pipe2(watch, O_CLOEXEC) != 0) {
      close(log);
      return false;
    }
    const char* argv[] = {xvfb.c_str(), "-displayfd", "3", "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    // The watcher: starts the server, ends it once every copy of the watch
    // pipe's write end has closed (the test process has ended). Only
    // async-signal-safe calls after fork: the test process may run threads.
    const pid_t watcher = fork();
    if (watcher == 0) {
      if (lock.Descriptor() >= 0) close(lock.Descriptor());  // the test process's to release
      close(watch[1]);
      close(number[0]);
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (chdir("/") != 0 || null < 0) _exit(1);
      const pid_t self = getpid();
      const pid_t server = fork();
      if (server == 0) {
        // The watcher is single-threaded: its death is the server's end.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != self) _exit(1);
        dup2(null, 0);
        dup2(null, 1);
        dup2(log, 2);
        if (number[1] == 3)
          fcntl(3, F_SETFD, 0);
        else
          dup2(number[1], 3);  // the copy does not close on exec
        close_range(4, ~0U, 0);
        execv(argv[0], const_cast<char**>(argv));
        _exit(127);
      }
      // Nothing of the test process's stays open here but the watch pipe.
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      dup2(watch[0], 3);
      close_range(4, ~0U, 0);
      char byte;
      for (;;) {
        const ssize_t got = read(3, &byte, 1);
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        break;
      }
      if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
      }
      _exit(0);
    }
    close(log);
    close(watch[0]);
    close(number[1]);
    std::string display;
    char c;
    while (watcher > 0 && read(number[0], &c, 1) == 1 && c != '\n') display += c;
    close(number[0]);
    const bool answers =
        !display.empty() && detail::ServerAnswers(display, std::chrono::seconds(60));
    lock.Release();  // the next server may start
    if (!answers) {
      close(watch[1]);
      std::fprintf(stderr, "the test's X server did not answer (display \"%s\"); %s\n",
                   display.c_str(), vuPrivateDisplayServerLog().c_str());
      return false;
    }
    // Closed at exit: the watcher ends the server then, not later with the
    // last child that inherited a copy.
    static int s_watch = watch[1];
    std::atexit([] {
      close(s_watch);
      const std::string& path = vuPrivateDisplayDetail::ServerLogPath();
      if (vuPrivateDisplayDetail::TestsFailed() &&
          !vuPrivateDisplayDetail::ReadFile(path).empty())
        std::fprintf(stderr, "%s\n", vuPrivateDisplayServerLog().c_str());
      else
        unlink(path.c_str());
    });
    setenv("DISPLAY", (":" + display).c_str(), 1);
    return true;
  }();
  return ready;
}

/// In a GoogleTest case: skips the case when no display can be had.
#define VU_REQUIRE_DISPLAY()                                                  \
  do {                                                                        \
    vuUsePrivateDisplay();                                                    \
    const char* display = std::getenv("DISPLAY");                             \
    if (!display || !*display) GTEST_SKIP() << "needs a display (Xvfb)";      \
  } while (0)
