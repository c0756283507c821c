/*
 * Holds the function that tells the progress and asks it on demand.
 */
#include "apps/lounge/vuInitializationProgress.h"

#include <algorithm>
#include <mutex>

namespace {
std::mutex g_lock;
std::function<int()> g_source;
}  // namespace

int GetInitializationProgress() {
  std::function<int()> source;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Copied so that the source runs with the lock released.
    source = g_source;
  }
  return source ? std::clamp(source(), 0, 100) : 0;
}

void SetInitializationProgressSource(std::function<int()> source) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_source = std::move(source);
}
