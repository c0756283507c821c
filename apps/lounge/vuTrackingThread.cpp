/*
 * Tracks the newest camera frame turn by turn on its own thread and hands the results to the main
 * thread. Run takes a frame with TakeNewestFrame, passes the grey image to ProcessFrame and then
 * sleeps as PacingDelay says. ProcessFrame pushes status words and poses into the flows under the
 * results lock, and ReadResults samples them at a picture's time under the same lock. A ring of
 * frame timings under a second lock lets MeasurePictureAge work out latencies. Configure and the
 * flow setup come before the thread starts.
 */
#include "apps/lounge/vuTrackingThread.h"

#include <opencv2/core/types_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuPixelConversions.h"
#include "apps/lounge/vuTimingStatistics.h"
#include "core/Base/vuTrackingStates.h"
#include "core/Base/vuMath.h"
#include "core/Log/vuLog.h"
#include "core/System/vuClock.h"
#include "platform/vuPlatformFileSystem.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoClock.h"
#include "video/Video/vuVideoManager.h"

namespace {

const char* const kUnsupportedFrameFormat =
    "Tracking : Input image uses an unsupported pixel format : %d";
const char* const kStateHeader = "=========== RUD_STATE_";
const char* const kTimerHeader = "=========== ";
const char* const kHeaderEnd = " =============";
const char* const kEndOfLog = "===== end of file =====";

// In these modes Run takes no frame, but its turns are still paced.
bool TakesNoFrames(int32_t runMode) {
  return runMode == VIDEOCAPTURE || runMode == FORCED_3D || runMode == VIDEOCAPTURE_AND_FORCED_3D;
}

// Null without a table, so timing is optional for callers. The row number is not checked.
vusTimingStatistic* TimingRow(int32_t row) {
  vusTimingStatistics* table = GetTimingStatistics();
  return table ? &table->rows[row] : nullptr;
}

/// Starts a timing row now and records its duration when leaving the scope.
class TimingScope {
 public:
  explicit TimingScope(int32_t row) : m_row(TimingRow(row)) {
    if (m_row) m_row->Start();
  }
  ~TimingScope() {
    if (m_row) m_row->Stop();
  }
  TimingScope(const TimingScope&) = delete;
  TimingScope& operator=(const TimingScope&) = delete;

 private:
  // Looked up once, so the table must outlive the scope.
  vusTimingStatistic* m_row;
};

}  // namespace

int32_t TrackingStatusWord(const vusTrackedObjectResult& result) {
  uint32_t word = 0;
  const bool tracked = IsTrackedState(result.state);
  // A tracked target counts as recognised even when its detector index is negative.
  if (tracked || result.detectedIndex >= 0) word |= VU_TRACKING_RECOGNISED;
  if (tracked) {
    word |= VU_TRACKING_TRACKED;
    // Pointing is reported for tracked targets only. Tracked with pointed object 7 gives
    // 0xE0000007; identifiers above 65535 keep only their low 16 bits.
    if (result.pointedObject >= 0)
      word |= VU_TRACKING_POINTED | (static_cast<uint32_t>(result.pointedObject) & 0xFFFFu);
  }
  return static_cast<int32_t>(word);
}

vucTrackingThread::vucTrackingThread()
    : m_stateLog(new int32_t[kStateLogFrames * kMaxTargets]()) {
  VideoManagerAcquire();
}

vucTrackingThread::~vucTrackingThread() {
  // The thread uses the timing rows, the session log and the tracking application, so it has to be
  // joined before they are freed below.
  if (IsRunning() || HasHandle()) StopAndWait(nullptr);
  FreeTimingStatistics();
  if (m_sessionLog && m_sessionLog->is_open()) {
    *m_sessionLog << kEndOfLog << '\n';
    m_sessionLog->flush();
    m_sessionLog->close();
  }
  m_sessionLog.reset();
  m_trackingApp.reset();
  VideoManagerRelease();
}

void vucTrackingThread::Configure(int32_t runMode, int32_t threadPriority) {
  m_newestFrameNumber = 0;
  m_newestFrameTime = 0;
  m_processedFrameTime = 0;
  m_lastProcessedFrameNumber = 0;  // only frames numbered above 0 are new
  // The ring's entries are not cleared: with this at 0, MeasurePictureAge treats none of them as
  // kept.
  m_frameTimingNext = 0;
  m_agePicture = -1;
  m_pictureAges = vusPictureAges();
  m_configurationFile.clear();
  m_trackingApp = CreateTrackingApp();
  // Not opened here, which is why the code that writes to it tests is_open first.
  m_sessionLog = std::make_unique<std::ofstream>();
  m_runMode = runMode;
  m_threadPriority = threadPriority;
}

std::unique_ptr<TrackingApp> vucTrackingThread::CreateTrackingApp() {
  return std::make_unique<TrackingApp>();
}

bool vucTrackingThread::InitPoseFlow(int32_t target, int32_t capacity) {
  if (target < 0 || target >= kMaxTargets) return false;
  return m_poseFlows[target].Init(capacity, vucInterpolatorBase::Kind_Linear);
}

bool vucTrackingThread::InitStatusFlow(int32_t target, int32_t capacity) {
  if (target < 0 || target >= kMaxTargets) return false;
  // Status words are sets of bits, so they are picked from one sample and not blended as poses
  // are.
  return m_statusFlows[target].Init(capacity, vucInterpolatorBase::Kind_Floor);
}

bool vucTrackingThread::InitFlows(int32_t capacity) {
  bool ok = true;
  for (int32_t i = 0; i < kMaxTargets; ++i) {
    // Init stands before "&& ok" so that one failure does not skip the remaining flows.
    ok = InitPoseFlow(i, capacity) && ok;
    ok = InitStatusFlow(i, capacity) && ok;
  }
  return ok;
}

void vucTrackingThread::SetTargetCount(int32_t count) {
  // The loops over targets index arrays of kMaxTargets entries with this count and no further
  // check.
  m_targetCount = std::max(0, std::min(count, kMaxTargets));
}

void vucTrackingThread::SetFrameSize(int32_t width, int32_t height) {
  m_frameWidth = width;
  m_frameHeight = height;
}

int32_t vucTrackingThread::GetLoggedStatus(uint32_t frame, int32_t target) const {
  if (frame >= kStateLogFrames || target < 0 || target >= kMaxTargets) return 0;
  // Rows are frames and columns are targets: frame 2, target 3 is word 2 * 5 + 3 = 13.
  return m_stateLog[frame * kMaxTargets + target];
}

bool vucTrackingThread::ReadTarget(int32_t target, vusTrackedObjectResult& result) {
  // A reader that has been set replaces the tracking application entirely, so targets can be read
  // without one.
  if (m_targetReader) return m_targetReader(target, result);
  return m_trackingApp && m_trackingApp->ReadObjectResult(target, result);
}

void vucTrackingThread::ApplyThreadPriority() {
  vucThread::SetCurrentThreadPriority(m_threadPriority);  // a refusal is only logged
}

int vucTrackingThread::Run(void*) {
  ApplyThreadPriority();
  if (IsRunning()) m_preparer = std::make_unique<vucTrackingFramePreparer>();
  while (IsRunning()) {
    const bool takesFrames = !TakesNoFrames(m_runMode);
    const IplImage* grey = takesFrames ? TakeNewestFrame() : nullptr;
    // Asked again because a stop may arrive while the frame is being prepared; that frame is then
    // not tracked.
    if (grey && IsRunning()) ProcessFrame(grey);
    if (m_stopLeavesBeforePacing && takesFrames && !IsRunning()) break;
    // Tested before the pacing, so a finished benchmark does not sleep once more.
    if (m_runMode == RUD_BENCHMARK && m_frameCounter >= m_benchmarkFrames) break;
    // Every turn is paced from the end of the last pacing, frame or none.
    if (m_trackingPeriod <= 0.0) continue;
    const int32_t delay = PacingDelay(ClockGetSeconds());
    if (delay > 0) vucThread::Sleep(static_cast<uint32_t>(delay));
    // PacingDelay stored the time before the sleep. Without this second stamp the sleep would
    // count as part of the next turn's work and shorten its delay.
    m_lastPacingTime = ClockGetSeconds();
  }
  if (m_runMode == RUD_BENCHMARK && m_sessionLog && m_sessionLog->is_open()) {
    WriteBenchmarkDump(*m_sessionLog);
    m_sessionLog->flush();  // the run's results are complete: readable before the program ends
  }
  // Set after the dump is written and flushed, so a main thread that sees true finds the results
  // complete. A run stopped before its frame count leaves it false.
  if (m_runMode == RUD_BENCHMARK && m_frameCounter >= m_benchmarkFrames) m_benchmarkDone = true;
  VideoChannelReleaseFrames(m_captureChannel);
  m_preparer.reset();
  return 0;
}

int32_t vucTrackingThread::PacingDelay(double now) {
  if (m_trackingPeriod <= 0.0) return 0;
  int32_t delay = 0;
  // Negative means no pacing yet: the first call only sets the mark and returns 0.
  if (m_lastPacingTime >= 0.0) {
    const double remaining = (m_trackingPeriod - (now - m_lastPacingTime)) * 1000.0;
    // With a period of 0.040 s, 12.5 ms of work leaves 27.5 and sleeps 27 ms; 31.5 ms leaves 8.5,
    // cut to 8, and does not sleep. An overrun gives a negative value, so no sleep and no catching
    // up later.
    const int32_t milliseconds = static_cast<int32_t>(remaining);  // towards zero
    if (milliseconds > kMinSleepMilliseconds) delay = milliseconds;
  }
  m_lastPacingTime = now;
  return delay;
}

const IplImage* vucTrackingThread::TakeNewestFrame() {
  vusImageBuffer* frame = VideoChannelGetCurrentFrame(m_captureChannel);
  if (!frame) return nullptr;
  // A frame without pixels still counts as the newest and as processed.
  const uint8_t* pixels = frame->GetData();

  // Frames are stamped with the video clock; one stamped 0.1 s or more ahead
  // of it is not believed.
  vucVideoClock& clock = GetVideoClock();
  const double tickPeriod = clock.GetTickPeriod();
  // The limit in clock ticks: a tick of 0.001 s gives 100. Without a positive tick period it is 0,
  // and a frame stamped at the present tick is refused too.
  const int64_t tenth = tickPeriod > 0.0 ? RoundTicks(kFutureLimitSeconds / tickPeriod) : 0;
  const int64_t now = clock.GetTick();
  if (frame->timeStamp >= now + tenth) {
    OnNonCausalFrame(frame->timeStamp, now);
    return nullptr;
  }
  // Updated even for a frame already processed, but not for one refused above as too far ahead.
  m_newestFrameNumber = frame->frameNumber;
  m_newestFrameTime = frame->timeStamp;
  if (frame->frameNumber <= m_lastProcessedFrameNumber) return nullptr;
  m_takenTicks = now;
  // Marked before the pixel test, so a frame without pixels is not tried again next turn.
  m_lastProcessedFrameNumber = frame->frameNumber;
  m_processedFrameTime = frame->timeStamp;
  if (!pixels) return nullptr;

  const IplImage* grey = nullptr;
  {
    TimingScope timing(VU_TIMING_IMAGE_FOR_RUD);
    // Straight into the tracker's next frame when it has the tracking size.
    IplImage* target = m_trackingApp ? m_trackingApp->NextHostFrame() : nullptr;
    // Rows may carry padding, so the stored row length is passed on; 0 means packed.
    const size_t step = frame->image ? static_cast<size_t>(frame->image->widthStep) : 0;
    grey = PrepareGrey(pixels, step, target);
  }
  // Such a frame is not tracked; the format is reported once per context.
  if (!grey && !m_reportedFormat) {
    OnUnsupportedFormat(m_pixelFormat);
    m_reportedFormat = true;
  }
  return grey;
}

const IplImage* vucTrackingThread::PrepareGrey(const uint8_t* pixels, size_t step, IplImage* target) {
  // Serves calls made outside Run, which makes its own preparer at the start and drops it at the
  // end.
  if (!m_preparer) m_preparer = std::make_unique<vucTrackingFramePreparer>();
  return m_preparer->Prepare(m_pixelFormat, pixels, m_frameWidth, m_frameHeight, step, target);
}

void vucTrackingThread::OnUnsupportedFormat(vuePixelFormat format) {
  VU_LOG_ERROR(kUnsupportedFrameFormat, format);
}

void vucTrackingThread::ProcessFrame(const IplImage* grey) {
  ++m_frameCounter;
  const double started = ClockGetSeconds();
  if (m_trackingApp && grey) {
    // The poses it sends out carry the frame's time, as its published poses.
    m_trackingApp->SetHostFrameTime(m_newestFrameTime);
    // The same pointer means PrepareGrey filled the tracker's own buffer, so no pixels need
    // handing over; any other image goes in through Process.
    if (grey == m_trackingApp->NextHostFrame())  // written in place
      m_trackingApp->ProcessHostFrame();
    else
      m_trackingApp->Process(reinterpret_cast<const uint8_t*>(grey->imageData));
  }
  // Taken before the results lock, so waiting for the main thread does not count as tracking time.
  const double duration = ClockGetSeconds() - started;

  // A target that cannot be read keeps 0, and that word is still pushed below, so readers see the
  // loss instead of an older status.
  int32_t status[kMaxTargets] = {0, 0, 0, 0, 0};
  vusTimingStatistic* wait = TimingRow(VU_TIMING_RESULTS_WAIT_RUD);
  if (wait) wait->Start();
  {
    vucScopedLock<vucTrackingThread> lock(this, &m_resultsLock);
    // Stopped as soon as the lock is held, so the row measures only the wait.
    if (wait) wait->Stop();
    for (int32_t i = 0; i < m_targetCount; ++i) {
      vusTrackedObjectResult result;
      if (!ReadTarget(i, result)) continue;
      status[i] = TrackingStatusWord(result);
      // Untracked frames add no pose, so the pose flow holds tracked poses only.
      if (!(static_cast<uint32_t>(status[i]) & VU_TRACKING_TRACKED)) continue;
      vusPosed& pose = m_poseSlots[i];
      std::copy(result.T, result.T + 3, pose.position);
      QuatdFromMatrix3(pose.orientation, result.R);
      TimingScope timing(VU_TIMING_POSE_FILTER_ADD + i);
      m_poseFlows[i].Push(m_newestFrameTime, &pose);
    }
    // The counter was raised on entry, so the first frame has row 0. Frames past kStateLogFrames
    // are tracked but not logged.
    const uint32_t row = m_frameCounter - 1;
    for (int32_t i = 0; i < m_targetCount; ++i) {
      m_statusFlows[i].Push(m_newestFrameTime, &status[i]);
      if (m_runMode == RUD_BENCHMARK && row < kStateLogFrames)
        m_stateLog[row * kMaxTargets + i] = status[i];
    }
    // Recorded with the results it times: published together.
    vucScopedLock<vucTrackingThread> timingLock(this, &m_timingLock);
    // Overwrites the oldest entry once the ring is full. The unsigned counter may wrap, since 2^32
    // is a multiple of 64.
    FrameTiming& timing = m_frameTimings[m_frameTimingNext++ % kFrameTimingCount];
    timing.stamp = m_newestFrameTime;
    timing.taken = m_takenTicks;
    timing.published = GetVideoClock().GetTick();
  }
  TimingScope timing(VU_TIMING_FILL_RUD_RESULTS);
  RecordTrackingTime(status, duration);
}

void vucTrackingThread::RecordTrackingTime(const int32_t status[kMaxTargets], double seconds) {
  vusTimingStatistics* table = GetTimingStatistics();
  if (!table) return;
  table->rows[VU_TIMING_RUD_ALL].Record(seconds);
  int32_t recognised = 0, tracked = 0, target = 0;
  for (int32_t i = 0; i < m_targetCount; ++i) {
    const uint32_t word = static_cast<uint32_t>(status[i]);
    if (word & VU_TRACKING_RECOGNISED) {
      // Keeps the first recognised target, which TrackingRow uses only when it is the single one.
      // Target 1 tracked and target 3 merely recognised gives counts 2 and 1, so row 50.
      if (recognised == 0) target = i;
      ++recognised;
    }
    if (word & VU_TRACKING_TRACKED) ++tracked;
  }
  table->rows[vusTimingStatistics::TrackingRow(recognised, tracked, target)].Record(seconds);
}

bool vucTrackingThread::BenchmarkEndsTheRun() {
  std::string value;
  // Only the presence of the variable matters here; its value is not used.
  return PlatformGetEnvironment("VU_BENCHMARK_FRAMES", value);
}

void vucTrackingThread::WriteBenchmarkDump(std::ostream& out) const {
  // The counter can run past the log, so it is capped to the rows that exist.
  const uint32_t frames = std::min(m_frameCounter, kStateLogFrames);
  for (int32_t i = 0; i < m_targetCount; ++i) {
    out << kStateHeader << i << kHeaderEnd << '\n';
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t word = static_cast<uint32_t>(m_stateLog[f * kMaxTargets + i]);
      // Recognised, tracked, pointed, identifier: 0xE0000007 prints as "1 1 1 7".
      out << ((word >> 31) & 1u) << ' ' << ((word >> 30) & 1u) << ' ' << ((word >> 29) & 1u)
          << ' ' << (word & 0xFFFFu) << '\n';
    }
  }
  if (vucProfiler* profiler = vucProfiler::Instance()) {
    for (int32_t slot = 0; slot < profiler->GetTimerCount(); ++slot) {
      CChrono* timer = profiler->GetTimer(slot);
      if (!timer) continue;
      out << kTimerHeader << timer->GetName() << kHeaderEnd << '\n';
      timer->WriteRows(out);
      timer->CloseFile();
    }
  }
}

void vucTrackingThread::ReadResults(int64_t t, int32_t status[kMaxTargets],
                                    vusPosed poses[kMaxTargets]) {
  // "CS results wait time, main thread" measures the taking of the lock only.
  vusTimingStatistic* wait = TimingRow(VU_TIMING_RESULTS_WAIT_MAIN);
  if (wait) wait->Start();
  {
    // Held for the sampling of the targets only.
    vucScopedLock<vucTrackingThread> lock(this, &m_resultsLock);
    if (wait) wait->Stop();
    for (int32_t i = 0; i < m_targetCount; ++i) {
      // Starts at 0 so that a Get that writes nothing reads as not recognised.
      int32_t word = 0;
      m_statusFlows[i].Get(t, &word);
      status[i] = word;
      if (static_cast<uint32_t>(word) & VU_TRACKING_TRACKED) {
        TimingScope timing(VU_TIMING_POSE_FILTER_GET + i);
        // Sampled under the same lock as the word, so no frame can be published between the two.
        // Entries from m_targetCount on are left untouched in both arrays.
        m_poseFlows[i].Get(t, &poses[i]);
      }
    }
  }
  // Called after the results lock is released, which keeps the main thread's hold on it short.
  MeasurePictureAge(t);
}

void vucTrackingThread::MeasurePictureAge(int64_t t) {
  vucScopedLock<vucTrackingThread> lock(this, &m_timingLock);
  const int64_t now = GetVideoClock().GetTick();
  // The frame loop may read the same picture several times; only a new stamp restarts the
  // measurement.
  const bool first = t != m_agePicture;
  if (first) {
    m_agePicture = t;
    m_ageFirstRead = now;
    m_ageCounted = false;
  }
  if (m_ageCounted) return;
  // The oldest kept frame stamped at or after the picture: the first whose
  // pose places the picture without extrapolating.
  const FrameTiming* frame = nullptr;
  const uint32_t kept = std::min<uint32_t>(m_frameTimingNext, kFrameTimingCount);
  for (uint32_t k = kept; k > 0; --k) {
    // Walks from oldest to newest: after 70 frames 64 are kept, and k = 64 gives entry 6, the
    // oldest.
    const FrameTiming& f = m_frameTimings[(m_frameTimingNext - k) % kFrameTimingCount];
    if (f.stamp >= t) {
      frame = &f;
      break;
    }
  }
  if (!frame) {
    // The picture stays uncounted, so a later read of the same stamp tries again and finds this
    // mark.
    m_ageShownBeforePose = true;
    return;
  }
  // Cleared on the first read only; on a later read the mark must survive to be counted below.
  if (first) m_ageShownBeforePose = false;
  m_ageCounted = true;
  const double ms = 1000.0 * GetVideoClock().GetTickPeriod();
  vusPictureAges& a = m_pictureAges;
  const double age = ms * static_cast<double>(now - t);
  ++a.count;
  if (m_ageShownBeforePose) ++a.shownBeforePose;
  a.age += age;
  a.captureDelay += ms * static_cast<double>(m_ageFirstRead - t);
  a.trackingWait += ms * static_cast<double>(frame->taken - t);
  a.tracking += ms * static_cast<double>(frame->published - frame->taken);
  // The wait starts when both picture and pose are there. In milliseconds after capture: first
  // read 20, taken 10, published 45, now 50 gives a wait of 5, and max(20, 10 + 35) + 5 = 50, the
  // age.
  a.frameLoopWait += ms * static_cast<double>(now - std::max(frame->published, m_ageFirstRead));
  // Only the list is bounded; the sums and the count go on beyond it.
  if (a.ages.size() < vusPictureAges::kMaxAges) a.ages.push_back(age);
}

vusPictureAges vucTrackingThread::GetPictureAges() {
  vucScopedLock<vucTrackingThread> lock(this, &m_timingLock);
  // The copy, list of ages included, is made while the lock is still held.
  return m_pictureAges;
}
