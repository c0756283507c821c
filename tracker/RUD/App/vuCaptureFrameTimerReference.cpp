/*
 * Counts the live reference objects under one lock, creating the capture-frame timer when the
 * count goes from 0 to 1 and destroying it when it falls back to 0.
 */
#include "tracker/RUD/App/vuCaptureFrameTimerReference.h"

#include <mutex>

#include "video/Input/vuCaptureFrameTimer.h"

namespace {

std::mutex g_lock;
int g_references = 0;

}  // namespace

vucCaptureFrameTimerReference::vucCaptureFrameTimerReference() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_references++ == 0) CreateCaptureFrameTimer();
}

vucCaptureFrameTimerReference::~vucCaptureFrameTimerReference() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (--g_references == 0) DestroyCaptureFrameTimer();
}

int vucCaptureFrameTimerReference::GetCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_references;
}
