// Script commands of the camera and the video input: intrinsics and lens
// distortion (the process-wide CAMERABASE section), processing size, video
// file options, sub-image, pausing of the capture, and (re)starting the
// application on a camera or a tracking context file. Most write a field of a
// configuration section and re-apply it by rebuilding what depends on it.

#include <string>

#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "core/Error/vuStructuredException.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuFile.h"
#include "core/System/vuThread.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuCaptureFrameTimer.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Input/vuRUD_VideoCapture.h"
#include "video/Video/vuVideoChannel.h"

namespace {

// Appended to the text isValidScenarioPath receives, so the caller's text has to bring its own
// trailing separator.
const char* const kScenarioFile = "tracker.ini";
const char* const kTrue = "true";
const char* const kFalse = "false";
// isValidScenarioPath answers with a capital first letter while the other yes/no queries here
// answer in lower case, so a script that compares text sees two spellings; keep the pairs apart.
const char* const kScenarioTrue = "True";
const char* const kScenarioFalse = "False";
// CaptureConfig fills in the command name first and the channel number second; the order of the
// two format fields has to match that call.
const char* const kNoCaptureChannel =
    "Script command %s: capture channel %d has no configuration\n";
// Number under which saveConfig looks up its failure text through RUD_Message.
constexpr int32_t kMessageSaveFailed = 129;
// The host's camera chooser offers this many cameras.
constexpr int32_t kCameraCount = 3;
// Size of the processing frame of a re-initialisation.
constexpr int32_t kInitWidth = 320;
constexpr int32_t kInitHeight = 240;
// Channel that launchScenario and reloadScenario start on; activateCamera takes its channel from
// the arguments instead.
constexpr int32_t kScenarioChannel = 0;

// Hands out the context's own record by reference, so an assignment changes the configuration at
// once. What was already built from it follows only after one of the rebuild calls below.
vusRUD_PreProcessingRecord& PreProcessing(TrackingApp& app) {
  return app.GetContext().GetPreProcessingConfig()->GetRecord();
}

vusRUD_SubImageRecord& SubImageRecord(TrackingApp& app) {
  return app.GetContext().GetSubImageConfig()->GetRecord();
}

vusRUD_RenderingRecord& Rendering(TrackingApp& app) {
  return app.GetContext().GetRenderingConfig()->GetRecord();
}

// The lower-case spelling shared by the yes/no answers here, apart from isValidScenarioPath.
const char* TrueOrFalse(bool value) { return value ? kTrue : kFalse; }

// The capture channel's configuration; null (logged) for a channel without one.
const vucVideoCaptureConfig* CaptureConfig(TrackingApp& app, const char* command) {
  // A negative channel means the host feeds the frames. It is tested before the lookup, so
  // VideoChannelGetConfig is not called with a negative index, and the message then shows that
  // negative number.
  const int32_t channel = app.GetCaptureChannel();
  const vucVideoCaptureConfig* config = channel >= 0 ? VideoChannelGetConfig(channel) : nullptr;
  if (!config) LogConsoleProgramError(kNoCaptureChannel, command, channel);
  return config;
}

// --- re-applying ----------------------------------------------------------------

// Nothing while the host feeds the frames (no capture channel): there is no
// capture to build an input from, and its critical report would end the host.
void RebuildVideoInput(TrackingApp& app) {
  if (app.GetCaptureChannel() < 0) return;
  // The sizes come from the input graph.
  app.InitVideoInput(true, app.GetProcessWidth(), app.GetProcessHeight());
}

void ReloadGeometry(TrackingApp& app) {
  // Reloads the geometry of each target by its position in the multi-target section, 0 to count -
  // 1. The count is read once, before the first load.
  vucTrackingContext& context = app.GetContext();
  const int32_t count = context.GetMultiTargetConfig()->GetChildCount();
  for (int32_t i = 0; i < count; ++i) context.LoadTargetGeometry(i);
}

// Input, view, geometry and objects after a change of the camera or the frame.
void ReapplyFrameSettings(TrackingApp& app) {
  // The input comes first because the processing sizes come from its graph; view, geometry and
  // objects follow. SetSubImage repeats this sequence by hand with one step added, so a change of
  // order here concerns it too.
  RebuildVideoInput(app);
  RebuildDebugView(app);
  ReloadGeometry(app);
  ReconfigureObjects(app);
}

// Raises when the re-initialisation failed (SafeInit has shown it already).
void Reinitialise(TrackingApp& app, const std::string& path, int32_t channel) {
  // The throw also cuts the calling command short: after a failed start neither activateCamera nor
  // launchScenario reaches its SetReady(true) or ActivateView.
  if (!app.SafeInit(path, channel, true, kInitWidth, kInitHeight))
    throw vucStructuredException(vucStructuredException::Code_Report);
}

// What activateCamera and launchScenario do in every case.
void ActivateView(TrackingApp& app) {
  // Applies the view size already stored in the view state again, then queues a pose event. It
  // runs after a fresh start and also when the application was ready before.
  vusTrackingViewState& view = app.GetViewState();
  SetViewSize(app, view.viewWidth, view.viewHeight);
  view.QueueEvent(VU_EVENT_POSE);
}

// --- camera ---------------------------------------------------------------------

void setFxFy(std::string arguments, vucRUDApplication& app) {
  // Both numbers have to parse before anything is applied, so a call with only fx leaves the focal
  // lengths as they were.
  vucRUDCommandFields fields(arguments);
  double fx = 0, fy = 0;
  if (!fields.NextDouble(fx) || !fields.NextDouble(fy)) return;
  // The command carries no object index and works on object 0 alone; when CommandObject yields
  // none, nothing happens.
  if (vucRUD_ObjectTracking* object = CommandObject(CommandApp(app), 0)) object->SetFocal(fx, fy);
}

// Near or far plane of the debug view and of the RENDERING section.
template <void (TrackingApp::*Set)(double)>
void SetClippingPlane(std::string arguments, vucRUDApplication& app) {
  // The setter is a template argument, so front and back plane share this body. The value is
  // parsed as a float and widened to double for the setter: 0.1 arrives as about 0.100000001.
  // Without a debug view the command does nothing.
  TrackingApp& tracking = CommandApp(app);
  float value = 0;
  if (HasDebugView(tracking) && vucRUDCommandFields(arguments).NextFloat(value))
    (tracking.*Set)(value);
}

// Counterpart of SetClippingPlane. Without a debug view the answer string is left as the caller
// passed it.
template <double (TrackingApp::*Get)() const>
void GetClippingPlane(std::string, std::string& answer, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  if (HasDebugView(tracking)) AnswerReal(answer, (tracking.*Get)());
}

// A real of the process-wide camera, by the field's place in the parameter set.
template <double vusCameraParameterSet::*Field>
void GetCameraReal(std::string, std::string& answer, vucRUDApplication&) {
  // Field is a pointer to a member, resolved at compile time, so each row of kBodies gets its own
  // instance. Without a camera section the answer stays untouched.
  if (const vucCameraBaseConfig* camera = GetCameraBaseConfig())
    AnswerReal(answer, camera->parameters.*Field);
}

void ResetCameraCfg(std::string, vucRUDApplication&) {
  // Resets the section only. Unlike SetDistoParam, it does not run ReapplyFrameSettings.
  if (vucCameraBaseConfig* camera = GetCameraBaseConfig()) camera->Reset();
}

void SetDistoParam(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  vucCameraBaseConfig* camera = GetCameraBaseConfig();
  if (!InputGraph(tracking) || !camera) return;
  // Expected order: undistort flag, px, py, fx, fy, width, height, a1, a2. All nine fields are
  // read and the sizes checked before the first write, so a short or malformed call leaves the
  // configuration unchanged.
  vucRUDCommandFields fields(arguments);
  bool undistort = false;
  double v[8];
  if (!fields.NextBool(undistort)) return;
  for (double& value : v)
    if (!fields.NextDouble(value)) return;
  // Sizes truncated to whole pixels; a size no integer holds is refused.
  for (int i = 4; i < 6; ++i)
    if (!(v[i] > -2147483648.0 && v[i] < 2147483648.0)) return;

  // The flag belongs to this application's context, whereas the numbers below go into the camera
  // section shared by the whole process.
  PreProcessing(tracking).undistort = undistort;
  vusCameraParameterSet& p = camera->parameters;
  p.px = v[0];
  p.py = v[1];
  p.fx = v[2];
  p.fy = v[3];
  p.width = static_cast<int32_t>(v[4]);
  p.height = static_cast<int32_t>(v[5]);
  p.a1 = v[6];
  p.a2 = v[7];
  // The command has no fields for p1 and p2. Without this line, values from an earlier
  // configuration would stay in force beside the new a1 and a2.
  p.p1 = p.p2 = 0.0;
  // Must come after the last write to the section, since the rebuild works from the new values.
  ReapplyFrameSettings(tracking);
}

void GetDistoParam(std::string arguments, std::string& answer, vucRUDApplication&) {
  const vucCameraBaseConfig* camera = GetCameraBaseConfig();
  int32_t index = -1;
  if (!vucRUDCommandFields(arguments).NextInt(index) || !camera) return;
  const vusCameraParameterSet& p = camera->parameters;
  // The index selects by this order: 0 is a1, 1 is a2, 2 is p1, 3 is p2. Any other integer answers
  // -1, which a script cannot tell from a coefficient of -1. An index that does not parse, or a
  // missing camera section, gives no answer at all.
  const double coefficients[4] = {p.a1, p.a2, p.p1, p.p2};
  AnswerReal(answer, index >= 0 && index < 4 ? coefficients[index] : -1.0);
}

void GetDistoVideo(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerText(answer, TrueOrFalse(PreProcessing(CommandApp(app)).undistort));
}

// --- processing frame -------------------------------------------------------------

void SetPreprocessingSize(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  vucRUDCommandFields fields(arguments);
  int32_t width = 0, height = 0;
  if (!fields.NextInt(width) || !fields.NextInt(height)) return;
  // Zero and negative sizes are dropped before the manager or the record sees them.
  if (!InputGraph(tracking) || width <= 0 || height <= 0) return;

  // The manager is optional here: without one the new size still goes into the record and the
  // rebuild still runs.
  if (vucRUD_ObjectTrackingManager* manager = tracking.GetTrackingManager())
    manager->ResizeFrames(width, height);
  vusRUD_PreProcessingRecord& pre = PreProcessing(tracking);
  pre.processingWidth = width;
  pre.processingHeight = height;
  ReapplyFrameSettings(tracking);

  // Keep the sub-image inside the captured frame; without a capture
  // configuration there is no frame to keep it in.
  vusRUD_SubImageRecord& sub = SubImageRecord(tracking);
  // The configuration is looked up only in sub-image mode, so that a missing one is not logged as
  // an error when nothing needs it.
  const vucVideoCaptureConfig* capture =
      sub.useSubImageMode ? CaptureConfig(tracking, "SetPreprocessingSize") : nullptr;
  if (capture) {
    // Moves the corner back just far enough for the window to end at the frame's edge. With a
    // capture width of 640, a new width of 320 and a corner at 400, 400 + 320 = 720 exceeds 640,
    // so the corner becomes 320. Rows work the same way.
    if (sub.upperLeftCornerU + width > capture->width) sub.upperLeftCornerU = capture->width - width;
    if (sub.upperLeftCornerV + height > capture->height)
      sub.upperLeftCornerV = capture->height - height;
  }
  // Has to follow the correction above, so that the sub-image is updated after the corner has its
  // final place.
  if (vucRUD_ObjectTrackingManager* manager = tracking.GetTrackingManager())
    manager->GetSubImage()->Update(tracking.GetContext().GetInputContext(tracking.GetCaptureChannel()));
}

void GetProcessingWidth(std::string, std::string& answer, vucRUDApplication& app) {
  // Answers the application's current processing width, not the processingWidth field of the
  // record.
  AnswerInt(answer, CommandApp(app).GetProcessWidth());
}

void GetProcessingHeight(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerInt(answer, CommandApp(app).GetProcessHeight());
}

void SetFrameFlip(std::string, vucRUDApplication& app) {
  // Its two flags change nothing: the flip step takes its mode from the
  // capture configuration, so the rebuild only applies that configuration again.
  TrackingApp& tracking = CommandApp(app);
  if (InputGraph(tracking)) RebuildVideoInput(tracking);
}

void GetFrameFlip(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerInt(answer, CommandApp(app).GetFrameFlip());
}

void SetVideoLoop(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  bool loop = false;
  // The record is written only when an input graph exists and the flag parses; otherwise the old
  // setting stays.
  if (!InputGraph(tracking) || !vucRUDCommandFields(arguments).NextBool(loop)) return;
  PreProcessing(tracking).videoLoop = loop;
  RebuildVideoInput(tracking);
}

void GetVideoLoop(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerText(answer, TrueOrFalse(PreProcessing(CommandApp(app)).videoLoop));
}

void GetVideoRate(std::string, std::string& answer, vucRUDApplication&) {
  // The rate belongs to the capture timer, not to an application, which is why the application
  // argument is unused.
  AnswerReal(answer, GetCaptureFrameRate());
}

void SetFrameSkip(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  bool skip = false;
  if (!vucRUDCommandFields(arguments).NextBool(skip)) return;
  // The record holds a number rather than a bool, and GetFrameSkip tests for exactly 1, so any
  // other stored value reads back as false.
  PreProcessing(tracking).frameSkip = skip ? 1 : 0;
  // While the host feeds the frames this returns at once, and the command has then only stored the
  // setting.
  RebuildVideoInput(tracking);
}

void GetFrameSkip(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerText(answer, TrueOrFalse(PreProcessing(CommandApp(app)).frameSkip == 1));
}

void SetHighQuality(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  bool high = false;
  if (!vucRUDCommandFields(arguments).NextBool(high)) return;
  Rendering(tracking).highQuality = high;
  // Without a tracking manager the choice is only stored in the RENDERING section.
  if (!tracking.GetTrackingManager()) return;
  // Only the graph is new: the sizes, `ready` and the frames stay. Nothing
  // to build while the host feeds the frames.
  if (tracking.GetCaptureChannel() >= 0) tracking.ReplaceInputGraph();
  RebuildDebugView(tracking);
  // The view has just been rebuilt, so its stored size is applied to it again.
  const vusTrackingViewState& view = tracking.GetViewState();
  SetViewSize(tracking, view.viewWidth, view.viewHeight);
}

void GetHighQuality(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerText(answer, TrueOrFalse(Rendering(CommandApp(app)).highQuality));
}

// --- starting ---------------------------------------------------------------------

void activateCamera(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  int32_t channel = 0;
  if (!vucRUDCommandFields(arguments).NextInt(channel)) return;
  // Only an application that is not ready is initialised. On a ready one the channel is parsed but
  // not used, and the command just activates the view again.
  if (!tracking.IsReady()) {
    Reinitialise(tracking, "", channel);
    // A plain camera start leaves tracking off and each object's camera inactive; launchScenario
    // does neither and keeps what the initialisation set up.
    tracking.SetTrackingEnabled(false);
    if (vucRUD_ObjectTrackingManager* manager = tracking.GetTrackingManager())
      for (int32_t i = 0; i < manager->GetCount(); ++i) manager->SetObjectCameraActive(i, false);
    RearmPointingDetectors(tracking);
    // Set last, after tracking, objects and detectors have been put in their starting state.
    tracking.SetReady(true);
  }
  ActivateView(tracking);
}

void launchScenario(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  if (!tracking.IsReady()) {
    // The first field is the path of the tracking context file; activateCamera passes an empty
    // path at this place.
    Reinitialise(tracking, vucRUDCommandFields(arguments).Next(), kScenarioChannel);
    tracking.SetReady(true);
  }
  ActivateView(tracking);
}

void reloadScenario(std::string, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  // Kept as a separate string because SafeInit re-initialises the application whose context
  // supplied the name.
  const std::string path = tracking.GetContext().GetFileName();
  // Runs whether or not the application is ready. It neither sets the ready flag nor activates the
  // view, unlike launchScenario.
  Reinitialise(tracking, path, kScenarioChannel);
}

void getNumberOfCamsAvailable(std::string, std::string& answer, vucRUDApplication&) {
  // A fixed number; no device is probed.
  AnswerInt(answer, kCameraCount);
}

void isValidScenarioPath(std::string arguments, std::string& answer, vucRUDApplication&) {
  // No separator is put between the folder and the file name.
  const std::string path = vucRUDCommandFields(arguments).Next() + kScenarioFile;
  // Only the existence of the file is tested, not its content. For the argument /data/scene the
  // path tested is /data/scenetracker.ini, for /data/scene/ it is /data/scene/tracker.ini.
  AnswerText(answer, FileExists(path) ? kScenarioTrue : kScenarioFalse);
}

void saveConfig(std::string arguments, vucRUDApplication& app) {
  const std::string path = vucRUDCommandFields(arguments).Next();
  // An empty path skips Save and ends in the same message as a failed save. Success is silent.
  if (!path.empty() && CommandApp(app).GetContext().Save(path)) return;
  VU_LOG_INFO("%s", RUD_Message(kMessageSaveFailed).c_str());
}

// --- sub-image --------------------------------------------------------------------

void activateSubImage(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  vucRUDCommandFields fields(arguments);
  bool enable = false;
  int32_t index = 0;
  // Both fields are required, also for switching off. A request for the state the sub-image
  // already has ends at the test below, before anything is rebuilt.
  if (!fields.NextBool(enable) || !fields.NextInt(index)) return;
  vucRUD_ObjectTrackingManager* manager = tracking.GetTrackingManager();
  vucRUD_SubImage* sub = manager ? manager->GetSubImage() : nullptr;
  vucRUD_ObjectTracking* object = CommandObject(tracking, index);
  vucRUD_GraphInputManager* input = InputGraph(tracking);
  // The window is measured against the captured frame: the own input must exist.
  if (!sub || !object || !input || enable == sub->IsEnabled()) return;
  // The frame size is given before the sub-image is enabled; switching off needs no size.
  if (enable) sub->SetImageSize(input->GetCaptureWidth(), input->GetCaptureHeight());
  const FptProjectionMatrix& pose = object->GetPose();
  // Passes the object's current focal lengths back through its own setter, so their values are not
  // changed by the command.
  object->SetFocal(pose.fx, pose.fy);
  sub->SetEnabled(enable);
  // The gray images are released after the switch and before the output is rebuilt.
  input->ReleaseGrayImages();
  RebuildOutput(tracking);
}

void setSubImageStatic(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  int32_t u = 0, v = 0;
  if (!fields.NextInt(u) || !fields.NextInt(v)) return;
  vucRUD_ObjectTrackingManager* manager = CommandApp(app).GetTrackingManager();
  // Without a manager or a sub-image the position is dropped, not remembered for later.
  if (manager && manager->GetSubImage()) manager->GetSubImage()->SetStaticPosition(u, v);
}

// Registered as a get command: answers whether the sub-image setting was taken.
void SetSubImage(std::string arguments, std::string& answer, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  bool enable = false;
  // There are three outcomes: an unreadable flag or a missing capture configuration leaves the
  // answer untouched, a capture frame that is too small answers false, and an accepted setting
  // answers true. True means accepted, not switched on: a successful call with false also answers
  // true.
  if (!vucRUDCommandFields(arguments).NextBool(enable)) return;
  const vucVideoCaptureConfig* capture = CaptureConfig(tracking, "SetSubImage");
  if (!capture) return;
  const vusRUD_PreProcessingRecord& pre = PreProcessing(tracking);
  // The processing frame has to fit into the captured one in both directions. A 640 x 480
  // processing size with a 320 x 240 capture is refused before the record changes.
  if (capture->width < pre.processingWidth || capture->height < pre.processingHeight) {
    AnswerText(answer, kFalse);
    return;
  }
  // Written before the update and the rebuilds below, which are there to apply it.
  SubImageRecord(tracking).useSubImageMode = enable;
  if (vucRUD_ObjectTrackingManager* manager = tracking.GetTrackingManager())
    manager->GetSubImage()->Update(tracking.GetContext().GetInputContext(tracking.GetCaptureChannel()));
  RebuildVideoInput(tracking);
  RebuildDebugView(tracking);
  HideViewRateTexts(tracking);
  ReloadGeometry(tracking);
  ReconfigureObjects(tracking);
  AnswerText(answer, kTrue);
}

void IsSubImageOn(std::string, std::string& answer, vucRUDApplication& app) {
  // Reads the record that SetSubImage writes, not the IsEnabled state of the sub-image object that
  // activateSubImage tests.
  AnswerText(answer, TrueOrFalse(SubImageRecord(CommandApp(app)).useSubImageMode));
}

// --- capture ----------------------------------------------------------------------

void pauseCapture(std::string, vucRUDApplication& app) { CommandApp(app).PauseCapture(); }

void startCapture(std::string, vucRUDApplication& app) { CommandApp(app).ResumeCapture(); }

void absorbDelay(std::string, vucRUDApplication& app) {
  // Pause and resume follow each other directly, with no wait between them.
  CommandApp(app).PauseCapture();
  CommandApp(app).ResumeCapture();
}

void pausePlugin(std::string arguments, vucRUDApplication&) {
  // Blocks the thread that runs the command for the given time. The test for a positive value also
  // guards the cast to unsigned: -1 would become 4294967295 ms, almost 50 days.
  int32_t milliseconds = 0;
  if (vucRUDCommandFields(arguments).NextInt(milliseconds) && milliseconds > 0)
    vucThread::Sleep(static_cast<uint32_t>(milliseconds));
}

// Each row holds the script name, the set body and the get body, with exactly one of the two
// bodies null. The column follows the signature, not the name: SetSubImage sits in the get column
// because it answers. GetCx and GetCy read the fields px and py.
const vusTrackingCommandBody kBodies[] = {
    {"setFxFy", setFxFy, nullptr},
    {"setFrontClippingPlane", SetClippingPlane<&TrackingApp::SetFrontClippingPlane>,
     nullptr},
    {"setBackClippingPlane", SetClippingPlane<&TrackingApp::SetBackClippingPlane>,
     nullptr},
    {"getFrontClippingPlane", nullptr, GetClippingPlane<&TrackingApp::GetFrontClippingPlane>},
    {"getBackClippingPlane", nullptr, GetClippingPlane<&TrackingApp::GetBackClippingPlane>},
    {"activateSubImage", activateSubImage, nullptr},
    {"GetFx", nullptr, GetCameraReal<&vusCameraParameterSet::fx>},
    {"GetFy", nullptr, GetCameraReal<&vusCameraParameterSet::fy>},
    {"GetCx", nullptr, GetCameraReal<&vusCameraParameterSet::px>},
    {"GetCy", nullptr, GetCameraReal<&vusCameraParameterSet::py>},
    {"ResetCameraCfg", ResetCameraCfg, nullptr},
    {"SetDistoParam", SetDistoParam, nullptr},
    {"GetDistoParam", nullptr, GetDistoParam},
    {"GetDistoVideo", nullptr, GetDistoVideo},
    {"SetPreprocessingSize", SetPreprocessingSize, nullptr},
    {"GetProcessingWidth", nullptr, GetProcessingWidth},
    {"GetProcessingHeight", nullptr, GetProcessingHeight},
    {"SetFrameFlip", SetFrameFlip, nullptr},
    {"GetFrameFlip", nullptr, GetFrameFlip},
    {"SetVideoLoop", SetVideoLoop, nullptr},
    {"GetVideoLoop", nullptr, GetVideoLoop},
    {"GetVideoRate", nullptr, GetVideoRate},
    {"SetFrameSkip", SetFrameSkip, nullptr},
    {"GetFrameSkip", nullptr, GetFrameSkip},
    {"SetHighQuality", SetHighQuality, nullptr},
    {"GetHighQuality", nullptr, GetHighQuality},
    {"activateCamera", activateCamera, nullptr},
    {"launchScenario", launchScenario, nullptr},
    {"reloadScenario", reloadScenario, nullptr},
    {"getNumberOfCamsAvailable", nullptr, getNumberOfCamsAvailable},
    {"isValidScenarioPath", nullptr, isValidScenarioPath},
    {"saveConfig", saveConfig, nullptr},
    {"setSubImageStatic", setSubImageStatic, nullptr},
    {"SetSubImage", nullptr, SetSubImage},
    {"IsSubImageOn", nullptr, IsSubImageOn},
    {"pauseCapture", pauseCapture, nullptr},
    {"startCapture", startCapture, nullptr},
    {"absorbDelay", absorbDelay, nullptr},
    {"pausePlugin", pausePlugin, nullptr},
};

}  // namespace

// The one function here visible to other source files; the bodies are reached through this table.
// kBodies has static storage, so it outlives the call.
vusTrackingCommandFamily CameraVideoCommandBodies() { return MakeCommandFamily(kBodies); }
