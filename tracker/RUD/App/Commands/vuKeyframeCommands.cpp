#include <opencv2/core/core_c.h>

#include <string>

#include "core/Log/vuLog.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/PointingDetection/vuRUD_PointingDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "video/Input/vuRUD_GraphInputManager.h"

namespace {

const char* const kKeyframeErrorAnswer = "error";
const char* const kTrueAnswer = "True";
const char* const kFalseAnswer = "False";
const char* const kFlipSuffix = "_flip";
const char* const kNoKeyframeMade = "Object %d made no keyframe of its current frame\n";
const char* const kNoHighQualityInput =
    "No camera frame of the application's video input: keyframe '%s' keeps the processing frame\n";

/// KeyframeFlip modes.
enum : int32_t { kFlipLeftRight = 1, kFlipUpsideDown = 2, kFlipHalfTurn = 3 };

// The target and keyframe two leading index fields name: the keyframe is null
// when either index is out of range or a field holds no number.
struct vusKeyframeRef {
  vucTargetConfig* target = nullptr;
  vucKeyframeConfig* keyframe = nullptr;
  int32_t targetIndex = -1;
  int32_t keyframeIndex = -1;
};

vusKeyframeRef NextKeyframe(vucRUDCommandFields& fields, TrackingApp& app) {
  vusKeyframeRef ref;
  if (!fields.NextInt(ref.targetIndex)) return ref;
  ref.target = CommandTarget(app, ref.targetIndex);
  if (!fields.NextInt(ref.keyframeIndex) || !ref.target) return ref;
  ref.keyframe = ref.target->GetKeyframeManager()->GetKeyframe(ref.keyframeIndex);
  return ref;
}

// A leading boolean field, then the target and keyframe; false when any is refused.
bool NextFlagAndKeyframe(vucRUDCommandFields& fields, TrackingApp& app, bool& flag,
                         vusKeyframeRef& ref) {
  if (!fields.NextBool(flag)) return false;
  ref = NextKeyframe(fields, app);
  return ref.keyframe != nullptr;
}

void AnswerWord(std::string& answer, bool value) {
  AnswerText(answer, value ? kTrueAnswer : kFalseAnswer);
}

// The keyframes manager of object i, or null.
vucRUD_KeyframesManager* RunningKeyframes(TrackingApp& app, int32_t index) {
  const vucRUD_ObjectTracking* object = CommandObject(app, index);
  return object ? object->GetKeyframesManager() : nullptr;
}

// Running keyframe n of object 0, or null.
vucRUD_Keyframe* FirstObjectKeyframe(vucRUDCommandFields& fields, TrackingApp& app) {
  vucRUD_KeyframesManager* keyframes = RunningKeyframes(app, 0);
  int32_t n = 0;
  return keyframes && fields.NextInt(n) ? keyframes->GetKeyframe(n) : nullptr;
}

// ---------------------------------------------------------------------------
// Set commands

// The keyframe's image becomes the current camera frame at capture size,
// undistorted with the process-wide camera rescaled to it and flipped as the
// processing frame is; without a video input of its own the application
// keeps the processing frame.
void TakeHighQualityImage(TrackingApp& app, vusKeyframeDesc& desc) {
  const vucRUD_GraphInputManager* input = app.GetInputGraph();
  if (!input) {
    VU_LOG_WARNING(kNoHighQualityInput, desc.name.c_str());
    return;
  }
  vusCameraParameters camera = ProcessCameraParameters();
  camera.Rescale(input->GetCaptureWidth(), input->GetCaptureHeight());
  vusRUD_DisplayCamera display;
  display.fx = camera.current.fx;
  display.fy = camera.current.fy;
  display.cx = camera.current.px;
  display.cy = camera.current.py;
  IplImage* image = input->MakeDisplayFrame(display);
  if (!image) {
    VU_LOG_WARNING(kNoHighQualityInput, desc.name.c_str());
    return;
  }
  desc.SetImage(image);
  cvReleaseImage(&image);
}

void AddKeyframe(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  if (!fields.NextInt(index)) return;
  const std::string name = fields.Next();
  bool highQuality = false;
  fields.NextBool(highQuality);
  TrackingApp& tracking = CommandApp(app);
  vucTrackingContext& context = tracking.GetContext();
  vucTargetConfig* target = CommandTarget(tracking, index);
  vucRUD_ObjectTracking* object = CommandObject(tracking, index);
  vucRUD_KeyframesManager* keyframes = object ? object->GetKeyframesManager() : nullptr;
  if (!target || !keyframes) return;

  context.LoadTargetGeometry(index);
  object->DetectInterestPoints(nullptr, false);
  const int32_t before = keyframes->GetKeyframeCount();
  object->CreateKeyframeFromCurrentFrame();
  // Only a keyframe made now may become the new section.
  if (keyframes->GetKeyframeCount() <= before) {
    VU_LOG_WARNING(kNoKeyframeMade, index);
    return;
  }
  vucKeyframeManagerConfig* sections = target->GetKeyframeManager();
  vusKeyframeDesc desc;
  keyframes->GetKeyframe(keyframes->GetKeyframeCount() - 1)->ExportDesc(desc);
  desc.mesh = &sections->GetMesh();
  desc.name = name;
  const int32_t type = target->GetTargetTracking()->GetRecord().targetType;
  if (highQuality && (type == VU_TARGET_PLANAR || type == VU_TARGET_PLANAR_AUTOINIT))
    TakeHighQualityImage(tracking, desc);
  if (sections->AddKeyframe(desc) < 0) return;
  keyframes->Configure(*target, context.GetTrackingCamera(), keyframes->GetWidth(),
                       keyframes->GetHeight());
  object->RefreshKeyframePoints();
}

void RemoveKeyframe(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& tracking = CommandApp(app);
  const vusKeyframeRef ref = NextKeyframe(fields, tracking);
  if (!ref.keyframe) return;
  ref.target->GetKeyframeManager()->RemoveChild(ref.keyframeIndex);
  ReconfigureObject(tracking, ref.targetIndex);
}

void KeyframeFlip(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vusKeyframeRef ref = NextKeyframe(fields, CommandApp(app));
  int32_t mode = 0;
  if (!ref.keyframe || !fields.NextInt(mode)) return;
  const vusRUD_TargetTrackingRecord& plane = ref.target->GetTargetTracking()->GetRecord();
  const bool upsideDown = mode == kFlipUpsideDown || mode == kFlipHalfTurn;
  const bool leftRight = mode == kFlipLeftRight || mode == kFlipHalfTurn;
  TrackingApp& tracking = CommandApp(app);
  vucRUD_ObjectTracking* object = CommandObject(tracking, ref.targetIndex);
  vucRUD_KeyframesManager* keyframes = object ? object->GetKeyframesManager() : nullptr;
  if (vucRUD_Keyframe* running = keyframes ? keyframes->GetKeyframe(ref.keyframeIndex) : nullptr) {
    if (upsideDown) running->Flip(false, object->GetPlaneWidth(), object->GetPlaneHeight());
    if (leftRight) running->Flip(true, object->GetPlaneWidth(), object->GetPlaneHeight());
  }
  vusKeyframeDesc& desc = ref.keyframe->GetDesc();
  if (upsideDown) desc.Flip(false, plane.planeWidth, plane.planeHeight);
  if (leftRight) desc.Flip(true, plane.planeWidth, plane.planeHeight);
  desc.name += kFlipSuffix;
  if (vucRUD_PointingDetectionManager* pointing = object ? object->GetPointingDetection() : nullptr) {
    pointing->ClearDetectors();
    pointing->Configure(tracking.GetContext(), ref.targetIndex);
  }
}

// initWith*: the kinds of keyframes object 0's initialisation may use.
void SetInitKind(std::string arguments, vucRUDApplication& app,
                 bool vusRUD_KeyframesSettings::*kind) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t value = 0;
  vucRUD_KeyframesManager* keyframes = RunningKeyframes(CommandApp(app), 0);
  if (keyframes && fields.NextInt(value)) keyframes->GetSettings().*kind = value != 0;
}

void InitWithOfflineKfs(std::string arguments, vucRUDApplication& app) {
  SetInitKind(std::move(arguments), app, &vusRUD_KeyframesSettings::initWithOffline);
}

void InitWithHandmadeOnlineKfs(std::string arguments, vucRUDApplication& app) {
  SetInitKind(std::move(arguments), app, &vusRUD_KeyframesSettings::initWithHandmade);
}

void InitWithOnlineKfs(std::string arguments, vucRUDApplication& app) {
  SetInitKind(std::move(arguments), app, &vusRUD_KeyframesSettings::initWithOnline);
}

void SetKeyframeActivate(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  bool active = false;
  vusKeyframeRef ref;
  if (!NextFlagAndKeyframe(fields, CommandApp(app), active, ref) ||
      ref.keyframeIndex >= ref.target->GetKeyframeManager()->CountNonAutoInitKeyframes())
    return;
  ref.keyframe->GetDesc().active = active;
  vucRUD_KeyframesManager* keyframes = RunningKeyframes(CommandApp(app), ref.targetIndex);
  if (vucRUD_Keyframe* running = keyframes ? keyframes->GetKeyframe(ref.keyframeIndex) : nullptr)
    running->active = active;
}

void SetAutoInitKeyframe(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& tracking = CommandApp(app);
  bool enable = false;
  vusKeyframeRef ref;
  if (!NextFlagAndKeyframe(fields, tracking, enable, ref)) return;
  vusKeyframeDesc& desc = ref.keyframe->GetDesc();
  desc.detectorParams->IsAutoInitKeyframe = enable;
  desc.detectorParams->objectName = desc.name;
  vusRUD_AutoInitializationRecord& autoInit = ref.target->GetAutoInitialization()->GetRecord();
  autoInit.useObjectDetectionForAutoInit = true;
  autoInit.generateTranslatedKeyframe = true;
  ReconfigureObject(tracking, ref.targetIndex);
  const vucRUD_ObjectTracking* object = CommandObject(tracking, ref.targetIndex);
  const vucObjectDetectionManager* detection = object ? object->GetDetectionManager() : nullptr;
  // No folder: the auto-initialisation folder the object was configured with.
  if (enable && detection) detection->SaveClassifiers("");
}

void SetPointingDetectionKeyframe(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& tracking = CommandApp(app);
  bool enable = false;
  vusKeyframeRef ref;
  if (!NextFlagAndKeyframe(fields, tracking, enable, ref)) return;
  vusKeyframeDesc& desc = ref.keyframe->GetDesc();
  vusRUD_PointingDetectionRecord& pointing = ref.target->GetPointingDetection()->GetRecord();
  if (!desc.IsPointingKeyframe()) {
    desc.pointing->Keyframe = desc.name;
    pointing.usePointingDetection = enable;
  } else if (ref.target->GetKeyframeManager()->CountPointingKeyframes() == 1) {
    pointing.usePointingDetection = enable;
    pointing.ptDetDebugMode = enable;
  }
  desc.pointing->IsPointingDetectionKeyframe = enable;
  ReconfigureObject(tracking, ref.targetIndex);
}

// ---------------------------------------------------------------------------
// Get commands

void ChangeDisplayedKeyframe(std::string arguments, std::string& answer,
                             vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& tracking = CommandApp(app);
  const vusKeyframeRef ref = NextKeyframe(fields, tracking);
  AnswerWord(answer, ref.keyframe && DisplayKeyframe(tracking, ref.targetIndex, ref.keyframeIndex));
}

void GetUsedKeyframeIndex(std::string, std::string& answer, vucRUDApplication& app) {
  const vucRUD_KeyframesManager* keyframes = RunningKeyframes(CommandApp(app), 0);
  AnswerInt(answer, keyframes ? keyframes->GetSelection().selected : 0);
}

void GetUsedKeyframesNb(std::string, std::string& answer, vucRUDApplication& app) {
  const vucRUD_KeyframesManager* keyframes = RunningKeyframes(CommandApp(app), 0);
  AnswerInt(answer, keyframes ? keyframes->GetKeyframeCount() : 0);
}

void GetKeyframeNameAmongstSelectedKeyframes(std::string arguments, std::string& answer,
                                             vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  if (const vucRUD_Keyframe* keyframe = FirstObjectKeyframe(fields, CommandApp(app)))
    AnswerText(answer, keyframe->name);
}

void GetKeyframeActivation(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vucRUD_Keyframe* keyframe = FirstObjectKeyframe(fields, CommandApp(app));
  AnswerWord(answer, keyframe && keyframe->active);
}

void GetNbKeyframeFromFile(std::string arguments, std::string& answer, vucRUDApplication&) {
  vucRUDCommandFields fields(std::move(arguments));
  std::unique_ptr<vucMultiTargetConfig> targets = ReadTargetsFromFile(fields.Next());
  int32_t index = 0;
  const vucTargetConfig* target =
      fields.NextInt(index) ? targets->GetTarget(index) : nullptr;
  AnswerInt(answer, target ? target->GetKeyframeManager()->GetKeyframeCount() : 0);
}

void GetNameKeyframeLoaded(std::string arguments, std::string& answer, vucRUDApplication&) {
  vucRUDCommandFields fields(std::move(arguments));
  std::unique_ptr<vucMultiTargetConfig> targets = ReadTargetsFromFile(fields.Next());
  int32_t index = 0, keyframe = 0;
  if (!fields.NextInt(index) || !fields.NextInt(keyframe)) return;
  if (const vucTargetConfig* target = targets->GetTarget(index))
    if (const vusKeyframeDesc* desc = target->GetKeyframeManager()->GetKeyframeDesc(keyframe))
      AnswerText(answer, desc->name);
}

void GetNbKeyframe(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vusKeyframeRef ref = NextKeyframe(fields, CommandApp(app));
  if (ref.target) AnswerInt(answer, ref.target->GetKeyframeManager()->GetKeyframeCount());
}

void GetKeyframeName(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vusKeyframeRef ref = NextKeyframe(fields, CommandApp(app));
  AnswerText(answer, ref.keyframe ? ref.keyframe->GetDesc().name : kKeyframeErrorAnswer);
}

void IsKeyframeActivated(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vusKeyframeRef ref = NextKeyframe(fields, CommandApp(app));
  if (ref.keyframe) AnswerWord(answer, ref.keyframe->GetDesc().active);
}

void IsPointingDetectionKeyframe(std::string arguments, std::string& answer,
                                 vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vusKeyframeRef ref = NextKeyframe(fields, CommandApp(app));
  if (ref.keyframe) AnswerWord(answer, ref.keyframe->GetDesc().IsPointingKeyframe());
}

void GetNbKeyframeUseToPointingDetection(std::string arguments, std::string& answer,
                                         vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vusKeyframeRef ref = NextKeyframe(fields, CommandApp(app));
  if (ref.target) AnswerInt(answer, ref.target->GetKeyframeManager()->CountPointingKeyframes());
}

void GetKeyframeNameUseToPointingDetection(std::string arguments, std::string& answer,
                                           vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vucTargetConfig* target = NextCommandTarget(fields, CommandApp(app));
  int32_t rank = 0;
  const vusKeyframeDesc* desc = target && fields.NextInt(rank)
                                    ? target->GetKeyframeManager()->GetPointingKeyframe(rank)
                                    : nullptr;
  if (desc) AnswerText(answer, desc->pointing->Keyframe);
}

const vusTrackingCommandBody kKeyframeBodies[] = {
    {"AddKeyframe", AddKeyframe, nullptr},
    {"RemoveKeyframe", RemoveKeyframe, nullptr},
    {"initWithOfflineKfs", InitWithOfflineKfs, nullptr},
    {"initWithHandmadeOnlineKfs", InitWithHandmadeOnlineKfs, nullptr},
    {"initWithOnlineKfs", InitWithOnlineKfs, nullptr},
    {"KeyframeFlip", KeyframeFlip, nullptr},
    {"SetKeyframeActivate", SetKeyframeActivate, nullptr},
    {"SetAutoInitKeyframe", SetAutoInitKeyframe, nullptr},
    {"SetPointingDetectionKeyframe", SetPointingDetectionKeyframe, nullptr},
    {"ChangeDisplayedKeyframe", nullptr, ChangeDisplayedKeyframe},
    {"getUsedKeyframeIndex", nullptr, GetUsedKeyframeIndex},
    {"getUsedKeyframesNb", nullptr, GetUsedKeyframesNb},
    {"getKeyframeNameAmongstSelectedKeyframes", nullptr, GetKeyframeNameAmongstSelectedKeyframes},
    {"getKeyframeActivation", nullptr, GetKeyframeActivation},
    {"GetNbKeyframeFromFile", nullptr, GetNbKeyframeFromFile},
    {"GetNameKeyframeLoaded", nullptr, GetNameKeyframeLoaded},
    {"GetNbKeyframe", nullptr, GetNbKeyframe},
    {"GetKeyframeName", nullptr, GetKeyframeName},
    {"IsKeyframeActivated", nullptr, IsKeyframeActivated},
    {"IsPointingDetectionKeyframe", nullptr, IsPointingDetectionKeyframe},
    {"GetNbKeyframeUseToPointingDetection", nullptr, GetNbKeyframeUseToPointingDetection},
    {"GetKeyframeNameUseToPointingDetection", nullptr, GetKeyframeNameUseToPointingDetection},
};

}  // namespace

vusTrackingCommandFamily KeyframeCommandBodies() { return MakeCommandFamily(kKeyframeBodies); }
