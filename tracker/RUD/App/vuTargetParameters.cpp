/*
 * Generates a getter and a setter for the listed target parameters and carries changes into the
 * running tracker. A setter writes the field in the target's configuration section first, then
 * runs a Take step that has the object, or just one of its detectors, configure itself from the
 * context. Without a running object only the configuration changes.
 */
#include "tracker/RUD/App/vuTargetParameters.h"

#include <type_traits>

#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

namespace {

// The running object's configuration step after a section field changed.
void TakeObject(TrackingApp& app, vucTargetConfig&, vucRUD_ObjectTracking& object, int32_t i) {
  object.Configure(app.GetContext(), i);
}
// A narrower step than configuring the whole object: only this detector reads the context again,
// and an object without one is left alone.
void TakeInterestPoints(TrackingApp& app, vucTargetConfig&, vucRUD_ObjectTracking& object,
                         int32_t i) {
  if (vucRUD_InterestPointDetector* detector = object.GetInterestPointDetector())
    detector->Configure(app.GetContext(), i);
}
void TakeCorrelation(TrackingApp& app, vucTargetConfig&, vucRUD_ObjectTracking& object,
                      int32_t i) {
  if (vucRUD_CorrelationsDetector* detector = object.GetCorrelationsDetector())
    detector->Configure(app.GetContext(), i);
}
// The flag is read back from the section, so this must run after the setter has stored the new
// value.
void TakeMoveDetector(TrackingApp& app, vucTargetConfig& target, vucRUD_ObjectTracking& object,
                       int32_t i) {
  object.SetMoveDetector(app.GetContext(), i,
                         target.GetMoveDetector()->GetRecord().useMovementDetector);
}

}  // namespace

// Name is pasted into both function names and Step selects the Take function. For an index without
// a target the getter answers Type(), such as 0 for a number, which looks the same as a stored 0.
// The setter converts to the field's own type, so 2.7 given for an integer field would be stored
// as 2; the reference is stripped from that type because the cast has to produce a new value.
#define VU_DEFINE_TARGET_PARAMETER(Name, Type, Section, Field, Step)                       \
  Type GetTarget##Name(TrackingApp& app, int32_t i) {                                      \
    const vucTargetConfig* target = CommandTarget(app, i);                                \
    return target ? static_cast<Type>(target->Section()->GetRecord().Field) : Type();     \
  }                                                                                       \
  void SetTarget##Name(TrackingApp& app, int32_t i, const Type& value) {                  \
    vucTargetConfig* target = CommandTarget(app, i);                                      \
    if (!target) return;                                                                  \
    auto& field = target->Section()->GetRecord().Field;                                   \
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);                 \
    if (vucRUD_ObjectTracking* object = CommandObject(app, i))                            \
      Take##Step(app, *target, *object, i);                                               \
  }
// A Step named in the list needs a matching Take function above with the same four parameters.
VU_TARGET_PARAMETERS(VU_DEFINE_TARGET_PARAMETER)
#undef VU_DEFINE_TARGET_PARAMETER

int32_t GetNbMaxTargetToTrack(TrackingApp& app) {
  return app.GetContext().GetMultiTargetConfig()->GetRecord().nbMaxTargetToTrack;
}

// The limit belongs to the whole context and not to one target, so the manager is told directly
// and no object is configured again.
void SetNbMaxTargetToTrack(TrackingApp& app, int32_t count) {
  app.GetContext().GetMultiTargetConfig()->GetRecord().nbMaxTargetToTrack = count;
  if (vucRUD_ObjectTrackingManager* manager = app.GetTrackingManager())
    manager->SetMaxTargetToTrack(count);
}
