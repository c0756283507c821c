/*
 * Checks the text commands that set and read the interest point, correlation and move detector
 * settings, first against the configuration sections and then against running objects. The
 * fixture's Start builds an app with the given targets, and its optional callback edits their
 * sections; Set and Get each send one command string whose fields are parted by semicolons. The
 * second group of tests calls ReconfigureObject before it looks at a running detector, because a
 * section and the object that runs from it hold separate values and can differ. The last test
 * calls the app's own methods in place of command strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/vuConsoleCapture.h"
#include "tests/tracker/RUD/App/Commands/vuCommandAppFixture.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"

namespace {

using DetectorCommands = vuCommandAppFixture;

// Each row writes through a set command and reads back through its get command, so a row fails
// when the two disagree on the field or the format. The rows run in order on target 1, which lets
// SetUseMoveDetector go to TRUE and then back to false; either letter case is accepted, while the
// answer is in lower case. Target 0 exists to show that the index is honoured.
TEST_F(DetectorCommands, SettersWriteTheSectionsAndGettersReadThem) {
  Start({VU_TARGET_PLANAR, VU_TARGET_CLASSIC_3D});
  struct Case {
    const char* set;
    const char* get;
    const char* answer;
  };
  const Case cases[] = {
      {"SetInterestPointsQuality;1;0.002", "GetInterestPointsQuality;1", "0.002000"},
      {"SetInterestPointsAlpha;1;0.25", "GetInterestPointsAlpha;1", "0.250000"},
      {"SetInterestPointsWindowSize;1;5", "GetInterestPointsWindowSize;1", "5"},
      {"SetInterestPointsDerivSize;1;7", "GetInterestPointsDerivSize;1", "7"},
      {"SetInterestPointsNbOfRegion;1;4", "GetInterestPointsNbOfRegion;1", "4"},
      {"SetCorrelationMaxDisparityU;1;21", "GetCorrelationMaxDisparityU;1", "21"},
      {"SetCorrelationMaxDisparityV;1;23", "GetCorrelationMaxDisparityV;1", "23"},
      {"SetCorrelationWindowSize;1;9", "GetCorrelationWindowSize;1", "9"},
      {"SetCorrelationThreshold;1;0.35", "GetCorrelationThreshold;1", "0.350000"},
      {"SetUseMoveDetector;1;TRUE", "GetUseMoveDetector;1", "true"},
      {"SetUseMoveDetector;1;false", "GetUseMoveDetector;1", "false"},
      {"SetMoveDetectorNbframeInit;1;12", "GetMoveDetectorNbframeInit;1", "12"},
      {"SetMoveDetectorMinNbFixedPoint;1;30", "GetMoveDetectorMinNbFixedPoint;1", "30"},
      {"SetMoveDetectorMaxFeatures;1;50", "GetMoveDetectorMaxFeatures;1", "50"},
      // Whole numbers stored as reals, answered truncated.
      {"SetMoveDetectorAreaPercentRequired;1;45", "GetMoveDetectorAreaPercentRequired;1", "45"},
      {"SetMoveDetectorFixedPointRadius;1;3", "GetMoveDetectorFixedPointRadius;1", "3"},
  };
  for (const Case& c : cases) {
    Set(c.set);
    EXPECT_EQ(c.answer, Get(c.get)) << c.set;
  }
  // The getter's "45" would look the same for 45.9, so the float in the record is read directly.
  EXPECT_FLOAT_EQ(45.0f, Target(1).GetMoveDetector()->GetRecord().areaPercentRequired);
  // The settings of the move detector leave UseMovementDetector as it was.
  EXPECT_FALSE(Target(1).GetMoveDetector()->GetRecord().useMovementDetector);
  // Target 0 kept its defaults.
  EXPECT_EQ(vusRUD_CorrelationRecord().maxDisparityU,
            Target(0).GetCorrelation()->GetRecord().maxDisparityU);
}

// The command takes a number of points, but the section stores a factor of
// interestPointsMaxNumber: 600 / 400 = 1.5. The getter multiplies back, 1.5 * 400 = 600, so its
// answer depends on both fields.
TEST_F(DetectorCommands, InitialisationNumberIsAMultiplierOfTheMaximum) {
  Start({VU_TARGET_PLANAR}, [](vucTargetConfig& t) {
    t.GetInterestPoints()->GetRecord().interestPointsMaxNumber = 400;
  });
  Set("SetInterestPointsInitMaxNumber;0;600");
  EXPECT_DOUBLE_EQ(1.5, Target(0).GetInterestPoints()->GetRecord().interestPointsInitMultiplier);
  EXPECT_EQ("600", Get("GetInterestPointsInitMaxNumber;0"));
  // 133 / 400 = 0.3325 has no exact binary form. The getter must still answer 133; cutting off a
  // product slightly below it would give 132.
  Set("SetInterestPointsInitMaxNumber;0;133");
  EXPECT_EQ("133", Get("GetInterestPointsInitMaxNumber;0"));

  // Without a maximum there is nothing to divide by: refused.
  Target(0).GetInterestPoints()->GetRecord().interestPointsMaxNumber = 0;
  vuConsoleCapture console;
  Set("SetInterestPointsInitMaxNumber;0;600");
  // The refused command has to leave the factor of the command before it, 0.3325, and must not
  // store an infinity from 600 / 0. The getter's 0 below is that factor times the maximum of 0.
  EXPECT_DOUBLE_EQ(133.0 / 400,
                   Target(0).GetInterestPoints()->GetRecord().interestPointsInitMultiplier);
  EXPECT_EQ("0", Get("GetInterestPointsInitMaxNumber;0"));
  // Its cause on standard error only.
  EXPECT_NE(console.Error().find("InterestPointsMaxNumber is 0"), std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("InterestPointsMaxNumber is 0")) << log.Text();
}

// A target index that is too high, negative or not a number is ignored, and so is a value that is
// empty or not a boolean. Getters differ on a missing target: the four move detector getters
// listed in the second loop answer "0", the ones in the third an empty string. Callers that parse
// the answer rely on which of the two they get.
TEST_F(DetectorCommands, MissingTargetsChangeNothingAndTheCheckedGettersAnswerZero) {
  Start({VU_TARGET_PLANAR, VU_TARGET_PLANAR});
  // A default-constructed record supplies the expected values, so the test keeps holding if a
  // default changes.
  const vusRUD_CorrelationRecord correlation;
  for (const char* command : {"SetCorrelationThreshold;3;0.9", "SetCorrelationThreshold;-1;0.9",
                              "SetCorrelationThreshold;x;0.9", "SetCorrelationThreshold;0;",
                              "SetUseMoveDetector;2;true", "SetUseMoveDetector;0;maybe"}) {
    Set(command);
    // Both targets are checked after each command, not once at the end, so that a failure names
    // the command that wrote and a write to the wrong target shows up too.
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(correlation.correlationThreshold,
                Target(i).GetCorrelation()->GetRecord().correlationThreshold)
          << command;
      EXPECT_FALSE(Target(i).GetMoveDetector()->GetRecord().useMovementDetector) << command;
    }
  }
  for (const char* command :
       {"GetMoveDetectorMaxFeatures;3", "GetMoveDetectorMinNbFixedPoint;-1",
        "GetMoveDetectorAreaPercentRequired;9", "GetMoveDetectorFixedPointRadius;x"})
    EXPECT_EQ("0", Get(command)) << command;
  for (const char* command :
       {"GetCorrelationThreshold;3", "GetUseMoveDetector;-1", "GetInterestPointsQuality;2"})
    EXPECT_EQ("", Get(command)) << command;
}

// Start is not called here, so the app has a target section but no tracking manager. The two
// ordinary setters are then refused and the fields keep their defaults, while SetUseMoveDetector
// writes the section all the same and its getter reads it back.
TEST_F(DetectorCommands, WithoutTrackingManagerOnlyTheMoveDetectorSwitchIsWritten) {
  vucMultiTargetConfig* targets = app.GetContext().GetMultiTargetConfig();
  ASSERT_EQ(0, targets->AddTarget(new vucTargetConfig));
  ASSERT_EQ(nullptr, app.GetTrackingManager());
  Set("SetInterestPointsWindowSize;0;9");
  Set("SetMoveDetectorMaxFeatures;0;50");
  Set("SetUseMoveDetector;0;true");
  const vucTargetConfig& target = *CommandTarget(app, 0);
  EXPECT_EQ(vusRUD_InterestPointsRecord().windowSize,
            target.GetInterestPoints()->GetRecord().windowSize);
  EXPECT_EQ(vusRUD_MoveDetectorRecord().maxFeatures,
            target.GetMoveDetector()->GetRecord().maxFeatures);
  EXPECT_TRUE(target.GetMoveDetector()->GetRecord().useMovementDetector);
  EXPECT_EQ("0", Get("GetMoveDetectorMaxFeatures;0"));  // checked getters need the manager
  EXPECT_EQ("true", Get("GetUseMoveDetector;0"));
}

}  // namespace

namespace {

using RunningDetectorCommands = vuCommandAppFixture;

// A set command has to change the running object as well as its section. Only object 1 is
// reconfigured and addressed; object 0 serves as the control at the end.
TEST_F(RunningDetectorCommands, SettersReachTheRunningObject) {
  Start({VU_TARGET_PLANAR, VU_TARGET_PLANAR});
  ReconfigureObject(app, 1);
  // The reference is held across all the commands below, so it relies on them changing this object
  // in place; a rebuild of the objects would leave it dangling.
  const vucRUD_ObjectTracking& object = *app.GetTrackingManager()->GetObject(1);
  Set("SetInterestPointsNbOfRegion;1;4");
  EXPECT_EQ(4, object.GetInterestPointDetector()->GetSteps());
  Set("SetCorrelationMaxDisparityU;1;21");
  Set("SetCorrelationMaxDisparityV;1;17");
  EXPECT_EQ(21, object.GetCorrelationsDetector()->GetDisparityU());
  EXPECT_EQ(17, object.GetMaxDisparityV());

  // A move detector setting switches the detector on, not the key.
  ASSERT_FALSE(object.UsesMoveDetector());
  // The running switch and the UseMoveDetector key are separate: this command turns the detector
  // on in the object, yet the getter still answers false. Sending false then turns the object's
  // detector off although the key was false already, so the command must act even when the
  // section's value does not change.
  Set("SetMoveDetectorMaxFeatures;1;50");
  EXPECT_TRUE(object.UsesMoveDetector());
  EXPECT_EQ("false", Get("GetUseMoveDetector;1"));
  Set("SetUseMoveDetector;1;false");
  EXPECT_FALSE(object.UsesMoveDetector());
  EXPECT_FALSE(app.GetTrackingManager()->GetObject(0)->UsesMoveDetector());

  EXPECT_EQ("0", Get("GetNbInterestPoint;1"));  // no keyframe selected
  for (const char* command : {"GetNbInterestPoint;2", "GetNbInterestPoint;-1"})
    EXPECT_EQ("0", Get(command)) << command;
}

// Section and detector are made to differ on purpose before the commands run. A command that
// copied the whole section into the detector would then bring along the section's 400 points and
// its changed number of regions, and the checks on 42 and steps would fail.
TEST_F(RunningDetectorCommands, OneInterestPointSettingChangesThatFieldOfTheRunningDetector) {
  Start({VU_TARGET_PLANAR}, [](vucTargetConfig& t) {
    t.GetInterestPoints()->GetRecord().interestPointsMaxNumber = 400;
  });
  ReconfigureObject(app, 0);
  const vucRUD_InterestPointDetector& detector =
      *app.GetTrackingManager()->GetObject(0)->GetInterestPointDetector();
  // Running values apart from the section: a point budget of the host's and
  // a number of regions the section has and the detector has not taken.
  Set("setInterestPointsMaxNumber;42");
  const int32_t steps = detector.GetSteps();
  // Written straight into the record, because the set command for this field would reach the
  // detector at once. The offset of 3 makes sure the two values differ whatever the default is.
  Target(0).GetInterestPoints()->GetRecord().steps = steps + 3;
  struct Case {
    const char* command;
    // Captureless lambdas convert to this plain function pointer, so getters of integer and
    // floating-point fields fit in one table once they return double.
    double (*field)(const vucRUD_InterestPointDetector&);
    double value;
  };
  const Case cases[] = {
      {"SetInterestPointsQuality;0;0.002", [](auto& d) { return d.GetQuality(); }, 0.002},
      {"SetInterestPointsAlpha;0;0.2", [](auto& d) { return d.GetAlpha(); }, 0.2},
      {"SetInterestPointsWindowSize;0;5", [](auto& d) { return double(d.GetWindowSize()); }, 5},
      {"SetInterestPointsDerivSize;0;7", [](auto& d) { return double(d.GetDerivSize()); }, 7},
      {"SetInterestPointsInitMaxNumber;0;600", [](auto& d) { return d.GetInitMultiplier(); }, 1.5},
  };
  for (const Case& c : cases) {
    Set(c.command);
    // The last row expects 600 / 400 = 1.5, so the factor is taken from the section's maximum and
    // not from the 42 the detector is running with.
    EXPECT_DOUBLE_EQ(c.value, c.field(detector)) << c.command;
    EXPECT_EQ(42, detector.GetMaxNumber()) << c.command;
    EXPECT_EQ(steps, detector.GetSteps()) << c.command;
  }
  EXPECT_DOUBLE_EQ(0.002, detector.GetQuality());  // each command left the others' fields
  // The number of regions configures the detector again from its section.
  Set("SetInterestPointsNbOfRegion;0;4");
  // Here the whole section is applied: the regions become 4, and the point budget of 42 gives way
  // to the section's 400.
  EXPECT_EQ(4, detector.GetSteps());
  EXPECT_EQ(400, detector.GetMaxNumber());
}

// An interest point setting can make online keyframes outdated, and autoDeleteOnlineKeyframes
// decides whether they are removed. The callback sets it by name, true for Target0 and false for
// the other target.
TEST_F(RunningDetectorCommands, InterestPointSettingsDropOnlineKeyframesWhenTheTargetDoes) {
  // Target 0 drops its online keyframes on its own, target 1 keeps them.
  Start({VU_TARGET_PLANAR, VU_TARGET_PLANAR}, [](vucTargetConfig& t) {
    t.GetTargetTracking()->GetRecord().autoDeleteOnlineKeyframes =
        t.GetRecord().targetName == "Target0";
  });
  for (int32_t i = 0; i < 2; ++i) {
    ReconfigureObject(app, i);
    vucRUD_KeyframesManager& keyframes =
        *app.GetTrackingManager()->GetObject(i)->GetKeyframesManager();
    auto online = std::make_unique<vucRUD_Keyframe>(320, 240);
    online->kind = VU_KEYFRAME_ONLINE;
    keyframes.AddKeyframe(std::move(online));
    Set("SetInterestPointsAlpha;" + std::to_string(i) + ";0.2");
    // The index doubles as the expected count: target 0 has dropped its one keyframe and has 0
    // left, target 1 still has 1. The total count matches because the online keyframe is the only
    // one added.
    EXPECT_EQ(i, keyframes.GetOnlineCount()) << i;
    EXPECT_EQ(i, keyframes.GetKeyframeCount()) << i;
    EXPECT_EQ(0, keyframes.GetPoseSteps());
  }
}

// One object with back projection on the graphics processor is enough for "true". Writing the flag
// to the section alone changes nothing until ReconfigureObject hands it to object 1.
TEST_F(RunningDetectorCommands, GraphicsProcessorUseIsAnyObjectsBackProjection) {
  Start({VU_TARGET_PLANAR, VU_TARGET_PLANAR});
  EXPECT_EQ("false", Get("GetGPU_UsedForTracking"));
  Target(1).GetTargetTracking()->GetRecord().useGPUforBackProjection = true;
  EXPECT_EQ("false", Get("GetGPU_UsedForTracking"));  // the running object decides
  ReconfigureObject(app, 1);
  EXPECT_EQ("true", Get("GetGPU_UsedForTracking;5"));  // no field is read
}

// The same settings reached through the app's methods. Readers report a bad index by their return
// value, false, a null pointer or 0, so callers have to check it before they use the result.
TEST_F(RunningDetectorCommands, DetectorOperationsReadTheSectionsAndSetTheMaximum) {
  // Target 0 drops its online keyframes on its own.
  Start({VU_TARGET_PLANAR, VU_TARGET_PLANAR}, [](vucTargetConfig& t) {
    t.GetCorrelation()->GetRecord().correlationWindowSize = 13;
    t.GetCorrelation()->GetRecord().maxDisparityU = 21;
    t.GetCorrelation()->GetRecord().maxDisparityV = 17;
    t.GetMoveDetector()->GetRecord().maxFeatures = 70;
    t.GetTargetTracking()->GetRecord().autoDeleteOnlineKeyframes = true;
  });
  ReconfigureObject(app, 0);
  int32_t window = 0, u = 0, v = 0;
  ASSERT_TRUE(app.GetCorrelationWindowSizes(1, window, u, v));
  EXPECT_EQ(13, window);
  EXPECT_EQ(21, u);
  EXPECT_EQ(17, v);
  EXPECT_FALSE(app.GetCorrelationWindowSizes(2, window, u, v));
  ASSERT_NE(nullptr, app.GetMoveDetectorParameters(1));
  EXPECT_EQ(70, app.GetMoveDetectorParameters(1)->maxFeatures);
  EXPECT_EQ(nullptr, app.GetMoveDetectorParameters(-1));
  EXPECT_EQ(nullptr, app.GetInterestPointsParameters(2));

  vucRUD_KeyframesManager& keyframes = *app.GetTrackingManager()->GetObject(0)->GetKeyframesManager();
  auto online = std::make_unique<vucRUD_Keyframe>(320, 240);
  online->kind = VU_KEYFRAME_ONLINE;
  keyframes.AddKeyframe(std::move(online));
  // One call has three effects, checked in turn: the section's maximum, the running detector's
  // maximum and the removal of the online keyframe added above.
  EXPECT_TRUE(app.SetInterestPointsMaxNumber(0, 250));
  EXPECT_EQ(250, app.GetInterestPointsParameters(0)->interestPointsMaxNumber);
  EXPECT_EQ(250, app.GetInterestPointsMaxNumber(0)) << "the running detector";
  EXPECT_EQ(0, keyframes.GetOnlineCount()) << "followed as the interest-point commands";
  EXPECT_NE(250, app.GetInterestPointsMaxNumber(1));
  EXPECT_FALSE(app.SetInterestPointsMaxNumber(2, 250));
  EXPECT_EQ(0, app.GetInterestPointsMaxNumber(2));

  TrackingApp bare;  // no tracking manager: the setter is refused
  ASSERT_EQ(0, bare.GetContext().GetMultiTargetConfig()->AddTarget(new vucTargetConfig));
  EXPECT_FALSE(bare.SetInterestPointsMaxNumber(0, 250));
  // The parameters can still be read without a tracking manager, which shows that the refused call
  // left the section alone.
  EXPECT_NE(250, bare.GetInterestPointsParameters(0)->interestPointsMaxNumber);
}

}  // namespace
