#pragma once
// A private X server for the tests that open windows (OGRE render windows,
// the application's window), started by the test process itself.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

/// Starts, once per process, an X server of this process's own (Xvfb) and
/// points DISPLAY at it, so that windows, focus and screenshots of parallel
/// test processes never meet. Keeps the DISPLAY given when no Xvfb is found.
/// Must run before the process's first X connection.
inline bool vuUsePrivateDisplay() {
  static const bool ready = [] {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp",
                          // ends with this process's last connection, even after a crash
                          "-terminate", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = 0;
    int failed = posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    while (!failed && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (failed || number.empty()) return false;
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
