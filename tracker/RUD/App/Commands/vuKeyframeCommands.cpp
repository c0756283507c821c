#include <string>

#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"

namespace {

const char* const kErrorAnswer = "error";
const char* const kTrueAnswer = "True";
const char* const kFalseAnswer = "False";
const char* const kFlipSuffix = "_flip";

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

// ---------------------------------------------------------------------------
// Set commands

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
  vusKeyframeDesc& desc = ref.keyframe->GetDesc();
  if (mode == kFlipUpsideDown || mode == kFlipHalfTurn)
    desc.Flip(false, plane.planeWidth, plane.planeHeight);
  if (mode == kFlipLeftRight || mode == kFlipHalfTurn)
    desc.Flip(true, plane.planeWidth, plane.planeHeight);
  desc.name += kFlipSuffix;
}

void SetKeyframeActivate(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  bool active = false;
  vusKeyframeRef ref;
  if (!NextFlagAndKeyframe(fields, CommandApp(app), active, ref) ||
      ref.keyframeIndex >= ref.target->GetKeyframeManager()->CountNonAutoInitKeyframes())
    return;
  ref.keyframe->GetDesc().active = active;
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
  const vusKeyframeRef ref = NextKeyframe(fields, CommandApp(app));
  AnswerWord(answer, ref.keyframe != nullptr);
}

void GetNbKeyframeFromFile(std::string arguments, std::string& answer, vucRUDApplication&) {
  vucRUDCommandFields fields(std::move(arguments));
  std::unique_ptr<vucMultiTargetConfig> targets = ReadTargetsFromFile(fields.Next());
  int32_t index = 0;
  const vucTargetConfig* target =
      targets && fields.NextInt(index) ? targets->GetTarget(index) : nullptr;
  AnswerInt(answer, target ? target->GetKeyframeManager()->GetKeyframeCount() : 0);
}

void GetNameKeyframeLoaded(std::string arguments, std::string& answer, vucRUDApplication&) {
  vucRUDCommandFields fields(std::move(arguments));
  std::unique_ptr<vucMultiTargetConfig> targets = ReadTargetsFromFile(fields.Next());
  int32_t index = 0, keyframe = 0;
  if (!targets || !fields.NextInt(index) || !fields.NextInt(keyframe)) return;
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
  AnswerText(answer, ref.keyframe ? ref.keyframe->GetDesc().name : kErrorAnswer);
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

const vusTrackingCommandBody kBodies[] = {
    {"RemoveKeyframe", RemoveKeyframe, nullptr},
    {"KeyframeFlip", KeyframeFlip, nullptr},
    {"SetKeyframeActivate", SetKeyframeActivate, nullptr},
    {"SetAutoInitKeyframe", SetAutoInitKeyframe, nullptr},
    {"SetPointingDetectionKeyframe", SetPointingDetectionKeyframe, nullptr},
    {"ChangeDisplayedKeyframe", nullptr, ChangeDisplayedKeyframe},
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

vusTrackingCommandFamily KeyframeCommandBodies() { return MakeCommandFamily(kBodies); }
