/*
 * Keeps one process-wide choice in an atomic, so threads can read and set it concurrently.
 */
#include "tracker/RUD/Tracker/vuTrackerNotices.h"

#include <atomic>

namespace {

std::atomic<bool> g_onStandardOutput{false};

}  // namespace

bool TrackerNoticesOnStandardOutput() { return g_onStandardOutput.load(); }

void SetTrackerNoticesOnStandardOutput(bool on) { g_onStandardOutput.store(on); }
