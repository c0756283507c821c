#include "platform/vuPlatformMessageBoxProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformMessageBoxShow.h"
#include "platform/vuPlatformQuit.h"

extern char** environ;

namespace {

// How often the wait looks for a quit signal, in milliseconds.
constexpr int kQuitPollMilliseconds = 100;

// How long a box may take to show once its process is ready: this many
// times what the process took to get ready (a busy machine's measure), at
// least kShowSecondsLeast, and never past kShowSecondsMost from its start,
// ready or not. A box not shown by then never will: its process waits for a
// window the server does not show it.
constexpr double kShowTimesReady = 4;
constexpr double kShowSecondsLeast = 5;
constexpr double kShowSecondsMost = 60;

using BoxClock = std::chrono::steady_clock;

// The time a box started at `start` and ready at `ready` (if it is) has to show.
BoxClock::time_point ShowDeadline(BoxClock::time_point start, const BoxClock::time_point* ready) {
  const BoxClock::time_point most =
      start + std::chrono::duration_cast<BoxClock::duration>(std::chrono::duration<double>(kShowSecondsMost));
  if (!ready) return most;
  const double took = std::chrono::duration<double>(*ready - start).count();
  const double seconds = std::max(kShowSecondsLeast, kShowTimesReady * took);
  return std::min(most, *ready + std::chrono::duration_cast<BoxClock::duration>(
                                     std::chrono::duration<double>(seconds)));
}

// Takes the marker `line` off the front of `text`; true when it was there.
bool TakeLine(std::string& text, const char* line) {
  const size_t length = std::strlen(line);
  if (text.compare(0, length, line) != 0) return false;
  text.erase(0, length);
  return true;
}

// This program's file, "" when unknown.
std::string ProgramPath() {
  std::string module(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", &module[0], module.size());
  if (length <= 0 || static_cast<size_t>(length) >= module.size()) return "";
  module.resize(static_cast<size_t>(length));
  return module;
}

// A fresh image of the program shows the box before its own initialisation
// when no box program is found: glibc hands the arguments to the functions
// of .init_array.
__attribute__((constructor(101))) void MessageBoxProcessEntry(int argc, char** argv, char**) {
  const char* fd = std::getenv(kMessageBoxAnswerVariable);
  if (!fd || !*fd) return;
  const int answerFd = std::atoi(fd);
  unsetenv(kMessageBoxAnswerVariable);
  PlatformRunMessageBox(argc, argv, answerFd);
}

bool IsExecutableFile(const std::string& path) {
  struct stat status;
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The box program beside the running program (an installed set), else the
// one of the build tree the program was built in. Starting it costs a few
// milliseconds; an image of the program loads all of its libraries first.
std::string FindMessageBoxProgram() {
  const std::string module = ProgramPath();
  if (!module.empty()) {
    const size_t slash = module.rfind('/');
    if (slash != std::string::npos) {
      const std::string beside = module.substr(0, slash + 1) + kMessageBoxProgramName;
      if (IsExecutableFile(beside)) return beside;
    }
  }
#ifdef VU_MESSAGE_BOX_BUILD_PATH
  if (IsExecutableFile(VU_MESSAGE_BOX_BUILD_PATH)) return VU_MESSAGE_BOX_BUILD_PATH;
#endif
  return "";
}

}  // namespace

bool PlatformIsMessageBoxProcess(char** env) {
  const size_t length = std::strlen(kMessageBoxAnswerVariable);
  for (char** variable = env; variable && *variable; ++variable)
    if (std::strncmp(*variable, kMessageBoxAnswerVariable, length) == 0 && (*variable)[length] == '=')
      return true;
  return false;
}

int PlatformShowMessageBoxProcess(const SDL_MessageBoxData& box, int* pressed, std::string* error) {
  if (pressed) *pressed = -1;
  auto fail = [error](const std::string& reason) {
    if (error) *error = reason;
    return -1;
  };
  // Looked for once: the box program does not come or go while the program runs.
  static const std::string boxProgram = FindMessageBoxProgram();
  const std::string program = boxProgram.empty() ? "/proc/self/exe" : boxProgram;
  // Everything the child needs is made before it starts.
  std::vector<std::string> arguments = {program, box.title ? box.title : "",
                                        box.message ? box.message : "", std::to_string(box.flags)};
  for (int i = 0; i < box.numbuttons; ++i) {
    const SDL_MessageBoxButtonData& button = box.buttons[i];
    arguments.push_back(std::to_string(button.buttonid));
    arguments.push_back(std::to_string(button.flags));
    arguments.push_back(button.text ? button.text : "");
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  std::string marker =
      std::string(kMessageBoxAnswerVariable) + "=" + std::to_string(kMessageBoxAnswerFd);
  std::string above = std::string(kMessageBoxAboveVariable) + "=1";
  const size_t aboveName = std::strlen(kMessageBoxAboveVariable) + 1;
  std::vector<char*> envp;
  for (char** variable = environ; variable && *variable; ++variable)
    if (std::strncmp(*variable, marker.c_str(), std::strlen(kMessageBoxAnswerVariable) + 1) != 0 &&
        std::strncmp(*variable, above.c_str(), aboveName) != 0)
      envp.push_back(*variable);
  envp.push_back(&marker[0]);
  if (PlatformDialogHookApplies()) envp.push_back(&above[0]);
  envp.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kMessageBoxAnswerFd);
  // Nothing else of the program's (sockets, devices, its log files) goes along.
  posix_spawn_file_actions_addclosefrom_np(&actions, kMessageBoxAnswerFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) sigaddset(&signals, signal);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // A group of its own: the box and SDL's copy end together on a quit.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (started != 0) {
    close(fds[0]);
    return fail(std::string("cannot start the box: ") + std::strerror(started));
  }

  std::string answer;
  bool quit = false, notShown = false, shown = false;
  const BoxClock::time_point start = BoxClock::now();
  BoxClock::time_point readyAt;
  bool ready = false;
  for (;;) {
    if (PlatformQuitRequested()) {
      quit = true;
      kill(-pid, SIGTERM);
      break;
    }
    const BoxClock::time_point now = BoxClock::now();
    if (!shown && now >= ShowDeadline(start, ready ? &readyAt : nullptr)) {
      // The box and SDL's copy, held in its group.
      notShown = true;
      kill(-pid, SIGKILL);
      break;
    }
    pollfd waiting{fds[0], POLLIN, 0};
    const int polled = poll(&waiting, 1, kQuitPollMilliseconds);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
    for (bool taken = true; taken;) {
      taken = false;
      if (TakeLine(answer, kMessageBoxReadyLine)) {
        taken = ready = true;
        readyAt = BoxClock::now();
      }
      if (TakeLine(answer, kMessageBoxShownLine)) taken = shown = true;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (quit) return fail("a quit signal ended the box");
  if (notShown) {
    // Answered as a box closed without a button; the cause on standard error only.
    const std::string path = ProgramPath();
    const std::string line =
        (path.empty() ? std::string("program") : path.substr(path.rfind('/') + 1)) + ": the box \"" +
        (box.title ? box.title : "") + "\" did not show within " +
        std::to_string(static_cast<int>(std::lround(
            std::chrono::duration<double>(BoxClock::now() - start).count()))) +
        " s: it is taken as closed.\n";
    const ssize_t written = write(2, line.data(), line.size());
    (void)written;
    return 0;
  }
  int result = -1, button = -1, used = 0;
  if (std::sscanf(answer.c_str(), "%d %d\n%n", &result, &button, &used) < 2)
    return fail("the box's process ended without an answer");
  if (result != 0) return fail(answer.substr(static_cast<size_t>(used)));
  if (pressed) *pressed = button;
  return 0;
}
