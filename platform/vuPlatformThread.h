#pragma once
// Thread services that std::thread does not give: kernel thread ids, names,
// per-thread nice values and CPU affinity. Functions returning int answer 0 on
// success or the errno value of the failed call.

#include <cstdint>

/// Kernel id (gettid) of the calling thread.
uint32_t PlatformGetCurrentThreadId();

/// Names a thread of this process (at most 15 bytes are kept). threadId 0 or
/// the caller's own id names the calling thread (pthread_setname_np); another
/// id is named through /proc/self/task/<id>/comm.
int PlatformSetThreadName(uint32_t threadId, const char* name);

/// Nice value (-20 highest .. 19 lowest) of one thread; threadId 0 is the
/// calling thread. Raising a priority may be refused (EACCES, EPERM).
int PlatformSetThreadNice(uint32_t threadId, int nice);
int PlatformGetThreadNice(uint32_t threadId, int& nice);

/// Restricts the calling thread to one processor; previousMask receives the
/// mask of processors 0..63 it was allowed before.
int PlatformSetCurrentThreadAffinity(int processor, uint64_t& previousMask);

/// Suspends the calling thread.
void PlatformSleepMilliseconds(uint32_t milliseconds);
/// Gives up the rest of the time slice.
void PlatformYield();
