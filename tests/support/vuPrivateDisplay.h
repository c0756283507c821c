#pragma once
// A private X server for the tests that open windows (OGRE render windows,
// the application's window), started by the test process itself.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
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

/// Starts, once per process, an X server of this process's own (Xvfb) and
/// points DISPLAY at it, so that windows, focus and screenshots of parallel
/// test processes never meet. The server lives as long as the process (it is
/// killed with it, even after a crash), so every case of the process can
/// connect, open and close windows. Keeps the DISPLAY given when no Xvfb is
/// found. Must run before the process's first X connection.
inline bool vuUsePrivateDisplay() {
  static const bool ready = [] {
    const std::string xvfb = vuFindXvfb();
    if (xvfb.empty()) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten", "tcp", nullptr};
    const pid_t parent = getpid();
    const pid_t server = fork();
    if (server == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      execv(argv[0], const_cast<char**>(argv));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (server > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (server <= 0 || number.empty()) return false;
    static pid_t s_server = server;
    std::atexit([] { kill(s_server, SIGTERM); });
    setenv("DISPLAY", (":" + number).c_str(), 1);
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
