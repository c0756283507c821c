#pragma once
// Shared ownership of the process-wide capture-frame timer: every tracking
// application holds one reference; the timer is created with the first and
// destroyed with the release of the last, so one application going away does
// not stop the rate of the others. Safe from any thread.

class vucCaptureFrameTimerReference {
 public:
  vucCaptureFrameTimerReference();
  ~vucCaptureFrameTimerReference();
  vucCaptureFrameTimerReference(const vucCaptureFrameTimerReference&) = delete;
  vucCaptureFrameTimerReference& operator=(const vucCaptureFrameTimerReference&) = delete;

  /// References held in the process.
  static int GetCount();
};
