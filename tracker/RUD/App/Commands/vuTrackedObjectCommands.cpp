/*
 * Creates, loads, removes, retypes and switches tracked objects on script commands, and answers
 * questions about them. Two sets of data share one index: the targets of the configuration,
 * reached through CommandTarget, and the running objects built from them, reached through
 * CommandObject. A command that edits a target does not change the running object by itself; that
 * takes ReconfigureObject for one object or a rebuild when the list of targets changes. Fields are
 * taken from the argument text strictly in order, and a set command whose numbers or switches
 * cannot be read returns before changing anything. The lookup helpers near the end serve the other
 * command files too.
 */
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

namespace {

// Answered by GetObjectName alone; the other queries here leave the answer untouched when their
// target is missing.
const char* const kObjectErrorAnswer = "error";
const char* const kTargetRefused = "Target '%s' refused by the tracking context\n";
const char* const kNoTargetInFile = "No target %d in tracking file '%s'\n";
const char* const kObjectNoSuchTarget = "%s: no target %d, command ignored\n";
const char* const kNoSuchDetector = "Object %d has no detector %d\n";


// Back to auto-initialisation or initialisation; off until reset again when
// tracking is disabled.
void ResetObject(vucRUD_ObjectTracking& object, bool enable) {
  // The order matters: Reset puts the object back in a starting state, so switching it off first
  // would be undone.
  object.Reset();
  if (!enable) object.SetState(VU_RUD_STATE_OFF);
}

// ---------------------------------------------------------------------------
// Set commands

void ActivateAutoInitObjects(std::string arguments, vucRUDApplication& app) {
  // Switches one detector of one object. The fields are the switch, the object and the detector,
  // and an object without detection is passed over silently, while a wrong detector number is
  // logged.
  vucRUDCommandFields fields(std::move(arguments));
  bool enable = false;
  int32_t index = 0, detector = 0;
  if (!fields.NextBool(enable) || !fields.NextInt(index) || !fields.NextInt(detector)) return;
  const vucRUD_ObjectTrackingManager* manager = CommandApp(app).GetTrackingManager();
  vucObjectDetectionManager* detection = manager ? manager->GetObjectDetectionManager(index) : nullptr;
  if (!detection) return;
  // Valid numbers run from 0 to the count less one; with 2 detectors, 2 is already refused.
  if (detector < 0 || detector >= detection->GetDetectorCount()) {
    LogConsoleProgramError(kNoSuchDetector, index, detector);
    return;
  }
  if (enable)
    detection->ActivateDetector(detector);
  else
    detection->DeactivateDetector(detector);
}

// Resets a single object and leaves the application's tracking switch and the object's detectors
// alone, unlike ActivateAllTracking.
void ActivateObjectTracking(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  bool enable = false;
  int32_t index = 0;
  if (!fields.NextBool(enable) || !fields.NextInt(index)) return;
  if (vucRUD_ObjectTracking* object = CommandObject(CommandApp(app), index))
    ResetObject(*object, enable);
}

// Sets the application's switch, then brings each running object and its detectors into line with
// it. Enabling also resets objects that were already being tracked, so they have to be initialised
// again.
void ActivateAllTracking(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  bool enable = false;
  if (!fields.NextBool(enable)) return;
  TrackingApp& tracking = CommandApp(app);
  const vucRUD_ObjectTrackingManager* manager = tracking.GetTrackingManager();
  // Leaves before the application's switch is touched, so a command sent before there is a manager
  // is not remembered.
  if (!manager) return;
  tracking.SetTrackingEnabled(enable);
  for (int32_t i = 0; i < manager->GetCount(); ++i) {
    vucRUD_ObjectTracking* object = manager->GetObject(i);
    ResetObject(*object, enable);
    // An object may have no detection manager; it is still reset.
    if (vucObjectDetectionManager* detection = object->GetDetectionManager()) {
      if (enable)
        detection->ActivateAll();
      else
        detection->DeactivateAll();
    }
  }
}

void PauseTracking(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  bool pause = false;
  if (fields.NextBool(pause)) CommandApp(app).SetTrackingPaused(pause);
}

// Adds a target with default settings and the given name, then rebuilds. The name is set after
// Reset so that the defaults cannot replace it.
void CreateObject(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  auto target = std::make_unique<vucTargetConfig>();
  target->Reset();
  target->GetRecord().targetName = fields.Next();
  AddTargetAndRebuild(CommandApp(app), std::move(target));
}

// Copies target number index out of another tracking file into the present context. The file is
// loaded into a temporary context, so its other settings are not taken over.
void LoadObject(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const std::string file = fields.Next();
  int32_t index = 0;
  if (!fields.NextInt(index)) return;
  auto target = std::make_unique<vucTargetConfig>();
  {
    // Declared before the temporary context and therefore destroyed after it, so the keeper spans
    // the context's whole life, its destruction included.
    vucProcessCameraKeeper camera;
    vucTrackingContext loaded;
    // A file that fails to load and an index it does not hold both end as null and give the same
    // message.
    const vucTargetConfig* source =
        loaded.Load(file) ? loaded.GetMultiTargetConfig()->GetTarget(index) : nullptr;
    if (!source) {
      LogConsoleProgramError(kNoTargetInFile, index, file.c_str());
      return;
    }
    // The source belongs to the temporary context, so it must be copied before the block ends. The
    // rebuild waits until after the block, when that context is gone.
    target->CopyFrom(*source);
  }
  AddTargetAndRebuild(CommandApp(app), std::move(target));
}

void RemoveObject(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0;
  if (!fields.NextInt(index)) return;
  TrackingApp& tracking = CommandApp(app);
  // When no target was removed the running objects are left as they are, so a wrong index does not
  // interrupt tracking.
  if (!tracking.GetContext().GetMultiTargetConfig()->RemoveTarget(index)) return;
  tracking.ReplaceTrackingManager();
}

// Changes the configuration only. Unlike SetPlaneSize it does not configure the object again, so
// the new type counts from the next time the object is built.
void SetObjectType(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0, type = 0;
  if (!fields.NextInt(index) || !fields.NextInt(type)) return;
  vucTargetConfig* target = CommandTarget(CommandApp(app), index);
  if (!target) return;
  // An unknown type is kept: the object built from it warns and stays off.
  target->GetTargetTracking()->GetRecord().targetType = type;
  // These two types start from object detection, so the flag is switched on with them. Other types
  // leave the flag as it was; it is not cleared here.
  if (type == VU_TARGET_PLANAR_AUTOINIT || type == VU_TARGET_FACE_AUTOINIT)
    target->GetAutoInitialization()->GetRecord().useObjectDetectionForAutoInit = true;
}

// All three numbers are read before either size is written, so a short command cannot leave a new
// width with an old height. The running object is then configured again to take up the sizes.
void SetPlaneSize(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  int32_t index = 0, width = 0, height = 0;
  if (!fields.NextInt(index) || !fields.NextInt(width) || !fields.NextInt(height)) return;
  TrackingApp& tracking = CommandApp(app);
  vucTargetConfig* target = CommandTarget(tracking, index);
  if (!target) return;
  vusRUD_TargetTrackingRecord& record = target->GetTargetTracking()->GetRecord();
  record.planeWidth = width;
  record.planeHeight = height;
  ReconfigureObject(tracking, index);
}

// ---------------------------------------------------------------------------
// Get commands

void GetNbObjectFromFile(std::string arguments, std::string& answer, vucRUDApplication&) {
  vucRUDCommandFields fields(std::move(arguments));
  std::unique_ptr<vucMultiTargetConfig> targets = ReadTargetsFromFile(fields.Next());
  AnswerInt(answer, targets->GetChildCount());
}

// The file name comes before the index, and the whole file is read on each call, so listing n
// names loads it n times.
void GetNameObjectLoaded(std::string arguments, std::string& answer, vucRUDApplication&) {
  vucRUDCommandFields fields(std::move(arguments));
  std::unique_ptr<vucMultiTargetConfig> targets = ReadTargetsFromFile(fields.Next());
  int32_t index = 0;
  if (!fields.NextInt(index)) return;
  if (const vucTargetConfig* target = targets->GetTarget(index))
    AnswerText(answer, target->GetRecord().targetName);
}

// Counts the configured targets; GetTargetNumber counts the running objects and answers 0 while
// there is no manager.
void GetNbObjectToTrack(std::string, std::string& answer, vucRUDApplication& app) {
  AnswerInt(answer, CommandApp(app).GetContext().GetMultiTargetConfig()->GetChildCount());
}

void GetObjectName(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  const vucTargetConfig* target = NextCommandTarget(fields, CommandApp(app));
  AnswerText(answer, target ? target->GetRecord().targetName : kObjectErrorAnswer);
}

void GetObjectType(std::string arguments, std::string& answer, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  if (const vusRUD_TargetTrackingRecord* record = NextTargetTracking(fields, CommandApp(app)))
    AnswerInt(answer, record->targetType);
}

// The size is held as a double and answered without its fraction, so 12.7 reads back as 12.
void GetPlaneWidth(std::string arguments, std::string& answer, vucRUDApplication& app) {
  AnswerTargetTrackingInt(std::move(arguments), answer, app, &vusRUD_TargetTrackingRecord::planeWidth);
}

void GetPlaneHeight(std::string arguments, std::string& answer, vucRUDApplication& app) {
  AnswerTargetTrackingInt(std::move(arguments), answer, app, &vusRUD_TargetTrackingRecord::planeHeight);
}

void GetTargetNumber(std::string, std::string& answer, vucRUDApplication& app) {
  const vucRUD_ObjectTrackingManager* manager = CommandApp(app).GetTrackingManager();
  AnswerInt(answer, manager ? manager->GetCount() : 0);
}

// ActivateAutoInitObject is a second name for ActivateAutoInitObjects and runs the same body. As
// in any row, only one of the two function slots is filled.
const vusTrackingCommandBody kTrackedObjectBodies[] = {
    {"ActivateAutoInitObjects", ActivateAutoInitObjects, nullptr},
    {"ActivateAutoInitObject", ActivateAutoInitObjects, nullptr},
    {"ActivateObjectTracking", ActivateObjectTracking, nullptr},
    {"ActivateAllTracking", ActivateAllTracking, nullptr},
    {"PauseTracking", PauseTracking, nullptr},
    {"CreateObject", CreateObject, nullptr},
    {"LoadObject", LoadObject, nullptr},
    {"RemoveObject", RemoveObject, nullptr},
    {"SetObjectType", SetObjectType, nullptr},
    {"SetPlaneSize", SetPlaneSize, nullptr},
    {"GetNbObjectFromFile", nullptr, GetNbObjectFromFile},
    {"GetNameObjectLoaded", nullptr, GetNameObjectLoaded},
    {"GetNbObjectToTrack", nullptr, GetNbObjectToTrack},
    {"GetObjectName", nullptr, GetObjectName},
    {"GetObjectType", nullptr, GetObjectType},
    {"GetPlaneWidth", nullptr, GetPlaneWidth},
    {"GetPlaneHeight", nullptr, GetPlaneHeight},
    {"GetTargetNumber", nullptr, GetTargetNumber},
};

}  // namespace

// Passes ownership in two steps. The context is given the bare pointer first, and the unique_ptr
// lets go only once the target was accepted. On a negative result the unique_ptr still owns the
// target, which is why its name can be logged, and frees it on return.
void AddTargetAndRebuild(TrackingApp& app, std::unique_ptr<vucTargetConfig> target) {
  if (app.GetContext().AddTarget(target.get()) < 0) {
    LogConsoleProgramError(kTargetRefused, target->GetRecord().targetName.c_str());
    return;
  }
  target.release();  // the context owns it now
  app.RebuildObjects();
}

// The cast is not checked at run time, so these command bodies may only be run with an application
// that is a TrackingApp.
TrackingApp& CommandApp(vucRUDApplication& app) { return static_cast<TrackingApp&>(app); }

vucTargetConfig* CommandTarget(TrackingApp& app, int32_t index) {
  return app.GetContext().GetMultiTargetConfig()->GetTarget(index);
}

// Uses up one field. Null means either that the field was not a number or that there is no such
// target; neither is logged.
vucTargetConfig* NextCommandTarget(vucRUDCommandFields& fields, TrackingApp& app) {
  int32_t index = 0;
  return fields.NextInt(index) ? CommandTarget(app, index) : nullptr;
}

vusRUD_TargetTrackingRecord* NextTargetTracking(vucRUDCommandFields& fields, TrackingApp& app) {
  vucTargetConfig* target = NextCommandTarget(fields, app);
  return target ? &target->GetTargetTracking()->GetRecord() : nullptr;
}

// The member pointer selects which field to answer, so a query for another double of the record
// needs only one line.
void AnswerTargetTrackingInt(std::string arguments, std::string& answer, vucRUDApplication& app,
                             double vusRUD_TargetTrackingRecord::*field) {
  vucRUDCommandFields fields(std::move(arguments));
  if (const vusRUD_TargetTrackingRecord* record = NextTargetTracking(fields, CommandApp(app)))
    AnswerInt(answer, TruncatedInt(record->*field));
}

// The variant for commands that report a refusal; the overload without a command name stays
// silent.
vucTargetConfig* CommandTarget(TrackingApp& app, int32_t index, const char* command) {
  vucTargetConfig* target = CommandTarget(app, index);
  if (!target) LogConsoleProgramError(kObjectNoSuchTarget, command, index);
  return target;
}

// Null while there is no tracking manager, even if the configuration holds the target, so a caller
// has to test the result separately from CommandTarget's.
vucRUD_ObjectTracking* CommandObject(TrackingApp& app, int32_t index) {
  const vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager();
  return manager ? manager->GetObject(index) : nullptr;
}

// Needs both the running object and its target. When only the target exists, the edit simply stays
// in the configuration.
void ReconfigureObject(TrackingApp& app, int32_t index) {
  vucRUD_ObjectTracking* object = CommandObject(app, index);
  if (!object || !CommandTarget(app, index)) return;
  object->Configure(app.GetContext(), index);
}

// The result is never null, so callers use it without a test; a file that cannot be read shows up
// as few or no targets.
std::unique_ptr<vucMultiTargetConfig> ReadTargetsFromFile(const std::string& fileName) {
  auto targets = std::make_unique<vucMultiTargetConfig>();
  targets->LoadFile(fileName);  // a failure part-way keeps the targets read before it
  return targets;
}

// Drops the fraction towards zero and clamps to the int32 range: 3.9 gives 3, -3.9 gives -3 and
// 5e9 gives 2147483647.
int32_t TruncatedInt(double value) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for NaN and for values out of range.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

vusTrackingCommandFamily TrackedObjectCommandBodies() { return MakeCommandFamily(kTrackedObjectBodies); }

// Switches through the application by object index, with no detector number, where
// ActivateAutoInitObjects picks out a single detector.
void ActivateObjectDetectors(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  bool enable = false;
  int32_t index = 0;
  if (!fields.NextBool(enable) || !fields.NextInt(index)) return;
  CommandApp(app).ActivateObjectDetectors(index, enable);
}

// Only the configured name changes; nothing is rebuilt, so tracking goes on undisturbed.
void RenameObject(std::string arguments, vucRUDApplication& app) {
  vucRUDCommandFields fields(std::move(arguments));
  vucTargetConfig* target = NextCommandTarget(fields, CommandApp(app));
  // The index was taken by NextCommandTarget, which makes the next field the name; swapping the
  // two reads would mix them up.
  if (target) target->GetRecord().targetName = fields.Next();
}
