#pragma once
// A tracking context of the application: one tracking application and the
// thread that feeds it the newest camera frame, runs its per-frame step and
// publishes every target's pose and 32-bit status word, stamped with the
// capture time of the frame they come from. The main thread reads them back
// at the time of the picture it shows.
//
// Status word of a target: bit 31 recognised (its detector found it, or it is
// tracked), bit 30 tracked, bit 29 tracked with a pointing result whose
// identifier fills the low 16 bits.
//
// Threads: the application object configures the context on the main thread
// before Start; from then on the tracking application belongs to the
// tracking thread. The flows are shared under the results lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/System/vuCriticalSection.h"
#include "core/Base/vuPixelFormat.h"
#include "core/System/vuThread.h"
#include "video/Sampling/vuDataFlow.h"
#include "video/Sampling/vuPosed.h"

class TrackingApp;
class vucTrackingFramePreparer;
struct vusImageBuffer;
struct vusTrackedObjectResult;
typedef struct _IplImage IplImage;

/// Status-word bits.
constexpr uint32_t VU_TRACKING_RECOGNISED = 0x80000000u;
constexpr uint32_t VU_TRACKING_TRACKED = 0x40000000u;
constexpr uint32_t VU_TRACKING_POINTED = 0x20000000u;

/// How old the shown pictures were when their own pose reached the scene
/// (milliseconds, sums over `count` pictures). A picture's pose has reached the
/// scene at the first read of its time once a frame stamped at or after it is
/// published. age = max(captureDelay, trackingWait + tracking) + frameLoopWait:
/// the picture's way to the screen and its frame's way through the tracker run
/// side by side.
struct vusPictureAges {
  int64_t count = 0;
  /// Of the pictures counted, those first drawn before their pose was there
  /// (over a pose of an older frame: the object lags the picture).
  int64_t shownBeforePose = 0;
  double age = 0;            ///< capture to the pose in the scene
  double captureDelay = 0;   ///< capture to the picture's first read by the frame loop
  double trackingWait = 0;   ///< capture to the tracking thread taking the frame
  double tracking = 0;       ///< taking the frame to its pose published
  double frameLoopWait = 0;  ///< picture and pose both there to the frame loop's read
  std::vector<double> ages;  ///< each picture's age in the order shown (the first kMaxAges)
  static constexpr size_t kMaxAges = 20000;
};

/// The status word of one target after a frame (see above).
int32_t TrackingStatusWord(const vusTrackedObjectResult& result);

class vucTrackingThread : public vucThreadStoppable {
 public:
  static constexpr int32_t kMaxTargets = 5;
  /// Frames whose status words the benchmark keeps.
  static constexpr uint32_t kStateLogFrames = 4000;
  /// The benchmark run mode stops after this many processed frames, unless
  /// SetBenchmarkFrames says otherwise.
  static constexpr uint32_t kBenchmarkFrames = 750;
  /// Samples each pose and status flow keeps.
  static constexpr int32_t kFlowCapacity = 100;
  static constexpr int32_t kTrackingWidth = 320;
  static constexpr int32_t kTrackingHeight = 240;
  /// Frames stamped this far ahead of the clock (seconds) are ignored.
  static constexpr double kFutureLimitSeconds = 0.1;
  /// Pacing sleeps only when more than this many milliseconds remain.
  static constexpr int32_t kMinSleepMilliseconds = 8;
  /// Processed frames whose take and publication times are kept for the
  /// picture ages.
  static constexpr int32_t kFrameTimingCount = 64;

  /// Reads target i after a frame; false when there is no such object.
  using TargetReader = std::function<bool(int32_t target, vusTrackedObjectResult& result)>;

  /// Takes a use of the video manager (the first live context loads it).
  vucTrackingThread();
  /// Stops and joins a thread still running, ends the session log, frees the
  /// timing statistics and drops the use of the video manager.
  ~vucTrackingThread() override;

  /// A new tracking application (constructed only), a closed session log and
  /// a fresh frame bookkeeping; keeps the run mode and the thread priority
  /// code (-3..3) of the tracking thread.
  void Configure(int32_t runMode, int32_t threadPriority = 0);
  /// Pose flow of a target: two histories of `capacity` poses, the raw filter
  /// between them and a linear interpolator; true when both the filter and
  /// the interpolator exist.
  bool InitPoseFlow(int32_t target, int32_t capacity = kFlowCapacity);
  /// Status flow of a target: `capacity` words read by the sample at or before
  /// the time asked.
  bool InitStatusFlow(int32_t target, int32_t capacity = kFlowCapacity);
  /// Both flows of all five targets.
  bool InitFlows(int32_t capacity = kFlowCapacity);

  /// The thread body: each turn tracks the capture channel's newest frame
  /// when it is new, then paces the turn to the tracking period counted from
  /// the end of the last pacing (PacingDelay), until stopped (or, when
  /// benchmarking, until the benchmark's frames are done and the dump is
  /// written). Returns 0.
  int Run(void* argument) override;
  /// The channel's newest frame as the 320 x 240 grey image to track (owned
  /// here, valid until the next call), or null: no frame, a frame stamped
  /// 0.1 s or more ahead of the video clock, a frame already taken, a frame
  /// without pixels (it still counts as taken) or a pixel format PrepareGrey
  /// does not handle.
  const IplImage* TakeNewestFrame();
  /// One tracking step on an 8-bit 320 x 240 grey image, then publication.
  void ProcessFrame(const IplImage* grey);
  /// Milliseconds to sleep to keep the tracking period, 0 below 9 ms, and
  /// the last pacing time becomes `now` (seconds).
  virtual int32_t PacingDelay(double now);
  /// Writes the status words of every processed frame and the tracking
  /// profiler's rows into the stream.
  void WriteBenchmarkDump(std::ostream& out) const;

  /// Main thread: the status words (and, for tracked targets, the poses) of
  /// the targets at clock tick t, under the results lock. Poses of targets
  /// that are not tracked at t are left as they were.
  void ReadResults(int64_t t, int32_t status[kMaxTargets], vusPosed poses[kMaxTargets]);
  /// Main thread: the picture ages measured by ReadResults so far.
  vusPictureAges GetPictureAges();

  TrackingApp* GetTrackingApp() const { return m_trackingApp.get(); }
  std::ofstream* GetSessionLog() const { return m_sessionLog.get(); }
  std::string& GetConfigurationFile() { return m_configurationFile; }
  /// Capped to 0..5: a sixth target is neither tracked here nor published.
  void SetTargetCount(int32_t count);
  int32_t GetTargetCount() const { return m_targetCount; }
  int32_t GetRunMode() const { return m_runMode; }
  void SetCaptureChannel(int32_t channel) { m_captureChannel = channel; }
  int32_t GetCaptureChannel() const { return m_captureChannel; }
  void SetFrameSize(int32_t width, int32_t height);
  int32_t GetFrameWidth() const { return m_frameWidth; }
  int32_t GetFrameHeight() const { return m_frameHeight; }
  void SetPixelFormat(vuePixelFormat format) { m_pixelFormat = format; }
  vuePixelFormat GetPixelFormat() const { return m_pixelFormat; }
  /// Processed frames after which a benchmark run ends (at least 1).
  void SetBenchmarkFrames(uint32_t frames) { m_benchmarkFrames = frames > 0 ? frames : 1; }
  uint32_t GetBenchmarkFrames() const { return m_benchmarkFrames; }
  /// True once a benchmark run has tracked its frames and written its dump
  /// (set by the tracking thread, read by the main thread).
  bool IsBenchmarkDone() const { return m_benchmarkDone.load(); }
  /// True when VU_BENCHMARK_FRAMES is set: the program then ends by itself
  /// once a benchmark run is done (an option, off by default).
  static bool BenchmarkEndsTheRun();
  /// Seconds between two tracked frames; no pacing unless positive.
  void SetTrackingPeriod(double seconds) { m_trackingPeriod = seconds; }
  double GetTrackingPeriod() const { return m_trackingPeriod; }
  int32_t GetThreadPriority() const { return m_threadPriority; }
  uint32_t GetFrameCounter() const { return m_frameCounter; }
  int64_t GetNewestFrameNumber() const { return m_newestFrameNumber; }
  int64_t GetNewestFrameTime() const { return m_newestFrameTime; }
  int64_t GetProcessedFrameTime() const { return m_processedFrameTime; }
  /// The status word logged for processed frame `frame` and target i (benchmark only).
  int32_t GetLoggedStatus(uint32_t frame, int32_t target) const;
  vucCriticalSection* GetResultsLock() { return &m_resultsLock; }
  vucDataFlowPosedFiltered& GetPoseFlow(int32_t target) { return m_poseFlows[target]; }
  vucDataFlowInt& GetStatusFlow(int32_t target) { return m_statusFlows[target]; }
  /// Replaces the reading of the tracking application's objects.
  void SetTargetReader(TargetReader reader) { m_targetReader = std::move(reader); }

 protected:
  /// The tracking application Configure makes (a program's own build).
  virtual std::unique_ptr<TrackingApp> CreateTrackingApp();
  /// Run's first step: the thread's priority from the configured code.
  virtual void ApplyThreadPriority();
  /// Told of a frame stamped `frameTicks` that is not taken: 0.1 s or more
  /// ahead of the video clock's `nowTicks`.
  virtual void OnNonCausalFrame(int64_t /*frameTicks*/, int64_t /*nowTicks*/) {}
  /// The grey image to track of the newest frame's pixels (`step` bytes a
  /// stored row, 0: packed), or null when its format is not handled.
  virtual const IplImage* PrepareGrey(const uint8_t* pixels, size_t step, IplImage* target);
  /// Told once per context of a frame format PrepareGrey does not handle.
  virtual void OnUnsupportedFormat(vuePixelFormat format);

  /// One processed frame: its capture stamp, when the thread took it and when
  /// its results were published (video clock ticks).
  struct FrameTiming {
    int64_t stamp = 0, taken = 0, published = 0;
  };
  /// Counts the picture stamped t once its pose is there (takes the timing lock).
  void MeasurePictureAge(int64_t t);
  /// Guards the frame timings and the picture ages; taken inside the results
  /// lock by the tracking thread, never the other way round.
  vucCriticalSection* GetTimingLock() { return &m_timingLock; }

  bool ReadTarget(int32_t target, vusTrackedObjectResult& result);
  void RecordTrackingTime(const int32_t status[kMaxTargets], double seconds);

  std::string m_configurationFile;
  std::unique_ptr<TrackingApp> m_trackingApp;
  std::unique_ptr<std::ofstream> m_sessionLog;
  int32_t m_targetCount = 0;
  int32_t m_runMode = 0;
  int32_t m_captureChannel = -1;
  int32_t m_frameWidth = 0;
  int32_t m_frameHeight = 0;
  vuePixelFormat m_pixelFormat = vuePixelFormat_RGB24;
  vucCriticalSection m_resultsLock;
  vusPosed m_poseSlots[kMaxTargets] = {};
  uint32_t m_frameCounter = 0;
  uint32_t m_benchmarkFrames = kBenchmarkFrames;
  std::atomic<bool> m_benchmarkDone{false};
  std::unique_ptr<int32_t[]> m_stateLog;  ///< kStateLogFrames rows of kMaxTargets words
  vucDataFlowPosedFiltered m_poseFlows[kMaxTargets];
  vucDataFlowInt m_statusFlows[kMaxTargets];
  int64_t m_newestFrameNumber = 0;
  int64_t m_newestFrameTime = 0;
  int64_t m_lastProcessedFrameNumber = 0;
  double m_lastPacingTime = -1.0;
  double m_trackingPeriod = -1.0;
  int64_t m_processedFrameTime = 0;
  int32_t m_threadPriority = 0;
  std::unique_ptr<vucTrackingFramePreparer> m_preparer;
  TargetReader m_targetReader;
  bool m_reportedFormat = false;
  /// A stop seen after a turn's frame work ends the loop before the pacing
  /// (a program's own build); otherwise the turn is paced first.
  bool m_stopLeavesBeforePacing = false;
  vucCriticalSection m_timingLock;
  // Picture ages, under the timing lock.
  FrameTiming m_frameTimings[kFrameTimingCount];
  uint32_t m_frameTimingNext = 0;  ///< ring position of the next processed frame
  int64_t m_takenTicks = 0;        ///< when the frame being processed was taken
  int64_t m_agePicture = -1;       ///< the picture being measured
  int64_t m_ageFirstRead = 0;      ///< its first read by the frame loop
  bool m_ageCounted = false;
  bool m_ageShownBeforePose = false;
  vusPictureAges m_pictureAges;
};
