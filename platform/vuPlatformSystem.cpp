/*
 * Reads processor count, nice values and keyboard state, sets the nice value and raises the
 * debugger signal, keeping no state between calls.
 */
#include "platform/vuPlatformSystem.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

int PlatformGetProcessorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

int PlatformSetProcessNice(int nice) {
  DIR* tasks = opendir("/proc/self/task");
  // Without the task folder, id 0 reaches just the calling thread on Linux.
  if (!tasks) return setpriority(PRIO_PROCESS, 0, nice) == 0 ? 0 : errno;
  int firstError = 0;
  while (struct dirent* entry = readdir(tasks)) {
    char* end = nullptr;
    long id = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not thread ids.
    if (id <= 0 || !end || *end) continue;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) != 0 && firstError == 0)
      firstError = errno;
  }
  closedir(tasks);
  return firstError;
}

int PlatformGetProcessNice(int& nice) {
  // -1 is also a valid nice value, so errno must be cleared first to tell it from a failure.
  errno = 0;
  int value = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (value == -1 && errno != 0) return errno;
  nice = value;
  return 0;
}

bool PlatformIsShiftKeyDown() { return (SDL_GetModState() & KMOD_SHIFT) != 0; }

void PlatformDebugBreak() { std::raise(SIGTRAP); }
