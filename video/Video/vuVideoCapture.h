#pragma once
// The device-independent half of every capture: frame slots, the stamping of
// each sample with a clock time and a number, its storage, and the choice of
// the frame a reader gets. A device half (camera, movie file, virtual camera)
// derives from it and delivers samples on its own streaming thread.
//
// Two modes, chosen at open by VIDEO_CAPTURE_HASBEEN:
// - queue mode (default): samples join a first-in first-out queue of filled
//   slots; PaceFrame, called with the current tick, moves the shown frame one
//   queued frame forward at a time so that it lags the camera by
//   VIDEO_CAPTURE_DELAY frames, and drops frames to catch up after a stall.
// - frame-indexed mode: the slots form a ring addressed by clock frame; a
//   reader asks for the frame of a clock frame index. This mode carries the
//   VIDEO_CAPTURE_SYNCALL groups and the VIDEO_CAPTURE_DROP_RATE markers.
//
// Threads. The streaming thread stamps and stores; readers (tracking thread,
// main thread) pace and grab. Slots, lists and the ring are touched under the
// capture's lock only. A reader never gets a live slot: every frame handed out
// is the calling thread's own copy of the slot's record, valid until that
// thread asks this capture again through the same kind of call (grab, current
// frame or pace). The pixels it points at stay untouched meanwhile when the
// device writes samples into blocks from AcquireSampleBlock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Base/vuCycleTimer.h"
#include "core/Base/vuList.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/System/vuCriticalSection.h"
#include "core/System/vuFile.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoCaptureGroup.h"

class vucVideoSender;

class vucVideoCapture {
 public:
  /// Which call handed out a frame: each has its own copy per reader thread.
  enum ReaderKind { Reader_Grab = 0, Reader_Current = 1, Reader_Pace = 2, Reader_KindCount };

  /// One pace outcome kept with VIDEO_CAPTURE_DEBUG 3.
  struct PaceRecord {
    float frameSeconds;
    float paceSeconds;
    int kind;  ///< 0 advance, 1 drop, 2 no advance, 3 empty queue
  };
  static constexpr size_t MaxPaceRecords = 36000;

  vucVideoCapture();
  /// Closes a capture still open.
  virtual ~vucVideoCapture();
  vucVideoCapture(const vucVideoCapture&) = delete;
  vucVideoCapture& operator=(const vucVideoCapture&) = delete;

  // --- Operations of the channel table -----------------------------------

  /// Prepares the slots for a live device: false for a null configuration, a
  /// negative VIDEO_CAPTURE_NUM_DRIVER or a frame layout that cannot be held
  /// (size, pixel format, slot count, group). Clears the file name and frame
  /// count of the given configuration.
  virtual bool OpenDevice(vucVideoCaptureConfig* config);
  /// The same for a movie file; false for an empty file name.
  virtual bool OpenFile(vucVideoCaptureConfig* config);
  /// Frames are delivered from now on (device halves do their part first).
  virtual void Start(int position);
  virtual void Stop();
  virtual void StartRecording(const char* fileName) {}
  virtual void StopRecording() {}
  virtual void SetSpeed(double rate) {}
  /// True when a finished file was rewound; false here.
  virtual bool RewindAtEnd() { return false; }
  /// Releases slots, pixel blocks and statistics; nothing when not open.
  virtual void Close();
  virtual bool IsPaused() { return false; }
  /// Queue mode: the paced frame; frame-indexed mode: GrabFrameSynchronised.
  virtual vusImageBuffer* GrabFrame(int64_t frameIndex);
  /// Queue mode: the newest frame; frame-indexed mode: GetIndexedFrame.
  virtual vusImageBuffer* GetCurrentFrame();
  /// Resets the drop and group counters and the cycle timer.
  virtual vucCycleTimer* ResetStatistics();
  /// One status line and the cycle timer's report.
  virtual std::string PrintDebug(int level);
  /// The sender receives every stored frame; null detaches. Waits for a
  /// delivery in progress: once it returns, the old sender is not called again.
  virtual void AttachSender(vucVideoSender* sender);
  /// Frame-indexed mode: the slot of clock frame X when its key matches, or
  /// (GENLOCK on a live device) the slot nearest in time within one clock frame.
  virtual vusImageBuffer* GrabFrameSynchronised(int64_t frameIndex);
  /// The newest slot of the ring; null before the first sample.
  virtual vusImageBuffer* GetIndexedFrame();
  virtual vusImageBuffer* GetNewestFrame();
  /// Measured samples per second.
  virtual float GetFrameRate();
  /// Null in frame-indexed mode, else the paced frame.
  virtual vusImageBuffer* GetPacedFrame();
  /// One pace step at tick T (queue mode; null at once in frame-indexed mode).
  virtual vusImageBuffer* PaceFrame(int64_t tick);

  /// The frame GrabFrame(frameIndex) would answer loses its pixels and time
  /// (the channel stop, so that delayed frames of a stopped stream do not
  /// come back). A synchronised ring slot is matched as if started.
  void DiscardFrame(int64_t frameIndex);
  /// Forgets the calling thread's copies of handed-out frames.
  void ReleaseReaderFrames();

  /// Channels sharing this capture.
  int AddUse() { return ++m_useCount; }
  int RemoveUse() { return --m_useCount; }
  int GetUseCount() const { return m_useCount; }
  bool IsOpen() const { return m_open; }
  bool IsStarted() const { return m_started.load(std::memory_order_acquire); }
  bool IsFrameIndexed() const { return m_frameIndexedMode; }
  /// The capture's own copy of its configuration (what the device accepted).
  /// A zero-filled frame of the open configuration's size and pixel format
  /// (field code 1 interlaced, 3 otherwise), made at open and freed at close;
  /// a service may hand it out in place of a frame it could not deliver.
  /// Without image when it could not be made (the open goes on).
  const vusImageBuffer& GetSpareBuffer() const { return m_spareBuffer; }
  vucVideoCaptureConfig& GetConfig() { return m_config; }
  const vucVideoCaptureConfig& GetConfig() const { return m_config; }
  const std::string& GetErrorText() const { return m_errorText; }
  /// The last open failed whatever the size or pixel format asked for (the
  /// device's pictures cannot be read): trying others is pointless.
  bool IsOpenFailureFinal() const { return m_openFailureFinal; }
  /// Kept pace records (VIDEO_CAPTURE_DEBUG 3), oldest first.
  std::vector<PaceRecord> GetPaceRecords();

  // --- Device half, streaming thread ---------------------------------------

  /// A pixel block of at least `bytes` that no stored frame and no reader
  /// refers to, for the device to write the next sample into; null when
  /// none can be had (drop the sample). Blocks live until Close.
  uint8_t* AcquireSampleBlock(size_t bytes);
  /// Everything a sample goes through once the device has secured its pixels
  /// while started: counts, the first-sample thread set-up, the drop-rate
  /// marker and group synchronisation, stamping, storing, the sender. The
  /// stored frame (a copy valid until the next sample), or null when the
  /// sample was a marker or could not be stored.
  const vusImageBuffer* DeliverSample(uint8_t* pixels);
  /// Stamps the current sample (queue or plain frame-indexed mode).
  void StampSample();
  /// Stores the current sample; the stored frame as DeliverSample says.
  const vusImageBuffer* StoreSample(int width, int height, vuePixelFormat pixelFormat,
                                    uint8_t* pixels);
  /// Eight points on the middle row, alternately dark (<= 80) and bright
  /// (>= 180), the first dark: the drop-rate marker picture.
  static bool IsMarkerSample(const uint8_t* pixels, int width, int height,
                             vuePixelFormat pixelFormat);

  int64_t GetStamp() const { return m_stamp; }
  int64_t GetSampleIndex() const { return m_sampleIndex; }

 protected:
  /// First sample after a start: the streaming thread takes
  /// VIDEO_CAPTURE_PRIORITY and the processor VIDEO_CAPTURE_CPU (modulo 32).
  virtual void OnFirstSample();
  /// The calling thread's copy of the slot (null for null).
  vusImageBuffer* HandOut(const vusImageBuffer* slot, ReaderKind kind);

  void SetErrorText(const std::string& text) { m_errorText = text; }
  void SetOpenFailureFinal(bool final) { m_openFailureFinal = final; }
  /// Frames to ticks at the nominal rate, rounded half away from zero.
  int64_t FramesToTicks(double frames) const;
  int64_t MillisecondTicks() const;

  /// The slots, for a device that reads frames itself (a movie file read by
  /// position). Touch them under GetLock() and hand them out with HandOut.
  int GetSlotCount() const { return static_cast<int>(m_slots.size()); }
  vusImageBuffer* GetSlot(int index) {
    return index >= 0 && index < GetSlotCount() ? &m_slots[index] : nullptr;
  }
  vucCriticalSection& GetLock() { return m_lock; }

  // Samples (streaming thread, under m_sampleLock).
  std::recursive_mutex m_sampleLock;
  int m_sampleCount = 0;
  int64_t m_sampleIndex = -1;
  int64_t m_lastFileFrame = -1;  ///< last frame read from a file by position, -1 when none

 private:
  struct ReaderRecord {
    std::thread::id thread;
    ReaderKind kind;
    vusImageBuffer frame;
  };
  struct PixelBlock {
    std::unique_ptr<uint8_t[]> data;
    size_t size;
  };

  bool Open(vucVideoCaptureConfig* config, bool file);
  bool IsGrouped() const { return m_config.dropRate != 0 || m_config.syncAll != 0; }
  int ClockFramesPerCameraFrame() const;
  void DropRateSynchronise();
  void GroupSynchronise();
  void SynchronisedStamp();
  vusImageBuffer* TakeSlotLocked();
  int SelectSynchronisedLocked(int64_t frameIndex, bool asStarted) const;
  int NearestSlotLocked(int64_t tick, int64_t* distance) const;
  bool IsBlockReferencedLocked(const uint8_t* data) const;
  vusImageBuffer* HandOutLocked(const vusImageBuffer* slot, ReaderKind kind);
  void PaceDebug(int kind, int64_t frameTick, int64_t tick, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  void RotateDebugLog();
  double TicksToSeconds(int64_t ticks) const;

  int m_useCount = 0;
  bool m_open = false;
  bool m_frameIndexedMode = false;
  std::atomic<bool> m_started{false};
  std::atomic<vucVideoSender*> m_sender{nullptr};
  vucVideoCaptureConfig m_config;
  std::string m_errorText;
  bool m_openFailureFinal = false;

  // Streaming state (under m_sampleLock).
  int64_t m_frameNumber = -1;
  int64_t m_stamp = 0;
  int64_t m_nextStamp = 0;
  int64_t m_previousStamp = 0;
  double m_lastSampleSeconds = 0;
  double m_rateWindowStart = 0;
  double m_openSeconds = 0;
  int m_ratePeriodSamples = 0;
  int m_dropRate = 0;
  int m_dropRateMin = 1000;
  int m_dropRateMax = 0;
  int m_samplesSinceMarker = 0;
  int64_t m_currentFrame = 0;
  bool m_joined = false;
  vucCycleTimer m_cycleTimer;
  vusImageBuffer m_stored;  ///< copy of the last stored slot for the sender and the caller

  std::atomic<double> m_nominalRate{25.0};
  std::atomic<double> m_measuredRate{25.0};

  // Slots (under m_lock).
  mutable vucCriticalSection m_lock;
  std::vector<vusImageBuffer> m_slots;
  vusImageBuffer m_spareBuffer;
  vucList<vusImageBuffer> m_filled;
  vucList<vusImageBuffer> m_free;
  vusImageBuffer* m_pacedFrame = nullptr;
  vusImageBuffer* m_newestFrame = nullptr;
  int64_t m_lastFrameNumber = -1;
  int m_currentSlotIndex = -1;
  std::vector<std::unique_ptr<ReaderRecord>> m_readers;
  std::vector<PixelBlock> m_blocks;

  // Pacing (under m_lock).
  double m_lastPaceSeconds = 0;
  int64_t m_lastAdvanceTick = 0;
  int64_t m_lastPaceTick = 0;
  bool m_resyncPending = true;
  vuFilePtr m_logFile;
  int64_t m_logWindow = -1;
  std::deque<PaceRecord> m_paceRecords;
};
