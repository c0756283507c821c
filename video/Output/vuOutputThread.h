#pragma once
// The timed output thread "ProcessThreadMilliseconds": runs an output graph at
// a fixed period (MS) and phase (PhaseMS) aligned on the time stamp of the last
// processed frame. Each tick stamps the start modules with that time stamp and
// runs the graph once, under the output lock that the tracking thread's Feed
// also takes while it writes the start modules.
//
// Deadlines lie on the grid B + H + kP (B the frame time, H the phase and P the
// period, in clock ticks); a deadline closer than P/2 to the previous one is
// pushed one period later and counted as skipped. The thread sleeps in 1 ms
// steps while more than 3 ms remain, yields while more than 10 us remain, then
// spins on the clock.
//
// Threads: the output thread runs the body; the tracking thread calls SetTime
// (a whole 64-bit value) and takes the lock; the owner calls the rest.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/System/vuCriticalSection.h"

class vucModuleGraph;
class vucModGetTrackerData;
class vucThread;
struct vusRUD_NetworkOutput;

class vucThreadMilliseconds {
 public:
  enum State : int { State_Running = 0, State_StopRequested = 1, State_NotRunning = 2 };
  /// Name of the system thread.
  static constexpr const char* kThreadName = "ProcessThreadMilliseconds";

  vucThreadMilliseconds();
  /// Stop, then the lock goes.
  virtual ~vucThreadMilliseconds();
  vucThreadMilliseconds(const vucThreadMilliseconds&) = delete;
  vucThreadMilliseconds& operator=(const vucThreadMilliseconds&) = delete;

  /// Frame time := 0; keeps the tracking context's network record (not owned;
  /// it must outlive the thread), whose MS and PhaseMS are read at every tick.
  /// With both SendUDP and UseThreadMilliseconds set, clears SendUDP in that
  /// record and warns (log and a box titled "ERROR MIRADOR").
  virtual void Init(vusRUD_NetworkOutput* contextRecord);
  /// The graph and its start modules (not owned); marks the graph ready.
  void Setup(vucModuleGraph* graph, vucModGetTrackerData* const* starts, int count);
  /// Time stamp of the last processed frame, clock ticks.
  void SetTime(int64_t frameTime) { m_frameTime.store(frameTime, std::memory_order_relaxed); }
  int64_t GetTime() const { return m_frameTime.load(std::memory_order_relaxed); }

  /// Starts the system thread on the body at the time-critical priority (3).
  /// 0, or vucThread::Start's code (the object then stays stopped).
  int Start();
  /// Asks the body to stop, waits for it and deletes the thread; logs
  /// "Asynchrone Output Thread Stopped.\n". Nothing when no thread was started.
  /// The body sees the request at the head of its loop: a tick it is waiting
  /// for still runs the graph first.
  void Stop();

  vucCriticalSection* GetLock() { return &m_lock; }
  vusRUD_NetworkOutput* GetNetworkRecord() const { return m_network; }
  int GetState() const { return m_state.load(); }
  bool HasThread() const { return m_thread != nullptr; }
  /// Deadlines pushed one period later so far.
  int64_t GetSkippedCount() const { return m_skipped.load(); }
  /// The deadline of the current or last tick, clock ticks; 0 before the first.
  int64_t GetLastDeadline() const { return m_lastDeadline.load(); }

  /// The next deadline after `now` for base B, phase H and period P (P >= 1):
  /// the first point of B + H + kP later than now (B + H itself when that is
  /// later), pushed one period on when `last` is not 0 and last + P/2 lies
  /// beyond it (skipped then grows by one); `last` becomes the answer.
  static int64_t NextDeadline(int64_t base, int64_t phase, int64_t period, int64_t now,
                              int64_t& last, int64_t& skipped);
  /// The period MS (milliseconds) in whole clock ticks of `tickPeriod`
  /// seconds, truncated toward zero; at least one tick (an MS of 0, below a
  /// tick, negative or not a number never advances a deadline).
  static int64_t PeriodTicks(double ms, double tickPeriod);

  /// Not 0: no debug packet is built (0 at creation).
  void SetDebugPacketSwitch(int value) { m_debugPacketSwitch.store(value); }
  int GetDebugPacketSwitch() const { return m_debugPacketSwitch.load(); }
  /// The "DBG_PCKT" packet (vuPosePackets.h) of this moment: the thread's
  /// timing since the previous packet. The first one counts from itself and
  /// sets the skipped-deadline count to 0. False, nothing written, while the
  /// switch is not 0. Any thread.
  bool BuildDebugPacket(uint8_t out[96]);
  /// Builds the debug packet and sends it on the output socket (SendUDP);
  /// false when it was not built or not sent.
  bool SendDebugPacket(uint32_t address, int port);

 private:
  static int Body(void* self);
  int Run();
  /// Waits for the next deadline; a stop asked meanwhile does not cut it short.
  /// False when a stop came during a wait already a period long.
  bool WaitForDeadline(int64_t base, int64_t phase, int64_t period);
  bool StopRequested() const { return m_state.load() == State_StopRequested; }

  vusRUD_NetworkOutput* m_network = nullptr;
  vucModuleGraph* m_graph = nullptr;
  vucModGetTrackerData* const* m_starts = nullptr;
  int m_startCount = 0;
  std::atomic<int64_t> m_frameTime{0};
  std::unique_ptr<vucThread> m_thread;
  std::atomic<int> m_state{State_NotRunning};
  vucCriticalSection m_lock;
  std::atomic<bool> m_graphReady{false};
  // Deadline state, written by the output thread (read atomically by observers).
  std::atomic<int64_t> m_lastDeadline{0};
  std::atomic<int64_t> m_skipped{0};
  bool m_periodWarned = false;
  std::atomic<int> m_debugPacketSwitch{0};
  std::mutex m_debugLock;  // guards the previous-packet values
  bool m_debugStarted = false;
  int64_t m_debugPreviousTick = 0;
  int64_t m_debugFirstCounter = 0, m_debugPreviousCounter = 0;
};
