/*
 * Measures the time between successive ticks and turns the mean into a rate. Every function holds
 * g_lock for its whole body, so creation, ticks, reads and destruction can come from different
 * threads.
 */
#include "video/Input/vuCaptureFrameTimer.h"

#include <limits>
#include <memory>
#include <mutex>

#include "core/Base/vuCycleTimer.h"

namespace {

std::mutex g_lock;
std::unique_ptr<vucCycleTimer> g_timer;
double g_rate = 0.0;  // guarded by g_lock

}  // namespace

void CreateCaptureFrameTimer() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_timer) return;
  g_timer = std::make_unique<vucCycleTimer>();
  g_timer->Init(16, 256);
}

void DestroyCaptureFrameTimer() {
  std::lock_guard<std::mutex> guard(g_lock);
  // g_rate is left alone, so GetLastCaptureFrameRate still answers the last computed rate.
  g_timer.reset();
}

void TickCaptureFrameTimer() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_timer) return;
  // Ending comes before starting, so one tick closes the interval that the previous tick opened.
  g_timer->EndCycle();
  g_timer->StartCycle();
}

double GetCaptureFrameRate() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Before a mean exists (17 cycles) the mean is 0 and the rate infinite.
  const double mean = g_timer ? g_timer->GetMeanCycle() : 0.0;
  g_rate = mean != 0.0 ? 1.0 / mean : std::numeric_limits<double>::infinity();
  return g_rate;
}

double GetLastCaptureFrameRate() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_rate;
}

int GetCaptureFrameTimerCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_timer ? g_timer->GetCount() : 0;
}
