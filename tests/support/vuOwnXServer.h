#pragma once
// Faults of the display for program tests: an X server of a case's own (Xvfb)
// that the case ends when it chooses, the test's DISPLAY pointed at it while
// the case looks at its windows, and a program started with its outputs in
// files whose end is waited for with a deadline (a program that hangs fails
// the case instead of holding it).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/vuPrivateDisplay.h"
#include "tests/support/vuRunProgram.h"

/// An Xvfb of the case's own, started as the tests' servers are (one at a
/// time on the machine, until it answers); killed by End() or with the object.
class vuOwnXServer {
 public:
  vuOwnXServer() {
    const std::string xvfb = vuFindXvfb();
    if (xvfb.empty()) return;
    vuXServerStartLock startLock;
    // -displayfd 1: the number comes on its standard output.
    m_server = std::make_unique<vuTest::ProgramRun>(std::vector<std::string>{
        xvfb, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
    if (!m_server->Started() || !m_server->ReadOutputUntil("\n")) {
      m_server.reset();
      return;
    }
    const std::string number = m_server->Output().substr(0, m_server->Output().find('\n'));
    if (number.empty() || !vuXServerAnswers(number, std::chrono::seconds(60))) {
      m_server.reset();
      return;
    }
    m_display = ":" + number;
  }
  /// The display name (":N"); empty when the server did not start.
  const std::string& Display() const { return m_display; }
  /// Kills the server (SIGKILL: its clients' connections end at once) and waits for it.
  void End() { m_server.reset(); }

 private:
  std::unique_ptr<vuTest::ProgramRun> m_server;
  std::string m_display;
};

/// Points the test's DISPLAY at `display` while it lives (the tests' window
/// helpers connect to DISPLAY).
class vuScopedDisplay {
 public:
  explicit vuScopedDisplay(const std::string& display) {
    if (const char* previous = std::getenv("DISPLAY")) {
      m_had = true;
      m_previous = previous;
    }
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~vuScopedDisplay() {
    if (m_had)
      setenv("DISPLAY", m_previous.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  vuScopedDisplay(const vuScopedDisplay&) = delete;
  vuScopedDisplay& operator=(const vuScopedDisplay&) = delete;

 private:
  bool m_had = false;
  std::string m_previous;
};

/// A program started with its standard output and error in files of a
/// folder of its own; killed with the object when still running.
class vuTimedProgram {
 public:
  vuTimedProgram(const std::vector<std::string>& arguments,
                 const vuTest::ProgramEnvironment& environment) {
    char folder[] = "/tmp/vu-timed-program-XXXXXX";
    if (!mkdtemp(folder)) return;
    m_folder = folder;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (m_folder + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (m_folder + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    m_pid = vuTest::detail::Spawn(arguments, &actions, environment);
  }
  ~vuTimedProgram() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      vuTest::WaitStatus(m_pid);
    }
    if (!m_folder.empty()) {
      unlink((m_folder + "/out").c_str());
      unlink((m_folder + "/err").c_str());
      rmdir(m_folder.c_str());
    }
  }
  vuTimedProgram(const vuTimedProgram&) = delete;
  vuTimedProgram& operator=(const vuTimedProgram&) = delete;

  bool Started() const { return m_pid > 0; }
  /// True once standard output holds `text` within `within`; false at the
  /// deadline or once the program has ended without it.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
      if (Output().find(text) != std::string::npos) return true;
      if (!Running() || std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  /// Its wait status once it has ended within `within`; -1 when it has not
  /// (it is then killed).
  int WaitForEnd(std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (Running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Running()) {
      kill(m_pid, SIGKILL);
      vuTest::WaitStatus(m_pid);
      m_pid = -1;
      return -1;
    }
    return m_status;
  }
  std::string Output() const { return Read("/out"); }
  std::string Errors() const { return Read("/err"); }

 private:
  bool Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_status = status;
    m_pid = -1;
    return false;
  }
  std::string Read(const char* name) const {
    std::ifstream in(m_folder + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string m_folder;
  pid_t m_pid = -1;
  int m_status = -1;
};
