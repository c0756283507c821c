#pragma once
// quillon's tracking thread: the shared tracking context with quillon's
// progress lines (creation, priority, non-causal frames, end), its pacing in
// whole multiples of 8 ms and its tracking application (quillon's own). Configured on the
// main thread before it starts, as the shared context.

#include <cstdint>
#include <memory>

#include "apps/lounge/vuTrackingThread.h"
#include "apps/quillon/app/vuQuillonFrameLoop.h"  // QuillonPacingMilliseconds

/// Copies byte 1 of each of the width x height pixels of a packed frame, the
/// n-th pixel starting at n x pixelStep bytes, into `target`, one byte a pixel.
void ExtractChannelByte(int width, const uint8_t* source, int pixelStep, uint8_t* target,
                        int height);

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

  /// Target 0..4: `pose` becomes its last pose and is pushed into its pose
  /// flow at the newest frame's time, under the results lock.
  void PushTargetPose(int32_t target, const vusPosed& pose);
  /// Target 0..4: its pose flow sampled at clock tick `time`, under the
  /// results lock; false for another target or an empty flow.
  bool GetTargetPose(int32_t target, int64_t time, vusPosed& pose);

 protected:
  /// quillon's tracking application (QuillonTrackingApp).
  std::unique_ptr<TrackingApp> CreateTrackingApp() override;
  void ApplyThreadPriority() override;
  void OnNonCausalFrame(int64_t frameTicks, int64_t nowTicks) override;
  /// RGB24, RGB32 and YUY2 as the shared preparation; any other format of
  /// two or more bytes a pixel: its rows turned upright, byte 1 of each pixel
  /// as grey, resized to 320 x 240 (bilinear).
  const IplImage* PrepareGrey(const uint8_t* pixels, size_t step, IplImage* target) override;
  void OnUnsupportedFormat(vuePixelFormat format) override;

 private:
  struct PackedFrame;
  int32_t m_identifier;
  std::unique_ptr<PackedFrame> m_packed;
};
