/*
 * Manages the keyframes of tracked targets for host commands and for direct callers of
 * TrackingApp. Keyframes live on two sides: descriptions in the target's configuration sections,
 * and the running keyframes of the object built from them. Most changes edit the description and
 * then call ReconfigureObject so that the object follows; flipping and activating patch both sides
 * by hand instead. Commands find their keyframe through NextKeyframe, and several address object 0
 * only. The later part adds keyframes from images, context files and folders, and turns a planar
 * keyframe by a quarter turn together with its pose.
 */
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <string>

#include "core/Base/vuString.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuPathManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/System/vuDirectoryParser.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuP3PSolver.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuKeyframeCommands.h"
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
// Capitalised, unlike the answers of the face commands; hosts read these words as text.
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
  // Both pointers are borrowed from the configuration. RemoveKeyframe goes on with the indices
  // alone once the section is removed.
  vucTargetConfig* target = nullptr;
  vucKeyframeConfig* keyframe = nullptr;
  // The indices keep what the fields said even when the lookup fails: for "0 99" on a target with
  // three keyframes the target is set, keyframeIndex is 99 and keyframe is null.
  int32_t targetIndex = -1;
  int32_t keyframeIndex = -1;
};

vusKeyframeRef NextKeyframe(vucRUDCommandFields& fields, TrackingApp& app) {
  vusKeyframeRef ref;
  if (!fields.NextInt(ref.targetIndex)) return ref;
  // The target is filled in before the second field is read, so a command that names only a target
  // still gets it. GetNbKeyframe and GetNbKeyframeUseToPointingDetection depend on this and test
  // target, not keyframe.
  ref.target = CommandTarget(app, ref.targetIndex);
  if (!fields.NextInt(ref.keyframeIndex) || !ref.target) return ref;
  ref.keyframe = ref.target->GetKeyframeManager()->GetKeyframe(ref.keyframeIndex);
  return ref;
}

// A leading boolean field, then the target and keyframe; false when any is refused.
bool NextFlagAndKeyframe(vucRUDCommandFields& fields, TrackingApp& app, bool& flag,
                         vusKeyframeRef& ref) {
  // The flag comes before the indices in these commands. It may already be set when this returns
  // false, so callers must go by the result and not by the flag.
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
  // Used by the queries about the keyframes object 0 runs with. The index counts running
  // keyframes, which need not be the sections of the target.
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
  // On both failures the description is not touched, so the image exported from the running
  // keyframe stays in it and the keyframe is still added.
  const vucRUD_GraphInputManager* input = app.GetInputGraph();
  if (!input) {
    LogConsoleProgramError(kNoHighQualityInput, desc.name.c_str());
    return;
  }
  // A local copy: Rescale adapts the intrinsics to the capture size here and must not alter the
  // camera the rest of the process works with.
  vusCameraParameters camera = ProcessCameraParameters();
  camera.Rescale(input->GetCaptureWidth(), input->GetCaptureHeight());
  vusRUD_DisplayCamera display;
  display.fx = camera.current.fx;
  display.fy = camera.current.fy;
  display.cx = camera.current.px;
  display.cy = camera.current.py;
  IplImage* image = input->MakeDisplayFrame(display);
  if (!image) {
    LogConsoleProgramError(kNoHighQualityInput, desc.name.c_str());
    return;
  }
  // The frame belongs to this function and is released right after being handed over, so the code
  // relies on the description not holding on to this pointer.
  desc.SetImage(image);
  cvReleaseImage(&image);
}

// Makes a keyframe on the running object from its current frame, exports it as a description, adds
// that to the target's sections and then configures the running manager from the sections. Both
// the target and a running object are needed.
void AddKeyframe(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  if (!fields.NextInt(index)) return;
  const std::string name = fields.Next();
  bool highQuality = false;
  // The third field is optional: the result is not tested, and without it the processing frame is
  // used.
  fields.NextBool(highQuality);
  TrackingApp& tracking = CommandApp(app);
  vucTrackingContext& context = tracking.GetContext();
  vucTargetConfig* target = CommandTarget(tracking, index);
  vucRUD_ObjectTracking* object = CommandObject(tracking, index);
  vucRUD_KeyframesManager* keyframes = object ? object->GetKeyframesManager() : nullptr;
  if (!target || !keyframes) return;

  context.LoadTargetGeometry(index);
  // Interest points are detected first because the keyframe is created from the object's state for
  // the current frame.
  object->DetectInterestPoints(nullptr, false);
  // The count before and after tells whether a keyframe was really made. With 3 before and 4
  // after, index 3 is the new one; with 3 after as well, exporting the last keyframe would
  // duplicate an old one.
  const int32_t before = keyframes->GetKeyframeCount();
  object->CreateKeyframeFromCurrentFrame();
  // Only a keyframe made now may become the new section.
  if (keyframes->GetKeyframeCount() <= before) {
    LogConsoleProgramError(kNoKeyframeMade, index);
    return;
  }
  vucKeyframeManagerConfig* sections = target->GetKeyframeManager();
  vusKeyframeDesc desc;
  keyframes->GetKeyframe(keyframes->GetKeyframeCount() - 1)->ExportDesc(desc);
  // The description only points to the sections' mesh, so that mesh must outlive its use.
  desc.mesh = &sections->GetMesh();
  desc.name = name;
  const int32_t type = target->GetTargetTracking()->GetRecord().targetType;
  // The larger image is taken for planar targets only; for other types the flag has no effect.
  if (highQuality && (type == VU_TARGET_PLANAR || type == VU_TARGET_PLANAR_AUTOINIT))
    TakeHighQualityImage(tracking, desc);
  if (sections->AddKeyframe(desc) < 0) return;
  // Runs only once the section is accepted, and keeps the manager's present width and height, so
  // the running set is built again with the new section in it. The points are refreshed
  // afterwards, on the new set.
  keyframes->Configure(*target, context.GetTrackingCamera(), keyframes->GetWidth(),
                       keyframes->GetHeight());
  object->RefreshKeyframePoints();
}

// The running object is not edited directly: the section goes first, and the object is then
// configured from what is left. Keyframes behind the removed one move down by one index.
void RemoveKeyframe(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& tracking = CommandApp(app);
  const vusKeyframeRef ref = NextKeyframe(fields, tracking);
  if (!ref.keyframe) return;
  ref.target->GetKeyframeManager()->RemoveChild(ref.keyframeIndex);
  ReconfigureObject(tracking, ref.targetIndex);
}

// Flips the running keyframe and its description alike, so the object need not be configured
// again. Mode 3 does both flips, which together make a half turn.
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
  // The running keyframe may be missing, for example when no object runs; the description is
  // flipped all the same. Each side uses its own plane size: the object's here, the target
  // record's below.
  if (vucRUD_Keyframe* running = keyframes ? keyframes->GetKeyframe(ref.keyframeIndex) : nullptr) {
    if (upsideDown) running->Flip(false, object->GetPlaneWidth(), object->GetPlaneHeight());
    if (leftRight) running->Flip(true, object->GetPlaneWidth(), object->GetPlaneHeight());
  }
  vusKeyframeDesc& desc = ref.keyframe->GetDesc();
  if (upsideDown) desc.Flip(false, plane.planeWidth, plane.planeHeight);
  if (leftRight) desc.Flip(true, plane.planeWidth, plane.planeHeight);
  // Each call adds the suffix again, so a second flip of "door" gives "door_flip_flip".
  desc.name += kFlipSuffix;
  if (vucRUD_PointingDetectionManager* pointing = object ? object->GetPointingDetection() : nullptr) {
    // The pointing detectors were built from the image before the flip, so they are dropped and
    // then built again from the target's sections.
    pointing->ClearDetectors();
    pointing->Configure(tracking.GetContext(), ref.targetIndex);
  }
}

// initWith*: the kinds of keyframes object 0's initialisation may use.
void SetInitKind(std::string arguments, vucRUDApplication& app,
                 bool vusRUD_KeyframesSettings::*kind) {
  // The member pointer picks one of the three switches; any number but 0 turns it on. The change
  // goes to the running manager's settings and not to the configuration, so the target's sections
  // do not record it.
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
  // Only indices below the number of keyframes not used for auto-initialisation are accepted. With
  // five keyframes, two of them auto-init, 0 to 2 pass and 3 and 4 are refused.
  if (!NextFlagAndKeyframe(fields, CommandApp(app), active, ref) ||
      ref.keyframeIndex >= ref.target->GetKeyframeManager()->CountNonAutoInitKeyframes())
    return;
  ref.keyframe->GetDesc().active = active;
  // The running keyframe takes the flag directly, which spares configuring the whole object for a
  // single switch.
  vucRUD_KeyframesManager* keyframes = RunningKeyframes(CommandApp(app), ref.targetIndex);
  if (vucRUD_Keyframe* running = keyframes ? keyframes->GetKeyframe(ref.keyframeIndex) : nullptr)
    running->active = active;
}

// Marks a keyframe for auto-initialisation, configures the object from the changed sections, and
// then has the detection manager save its classifiers. Saving earlier would write those of the
// previous configuration.
void SetAutoInitKeyframe(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& tracking = CommandApp(app);
  bool enable = false;
  vusKeyframeRef ref;
  if (!NextFlagAndKeyframe(fields, tracking, enable, ref)) return;
  vusKeyframeDesc& desc = ref.keyframe->GetDesc();
  desc.detectorParams->IsAutoInitKeyframe = enable;
  // The detector's object name follows the keyframe's name as it is now; a later rename does not
  // update it.
  desc.detectorParams->objectName = desc.name;
  vusRUD_AutoInitializationRecord& autoInit = ref.target->GetAutoInitialization()->GetRecord();
  autoInit.useObjectDetectionForAutoInit = true;
  autoInit.generateTranslatedKeyframe = true;
  ReconfigureObject(tracking, ref.targetIndex);
  // Fetched after ReconfigureObject, so that the manager asked to save is the one in place after
  // the change.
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
  // Whether the keyframe was a pointing one, and how many there are, must be judged before the
  // flag is changed below. A count of 1 here therefore means this keyframe is the only one.
  // Switching it off turns detection and its debug mode off too; with two such keyframes the
  // record is left alone, as the other still needs it.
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
  // Registered as a query because it answers whether the switch worked, though it also changes
  // what the debug view shows. An unknown keyframe answers "False" and the view is not asked.
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& tracking = CommandApp(app);
  const vusKeyframeRef ref = NextKeyframe(fields, tracking);
  AnswerWord(answer, ref.keyframe && DisplayKeyframe(tracking, ref.targetIndex, ref.keyframeIndex));
}

// Answers 0 when object 0 does not run, the same as for a selected first keyframe;
// getUsedKeyframesNb helps to tell the two apart.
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

// Always answers: a missing keyframe reads "False", whereas the name query above leaves the answer
// untouched.
void GetKeyframeActivation(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vucRUD_Keyframe* keyframe = FirstObjectKeyframe(fields, CommandApp(app));
  AnswerWord(answer, keyframe && keyframe->active);
}

void GetNbKeyframeFromFile(std::string arguments, std::string& answer, vucRUDApplication&) {
  vucRUDCommandFields fields(std::move(arguments));
  // The file is read into a separate configuration that is freed on return, so looking into a file
  // never changes the application's own targets.
  std::unique_ptr<vucMultiTargetConfig> targets = ReadTargetsFromFile(fields.Next());
  int32_t index = 0;
  const vucTargetConfig* target =
      fields.NextInt(index) ? targets->GetTarget(index) : nullptr;
  AnswerInt(answer, target ? target->GetKeyframeManager()->GetKeyframeCount() : 0);
}

// Fields come in the order file, target, keyframe. The name is answered while the temporary
// configuration still exists, since the description belongs to it.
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

// Answers "error" for an unknown keyframe, where the queries about its flags stay silent instead.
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

// The second field is a rank among the pointing keyframes alone, not a section index. The answer
// is the name stored when the keyframe was marked, which can differ from its present name after a
// flip or a rename.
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

// Rows hold the host's name, then a set body or a query body, with null for the other. The
// capitals vary between rows and are part of the names.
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

// ---------------------------------------------------------------------------
// Keyframe operations of the application that no command reaches

namespace {

const char* const kQuarterTurnSuffix = "_r_PI_2";
// Searched one after the other, so bitmaps are added before JPEG files and get the lower indices.
const char* const kAutoInitImagePatterns[] = {"*.bmp", "*.jpg"};
constexpr int32_t kKeyframeImageNotLoaded = 111;
constexpr int kImageAsStored = -1;

vucKeyframeManagerConfig* KeyframeSections(TrackingApp& app, int32_t i) {
  vucTargetConfig* target = CommandTarget(app, i);
  return target ? target->GetKeyframeManager() : nullptr;
}

// Lets the const methods below share the lookup. It hands out a non-const pointer, so those
// methods must keep it in a pointer to const, as they do.
vucKeyframeManagerConfig* KeyframeSections(const TrackingApp& app, int32_t i) {
  return KeyframeSections(const_cast<TrackingApp&>(app), i);
}

const vucRUD_KeyframesManager* FirstObjectKeyframes(const TrackingApp& app) {
  return RunningKeyframes(const_cast<TrackingApp&>(app), 0);
}

// The image of the file into the description. When it does not load:
// message 111 with the path, as a warning for a keyframe of a tracking-context
// file, on standard error only for any other image.
bool ReadImageInto(vusKeyframeDesc& desc, const std::string& path, bool contextKeyframe) {
  IplImage* image = nullptr;
  // The existence test comes first, so LoadImage is not tried on a missing file; both cases end in
  // the same message.
  if (!FileExists(path) || !LoadImage(path, image, kImageAsStored)) {
    std::string format, message;
    // When the message manager has no text under this number nothing is logged, and the false
    // result is the only sign.
    if (vucRUD_MessageManager::Get().GetMessage(format, kKeyframeImageNotLoaded)) {
      FormatString(message, format.c_str(), path.c_str());
      // The text goes through "%s" because it contains a path, and a percent sign in that path
      // would otherwise be taken as a format.
      if (contextKeyframe)
        VU_LOG_WARNING("%s", message.c_str());
      else
        LogConsoleProgramError("%s", message.c_str());
    }
    return false;
  }
  desc.SetImage(image);
  cvReleaseImage(&image);
  return true;
}

// The folder of a tracking-context file's keyframe images: its PATH
// section's KEYFRAME_PATH resolved from the file's folder (the default when
// the file names none). Read quietly: the file's other readers report it.
std::string KeyframeImageFolder(const std::string& contextFile) {
  // Builds a path manager for the file, loads the PATH section into it if one can be read, and
  // resolves the keyframe path. Anything that goes wrong on the way leaves the defaults in force,
  // so a folder is returned in each case.
  std::unique_ptr<vucPathManager> paths = TrackingPathManagerCreate();
  // Without a base directory nothing can be resolved, so the file's own folder is used.
  if (!paths->SetBaseDirectory(contextFile)) return PathFolder(contextFile);
  const std::string name = paths->GetName();
  std::string text;
  vucParser* fileParser = vucConfigManager::FindParser(contextFile);
  vucXMLParser parser;
  if (fileParser) parser.SetOrigin(fileParser);
  // The text is first parsed for the named section. The second attempt runs only when the first
  // failed without a parse error, so malformed text is not parsed twice. FindDescendant then has
  // to reach the section before it is loaded.
  if (fileParser && fileParser->LoadFile(contextFile, text, name) &&
      (parser.ParseText(text, name, contextFile) ||
       (!parser.HasParseError() && parser.ParseText(text, std::string(), contextFile))) &&
      parser.FindDescendant(name.c_str())) {
    paths->Reset();
    paths->BeginLoad();
    if (paths->Load(parser)) paths->EndLoad();
  }
  // Runs whether or not a section was loaded, because the default paths have to be resolved as
  // well.
  paths->ResolveAll();
  return paths->GetResolvedPath(VUMLTPATH_KEYFRAME);
}

// Image coordinates turned a quarter turn clockwise as shown (rows top down)
// about the centre (cu, cv).
void TurnPoint(double& u, double& v, double cu, double cv) {
  // Both offsets are taken before u is overwritten, as v needs the old one. Around centre (50, 50)
  // the point (80, 50) has du 30 and dv 0 and moves to (50, 80): what was on the right ends up at
  // the bottom.
  const double du = u - cu, dv = v - cv;
  u = cu - dv;
  v = cv + du;
}

// The description's pose for its image turned a quarter turn: the plane's
// corners projected, turned, and the pose solved again by P3P. False, pose
// untouched, when P3P finds none.
bool TurnPlanarPose(vusKeyframeDesc& desc, double w, double h) {
  // A reference into the description, which is why the pose is written back only at the very end.
  const vusCameraParameterSet& camera = desc.camera;
  FptProjectionMatrix pose;
  pose.SetCameraFromRecord(camera);
  pose.SetPose(desc.rotation, desc.translation);
  // The plane is centred on the origin at z = 0, so its corners lie at half the width and height.
  // They are listed around the edge, and the same index must be used for image and model points
  // below.
  const double corners[4][3] = {{w / 2, h / 2, 0}, {w / 2, -h / 2, 0}, {-w / 2, -h / 2, 0},
                                {-w / 2, h / 2, 0}};
  double u[4], v[4];
  for (int c = 0; c < 4; ++c) {
    pose.Project(u[c], v[c], corners[c][0], corners[c][1], corners[c][2]);
    // The centre is that of the pixel grid: columns 0 to 639 give 319.5. TurnImage uses the same
    // formula on the image size, so pose and picture agree only if the camera's size is that of
    // the image.
    TurnPoint(u[c], v[c], (camera.width - 1) / 2.0, (camera.height - 1) / 2.0);
  }
  vusCameraIntrinsics intrinsics;
  intrinsics.Set(camera.fx, camera.fy, camera.px, camera.py);
  double r[9], t[3];
  // Three point pairs leave up to four possible poses; the fourth corner serves to settle which
  // one holds.
  if (!vucP3PSolver(intrinsics)
           .ComputePoses(r, t, u[0], v[0], corners[0][0], corners[0][1], corners[0][2], u[1], v[1],
                         corners[1][0], corners[1][1], corners[1][2], u[2], v[2], corners[2][0],
                         corners[2][1], corners[2][2], u[3], v[3], corners[3][0], corners[3][1],
                         corners[3][2]))
    return false;
  desc.SetRotation(r);
  desc.SetTranslation(t);
  return true;
}

// The image turned the same way, in place; a bottom-up image turns the other
// way in memory so that it turns clockwise as shown.
void TurnImage(IplImage* image) {
  // The matrix header shares the image's memory, which is what makes the result land in the image
  // itself.
  cv::Mat pixels = cv::cvarrToMat(image);
  const double cx = (image->width - 1) / 2.0, cy = (image->height - 1) / 2.0;
  const double s = image->origin == IPL_ORIGIN_BL ? -1.0 : 1.0;
  // destination = M (source - centre) + centre, M = s * [0 -1; 1 0]
  const cv::Matx23d m(0, -s, cx + s * cy, s, 0, cy - s * cx);
  // A separate target is needed since warpAffine cannot work in place. Copying back between equal
  // sizes and types fills the existing buffer instead of allocating a new one.
  cv::Mat turned;
  // The size stays the same, so a wide image loses its sides. At 640 by 480, origin at the top, x'
  // = 559 - y and y' = x - 80: only columns 80 to 559 remain, as rows 0 to 479, and the columns
  // left and right of them in the result are filled with black. Nearest-neighbour sampling keeps
  // the pixel values unmixed.
  cv::warpAffine(pixels, turned, m, pixels.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
  turned.copyTo(pixels);
}

// Adds the description to target i and configures object i again.
int32_t AddDescription(TrackingApp& app, int32_t i, vusKeyframeDesc& desc) {
  vucKeyframeManagerConfig* sections = KeyframeSections(app, i);
  if (!sections) return VU_ADD_KEYFRAME_NO_IMAGE;
  // Replaces any mesh pointer the description brought along, which matters for one copied from
  // another configuration.
  desc.mesh = &sections->GetMesh();
  const int32_t index = sections->AddKeyframe(desc);
  // A refused description leaves the sections unchanged, so the object is left alone; the refusal
  // code goes back to the caller.
  if (index >= 0) ReconfigureObject(app, i);
  return index;
}

}  // namespace

int32_t TrackingApp::GetUsedKeyframeIndex() const {
  const vucRUD_KeyframesManager* keyframes = FirstObjectKeyframes(*this);
  return keyframes ? keyframes->GetSelection().selected : 0;
}

int32_t TrackingApp::GetUsedKeyframeCount() const {
  const vucRUD_KeyframesManager* keyframes = FirstObjectKeyframes(*this);
  return keyframes ? keyframes->GetKeyframeCount() : 0;
}

// Here n counts the keyframes object 0 runs with; a missing one reads as inactive.
bool TrackingApp::IsUsedKeyframeActive(int32_t n) const {
  const vucRUD_KeyframesManager* keyframes = FirstObjectKeyframes(*this);
  const vucRUD_Keyframe* keyframe = keyframes ? keyframes->GetKeyframe(n) : nullptr;
  return keyframe && keyframe->active;
}

// -1 means no such target, which keeps it apart from 0 for a target without keyframes.
int32_t TrackingApp::GetKeyframeCount(int32_t i) const {
  const vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  return sections ? sections->GetKeyframeCount() : -1;
}

// Loads the picture for a section that already exists. The object is not configured again here, so
// running keyframes keep what they were built from until something else does so.
bool TrackingApp::ReadKeyframeImage(int32_t i, int32_t k, const std::string& contextFile) {
  vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  vucKeyframeConfig* keyframe = sections ? sections->GetKeyframe(k) : nullptr;
  return keyframe && ReadImageInto(keyframe->GetDesc(),
                                   KeyframeImageFolder(contextFile) + keyframe->GetImageName(),
                                   true);
}

// The image name follows the new name: "door" gives "door.bmp". A flip, by contrast, changes only
// the description's name. The object is not configured again.
bool TrackingApp::RenameKeyframe(int32_t i, int32_t k, const std::string& name) {
  vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  vucKeyframeConfig* keyframe = sections ? sections->GetKeyframe(k) : nullptr;
  if (!keyframe) return false;
  keyframe->GetDesc().name = name;
  keyframe->GetImageName() = name + ".bmp";
  return true;
}

int32_t TrackingApp::GetAutoInitKeyframeCount(int32_t i) const {
  const vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  return sections ? sections->CountAutoInitKeyframes() : -1;
}

// Here n is a rank among the auto-init keyframes, below GetAutoInitKeyframeCount, and not a
// section index.
std::string TrackingApp::GetAutoInitKeyframeName(int32_t i, int32_t n) const {
  const vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  const vusKeyframeDesc* desc = sections ? sections->GetAutoInitKeyframe(n) : nullptr;
  return desc ? desc->name : std::string();
}

bool TrackingApp::RotateKeyframe(int32_t i, int32_t k) {
  vucTargetConfig* target = CommandTarget(*this, i);
  vusKeyframeDesc* desc =
      target ? target->GetKeyframeManager()->GetKeyframeDesc(k) : nullptr;
  // The turn covers picture and pose together, so a description without an image is refused before
  // anything changes.
  if (!desc || !desc->GetImage()) return false;
  const vusRUD_TargetTrackingRecord& plane = target->GetTargetTracking()->GetRecord();
  // The pose comes first because it is the step that can fail, and then leaves the description
  // untouched. Turning the image first could leave a picture that no longer fits its pose.
  if (!TurnPlanarPose(*desc, plane.planeWidth, plane.planeHeight)) return false;
  TurnImage(desc->GetImage());
  // The suffix adds up: two turns of "door" give "door_r_PI_2_r_PI_2".
  desc->name += kQuarterTurnSuffix;
  ReconfigureObject(*this, i);
  return true;
}

// The object is configured again only after a successful swap, since its running keyframes are
// built in section order.
bool TrackingApp::SwapKeyframes(int32_t i, int32_t k1, int32_t k2) {
  vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  if (!sections || !sections->SwapKeyframes(k1, k2)) return false;
  ReconfigureObject(*this, i);
  return true;
}

bool TrackingApp::IsPointingKeyframe(int32_t i, int32_t k) const {
  const vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  const vusKeyframeDesc* desc = sections ? sections->GetKeyframeDesc(k) : nullptr;
  return desc && desc->IsPointingKeyframe();
}

bool TrackingApp::HasPointingKeyframe(int32_t i) const {
  const vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  return sections && sections->CountPointingKeyframes() > 0;
}

bool TrackingApp::RemoveKeyframe(int32_t i, int32_t k) {
  vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  // Checked first, so that false means nothing was removed and the object was not disturbed.
  if (!sections || !sections->GetKeyframe(k)) return false;
  sections->RemoveChild(k);
  ReconfigureObject(*this, i);
  return true;
}

int32_t TrackingApp::RemoveClassicTargetKeyframes() {
  int32_t removed = 0;
  // The loop ends at the first index without a target, so no count is needed. Only keyframes are
  // removed, so the target indices stay valid throughout.
  for (int32_t i = 0; vucTargetConfig* target = CommandTarget(*this, i); ++i) {
    const int32_t type = target->GetTargetTracking()->GetRecord().targetType;
    vucKeyframeManagerConfig* sections = target->GetKeyframeManager();
    // Planar, face and other target types keep their keyframes; a target with none is skipped to
    // spare a needless configuration.
    if ((type != VU_TARGET_CLASSIC_3D && type != VU_TARGET_UNDEFINED) ||
        sections->GetKeyframeCount() == 0)
      continue;
    // Removing from the end keeps the remaining indices valid. The loop also stops when a removal
    // is refused, which would otherwise repeat for ever.
    while (sections->GetKeyframeCount() > 0 &&
           sections->RemoveChild(sections->GetKeyframeCount() - 1))
      ++removed;
    ReconfigureObject(*this, i);
  }
  return removed;
}

// The image stays the caller's. The description gets the current camera of the target's sections,
// so image and pose must match that camera, not the one of the original picture.
int32_t TrackingApp::AddKeyframeFromImage(int32_t i, const std::string& name, const IplImage* image,
                                          const double rotation[9], const double translation[3]) {
  vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  if (!sections) return VU_ADD_KEYFRAME_NO_IMAGE;
  vusKeyframeDesc desc;
  desc.name = name;
  desc.SetImage(image);
  desc.SetRotation(rotation);
  desc.SetTranslation(translation);
  desc.SetCamera(sections->GetCamera().current);
  return AddDescription(*this, i, desc);
}

int32_t TrackingApp::AddKeyframeFromFile(int32_t i, const std::string& file, int32_t t,
                                         int32_t k) {
  // The target is checked before the file is read, so an unknown one costs no parsing.
  if (!KeyframeSections(*this, i)) return VU_ADD_KEYFRAME_NO_IMAGE;
  std::unique_ptr<vucMultiTargetConfig> targets = ReadTargetsFromFile(file);
  const vucTargetConfig* source = targets->GetTarget(t);
  const vucKeyframeConfig* keyframe = source ? source->GetKeyframeManager()->GetKeyframe(k) : nullptr;
  if (!keyframe) return VU_ADD_KEYFRAME_NO_IMAGE;
  // A copy is needed because the source belongs to the temporary configuration, freed on return.
  // It keeps the pose and camera from the file; the mesh pointer is replaced in AddDescription, so
  // nothing refers to the source afterwards.
  vusKeyframeDesc desc(keyframe->GetDesc());
  if (!ReadImageInto(desc, KeyframeImageFolder(file) + keyframe->GetImageName(), true))
    return VU_ADD_KEYFRAME_NO_IMAGE;
  return AddDescription(*this, i, desc);
}

// Adds each image that loads as an auto-init keyframe named after its file. Calls the sections
// directly instead of AddDescription, which would configure the object again for every single
// image.
int32_t TrackingApp::AddAutoInitKeyframesFromFolder(int32_t i, const std::string& folder) {
  vucKeyframeManagerConfig* sections = KeyframeSections(*this, i);
  if (!sections) return 0;
  int32_t added = 0;
  for (const char* pattern : kAutoInitImagePatterns) {
    vucDirectoryParser files;
    files.SetReportFailures(false);
    files.Open(pattern, folder.c_str());
    std::string path;
    bool isFile = false;
    while (files.Next(path, true, &isFile)) {
      vusKeyframeDesc desc;
      // Folders and images that do not load are skipped, and the search goes on with the next
      // file.
      if (!isFile || !ReadImageInto(desc, path, false)) continue;
      GetFileNameFromPath(path, desc.name, false);
      desc.SetCamera(sections->GetCamera().current);
      desc.detectorParams->IsAutoInitKeyframe = true;
      desc.detectorParams->Method = VU_PLANAR_USE_ONLY_IMAGE;
      desc.detectorParams->objectName = desc.name;
      desc.mesh = &sections->GetMesh();
      if (sections->AddKeyframe(desc) >= 0) ++added;
    }
  }
  // Configured once for the whole folder, and not at all when nothing was added. The result counts
  // accepted keyframes, not files found.
  if (added > 0) ReconfigureObject(*this, i);
  return added;
}

void RenameKeyframe(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t i = 0, k = 0;
  if (!fields.NextInt(i) || !fields.NextInt(k)) return;
  // The name is the third field, so it may only be taken once both indices have been read.
  CommandApp(app).RenameKeyframe(i, k, fields.Next());
}

// Sets the three flags of a keyframe with a single configuration of the object. The indices come
// first here, while the commands for single flags start with the flag. Unlike those, it leaves the
// target's auto-initialisation and pointing records as they are.
void SetKeyframeFlags(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  TrackingApp& tracking = CommandApp(app);
  const vusKeyframeRef ref = NextKeyframe(fields, tracking);
  bool active = false, autoInit = false, pointing = false;
  // All flags are read before the first is stored, so a command that ends early changes nothing.
  if (!ref.keyframe || !fields.NextBool(active) || !fields.NextBool(autoInit) ||
      !fields.NextBool(pointing))
    return;
  vusKeyframeDesc& desc = ref.keyframe->GetDesc();
  desc.active = active;
  desc.detectorParams->IsAutoInitKeyframe = autoInit;
  desc.pointing->IsPointingDetectionKeyframe = pointing;
  ReconfigureObject(tracking, ref.targetIndex);
}
