#include "apps/quillon/app/vuQuillonTrackingThread.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuTimingStatistics.h"
#include "apps/quillon/app/vuQuillonConfiguration.h"
#include "apps/quillon/tracker/vuQuillonTrackingApp.h"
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
const char kDestructorBegin[] = "destructor vucTrackingThread : beg";
const char kDestructorEnd[] = "destructor vucTrackingThread : end";
const char kMeasuresBegin[] = "    measures flushing : beg";
const char kMeasuresEnd[] = "    measures flushing : end";

std::atomic<int32_t> g_nextIdentifier{1};

}  // namespace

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
  // A stop asked before the first run ends it at once and quietly.
  const bool started = IsRunning();
  if (started) {
    if (vucThread::SetCurrentThreadPriority(GetThreadPriority()) != 0)
      WriteProgress(kPrioritySetError);
    WriteProgress(kPriority + ThreadPriorityName(vucThread::GetCurrentThreadPriority()));
    WriteProgress(kCreated + std::to_string(PlatformGetCurrentThreadId()));
  }
  const int result = vucTrackingThread::Run(argument);
  if (started) WriteProgress(kFinishing + std::to_string(PlatformGetCurrentThreadId()));
  return result;
}

int32_t vucQuillonTrackingThread::PacingDelay(double now) {
  if (m_trackingPeriod <= 0.0) return 0;
  int32_t delay = 0;
  if (m_lastPacingTime >= 0.0)
    delay = QuillonPacingMilliseconds((m_trackingPeriod - (now - m_lastPacingTime)) * 1000.0);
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
