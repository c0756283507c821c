#pragma once
// Reference clock of a movie source: its time is OGRE's accumulated frame
// time, so movies advance with rendering and stand still when it stops.
// Requests ("wake me at time t", "every period from t") are checked by an
// advise thread every 5 ms, from construction to destruction.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class vucOgreVideoClock {
 public:
  /// What a request releases: a count that Wait takes back (an auto-reset
  /// event for one-shot requests, a semaphore for periodic ones).
  class Signal {
   public:
    void Release();
    /// False when nothing was released within the wait.
    bool Wait(int timeoutMilliseconds);
    void Reset();

   private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
  };

  vucOgreVideoClock();
  ~vucOgreVideoClock();
  vucOgreVideoClock(const vucOgreVideoClock&) = delete;
  vucOgreVideoClock& operator=(const vucOgreVideoClock&) = delete;

  /// Main thread, once per rendered frame: OGRE's elapsed frame time.
  void frameStarted(double elapsedSeconds);
  /// Now in 100-nanosecond units.
  int64_t GetTime();
  float GetSeconds();
  /// Times in 100-nanosecond units; the answer is the request's cookie.
  uint32_t AdviseTime(int64_t baseTime, int64_t streamTime, Signal* event);
  uint32_t AdvisePeriodic(int64_t startTime, int64_t period, Signal* semaphore);
  /// True when now is at or past `time` (100-nanosecond units), compared as
  /// a request for that time is: a request for it would have fired.
  bool HasReached(int64_t time);
  /// A cookie that no request holds is ignored.
  void Unadvise(uint32_t cookie);

 private:
  struct Entry {
    uint32_t cookie;
    Signal* handle;  // null when the entry is free
    float time;
    float period;  // 0 for a one-shot request
  };
  uint32_t Advise(Signal* handle, float time, float period);
  static float Seconds(int64_t units);
  void Run();

  std::mutex m_lock;  // guards now and the list
  float m_now = 0.0f;
  uint32_t m_cookies = 0;
  std::vector<Entry> m_entries;
  bool m_running = true;
  std::condition_variable m_stop;
  std::thread m_thread;
};
