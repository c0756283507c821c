#pragma once
// The first module of the video input graph: takes the next frame of the
// tracking context's capture channel. A live capture (or a channel the module
// does not control) is read by its newest frame, recognised as new by its
// frame number; an interlaced frame is delivered twice, the second time with
// the repeat flag set, so that the grey conversion takes its other field. A
// capture file under channel control is read frame by frame, and at its end
// either ends the video (a null frame) or starts again at frame 1.
//
// Outputs: 0 the current frame (a vusImageBuffer pointer, the tracking
// thread's own copy of the capture's slot, or null), 1 the address of the
// repeat flag.
//
// Thread: Process runs on the tracking thread. It waits for a new frame by
// polling without sleeping, with no time limit; Pause may come from any thread
// and ends the wait.

#include <atomic>
#include <cstdint>

#include "video/Module/vuModule.h"

struct vusImageBuffer;
struct vusRUD_InputContext;

/// How a program's capture module differs from the reference one (the
/// default value). The program chooses it at start-up.
struct vusRUD_VideoCaptureVariant {
  /// An open context channel is read without channel control and its
  /// configuration copied into the context's own capture section. Otherwise
  /// the module starts the process clock when it is not (ClockAccuracy, 1 /
  /// the section's rate), opens a channel of its own from that section and
  /// starts it; the module closes that channel.
  bool ownChannelFromSection = false;
};

/// The variant of modules made without one: the default until the program
/// sets its own at start-up.
vusRUD_VideoCaptureVariant VideoCaptureVariant();
void SetVideoCaptureVariant(const vusRUD_VideoCaptureVariant& variant);

class vucRUD_VideoCapture : public vucModule {
 public:
  /// A module of the program's variant.
  vucRUD_VideoCapture();
  explicit vucRUD_VideoCapture(const vusRUD_VideoCaptureVariant& variant);
  /// Closes a channel the module opened itself (never the application's).
  ~vucRUD_VideoCapture() override;

  /// Takes the context's capture channel, its frame size, FrameSkip (at most
  /// 1) and VideoLoop; channel control only with TrackingHostMode 1. A channel
  /// that is not open is reported (message 101) and configuration goes on.
  /// The variant's ownChannelFromSection chooses the channel its own way; a
  /// channel it cannot open is reported the same way.
  void Configure(const vusRUD_InputContext& context);
  void Process() override;

  /// paused := true; with channel control the channel stops.
  void Pause();
  /// paused := true; the channel is left running.
  void MarkPaused() { m_paused.store(true, std::memory_order_release); }
  /// With channel control the channel starts; paused := false.
  void Resume();
  /// One frame forward while paused (n frames for a file): the frame counter
  /// moves by n - 1, one Process runs unpaused, and the module is paused again.
  void Step(int n);
  /// Closes the channel, then starts it (-1). Only a channel the module
  /// opened itself is closed (it is then no longer the module's); the
  /// application's is only started.
  void Restart();

  vusImageBuffer* GetCurrentSlot() const { return m_currentSlot; }
  int GetChannel() const { return m_channel; }
  int64_t GetLastFrameNumber() const { return m_lastFrameNumber; }
  bool HasChannelControl() const { return !m_noChannelControl; }
  bool IsPaused() const { return m_paused.load(std::memory_order_acquire); }
  bool GetRepeatFlag() const { return m_repeatFlag; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetFrameSkip() const { return m_frameSkip; }
  bool GetVideoLoop() const { return m_videoLoop; }
  /// The module opened its channel itself and closes it.
  bool OwnsChannel() const { return m_ownsChannel; }

 private:
  /// ownChannelFromSection: takes the context's open channel, or opens and
  /// starts one from its capture section; sets channel and channel control.
  void TakeOrOpenChannel(const vusRUD_InputContext& context);
  /// Message 101 as an error with the critical caption.
  static void ReportUnableToOpen();
  /// The frame of a capture file under channel control, or null.
  vusImageBuffer* TakeFileFrame(bool* endOfVideo);
  /// The live frame when it is new or due again (interlaced), or null.
  vusImageBuffer* TakeLiveFrame();
  void WriteOutputs();

  vusImageBuffer* m_currentSlot = nullptr;
  int m_channel = -1;
  int64_t m_lastFrameNumber = -1;
  bool m_noChannelControl = false;
  std::atomic<bool> m_paused{false};
  bool m_repeatFlag =
      false;  ///< set during a Process that delivers the same interlaced frame again
  int m_width = 0;
  int m_height = 0;
  int m_frameSkip = 0;
  bool m_videoLoop = true;
  bool m_repeated = false;
  /// The module opened the channel itself and holds its reference.
  bool m_ownsChannel = false;
  vusRUD_VideoCaptureVariant m_variant;
  vusImageBuffer** m_frameOutput = nullptr;  ///< output 0's word
  bool** m_repeatOutput = nullptr;           ///< output 1's word
};
