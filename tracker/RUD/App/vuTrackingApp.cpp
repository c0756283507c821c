#include "tracker/RUD/App/vuTrackingApp.h"

#include <opencv2/core/types_c.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/Base/vuRandom.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Error/vuExceptManager.h"
#include "core/Error/vuReportErrorF.h"
#include "core/Error/vuStructuredException.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuSystemInfo.h"
#include "core/System/vuThread.h"
#include "core/Configuration/vuXMLParser.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingCommands.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Video/vuImageBuffer.h"

namespace {

const char* const kDefaultContextFile = "tracker.xml";
const char* const kFallbackContextFile = "tracker.ini";
const char* const kErrorTitle = "ERROR MIRADOR";
const char* const kInitFailed = "   DirureVuviZiduvara Initialization Failed\n\nApplication must Exit";
const char* const kProcessFailed =
    "   DirureVuviZiduvara Processing Failed\n\nApplication must Exit";
const char* const kOwnInputNotBuilt =
    "The tracking application's own video input and debug view are not built in this program; "
    "frames must be handed in\n";
const char* const kNoFrameBuffers = "Unable to allocate the %dx%d processing frames\n";
const char* const kObjectsRebuilt = "%d tracked objects made again from the tracking context\n";
constexpr int32_t kMessageUnableToRead = 102;
constexpr int32_t kSilentHostMode = 3;
// A fault ends the process; its code tells the parent it failed.
constexpr int kFaultExitCode = 3;

std::mutex g_profilerLock;
int g_profilerUsers = 0;
bool g_profilerCreated = false;

}  // namespace

TrackingApp::TrackingApp() : m_context(std::make_unique<vucTrackingContext>()) {
  RegisterCommands();
  std::lock_guard<std::mutex> guard(g_profilerLock);
  // The applications share the profiler: the first creates it unless the
  // program already made one, the last one out destroys what they created.
  if (g_profilerUsers++ == 0) g_profilerCreated = !vucProfiler::Instance();
  if (g_profilerCreated && !vucProfiler::Instance()) vucProfiler::Create();
}

TrackingApp::~TrackingApp() {
  m_trackingManager.reset();
  if (m_ownsStatistics) vucTrackerStatistics::Destroy();
  std::lock_guard<std::mutex> guard(g_profilerLock);
  if (--g_profilerUsers == 0 && g_profilerCreated) vucProfiler::Destroy();
}

void TrackingApp::RegisterCommands() { RegisterTrackingCommands(*this); }

int32_t TrackingApp::GetIntCommand(const std::string& command) {
  std::string answer;
  ExecuteGetCommand(command, answer);
  int value = 0;
  return StringToInt(answer.c_str(), value, true) ? value : 0;
}

double TrackingApp::GetFloatCommand(const std::string& command) {
  std::string answer;
  ExecuteGetCommand(command, answer);
  float value = 0;
  return StringToFloat(answer.c_str(), value, true) ? value : 0.0;
}

bool TrackingApp::GetBoolCommand(const std::string& command) {
  std::string answer;
  ExecuteGetCommand(command, answer);
  bool value = false;
  return ParseBoolText(answer, value, true) && value;
}

bool TrackingApp::ReadObjectResult(int32_t i, vusTrackedObjectResult& result) const {
  const vucRUD_ObjectTracking* object = m_trackingManager ? m_trackingManager->GetObject(i) : nullptr;
  if (!object) return false;
  result = vusTrackedObjectResult();
  result.state = object->GetState();
  result.detectedIndex = object->GetDetectedIndex();
  return true;
}

bool TrackingApp::LoadContext(const std::string& path) {
  std::string name = path.empty() ? kDefaultContextFile : path;
  if (path.empty() && TrackingHostMode == kSilentHostMode) return true;
  if (m_context->Load(name)) return true;
  if (TrackingHostMode == kSilentHostMode) return false;
  const char* unableToRead = vucRUD_MessageManager::GetTableText(kMessageUnableToRead);
  if (name != kFallbackContextFile) {
    VU_LOG_WARNING(unableToRead, name.c_str());
    ReportErrorF(kErrorTitle, 0, unableToRead, name.c_str());
    name = kFallbackContextFile;
    if (m_context->Load(name)) return true;
  }
  ReportError(__LINE__, __FILE__, true, VU_CRITICAL_ERROR_CAPTION, unableToRead, name.c_str());
  return false;
}

void TrackingApp::Init(const std::string& path, int32_t channel, bool buildInput, int32_t width,
                       int32_t height) {
  m_runNextFrame = true;
  LoadContext(path);
  m_captureChannel = channel;
  ApplyProcessSettings();
  EnableObjectDetectionOfAutoInitTargets();
  CreateObjects();
  InitVideoInput(buildInput, width, height);
  m_stopped = false;
  m_trackingPaused = false;
}

bool TrackingApp::SafeInit(const std::string& path, int32_t channel, bool buildInput,
                           int32_t width, int32_t height) {
  try {
    Init(path, channel, buildInput, width, height);
  } catch (const vucStructuredException&) {
    ReportFault(kInitFailed);
  }
  return !m_stopped;
}

int TrackingApp::ApplyProcessSettings() {
  const vusRUD_GlobalRecord& global = m_context->GetGlobalConfig()->GetRecord();
  m_trackingEnabled = global.doTrackingInit;
  m_videoFrozen = global.stepByStep;
  vuSrand(global.useFollowingRandomSeed != 0 ? global.useFollowingRandomSeed
                                             : static_cast<uint32_t>(std::time(nullptr)));

  // These apply to the thread that runs Init; refusals are reported, not fatal.
  const vusRUD_ProcessRecord& process = m_context->GetProcessConfig()->GetRecord();
  if (process.cpu >= 0) vucThread::SetCurrentThreadAffinity(process.cpu);
  SetProcessPriorityClass(process.priorityClass);
  vucThread::SetCurrentThreadPriority(process.priority);

  if (!vucTrackerStatistics::Get() && global.globalStatistics) {
    bool created = false;
    vucTrackerStatistics::Create(created, global.globalStatistics, global.advancedStatistics);
    m_ownsStatistics = m_ownsStatistics || created;
    if (vucProfiler* profiler = vucProfiler::Instance())
      profiler->Configure(global.globalPerformances, global.displayPerformances);
  }
  return 0;
}

void TrackingApp::EnableObjectDetectionOfAutoInitTargets() {
  vucMultiTargetConfig* targets = m_context->GetMultiTargetConfig();
  for (int32_t i = 0; i < targets->GetChildCount(); ++i) {
    vucTargetConfig* target = targets->GetTarget(i);
    if (!target) continue;
    const int32_t type = target->GetTargetTracking()->GetRecord().targetType;
    if (type == VU_TARGET_PLANAR_AUTOINIT || type == VU_TARGET_FACE_AUTOINIT)
      target->GetAutoInitialization()->GetRecord().useObjectDetectionForAutoInit = true;
  }
}

void TrackingApp::CreateObjects() {
  vucMultiTargetConfig* targets = m_context->GetMultiTargetConfig();
  m_trackingManager = std::make_unique<vucRUD_ObjectTrackingManager>();
  m_trackingManager->ResetObjects(targets->GetChildCount(), targets->GetRecord().nbMaxTargetToTrack);
}

void TrackingApp::RebuildObjects() {
  if (!m_trackingManager) m_trackingManager = std::make_unique<vucRUD_ObjectTrackingManager>();
  m_trackingManager->CreateObjects(*m_context, m_captureChannel);
  // Frames a host hands in keep their size whatever the context says.
  const vusImageBuffer* frame = m_trackingManager->GetCurrentFrame();
  const bool sized = frame && frame->image && frame->image->width == m_processWidth &&
                     frame->image->height == m_processHeight;
  if (m_processWidth > 0 && m_processHeight > 0 && !sized &&
      !m_trackingManager->AllocateFrames(m_processWidth, m_processHeight))
    VU_LOG_ERROR(kNoFrameBuffers, m_processWidth, m_processHeight);
  VU_LOG_DEBUG(kObjectsRebuilt, m_trackingManager->GetCount());
}

void TrackingApp::ReplaceTrackingManager() {
  m_trackingManager = std::make_unique<vucRUD_ObjectTrackingManager>();
  RebuildObjects();
}

void TrackingApp::InitVideoInput(bool build, int32_t width, int32_t height) {
  if (build) VU_LOG_WARNING("%s", kOwnInputNotBuilt);
  m_processWidth = width;
  m_processHeight = height;
  if (m_trackingManager && !m_trackingManager->AllocateFrames(width, height))
    VU_LOG_ERROR(kNoFrameBuffers, width, height);
}

void TrackingApp::ReportFault(const char* text) {
  WriteTrackingCrashReport(nullptr);
  VU_LOG_WARNING("%s", text);
  ReportErrorF(kErrorTitle, 0, "%s", text);
  m_stopped = true;
}

int TrackingApp::Process(const uint8_t* image) {
  try {
    ProcessFrame(image);
  } catch (const vucStructuredException&) {
    ReportFault(kProcessFailed);
    std::exit(kFaultExitCode);
  }
  return 0;
}

void TrackingApp::ProcessFrame(const uint8_t* image) {
  if (m_stopped || m_trackingPaused) return;
  vucProfiler* profiler = vucProfiler::Instance();
  if (profiler) {
    profiler->NextFrame();
    profiler->Start(vucProfilerSlot_GlobalIdle);
  }
  if (m_runNextFrame && image && m_trackingManager) {
    m_trackingManager->SwapFrames();
    vusImageBuffer* frame = m_trackingManager->GetCurrentFrame();
    IplImage* pixels = frame ? frame->image : nullptr;
    if (pixels && pixels->width == m_processWidth && pixels->height == m_processHeight) {
      for (int32_t row = 0; row < m_processHeight; ++row)
        std::memcpy(pixels->imageData + static_cast<size_t>(row) * pixels->widthStep,
                    image + static_cast<size_t>(row) * m_processWidth,
                    static_cast<size_t>(m_processWidth));
    }
  }
  if (m_videoFrozen) m_runNextFrame = false;
  if (profiler) profiler->Stop(vucProfilerSlot_GlobalIdle);
}
