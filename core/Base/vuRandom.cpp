#include "core/Base/vuRandom.h"

#include <atomic>

namespace {
std::atomic<uint32_t> s_state{1};
}

void vuSrand(uint32_t seed) { s_state.store(seed, std::memory_order_relaxed); }

int vuRand() {
  // Linear congruential step of the original C library; the high bits are returned.
  uint32_t state = s_state.load(std::memory_order_relaxed), next;
  do {
    next = state * 214013u + 2531011u;
  } while (!s_state.compare_exchange_weak(state, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7fff);
}
