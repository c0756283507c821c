/*
 * Folds the monotonic clock's seconds and nanoseconds into one 64-bit count: 2 s and 5 ns give
 * 2000000005.
 */
#include "platform/vuPlatformClock.h"

#include <time.h>

int64_t PlatformQueryCounter() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t PlatformCounterFrequency() {
  struct timespec resolution;
  if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return 0;
  return 1000000000;
}
