/*
 * Runs quillon's tracking application over the shared one: it selects the kind of tracked object,
 * loads contexts, sets process priorities, rescales the camera and answers keys.
 * QuillonSelectTrackingVariants fills a process-wide table of functions, which has to happen
 * before the tracking manager is made because the manager is chosen by it. An initialisation sets
 * a load mode for its duration, and LoadContext reads that mode to decide how a path is treated.
 * Camera changes are written to the context's camera section first and reach the input, the
 * targets and the objects through ReapplyFrameSettings.
 */
#include "apps/quillon/tracker/vuQuillonTrackingApp.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/tracker/vuCalibrationFile.h"
#include "apps/quillon/tracker/vuQuillonCommands.h"
#include "apps/quillon/tracker/vuQuillonContext.h"
#include "apps/quillon/tracker/vuQuillonTrackedObject.h"
#include "apps/quillon/tracker/vuQuillonTrackingManager.h"
#include "apps/quillon/tracker/vuRUDPathManager.h"
#include "apps/quillon/tracker/vuTrackerMessages.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Error/vuFailureCause.h"
#include "core/Error/vuStructuredException.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "platform/vuPlatformSystem.h"
#include "platform/vuPlatformThread.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/KeyframeRenders/vuKfRender.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/Tracker/vuRUD_FieldOfView.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuTrackerNotices.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Input/vuRUD_VideoCapture.h"

namespace {

// Shared by the whole process and read at the time of use. The optional operations are tested for
// null before they are called, so a kind may leave them out.
vusQuillonObjectKind g_objectKind;

const char* const kScenarioContextFile = "tracker.ini";
const char* const kSeedUsed = "Seed used is: %u.\n";
// Printed by the '?' key. The texts are independent of the switch in HandleShortcut, so a changed
// key has to be changed here as well.
const char* const kHelpLines[] = {
    "******* Accessible keyboard shortcuts ********\n",
    "<space> to freeze the video & the tracking\n",
    "<t> to activate/deactivate the tracking\n",
    "<p> to display interest points related to the current object\n",
    "<k> to display currently used keyframe for the current object\n",
    "<K> to display currently used keyframe correlation information\n",
    "<F> to display previous frame correlation information\n",
    "<i> to display tracking information\n",
    ("<I> to display previous frame correlation information & current keyframe correlation "
     "information\n"),
    "<a> to draw axis referential system\n",
    "<A> to draw auto-initialization information\n",
    "<e> to draw exclusion area (if activated)\n",
    "<B> to draw bounding box and buckets indormation\n",
    "<M> to draw correlation on current image\n",
    "<o> to make and save an online keyframe (.kf format)\n",
    "<u> to activate/deactivate distortion\n",
    "*************************************\n",
};
// The printing keys' texts, on the console.
const char* const kMakingOnlineKeyframe = "Making an online keyframe ... ";
const char* const kDistortionDisabled = "distortion disabled\n";
const char* const kDistortionEnabled = "distortion enabled\n";
// Processing size passed with a scenario's initialisation; the input graph
// gives the real one since the video input is on.
constexpr int32_t kScenarioWidth = 320;
constexpr int32_t kScenarioHeight = 240;
// A scenario opens a capture channel, whereas InitForHost passes -1 because the host feeds the
// frames.
constexpr int32_t kScenarioChannel = 0;
// Folder kind of the panorama and online keyframes ("./" resolved by the
// tracking path manager).
const char* const kLearningFolder = "./";

// quillon's INITIALIZATION keys (and the re-rendering ratio) of target
// `index`, as the tracking context read them.
void ReadQuillonTargetSettings(const vucTrackingContext& context, int index,
                               vusQuillonTargetSettings& settings) {
  // Runs inside each object's Configure through the registered source. Without a target the
  // settings stay as they were passed in, and so do fields not assigned here.
  const vucTargetConfig* target = context.GetMultiTargetConfig()->GetTarget(index);
  if (!target) return;
  const vusRUD_InitializationRecord& init = target->GetInitialization()->GetRecord();
  settings.initTranslationMode = init.initTranslationMode;
  settings.useBucketsForInit = init.useBucketsForInit;
  settings.initWithLastOnlineKf = init.initWithLastOnlineKf;
  settings.initWithPreviouslyTrackedKf = init.initWithPreviouslyTrackedKf;
  settings.useP3PRansacPoseEst = init.useP3PRansacPoseEst;
  settings.fastKFInitialization = init.fastKFInitialization;
  settings.reRenderWinSizeRatio = target->GetTargetTracking()->GetRecord().reRenderWinSizeRatio;
}

// The "P" key: the pose record on the console (translation, camera centre,
// rotation rows).
void PrintPoseRecord(const FptProjectionMatrix& pose) {
  // The nine rotation values are printed row by row but end up on one console line, as only the
  // last call ends it.
  LogConsole("\n%lf %lf %lf\n", pose.T[0], pose.T[1], pose.T[2]);
  LogConsole("%lf %lf %lf \n", pose.C[0], pose.C[1], pose.C[2]);
  LogConsole("%lf %lf %lf ", pose.R[0], pose.R[1], pose.R[2]);
  LogConsole("%lf %lf %lf ", pose.R[3], pose.R[4], pose.R[5]);
  LogConsole("%lf %lf %lf \n", pose.R[6], pose.R[7], pose.R[8]);
}

// Restores the application's load mode on every way out of an initialisation.
class LoadModeScope {
 public:
  // The mode is set for as long as the scope lives, so a LoadContext called during the
  // initialisation sees it.
  LoadModeScope(int32_t& mode, int32_t value) : m_mode(mode) { m_mode = value; }
  // Runs during an exception too. It writes 0 and not the value found at the start, so these
  // scopes must not be nested: the inner one would end the outer one's mode.
  ~LoadModeScope() { m_mode = 0; }
  LoadModeScope(const LoadModeScope&) = delete;
  LoadModeScope& operator=(const LoadModeScope&) = delete;

 private:
  int32_t& m_mode;
};

}  // namespace

void QuillonSetObjectKind(const vusQuillonObjectKind& kind) { g_objectKind = kind; }
const vusQuillonObjectKind& QuillonObjectKind() { return g_objectKind; }

// Call this before the application makes its tracking manager and configures its objects.
// NewTrackingManager looks at the factory when it runs, and an object asks the settings source
// only while it is being configured.
void QuillonSelectTrackingVariants() {
  vusQuillonObjectKind kind;
  kind.factory = &CreateQuillonTrackedObject;
  kind.startPanoramaLearning = &QuillonStartPanoramaLearning;
  kind.isAutomaticLearning = &QuillonIsAutomaticLearning;
  kind.isKeyframesMapMode = &QuillonIsKeyframesMapMode;
  kind.resetKeyframesMap = &QuillonResetKeyframesMap;
  kind.initWithLastOnlineKf = &QuillonInitWithLastOnlineKf;
  kind.scoreKeyframe = &QuillonScoreKeyframe;
  kind.setKeyframeROI = &QuillonSetKeyframeROI;
  kind.reloadKeyframes = &QuillonReloadKeyframes;
  QuillonSetObjectKind(kind);
  SetQuillonTargetSettingsSource(&ReadQuillonTargetSettings);
  SetTrackerNoticesOnStandardOutput(true);
  // The capture module opens its own channel when the context's is not open.
  SetVideoCaptureVariant({/*ownChannelFromSection=*/true});
}

// Keeps the result usable as an index into the table of four nice values: -1 becomes 0 and 7
// becomes 3.
int32_t QuillonProcessClass(int32_t priorityClass) { return std::clamp(priorityClass, 0, 3); }
// Limits the value to the seven steps of the thread table, so that adding 3 gives an index from 0
// to 6: -5 becomes -3, index 0.
int32_t QuillonThreadPriority(int32_t priority) { return std::clamp(priority, -3, 3); }

QuillonTrackingApp::QuillonTrackingApp()
    : TrackingApp(std::make_unique<vucQuillonTrackingContext>()) {
  // The base constructor registered the shared table.
  ClearCommands();
  RegisterCommands();
}

QuillonTrackingApp::~QuillonTrackingApp() = default;

void QuillonTrackingApp::RegisterCommands() { RegisterQuillonCommands(*this); }

std::unique_ptr<vucRUD_ObjectTrackingManager> QuillonTrackingApp::NewTrackingManager() {
  // quillon's state machine needs quillon's objects: without that kind the
  // shared manager runs the shared objects.
  if (g_objectKind.factory == &CreateQuillonTrackedObject) return CreateQuillonTrackingManager();
  auto manager = std::make_unique<vucRUD_ObjectTrackingManager>();
  manager->SetObjectFactory(g_objectKind.factory);
  return manager;
}

// ---------------------------------------------------------------- scenario

void QuillonTrackingApp::SetWorkingDirectory(const std::string& argument) {
  SetReady(false);
  std::string folder = argument;
  // Kind 1 is taken as a file: for "room/a.ini" the context name becomes "a.ini" and the folder
  // the one that holds it. An argument of another kind, or a file that cannot be opened, is used
  // as the folder itself together with the default name.
  if (GetPathKind(argument) == 1 && FileOpensForReading(argument)) {
    GetFullPathFilePart(argument, m_contextFileName);
    GetFullDirectoryPath(argument, folder);
  } else {
    m_contextFileName = kScenarioContextFile;
  }
  // The folder is made current because the context file is afterwards opened by its bare name. A
  // failure is reported with the folder in the text.
  if (!ChangeCurrentDirectory(folder, false)) {
    const std::string text = FormatTrackerMessage(VU_MSG_CANNOT_SET_WORKING_DIRECTORY, folder.c_str());
    ReportError(__LINE__, __FILE__, true, VU_CRITICAL_ERROR_CAPTION, "%s", text.c_str());
  }
}

void QuillonTrackingApp::LaunchScenario(const std::string& folder) {
  // Goes through the command so that a scenario and a typed command take the same path. It has to
  // come first, as it settles the context file name used below.
  ExecuteSetCommand("setWorkingDir;" + folder);
  // The initialisation is done once per application. m_launched is set only after it succeeded, so
  // a launch that threw can be tried again.
  if (!m_launched) {
    if (!SafeInitMode(kScenarioMode, m_contextFileName, kScenarioChannel, true, kScenarioWidth,
                      kScenarioHeight))
      throw vucStructuredException(vucStructuredException::Code_Report);
    m_launched = true;
    SetReady(true);
  }
  vusTrackingViewState& view = GetViewState();
  // Applies the present size again, so that the view is set up after the initialisation, and then
  // queues a pose event.
  SetViewSize(*this, view.viewWidth, view.viewHeight);
  view.QueueEvent(VU_EVENT_POSE);
}

// ---------------------------------------------------------------- initialisation

bool QuillonTrackingApp::SafeInitMode(int32_t mode, const std::string& path, int32_t channel,
                                      bool buildInput, int32_t width, int32_t height) {
  // The scope object has to stay a named local: as a temporary it would end at once, and SafeInit
  // would run with mode 0.
  LoadModeScope scope(m_loadMode, mode);
  return SafeInit(path, channel, buildInput, width, height);
}

void QuillonTrackingApp::InitForHost(const std::string& folderOrFile, int32_t width,
                                     int32_t height) {
  // Program mode takes the default branch of LoadContext, so the shared search for the context
  // applies. Channel -1 and no input graph mean that the frames come from the host.
  LoadModeScope scope(m_loadMode, kProgramMode);
  Init(folderOrFile, -1, false, width, height);
}

bool QuillonTrackingApp::LoadContext(const std::string& path) {
  switch (m_loadMode) {
    case kScenarioMode:
      // The scenario's folder is current already: a name is tried once, and
      // the initialisation goes on whatever the result.
      return path.empty() || LoadContextFile(path);
    default:
      return TrackingApp::LoadContext(path);
  }
}

bool QuillonTrackingApp::LoadContextFile(const std::string& name) {
  // The cast needs no check because the constructor gives the base class a context of exactly this
  // type.
  auto& context = static_cast<vucQuillonTrackingContext&>(GetContext());
  // A missing name goes to the context's own load, whose forms report it
  // (message 102); a folder is loaded through its "tracker.ini".
  if (GetPathKind(name) == 0) return context.Load(name);
  return LoadQuillonTrackingContext(context, name);
}

void QuillonTrackingApp::Init(const std::string& path, int32_t channel, bool buildInput,
                              int32_t width, int32_t height) {
  // The shared initialisation comes first since the manager and its objects, which are looked at
  // next, come out of it.
  TrackingApp::Init(path, channel, buildInput, width, height);
  vucRUD_ObjectTrackingManager* manager = GetTrackingManager();
  vucRUD_ObjectTracking* first = manager ? manager->GetObject(0) : nullptr;
  // Automatic keyframe learning waits for the learning key.
  if (first && g_objectKind.isAutomaticLearning && g_objectKind.isAutomaticLearning(*first))
    SetTrackingEnabled(false);
  ComputeFov(1);
}

void QuillonTrackingApp::UpdateCameraFov() {
  // The fields of view are the first object's, set once by Init.
  RebuildOutputGraph();
}

int QuillonTrackingApp::ApplyProcessSettings() {
  // The report echoes its lines on the console unless the host draws the view.
  const bool logWindow = GetContext().GetGlobalConfig()->GetRecord().logWindow;
  // Set before the shared settings are applied, so that what is reported during that call already
  // follows this choice.
  ErrorManagerSetLogWindow(logWindow && !GetViewState().glContext);
  return TrackingApp::ApplyProcessSettings();
}

void QuillonTrackingApp::ApplyProcessPriorities(const vusRUD_ProcessRecord& process) {
  // Nice values of the four process classes and of thread priorities -3 .. 3;
  // a refusal (raising a priority without the right to) goes unreported.
  static const int kClassNice[] = {0, 19, -10, -20};
  static const int kThreadNice[] = {19, 10, 5, 0, -5, -10, -20};
  uint64_t previousMask = 0;
  // A negative cpu leaves the thread's affinity alone. Other numbers wrap at 32, so 33 selects 1.
  // The earlier mask is received because the call hands it back, but it is not used.
  if (process.cpu >= 0) PlatformSetCurrentThreadAffinity(process.cpu % 32, previousMask);
  // The table is not in rising order: class 1 gives 19, the most yielding value, while class 3
  // gives -20, the most favoured.
  PlatformSetProcessNice(kClassNice[QuillonProcessClass(process.priorityClass)]);
  // Adding 3 turns the priority into an index: -3 reads entry 0 and gives nice 19, 0 reads entry 3
  // and gives 0, and 3 reads entry 6 and gives -20.
  PlatformSetThreadNice(0, kThreadNice[QuillonThreadPriority(process.priority) + 3]);
}

void QuillonTrackingApp::SeedApplied(uint32_t seed) { VU_LOG_WARNING(kSeedUsed, seed); }

// ---------------------------------------------------------------- camera

bool QuillonTrackingApp::ChangeCamera(const std::function<void(vusCameraModel&)>& change) {
  // Reads the camera model, lets the caller alter a copy, writes it back and puts it to use.
  // Without a quillon context or a camera section it answers false and the change is not called.
  auto* context = dynamic_cast<vucQuillonTrackingContext*>(&GetContext());
  vucCameraConfig* section = context ? context->GetCameraSection() : nullptr;
  if (!section) return false;
  vusCameraModel model;
  section->GetModel(model);
  change(model);
  section->SetModel(model);
  // Writing the section alone is not enough; this call makes the context take the new values up.
  context->UseCameraSection();
  return true;
}

void QuillonTrackingApp::RescaleCamera(double sx, double sy) {
  // The focal lengths are held twice in the model, and both places must agree. With sx 0.5, an FX
  // of 800 becomes 400 and is copied to focalX.
  ChangeCamera([sx, sy](vusCameraModel& model) {
    model.parameters[VU_CAMERA_FX] *= sx;
    model.parameters[VU_CAMERA_FY] *= sy;
    model.focalX = model.parameters[VU_CAMERA_FX];
    model.focalY = model.parameters[VU_CAMERA_FY];
  });
  // The centre and size follow in a second round of their own, so the focal lengths are already in
  // use when it starts.
  RescaleCameraCentre(sx, sy);
}

void QuillonTrackingApp::RescaleCameraCentre(double sx, double sy) {
  ChangeCamera([sx, sy](vusCameraModel& model) {
    model.principalX *= sx;
    model.principalY *= sy;
    // The cast cuts off the fraction: a width of 641 scaled by 0.5 gives 320. Scaling back and
    // forth can therefore lose a pixel.
    model.width = static_cast<int32_t>(sx * model.width);
    model.height = static_cast<int32_t>(sy * model.height);
  });
}

void QuillonTrackingApp::ReapplyFrameSettings() {
  // The steps go from the source to its users: input, debug view, target geometry and last the
  // objects, which are configured from what was loaded before. With host-fed frames the channel is
  // negative and there is no input to start again.
  if (GetCaptureChannel() >= 0) InitVideoInput(true, GetProcessWidth(), GetProcessHeight());
  RebuildDebugView(*this);
  vucTrackingContext& context = GetContext();
  const int32_t count = context.GetMultiTargetConfig()->GetChildCount();
  for (int32_t i = 0; i < count; ++i) context.LoadTargetGeometry(i);
  ReconfigureObjects(*this);
}

// Loads a calibration and fits it to the sizes in use. If the load fails, it answers false before
// the camera is rescaled or the frame settings are applied again.
bool QuillonTrackingApp::SetCalibrationFile(const std::string& name) {
  auto* context = dynamic_cast<vucQuillonTrackingContext*>(&GetContext());
  if (!context || !context->LoadCalibrationFile(name)) return false;
  vusCameraModel model;
  context->GetCameraSection()->GetModel(model);
  // PREPROCESSING's size and VIDEOCAP's, also when the host feeds the frames.
  const vusRUD_PreProcessingRecord& pre = context->GetPreProcessingConfig()->GetRecord();
  const int32_t processingWidth = pre.processingWidth;
  const int32_t processingHeight = pre.processingHeight;
  const vucVideoCaptureConfig* capture = context->GetVideoCaptureSection();
  // In sub-image mode only the centre and size are scaled, from processing to capture size, and
  // the focal lengths stay: capture 640 over processing 320 gives a factor of 2. The size tests
  // keep the divisions from meeting a zero.
  if (context->GetSubImageConfig()->GetRecord().useSubImageMode) {
    if (capture && processingWidth > 0 && processingHeight > 0)
      RescaleCameraCentre(static_cast<double>(capture->width) / processingWidth,
                          static_cast<double>(capture->height) / processingHeight);
  } else if (model.width > 0 && model.height > 0) {
    // Here the calibration's own size is brought to the processing size. From 640 by 480 to 320 by
    // 240 both factors are 0.5, so FX 800 becomes 400 and a centre at 320 moves to 160.
    RescaleCamera(static_cast<double>(processingWidth) / model.width,
                  static_cast<double>(processingHeight) / model.height);
  }
  // The rescales do this themselves; the call here covers the case in which the sizes allowed none
  // of them.
  context->UseCameraSection();
  ReapplyFrameSettings();
  return true;
}

// ---------------------------------------------------------------- keyboard

void QuillonTrackingApp::ToggleTracking() {
  // The new value is taken once before the loop, so the objects below are treated alike.
  const bool enabled = !IsTrackingEnabled();
  SetTrackingEnabled(enabled);
  for (int32_t i = 0; i < TrackedObjectCount(*this); ++i) {
    vucRUD_ObjectTracking* object = CommandObject(*this, i);
    // Done for both directions: switched off, an object rests at its keyframe pose, and switched
    // on, it starts from there.
    object->ResetPoseToKeyframe();
    if (!enabled) {
      object->SetState(VU_RUD_STATE_OFF);
      continue;
    }
    // Reset runs only when tracking is switched on. The keyframes map is reset after it, and only
    // for objects in map mode without learning, so a map being learnt is kept.
    object->Reset();
    if (g_objectKind.isKeyframesMapMode && g_objectKind.resetKeyframesMap &&
        g_objectKind.isKeyframesMapMode(*object))
      g_objectKind.resetKeyframesMap(*object);
  }
}

void QuillonTrackingApp::HandleShortcut(int key) {
  vusTrackingViewState& view = GetViewState();
  if (!view.keyboardEnabled) return;
  vucRUD_ObjectTracking* first = CommandObject(*this, 0);
  // Only the low byte of the key picks the case, while the default branch hands on the whole
  // value.
  switch (static_cast<char>(key)) {
    case '?':
      for (const char* line : kHelpLines) LogConsole("%s", line);
      return;
    case 't':
      ToggleTracking();
      return;
    case 'l': {
      if (!first || !g_objectKind.startPanoramaLearning) return;
      std::string folder = kLearningFolder;
      GetContext().GetPathManager()->MakeAbsolute(folder, VUMLTPATH_KEYFRAME);
      // If learning cannot start, tracking stays as it was. On success it is switched on, because
      // Init switches it off for an object that learns, and the objects start by initialising
      // against the new keyframe.
      if (!g_objectKind.startPanoramaLearning(*first, folder)) return;
      SetTrackingEnabled(true);
      for (int32_t i = 0; i < TrackedObjectCount(*this); ++i)
        CommandObject(*this, i)->SetState(VU_RUD_STATE_INIT);
      return;
    }
    case 'L':
      // The flag lies in the first object's keyframes manager and is flipped in place; a null
      // pointer means that the object has no such switch.
      if (first && g_objectKind.initWithLastOnlineKf)
        if (bool* flag = g_objectKind.initWithLastOnlineKf(*first)) *flag = !*flag;
      return;
    case 'i':
      if (vucRUD_DebugView* debugView = DebugView(*this)) {
        vusRUD_DebugViewOptions& options = debugView->Options();
        options.showTexts = !options.showCorrelations;
      }
      return;
    case 'o':
      LogConsole("%s", kMakingOnlineKeyframe);
      MakeOnlineKeyframe(*this, false);
      return;
    case 'u': {
      // Host-fed frames have no input graph to correct them: the line then
      // follows a switch of its own.
      bool enabled = false;
      if (!ToggleDistortion(*this, enabled)) enabled = m_hostFedDistortion = !m_hostFedDistortion;
      LogConsole("%s", enabled ? kDistortionEnabled : kDistortionDisabled);
      return;
    }
    case 'P':
      // Without a pose for the first object the key prints nothing.
      if (const FptProjectionMatrix* pose = ObjectPose(*this, 0)) PrintPoseRecord(*pose);
      return;
    case '5':
      // Only a positive scale goes back to 1.
      if (first) {
        // The two axes are tested separately: scales of 2.5 and 0 become 1 and 0. The event is
        // queued whether or not a scale changed.
        if (first->GetModelScaleX() > 0.0) first->SetModelScaleX(1.0);
        if (first->GetModelScaleY() > 0.0) first->SetModelScaleY(1.0);
        view.QueueEvent(VU_EVENT_SCALE_CHANGED);
      }
      return;
    case 'm':  // the shared view's match counts: no key in this program
    case 'v':
      return;
    default:
      // Keys without a case of their own go to the shared handler. The cases above return before
      // it, so a key handled here does not act twice.
      HandleShortcutKey(*this, key);
  }
}
