/*
 * Checks the per-target parameter accessors against a running application. A macro expanded over
 * the parameter list compares each setter and getter with the section record behind it;
 * hand-written checks then cover the text modes and the values that must also reach the live
 * tracking objects. The steps share one application, so target 1 keeps what earlier steps wrote.
 */
#include "tracker/RUD/App/vuTargetParameters.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "tests/tracker/RUD/App/Commands/vuViewCommandTest.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

namespace {

// A value other than the current one.
bool Other(bool v) { return !v; }
int32_t Other(int32_t v) { return v + 2; }  // odd sizes stay odd
double Other(double v) { return v + 0.25; }
std::string Other(const std::string& v) { return v + "_OTHER"; }

class TargetParameters : public vuViewCommandTest {
 protected:
  // Targets 0 and 1 exist, so the tests can use index 5 as a missing one.
  void SetUp() override { StartWith(2); }
  // Dereferences the manager's pointer directly, so the index must belong to an existing object.
  vucRUD_ObjectTracking& Object(int i) { return *app.GetTrackingManager()->GetObject(i); }
};

// Every field: the setter writes target 1's field, the getter
// reads it, target 0 keeps its own; a missing target answers zero and
// changes nothing.
TEST_F(TargetParameters, EachSetterWritesItsTargetsFieldAndTheGetterReadsIt) {
// The reference to target 1's field shows the setter's effect, while target 0's value is copied
// beforehand. The new value derives from the current one, so a setter that does nothing fails: 15
// must become 17. The first comparison converts to the field's type, the second to the accessor's,
// since the two may differ.
#define VU_CHECK_PARAMETER(Name, Type, Section, Field, Step)                                  \
  {                                                                                           \
    auto& field = CommandTarget(app, 1)->Section()->GetRecord().Field;                        \
    const auto kept = CommandTarget(app, 0)->Section()->GetRecord().Field;                    \
    const Type value = Other(static_cast<Type>(field));                                       \
    SetTarget##Name(app, 1, value);                                                           \
    EXPECT_EQ(static_cast<std::remove_reference_t<decltype(field)>>(value), field) << #Name;  \
    EXPECT_EQ(static_cast<Type>(field), GetTarget##Name(app, 1)) << #Name;                    \
    EXPECT_EQ(kept, CommandTarget(app, 0)->Section()->GetRecord().Field) << #Name;            \
    SetTarget##Name(app, 5, value);                                                           \
    EXPECT_EQ(Type(), GetTarget##Name(app, 5)) << #Name;                                      \
  }
  VU_TARGET_PARAMETERS(VU_CHECK_PARAMETER)
#undef VU_CHECK_PARAMETER

  // The texts are stored as given.
  for (const char* mode : {"DECLAR_ORDER", "PREVIOUS_THEN_DECLAR_ORDER", "ONE_DETECTION_BY_TRAME",
                           "N_DETECTIONS_BY_TRAME", "CALLBACK_BASED"}) {
    SetTargetSearchMode(app, 1, mode);
    EXPECT_EQ(mode, GetTargetSearchMode(app, 1));
  }
  for (const char* mode : {"TRUE", "FALSE", "MODE_INLIERS", "MODE_ROTATION"}) {
    // Reading the record as well as the getter catches a setter and getter that agree with each
    // other but miss the field.
    SetTargetOnlineKeyframesEnabled(app, 1, mode);
    EXPECT_EQ(mode, CommandTarget(app, 1)->GetTargetTracking()->GetRecord().onlineKeyframesEnabled);
    EXPECT_EQ(mode, GetTargetOnlineKeyframesEnabled(app, 1));
  }
  EXPECT_EQ("", GetTargetSearchMode(app, 5));

  // The running object takes each section through its own step.
  SetTargetInterestPointsQuality(app, 1, 0.02);
  EXPECT_EQ(0.02, Object(1).GetInterestPointDetector()->GetQuality());
  SetTargetCorrelationWindowSize(app, 1, 15);
  EXPECT_EQ(15, Object(1).GetCorrelationsDetector()->GetWindow());
  for (bool on : {true, false}) {
    // Trying both values forces at least one real change, whatever the object's initial state.
    SetTargetUseMovementDetector(app, 1, on);
    EXPECT_EQ(on, Object(1).UsesMoveDetector());
  }
  SetTargetMaxIterNbPreviousOnly(app, 1, 4);
  EXPECT_EQ(4, Object(1).GetMaxIterPreviousOnly());
  // Holds only while the default differs from 4.
  EXPECT_NE(4, Object(0).GetMaxIterPreviousOnly());

  // The number of targets tracked at once: the section and the manager.
  SetNbMaxTargetToTrack(app, 2);
  EXPECT_EQ(2, GetNbMaxTargetToTrack(app));
  EXPECT_EQ(2, app.GetTrackingManager()->GetMaxTargetToTrack());
}

}  // namespace
