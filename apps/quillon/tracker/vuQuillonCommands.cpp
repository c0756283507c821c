/*
 * Implements the script commands that quillon adds to the shared tracking commands or answers in
 * its own way. Each body splits its argument text into fields in a fixed order, looks up the
 * target, object or keyframe named by index, and then changes the configuration records, the
 * running tracker or both. Commands that touch the camera or frame size end by reapplying the
 * frame settings, so that the input follows the records. The command list is the shared one with
 * quillon's names inserted, built once, and is registered together with the table of bodies.
 */
#include "apps/quillon/tracker/vuQuillonCommands.h"

#include <cstring>
#include <string>

#include "apps/quillon/engine/vuCameraRecord.h"
#include "apps/quillon/tracker/vuQuillonBinders.h"
#include "apps/quillon/tracker/vuQuillonTrackingApp.h"
#include "core/Config/vuCameraParameters.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuRUD_SubImage.h"

namespace {

const char* const kTrue = "true";
const char* const kFalse = "false";
// Answers of the keyframe queries are capitalised, while SetSubImage answers in lower case; a
// script that compares the text depends on the difference.
const char* const kWordTrue = "True";
const char* const kWordFalse = "False";
// Answer of a get command whose indexes name no target, object or keyframe.
const char* const kErrorAnswer = "error";
const char* const kRefusedIndex = "Script command %s: no target %d or keyframe %d\n";

// Where quillon's own commands go in the shared list: after the named entry.
struct vusInsertion {
  const char* after;
  vusTrackingCommand command;
};
// The rows are applied from top to bottom, so the row for IsAutoInitKeyframe must stay below the
// one that inserts its anchor, IsUseOfflineKeyframeROI.
const vusInsertion kInsertions[] = {
    {"initWithOnlineKfs", {vucTrackingCommandKind::Set, "initWithLastOnlineKf"}},
    {"setBackClippingPlane", {vucTrackingCommandKind::Set, "setWorkingDir"}},
    {"SetKeyframeActivate", {vucTrackingCommandKind::Set, "SetUseOfflineKeyframeROI"}},
    {"ResetCameraCfg", {vucTrackingCommandKind::Set, "SetTDirFile"}},
    {"getDisplayAxis", {vucTrackingCommandKind::Get, "recognitionLevel"}},
    {"IsKeyframeActivated", {vucTrackingCommandKind::Get, "IsUseOfflineKeyframeROI"}},
    {"IsUseOfflineKeyframeROI", {vucTrackingCommandKind::Get, "IsAutoInitKeyframe"}},
};

// The cast is unchecked: these commands may only be registered with an application whose tracking
// app is a QuillonTrackingApp.
QuillonTrackingApp& QuillonApp(vucRUDApplication& app) {
  return static_cast<QuillonTrackingApp&>(CommandApp(app));
}

// Gives the context's live record, so a write through the reference changes the configuration
// itself.
vusRUD_PreProcessingRecord& PreProcessing(TrackingApp& app) {
  return app.GetContext().GetPreProcessingConfig()->GetRecord();
}

vusRUD_SubImageRecord& SubImageRecord(TrackingApp& app) {
  return app.GetContext().GetSubImageConfig()->GetRecord();
}

// VIDEOCAP of the tracking context: the capture size, also when the host
// feeds the frames and no capture channel is open.
const vucVideoCaptureConfig* CaptureConfig(TrackingApp& app) {
  return app.GetContext().GetVideoCaptureSection();
}

// Hands the sub-image the input of the current capture channel, after its record has changed.
// Without a tracking manager there is no window to update.
void UpdateSubImage(TrackingApp& app) {
  if (vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager())
    manager->GetSubImage()->Update(app.GetContext().GetInputContext(app.GetCaptureChannel()));
}

// Keyframe k's description of target t; null (one line on standard error)
// when either is missing.
vusKeyframeDesc* NextKeyframeDesc(vucRUDCommandFields& fields, TrackingApp& app,
                                  const char* command, int32_t* target = nullptr,
                                  int32_t* keyframe = nullptr) {
  // Reads the target first, then the keyframe, from wherever the caller has left the fields; a
  // caller with leading arguments must take those before. Both indexes are handed back even when
  // no description is found.
  int32_t t = -1, k = -1;
  fields.NextInt(t);
  fields.NextInt(k);
  vucTargetConfig* section = CommandTarget(app, t);
  vusKeyframeDesc* desc =
      section && section->GetKeyframeManager() ? section->GetKeyframeManager()->GetKeyframeDesc(k)
                                               : nullptr;
  if (!desc) LogConsoleProgramError(kRefusedIndex, command, t, k);
  if (target) *target = t;
  if (keyframe) *keyframe = k;
  return desc;
}

// ---------------------------------------------------------------- own commands

void initWithLastOnlineKf(std::string arguments, vucRUDApplication& app) {
  int32_t value = 0;
  vucRUDCommandFields(arguments).NextInt(value);
  vucRUD_ObjectTracking* object = CommandObject(CommandApp(app), 0);
  const vusQuillonObjectKind& kind = QuillonObjectKind();
  if (!object || !kind.initWithLastOnlineKf) return;
  if (bool* flag = kind.initWithLastOnlineKf(*object)) *flag = value != 0;
}

void setWorkingDir(std::string arguments, vucRUDApplication& app) {
  QuillonApp(app).SetWorkingDirectory(vucRUDCommandFields(arguments).Next());
}

void launchScenario(std::string arguments, vucRUDApplication& app) {
  QuillonApp(app).LaunchScenario(vucRUDCommandFields(arguments).Next());
}

void SetUseOfflineKeyframeROI(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  vucRUDCommandFields fields(arguments);
  bool onROI = false;
  int32_t t = -1, k = -1;
  fields.NextBool(onROI);
  vusKeyframeDesc* desc = NextKeyframeDesc(fields, tracking, "SetUseOfflineKeyframeROI", &t, &k);
  if (!desc) return;
  // The description is written before anything else because the reload below builds the running
  // keyframes from it.
  desc->computeIpOnRoi = onROI;
  // Auto-initialisation keyframes have no running twin.
  if (k >= CommandTarget(tracking, t)->GetKeyframeManager()->CountNonAutoInitKeyframes()) return;
  vucRUD_ObjectTracking* object = CommandObject(tracking, t);
  if (!object) return;
  if (QuillonObjectKind().setKeyframeROI) QuillonObjectKind().setKeyframeROI(*object, k, onROI);
  // The running keyframes are made again from their descriptions, keyframe k
  // with its new flag, and compute their interest points anew.
  if (QuillonObjectKind().reloadKeyframes)
    QuillonObjectKind().reloadKeyframes(*object, tracking.GetContext(), t);
}

void SetTDirFile(std::string arguments, vucRUDApplication& app) {
  QuillonApp(app).SetCalibrationFile(vucRUDCommandFields(arguments).Next());
}

// Scores keyframe k of object 0 against the current frame. The answer is -1 when there is nothing
// to score, and 0 when the object kind has no scoring function.
void recognitionLevel(std::string arguments, std::string& answer, vucRUDApplication& app) {
  int32_t k = -1;
  vucRUDCommandFields(arguments).NextInt(k);
  vucRUD_ObjectTracking* object = CommandObject(CommandApp(app), 0);
  const vucRUD_KeyframesManager* keyframes = object ? object->GetKeyframesManager() : nullptr;
  // The order of the tests matters: a non-null manager implies a non-null object, so the last term
  // may use the object.
  if (!keyframes || k < 0 || k >= keyframes->GetKeyframeCount() || !object->GetCurrentFrameImage()) {
    AnswerInt(answer, -1);
    return;
  }
  // The interest points are detected first, since the score is to be taken on the current frame's
  // points.
  object->DetectInterestPoints(nullptr, false);
  const vusQuillonObjectKind& kind = QuillonObjectKind();
  AnswerInt(answer, kind.scoreKeyframe ? kind.scoreKeyframe(*object, k) : 0);
}

void IsUseOfflineKeyframeROI(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  const vusKeyframeDesc* desc = NextKeyframeDesc(fields, CommandApp(app), "IsUseOfflineKeyframeROI");
  // Three answers are possible, so a script can tell a missing keyframe from one whose flag is
  // off.
  AnswerText(answer, !desc ? kErrorAnswer : desc->computeIpOnRoi ? kWordTrue : kWordFalse);
}

void IsAutoInitKeyframe(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  const vusKeyframeDesc* desc = NextKeyframeDesc(fields, CommandApp(app), "IsAutoInitKeyframe");
  AnswerText(answer, !desc ? kErrorAnswer : desc->IsAutoInitKeyframe() ? kWordTrue : kWordFalse);
}

// ---------------------------------------------------------------- own behaviour

void activateSubImage(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  vucRUDCommandFields fields(arguments);
  bool enable = false;
  int32_t index = 0;
  fields.NextBool(enable);
  fields.NextInt(index);
  vucRUD_ObjectTrackingManager* manager = tracking.GetTrackingManager();
  vucRUD_SubImage* sub = manager ? manager->GetSubImage() : nullptr;
  vucRUD_ObjectTracking* object = CommandObject(tracking, index);
  // Asking for the state already set ends here, so the image size and focal lengths are not set a
  // second time.
  if (!sub || !object || enable == sub->IsEnabled()) return;
  // The window moves over the frame the video input captured; host-fed
  // frames (no video input) are VIDEOCAP's size.
  if (enable) {
    int32_t width = tracking.GetCaptureWidth(), height = tracking.GetCaptureHeight();
    const vucVideoCaptureConfig* capture = CaptureConfig(tracking);
    // One missing dimension replaces both, which keeps width and height from the same source.
    if ((width <= 0 || height <= 0) && capture) width = capture->width, height = capture->height;
    sub->SetImageSize(width, height);
  }
  // The focal lengths of the object's present pose are set both on switching on and on switching
  // off, before the window changes state.
  const FptProjectionMatrix& pose = object->GetPose();
  object->SetFocal(pose.fx, pose.fy);
  sub->SetEnabled(enable);
}

// Stores the type and, for the two auto-initialising types, switches object detection on too. Fast
// initialisation is then on for a face and off for a planar target; other types leave the
// auto-initialisation record as it was.
void SetObjectType(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(arguments);
  int32_t index = 0, type = 0;
  fields.NextInt(index);
  fields.NextInt(type);
  vucTargetConfig* target = CommandTarget(CommandApp(app), index, "SetObjectType");
  if (!target) return;
  target->GetTargetTracking()->GetRecord().targetType = type;
  if (type != VU_TARGET_PLANAR_AUTOINIT && type != VU_TARGET_FACE_AUTOINIT) return;
  vusRUD_AutoInitializationRecord& autoInit = target->GetAutoInitialization()->GetRecord();
  autoInit.useObjectDetectionForAutoInit = true;
  autoInit.fastInitialization = type == VU_TARGET_FACE_AUTOINIT;
}

// KeyframeFlip types: 1 left to right, 2 top to bottom, 3 both (top to bottom first).
void KeyframeFlip(std::string arguments, vucRUDApplication& app) {
  TrackingApp& tracking = CommandApp(app);
  vucRUDCommandFields fields(arguments);
  int32_t i = -1, k = -1, type = 0;
  fields.NextInt(i);
  fields.NextInt(k);
  fields.NextInt(type);
  const bool upsideDown = type == 2 || type == 3;
  const bool leftRight = type == 1 || type == 3;
  vucRUD_ObjectTracking* object = CommandObject(tracking, i);
  vucRUD_KeyframesManager* keyframes = object ? object->GetKeyframesManager() : nullptr;
  if (vucRUD_Keyframe* running = keyframes ? keyframes->GetKeyframe(k) : nullptr) {
    // The first argument of Flip picks the direction: false for top to bottom, true for left to
    // right.
    if (upsideDown) running->Flip(false, object->GetPlaneWidth(), object->GetPlaneHeight());
    if (leftRight) running->Flip(true, object->GetPlaneWidth(), object->GetPlaneHeight());
  }
  vucTargetConfig* target = CommandTarget(tracking, i);
  vusKeyframeDesc* desc =
      target && target->GetKeyframeManager() ? target->GetKeyframeManager()->GetKeyframeDesc(k)
                                             : nullptr;
  if (desc) {
    // The description is flipped with the plane size of the configuration, the running keyframe
    // with that of the object.
    const vusRUD_TargetTrackingRecord& plane = target->GetTargetTracking()->GetRecord();
    if (upsideDown) desc->Flip(false, plane.planeWidth, plane.planeHeight);
    if (leftRight) desc->Flip(true, plane.planeWidth, plane.planeHeight);
  }
  // Comes last, so that the detectors are configured from the context after its description has
  // been flipped.
  if (vucRUD_PointingDetectionManager* pointing = object ? object->GetPointingDetection() : nullptr) {
    pointing->ClearDetectors();
    pointing->Configure(tracking.GetContext(), i);
  }
}

// Takes the undistort flag, then eight reals: principal point x and y, focal lengths x and y, and
// the four distortion coefficients. Does nothing without an input graph.
void SetDistoParam(std::string arguments, vucRUDApplication& app) {
  QuillonTrackingApp& tracking = QuillonApp(app);
  if (!tracking.GetInputGraph()) return;
  vucRUDCommandFields fields(arguments);
  bool undistort = false;
  double v[8] = {};
  fields.NextBool(undistort);
  for (double& value : v) fields.NextDouble(value);
  vusRUD_PreProcessingRecord& pre = PreProcessing(tracking);
  pre.undistort = undistort;
  if (auto* quillon = dynamic_cast<vucQuillonPreProcessingConfig*>(
          tracking.GetContext().GetPreProcessingConfig()))
    for (int i = 0; i < 4; ++i) quillon->GetDistortion()[i] = v[4 + i];
  if (!tracking.ChangeCamera([&v](vusCameraModel& model) {
        model.principalX = v[0];
        model.principalY = v[1];
        // Each focal length is kept in two places of the model, and both are set together.
        model.parameters[VU_CAMERA_FX] = model.focalX = v[2];
        model.parameters[VU_CAMERA_FY] = model.focalY = v[3];
      }))
    return;
  tracking.ReapplyFrameSettings();
}

// Changes the processing size and scales the camera to match. Going from 640x480 to 320x240 gives
// factors of 0.5 and 0.5.
void SetPreprocessingSize(std::string arguments, vucRUDApplication& app) {
  QuillonTrackingApp& tracking = QuillonApp(app);
  vucRUDCommandFields fields(arguments);
  int32_t width = 0, height = 0;
  bool unused = false;
  fields.NextInt(width);
  fields.NextInt(height);
  // Read but not used; the command accepts a third argument.
  fields.NextBool(unused);
  if (!tracking.GetInputGraph() || width <= 0 || height <= 0) return;
  vusRUD_PreProcessingRecord& pre = PreProcessing(tracking);
  // The old size is the divisor of the scale factors, so it must be positive.
  if (pre.processingWidth <= 0 || pre.processingHeight <= 0) return;

  if (vucRUD_ObjectTrackingManager* manager = tracking.GetTrackingManager())
    manager->ResizeFrames(width, height);
  const double sx = static_cast<double>(width) / pre.processingWidth;
  const double sy = static_cast<double>(height) / pre.processingHeight;
  vusRUD_SubImageRecord& sub = SubImageRecord(tracking);
  // In sub-image mode only the camera centre is scaled; otherwise the whole camera is.
  if (sub.useSubImageMode)
    tracking.RescaleCameraCentre(sx, sy);
  else
    tracking.RescaleCamera(sx, sy);
  // Stored only after the factors were computed from the old size, and before the frame settings
  // are applied again.
  pre.processingWidth = width;
  pre.processingHeight = height;
  tracking.ReapplyFrameSettings();

  if (!sub.useSubImageMode) return;
  // Keep the window inside the captured frame.
  const int32_t captureWidth = tracking.GetCaptureWidth();
  const int32_t captureHeight = tracking.GetCaptureHeight();
  // With a capture width of 1280, a window of 800 at column 600 would end at 1400, so its corner
  // moves back to 480.
  if (captureWidth < width + sub.upperLeftCornerU) sub.upperLeftCornerU = captureWidth - width;
  if (captureHeight < height + sub.upperLeftCornerV) sub.upperLeftCornerV = captureHeight - height;
  UpdateSubImage(tracking);
}

// Registered as a get command: answers whether the sub-image setting was taken.
void SetSubImage(std::string arguments, std::string& answer, vucRUDApplication& app) {
  QuillonTrackingApp& tracking = QuillonApp(app);
  bool enable = false;
  vucRUDCommandFields(arguments).NextBool(enable);
  const vucVideoCaptureConfig* capture = CaptureConfig(tracking);
  const vusRUD_PreProcessingRecord& pre = PreProcessing(tracking);
  if (!capture || capture->width < pre.processingWidth || capture->height < pre.processingHeight ||
      pre.processingWidth <= 0 || pre.processingHeight <= 0) {
    AnswerText(answer, kFalse);
    return;
  }
  vusRUD_SubImageRecord& sub = SubImageRecord(tracking);
  // The focal lengths follow the frame the tracking sees; asking for the mode
  // already on must not scale them twice.
  if (enable != sub.useSubImageMode) {
    // A capture of 1280x720 with processing at 640x360 gives 2 and 2: switching on doubles the
    // focal lengths, switching off halves them again.
    const double sx = static_cast<double>(capture->width) / pre.processingWidth;
    const double sy = static_cast<double>(capture->height) / pre.processingHeight;
    tracking.ChangeCamera([enable, sx, sy](vusCameraModel& model) {
      model.parameters[VU_CAMERA_FX] *= enable ? sx : 1.0 / sx;
      model.parameters[VU_CAMERA_FY] *= enable ? sy : 1.0 / sy;
      model.focalX = model.parameters[VU_CAMERA_FX];
      model.focalY = model.parameters[VU_CAMERA_FY];
    });
  }
  // Set after the camera change, since the test above compares the request with the old mode.
  sub.useSubImageMode = enable;
  UpdateSubImage(tracking);
  tracking.ReapplyFrameSettings();
  HideViewRateTexts(tracking);
  AnswerText(answer, kTrue);
}

// The first function slot is for set commands and the second for get commands, which also fill an
// answer; the unused slot is null.
const vusTrackingCommandBody kQuillonBodies[] = {
    {"initWithLastOnlineKf", initWithLastOnlineKf, nullptr},
    {"setWorkingDir", setWorkingDir, nullptr},
    {"launchScenario", launchScenario, nullptr},
    {"SetUseOfflineKeyframeROI", SetUseOfflineKeyframeROI, nullptr},
    {"SetTDirFile", SetTDirFile, nullptr},
    {"recognitionLevel", nullptr, recognitionLevel},
    {"IsUseOfflineKeyframeROI", nullptr, IsUseOfflineKeyframeROI},
    {"IsAutoInitKeyframe", nullptr, IsAutoInitKeyframe},
    {"activateSubImage", activateSubImage, nullptr},
    {"SetObjectType", SetObjectType, nullptr},
    {"KeyframeFlip", KeyframeFlip, nullptr},
    {"SetDistoParam", SetDistoParam, nullptr},
    {"SetPreprocessingSize", SetPreprocessingSize, nullptr},
    {"SetSubImage", nullptr, SetSubImage},
};

std::vector<vusTrackingCommand> BuildQuillonCommands() {
  size_t count = 0;
  const vusTrackingCommand* shared = TrackingCommands(count);
  std::vector<vusTrackingCommand> list(shared, shared + count);
  for (const vusInsertion& insertion : kInsertions) {
    // The search starts over for each row because an insertion invalidates the iterators, and
    // because an earlier row may have added the anchor.
    auto at = list.begin();
    while (at != list.end() && std::strcmp(at->name, insertion.after) != 0) ++at;
    // A missing anchor puts the command last rather than losing it.
    list.insert(at == list.end() ? at : at + 1, insertion.command);
  }
  return list;
}

}  // namespace

// Built at the first call and kept until the program ends, so the reference and the pointer to its
// data stay valid.
const std::vector<vusTrackingCommand>& QuillonCommands() {
  static const std::vector<vusTrackingCommand> list = BuildQuillonCommands();
  return list;
}

// Registers the merged list with quillon's bodies, after which scripts can call them on this
// application.
void RegisterQuillonCommands(vucRUDApplication& app) {
  const std::vector<vusTrackingCommand>& list = QuillonCommands();
  RegisterCommandList(app, list.data(), list.size(), MakeCommandFamily(kQuillonBodies));
}
