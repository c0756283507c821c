/*
 * Turns the frame time stored by the main thread into wake-ups for waiting threads. frameStarted
 * only records the time; the advise thread started by the constructor compares it with the request
 * list and releases the signal of each request that is due. One mutex guards time and list, and a
 * signal's own mutex is taken inside it. Entries hold bare pointers, so a signal must outlive its
 * request.
 */
#include "scene/OgreVideo/vuOgreVideoClock.h"

#include <chrono>

namespace {
constexpr double kClockUnitsPerSecond = 10000000.0;  // 100 ns
constexpr auto kAdvisePoll = std::chrono::milliseconds(5);
}  // namespace

void vucOgreVideoClock::Signal::Release() {
  std::lock_guard<std::mutex> guard(m_lock);
  ++m_count;
  m_changed.notify_all();
}

bool vucOgreVideoClock::Signal::Wait(int timeoutMilliseconds) {
  std::unique_lock<std::mutex> guard(m_lock);
  // The count is tested before sleeping, so a release that came earlier is taken at once and a
  // spurious wake-up is not mistaken for one.
  if (!m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds),
                          [this] { return m_count > 0; }))
    return false;
  --m_count;
  return true;
}

void vucOgreVideoClock::Signal::Reset() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_count = 0;
}

vucOgreVideoClock::vucOgreVideoClock() : m_thread([this] { Run(); }) {}

vucOgreVideoClock::~vucOgreVideoClock() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Changed under the lock so that Run cannot test the flag, miss the notification and sleep on;
    // the join then ends all use of the members.
    m_running = false;
  }
  m_stop.notify_all();
  m_thread.join();
}

void vucOgreVideoClock::frameStarted(double elapsedSeconds) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_now = static_cast<float>(elapsedSeconds);
}

int64_t vucOgreVideoClock::GetTime() {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int64_t>(static_cast<double>(m_now) * kClockUnitsPerSecond);
}

float vucOgreVideoClock::GetSeconds() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_now;
}

float vucOgreVideoClock::Seconds(int64_t units) {
  return static_cast<float>(units / kClockUnitsPerSecond);
}

uint32_t vucOgreVideoClock::AdviseTime(int64_t baseTime, int64_t streamTime, Signal* event) {
  return Advise(event, Seconds(baseTime + streamTime), 0.0f);
}

uint32_t vucOgreVideoClock::AdvisePeriodic(int64_t startTime, int64_t period, Signal* semaphore) {
  return Advise(semaphore, Seconds(startTime), Seconds(period));
}

bool vucOgreVideoClock::HasReached(int64_t time) {
  const float seconds = Seconds(time);
  std::lock_guard<std::mutex> guard(m_lock);
  return !(seconds > m_now);  // the firing test of Run
}

uint32_t vucOgreVideoClock::Advise(Signal* handle, float time, float period) {
  std::lock_guard<std::mutex> guard(m_lock);
  Entry* entry = nullptr;
  // A free entry is taken over together with its cookie, so a cookie names an entry rather than
  // one request. New cookies count up from 1.
  for (Entry& e : m_entries)
    if (!e.handle) {
      entry = &e;
      break;
    }
  if (!entry) {
    m_entries.push_back(Entry{++m_cookies, nullptr, 0.0f, 0.0f});
    entry = &m_entries.back();
  }
  entry->handle = handle;
  entry->time = time;
  entry->period = period;
  return entry->cookie;
}

void vucOgreVideoClock::Unadvise(uint32_t cookie) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (Entry& e : m_entries)
    if (e.cookie == cookie) {
      e.handle = nullptr;
      return;
    }
}

void vucOgreVideoClock::Run() {
  std::unique_lock<std::mutex> guard(m_lock);
  while (m_running) {
    // A periodic request several periods behind fires once per pass.
    for (bool fired = true; fired;) {
      // Passes repeat until nothing is due: with time 1.0, period 0.25 and now 1.6 the signal is
      // released for 1.0, 1.25 and 1.5, and the entry waits at 1.75.
      fired = false;
      for (Entry& e : m_entries) {
        if (!e.handle || e.time > m_now) continue;
        e.handle->Release();
        fired = true;
        const float next = e.time + e.period;
        if (e.period > 0.0f && next > e.time)
          e.time = next;
        else
          e.handle = nullptr;  // one-shot, or a period too small to advance
      }
    }
    m_stop.wait_for(guard, kAdvisePoll, [this] { return !m_running; });
  }
}
