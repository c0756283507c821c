#pragma once
// Engine threads. vucThread runs a routine on a thread of its own, names it
// when a debugger is attached, and keeps it in the live-thread registry (name -> object) until its routine
// returns, so that shut-down can report threads left running. No thread is
// ever killed: Terminate is a cooperative stop followed by a join.
// vucThreadStoppable adds a running flag that the body polls; vucThreadLoop
// turns it into OnStart / repeated Process / OnStop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class vucThread {
 public:
  /// The thread's body: user data in, exit code out.
  using Routine = int (*)(void* userData);
  enum : int {
    Flag_Static = 2,    ///< describes a thread it did not create (the main thread)
    Flag_Finished = 4,  ///< the routine has returned
  };
  /// Longest wait of WaitTimeout, in milliseconds.
  static constexpr uint32_t WaitTimeoutMilliseconds = 4000;

  vucThread();
  /// A thread still running is only reported and left to run (its owner
  /// should have stopped and waited for it); a finished one is joined.
  virtual ~vucThread();
  vucThread(const vucThread&) = delete;
  vucThread& operator=(const vucThread&) = delete;

  /// 0; -9 while the previous thread of this object runs; -2 when the thread
  /// cannot be created (reported).
  int Start(const char* name, Routine routine, void* userData);
  /// Joins the thread and stores its exit code; 0, -1 when the caller is the
  /// thread itself, -2 when no thread is held (reported as a failed wait).
  int Wait(int* exitCode = nullptr);
  /// As Wait, but -14 (thread kept) when the thread runs on after 4000 ms;
  /// -14 at once when the caller is the thread itself.
  int WaitTimeout(int* exitCode = nullptr);
  /// Asks the thread to stop (RequestStop), then joins it; 0 or -1.
  int Terminate();

  /// Engine thread-priority codes (-3..3) on this object's thread, mapped to
  /// nice values. Setters clamp the code and answer 0, or -2 after reporting a
  /// refusal; GetPriority answers -1 after reporting a failed read.
  int GetPriority() const;
  int SetPriority(int code);
  static int GetCurrentThreadPriority();
  static int SetCurrentThreadPriority(int code);
  /// Binds the calling thread to processor (index modulo 32); the previous
  /// mask of processors 0..63, or 0 on failure (reported).
  static uint64_t SetCurrentThreadAffinity(int processor);
  static void Sleep(uint32_t milliseconds);

  /// The vucThread of the calling engine thread (the static record on the main
  /// thread after MainThreadInit), or null.
  static vucThread* GetCurrent();

  bool HasHandle() const { return m_handle != nullptr; }
  bool IsFinished() const;
  bool IsStatic() const { return (m_flags & Flag_Static) != 0; }
  int GetFlags() const;
  uint32_t GetThreadId() const { return m_threadId; }
  const std::string& GetName() const { return m_name; }

 protected:
  /// Called by Terminate before the join; the stoppable threads clear their flag.
  virtual void RequestStop() {}

 private:
  friend int MainThreadInit();
  friend int MainThreadShutdown();
  struct Handle;
  static void StartRoutine(std::shared_ptr<Handle> handle);
  int Join(int* exitCode);

  std::shared_ptr<Handle> m_handle;
  uint32_t m_threadId = 0;
  int m_flags = 0;
  std::string m_name;
};

/// A thread whose body polls IsRunning. Subclasses that override Run must stop
/// and wait in their own destructor: the body must not outlive its object.
class vucThreadStoppable : public vucThread {
 public:
  ~vucThreadStoppable() override;

  /// Sets the running flag and starts Run(runArgument); vucThread::Start's code.
  int Start(const char* name, void* runArgument);
  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  /// Clears the running flag and joins the thread.
  int Wait();
  int StopAndWait(int* exitCode);

  virtual int Run(void* argument) = 0;

 protected:
  void RequestStop() override { m_running.store(false, std::memory_order_release); }

 private:
  static int Trampoline(void* self);

  void* m_runArgument = nullptr;
  std::atomic<bool> m_running{false};
  vucThreadStoppable* m_target = nullptr;
};

/// OnStart (non-zero ends the thread with that code at once), then Process
/// while running until it answers non-zero, then OnStop of the last answer
/// (0 when the running flag was cleared).
class vucThreadLoop : public vucThreadStoppable {
 public:
  int Run(void* argument) override;
  virtual int OnStart(void* argument) { return 0; }
  virtual int OnStop(int result) { return result; }
  virtual int Process() = 0;
};

/// Sets up the main-thread record in thread-local storage and, under a
/// debugger, names the main thread "VU_MAIN_THREAD_STATIC". 0.
int MainThreadInit();
/// CheckLiveThreads, then frees the main-thread record. 0.
int MainThreadShutdown();
/// Logs at info level the engine threads still running, in name order.
void CheckLiveThreads();
/// Entries of the live-thread registry.
int GetLiveThreadCount();
/// Names a thread (threadId -1 or 0: the calling thread); at most 15 bytes are
/// kept. A name that does not take is not reported.
void SetThreadNameForDebugger(int32_t threadId, const char* name);
