/*
 * Gives threads names, nice values, processor affinity and sleeps through Linux calls. Threads are
 * addressed by kernel id, with 0 for the caller, except that affinity, sleep and yield act on the
 * calling thread alone.
 */
#include "platform/vuPlatformThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

uint32_t PlatformGetCurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

int PlatformSetThreadName(uint32_t threadId, const char* name) {
  // 15 bytes and the terminator are the kernel's limit; pthread_setname_np refuses longer names,
  // so snprintf cuts them.
  char shortName[16];
  std::snprintf(shortName, sizeof shortName, "%s", name ? name : "");
  if (threadId == 0 || threadId == PlatformGetCurrentThreadId())
    return pthread_setname_np(pthread_self(), shortName);
  std::string path = "/proc/self/task/" + std::to_string(threadId) + "/comm";
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return errno;
  int error = std::fputs(shortName, file) < 0 ? errno : 0;
  // The name sits in the stdio buffer until the file closes, so a refusal by the kernel may show
  // up here first.
  if (std::fclose(file) != 0 && error == 0) error = errno;
  return error;
}

int PlatformSetThreadNice(uint32_t threadId, int nice) {
  // On Linux a thread id given to PRIO_PROCESS addresses that single thread.
  id_t id = threadId ? static_cast<id_t>(threadId) : static_cast<id_t>(PlatformGetCurrentThreadId());
  return setpriority(PRIO_PROCESS, id, nice) == 0 ? 0 : errno;
}

int PlatformGetThreadNice(uint32_t threadId, int& nice) {
  id_t id = threadId ? static_cast<id_t>(threadId) : static_cast<id_t>(PlatformGetCurrentThreadId());
  // A nice value of -1 looks like a failure unless errno was cleared before the call.
  errno = 0;
  int value = getpriority(PRIO_PROCESS, id);
  if (value == -1 && errno != 0) return errno;
  nice = value;
  return 0;
}

int PlatformSetCurrentThreadAffinity(int processor, uint64_t& previousMask) {
  if (processor < 0 || processor >= CPU_SETSIZE) return EINVAL;
  cpu_set_t previous;
  CPU_ZERO(&previous);
  int error = pthread_getaffinity_np(pthread_self(), sizeof previous, &previous);
  if (error != 0) return error;
  cpu_set_t wanted;
  CPU_ZERO(&wanted);
  CPU_SET(processor, &wanted);
  error = pthread_setaffinity_np(pthread_self(), sizeof wanted, &wanted);
  if (error != 0) return error;
  // Written after both calls succeeded, so a failure leaves the caller's mask alone; processors 0
  // and 2 give 5.
  previousMask = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &previous)) previousMask |= uint64_t(1) << i;
  return 0;
}

void PlatformSleepMilliseconds(uint32_t milliseconds) {
  struct timespec wait;
  wait.tv_sec = milliseconds / 1000;
  // 2500 ms become 2 s and 500000000 ns; tv_nsec must stay below one second.
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep writes the time left back into wait, so a signal does not lengthen the sleep by a
  // full period.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void PlatformYield() { sched_yield(); }
