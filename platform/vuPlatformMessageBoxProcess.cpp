#include "platform/vuPlatformMessageBoxProcess.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/vuPlatformQuit.h"

extern char** environ;

namespace {

// Set in the box's process only: the descriptor its answer goes to.
const char kAnswerVariable[] = "VU_MESSAGE_BOX_ANSWER_FD";
constexpr int kAnswerFd = 3;
// How often the wait looks for a quit signal, in milliseconds.
constexpr int kQuitPollMilliseconds = 100;

// The box's process: arguments are the title, the message, the box's flags,
// then id, flags and text of each button. Writes "<result> <pressed>\n" and
// SDL's reason on failure, then ends without running the program's main or
// its static destructors.
void ShowBoxAndExit(int argc, char** argv, int fd) {
  if (argc < 4 || (argc - 4) % 3 != 0) _exit(2);
  std::vector<SDL_MessageBoxButtonData> buttons(static_cast<size_t>((argc - 4) / 3));
  for (size_t i = 0; i < buttons.size(); ++i) {
    char** button = argv + 4 + 3 * i;
    buttons[i].buttonid = std::atoi(button[0]);
    buttons[i].flags = static_cast<Uint32>(std::strtoul(button[1], nullptr, 10));
    buttons[i].text = button[2];
  }
  SDL_MessageBoxData box;
  std::memset(&box, 0, sizeof box);
  box.title = argv[1];
  box.message = argv[2];
  box.flags = static_cast<Uint32>(std::strtoul(argv[3], nullptr, 10));
  box.numbuttons = static_cast<int>(buttons.size());
  box.buttons = buttons.data();
  // The X box, as the program's own windows use (with video not started, SDL
  // would try a desktop helper program first).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // SIGINT and SIGTERM end the box (the program sends SIGTERM on a quit).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  int pressed = -1;
  const int result = SDL_ShowMessageBox(&box, &pressed);
  std::string answer = std::to_string(result) + " " + std::to_string(pressed) + "\n";
  if (result != 0) answer += SDL_GetError();
  for (size_t done = 0; done < answer.size();) {
    const ssize_t n = write(fd, answer.data() + done, answer.size() - done);
    if (n <= 0) _exit(1);
    done += static_cast<size_t>(n);
  }
  _exit(0);
}

// Runs before the program's own initialisation: glibc hands the arguments to
// the functions of .init_array.
__attribute__((constructor(101))) void MessageBoxProcessEntry(int argc, char** argv, char**) {
  const char* fd = std::getenv(kAnswerVariable);
  if (!fd || !*fd) return;
  const int answerFd = std::atoi(fd);
  unsetenv(kAnswerVariable);
  ShowBoxAndExit(argc, argv, answerFd);
}

}  // namespace

bool PlatformIsMessageBoxProcess(char** env) {
  constexpr size_t length = sizeof kAnswerVariable - 1;
  for (char** variable = env; variable && *variable; ++variable)
    if (std::strncmp(*variable, kAnswerVariable, length) == 0 && (*variable)[length] == '=')
      return true;
  return false;
}

int PlatformShowMessageBoxProcess(const SDL_MessageBoxData& box, int* pressed, std::string* error) {
  if (pressed) *pressed = -1;
  auto fail = [error](const std::string& reason) {
    if (error) *error = reason;
    return -1;
  };
  // Everything the child needs is made before it starts.
  std::vector<std::string> arguments = {"/proc/self/exe", box.title ? box.title : "",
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
  std::string marker = std::string(kAnswerVariable) + "=" + std::to_string(kAnswerFd);
  std::vector<char*> envp;
  for (char** variable = environ; variable && *variable; ++variable)
    if (std::strncmp(*variable, kAnswerVariable, sizeof kAnswerVariable - 1) != 0)
      envp.push_back(*variable);
  envp.push_back(&marker[0]);
  envp.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kAnswerFd);
  // Nothing else of the program's (sockets, devices, its log files) goes along.
  posix_spawn_file_actions_addclosefrom_np(&actions, kAnswerFd + 1);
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
  const int started = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (started != 0) {
    close(fds[0]);
    return fail(std::string("cannot start the box: ") + std::strerror(started));
  }

  std::string answer;
  bool quit = false;
  for (;;) {
    if (PlatformQuitRequested()) {
      quit = true;
      kill(-pid, SIGTERM);
      break;
    }
    pollfd waiting{fds[0], POLLIN, 0};
    const int ready = poll(&waiting, 1, kQuitPollMilliseconds);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (quit) return fail("a quit signal ended the box");
  int result = -1, button = -1, used = 0;
  if (std::sscanf(answer.c_str(), "%d %d\n%n", &result, &button, &used) < 2)
    return fail("the box's process ended without an answer");
  if (result != 0) return fail(answer.substr(static_cast<size_t>(used)));
  if (pressed) *pressed = button;
  return 0;
}
