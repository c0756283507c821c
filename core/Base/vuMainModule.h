#pragma once
// Start-up and shut-down of the engine's process-wide services, in a fixed
// order: the log first, so that every later step can report through it, then
// the crash report and debug-help services, the system record, the timing
// tree, the camera base binder, the configuration manager, the path manager,
// the camera base section and the core XML parser. The video module stands on
// top of it and starts it when it is the first user.
// Everything here runs on the main thread before any other engine thread
// starts and after the last one has ended; nothing locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct vusSystemInfo;
class vucXMLParser;

/// Shared by the application layer and VideoModuleInit: whoever raises it from
/// 0 runs MainModuleInit, whoever lowers it from 1 runs MainModuleShutdown.
extern int32_t MainModuleUseCount;
/// The video module's own count, kept by the application layer.
extern int32_t VideoModuleUseCount;

/// 0, or the code of the first step that must succeed and failed (the log,
/// the system record, the timing tree, the camera base binder); services of
/// earlier steps stay for MainModuleShutdown. A second call while up adds a
/// use to each use-counted service and keeps the configuration objects.
int MainModuleInit();
/// Takes down whatever is up, in reverse order; 0.
int MainModuleShutdown();
/// True: MainModuleShutdown leaves the camera base binder allocated (frostel's
/// shut-down, which has no such step). False by default.
void MainModuleKeepCameraBaseBinder(bool keep);

/// The first five steps of MainModuleInit alone (log, exception manager, debug
/// help, system record, timing tree), for a program whose configuration module
/// makes its configuration objects itself. 0 or the failing step's code.
int CoreServicesInit();
/// Takes those five down (each use-counted service at its last use); 0.
int CoreServicesShutdown();

/// Raises the main-module count (MainModuleInit at 0), acquires the video
/// binders and makes the channel configurations and the video sections.
/// 0, or the first failure.
int VideoModuleInit();
/// Deletes the channel configurations, releases the video binders and lowers
/// the main-module count (MainModuleShutdown at 1). 0.
int VideoModuleShutdown();

/// The 64 capture-channel configurations: `create` runs after the video
/// binders are acquired, `destroy` first at the video module's shut-down (it
/// also releases the video-service libraries). Set by the capture channels;
/// null for none.
using vucVideoModuleHook = void (*)();
void SetVideoChannelConfigHooks(vucVideoModuleHook create, vucVideoModuleHook destroy);
/// Runs as the last step of VideoModuleInit (a program that loads its
/// video-service libraries there); its outcome is not the module's. Null: none.
void SetVideoModuleStartHook(vucVideoModuleHook started);

// ---------------------------------------------------------------------------
// Services of the start-up.

/// Use-counted system information record; the first acquire runs SystemSetup
/// (counter frequency, main-thread record, system report in the log). 0, -6,
/// or SystemSetup's code.
int MainThreadRecordAcquire();
/// The last use runs SystemTeardown and deletes the record; its code, or 0.
int MainThreadRecordRelease();
/// Null while no record exists.
const vusSystemInfo* GetMainThreadRecord();

/// One node of the profiling tree: its own children, counters 0 at creation.
struct vusTimingNode {
  explicit vusTimingNode(std::string nodeName);
  std::string name;
  int32_t callCount = 0;
  int32_t totalTime = 0;
  int64_t createdAt = 0;  ///< performance counter at creation
  std::vector<std::unique_ptr<vusTimingNode>> children;
};

/// The profiling root "root" and the current node (the root at creation).
class vucTimingTree {
 public:
  vucTimingTree();
  vusTimingNode& GetRoot() { return m_root; }
  vusTimingNode* GetCurrent() const { return m_current; }

 private:
  vusTimingNode m_root;
  vusTimingNode* m_current;
};

/// Use-counted timing tree; 0, or -6.
int TimingTreeAcquire();
/// The last use destroys the tree with every node. 0.
int TimingTreeRelease();
vucTimingTree* GetTimingTree();

/// The XML parser that MainModuleInit registers for "xml"; null when down.
vucXMLParser* GetCoreXMLParser();

/// Test hook: called with the step number before each start step (1 to 10)
/// and with its negative before each shut-down step (-1 to -9). For steps 1
/// to 6 a non-zero answer is taken as that step's failure code; other answers
/// are ignored. Null removes it.
using vucMainModuleStepHook = int (*)(int step);
void MainModuleSetStepHookForTest(vucMainModuleStepHook hook);
