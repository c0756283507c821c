/*
 * Brings the process-wide services up in numbered steps and takes them down again. MainModuleInit
 * runs CoreServicesInit and then adds the binder, the configuration objects and the parser;
 * VideoModuleInit adds the video parts on top and reaches the main module through the shared
 * MainModuleUseCount. The system record and the timing tree are single heap objects, each behind a
 * file-level pointer and a use count. Shut-down mirrors the start except for the camera base
 * binder, which goes after the timing tree and the system record.
 */
#include "core/Base/vuMainModule.h"

#include <new>

#include "core/Base/vuException.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Config/vuVideoModeConfig.h"
#include "core/Config/vuVideoSenderConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuDebugHelp.h"
#include "core/Error/vuExceptionManager.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogManager.h"
#include "core/System/vuClock.h"
#include "core/System/vuSystemInfo.h"

int32_t MainModuleUseCount = 0;
int32_t VideoModuleUseCount = 0;

namespace {

const char kNoMiniDump[] = "Failed to initialize vucExceptionManager (no mini dump available)";
const char kNoDebugSymbols[] =
    "Failed to initialize vucDebugHelpWin32 (no debug symbols available)";
// Source place the two warnings name.
const char kMainModuleSource[] = ".\\Base\\vuMainModule";
// Fixed line numbers passed with the two warnings; they do not follow when code in this file
// moves.
constexpr int kNoMiniDumpLine = 72;
constexpr int kNoDebugSymbolsLine = 78;

// The pointer is set exactly while the use count is above 0, so the acquire and release functions
// test the pointer alone. The timing tree pair below keeps the same rule.
vusSystemInfo* s_systemInfo = nullptr;
int s_systemInfoUses = 0;
vucTimingTree* s_timingTree = nullptr;
int s_timingTreeUses = 0;
vucXMLParser* s_coreParser = nullptr;
bool s_keepCameraBaseBinder = false;
vucMainModuleStepHook s_stepHook = nullptr;
vucVideoModuleHook s_createChannelConfigs = nullptr;
vucVideoModuleHook s_videoModuleStarted = nullptr;
vucVideoModuleHook s_deleteChannelConfigs = nullptr;

// A non-zero answer from the hook replaces the call, so the service is not acquired at all. If the
// hook answers -6 at step 4, MainThreadRecordAcquire does not run and CoreServicesInit returns -6.
int RunStep(int step, int (*call)()) {
  if (s_stepHook) {
    const int forced = s_stepHook(step);
    if (forced != 0) return forced;
  }
  return call();
}

// Steps that cannot fail, and the shut-down steps (negative): the test hook
// only sees them go by.
void Step(int step) {
  if (s_stepHook) s_stepHook(step);
}

}  // namespace

// ---------------------------------------------------------------------------

int MainThreadRecordAcquire() {
  if (!s_systemInfo) {
    auto* record = new (std::nothrow) vusSystemInfo;
    if (!record) return VU_ALLOCATION_FAILED;
    const int rc = SystemSetup(*record);
    if (rc != VU_OK) {
      delete record;
      return rc;
    }
    // Published only after SystemSetup succeeded: a failed acquire leaves the pointer null, and
    // the next one starts afresh.
    s_systemInfo = record;
    s_systemInfoUses = 0;
  }
  ++s_systemInfoUses;
  return VU_OK;
}

// Two acquires need two releases: the count goes 2, 1, 0, and only the last one tears down. A
// release without a record returns VU_OK and leaves the count alone.
int MainThreadRecordRelease() {
  if (!s_systemInfo) return VU_OK;
  if (--s_systemInfoUses > 0) return VU_OK;
  // The code is held back until the record is gone, so a failing teardown still resets the pointer
  // and the count.
  const int rc = SystemTeardown();
  delete s_systemInfo;
  s_systemInfo = nullptr;
  s_systemInfoUses = 0;
  return rc;
}

const vusSystemInfo* GetMainThreadRecord() { return s_systemInfo; }

vusTimingNode::vusTimingNode(std::string nodeName)
    : name(std::move(nodeName)), createdAt(ClockGetCounter()) {}

// m_current points into the tree itself, so the object has to stay at the address where it was
// built.
vucTimingTree::vucTimingTree() : m_root("root"), m_current(&m_root) {}

int TimingTreeAcquire() {
  if (!s_timingTree) {
    s_timingTree = new (std::nothrow) vucTimingTree;
    if (!s_timingTree) return VU_ALLOCATION_FAILED;
    s_timingTreeUses = 0;
  }
  ++s_timingTreeUses;
  return VU_OK;
}

int TimingTreeRelease() {
  if (!s_timingTree) return VU_OK;
  if (--s_timingTreeUses > 0) return VU_OK;
  delete s_timingTree;
  s_timingTree = nullptr;
  s_timingTreeUses = 0;
  return VU_OK;
}

vucTimingTree* GetTimingTree() { return s_timingTree; }

vucXMLParser* GetCoreXMLParser() { return s_coreParser; }

void MainModuleSetStepHookForTest(vucMainModuleStepHook hook) { s_stepHook = hook; }

void SetVideoModuleStartHook(vucVideoModuleHook started) { s_videoModuleStarted = started; }

void SetVideoChannelConfigHooks(vucVideoModuleHook create, vucVideoModuleHook destroy) {
  s_createChannelConfigs = create;
  s_deleteChannelConfigs = destroy;
}

// ---------------------------------------------------------------------------

int CoreServicesInit() {
  int rc = RunStep(1, LogInit);
  if (rc != VU_OK) return rc;
  // Steps 2 and 3 may fail: the start logs a warning and goes on, which needs the log from step 1.
  if (RunStep(2, ExceptionManagerAcquire) != VU_OK)
    VU_LOG_AT(vucLogLevel_Warning, kNoMiniDumpLine, kMainModuleSource, kNoMiniDump);
  if (RunStep(3, DebugHelpAcquire) != VU_OK)
    VU_LOG_AT(vucLogLevel_Warning, kNoDebugSymbolsLine, kMainModuleSource, kNoDebugSymbols);
  if ((rc = RunStep(4, MainThreadRecordAcquire)) != VU_OK) return rc;
  if ((rc = RunStep(5, TimingTreeAcquire)) != VU_OK) return rc;
  return VU_OK;
}

int MainModuleInit() {
  int rc = CoreServicesInit();
  if (rc != VU_OK) return rc;
  if ((rc = RunStep(6, CameraBaseBinderAcquire)) != VU_OK) return rc;

  // A second start while up keeps the configuration objects it finds.
  Step(7);
  // The null tests here and below let a repeated start add uses to the counted services without
  // replacing live configuration objects.
  if (!g_ConfigManager) ConfigManagerCreate();
  Step(8);
  if (!g_PathManager) PathManagerInit();
  Step(9);
  if (!GetCameraBaseConfig()) CreateCameraBaseConfig();
  Step(10);
  if (!s_coreParser) {
    s_coreParser = new vucXMLParser;
    RegisterParser("xml", s_coreParser);
  }
  return VU_OK;
}

namespace {

// The core services' shut-down comes in two halves, around the camera base
// binder when the whole main module goes down.
void ReleaseTimingTreeAndSystemRecord() {
  Step(-4);
  TimingTreeRelease();
  Step(-5);
  MainThreadRecordRelease();
}

void ReleaseDebugHelpExceptionManagerAndLog() {
  Step(-7);
  DebugHelpRelease();
  Step(-8);
  ExceptionManagerRelease();
  Step(-9);
  LogShutdown();
}

}  // namespace

void MainModuleKeepCameraBaseBinder(bool keep) { s_keepCameraBaseBinder = keep; }

int MainModuleShutdown() {
  Step(-1);
  // A parser still registered for "xml" is looked up by nothing before the
  // configuration manager goes with its map (step 3).
  delete s_coreParser;
  // Cleared so that GetCoreXMLParser returns null and a later MainModuleInit makes and registers a
  // new parser.
  s_coreParser = nullptr;
  Step(-2);
  PathManagerShutdown();
  Step(-3);
  ConfigManagerDestroy();
  ReleaseTimingTreeAndSystemRecord();
  Step(-6);
  if (!s_keepCameraBaseBinder) CameraBaseBinderRelease();
  ReleaseDebugHelpExceptionManagerAndLog();
  return VU_OK;
}

int CoreServicesShutdown() {
  ReleaseTimingTreeAndSystemRecord();
  ReleaseDebugHelpExceptionManagerAndLog();
  return VU_OK;
}

int VideoModuleInit() {
  // Only the step from 0 to 1 starts the main module; a caller that finds the count at 1 just
  // raises it to 2.
  if (MainModuleUseCount++ == 0) {
    const int rc = MainModuleInit();
    if (rc != VU_OK) return rc;
  }
  int rc = VideoCaptureBinderAcquire();
  if (rc == VU_OK) rc = VideoModeBinderAcquire();
  if (rc == VU_OK) rc = VideoSenderBinderAcquire();
  if (rc != VU_OK) return rc;

  if (s_createChannelConfigs) s_createChannelConfigs();
  CreateDefaultVideoCaptureConfig();
  CreateVideoModeConfig();
  CreateVideoSenderConfig();
  if (s_videoModuleStarted) s_videoModuleStarted();
  return VU_OK;
}

int VideoModuleShutdown() {
  // Channel configurations go first, while the video binders are still held; the start made them
  // in the opposite order.
  if (s_deleteChannelConfigs) s_deleteChannelConfigs();
  // The manager keeps the sections it took until the core shut-down.
  VideoCaptureBinderRelease();
  VideoModeBinderRelease();
  VideoSenderBinderRelease();
  // The test for a positive count keeps a surplus shut-down from driving it below 0.
  if (MainModuleUseCount > 0 && --MainModuleUseCount == 0) MainModuleShutdown();
  return VU_OK;
}
