#pragma once
// A small worker thread and a pacing helper, used by the tracking thread, the
// file video capture and the movie-file sender.
//
// vucThreadUtil starts its thread paused: the thread waits at a gate and enters
// Run on the first Resume. Suspend closes the gate again; the body pauses the
// next time it calls IsStopRequested (a cooperative pause point, never a
// suspension at an arbitrary instruction). Stop asks the body to return and
// joins it; no thread is ever killed.

#include <cstdint>
#include <memory>

class vucThreadUtil {
 public:
  /// Creates the thread, paused at its gate. `name` names the thread in the
  /// live-thread registry and for debuggers (an instance number is appended).
  explicit vucThreadUtil(const char* name = "ThreadUtil");
  /// Stop(2000), then, when the body still runs, a wait until it returns
  /// (the body must not outlive the object). A subclass whose Run uses its own
  /// members calls Stop in its own destructor.
  virtual ~vucThreadUtil();
  vucThreadUtil(const vucThreadUtil&) = delete;
  vucThreadUtil& operator=(const vucThreadUtil&) = delete;

  /// Opens the gate; false when there is no thread.
  bool Resume();
  /// Closes the gate; true when it was open before. The body pauses at its next
  /// IsStopRequested call.
  bool Suspend();
  /// True from creation until Run has returned (paused threads included).
  bool IsRunning() const;
  /// Engine thread-priority code (-3 idle .. 3 time critical, clamped); best
  /// effort: false after a logged refusal. The value is kept on success.
  bool SetPriority(int priority);
  /// The value of the last successful SetPriority (0 before).
  int GetPriority() const { return m_priority; }

  void RequestStop();
  /// Whether a stop was asked. Called by the thread itself, it is also the pause
  /// point: it waits while the gate is closed and no stop is asked.
  bool IsStopRequested();

  /// Asks the body to stop, opens the gate and waits up to `timeoutMilliseconds`
  /// for Run to return. True when the thread has ended (or there was none);
  /// false when it still runs: the thread is kept, and a later
  /// Stop or the destructor waits for it again.
  bool Stop(uint32_t timeoutMilliseconds);

  bool HasThread() const;
  /// Kernel id of the thread; 0 without one.
  uint32_t GetThreadId() const;

 protected:
  /// The body. It returns when IsStopRequested answers true. A Stop before the
  /// first Resume runs it once; an object destroyed before then never does.
  virtual void Run() = 0;

 private:
  struct State;
  static int ThreadRoutine(void* self);

  int m_priority = 0;
  std::unique_ptr<State> m_state;
};

/// Paces a loop: Wait(P) returns no earlier than P milliseconds after the
/// previous call's entry (the time read on entry, not after the sleep).
class vucDelay {
 public:
  /// last := now.
  vucDelay();
  virtual ~vucDelay() = default;

  /// Sleeps P - (now - last) when that is positive; last := the time on entry.
  void Wait(uint32_t periodMilliseconds);

  /// Monotonic milliseconds of the process clock.
  static int64_t TickCountMilliseconds();

 private:
  int64_t m_last = 0;
};

/// Sleeps 1 ms; the capture loops use it as a yield.
void SleepOneMillisecond();
