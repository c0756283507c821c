#include "core/System/vuThread.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/Base/vuException.h"
#include "core/Log/vuLog.h"
#include "platform/vuPlatformFileSystem.h"
#include "platform/vuPlatformThread.h"

namespace {

// Messages.
constexpr char kThreadIsStillRunningWhile[] =
    "A thread is still running while ~vucThread is called [handle:%p] [id:%d]";
constexpr char kVucThreadThreadIsStillRunning[] = "vucThread -- A thread is still running";
constexpr char kVucThreadThreadsAreStillRunning[] = "vucThread -- %d threads are still running";
constexpr char kVucThread[] = "vucThread\t- %s";
// The wait of a thread object that holds no thread fails as the system's wait
// on a null handle does, under that call's name.
constexpr char kWaitCall[] = "WAITFORSINGLEOBJECT";
// Failed calls are named as the engine names them on every system.
constexpr char kCreateCall[] = "CreateThread";
constexpr char kSetPriorityCall[] = "SetThreadPriority";
constexpr char kGetPriorityCall[] = "GetThreadPriority";

}  // namespace

namespace {

/// Live-thread registry: engine threads whose routine has not returned.
std::mutex s_registryLock;
std::map<std::string, vucThread*>& ThreadRegistry() {
  static std::map<std::string, vucThread*> registry;
  return registry;
}

thread_local vucThread* t_current = nullptr;
bool s_slotAllocated = false;
vucThread* s_mainThreadRecord = nullptr;

const char kMainThreadName[] = "VU_MAIN_THREAD_STATIC";

// Nice value of each engine thread-priority code, indexed by code + 3.
const int kThreadNice[] = {19, 10, 5, 0, -5, -10, -20};

int ClampThreadPriority(int code) { return code < -3 ? -3 : code > 3 ? 3 : code; }

int NiceToThreadPriority(int nice) {
  switch (nice) {
    case 19: return -3;
    case 10: return -2;
    case 0: return 0;
    case -5: return 1;
    case -10: return 2;
    case -20: return 3;
    default: return -1;  // below normal and every value in between
  }
}

int SetThreadNice(uint32_t threadId, int code) {
  int error = PlatformSetThreadNice(threadId, kThreadNice[ClampThreadPriority(code) + 3]);
  if (error != 0) return ReportSystemError(kSetPriorityCall, error, __FILE__, __LINE__);
  return VU_OK;
}

int GetThreadNice(uint32_t threadId) {
  int nice = 0;
  int error = PlatformGetThreadNice(threadId, nice);
  if (error != 0) {
    ReportSystemError(kGetPriorityCall, error, __FILE__, __LINE__);
    return -1;
  }
  return NiceToThreadPriority(nice);
}

}  // namespace

/// Shared by the object and its thread, so that a thread left running by a
/// destroyed object touches nothing that is gone.
struct vucThread::Handle {
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  vucThread* owner = nullptr;  // for the thread-local slot; never dereferenced here
  std::string name;
  Routine routine = nullptr;
  void* userData = nullptr;
  uint32_t threadId = 0;  // published by the thread when it starts
  bool idKnown = false;
  bool started = false;  // Start has set the object and `thread`: the routine may run
  bool finished = false;
  int exitCode = 0;
};

vucThread::vucThread() = default;

vucThread::~vucThread() {
  if (IsStatic() || !m_handle) return;
  if (!IsFinished()) {
    VU_LOG_ERROR(kThreadIsStillRunningWhile,
                 static_cast<void*>(m_handle.get()), static_cast<int>(m_threadId));
    m_handle->thread.detach();
  } else if (m_handle->thread.joinable()) {
    if (m_handle->thread.get_id() == std::this_thread::get_id())
      m_handle->thread.detach();  // destroyed by its own thread
    else
      m_handle->thread.join();
  }
  m_handle.reset();
}

bool vucThread::IsFinished() const {
  if (!m_handle) return (m_flags & Flag_Finished) != 0;
  std::lock_guard<std::mutex> guard(m_handle->lock);
  return m_handle->finished;
}

int vucThread::GetFlags() const {
  int flags = m_flags & ~Flag_Finished;
  if (IsFinished()) flags |= Flag_Finished;
  return flags;
}

void vucThread::StartRoutine(std::shared_ptr<Handle> handle) {
  {
    std::unique_lock<std::mutex> guard(handle->lock);
    handle->threadId = PlatformGetCurrentThreadId();
    handle->idKnown = true;
    handle->changed.notify_all();
    // The routine may use its object (wait for itself, ask its id) only once
    // Start has finished writing it.
    handle->changed.wait(guard, [&handle] { return handle->started; });
  }
  t_current = handle->owner;
  if (PlatformIsDebuggerAttached() && !handle->name.empty())
    SetThreadNameForDebugger(-1, handle->name.c_str());

  int exitCode = handle->routine(handle->userData);

  {
    std::lock_guard<std::mutex> guard(handle->lock);
    handle->exitCode = exitCode;
    handle->finished = true;
    handle->routine = nullptr;
    handle->userData = nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(s_registryLock);
    ThreadRegistry().erase(handle->name);
  }
  t_current = nullptr;
  handle->changed.notify_all();
}

int vucThread::Start(const char* name, Routine routine, void* userData) {
  if (m_handle) {
    if (!IsFinished()) return VU_THREAD_RUNNING;
    if (m_handle->thread.joinable()) m_handle->thread.join();
    m_handle.reset();
  }
  if (!routine) return VU_FAILED;

  auto handle = std::make_shared<Handle>();
  handle->owner = this;
  handle->name = name ? name : "";
  handle->routine = routine;
  handle->userData = userData;
  m_name = handle->name;
  m_flags &= ~Flag_Finished;

  try {
    handle->thread = std::thread(&vucThread::StartRoutine, handle);
  } catch (const std::system_error& failure) {
    return ReportSystemError(kCreateCall, failure.code().value(), __FILE__, __LINE__);
  }
  // Registered once the thread exists but before its routine runs (it waits
  // for `started`), so that a routine that returns at once removes its entry
  // and never leaves it behind.
  {
    std::lock_guard<std::mutex> guard(s_registryLock);
    ThreadRegistry()[handle->name] = this;
  }
  std::unique_lock<std::mutex> guard(handle->lock);
  handle->changed.wait(guard, [&handle] { return handle->idKnown; });
  m_threadId = handle->threadId;
  m_handle = handle;
  handle->started = true;
  handle->changed.notify_all();
  return VU_OK;
}

int vucThread::Join(int* exitCode) {
  if (!m_handle || !m_handle->thread.joinable()) return VU_FAILED;
  if (m_handle->thread.get_id() == std::this_thread::get_id()) return VU_FAILED;
  m_handle->thread.join();
  if (exitCode) *exitCode = m_handle->exitCode;
  m_flags |= Flag_Finished;
  m_handle.reset();
  return VU_OK;
}

int vucThread::Wait(int* exitCode) {
  if (!m_handle) return ReportSystemError(kWaitCall, ESRCH, __FILE__, __LINE__);
  return Join(exitCode);
}

int vucThread::WaitTimeout(int* exitCode) {
  if (!m_handle) return ReportSystemError(kWaitCall, ESRCH, __FILE__, __LINE__);
  // A thread waiting for itself cannot see itself end: the time would run out,
  // so it is told so at once (the handle stays open).
  if (m_handle->thread.get_id() == std::this_thread::get_id()) return VU_WAIT_TIMEOUT;
  {
    std::unique_lock<std::mutex> guard(m_handle->lock);
    Handle* handle = m_handle.get();
    if (!handle->changed.wait_for(guard, std::chrono::milliseconds(WaitTimeoutMilliseconds),
                                  [handle] { return handle->finished; }))
      return VU_WAIT_TIMEOUT;
  }
  return Join(exitCode);
}

int vucThread::Terminate() {
  if (!m_handle) return VU_FAILED;
  RequestStop();
  return Join(nullptr);
}

int vucThread::GetPriority() const {
  if (!m_threadId) {
    ReportSystemError(kGetPriorityCall, ESRCH, __FILE__, __LINE__);
    return -1;
  }
  return GetThreadNice(m_threadId);
}

int vucThread::SetPriority(int code) {
  if (!m_threadId) return ReportSystemError(kSetPriorityCall, ESRCH, __FILE__, __LINE__);
  return SetThreadNice(m_threadId, code);
}

int vucThread::GetCurrentThreadPriority() { return GetThreadNice(0); }

int vucThread::SetCurrentThreadPriority(int code) { return SetThreadNice(0, code); }

uint64_t vucThread::SetCurrentThreadAffinity(int processor) {
  int index = ((processor % 32) + 32) % 32;
  uint64_t previous = 0;
  int error = PlatformSetCurrentThreadAffinity(index, previous);
  if (error != 0) {
    ReportSystemError("pthread_setaffinity_np", error, __FILE__, __LINE__);
    return 0;
  }
  return previous;
}

void vucThread::Sleep(uint32_t milliseconds) { PlatformSleepMilliseconds(milliseconds); }

vucThread* vucThread::GetCurrent() { return t_current; }

// --- stoppable and loop threads ----------------------------------------------

vucThreadStoppable::~vucThreadStoppable() {
  if (HasHandle()) Wait();
}

int vucThreadStoppable::Trampoline(void* self) {
  auto* thread = static_cast<vucThreadStoppable*>(self);
  int result = thread->m_target->Run(thread->m_runArgument);
  thread->m_running.store(false, std::memory_order_release);
  return result;
}

int vucThreadStoppable::Start(const char* name, void* runArgument) {
  if (HasHandle() && !IsFinished()) return VU_THREAD_RUNNING;
  m_runArgument = runArgument;
  m_target = this;
  // Raised here, not on the new thread, so that a stop asked for before the
  // thread gets going is never undone.
  m_running.store(true, std::memory_order_release);
  int code = vucThread::Start(name, &vucThreadStoppable::Trampoline, this);
  if (code != VU_OK) m_running.store(false, std::memory_order_release);
  return code;
}

int vucThreadStoppable::Wait() {
  RequestStop();
  return vucThread::Wait(nullptr);
}

int vucThreadStoppable::StopAndWait(int* exitCode) {
  RequestStop();
  return vucThread::Wait(exitCode);
}

int vucThreadLoop::Run(void* argument) {
  int result = OnStart(argument);
  if (result != 0) return result;
  for (;;) {
    if (!IsRunning()) {
      result = 0;
      break;
    }
    result = Process();
    PlatformYield();
    if (result != 0) break;
  }
  return OnStop(result);
}

// --- process-wide ---------------------------------------------------------------

int MainThreadInit() {
  static vucThread mainThread;
  mainThread.m_flags = vucThread::Flag_Static;
  mainThread.m_threadId = PlatformGetCurrentThreadId();
  s_mainThreadRecord = &mainThread;
  t_current = &mainThread;
  s_slotAllocated = true;
  // Renaming the main thread renames the process: only under a debugger.
  if (PlatformIsDebuggerAttached()) SetThreadNameForDebugger(-1, kMainThreadName);
  return VU_OK;
}

int MainThreadShutdown() {
  CheckLiveThreads();
  if (t_current == s_mainThreadRecord) t_current = nullptr;
  s_mainThreadRecord = nullptr;
  s_slotAllocated = false;
  return VU_OK;
}

void CheckLiveThreads() {
  std::lock_guard<std::mutex> guard(s_registryLock);
  const auto& registry = ThreadRegistry();
  if (registry.empty()) return;
  if (registry.size() == 1)
    VU_LOG_INFO(kVucThreadThreadIsStillRunning);
  else
    VU_LOG_INFO(kVucThreadThreadsAreStillRunning, static_cast<int>(registry.size()));
  for (const auto& entry : registry) VU_LOG_INFO(kVucThread, entry.first.c_str());
}

int GetLiveThreadCount() {
  std::lock_guard<std::mutex> guard(s_registryLock);
  return static_cast<int>(ThreadRegistry().size());
}

void SetThreadNameForDebugger(int32_t threadId, const char* name) {
  // A name is only a help for the debugger: one that does not take is no failure.
  PlatformSetThreadName(threadId == -1 ? 0 : static_cast<uint32_t>(threadId), name);
}
