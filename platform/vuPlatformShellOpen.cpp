/*
 * Checks an address, then gives it to the installed handler or to a newly spawned xdg-open, whose
 * exit a detached thread collects. The handler is shared by all threads under one lock.
 */
#include "platform/vuPlatformShellOpen.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::mutex g_shellOpenLock;
vucShellOpenHandler g_shellOpenHandler;

}  // namespace

void SetShellOpenHandler(vucShellOpenHandler handler) {
  std::lock_guard<std::mutex> guard(g_shellOpenLock);
  g_shellOpenHandler = std::move(handler);
}

int PlatformShellOpen(const std::string& address) {
  if (address.empty() || address[0] == '-' ||
      std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return EINVAL;
  {
    // The lock is held while the handler runs, so the handler must not call PlatformShellOpen or
    // SetShellOpenHandler: the mutex is not recursive.
    std::lock_guard<std::mutex> guard(g_shellOpenLock);
    if (g_shellOpenHandler) return g_shellOpenHandler(address);
  }
  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads end of file instead of the caller's terminal input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself.
  if (started != 0) return started;
  // xdg-open may wait for the browser: a detached reaper keeps the caller free
  // and leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}
