/*
 * Runs the image-tracking thread and hands its results to other threads. Run sets and logs the
 * thread priority, then leaves the frame loop to the base class, which calls back here for grey
 * conversion, pacing and log lines. PrepareGrey turns a packed frame into the small grey image the
 * tracker works on, using buffers kept from frame to frame. Poses pass between threads through
 * per-target slots and flows guarded by the results lock. Initialize has to come before the start,
 * because Run reads the priority it stored.
 */
#include "apps/quillon/app/vuQuillonTrackingThread.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuTimingStatistics.h"
#include "apps/quillon/app/vuQuillonConfiguration.h"
#include "apps/quillon/tracker/vuQuillonTrackingApp.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformThread.h"
#include "video/Video/vuVideoClock.h"

namespace {

const char kCreated[] = "Created thread successfully id=";
const char kFinishing[] = "Finishing thread function id=";
const char kPriority[] = "________________________thread_priority_RUD = ";
const char kPrioritySetError[] =
    "________________________thread_priority_RUD set error : was not set THREAD_PRIORITY_BELOW_NORMAL";
const char kNonCausal[] =
    "Tracking : Skipping non-causal most recent frame : frameTime [s] / actualTime [s] = %.6f / %.6f";
const char kUnsupportedFormat[] =
    "Tracking : Input image uses an unsupported pixel format : %d\n";
const char kDestructorBegin[] = "destructor vucTrackingThread : beg";
const char kDestructorEnd[] = "destructor vucTrackingThread : end";
const char kMeasuresBegin[] = "    measures flushing : beg";
const char kMeasuresEnd[] = "    measures flushing : end";

// Atomic, so threads built at the same time still get different numbers; the first one gets 1.
std::atomic<int32_t> g_nextIdentifier{1};

}  // namespace

// Expects rows without padding, as it steps through the frame as one run of pixels. With pixelStep
// 2, pixel n is read at byte 2n + 1, so the last read is the last byte of the frame. The count is
// formed in size_t to keep large frames from overflowing int.
void ExtractChannelByte(int width, const uint8_t* source, int pixelStep, uint8_t* target,
                        int height) {
  if (width <= 0 || height <= 0) return;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t stride = static_cast<size_t>(pixelStep);
  for (size_t n = 0; n < count; ++n) target[n] = source[n * stride + 1];
}

// Working buffers of PrepareGrey, made on first use and kept so that frames of the same size need
// no new allocation.
struct vucQuillonTrackingThread::PackedFrame {
  std::vector<uint8_t> upright;  // the frame's rows, top row first
  cv::Mat grey;                  // byte 1 of each pixel, at the frame's size
  cv::Mat tracking = cv::Mat(kTrackingHeight, kTrackingWidth, CV_8UC1);
  // Holds no pixels of its own: it points into `tracking` and is valid as long as that matrix
  // keeps its buffer.
  IplImage header;
};

vucQuillonTrackingThread::vucQuillonTrackingThread() : m_identifier(g_nextIdentifier++) {
  m_stopLeavesBeforePacing = true;
}

vucQuillonTrackingThread::~vucQuillonTrackingThread() {
  // The thread calls this class's operations: it ends before they go.
  if (IsRunning() || HasHandle()) StopAndWait(nullptr);
  WriteProgress(kDestructorBegin);
  // The shared part ends the session log and frees the timing statistics
  // after this; the first thread destroyed finds them.
  if (GetTimingStatistics()) {
    WriteProgress(kMeasuresBegin);
    WriteProgress(kMeasuresEnd);
  }
  WriteProgress(kDestructorEnd);
}

void vucQuillonTrackingThread::Initialize(int32_t runMode, int32_t threadPriority) {
  // A system thread, with its priority and id, exists once it is started: the
  // priority and creation lines are written there.
  Configure(runMode, threadPriority);
  // Only frames numbered above 0 are new.
  m_lastProcessedFrameNumber = 0;
}

// Set once, with its lines, when the thread starts (Run).
void vucQuillonTrackingThread::ApplyThreadPriority() {}

int vucQuillonTrackingThread::Run(void* argument) {
  // A stop asked before the first run ends it at once: nothing is allocated,
  // written or released.
  if (!IsRunning()) return 0;
  // A refused priority is reported and the thread goes on with the one it has.
  if (vucThread::SetCurrentThreadPriority(GetThreadPriority()) != 0)
    WriteProgress(kPrioritySetError);
  // The priority is read back from the system, so the line shows the one in force even after a
  // failed set.
  WriteProgress(kPriority + ThreadPriorityName(vucThread::GetCurrentThreadPriority()));
  WriteProgress(kCreated + std::to_string(PlatformGetCurrentThreadId()));
  const int result = vucTrackingThread::Run(argument);
  WriteProgress(kFinishing + std::to_string(PlatformGetCurrentThreadId()));
  return result;
}

void vucQuillonTrackingThread::PushTargetPose(int32_t target, const vusPosed& pose) {
  if (target < 0 || target >= kMaxTargets) return;
  vucScopedLock<vucTrackingThread> lock(this, GetResultsLock());
  // The slot is filled before its address goes to the flow; the other way round the flow would be
  // handed the previous pose.
  m_poseSlots[target] = pose;
  m_poseFlows[target].Push(m_newestFrameTime, &m_poseSlots[target]);
}

bool vucQuillonTrackingThread::GetTargetPose(int32_t target, int64_t time, vusPosed& pose) {
  if (target < 0 || target >= kMaxTargets) return false;
  vucScopedLock<vucTrackingThread> lock(this, GetResultsLock());
  return m_poseFlows[target].Get(time, &pose);
}

// Returns `target` when it has the tracking size and format, otherwise a header owned by this
// object whose pixels the next call overwrites. The caller must not free it. Null means the frame
// cannot be converted.
const IplImage* vucQuillonTrackingThread::PrepareGrey(const uint8_t* pixels, size_t step,
                                                      IplImage* target) {
  const vuePixelFormat format = GetPixelFormat();
  if (format == vuePixelFormat_RGB24 || format == vuePixelFormat_RGB32 ||
      format == vuePixelFormat_YUY2)
    return vucTrackingThread::PrepareGrey(pixels, step, target);
  // Byte 1 of a pixel lies inside it only from two bytes a pixel on.
  const int pixelStep = PixelFormatBits(format) / 8;
  const int width = GetFrameWidth(), height = GetFrameHeight();
  if (pixelStep < 2 || width <= 0 || height <= 0) return nullptr;
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(pixelStep);
  // A step of 0 stands for rows without padding. For 640 pixels of 2 bytes a row is 1280 bytes,
  // and a smaller non-zero step is refused because rows would overlap.
  if (step == 0) step = row;
  if (step < row) return nullptr;
  if (!m_packed) m_packed = std::make_unique<PackedFrame>();
  PackedFrame& p = *m_packed;
  p.upright.resize(row * static_cast<size_t>(height));
  // Source row 0 becomes the last row, and padding beyond `row` bytes is dropped, which gives
  // ExtractChannelByte the unbroken run it needs.
  for (int r = 0; r < height; ++r)
    std::memcpy(p.upright.data() + static_cast<size_t>(height - 1 - r) * row,
                pixels + static_cast<size_t>(r) * step, row);
  if (p.grey.rows != height || p.grey.cols != width) p.grey.create(height, width, CV_8UC1);
  ExtractChannelByte(width, p.upright.data(), pixelStep, p.grey.data, height);
  if (target && (target->width != kTrackingWidth || target->height != kTrackingHeight ||
                 target->nChannels != 1 || target->depth != IPL_DEPTH_8U))
    target = nullptr;
  // Both choices are headers over existing pixels. Size and type already match, so copyTo and
  // resize write in place instead of giving the local matrix a new buffer.
  cv::Mat tracking = target ? cv::cvarrToMat(target) : p.tracking;
  if (width == kTrackingWidth && height == kTrackingHeight)
    p.grey.copyTo(tracking);
  else
    cv::resize(p.grey, tracking, tracking.size(), 0, 0, cv::INTER_LINEAR);
  if (target) return target;
  p.header = cvIplImage(p.tracking);
  return &p.header;
}

void vucQuillonTrackingThread::OnUnsupportedFormat(vuePixelFormat format) {
  LogConsoleError(kUnsupportedFormat, static_cast<int>(format));
}

// Gives the part of the period not yet used since the previous call. With a period of 0.040 s and
// 0.015 s elapsed, 25 ms go to the rounding function; a late call hands it a negative value. A
// negative m_lastPacingTime means no earlier call, hence no delay.
int32_t vucQuillonTrackingThread::PacingDelay(double now) {
  if (m_trackingPeriod <= 0.0) return 0;
  int32_t delay = 0;
  if (m_lastPacingTime >= 0.0)
    delay = QuillonPacingMilliseconds((m_trackingPeriod - (now - m_lastPacingTime)) * 1000.0);
  // The time stored is that before the wait, so the wait itself counts as elapsed at the next
  // call.
  m_lastPacingTime = now;
  return delay;
}

std::unique_ptr<TrackingApp> vucQuillonTrackingThread::CreateTrackingApp() {
  return std::make_unique<QuillonTrackingApp>();
}

void vucQuillonTrackingThread::OnNonCausalFrame(int64_t frameTicks, int64_t nowTicks) {
  const double period = GetVideoClock().GetTickPeriod();
  char line[256];
  std::snprintf(line, sizeof line, kNonCausal, frameTicks * period, nowTicks * period);
  WriteProgress(line);
}
