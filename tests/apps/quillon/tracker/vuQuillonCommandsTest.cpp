/*
 * Checks quillon's text commands in two steps. The table tests compare names, kinds and order with
 * a fixed list, and compare callbacks with those of the shared TrackingApp, so that only the
 * commands named as quillon's own may behave differently. The other tests run an app with two
 * targets, send commands such as "SetObjectType;0;1" and look at the answer, the configuration and
 * the running objects. A command is a name followed by fields separated by semicolons, with
 * targets and keyframes counted from 0. The last group sets capture and processing sizes and
 * follows how the camera is scaled by them.
 */
#include "apps/quillon/tracker/vuQuillonCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "apps/quillon/engine/vuCameraRecord.h"
#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/tracker/vuQuillonContext.h"
#include "apps/quillon/tracker/vuQuillonTrackingApp.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tests/apps/quillon/tracker/vuQuillonAppFixture.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"

namespace {

constexpr vucTrackingCommandKind kSet = vucTrackingCommandKind::Set;
constexpr vucTrackingCommandKind kGet = vucTrackingCommandKind::Get;

// quillon's registration order as hosts rely on it.
const vusTrackingCommand kExpected[] = {
    {kSet, "setPose"},
    {kSet, "setPoseMiradorAR"},
    {kSet, "setFpsCoordinates"},
    {kSet, "setPos"},
    {kSet, "setOrient"},
    {kSet, "setMouseModel"},
    {kSet, "emulateKeyBoard"},
    {kSet, "lockDirection"},
    {kSet, "onMouseWheel"},
    {kSet, "ShowFrameRate"},
    {kSet, "setInterestPointsMaxNumber"},
    {kSet, "setDisplayWireFrame"},
    {kSet, "setDisplayKeyframe"},
    {kSet, "setFxFy"},
    {kSet, "setWireWithAlpha"},
    {kSet, "setDisplayAxis"},
    {kSet, "setDisplayInterestPoints"},
    {kSet, "setRenderVRML_Wireframe"},
    {kSet, "setDisplayCorrelations"},
    {kSet, "setDisplayRefreshRate"},
    {kSet, "setMultiplier"},
    {kSet, "AddKeyframe"},
    {kSet, "RemoveKeyframe"},
    {kSet, "saveConfig"},
    {kSet, "ShowTrackingIndicator"},
    {kSet, "initWithOfflineKfs"},
    {kSet, "initWithHandmadeOnlineKfs"},
    {kSet, "initWithOnlineKfs"},
    {kSet, "initWithLastOnlineKf"},
    {kSet, "setKeyboardStatus"},
    {kSet, "loadTrackingModel"},
    {kSet, "unloadGeometry"},
    {kSet, "loadGeometry"},
    {kSet, "loadOcclusionGeometry"},
    {kSet, "bindSceneToCOs"},
    {kSet, "activateCamera"},
    {kSet, "setEventsDataType"},
    {kSet, "reloadScenario"},
    {kSet, "activateSubImage"},
    {kSet, "absorbDelay"},
    {kSet, "setFrontClippingPlane"},
    {kSet, "setBackClippingPlane"},
    {kSet, "setWorkingDir"},
    {kSet, "launchScenario"},
    {kSet, "setModelScale"},
    {kSet, "setModelScaleX"},
    {kSet, "setModelScaleY"},
    {kSet, "setPointingGroup"},
    {kSet, "pausePlugin"},
    {kSet, "pauseCapture"},
    {kSet, "startCapture"},
    {kSet, "setSubImageStatic"},
    {kSet, "ActivateAutoInitObjects"},
    {kSet, "ActivateAutoInitObject"},
    {kSet, "ActivateObjectTracking"},
    {kSet, "ActivateAllTracking"},
    {kSet, "PauseTracking"},
    {kSet, "CreateObject"},
    {kSet, "LoadObject"},
    {kSet, "RemoveObject"},
    {kSet, "SetObjectType"},
    {kSet, "SetPlaneSize"},
    {kSet, "SetKeyframeActivate"},
    {kSet, "SetUseOfflineKeyframeROI"},
    {kSet, "SetAutoInitKeyframe"},
    {kSet, "SetPointingDetectionKeyframe"},
    {kSet, "DeleteZonePointing"},
    {kSet, "SetDrawCurrentZonePointing"},
    {kSet, "DrawCurrentZonePointing"},
    {kSet, "MoveZonePointing"},
    {kSet, "AddZonePointingDetection"},
    {kSet, "SetFaceAutoInitType"},
    {kSet, "SetScaleFactorFaceAutoInit"},
    {kSet, "SetFaceImageRotate"},
    {kSet, "SetFileIndicePoint"},
    {kSet, "SetFaceClassifierName"},
    {kSet, "SetREyeClassifierName"},
    {kSet, "SetLEyeClassifierName"},
    {kSet, "SetMouthClassifierName"},
    {kSet, "SetNoseClassifierName"},
    {kSet, "ResetCameraCfg"},
    {kSet, "SetTDirFile"},
    {kSet, "KeyframeFlip"},
    {kSet, "SetDistoParam"},
    {kSet, "SetPreprocessingSize"},
    {kSet, "SetFrameFlip"},
    {kSet, "SetVideoLoop"},
    {kSet, "SetDisplayWireframeOnInit"},
    {kSet, "SetInterestPointsQuality"},
    {kSet, "SetInterestPointsAlpha"},
    {kSet, "SetInterestPointsWindowSize"},
    {kSet, "SetInterestPointsDerivSize"},
    {kSet, "SetInterestPointsInitMaxNumber"},
    {kSet, "SetInterestPointsNbOfRegion"},
    {kSet, "SetCorrelationMaxDisparityU"},
    {kSet, "SetCorrelationMaxDisparityV"},
    {kSet, "SetCorrelationWindowSize"},
    {kSet, "SetCorrelationThreshold"},
    {kSet, "SetUseMoveDetector"},
    {kSet, "SetMoveDetectorNbframeInit"},
    {kSet, "SetMoveDetectorAreaPercentRequired"},
    {kSet, "SetMoveDetectorFixedPointRadius"},
    {kSet, "SetMoveDetectorMinNbFixedPoint"},
    {kSet, "SetMoveDetectorMaxFeatures"},
    {kSet, "SetWireToBeRender"},
    {kSet, "SetDisplayFullKeyframeMode"},
    {kSet, "ChangeDisplayFullKeyframeMode"},
    {kGet, "getTrackingStatus"},
    {kGet, "getInterestPointsMaxNumber"},
    {kGet, "getUsedKeyframeIndex"},
    {kGet, "getUsedKeyframesNb"},
    {kGet, "getVideoFreezeStatus"},
    {kGet, "getDisplayCorrelations"},
    {kGet, "getDisplayWireFrame"},
    {kGet, "getDisplayInterestPoints"},
    {kGet, "getDisplayRefreshRate"},
    {kGet, "getDisplayKeyframe"},
    {kGet, "getDisplayAxis"},
    {kGet, "recognitionLevel"},
    {kGet, "getKeyboardFreezeStatus"},
    {kGet, "getNumberOfCamsAvailable"},
    {kGet, "getNumberOfGeomtries"},
    {kGet, "getEventsDataType"},
    {kGet, "aboutString"},
    {kGet, "getKeyframeNameAmongstSelectedKeyframes"},
    {kGet, "getPos"},
    {kGet, "getFrontClippingPlane"},
    {kGet, "getBackClippingPlane"},
    {kGet, "getModelScale"},
    {kGet, "getKeyframeActivation"},
    {kGet, "isValidScenarioPath"},
    {kGet, "SetSubImage"},
    {kGet, "GetPose"},
    {kGet, "ChangeDisplayedKeyframe"},
    {kGet, "GetNbObjectFromFile"},
    {kGet, "GetNameObjectLoaded"},
    {kGet, "GetNbKeyframeFromFile"},
    {kGet, "GetNameKeyframeLoaded"},
    {kGet, "GetNbObjectToTrack"},
    {kGet, "GetObjectName"},
    {kGet, "GetObjectType"},
    {kGet, "GetModelName"},
    {kGet, "GetModelScaleX"},
    {kGet, "GetModelScaleY"},
    {kGet, "GetPlaneWidth"},
    {kGet, "GetPlaneHeight"},
    {kGet, "GetNbKeyframe"},
    {kGet, "GetKeyframeName"},
    {kGet, "IsKeyframeActivated"},
    {kGet, "IsUseOfflineKeyframeROI"},
    {kGet, "IsAutoInitKeyframe"},
    {kGet, "IsPointingDetectionKeyframe"},
    {kGet, "GetNbKeyframeUseToPointingDetection"},
    {kGet, "GetKeyframeNameUseToPointingDetection"},
    {kGet, "GetNbZonePointingDetection"},
    {kGet, "GetPosXZonePointingDetection"},
    {kGet, "GetPosYZonePointingDetection"},
    {kGet, "GetWidthZonePointingDetection"},
    {kGet, "GetHeightZonePointingDetection"},
    {kGet, "IsClickOnPointingZone"},
    {kGet, "GetWidthImageRenderForPointing"},
    {kGet, "GetHeightImageRenderForPointing"},
    {kGet, "IsFaceTrackingDefined"},
    {kGet, "GetFaceAutoInitType"},
    {kGet, "GetScaleFactorFaceAutoInit"},
    {kGet, "GetFaceImageRotate"},
    {kGet, "IsAllFaceFileSet"},
    {kGet, "GetFileIndicePoint"},
    {kGet, "GetFaceClassifierName"},
    {kGet, "GetREyeClassifierName"},
    {kGet, "GetLEyeClassifierName"},
    {kGet, "GetMouthClassifierName"},
    {kGet, "GetNoseClassifierName"},
    {kGet, "IsSubImageOn"},
    {kGet, "GetFx"},
    {kGet, "GetFy"},
    {kGet, "GetCx"},
    {kGet, "GetCy"},
    {kGet, "GetDistoParam"},
    {kGet, "GetDistoVideo"},
    {kGet, "GetProcessingWidth"},
    {kGet, "GetProcessingHeight"},
    {kGet, "GetFrameFlip"},
    {kGet, "GetVideoLoop"},
    {kGet, "GetVideoRate"},
    {kGet, "GetTrackingStatus"},
    {kGet, "GetTargetNumber"},
    {kGet, "GetDisplayWireframeOnInit"},
    {kGet, "GetNbInterestPoint"},
    {kGet, "GetInterestPointsQuality"},
    {kGet, "GetInterestPointsAlpha"},
    {kGet, "GetInterestPointsWindowSize"},
    {kGet, "GetInterestPointsDerivSize"},
    {kGet, "GetInterestPointsInitMaxNumber"},
    {kGet, "GetInterestPointsNbOfRegion"},
    {kGet, "GetCorrelationMaxDisparityU"},
    {kGet, "GetCorrelationMaxDisparityV"},
    {kGet, "GetCorrelationWindowSize"},
    {kGet, "GetCorrelationThreshold"},
    {kGet, "GetUseMoveDetector"},
    {kGet, "GetMoveDetectorNbframeInit"},
    {kGet, "GetMoveDetectorAreaPercentRequired"},
    {kGet, "GetMoveDetectorFixedPointRadius"},
    {kGet, "GetMoveDetectorMinNbFixedPoint"},
    {kGet, "GetMoveDetectorMaxFeatures"},
    {kGet, "GetGPU_UsedForTracking"},
    {kSet, "SetFrameSkip"},
    {kGet, "GetFrameSkip"},
    {kSet, "SetHighQuality"},
    {kGet, "GetHighQuality"},
    {kGet, "GetOuputMode"},
    {kGet, "SetOuputMode"},
    {kSet, "setNetworkProtocol"},
    {kSet, "SetOutputFrequencyRate"},
    {kSet, "SetOutputPhase"},
    {kGet, "GetOutputFrequencyRate"},
    {kGet, "GetOutputPhase"},
    {kSet, "setIPEnable"},
    {kGet, "getIPAddress"},
    {kSet, "setIPAddress"},
    {kSet, "setHostPort"},
    {kSet, "SetIPAddressAndPort"},
    {kGet, "getHostPort"},
    {kGet, "getNetworkProtocol"},
    {kGet, "getIPEnable"},
    {kSet, "setMode"},
    {kGet, "getMode"},
    {kSet, "setOutputTransMatrix"},
    {kSet, "setOutputTransMatrixElement"},
    {kSet, "setOutputRotMatrix"},
    {kSet, "setOutputRotMatrixElement"},
    {kGet, "GetOutputRotMatrixElement"},
    {kGet, "GetOutputTransMatrixElement"},
};

// Commands quillon has its own body for.
const std::set<std::string> kOwnBodies = {
    "initWithLastOnlineKf", "setWorkingDir",   "SetUseOfflineKeyframeROI", "SetTDirFile",
    "recognitionLevel",     "IsUseOfflineKeyframeROI", "IsAutoInitKeyframe", "activateSubImage",
    "SetObjectType",        "KeyframeFlip",    "SetDistoParam",            "SetPreprocessingSize",
    "SetSubImage",          "launchScenario",
};

TEST(QuillonCommandTable, RegistersTheCommandsInOrder) {
  const std::vector<vusTrackingCommand>& list = QuillonCommands();
  // An ASSERT, because the loop indexes both lists by the same i and would run past the shorter
  // one if the sizes differed.
  ASSERT_EQ(std::size(kExpected), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    // Compares the characters of the names; comparing the two pointers would say nothing about the
    // text.
    EXPECT_STREQ(kExpected[i].name, list[i].name) << "entry " << i;
    EXPECT_EQ(kExpected[i].kind, list[i].kind) << list[i].name;
  }
}

TEST(QuillonCommandTable, EveryOtherCommandRunsTheSharedBody) {
  // Neither app is started: the command tables are already filled once the apps are constructed.
  TrackingApp shared;
  QuillonTrackingApp quillon;
  ASSERT_EQ(121u, quillon.GetSetCommands().size());
  ASSERT_EQ(112u, quillon.GetGetCommands().size());
  // A generic lambda, so the same check runs for the Set table and the Get table. An ASSERT inside
  // it ends only that call, and the second table is still checked.
  auto check = [&](const auto& ownTable, const auto& sharedTable) {
    for (const auto& entry : ownTable) {
      // Looks up the shared command of the same name, or null when the shared app has none. The
      // lambda is called on the spot so that the loop can return early and twin can still be
      // const.
      const auto* twin = [&]() -> const std::decay_t<decltype(entry)>* {
        for (const auto& other : sharedTable)
          if (other.name == entry.name) return &other;
        return nullptr;
      }();
      if (kOwnBodies.count(entry.name)) {
        EXPECT_NE(nullptr, entry.callback) << entry.name;
        // An own command may replace a shared one or be new. If it replaces one, the callbacks
        // must differ, otherwise the name does not belong in kOwnBodies.
        if (twin) {
          EXPECT_NE(twin->callback, entry.callback) << entry.name;
        }
      } else {
        // A command outside kOwnBodies must exist in the shared app and use the very same
        // callback, so adding an own body without listing it here fails the test.
        ASSERT_NE(nullptr, twin) << entry.name;
        EXPECT_EQ(twin->callback, entry.callback) << entry.name;
      }
    }
  };
  check(quillon.GetSetCommands(), shared.GetSetCommands());
  check(quillon.GetGetCommands(), shared.GetGetCommands());
}

class QuillonCommands : public vuQuillonTest::QuillonAppTest {
 protected:
  // Targets and keyframes go in before Start, so that the objects are made with them. The order
  // gives the indices used below: target 0 is "card" with keyframes 0 "front", 1 "left" and 2
  // "right"; target 1 is "poster" and has no keyframes.
  void SetUp() override {
    AddTarget("card", VU_TARGET_PLANAR);
    AddTarget("poster", VU_TARGET_PLANAR);
    for (const char* name : {"front", "left", "right"}) AddKeyframe(0, name);
    Start();
  }
};

// With three keyframes the valid indices are 0 to 2. The test tries one far above, the first one
// past the end, one below zero and one that is not a number; the answer is "-1" for all four.
TEST_F(QuillonCommands, RecognitionLevelAnswersMinusOneBeyondTheKeyframes) {
  ASSERT_EQ(3, Object(0).GetKeyframesManager()->GetKeyframeCount());
  EXPECT_EQ("-1", Get("recognitionLevel;5"));
  EXPECT_EQ("-1", Get("recognitionLevel;3"));
  EXPECT_EQ("-1", Get("recognitionLevel;-1"));
  EXPECT_EQ("-1", Get("recognitionLevel;x"));
}

TEST_F(QuillonCommands, ObjectTypeSetsTheAutoInitialisationSwitches) {
  const struct {
    const char* command;
    int32_t type;
    bool detection, fast;
  } cases[] = {
      {"SetObjectType;0;1", VU_TARGET_FACE_AUTOINIT, true, true},
      {"SetObjectType;0;0", VU_TARGET_PLANAR_AUTOINIT, true, false},
  };
  for (const auto& c : cases) {
    vusRUD_AutoInitializationRecord& autoInit = Target(0).GetAutoInitialization()->GetRecord();
    // The record is set back to its defaults before each command, so a switch turned on by the
    // first case cannot make the second one pass or fail.
    autoInit = vusRUD_AutoInitializationRecord();
    Set(c.command);
    EXPECT_EQ(c.type, Target(0).GetTargetTracking()->GetRecord().targetType) << c.command;
    EXPECT_EQ(c.detection, autoInit.useObjectDetectionForAutoInit) << c.command;
    EXPECT_EQ(c.fast, autoInit.fastInitialization) << c.command;
  }
  // Type 3 changes the type alone.
  vusRUD_AutoInitializationRecord& autoInit = Target(1).GetAutoInitialization()->GetRecord();
  // Turned on beforehand so that the check after the command shows it was left alone and not
  // written with false.
  autoInit.fastInitialization = true;
  Set("SetObjectType;1;3");
  EXPECT_EQ(3, Target(1).GetTargetTracking()->GetRecord().targetType);
  EXPECT_FALSE(autoInit.useObjectDetectionForAutoInit);
  EXPECT_TRUE(autoInit.fastInitialization);
  Set("SetObjectType;7;1");  // no such target: nothing
  // Target 1 still has type 3, so the command for target 7 was not applied to the last target
  // instead.
  EXPECT_EQ(3, Target(1).GetTargetTracking()->GetRecord().targetType);
}

// The Set command takes the value first and then target and keyframe; the Get commands take target
// and keyframe. Keyframe 1 is read as well, to show that the flag reaches only the keyframe that
// was named.
TEST_F(QuillonCommands, KeyframeRegionOfInterestFlagsAndAutoInitialisationFlags) {
  EXPECT_EQ("False", Get("IsUseOfflineKeyframeROI;0;2"));
  Set("SetUseOfflineKeyframeROI;true;0;2");
  EXPECT_EQ("True", Get("IsUseOfflineKeyframeROI;0;2"));
  EXPECT_EQ("False", Get("IsUseOfflineKeyframeROI;0;1"));
  EXPECT_EQ("False", Get("IsAutoInitKeyframe;0;0"));
  // Set directly in the configuration, so this checks only that the Get command reads the
  // keyframe's own detector parameters.
  Target(0).GetKeyframeManager()->GetKeyframeDesc(0)->detectorParams->IsAutoInitKeyframe = true;
  EXPECT_EQ("True", Get("IsAutoInitKeyframe;0;0"));
  // Host indexes beyond the lists: an error text, nothing changed; the cause
  // on standard error only.
  {
    // Both captures live only in this block, around the two commands. One shows that the message
    // reached standard error, the other that it did not reach the log.
    vuLogCapture log;
    vuConsoleCapture console;
    Set("SetUseOfflineKeyframeROI;true;0;9");
    Set("SetUseOfflineKeyframeROI;true;5;0");
    EXPECT_NE(console.Error().find("SetUseOfflineKeyframeROI: no target 5 or keyframe 0\n"),
              std::string::npos)
        << console.Error();
    EXPECT_FALSE(log.Contains("no target")) << log.Text();
  }
  for (const char* command :
       {"IsUseOfflineKeyframeROI;0;9", "IsUseOfflineKeyframeROI;-1;0", "IsAutoInitKeyframe;0;3",
        "GetModelName;9", "GetModelName;-2", "GetKeyframeName;0;9", "GetKeyframeName;4;0"})
    EXPECT_EQ("error", Get(command)) << command;
  // A valid index after the failed ones still gives the name, so the errors left nothing behind.
  EXPECT_EQ("front", Get("GetKeyframeName;0;0"));
}

TEST_F(QuillonCommands, RunningKeyframeTakesTheFlagOnlyWhenItIsNotForAutoInitialisation) {
  // A static local can be used in the lambda below without a capture. It keeps its value between
  // runs of the test in one process, hence the reset on the next line.
  static int calls = 0;
  calls = 0;
  vusQuillonObjectKind kind = vuQuillonTest::SwitchObjectKind();
  kind.setKeyframeROI = [](vucRUD_ObjectTracking&, int32_t, bool) { ++calls; };
  // The kind is replaced after Start, and the next command already uses the new callback. The
  // objects themselves stay the ones made earlier.
  QuillonSetObjectKind(kind);
  Set("SetUseOfflineKeyframeROI;true;0;2");
  EXPECT_EQ(1, calls);
  // Keyframe 2 for auto-initialisation: two others, so 2 is beyond them.
  Target(0).GetKeyframeManager()->GetKeyframeDesc(2)->detectorParams->IsAutoInitKeyframe = true;
  Set("SetUseOfflineKeyframeROI;false;0;2");
  // The running object is not told, so the count stays at 1, yet the configuration flag did
  // change, as the next check shows.
  EXPECT_EQ(1, calls);
  EXPECT_EQ("False", Get("IsUseOfflineKeyframeROI;0;2"));
}

TEST_F(QuillonCommands, LastOnlineKeyframeSwitchOfObjectZeroOnly) {
  // One object for each of the two targets added in SetUp; the fixture set the counter to 0 before
  // the app was built.
  EXPECT_EQ(2, vuQuillonTest::MadeObjects()) << "objects come from the object kind";
  // The cast relies on the fixture's object kind, whose factory makes SwitchObject.
  auto flag = [this](int i) { return static_cast<vuQuillonTest::SwitchObject&>(Object(i)).lastOnline; };
  Set("initWithLastOnlineKf;1");
  EXPECT_TRUE(flag(0));
  EXPECT_FALSE(flag(1));
  Set("initWithLastOnlineKf;0");
  EXPECT_FALSE(flag(0));
  app->OnKey('L');  // no own input yet: keys wait for it
  EXPECT_FALSE(flag(0));
  // The command carries the key to its handler at once, where OnKey just above had no effect.
  Set("emulateKeyBoard;L");
  EXPECT_TRUE(flag(0));
}

TEST_F(QuillonCommands, FlippedKeyframeKeepsItsName) {
  const double before = Target(0).GetKeyframeManager()->GetKeyframeDesc(1)->translation[0];
  Set("KeyframeFlip;0;1;1");
  // Fetched again after the flip, and not kept from before it, so that the check reads the
  // description as it stands now.
  const vusKeyframeDesc* desc = Target(0).GetKeyframeManager()->GetKeyframeDesc(1);
  EXPECT_EQ("left", desc->name);
  EXPECT_EQ("left", Get("GetKeyframeName;0;1"));
  // Mirroring changes the sign of the sideways position. The fixture gives its keyframes x = 0, so
  // the expected result is 0, within 1e-6 for rounding in the flip.
  EXPECT_NEAR(-before, desc->translation[0], 1e-6) << "a centred plane mirrors onto itself";
  // There is no keyframe 9 and no target 5; these calls only have to return.
  Set("KeyframeFlip;0;9;1");
  Set("KeyframeFlip;5;0;3");
}

// A field that does not convert leaves the value the command started from
// (false, 0) and the command goes on with it.
TEST_F(QuillonCommands, FieldsThatDoNotConvertAreTakenAsTheReadersLeaveThem) {
  auto flag = [this] { return static_cast<vuQuillonTest::SwitchObject&>(Object(0)).lastOnline; };
  // Switched on first, so that false after the next command shows that the unreadable field was
  // written as false and not skipped.
  Set("initWithLastOnlineKf;1");
  Set("initWithLastOnlineKf;one");
  EXPECT_FALSE(flag());
  Set("SetUseOfflineKeyframeROI;true;0;2");
  Set("SetUseOfflineKeyframeROI;yes;0;2");
  EXPECT_EQ("False", Get("IsUseOfflineKeyframeROI;0;2"));
  Set("SetObjectType;1;face");
  // "face" is not a number and is taken as 0, which is the planar auto-initialisation type, the
  // same as "SetObjectType;0;0" gives in the test further up.
  EXPECT_EQ(VU_TARGET_PLANAR_AUTOINIT, Target(1).GetTargetTracking()->GetRecord().targetType);
  // The answer tells whether the command was carried out, not which mode is on: "on" is read as
  // false, switching the mode off works, and so the answer is "true" while the mode stays off.
  EXPECT_EQ("true", Get("SetSubImage;on")) << "taken as false";
  EXPECT_FALSE(app->GetContext().GetSubImageConfig()->GetRecord().useSubImageMode);
}

TEST_F(QuillonCommands, FrameCommandsWithoutTheOwnInputChangeNothing) {
  Set("SetPreprocessingSize;0;120;true");
  Set("SetPreprocessingSize;160;120;true");  // no video input of its own
  // 320 is the width that Start passed to Init, so neither the zero width nor the valid size 160 x
  // 120 was taken.
  EXPECT_EQ("320", Get("GetProcessingWidth"));
  EXPECT_EQ("false", Get("IsSubImageOn"));
  Set("unknownCommand;1");
  // An unknown Get command leaves the answer string empty, and an unknown Set command is passed
  // over silently.
  EXPECT_EQ("", Get("unknownCommand;1"));
}

// The capture size is VIDEOCAP's, also when the host feeds the frames and
// no capture channel is open; the camera scales by PREPROCESSING's size, not
// by the size the host runs at.
class QuillonHostFedCamera : public QuillonCommands {
 protected:
  // The cast relies on the quillon app creating its own context type, which is where the camera
  // section lives.
  vucCameraConfig& CameraSection() {
    return *static_cast<vucQuillonTrackingContext&>(app->GetContext()).GetCameraSection();
  }
  // Returns a copy of the camera; a change to it has no effect until it is given back with
  // SetModel.
  vusCameraModel Camera() {
    vusCameraModel model;
    CameraSection().GetModel(model);
    return model;
  }
  void SetCapture(int32_t width, int32_t height) {
    vucVideoCaptureConfig* capture = app->GetContext().GetVideoCaptureSection();
    // The ASSERT leaves only this helper, so on a missing section the calling test goes on with
    // its old capture size.
    ASSERT_NE(capture, nullptr);
    capture->width = width;
    capture->height = height;
  }
  void SetProcessing(int32_t width, int32_t height) {
    vusRUD_PreProcessingRecord& pre = app->GetContext().GetPreProcessingConfig()->GetRecord();
    pre.processingWidth = width;
    pre.processingHeight = height;
  }
  bool SubImageMode() { return app->GetContext().GetSubImageConfig()->GetRecord().useSubImageMode; }
  std::string WriteTDir() {
    const std::string path = (scratch.Path() / "cam.tdir").string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a command reads it. The twelve TDIR numbers are three rows of four: focal lengths 700
    // and 710, principal point 330, 250.
    std::ofstream(path) << "[IMAGE_SIZE] 640 480 [TDIR] 700 0 330 0 0 710 250 0 0 0 1 0 "
                           "[DISTORSION] 0 0 0 0";
    return path;
  }
};

TEST_F(QuillonHostFedCamera, SubImageTakesTheCaptureSizeOfVideoCap) {
  ASSERT_LT(app->GetCaptureChannel(), 0) << "host-fed";
  SetProcessing(320, 240);
  vusCameraModel model = Camera();
  // The focal length is held twice in the model, in the parameter list and in its own field, and
  // both are set so that they agree.
  model.parameters[VU_CAMERA_FX] = model.focalX = 400.0;
  model.parameters[VU_CAMERA_FY] = model.focalY = 410.0;
  CameraSection().SetModel(model);

  // The width of 320 would fit, but 200 is less than the processing height of 240, so the command
  // is refused and must leave both the mode and the camera as they were.
  SetCapture(320, 200);
  EXPECT_EQ("false", Get("SetSubImage;true")) << "a capture lower than the processing frame";
  EXPECT_FALSE(SubImageMode());
  EXPECT_EQ(400.0, Camera().parameters[VU_CAMERA_FX]);

  // The capture is now twice the processing size, 640 / 320 and 480 / 240, so switching on doubles
  // the focal lengths: 400 becomes 800 and 410 becomes 820.
  SetCapture(640, 480);
  EXPECT_EQ("true", Get("SetSubImage;true"));
  EXPECT_TRUE(SubImageMode());
  EXPECT_DOUBLE_EQ(800.0, Camera().parameters[VU_CAMERA_FX]);
  EXPECT_DOUBLE_EQ(820.0, Camera().focalY);
  // Switching off undoes the factor, 800 / 2 = 400, so going on and off again brings back the
  // starting camera.
  EXPECT_EQ("true", Get("SetSubImage;false"));
  EXPECT_FALSE(SubImageMode());
  EXPECT_DOUBLE_EQ(400.0, Camera().parameters[VU_CAMERA_FX]);
}

TEST_F(QuillonHostFedCamera, CalibrationFileScalesByVideoCapAndPreprocessing) {
  const std::string tdir = WriteTDir();
  // Whole camera: PREPROCESSING 640 x 480 over the file's 640 x 480 camera
  // (the host runs at 320 x 240): unchanged.
  SetProcessing(640, 480);
  // The factor is processing size over file size, 640 / 640 = 1. With the host's 320 it would be
  // one half and the width would come out as 320.
  Set("SetTDirFile;" + tdir);
  EXPECT_EQ(640, Camera().width);
  EXPECT_DOUBLE_EQ(700.0, Camera().parameters[VU_CAMERA_FX]);
  EXPECT_DOUBLE_EQ(330.0, Camera().principalX);

  // Sub-image: the principal point and size by VIDEOCAP over PREPROCESSING.
  SetProcessing(320, 240);
  SetCapture(640, 480);
  // Set in the record and not through SetSubImage, because that command would also rescale the
  // camera and mix its effect with that of the file.
  app->GetContext().GetSubImageConfig()->GetRecord().useSubImageMode = true;
  Set("SetTDirFile;" + tdir);
  // The factor is 640 / 320 = 2: the file's size 640 x 480 becomes 1280 x 960 and its principal
  // point 330, 250 becomes 660, 500.
  EXPECT_EQ(1280, Camera().width);
  EXPECT_EQ(960, Camera().height);
  EXPECT_DOUBLE_EQ(660.0, Camera().principalX);
  EXPECT_DOUBLE_EQ(500.0, Camera().principalY);
  // The focal length stays at the file's 700: in this mode loading a file scales only the size and
  // the principal point, unlike the SetSubImage command, which scales the focal lengths.
  EXPECT_DOUBLE_EQ(700.0, Camera().parameters[VU_CAMERA_FX]);
}

}  // namespace
