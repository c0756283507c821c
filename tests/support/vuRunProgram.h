#pragma once
// Runs a program from a test: a helper program of the test machine (ffmpeg,
// ffprobe, localedef) or this test program again on some of its cases. No
// shell, arguments passed as they are; spawned, never forked, as the test
// process may run threads.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vuTest {

/// Variables set over the test's own environment, in order (a later one wins).
using ProgramEnvironment = std::vector<std::pair<std::string, std::string>>;

/// The test's environment with `set` put over it and the variables of
/// `unset` left out, as "NAME=value" entries.
inline std::vector<std::string> EnvironmentWith(const ProgramEnvironment& set,
                                                const std::vector<std::string>& unset = {}) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  auto remove = [&](const std::string& name) {
    const std::string prefix = name + "=";
    std::vector<std::string> kept;
    for (std::string& entry : entries)
      if (entry.rfind(prefix, 0) != 0) kept.push_back(std::move(entry));
    entries.swap(kept);
  };
  for (const auto& variable : set) {
    remove(variable.first);
    entries.push_back(variable.first + "=" + variable.second);
  }
  for (const std::string& name : unset) remove(name);
  return entries;
}

/// The wait status of child `pid` once it has ended; -1 when it cannot be had.
inline int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

namespace detail {

/// Starts `arguments` (the first a path, or a name searched in PATH) with
/// `actions`, which it destroys, and `environment` over the test's; its
/// process id, or -1.
inline pid_t Spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions,
                   const ProgramEnvironment& environment = {}) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> entries = EnvironmentWith(environment);
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(actions);
  return started == 0 ? pid : -1;
}

}  // namespace detail

/// Runs a program with arguments (searched in PATH); true when it exits with 0.
inline bool RunProgram(const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = detail::Spawn(arguments, &actions);
  if (pid < 0) return false;
  const int status = WaitStatus(pid);
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// A program started with its standard output and error on pipes the test
/// reads (standard input: /dev/null). One still running when this goes is
/// killed and waited for.
class ProgramRun {
 public:
  /// Starts `arguments` (the first a path, or a name searched in PATH) with
  /// `environment` over the test's; `readErrors` false leaves its standard
  /// error the test's. Started() says whether it started.
  explicit ProgramRun(const std::vector<std::string>& arguments,
                      const ProgramEnvironment& environment = {}, bool readErrors = true) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || (readErrors && pipe2(err, O_CLOEXEC) != 0)) {
      CloseBoth(out);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (readErrors) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    m_pid = detail::Spawn(arguments, &actions, environment);
    close(out[1]);
    if (readErrors) close(err[1]);
    m_out = out[0];
    m_err = err[0];
    m_started = m_pid > 0;
    if (!m_started) Close();
  }
  ~ProgramRun() {
    Close();
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      WaitStatus(m_pid);
    }
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool Started() const { return m_started; }

  /// Reads until standard output holds `text` or both outputs have ended;
  /// true when it holds it.
  bool ReadOutputUntil(const std::string& text) {
    while (m_output.find(text) == std::string::npos)
      if (!ReadSome()) break;
    return m_output.find(text) != std::string::npos;
  }

  /// Reads both outputs to their end, then waits for the program to end;
  /// its wait status (-1 when it never started).
  int Finish() {
    while (ReadSome()) {
    }
    if (m_pid > 0) {
      m_status = WaitStatus(m_pid);
      m_pid = -1;
    }
    return m_status;
  }

  /// What it wrote so far on its standard output and error.
  const std::string& Output() const { return m_output; }
  const std::string& Errors() const { return m_errors; }

 private:
  static void CloseBoth(int (&ends)[2]) {
    for (int& end : ends)
      if (end >= 0) close(end);
  }

  void Close() {
    for (int* fd : {&m_out, &m_err})
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
  }

  /// Appends what either output has once one of them has something; false
  /// when both have ended. Both are read as they come: a program that fills
  /// one pipe while the test waits on the other would never end.
  bool ReadSome() {
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (m_out < 0 && m_err < 0) return false;
    if (poll(fds, 2, -1) < 0) return errno == EINTR;
    std::string* texts[2] = {&m_output, &m_errors};
    int* ends[2] = {&m_out, &m_err};
    for (int i = 0; i < 2; ++i) {
      if (*ends[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[512];
      const ssize_t n = read(*ends[i], buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(*ends[i]);
        *ends[i] = -1;
      }
    }
    return true;
  }

  pid_t m_pid = -1;
  bool m_started = false;
  int m_status = -1;
  int m_out = -1, m_err = -1;
  std::string m_output, m_errors;
};

/// Runs a program with arguments (searched in PATH); its standard output
/// (empty when it cannot start). Its standard error stays the test's.
inline std::string RunProgramOutput(const std::vector<std::string>& arguments) {
  ProgramRun run(arguments, {}, false);
  run.Finish();
  return run.Output();
}

/// This test program again, running only the cases `filter` names (a
/// GoogleTest filter): the arguments of a ProgramRun.
inline std::vector<std::string> ThisProgramsCases(const std::string& filter) {
  return {"/proc/self/exe", "--gtest_filter=" + filter};
}

}  // namespace vuTest
