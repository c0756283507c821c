/*
 * Drives an output graph from its own thread, one run per deadline on a grid tied to the latest
 * frame time. Init and Setup supply the record, graph and start modules, Start launches Run, and
 * Stop ends and joins it. Each pass of Run copies the settings under the lock, waits without it,
 * then takes it again to stamp the start modules and run the graph. Atomics carry the frame time,
 * thread state and deadline figures between threads, and the debug packet reports that timing.
 */
#include "video/Output/vuOutputThread.h"

#include <climits>
#include <exception>
#include <string>

#include "core/Base/vuException.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuClock.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformClock.h"
#include "platform/vuPlatformThread.h"
#include "core/Error/vuReportErrorF.h"
#include "video/Config/vuRUD_NetworkOutput.h"
#include "video/Module/vuModuleGraph.h"
#include "video/Output/vuOutputPoseModules.h"
#include "video/Output/vuPosePackets.h"
#include "video/Output/vuUDPSocket.h"

namespace {

// Messages.
constexpr char kOutputPeriodMsOutputThread[] =
    "Output period of %g ms: the output thread runs every %g ms";
constexpr char kOutputThreadEndedByException[] = "Output thread ended by an exception: %s";
constexpr char kOutputThreadEndedByException2[] = "Output thread ended by an exception";

}  // namespace

namespace {

const char kStarted[] = "Asynchrone Output Thread Started.\n";
const char kStopped[] = "Asynchrone Output Thread Stopped.\n";
/// Tracking message: the timed output and SendUDP are both asked for.
constexpr int32_t kConflictMessage = 118;
const char kCaption[] = "ERROR MIRADOR";

constexpr int kTimeCriticalPriority = 3;
/// Coarse sleeping stops this far from the deadline, yielding this far.
constexpr double kSleepMargin = 0.003;
constexpr double kYieldMargin = 0.00001;

}  // namespace

vucThreadMilliseconds::vucThreadMilliseconds() { CriticalSectionInit(&m_lock); }

vucThreadMilliseconds::~vucThreadMilliseconds() {
  // The body takes m_lock at every tick, so the thread must have ended before the lock is deleted.
  Stop();
  CriticalSectionDelete(&m_lock);
}

void vucThreadMilliseconds::Init(vusRUD_NetworkOutput* contextRecord) {
  m_frameTime.store(0);
  m_network = contextRecord;
  if (m_network && m_network->sendUDP && m_network->useThreadMilliseconds) {
    // The timed output wins the conflict. The record and m_network are written here without the
    // lock, so Init belongs before Start.
    m_network->sendUDP = false;
    const std::string conflict = RUD_Message(kConflictMessage);
    VU_LOG_WARNING("%s", conflict.c_str());
    ReportErrorF(kCaption, 0, "%s", conflict.c_str());
  }
}

void vucThreadMilliseconds::Setup(vucModuleGraph* graph, vucModGetTrackerData* const* starts,
                                  int count) {
  m_graph = graph;
  m_starts = starts;
  // A negative count becomes 0. The array of starts is kept by pointer, not copied, and must stay
  // valid while the thread runs.
  m_startCount = count < 0 ? 0 : count;
  // Stored last: Run reads the plain members above only after it has seen this flag, so Setup may
  // also follow Start.
  m_graphReady.store(true);
}

int vucThreadMilliseconds::Start() {
  // Holds until Stop has deleted the thread object, even if the body has already ended through an
  // exception.
  if (m_thread) return VU_THREAD_RUNNING;
  m_thread = std::make_unique<vucThread>();
  // Set before the launch, because the body may end at once and store State_NotRunning, which a
  // later store would overwrite.
  m_state.store(State_Running);
  const int result = m_thread->Start(kThreadName, &vucThreadMilliseconds::Body, this);
  if (result != VU_OK) {
    m_thread.reset();
    m_state.store(State_NotRunning);
    return result;
  }
  m_thread->SetPriority(kTimeCriticalPriority);  // a refusal is reported and ignored
  return VU_OK;
}

void vucThreadMilliseconds::Stop() {
  if (!m_thread) return;
  if (m_state.load() != State_NotRunning) {
    // The body may end between the check above and this store, and its State_NotRunning is then
    // overwritten; the IsFinished test keeps the loop below from waiting forever.
    m_state.store(State_StopRequested);
    while (m_state.load() != State_NotRunning && !m_thread->IsFinished()) vucThread::Sleep(1);
  }
  // The body stores State_NotRunning before it returns, so the state alone does not prove that the
  // thread is gone.
  m_thread->Wait();
  m_thread.reset();
  m_state.store(State_NotRunning);
  VU_LOG_WARNING("%s", kStopped);
}

int64_t vucThreadMilliseconds::NextDeadline(int64_t base, int64_t phase, int64_t period,
                                            int64_t now, int64_t& last, int64_t& skipped) {
  if (period < 1) period = 1;
  int64_t deadline = base + phase;
  // Always strictly later than now: a first point of 1000, a period of 100 and now = 1250 give
  // 1000 + (2 + 1) * 100 = 1300.
  if (now >= deadline) deadline += ((now - deadline) / period + 1) * period;
  // A new frame time shifts the grid and can bring two deadlines close together. With a period of
  // 100 and a deadline of 1300, last = 1290 moves it to 1400, while last = 1200 leaves it.
  if (last != 0 && last + period / 2 > deadline) {
    ++skipped;
    deadline += period;
  }
  last = deadline;
  return deadline;
}

int64_t vucThreadMilliseconds::PeriodTicks(double ms, double tickPeriod) {
  const double ticks = ms / 1000.0 / tickPeriod;
  // Written as a negation so that a value that is not a number also gives one tick. With ticks of
  // 0.5 s, 2750 ms is 5.5 ticks and becomes 5.
  if (!(ticks >= 1.0)) return 1;
  return ticks >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int64_t>(ticks);
}

int vucThreadMilliseconds::Body(void* self) {
  return static_cast<vucThreadMilliseconds*>(self)->Run();
}

int vucThreadMilliseconds::Run() {
  VU_LOG_WARNING("%s", kStarted);
  try {
    while (!StopRequested()) {
      if (!m_graphReady.load()) {
        vucThread::Sleep(1);
        continue;
      }
      double ms = 0.0;
      int32_t phaseMs = 0;
      {
        // The settings are copied so that the lock is free during the wait. Without a record, ms
        // stays 0 and the period is one tick.
        vucScopedLock<vusRUD_NetworkOutput> lock(m_network, &m_lock);
        if (m_network) {
          ms = m_network->ms;
          phaseMs = m_network->phaseMS;
        }
      }
      const double tickPeriod = ClockGetTickPeriod();
      if (!(tickPeriod > 0.0)) {  // no clock yet: no grid to run on
        vucThread::Sleep(1);
        continue;
      }
      // Both truncated toward zero to whole ticks.
      const int64_t period = PeriodTicks(ms, tickPeriod);
      // The same test as in PeriodTicks; the flag is not cleared again, so the warning appears
      // once per object.
      if (!(ms / 1000.0 / tickPeriod >= 1.0) && !m_periodWarned) {
        VU_LOG_WARNING(kOutputPeriodMsOutputThread, ms, tickPeriod * 1000.0);
        m_periodWarned = true;
      }
      const int64_t phase = static_cast<int64_t>(phaseMs / 1000.0 / tickPeriod);
      // A stop asked during the wait is seen at the loop head: this tick still
      // runs, unless the phase put it more than a period away.
      if (!WaitForDeadline(GetTime(), phase, period)) continue;

      // Held to the end of the pass, so the stamps and the graph run form one unit for whoever
      // else takes the lock.
      vucScopedLock<vucModuleGraph> lock(m_graph, &m_lock);
      // Read again, since a newer frame may have arrived during the wait that was based on the
      // older one.
      const int64_t frameTime = GetTime();
      for (int i = 0; i < m_startCount; ++i) {
        vucModGetTrackerData* start = m_starts ? m_starts[i] : nullptr;
        if (!start) continue;
        if (int64_t* time = start->Output<int64_t>(vucModGetTrackerData::Out_FrameTime))
          *time = frameTime;
        if (m_graph) m_graph->AddStart(start);
      }
      if (m_graph) m_graph->Run();
    }
  } catch (const std::exception& failure) {
    // An exception ends the loop for good; it is logged here and does not leave the thread body.
    VU_LOG_ERROR(kOutputThreadEndedByException, failure.what());
  } catch (...) {
    VU_LOG_ERROR(kOutputThreadEndedByException2);
  }
  // Reached on normal and exceptional exits alike, so Stop can see that the body is done.
  m_state.store(State_NotRunning);
  return 0;
}

bool vucThreadMilliseconds::WaitForDeadline(int64_t base, int64_t phase, int64_t period) {
  const int64_t start = ClockGetTick();
  int64_t last = m_lastDeadline.load();
  int64_t skipped = m_skipped.load();
  const int64_t deadline = NextDeadline(base, phase, period, ClockGetTick(), last, skipped);
  // Published before the wait, so observers see the deadline being waited for.
  m_lastDeadline.store(last);
  m_skipped.store(skipped);

  const double deadlineSeconds = ClockTicksToSeconds(deadline);
  // A phase longer than the period can put the deadline days away: a stop is
  // not held past one period of that wait.
  while (deadlineSeconds - ClockTicksToSeconds(ClockGetTick()) > kSleepMargin) {
    if (StopRequested() && ClockGetTick() - start >= period) return false;
    // A sleep can last longer than asked; the 3 ms margin leaves room for that before the finer
    // waiting starts.
    vucThread::Sleep(1);
  }
  while (deadlineSeconds - ClockTicksToSeconds(ClockGetTick()) > kYieldMargin) PlatformYield();
  // Compares whole ticks, so rounding in the conversion to seconds cannot end the wait early.
  while (ClockGetTick() < deadline) {
  }
  return true;
}

bool vucThreadMilliseconds::BuildDebugPacket(uint8_t out[96]) {
  if (m_debugPacketSwitch.load() != 0) return false;
  // The clocks are read before the lock, so time spent waiting for it does not enter the values.
  const int64_t tick = ClockGetTick();
  const int64_t counter = PlatformQueryCounter();
  const int64_t frequency = PlatformCounterFrequency();
  const auto counterSeconds = [frequency](int64_t counts) {
    return frequency > 0 ? static_cast<double>(counts) / static_cast<double>(frequency) : 0.0;
  };
  vusDebugPacketValues values;
  {
    std::lock_guard<std::mutex> guard(m_debugLock);
    if (!m_debugStarted) {
      m_debugStarted = true;
      // Previous and first are set to the present readings, so the first packet reports
      // differences of 0.
      m_debugPreviousTick = tick;
      m_debugFirstCounter = m_debugPreviousCounter = counter;
      m_skipped.store(0);
    }
    values.ticksSincePrevious = tick - m_debugPreviousTick;
    values.secondsSinceFirst = counterSeconds(counter - m_debugFirstCounter);
    values.secondsSincePrevious = counterSeconds(counter - m_debugPreviousCounter);
    m_debugPreviousTick = tick;
    m_debugPreviousCounter = counter;
  }
  values.tickPeriod = ClockGetTickPeriod();
  values.tick = tick;
  values.frameTime = GetTime();
  values.frameMinusTickSeconds = ClockTicksToSeconds(values.frameTime) - ClockTicksToSeconds(tick);
  values.skipped = m_skipped.load();
  ::BuildDebugPacket(out, values);
  return true;
}

bool vucThreadMilliseconds::SendDebugPacket(uint32_t address, int port) {
  uint8_t packet[VU_DEBUG_PACKET_SIZE];
  // If no packet was built, the && skips the send and the unfilled buffer is not used.
  return BuildDebugPacket(packet) && SendUDP(packet, VU_DEBUG_PACKET_SIZE, port, address);
}
