#include "core/System/vuThread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "core/System/vuSystemInfo.h"
#include "core/System/vuThreadEvent.h"
#include "platform/vuPlatformFileSystem.h"
#include "platform/vuPlatformThread.h"
#include "vuLogCapture.h"
#include "vuSanitizer.h"

namespace {

/// A routine that reports it started, then waits for `release`.
struct Gate {
  vucThreadEvent started;
  vucThreadEvent release;
  vucThread* seenCurrent = nullptr;
  std::string seenName;
  Gate() {
    started.Create(true);
    release.Create(true);
  }
  static int Routine(void* data) {
    auto* gate = static_cast<Gate*>(data);
    gate->seenCurrent = vucThread::GetCurrent();
    std::ifstream comm("/proc/thread-self/comm");
    std::getline(comm, gate->seenName);
    gate->started.Set();
    gate->release.Wait(vucThreadEvent::Infinite);
    return 21;
  }
};

int ReturnAtOnce(void*) { return 3; }

// The name the system gives the calling thread.
std::string CurrentThreadName() {
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(Thread, RunsRoutineAndGivesExitCode) {
  Gate gate;
  vucThread thread;
  ASSERT_EQ(thread.Start("vuWorker", &Gate::Routine, &gate), 0);
  EXPECT_NE(thread.GetThreadId(), 0u);
  ASSERT_EQ(gate.started.Wait(10000), 0);
  EXPECT_EQ(gate.seenCurrent, &thread);
  // Named for a debugger only; otherwise it keeps the name of its creator.
  EXPECT_EQ(gate.seenName, PlatformIsDebuggerAttached() ? "vuWorker" : CurrentThreadName());
  EXPECT_FALSE(thread.IsFinished());

  // Start on a running thread changes nothing.
  EXPECT_EQ(thread.Start("other", &ReturnAtOnce, nullptr), -9);
  EXPECT_EQ(thread.GetName(), "vuWorker");

  gate.release.Set();
  int code = 0;
  EXPECT_EQ(thread.Wait(&code), 0);
  EXPECT_EQ(code, 21);
  EXPECT_FALSE(thread.HasHandle());
  EXPECT_TRUE(thread.IsFinished());
  {
    // Nothing left to wait for: a failed wait, reported.
    vuLogCapture capture;
    EXPECT_EQ(thread.Wait(&code), -2);
    EXPECT_EQ(thread.WaitTimeout(&code), -2);
    ASSERT_EQ(capture.Records().size(), 2u) << capture.Text();
    for (const auto& record : capture.Records()) {
      EXPECT_EQ(record.level, vucLogLevel_Error);
      EXPECT_EQ(record.message.rfind("system call failed: WAITFORSINGLEOBJECT [", 0), 0u)
          << record.message;
    }
  }

  // A finished object starts again.
  ASSERT_EQ(thread.Start("again", &ReturnAtOnce, nullptr), 0);
  EXPECT_EQ(thread.Wait(&code), 0);
  EXPECT_EQ(code, 3);
}

TEST(Thread, ANamingThatDoesNotTakeIsNotReported) {
  const std::string original = CurrentThreadName();
  vuLogCapture capture;
  SetThreadNameForDebugger(-1, "vuNamed");  // the calling thread: it takes
  EXPECT_EQ(CurrentThreadName(), "vuNamed");
  SetThreadNameForDebugger(0x7FFFFFFE, "vuNobody");  // no such thread
  EXPECT_TRUE(capture.Records().empty()) << capture.Text();
  SetThreadNameForDebugger(-1, original.c_str());
}

TEST(Thread, WaitTimeoutRunsOutThenFullWaitWorks) {
  Gate gate;
  vucThread thread;
  ASSERT_EQ(thread.Start("vuLong", &Gate::Routine, &gate), 0);
  int code = 0;
  EXPECT_EQ(thread.WaitTimeout(&code), -14);  // the routine waits for us: 4 s pass
  EXPECT_TRUE(thread.HasHandle());
  gate.release.Set();
  EXPECT_EQ(thread.Wait(&code), 0);
  EXPECT_EQ(code, 21);

  ASSERT_EQ(thread.Start("vuShort", &ReturnAtOnce, nullptr), 0);
  EXPECT_EQ(thread.WaitTimeout(&code), 0);
  EXPECT_EQ(code, 3);
}

// A thread that waits for itself never sees itself end: the timed wait
// answers its time-out at once (thread kept), the full wait and the
// termination answer -1, and none of them blocks.
TEST(Thread, AThreadWaitingForItselfIsAnsweredAtOnce) {
  struct Self {
    static int Routine(void* started) {
      // Once Start has returned, the object holds its thread.
      static_cast<vucThreadEvent*>(started)->Wait(vucThreadEvent::Infinite);
      vucThread* self = vucThread::GetCurrent();
      if (!self) return 1;
      const int timed = self->WaitTimeout();
      const int kept = self->HasHandle() ? 0 : 1;
      return timed * 10000 + self->Wait() * 100 + self->Terminate() + kept * 7;
    }
  };
  vucThreadEvent started;
  started.Create(true);
  vucThread thread;
  ASSERT_EQ(thread.Start("vuSelf", &Self::Routine, &started), 0);
  started.Set();
  int code = 0;
  EXPECT_EQ(thread.Wait(&code), 0);
  EXPECT_EQ(code, -14 * 10000 + -1 * 100 + -1);  // the time-out's -14, then -1 and -1
}

TEST(Thread, FinishedThreadsLeaveNoRegistryEntry) {
  vuLogCapture capture;
  vucThread thread;
  ASSERT_EQ(thread.Start("vuQuick", &ReturnAtOnce, nullptr), 0);
  ASSERT_EQ(thread.Wait(), 0);
  CheckLiveThreads();
  EXPECT_FALSE(capture.Contains("vucThread"));
}

TEST(Thread, LiveThreadsAtShutDownAreCountedAndNamedInOrder) {
  ASSERT_EQ(MainThreadInit(), 0);
  Gate gates[3];
  vucThread threads[3];
  const char* names[] = {"vuCharlie", "vuAlpha", "vuBravo"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(threads[i].Start(names[i], &Gate::Routine, &gates[i]), 0);
    gates[i].started.Wait(10000);
  }
  {
    vuLogCapture capture;
    EXPECT_EQ(MainThreadShutdown(), 0);
    EXPECT_NE(capture.Text().find("vucThread -- 3 threads are still running\n"
                                  "vucThread\t- vuAlpha\n"
                                  "vucThread\t- vuBravo\n"
                                  "vucThread\t- vuCharlie"),
              std::string::npos)
        << capture.Text();
    for (const auto& record : capture.Records())
      if (record.message.find("vucThread") == 0) {
        EXPECT_EQ(record.level, vucLogLevel_Info);
      }
  }
  gates[1].release.Set();
  gates[2].release.Set();
  threads[1].Wait();
  threads[2].Wait();
  {
    vuLogCapture capture;
    CheckLiveThreads();
    EXPECT_EQ(capture.Text(), "vucThread -- A thread is still running\nvucThread\t- vuCharlie");
  }
  gates[0].release.Set();
  threads[0].Wait();
}

// A thread that cannot be created leaves the registry as it was: the entry of
// a running thread of the same name stays. The creation is made to fail in a
// child whose address space cannot take another thread's stack.
TEST(Thread, AStartThatCannotCreateItsThreadKeepsARunningNamesakesEntry) {
  VU_SKIP_UNDER_ALLOCATOR_SANITIZER();
  constexpr int kChecked = 100;  // plus the bits of what went wrong
  constexpr int kCreated = 120, kNoLimit = 121, kFirstFailed = 122;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int faults = 0;
    static Gate gate;
    vucThread running, refused;
    if (running.Start("vuSame", &Gate::Routine, &gate) != 0) _exit(kFirstFailed);
    gate.started.Wait(10000);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{size + (1u << 20), size + (1u << 20)};  // less than a thread's stack
    if (pages <= 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(kNoLimit);
    // Larger than the stacks the process keeps for reuse, so a new one is needed.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t{256} << 20);
    if (pthread_setattr_default_np(&attributes) != 0) _exit(kNoLimit);
    pthread_attr_destroy(&attributes);
    {
      vuLogCapture capture(-1);
      if (refused.Start("vuSame", &ReturnAtOnce, nullptr) == 0) _exit(kCreated);
    }
    if (GetLiveThreadCount() != 1) faults |= 1;
    gate.release.Set();
    if (running.Wait() != 0) faults |= 2;
    if (GetLiveThreadCount() != 0) faults |= 4;
    _exit(kChecked + faults);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code == kCreated) GTEST_SKIP() << "the thread was created under the limit";
  ASSERT_NE(code, kNoLimit) << "the child could not limit its address space";
  ASSERT_NE(code, kFirstFailed) << "the first thread did not start";
  ASSERT_TRUE(code >= kChecked && code < kChecked + 8) << "the child ended with code " << code;
  const int faults = code - kChecked;
  EXPECT_EQ(faults & 1, 0) << "the running namesake lost its registry entry";
  EXPECT_EQ(faults & 2, 0) << "the running namesake could not be waited for";
  EXPECT_EQ(faults & 4, 0) << "an entry was left behind";
}

// MainThreadInit describes the thread that calls it, each time.
TEST(Thread, MainThreadInitDescribesTheCallingThread) {
  ASSERT_EQ(MainThreadInit(), 0);
  vucThread* record = vucThread::GetCurrent();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->IsStatic());
  EXPECT_EQ(record->GetThreadId(), PlatformGetCurrentThreadId());
  vucThread* seen = nullptr;
  uint32_t seenId = 0, otherId = 0;
  std::thread other([&] {
    EXPECT_EQ(MainThreadInit(), 0);
    seen = vucThread::GetCurrent();
    seenId = seen ? seen->GetThreadId() : 0;
    otherId = PlatformGetCurrentThreadId();
  });
  other.join();
  EXPECT_EQ(seen, record);
  EXPECT_EQ(seenId, otherId);
  ASSERT_EQ(MainThreadInit(), 0);
  EXPECT_EQ(record->GetThreadId(), PlatformGetCurrentThreadId());
}

TEST(Thread, DestroyedWhileRunningIsReportedAndLeftToRun) {
  static Gate gate;  // outlives the object: the thread still reads it
  vuLogCapture capture;
  {
    vucThread thread;
    ASSERT_EQ(thread.Start("vuOrphan", &Gate::Routine, &gate), 0);
    gate.started.Wait(10000);
  }
  EXPECT_TRUE(capture.Contains("A thread is still running while ~vucThread is called"));
  gate.release.Set();
  // The orphan removes its registry entry when it ends.
  for (int i = 0; i < 1000 && GetLiveThreadCount() > 0; ++i) vucThread::Sleep(1);
  EXPECT_EQ(GetLiveThreadCount(), 0);
}

TEST(Thread, PrioritiesAreClampedAndMappedBack) {
  Gate gate;
  vucThread thread;
  ASSERT_EQ(thread.Start("vuPriority", &Gate::Routine, &gate), 0);
  gate.started.Wait(10000);
  // A new thread takes its creator's nice value: normal, unless the suite runs under nice.
  EXPECT_EQ(thread.GetPriority(), vucThread::GetCurrentThreadPriority());
  vuLogCapture capture;
  if (thread.SetPriority(9) == 0) {  // raising may be refused without privileges
    EXPECT_EQ(thread.GetPriority(), 3);
  } else {
    EXPECT_TRUE(capture.Contains("system call failed: SetThreadPriority ["));
  }
  EXPECT_EQ(thread.SetPriority(-7), 0);
  EXPECT_EQ(thread.GetPriority(), -3);
  gate.release.Set();
  thread.Wait();

  vucThread idle;
  vuLogCapture failures;
  EXPECT_EQ(idle.GetPriority(), -1);  // no thread: reported, -1
  EXPECT_EQ(idle.SetPriority(0), -2);
  // Named as the engine names the calls.
  ASSERT_EQ(failures.Records().size(), 2u) << failures.Text();
  EXPECT_EQ(failures.Records()[0].message.rfind("system call failed: GetThreadPriority [", 0), 0u)
      << failures.Text();
  EXPECT_EQ(failures.Records()[1].message.rfind("system call failed: SetThreadPriority [", 0), 0u)
      << failures.Text();
}

// A normal user may lower a priority but not raise it: the refusal is
// reported as a failed system call, one error line each, and answered -2
// (the start goes on). Run in a child process that gives up its privileges
// first. The child never ends with 0, which the thread sanitizer turns into
// its own 66 once the process holds a report from before the fork, and its
// codes stay clear of the sanitizers' (1, 23, 66, 77).
TEST(Thread, ARefusedPriorityIsAFailedSystemCall) {
  constexpr int kChecked = 100;  // plus the bits of what went wrong
  constexpr int kNotRefused = 120, kStillPrivileged = 121, kNoNiceLimit = 122;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int faults = 0;
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(kStillPrivileged);
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NICE, &none) != 0) _exit(kNoNiceLimit);
    {
      vuLogCapture capture(-1);
      if (vucThread::SetCurrentThreadPriority(3) == 0) _exit(kNotRefused);  // nothing to see
      if (SetProcessPriorityClass(2) == 0) faults |= 1;  // high: nice -10
      bool reported = false;
      for (const vuLogCapture::Record& record : capture.Records()) {
        if (record.level != vucLogLevel_Error) faults |= 2;
        // The thread's call under its engine name; the process's under its own.
        if (record.message.find("system call failed: SetThreadPriority [") == 0) reported = true;
      }
      if (!reported) faults |= 4;
      if (capture.Records().size() != 2) faults |= 8;
    }
    _exit(kChecked + faults);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code == kNotRefused) GTEST_SKIP() << "raising a priority is allowed here";
  ASSERT_NE(code, kStillPrivileged) << "the child could not give up its privileges";
  ASSERT_NE(code, kNoNiceLimit) << "the child could not limit its priority";
  ASSERT_TRUE(code >= kChecked && code < kChecked + 16)
      << "the child ended with code " << code << " (a sanitizer's, after a report?)";
  const int faults = code - kChecked;
  EXPECT_EQ(faults & 1, 0) << "a higher process priority was not refused";
  EXPECT_EQ(faults & 2, 0) << "a refusal logged below the error level";
  EXPECT_EQ(faults & 4, 0) << "no failed-call line for SetThreadPriority";
  EXPECT_EQ(faults & 8, 0) << "not one line for each refusal";
}

TEST(Thread, CurrentThreadPriorityAndAffinity) {
  // On a thread of its own, so that the test program keeps its settings.
  int priority = 99;
  int setResult = 99;
  uint64_t previous = 0, afterward = 0;
  int processors = static_cast<int>(std::thread::hardware_concurrency());
  std::thread worker([&] {
    setResult = vucThread::SetCurrentThreadPriority(-2);
    priority = vucThread::GetCurrentThreadPriority();
    if (processors >= 2) {
      previous = vucThread::SetCurrentThreadAffinity(33);  // 33 modulo 32: processor 1
      afterward = vucThread::SetCurrentThreadAffinity(0);
    }
  });
  worker.join();
  EXPECT_EQ(setResult, 0);
  EXPECT_EQ(priority, -2);
  if (processors >= 2) {
    EXPECT_NE(previous, 0u);
    EXPECT_EQ(afterward, 2u);
  }
}

// --- stoppable and loop threads ----------------------------------------------

class CountingLoop : public vucThreadLoop {
 public:
  ~CountingLoop() override { Wait(); }
  int OnStart(void* argument) override {
    startArgument = argument;
    return startResult;
  }
  int OnStop(int result) override {
    stopCalls++;
    stopArgument = result;
    return result + 100;
  }
  int Process() override {
    int step = ++steps;
    if (step == 3) stepped.Set();
    return step == stopAtStep ? 7 : 0;
  }

  int startResult = 0;
  int stopAtStep = -1;
  void* startArgument = nullptr;
  std::atomic<int> steps{0};
  std::atomic<int> stopCalls{0};
  int stopArgument = -1;
  vucThreadEvent stepped;
};

TEST(ThreadLoop, FailingStartEndsWithItsCodeWithoutBody) {
  CountingLoop loop;
  loop.startResult = 5;
  int argument = 0;
  ASSERT_EQ(loop.Start("vuLoop", &argument), 0);
  int code = 0;
  EXPECT_EQ(loop.StopAndWait(&code), 0);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(loop.startArgument, &argument);
  EXPECT_EQ(loop.steps.load(), 0);
  EXPECT_EQ(loop.stopCalls.load(), 0);
}

TEST(ThreadLoop, StopBetweenStepsCallsOnStopWithZero) {
  CountingLoop loop;
  loop.stepped.Create();
  ASSERT_EQ(loop.Start("vuLoop", nullptr), 0);
  EXPECT_TRUE(loop.IsRunning());
  ASSERT_EQ(loop.stepped.Wait(10000), 0);
  int code = 0;
  EXPECT_EQ(loop.StopAndWait(&code), 0);
  EXPECT_EQ(code, 100);
  EXPECT_EQ(loop.stopCalls.load(), 1);
  EXPECT_EQ(loop.stopArgument, 0);
  EXPECT_FALSE(loop.IsRunning());
}

TEST(ThreadLoop, NonZeroStepEndsTheLoop) {
  CountingLoop loop;
  loop.stopAtStep = 4;
  ASSERT_EQ(loop.Start("vuLoop", nullptr), 0);
  int code = 0;
  while (loop.IsRunning()) vucThread::Sleep(1);
  EXPECT_EQ(loop.StopAndWait(&code), 0);
  EXPECT_EQ(code, 107);
  EXPECT_EQ(loop.steps.load(), 4);
}

TEST(ThreadLoop, TerminateIsACooperativeStopAndJoin) {
  CountingLoop loop;
  loop.stepped.Create();
  ASSERT_EQ(loop.Start("vuLoop", nullptr), 0);
  ASSERT_EQ(loop.stepped.Wait(10000), 0);
  EXPECT_EQ(loop.Start("vuLoop", nullptr), -9);
  EXPECT_EQ(loop.Terminate(), 0);
  EXPECT_EQ(loop.stopArgument, 0);
  EXPECT_FALSE(loop.HasHandle());
  // And it runs again.
  ASSERT_EQ(loop.Start("vuLoop", nullptr), 0);
  EXPECT_EQ(loop.Wait(), 0);
  EXPECT_EQ(loop.stopCalls.load(), 2);
}

TEST(ThreadLoop, StopBeforeTheThreadRunsIsNotLost) {
  for (int i = 0; i < 50; ++i) {
    CountingLoop loop;
    ASSERT_EQ(loop.Start("vuLoop", nullptr), 0);
    int code = 0;
    EXPECT_EQ(loop.StopAndWait(&code), 0);  // returns: the early stop held
  }
}

TEST(ThreadLoop, DestructorStopsAndWaits) {
  auto* loop = new CountingLoop;
  loop->stepped.Create();
  ASSERT_EQ(loop->Start("vuLoop", nullptr), 0);
  ASSERT_EQ(loop->stepped.Wait(10000), 0);
  vuLogCapture capture;
  delete loop;
  EXPECT_FALSE(capture.Contains("still running"));
  EXPECT_EQ(GetLiveThreadCount(), 0);
}

}  // namespace
