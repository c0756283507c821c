#pragma once
// Monotonic counter of the process clock (CLOCK_MONOTONIC, nanoseconds).

#include <cstdint>

/// Current counter value in counts (nanoseconds); 0 when the clock cannot be read.
int64_t PlatformQueryCounter();

/// Counts per second of PlatformQueryCounter; 0 when the system has no monotonic clock.
int64_t PlatformCounterFrequency();
