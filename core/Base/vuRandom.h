#pragma once
// The process-wide random generator with the classic 15-bit range.
// Seeded where the engine seeds the C library, used wherever it draws from it.

#include <cstdint>

enum : int { VU_RAND_MAX = 32767 };

/// Restarts the sequence; the same seed gives the same draws.
void vuSrand(uint32_t seed);
/// The next draw, 0 to VU_RAND_MAX. Safe from any thread (one shared state).
int vuRand();
