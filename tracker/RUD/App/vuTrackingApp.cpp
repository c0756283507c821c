/*
 * Runs one application's tracking: it loads the context, builds the tracked objects, the video
 * input and the output graph from it, then takes each frame through capture or host copy, tracking
 * and output. Init comes first, since it makes the tracking manager and sets the processing size
 * that the frame calls check against. The manager's two frame buffers are swapped before a
 * captured or copied frame is written, so the last frame stays readable as the previous one.
 * m_stopped and m_trackingPaused drop a frame whole, while m_runNextFrame holds a frozen video.
 * The profiler, picking buffer and frame timer belong to the process, not to one application.
 */
#include "tracker/RUD/App/vuTrackingApp.h"

#include <opencv2/core/types_c.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "core/Base/vuException.h"
#include "core/Base/vuRandom.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Error/vuExceptionManager.h"
#include "core/Error/vuReportErrorF.h"
#include "core/Error/vuStructuredException.h"
#include "core/Error/vuFailureCause.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuClock.h"
#include "core/System/vuFile.h"
#include "core/System/vuSystemInfo.h"
#include "core/System/vuThread.h"
#include "core/Configuration/vuXMLParser.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingCommands.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "tracker/RUD/Tracker/vuRUD_FieldOfView.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "tracker/RUD/Tracker/vuRUD_Picking.h"
#include "video/Input/vuCaptureFrameTimer.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Output/vuGraphOutputManager.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoChannel.h"

namespace {

const char* const kDefaultContextFile = "tracker.xml";
const char* const kFallbackContextFile = "tracker.ini";
const char* const kAppErrorTitle = "ERROR MIRADOR";
const char* const kInitFailed = "   DirureVuviZiduvara Initialization Failed\n\nApplication must Exit";
const char* const kProcessFailed =
    "   DirureVuviZiduvara Processing Failed\n\nApplication must Exit";
const char* const kClockNotValid =
    "ERROR : on clock initialization : videocapture configuration not valid";
const char* const kNoFrameBuffers = "Unable to allocate the %dx%d processing frames\n";
const char* const kHostFrameRefused =
    "Host frame %dx%d refused: the tracking processes %dx%d frames\n";
constexpr int32_t kMessageUnableToOpenCapture = 101;
constexpr int32_t kMessageUnableToRead = 102;
constexpr int32_t kSilentHostMode = 3;
// A fault ends the process; its code tells the parent it failed, as every
// program's end after a failure it reports does.
constexpr int kAppFaultExitCode = 1;

// Guards the two values below. The created flag is decided when the count leaves 0 and then holds
// for all the applications that join until it is back at 0.
std::mutex g_profilerLock;
int g_profilerUsers = 0;
bool g_profilerCreated = false;

}  // namespace

TrackingApp::TrackingApp() : TrackingApp(std::make_unique<vucTrackingContext>()) {}

TrackingApp::TrackingApp(std::unique_ptr<vucTrackingContext> context)
    : m_context(std::move(context)) {
  RegisterCommands();
  AllocPickingBuffer();  // process-wide: the first application's stays
  // Process-wide: the first application makes it, the others keep it, and
  // any application's destruction frees it (a tick without it does nothing).
  CreateCaptureFrameTimer();
  std::lock_guard<std::mutex> guard(g_profilerLock);
  // The applications share the profiler: the first creates it unless the
  // program already made one, the last one out destroys what they created.
  if (g_profilerUsers++ == 0) g_profilerCreated = !vucProfiler::Instance();
  // Tested by every application, not just the first, so a shared profiler destroyed in the
  // meantime is made again.
  if (g_profilerCreated && !vucProfiler::Instance()) vucProfiler::Create();
}

TrackingApp::~TrackingApp() {
  m_inputGraph.reset();
  m_outputGraph.reset();
  m_trackingManager.reset();
  // Freed even when other applications remain; their pickers then keep
  // pictures of their own.
  FreePickingBuffer();
  // Set only when this application's own Create call made the statistics; one that found them in
  // place leaves them alone.
  if (m_ownsStatistics) vucTrackerStatistics::Destroy();
  {
    std::lock_guard<std::mutex> guard(g_profilerLock);
    // The decrement stands first so that it runs for every application. With two of them the count
    // goes from 2 to 1, then to 0, and only the second destruction frees the profiler.
    if (--g_profilerUsers == 0 && g_profilerCreated) vucProfiler::Destroy();
  }
  DestroyCaptureFrameTimer();
}

void TrackingApp::RegisterCommands() { RegisterTrackingCommands(*this); }

// The get commands answer in text, so the typed readers run the command and parse its answer. The
// value starts at 0, which the caller gets when the parse writes nothing.
int32_t TrackingApp::GetIntCommand(const std::string& command) {
  std::string answer;
  ExecuteGetCommand(command, answer);
  // The value read stands even when the strict check fails ("12abc" is 12).
  int value = 0;
  StringToInt(answer.c_str(), value, true);
  return value;
}

double TrackingApp::GetFloatCommand(const std::string& command) {
  std::string answer;
  ExecuteGetCommand(command, answer);
  // Parsed in single precision and widened on return: an answer of 0.1 comes back as about
  // 0.1000000015, so callers should not compare it exactly with a double.
  float value = 0;
  StringToFloat(answer.c_str(), value, true);
  return value;
}

bool TrackingApp::GetBoolCommand(const std::string& command) {
  std::string answer;
  ExecuteGetCommand(command, answer);
  bool value = false;
  ParseBoolText(answer, value, true);
  return value;
}

// Returns false and leaves the result untouched when there is no manager or no object i.
bool TrackingApp::ReadObjectResult(int32_t i, vusTrackedObjectResult& result) const {
  vucRUD_ObjectTracking* object = m_trackingManager ? m_trackingManager->GetObject(i) : nullptr;
  if (!object) return false;
  // Cleared first, because pointedObject is written only for an object with pointing detection; a
  // reused result would otherwise keep the value of the object read before.
  result = vusTrackedObjectResult();
  result.state = object->GetState();
  result.detectedIndex = object->GetDetectedIndex();
  if (const vucRUD_PointingDetectionManager* pointing = object->GetPointingDetection())
    result.pointedObject = pointing->GetPointedArea();
  const FptProjectionMatrix& pose = object->GetPose();
  // The byte counts are those of the result's arrays, so R and T must keep the same element type
  // and layout in both structures.
  std::memcpy(result.R, pose.R, sizeof result.R);
  std::memcpy(result.T, pose.T, sizeof result.T);
  return true;
}

bool TrackingApp::LoadContext(const std::string& path) {
  std::string name = path.empty() ? kDefaultContextFile : path;
  // In this mode an empty path succeeds without reading a file, so the default name is not tried,
  // and neither is the fallback.
  if (TrackingHostMode == kSilentHostMode) {
    // Silent: the host's set-up stays as it is when the file cannot be loaded.
    return path.empty() || m_context->LoadOrKeep(name);
  }
  if (LoadContextFile(name)) return true;
  // The file named is the one the user must mend, whatever the fallback's
  // fate: the end of the run reports its cause.
  const std::string cause = FailureCause();
  const std::string message = RUD_Message(kMessageUnableToRead);
  // Used as the format that takes the file name in the reports below; message has to live as long
  // as this pointer.
  const char* unableToRead = message.c_str();
  // If "a.xml" cannot be loaded, it is reported and the fallback is tried; if that fails too, the
  // last report names the fallback while the cause kept is that of "a.xml". When the name already
  // is the fallback, it is not loaded twice.
  if (name != kFallbackContextFile) {
    VU_LOG_WARNING(unableToRead, name.c_str());
    ReportErrorF(kAppErrorTitle, 0, unableToRead, name.c_str());
    name = kFallbackContextFile;
    if (LoadContextFile(name)) return true;
    SetFailureCause(cause);
  }
  ReportError(__LINE__, __FILE__, true, VU_CRITICAL_ERROR_CAPTION, unableToRead, name.c_str());
  return false;
}

bool TrackingApp::LoadContextFile(const std::string& name) { return m_context->Load(name); }

// The order of the steps matters. The channel, the run size and the auto-init flags must be in the
// context before CreateObjects reads it, and the seed is set before objects are made. The detector
// counts come from the new objects, and the output graph is built last, once the sub-image knows
// its size.
void TrackingApp::Init(const std::string& path, int32_t channel, bool buildInput, int32_t width,
                       int32_t height) {
  m_runNextFrame = true;
  // Cleared before the load, so a size set by an earlier Init does not carry over into a run that
  // builds its own input.
  m_context->SetRunProcessingSize(0, 0);
  LoadContext(path);
  // The host's frames set the processing size of the run: the targets'
  // cameras are rescaled to it, whatever size the file names (and keeps).
  if (!buildInput && width > 0 && height > 0) m_context->SetRunProcessingSize(width, height);
  m_captureChannel = channel;
  m_context->SetCaptureChannel(channel);
  InitClock();
  ApplyProcessSettings();
  EnableObjectDetectionOfAutoInitTargets();
  CreateObjects();
  StoreDetectorCounts();
  InitVideoInput(buildInput, width, height);
  InitDebugView(*this, buildInput);
  UpdateCameraFov();
  m_stopped = false;
  m_trackingPaused = false;
}

// Only a structured exception becomes a false return; an exception of another type goes on to the
// caller. Init clears m_stopped at its very end and ReportFault sets it, so the flag tells which
// way the call went.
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
  // A configured seed of 0 means the current time is used, so two runs differ. The seed really
  // used is kept and announced, which lets a run be repeated by configuring that number.
  m_seedUsed = global.useFollowingRandomSeed != 0 ? global.useFollowingRandomSeed
                                                 : static_cast<uint32_t>(std::time(nullptr));
  vuSrand(m_seedUsed);
  SeedApplied(m_seedUsed);

  ApplyProcessPriorities(m_context->GetProcessConfig()->GetRecord());

  // The profiler is configured only in this branch: an application that finds the statistics
  // already there leaves the profiler's settings as they are.
  if (!vucTrackerStatistics::Get() && global.globalStatistics) {
    bool created = false;
    vucTrackerStatistics::Create(created, global.globalStatistics, global.advancedStatistics);
    // Ownership once gained is kept; clearing it in a later call that creates nothing would make
    // the destructor leave the statistics behind.
    m_ownsStatistics = m_ownsStatistics || created;
    if (vucProfiler* profiler = vucProfiler::Instance())
      profiler->Configure(global.globalPerformances, global.displayPerformances);
  }
  return 0;
}

// A negative cpu leaves the thread's affinity as it was. The priority class acts on the whole
// process, the other two settings on the calling thread only.
void TrackingApp::ApplyProcessPriorities(const vusRUD_ProcessRecord& process) {
  // These apply to the thread that runs Init; refusals are reported, not fatal.
  if (process.cpu >= 0) vucThread::SetCurrentThreadAffinity(process.cpu);
  SetProcessPriorityClass(ProcessClassCode(process.priorityClass));
  vucThread::SetCurrentThreadPriority(process.priority);
}

// Overrides the loaded value in memory for the two auto-init target types, since these need
// detection whatever the file says; other types keep their setting. It has to run before
// CreateObjects, which reads these sections.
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

// The clock is set up once; later calls return before they look at the video channel.
void TrackingApp::InitClock() {
  if (ClockIsInitialised()) return;
  const vucVideoCaptureConfig* capture = VideoChannelGetConfig(m_captureChannel);
  // Written as a negated comparison so that a rate that is not a number is refused along with 0
  // and negative ones, before the division below. A rate of 25 gives a period of 0.04.
  if (!capture || !(capture->rate > 0.0f)) throw vucException(kClockNotValid);
  ClockInit(m_context->GetPreProcessingConfig()->GetRecord().clockAccuracy, 1.0 / capture->rate);
}

// The one place where a manager is made: first creation, rebuilding and replacement all go through
// it.
std::unique_ptr<vucRUD_ObjectTrackingManager> TrackingApp::NewTrackingManager() {
  return std::make_unique<vucRUD_ObjectTrackingManager>();
}

void TrackingApp::CreateObjects() {
  // The old output graph was built for the previous objects, so it goes first; UpdateCameraFov
  // builds the next one. The frame buffers go with the old manager, which is why InitVideoInput
  // must follow.
  m_outputGraph.reset();
  m_trackingManager = NewTrackingManager();
  m_trackingManager->CreateObjects(*m_context, m_captureChannel);
}

void TrackingApp::StoreDetectorCounts() {
  vucMultiTargetConfig* targets = m_context->GetMultiTargetConfig();
  for (int32_t i = 0; i < targets->GetChildCount(); ++i) {
    vucTargetConfig* target = targets->GetTarget(i);
    if (!target) continue;
    const vucObjectDetectionManager* detection =
        m_trackingManager ? m_trackingManager->GetObjectDetectionManager(i) : nullptr;
    // Writes 0 for a target without detection, so a count from earlier objects does not linger in
    // the record.
    target->GetAutoInitialization()->GetRecord().detectorCount =
        detection ? detection->GetDetectorCount() : 0;
  }
}

void TrackingApp::UpdateCameraFov() {
  ComputeFov(-1);
  RebuildOutputGraph();
}

// A negative count, or one above the number of objects, means all of them: with 3 objects, -1 and
// 7 both give 3, while 2 updates the first two.
void TrackingApp::ComputeFov(int32_t count) {
  vucRUD_SubImage* subImage = m_trackingManager ? m_trackingManager->GetSubImage() : nullptr;
  // With the sub-image on, the angles are taken over the full image it is cut from, not over the
  // camera's own size.
  const bool useSubImage = subImage && subImage->IsEnabled();
  const int32_t objects = m_trackingManager ? m_trackingManager->GetCount() : 0;
  if (count < 0 || count > objects) count = objects;
  for (int32_t i = 0; i < count; ++i) {
    vucRUD_ObjectTracking* object = m_trackingManager->GetObject(i);
    const FptProjectionMatrix& camera = object->GetPose();
    const double w = useSubImage ? subImage->GetImageWidth() : camera.width;
    const double h = useSubImage ? subImage->GetImageHeight() : camera.height;
    // A zero focal length gives the formula's limit, 180 degrees.
    object->SetFovX(FieldOfViewDegrees(w, camera.fx));
    object->SetFovY(FieldOfViewDegrees(h, camera.fy));
  }
}

// Leaves no graph when there are no targets or when Build fails; FeedOutputGraph then does nothing
// and tracking goes on without output.
void TrackingApp::RebuildOutputGraph() {
  m_outputGraph.reset();
  const vucMultiTargetConfig* targets = m_context->GetMultiTargetConfig();
  if (targets->GetChildCount() <= 0) return;
  vusRUD_OutputContext output;
  output.network = &m_context->GetNetworkConfig()->GetRecord();
  output.jitterCompensation = m_context->GetFilteringConfig()->GetRecord().jitterCompensation;
  output.shakeCompensation = m_context->GetFilteringConfig()->GetRecord().shakeCompensation;
  output.configFile = m_context->GetFileName();
  for (int32_t i = 0; i < targets->GetChildCount(); ++i) {
    const vucTargetConfig* target = targets->GetTarget(i);
    // A missing target still gets an empty name, so that name i stays in step with target i.
    output.targetNames.push_back(target ? target->GetRecord().targetName : std::string());
  }
  vusRUD_OutputSubImage outputSubImage;
  FillOutputSubImage(outputSubImage);
  m_outputGraph = std::make_unique<vucRUD_GraphOutputManager>();
  if (!m_outputGraph->Build(output, nullptr, &outputSubImage)) m_outputGraph.reset();
}

// Without a sub-image the structure keeps the values the caller gave it, here its defaults.
void TrackingApp::FillOutputSubImage(vusRUD_OutputSubImage& out) const {
  const vucRUD_SubImage* subImage = m_trackingManager ? m_trackingManager->GetSubImage() : nullptr;
  if (!subImage) return;
  out.enabled = subImage->IsEnabled();
  out.imageWidth = subImage->GetImageWidth();
  out.imageHeight = subImage->GetImageHeight();
  out.cellWidth = subImage->GetCellWidth();
  out.cellHeight = subImage->GetCellHeight();
  out.invertU = subImage->IsInvertU();
  out.invertV = subImage->IsInvertV();
  out.absoluteMinU = subImage->m_iAbsoluteMinU;
  out.absoluteMinV = subImage->m_iAbsoluteMinV;
}

// Makes the objects again from the present context but keeps the manager and the input graph. It
// then brings the frames, the fields of view and the output graph back in line with the new
// objects.
void TrackingApp::RebuildObjects() {
  if (!m_trackingManager) m_trackingManager = NewTrackingManager();
  m_trackingManager->CreateObjects(*m_context, m_captureChannel);
  StoreDetectorCounts();
  vucRUD_SubImage* subImage = m_trackingManager->GetSubImage();
  // Done here because InitVideoInput sets the sub-image's size only when it builds the input, and
  // below it is called without building.
  if (m_inputGraph && subImage && subImage->IsEnabled())
    subImage->SetImageSize(m_captureWidth, m_captureHeight);
  // The frames keep the processing size, whatever the context says.
  if (m_processWidth > 0 && m_processHeight > 0)
    InitVideoInput(false, m_processWidth, m_processHeight);
  UpdateCameraFov();
}

// Lighter than RebuildObjects: the frames, the fields of view and the output graph are left as
// they are, and without a manager nothing happens.
void TrackingApp::RecreateObjects() {
  if (!m_trackingManager) return;
  m_trackingManager->CreateObjects(*m_context, m_captureChannel);
  StoreDetectorCounts();
}

// The new manager gets its frame buffers through RebuildObjects, provided a processing size is
// already known.
void TrackingApp::ReplaceTrackingManager() {
  m_trackingManager = NewTrackingManager();
  RebuildObjects();
}

// When the input is built, its graph decides the processing size and the width and height passed
// in are ignored; otherwise they are the host's frame size and are taken as given.
void TrackingApp::InitVideoInput(bool build, int32_t width, int32_t height) {
  if (build) {
    m_inputGraph = std::make_unique<vucRUD_GraphInputManager>();
    m_inputGraph->Build(m_context->GetInputContext(m_captureChannel));
    m_captureWidth = m_inputGraph->GetCaptureWidth();
    m_captureHeight = m_inputGraph->GetCaptureHeight();
    width = m_inputGraph->GetProcessWidth();
    height = m_inputGraph->GetProcessHeight();
  }
  // Remembered for later: host frames are checked against this size, and RebuildObjects allocates
  // with it again.
  m_processWidth = width;
  m_processHeight = height;
  if (build) {
    m_ready = true;
    vucRUD_SubImage* subImage = m_trackingManager ? m_trackingManager->GetSubImage() : nullptr;
    if (subImage && subImage->IsEnabled()) subImage->SetImageSize(m_captureWidth, m_captureHeight);
    if (m_captureWidth == 0 || m_captureHeight == 0 || width == 0 || height == 0)
      ReportError(__LINE__, __FILE__, true, VU_CRITICAL_ERROR_CAPTION, "%s",
                  RUD_Message(kMessageUnableToOpenCapture).c_str());
  }
  // The frames the tracker reads have the processing size.
  vusImageBuffer* frame = m_trackingManager ? m_trackingManager->GetCurrentFrame() : nullptr;
  // Buffers are allocated only when there is none or its size differs, so a call with an unchanged
  // size keeps the pictures already held.
  if (m_trackingManager && (!frame || frame->GetWidth() != width || frame->GetHeight() != height) &&
      !m_trackingManager->AllocateFrames(width, height))
    LogConsoleError(kNoFrameBuffers, width, height);
}

void TrackingApp::ReplaceInputGraph() {
  // The assignment destroys the old graph before Build runs, so the old one is gone when the new
  // one opens its input. The stored capture and processing sizes do not change.
  m_inputGraph = std::make_unique<vucRUD_GraphInputManager>();
  m_inputGraph->Build(m_context->GetInputContext(m_captureChannel));
}

void TrackingApp::ReportFault(const char* text) {
  // The program's crash report: the core one, or the tracking one in quillon.
  GuardCrashReport(nullptr);
  VU_LOG_WARNING("%s", text);
  ReportErrorF(kAppErrorTitle, 0, "%s", text);
  // From here on ProcessFrame returns at once, until a new Init clears the flag.
  m_stopped = true;
}

// Does not return. std::exit runs the destructors of static objects but not those of objects on
// the stack, so an application held there is not destroyed.
void TrackingApp::ExitOnFault(const char* text) {
  ReportFault(text);
  std::exit(kAppFaultExitCode);
}

int TrackingApp::Process(const uint8_t* image) {
  Process(image, m_processWidth, m_processHeight);
  return 0;
}

// Returns -1 only for a host frame that was refused; a frame skipped because tracking is paused or
// stopped gives 0. A null image asks for the next frame of the application's own input.
int TrackingApp::Process(const uint8_t* image, int32_t width, int32_t height) {
  bool accepted = true;
  try {
    accepted = ProcessFrame(image, width, height);
  } catch (const vucStructuredException&) {
    ExitOnFault(kProcessFailed);
  }
  return accepted ? 0 : -1;
}

// The host writes its pixels straight into the returned buffer, then calls ProcessHostFrame, which
// swaps it in without a copy. The two buffers trade places at each frame, so both must have the
// processing size, or null is returned. The buffer stays the manager's, and its rows are widthStep
// bytes apart.
IplImage* TrackingApp::NextHostFrame() {
  // The buffer the next swap makes current: the frame before the last one.
  if (!m_trackingManager) return nullptr;
  vusImageBuffer* frame = m_trackingManager->GetPreviousFrame();
  vusImageBuffer* other = m_trackingManager->GetCurrentFrame();
  IplImage* pixels = frame ? frame->image : nullptr;
  if (!pixels || pixels->width != m_processWidth || pixels->height != m_processHeight ||
      !other || !other->image || other->image->width != m_processWidth ||
      other->image->height != m_processHeight)
    return nullptr;
  return pixels;
}

int TrackingApp::ProcessHostFrame() {
  try {
    // The last argument says the pixels are already in the manager's buffer; without it the null
    // image would start a capture.
    ProcessFrame(nullptr, m_processWidth, m_processHeight, true);
  } catch (const vucStructuredException&) {
    ExitOnFault(kProcessFailed);
  }
  return 0;
}

bool TrackingApp::ProcessFrame(const uint8_t* image, int32_t width, int32_t height,
                               bool hostFilled) {
  if (m_stopped || m_trackingPaused) return true;
  if (vucProfiler* profiler = vucProfiler::Instance()) profiler->NextFrame();
  if (vucTrackerStatistics* statistics = vucTrackerStatistics::Get()) statistics->BeginFrame();
  vucProfiler* profiler = vucProfiler::Instance();
  if (profiler) profiler->Start(vucProfilerSlot_GlobalIdle);
  // In a frozen video the flag drops after each frame, so later calls neither swap, track nor feed
  // the output until it is raised again.
  if (m_runNextFrame && m_trackingManager) {
    if (hostFilled) {
      m_trackingManager->SwapFrames();
    } else if (!image) {
      // False has two causes: the video ended, which sets m_stopped, or there is no input graph,
      // which does not. Only in the second case is the idle slot closed here.
      if (!TakeFrame()) {
        // The end of the video returns with its timers running.
        if (!m_stopped && profiler) profiler->Stop(vucProfilerSlot_GlobalIdle);
        return true;
      }
    } else {
      // Both frame buffers have the processing size (SwapFrames exchanges them);
      // one of another size would be tracked stale.
      auto fits = [this](const vusImageBuffer* buffer) {
        return buffer && buffer->image && buffer->image->width == m_processWidth &&
               buffer->image->height == m_processHeight;
      };
      // Checked before the swap, so a refused frame, say 1280x720 against 640x480, leaves both
      // buffers as they were.
      if (width != m_processWidth || height != m_processHeight ||
          !fits(m_trackingManager->GetCurrentFrame()) ||
          !fits(m_trackingManager->GetPreviousFrame())) {
        LogConsoleError(kHostFrameRefused, width, height, m_processWidth, m_processHeight);
        if (profiler) profiler->Stop(vucProfilerSlot_GlobalIdle);
        return false;
      }
      m_trackingManager->SwapFrames();
      IplImage* pixels = m_trackingManager->GetCurrentFrame()->image;
      // Copied row by row because the buffer's rows may be padded while the host's are packed at
      // one byte per pixel. With a width of 642 and a widthStep of 644, row 1 starts at byte 644
      // in the buffer but at 642 in the source.
      for (int32_t row = 0; row < m_processHeight; ++row)
        std::memcpy(pixels->imageData + static_cast<size_t>(row) * pixels->widthStep,
                    image + static_cast<size_t>(row) * m_processWidth,
                    static_cast<size_t>(m_processWidth));
    }
    // With tracking switched off the frame is still swapped in and the output still fed, with the
    // state the objects already have.
    if (m_trackingEnabled) m_trackingManager->ProcessFrame(-1);
    FeedOutputGraph();
  }
  if (m_videoFrozen) m_runNextFrame = false;
  if (profiler) profiler->Stop(vucProfilerSlot_GlobalIdle);
  return true;
}

bool TrackingApp::TakeFrame() {
  if (!m_inputGraph) return false;  // a host without frames of its own
  vucProfiler* profiler = vucProfiler::Instance();
  if (profiler) profiler->Start(vucProfilerSlot_CaptureFrame);
  // The scan must come before Run, which is handed the sub-image whose window has just been
  // placed.
  ScanSubImage();
  m_inputGraph->Run(m_trackingManager->GetSubImage());
  m_frameTime = m_inputGraph->GetFrameTime();
  // Tested before the swap, so at the end of the video the last real frame stays the current one.
  if (m_frameTime == -1) {  // end of the video
    m_stopped = true;
    return false;
  }
  if (profiler) profiler->Stop(vucProfilerSlot_CaptureFrame);
  m_trackingManager->SwapFrames();
  // The scope lasts until the function returns, so this slot times just the copy below.
  vucProfilerScope prepare(vucProfilerSlot_PrepareCapturedFrame);
  m_inputGraph->CopyProcessedFrame(m_trackingManager->GetCurrentFrame());
  return true;
}

void TrackingApp::ScanSubImage() {
  vucRUD_SubImage* subImage = m_trackingManager->GetSubImage();
  if (!subImage || !subImage->IsEnabled()) return;
  const int count = m_trackingManager->GetCount();
  if (count == 0) {
    subImage->Scan(false, false, 0, 0, 0, 0, 0, 0);
    return;
  }
  // The first tracked object steers the window, else the first one not off.
  int steering = m_trackingManager->FirstTrackedObject();
  // With no tracked object and states off, searching, searching, this picks object 1; when all are
  // off, object 0 is used.
  for (int i = 0; steering < 0 && i < count; ++i)
    if (m_trackingManager->GetObject(i)->GetState() != VU_RUD_STATE_OFF) steering = i;
  vucRUD_ObjectTracking* object = m_trackingManager->GetObject(steering < 0 ? 0 : steering);
  const vusRUD_Region& region = object->GetRegion();
  subImage->Scan(m_trackingEnabled, object->GetState() == VU_RUD_STATE_TRACKED,
                 object->GetMaxDisparityU(), object->GetMaxDisparityV(), region.x0, region.y0,
                 region.x1, region.y1);
}

void TrackingApp::FeedOutputGraph() {
  const int count = m_trackingManager->GetCount();
  if (!m_outputGraph || count <= 0) return;
  // Made afresh for each frame, so an object without pointing detection or keyframes goes out with
  // the defaults, not with values from an earlier frame.
  std::vector<vusRUD_OutputObject> objects(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const vucRUD_ObjectTracking* object = m_trackingManager->GetObject(i);
    vusRUD_OutputObject& out = objects[static_cast<size_t>(i)];
    // The output pose is read here, whereas ReadObjectResult gives the host the one from GetPose.
    const FptProjectionMatrix& pose = object->GetOutputPose();
    out.state = object->GetState();
    // The position is narrowed to float one value at a time, but the rotation is copied as bytes,
    // so its element type must stay that of pose.R.
    for (int k = 0; k < 3; ++k) out.position[k] = static_cast<float>(pose.T[k]);
    std::memcpy(out.rotation, pose.R, sizeof out.rotation);
    out.principalPoint[0] = pose.cx;
    out.principalPoint[1] = pose.cy;
    out.pageIndex = object->GetDetectedIndex();
    if (const vucRUD_PointingDetectionManager* pointing = object->GetPointingDetection()) {
      out.hasPointingDetection = true;
      out.pointingObjectId = pointing->GetPointedArea();
      pointing->GetActivatedAreas(out.activatedGroups);
    }
    out.fovX = static_cast<float>(object->GetFovX());
    out.fovY = static_cast<float>(object->GetFovY());
    if (const vucRUD_KeyframesManager* keyframes = object->GetKeyframesManager())
      out.keyframeIndex = keyframes->GetSelection().selected;
    out.modelScaleX = object->GetModelScaleX();
    out.modelScaleY = object->GetModelScaleY();
  }
  // Filled again for each frame, because the scan can move the window between frames.
  vusRUD_OutputSubImage subImage;
  FillOutputSubImage(subImage);
  m_outputGraph->Feed(objects.data(), count, &subImage, m_frameTime);
}
