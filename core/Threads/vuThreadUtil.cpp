#include "core/Threads/vuThreadUtil.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/System/vuThread.h"
#include "platform/vuPlatformClock.h"
#include "platform/vuPlatformThread.h"

namespace {

std::atomic<int> s_instanceCount{0};

}  // namespace

/// The gate and the stop request are the only state shared between the owner
/// and the thread; both under `lock`.
struct vucThreadUtil::State {
  vucThread thread;
  std::string name;
  std::mutex lock;
  std::condition_variable changed;
  bool gateOpen = false;
  bool stopRequested = false;
  bool destroying = false;  ///< set by the destructor before its stop
};

vucThreadUtil::vucThreadUtil(const char* name) : m_state(new State) {
  m_state->name = std::string(name ? name : "ThreadUtil") + "#" + std::to_string(++s_instanceCount);
  // The routine waits at the gate before calling Run, so the subclass is fully
  // built before its body can start.
  m_state->thread.Start(m_state->name.c_str(), &vucThreadUtil::ThreadRoutine, this);
}

vucThreadUtil::~vucThreadUtil() {
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->destroying = true;
  }
  if (!Stop(2000)) m_state->thread.Wait();
}

int vucThreadUtil::ThreadRoutine(void* self) {
  auto* util = static_cast<vucThreadUtil*>(self);
  State& state = *util->m_state;
  {
    std::unique_lock<std::mutex> guard(state.lock);
    state.changed.wait(guard, [&state] { return state.gateOpen || state.stopRequested; });
    // Never resumed and stopped by the destructor: the subclass is gone
    // already, so Run is skipped. A stop on a whole object runs it once.
    if (!state.gateOpen && state.destroying) return 0;
  }
  util->Run();
  return 0;
}

bool vucThreadUtil::Resume() {
  if (!HasThread()) return false;
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->gateOpen = true;
  }
  m_state->changed.notify_all();
  return true;
}

bool vucThreadUtil::Suspend() {
  if (!HasThread()) return false;
  std::lock_guard<std::mutex> guard(m_state->lock);
  bool wasOpen = m_state->gateOpen;
  m_state->gateOpen = false;
  return wasOpen;
}

bool vucThreadUtil::IsRunning() const { return HasThread() && !m_state->thread.IsFinished(); }

bool vucThreadUtil::SetPriority(int priority) {
  if (!HasThread() || m_state->thread.SetPriority(priority) != 0) return false;
  m_priority = priority;
  return true;
}

void vucThreadUtil::RequestStop() {
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->stopRequested = true;
  }
  m_state->changed.notify_all();
}

bool vucThreadUtil::IsStopRequested() {
  std::unique_lock<std::mutex> guard(m_state->lock);
  if (vucThread::GetCurrent() == &m_state->thread) {
    State& state = *m_state;
    state.changed.wait(guard, [&state] { return state.gateOpen || state.stopRequested; });
  }
  return m_state->stopRequested;
}

bool vucThreadUtil::Stop(uint32_t timeoutMilliseconds) {
  if (!HasThread()) return true;
  if (vucThread::GetCurrent() == &m_state->thread) {
    RequestStop();  // the body cannot wait for itself; it returns on its next poll
    return false;
  }
  RequestStop();
  int64_t start = vucDelay::TickCountMilliseconds();
  while (!m_state->thread.IsFinished()) {
    if (vucDelay::TickCountMilliseconds() - start > static_cast<int64_t>(timeoutMilliseconds))
      return false;
    PlatformSleepMilliseconds(1);
  }
  m_state->thread.Wait();
  return true;
}

bool vucThreadUtil::HasThread() const { return m_state->thread.HasHandle(); }

uint32_t vucThreadUtil::GetThreadId() const {
  return HasThread() ? m_state->thread.GetThreadId() : 0;
}

// --- pacing --------------------------------------------------------------------

int64_t vucDelay::TickCountMilliseconds() {
  int64_t frequency = PlatformCounterFrequency();
  if (frequency < 1000) return 0;
  return PlatformQueryCounter() / (frequency / 1000);
}

vucDelay::vucDelay() : m_last(TickCountMilliseconds()) {}

void vucDelay::Wait(uint32_t periodMilliseconds) {
  int64_t now = TickCountMilliseconds();
  int64_t elapsed = now - m_last;
  if (elapsed < static_cast<int64_t>(periodMilliseconds))
    PlatformSleepMilliseconds(static_cast<uint32_t>(periodMilliseconds - elapsed));
  m_last = now;
}

void SleepOneMillisecond() { PlatformSleepMilliseconds(1); }
