/*
 * Holds the process's state numbers in five atomics, so threads may ask for them while another
 * sets them.
 */
#include "core/Base/vuTrackingStates.h"

#include <atomic>

namespace {
// Set at start-up, read by the tracking and output threads.
const vusTrackingStateNumbering kReference;
// kReference stands first because these initialisers read it.
std::atomic<int32_t> g_off{kReference.off}, g_autoInit{kReference.autoInit},
    g_init{kReference.init}, g_initialised{kReference.initialised}, g_tracked{kReference.tracked};
}  // namespace

vusTrackingStateNumbering TrackingStateNumbering() {
  vusTrackingStateNumbering numbering;
  // Five separate loads, not one snapshot: a call that overlaps SetTrackingStateNumbering can mix
  // old and new numbers, so set the numbering before readers start.
  numbering.off = g_off.load(std::memory_order_relaxed);
  numbering.autoInit = g_autoInit.load(std::memory_order_relaxed);
  numbering.init = g_init.load(std::memory_order_relaxed);
  numbering.initialised = g_initialised.load(std::memory_order_relaxed);
  numbering.tracked = g_tracked.load(std::memory_order_relaxed);
  return numbering;
}

void SetTrackingStateNumbering(const vusTrackingStateNumbering& numbering) {
  g_off = numbering.off;
  g_autoInit = numbering.autoInit;
  g_init = numbering.init;
  g_initialised = numbering.initialised;
  g_tracked = numbering.tracked;
}

bool IsTrackedState(int32_t state) { return state == g_tracked.load(std::memory_order_relaxed); }
