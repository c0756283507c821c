// Interest point, correlation and move detector commands: each setter writes
// the key of the target's section and applies it to the running object at
// once, so the value also survives a rebuild of the objects; each getter
// reads the configuration.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

namespace {

// Serves text commands that tune or query a target's point detection, correlation and move
// detection. The table near the end ties each command name to a setter or a getter body. A setter
// parses the target index and the value, writes the value into the section's record and then calls
// an Apply function, which works from that record; the write therefore has to come first. One
// index names both the configured target and its running object, and the object may be missing
// while the target exists. The TrackingApp members at the end give typed access to the same data
// without argument strings.
const char* const kDetectorTrue = "true";
const char* const kDetectorFalse = "false";
// n / 0 would store an infinite (or, for 0, undefined) multiplier.
const char* const kNoMaxNumber =
    "SetInterestPointsInitMaxNumber: InterestPointsMaxNumber is 0, command ignored\n";

/// Target of a setter: the first field names it; null, the refusal logged,
/// without a tracking manager (when guarded) or without such a target.
vucTargetConfig* SetterTarget(const char* command, vucRUDCommandFields& fields, TrackingApp& app,
                              bool guarded, int32_t& index) {
  // The index is the first field and is consumed here, so the caller's next read from fields gets
  // the value. On null the caller must stop, as index may not name a target.
  if (!fields.NextInt(index)) return nullptr;
  // Only guarded setters need the tracking manager; SetUseMoveDetector passes false and can change
  // the configuration before one exists.
  if (guarded && !app.GetTrackingManager()) return nullptr;
  return CommandTarget(app, index, command);
}

// --- Running parts -----------------------------------------------------------

/// After an interest-point setting: keyframes of targets without
/// auto-initialisation get their points again; online keyframes, found with
/// the old settings, go when the target drops them anyway; the pose counter
/// restarts.
void InterestPointFollowUp(TrackingApp& app, vucRUD_ObjectTracking& object, int32_t index) {
  // The target is used without a null test, so index must already have passed a target lookup, as
  // it has in SetKey and in SetInterestPointsMaxNumber.
  const int32_t type = CommandTarget(app, index)->GetTargetTracking()->GetRecord().targetType;
  // Both auto-initialisation types, face and planar, skip the refresh; every other target type
  // gets it.
  if (type != VU_TARGET_FACE_AUTOINIT && type != VU_TARGET_PLANAR_AUTOINIT)
    object.RefreshKeyframePoints();
  vucRUD_KeyframesManager* keyframes = object.GetKeyframesManager();
  // The point refresh above is already done here; what follows needs the keyframes manager.
  if (!keyframes) return;
  if (keyframes->GetSettings().autoDeleteOnline) {
    // Matches are cleared before the online keyframes are removed, so none made against a removed
    // keyframe is left behind.
    object.ClearPointMatches();
    keyframes->RemoveOnlineKeyframes();
  }
  // Runs whether or not online keyframes were dropped.
  keyframes->ResetPoseSteps();
}

/// The interest-point detector of object i takes its section again.
void ApplyInterestPoints(TrackingApp& app, int32_t index) {
  vucRUD_ObjectTracking* object = CommandObject(app, index);
  // No running object is not an error: the record already holds the new value, and the setter
  // simply has nothing to update.
  if (!object) return;
  // Reloads the whole section, where ApplyInterestPointField touches a single value.
  // SetInterestPointsNbOfRegion is the setter that goes this way.
  object->GetInterestPointDetector()->Configure(app.GetContext(), index);
  InterestPointFollowUp(app, *object, index);
}

/// One field of object i's INTEREST_POINTS section written into its running
/// interest-point detector (detector setter `Set`, record field `Field`);
/// nothing else of the detector changes.
template <auto Set, auto Field>
void ApplyInterestPointField(TrackingApp& app, int32_t index) {
  vucRUD_ObjectTracking* object = CommandObject(app, index);
  if (!object) return;
  // The value is read back from the record rather than passed along, so the detector gets it after
  // conversion to the field's type, exactly as the configuration stores it.
  const vusRUD_InterestPointsRecord& points =
      CommandTarget(app, index)->GetInterestPoints()->GetRecord();
  (object->GetInterestPointDetector()->*Set)(points.*Field);
  // Comes after the detector has its new value, because the points of the keyframes are to be
  // found again with it.
  InterestPointFollowUp(app, *object, index);
}

// Reloads the whole correlation section. There is no follow-up as for interest points: keyframe
// points and online keyframes stay as they are.
void ApplyCorrelations(TrackingApp& app, int32_t index) {
  if (vucRUD_ObjectTracking* object = CommandObject(app, index))
    object->GetCorrelationsDetector()->Configure(app.GetContext(), index);
}

/// Object i's move detector switched on or off, its settings reloaded.
void ApplyMoveDetector(TrackingApp& app, int32_t index, bool on) {
  // The on flag comes from the caller and is not read from the record here, so it can differ from
  // the stored useMovementDetector.
  if (vucRUD_ObjectTracking* object = CommandObject(app, index))
    object->SetMoveDetector(app.GetContext(), index, on);
}
// Fixes the flag to true to give the two-argument form in which SetKey calls its apply step.
void SwitchMoveDetectorOn(TrackingApp& app, int32_t index) { ApplyMoveDetector(app, index, true); }

// --- Setters -----------------------------------------------------------------

/// A guarded setter of one key: reads the value after the index, writes it
/// with `write`, then applies the section with `apply`.
template <class Value, class Write, class Apply>
void SetKey(const char* command, std::string arguments, vucRUDApplication& base, Write write,
            Apply apply) {
  // The fields object takes over the argument string and hands out its fields in order: first the
  // index, then the value.
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  vucTargetConfig* target = SetterTarget(command, fields, CommandApp(base), true, index);
  Value value{};
  // A refused target ends the command before the value is read.
  if (!target) return;
  bool read = false;
  // The branch is chosen at compile time from Value: double is read as a real and any other type
  // goes through NextInt, so it must be one that NextInt accepts.
  if constexpr (std::is_same<Value, double>::value)
    read = fields.NextDouble(value);
  else
    read = fields.NextInt(value);
  // An unreadable value stops before the write, so the record keeps its old content. A write step
  // can also refuse by returning false, as SetInterestPointsInitMaxNumber does, and then nothing
  // is applied.
  if (!read || !write(*target, value)) return;
  // Must follow the write, since the apply steps take their values from the record.
  apply(CommandApp(base), index);
}

// A setter of one key: the value read as Type, stored as the key's type in
// the section's record, then the section applied to the running object.
#define VU_SECTION_SETTER(Name, Type, Section, Field, Apply)                              \
  void Name(std::string arguments, vucRUDApplication& app) {                              \
    SetKey<Type>(                                                                         \
        #Name, std::move(arguments), app,                                                 \
        [](vucTargetConfig& t, Type v) {                                                  \
          auto& record = t.Section()->GetRecord();                                        \
          record.Field = static_cast<std::remove_reference_t<decltype(record.Field)>>(v); \
          return true;                                                                    \
        },                                                                                \
        Apply);                                                                           \
  }
// The apply argument stands in its own parentheses because the comma between the two template
// arguments would otherwise split it into two macro arguments. Record field and detector setter
// are named separately here and have to be kept in step: the field written must be the one that is
// applied.
VU_SECTION_SETTER(SetInterestPointsQuality, double, GetInterestPoints, interestPointsQuality,
                  (ApplyInterestPointField<&vucRUD_InterestPointDetector::SetQuality,
                                           &vusRUD_InterestPointsRecord::interestPointsQuality>))
VU_SECTION_SETTER(SetInterestPointsAlpha, double, GetInterestPoints, interestPointsAlpha,
                  (ApplyInterestPointField<&vucRUD_InterestPointDetector::SetAlpha,
                                           &vusRUD_InterestPointsRecord::interestPointsAlpha>))
VU_SECTION_SETTER(SetInterestPointsWindowSize, int32_t, GetInterestPoints, windowSize,
                  (ApplyInterestPointField<&vucRUD_InterestPointDetector::SetWindowSize,
                                           &vusRUD_InterestPointsRecord::windowSize>))
VU_SECTION_SETTER(SetInterestPointsDerivSize, int32_t, GetInterestPoints, derivSize,
                  (ApplyInterestPointField<&vucRUD_InterestPointDetector::SetDerivSize,
                                           &vusRUD_InterestPointsRecord::derivSize>))
VU_SECTION_SETTER(SetInterestPointsNbOfRegion, int32_t, GetInterestPoints, steps,
                  ApplyInterestPoints)
VU_SECTION_SETTER(SetCorrelationMaxDisparityU, int32_t, GetCorrelation, maxDisparityU,
                  ApplyCorrelations)
VU_SECTION_SETTER(SetCorrelationMaxDisparityV, int32_t, GetCorrelation, maxDisparityV,
                  ApplyCorrelations)
VU_SECTION_SETTER(SetCorrelationWindowSize, int32_t, GetCorrelation, correlationWindowSize,
                  ApplyCorrelations)
VU_SECTION_SETTER(SetCorrelationThreshold, double, GetCorrelation, correlationThreshold,
                  ApplyCorrelations)
// The move detector's settings switch it on whatever UseMovementDetector says;
// the two reals are given as whole numbers.
VU_SECTION_SETTER(SetMoveDetectorNbframeInit, int32_t, GetMoveDetector,
                  nbFrameToUseForInitMoveDetection, SwitchMoveDetectorOn)
VU_SECTION_SETTER(SetMoveDetectorMinNbFixedPoint, int32_t, GetMoveDetector, minNbFixedPoint,
                  SwitchMoveDetectorOn)
VU_SECTION_SETTER(SetMoveDetectorMaxFeatures, int32_t, GetMoveDetector, maxFeatures,
                  SwitchMoveDetectorOn)
VU_SECTION_SETTER(SetMoveDetectorAreaPercentRequired, int32_t, GetMoveDetector, areaPercentRequired,
                  SwitchMoveDetectorOn)
VU_SECTION_SETTER(SetMoveDetectorFixedPointRadius, int32_t, GetMoveDetector, fixedPointRadius,
                  SwitchMoveDetectorOn)
#undef VU_SECTION_SETTER

void SetInterestPointsInitMaxNumber(std::string arguments, vucRUDApplication& app) {
  // Takes an absolute number of points but stores it as a multiple of interestPointsMaxNumber.
  // With a maximum of 100, an argument of 150 is stored as 1.5.
  SetKey<int32_t>(
      "SetInterestPointsInitMaxNumber", std::move(arguments), app,
      [](vucTargetConfig& t, int32_t n) {
        vusRUD_InterestPointsRecord& points = t.GetInterestPoints()->GetRecord();
        // Tested before the division; returning false makes SetKey leave out the apply step, so
        // both the record and the detector stay unchanged.
        if (points.interestPointsMaxNumber == 0) {
          LogConsoleProgramError("%s", kNoMaxNumber);
          return false;
        }
        // The cast forces a real division; in whole numbers 150 / 100 would give 1 and lose the
        // half.
        points.interestPointsInitMultiplier =
            static_cast<double>(n) / points.interestPointsMaxNumber;
        return true;
      },
      ApplyInterestPointField<&vucRUD_InterestPointDetector::SetInitMultiplier,
                              &vusRUD_InterestPointsRecord::interestPointsInitMultiplier>);
}

/// Unguarded: works on the configuration without a tracking manager.
void SetUseMoveDetector(std::string arguments, vucRUDApplication& base) {
  // Does not go through SetKey, because it works without a tracking manager, reads a bool, and
  // must pass that value on to the apply step instead of a fixed true.
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  bool use = false;
  vucTargetConfig* target =
      SetterTarget("SetUseMoveDetector", fields, CommandApp(base), false, index);
  // If the second field cannot be read as a bool, neither the record nor the running object
  // changes.
  if (!target || !fields.NextBool(use)) return;
  target->GetMoveDetector()->GetRecord().useMovementDetector = use;
  // Without a running object this does nothing and only the configuration keeps the choice.
  ApplyMoveDetector(CommandApp(base), index, use);
}

// --- Getters -----------------------------------------------------------------

/// Getter of one target: answers through `answerFrom` when the target exists.
/// With `zeroWhenMissing`, "0" without a tracking manager or such a target.
template <class Answer>
void GetKey(const char* command, std::string arguments, std::string& answer,
            vucRUDApplication& base, bool zeroWhenMissing, Answer answerFrom) {
  // Two ways to fail: with zeroWhenMissing the answer becomes 0, without it the answer string is
  // left as the caller passed it.
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  TrackingApp& app = CommandApp(base);
  const bool read = fields.NextInt(index);
  vucTargetConfig* target = nullptr;
  if (zeroWhenMissing) {
    // This lookup passes no command name, unlike the one below, as the 0 is the reply to a missing
    // target. An unreadable index counts as missing too.
    target = read && app.GetTrackingManager() ? CommandTarget(app, index) : nullptr;
    if (!target) AnswerInt(answer, 0);
  } else if (read) {
    // Needs no tracking manager, so these getters can read the configuration before tracking is
    // set up.
    target = CommandTarget(app, index, command);
  }
  // Skipped after a failed lookup, so a 0 written above is not overwritten.
  if (target) answerFrom(*target);
}

// Body is pasted into a lambda that captures by reference, which is how it reaches answer; t is
// the target found. A body may hold several statements, but its commas must lie inside parentheses
// or the preprocessor would split it.
#define VU_GETTER(Name, ZeroWhenMissing, Body)                                    \
  void Name(std::string arguments, std::string& answer, vucRUDApplication& app) { \
    GetKey(#Name, std::move(arguments), answer, app, ZeroWhenMissing,             \
           [&](vucTargetConfig& t) { Body; });                                    \
  }
// The second argument picks the reply to a missing target. It is true for just four move detector
// getters: fixed point count, features, area percentage and radius. GetInterestPointsInitMaxNumber
// undoes its setter's division: a maximum of 100 and a multiplier of 1.5 give 150. Should the
// maximum later become 200, the same multiplier gives 300.
VU_GETTER(GetInterestPointsQuality, false,
          AnswerReal(answer, t.GetInterestPoints()->GetRecord().interestPointsQuality))
VU_GETTER(GetInterestPointsAlpha, false,
          AnswerReal(answer, t.GetInterestPoints()->GetRecord().interestPointsAlpha))
VU_GETTER(GetInterestPointsWindowSize, false,
          AnswerInt(answer, t.GetInterestPoints()->GetRecord().windowSize))
VU_GETTER(GetInterestPointsDerivSize, false,
          AnswerInt(answer, t.GetInterestPoints()->GetRecord().derivSize))
VU_GETTER(GetInterestPointsNbOfRegion, false,
          AnswerInt(answer, t.GetInterestPoints()->GetRecord().steps))
VU_GETTER(GetInterestPointsInitMaxNumber, false,
          const vusRUD_InterestPointsRecord& p = t.GetInterestPoints()->GetRecord();
          AnswerInt(answer,
                    TruncatedInt(p.interestPointsMaxNumber* p.interestPointsInitMultiplier)))
VU_GETTER(GetCorrelationMaxDisparityU, false,
          AnswerInt(answer, t.GetCorrelation()->GetRecord().maxDisparityU))
VU_GETTER(GetCorrelationMaxDisparityV, false,
          AnswerInt(answer, t.GetCorrelation()->GetRecord().maxDisparityV))
VU_GETTER(GetCorrelationWindowSize, false,
          AnswerInt(answer, t.GetCorrelation()->GetRecord().correlationWindowSize))
VU_GETTER(GetCorrelationThreshold, false,
          AnswerReal(answer, t.GetCorrelation()->GetRecord().correlationThreshold))
VU_GETTER(GetUseMoveDetector, false,
          AnswerText(answer, t.GetMoveDetector()->GetRecord().useMovementDetector ? kDetectorTrue : kDetectorFalse))
VU_GETTER(GetMoveDetectorNbframeInit, false,
          AnswerInt(answer, t.GetMoveDetector()->GetRecord().nbFrameToUseForInitMoveDetection))
VU_GETTER(GetMoveDetectorMinNbFixedPoint, true,
          AnswerInt(answer, t.GetMoveDetector()->GetRecord().minNbFixedPoint))
VU_GETTER(GetMoveDetectorMaxFeatures, true,
          AnswerInt(answer, t.GetMoveDetector()->GetRecord().maxFeatures))
VU_GETTER(GetMoveDetectorAreaPercentRequired, true,
          AnswerInt(answer, TruncatedInt(t.GetMoveDetector()->GetRecord().areaPercentRequired)))
VU_GETTER(GetMoveDetectorFixedPointRadius, true,
          AnswerInt(answer, TruncatedInt(t.GetMoveDetector()->GetRecord().fixedPointRadius)))
#undef VU_GETTER

void GetNbInterestPoint(std::string arguments, std::string& answer, vucRUDApplication& base) {
  // Counts the points of the keyframe the running object has selected, so the reply comes from the
  // tracker and not from the configuration.
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  TrackingApp& app = CommandApp(base);
  const vucRUD_Keyframe* selected = nullptr;
  // The index must name both a configured target and a running object; if either is missing,
  // selected stays null.
  if (fields.NextInt(index) && CommandTarget(app, index))
    if (const vucRUD_ObjectTracking* object = CommandObject(app, index))
      selected = object->GetSelectedKeyframe();
  // Always answers: an unreadable index, a missing object and an object with no selected keyframe
  // all give 0.
  AnswerInt(answer, selected ? selected->GetPoints().GetCount() : 0);
}

/// Any object tracking, detecting or watching its buttons on the graphics processor.
void GetGPU_UsedForTracking(std::string, std::string& answer, vucRUDApplication& base) {
  // Takes no arguments and asks about all objects together.
  TrackingApp& app = CommandApp(base);
  bool used = false;
  const vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  // Ends at the first object found to use the graphics processor. Without a manager the body never
  // runs and the answer is false.
  for (int32_t i = 0; manager && !used && i < manager->GetCount(); ++i) {
    const vucRUD_ObjectTracking& object = *manager->GetObject(i);
    const vucTargetConfig* target = CommandTarget(app, i);
    // The configured useGpu flags count only while the object has the matching detection part, so
    // a flag set for a part that is not there does not make the answer true. Without a target only
    // UsesGPU decides.
    used = object.UsesGPU() ||
           (target && object.GetDetectionManager() &&
            target->GetAutoInitialization()->GetRecord().useGpu) ||
           (target && object.GetPointingDetection() &&
            target->GetPointingDetection()->GetRecord().useGpu);
  }
  AnswerText(answer, used ? kDetectorTrue : kDetectorFalse);
}

// Each row holds the command name, a setter and a getter, with null in the slot that does not
// apply. Setters take the arguments only, getters also the answer string, so a function fits just
// one of the two slots. A new command needs a row here as well as its function.
const vusTrackingCommandBody kDetectorBodies[] = {
    {"SetInterestPointsQuality", SetInterestPointsQuality, nullptr},
    {"SetInterestPointsAlpha", SetInterestPointsAlpha, nullptr},
    {"SetInterestPointsWindowSize", SetInterestPointsWindowSize, nullptr},
    {"SetInterestPointsDerivSize", SetInterestPointsDerivSize, nullptr},
    {"SetInterestPointsInitMaxNumber", SetInterestPointsInitMaxNumber, nullptr},
    {"SetInterestPointsNbOfRegion", SetInterestPointsNbOfRegion, nullptr},
    {"SetCorrelationMaxDisparityU", SetCorrelationMaxDisparityU, nullptr},
    {"SetCorrelationMaxDisparityV", SetCorrelationMaxDisparityV, nullptr},
    {"SetCorrelationWindowSize", SetCorrelationWindowSize, nullptr},
    {"SetCorrelationThreshold", SetCorrelationThreshold, nullptr},
    {"SetUseMoveDetector", SetUseMoveDetector, nullptr},
    {"SetMoveDetectorNbframeInit", SetMoveDetectorNbframeInit, nullptr},
    {"SetMoveDetectorAreaPercentRequired", SetMoveDetectorAreaPercentRequired, nullptr},
    {"SetMoveDetectorFixedPointRadius", SetMoveDetectorFixedPointRadius, nullptr},
    {"SetMoveDetectorMinNbFixedPoint", SetMoveDetectorMinNbFixedPoint, nullptr},
    {"SetMoveDetectorMaxFeatures", SetMoveDetectorMaxFeatures, nullptr},
    {"GetInterestPointsQuality", nullptr, GetInterestPointsQuality},
    {"GetInterestPointsAlpha", nullptr, GetInterestPointsAlpha},
    {"GetInterestPointsWindowSize", nullptr, GetInterestPointsWindowSize},
    {"GetInterestPointsDerivSize", nullptr, GetInterestPointsDerivSize},
    {"GetInterestPointsInitMaxNumber", nullptr, GetInterestPointsInitMaxNumber},
    {"GetInterestPointsNbOfRegion", nullptr, GetInterestPointsNbOfRegion},
    {"GetCorrelationMaxDisparityU", nullptr, GetCorrelationMaxDisparityU},
    {"GetCorrelationMaxDisparityV", nullptr, GetCorrelationMaxDisparityV},
    {"GetCorrelationWindowSize", nullptr, GetCorrelationWindowSize},
    {"GetCorrelationThreshold", nullptr, GetCorrelationThreshold},
    {"GetUseMoveDetector", nullptr, GetUseMoveDetector},
    {"GetMoveDetectorNbframeInit", nullptr, GetMoveDetectorNbframeInit},
    {"GetMoveDetectorAreaPercentRequired", nullptr, GetMoveDetectorAreaPercentRequired},
    {"GetMoveDetectorFixedPointRadius", nullptr, GetMoveDetectorFixedPointRadius},
    {"GetMoveDetectorMinNbFixedPoint", nullptr, GetMoveDetectorMinNbFixedPoint},
    {"GetMoveDetectorMaxFeatures", nullptr, GetMoveDetectorMaxFeatures},
    {"GetNbInterestPoint", nullptr, GetNbInterestPoint},
    {"GetGPU_UsedForTracking", nullptr, GetGPU_UsedForTracking},
};

}  // namespace

// The one way out of the unnamed namespace for the bodies above; the table has static storage, so
// its rows stay valid for the whole run.
vusTrackingCommandFamily DetectorCommandBodies() { return MakeCommandFamily(kDetectorBodies); }

// ---------------------------------------------------------------------------
// Detector operations of the application that no command reaches

int32_t TrackingApp::GetInterestPointsMaxNumber(int32_t i) const {
  // The cast is needed because CommandObject takes a non-const application; the object is only
  // read. The number comes from the running detector and not from the record, so it is 0 without a
  // running object even when the configuration has a value.
  const vucRUD_ObjectTracking* object = CommandObject(const_cast<TrackingApp&>(*this), i);
  return object ? object->GetInterestPointDetector()->GetMaxNumber() : 0;
}

bool TrackingApp::GetCorrelationWindowSizes(int32_t i, int32_t& window, int32_t& disparityU,
                                            int32_t& disparityV) const {
  // Reads the configured sizes, so a running object is not required.
  const vucTargetConfig* target = CommandTarget(const_cast<TrackingApp&>(*this), i);
  // The three outputs are left untouched when there is no such target, so the caller must check
  // the result before using them.
  if (!target) return false;
  const vusRUD_CorrelationRecord& correlation = target->GetCorrelation()->GetRecord();
  window = correlation.correlationWindowSize;
  disparityU = correlation.maxDisparityU;
  disparityV = correlation.maxDisparityV;
  return true;
}

// Gives a pointer to the record itself, not a copy: values written later by the setters show
// through it. It must not be kept longer than the target's section exists. Null means there is no
// such target.
const vusRUD_InterestPointsRecord* TrackingApp::GetInterestPointsParameters(int32_t i) const {
  const vucTargetConfig* target = CommandTarget(const_cast<TrackingApp&>(*this), i);
  return target ? &target->GetInterestPoints()->GetRecord() : nullptr;
}

// Points into the configuration in the same way as GetInterestPointsParameters. A change made
// through the move detector setters is visible here even if no object is running.
const vusRUD_MoveDetectorRecord* TrackingApp::GetMoveDetectorParameters(int32_t i) const {
  const vucTargetConfig* target = CommandTarget(const_cast<TrackingApp&>(*this), i);
  return target ? &target->GetMoveDetector()->GetRecord() : nullptr;
}

bool TrackingApp::SetInterestPointsMaxNumber(int32_t i, int32_t n) {
  // Writing needs a tracking manager, like the guarded command setters; the read functions above
  // do not ask for one themselves.
  vucTargetConfig* target = GetTrackingManager() ? CommandTarget(*this, i) : nullptr;
  if (!target) return false;
  // The initial multiplier is left alone, so the initial number of points scales along: at 1.5,
  // raising the maximum from 100 to 200 moves it from 150 to 300.
  target->GetInterestPoints()->GetRecord().interestPointsMaxNumber = n;
  // Has to follow the record write, from which it takes the number, and brings the same keyframe
  // follow-up as the interest point commands.
  ApplyInterestPointField<&vucRUD_InterestPointDetector::SetMaxNumber,
                          &vusRUD_InterestPointsRecord::interestPointsMaxNumber>(*this, i);
  // True means the configuration was changed; it is also returned when no running object was there
  // to take the value.
  return true;
}
