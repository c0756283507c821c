#pragma once
// quillon's tracking thread: the shared tracking context with quillon's
// progress lines (creation, priority, non-causal frames, end), its pacing in
// whole multiples of 8 ms and its tracking application (quillon's own). Configured on the
// main thread before it starts, as the shared context.

#include <cstdint>
#include <memory>

#include "apps/lounge/vuTrackingThread.h"
#include "apps/quillon/app/vuQuillonFrameLoop.h"  // QuillonPacingMilliseconds

class vucQuillonTrackingThread : public vucTrackingThread {
 public:
  vucQuillonTrackingThread();
  ~vucQuillonTrackingThread() override;

  /// Configure with the run mode and the thread level (-3..3) of the
  /// configuration's thread_priority_RUD, and the progress lines; the thread
  /// is not started.
  void Initialize(int32_t runMode, int32_t threadPriority);
  /// The process-wide number of this thread in its progress lines.
  int32_t GetIdentifier() const { return m_identifier; }

  int Run(void* argument) override;
  int32_t PacingDelay(double now) override;

 protected:
  /// quillon's tracking application (QuillonTrackingApp).
  std::unique_ptr<TrackingApp> CreateTrackingApp() override;
  void ApplyThreadPriority() override;
  void OnNonCausalFrame(int64_t frameTicks, int64_t nowTicks) override;

 private:
  int32_t m_identifier;
};
