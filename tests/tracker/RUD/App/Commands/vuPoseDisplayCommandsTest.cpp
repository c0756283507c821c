/*
 * Sends script commands as text to a host-fed application and checks the text they answer, along
 * with the object pose, manipulator and view options behind them. One fixture serves the keyboard,
 * display and tracking switches, the other the pose and debug view commands; both begin with one
 * object. State builds up within a test, so the order of steps matters: a refused value is
 * recognised by the earlier answer still standing. Bare applications show what is answered without
 * a tracking manager.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/tracker/RUD/App/Commands/vuViewCommandTest.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "tracker/RUD/App/vuTrackingAbout.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

namespace {

class PoseDisplayCommands : public vuViewCommandTest {
 protected:
  void SetUp() override { StartWith(1); }
};

// The rows run in order on one application and inherit the state left by the rows above. A row
// sends its first text unless that is null, then expects the third text as the answer to the
// second. The refused words maybe and x follow a value that differs from the starting one, so a
// silent return to the default would show.
TEST_F(PoseDisplayCommands, SwitchesAndStatusAnswers) {
  // The event type 7 is answered as 1, not as 7. Keys toggle: the axes go from 0 to 1 with a, stay
  // at 1 for an empty text and return to 0 with abc, which acts as one press of a.
  // GetTrackingStatus and getTrackingStatus differ only in the case of one letter, yet are
  // separate commands that answer 1 and 0 at the same moment.
  const vusCommandStep steps[] = {
      {nullptr, "getKeyboardFreezeStatus", "1"},
      {"setKeyboardStatus;FALSE", "getKeyboardFreezeStatus", "0"},
      {"setKeyboardStatus;maybe", "getKeyboardFreezeStatus", "0"},
      {"setKeyboardStatus;true", "getKeyboardFreezeStatus", "1"},
      {nullptr, "getEventsDataType", "1"},
      {"setEventsDataType;0", "getEventsDataType", "0"},
      {"setEventsDataType;x", "getEventsDataType", "0"},
      {"setEventsDataType;7", "getEventsDataType", "1"},
      {nullptr, "getVideoFreezeStatus", "0"},
      {"emulateKeyBoard; ", "getVideoFreezeStatus", "1"},
      {nullptr, "GetTrackingStatus", "1"},
      {nullptr, "getTrackingStatus", "0"},
      {nullptr, "getDisplayAxis", "0"},
      {"emulateKeyBoard;a", "getDisplayAxis", "1"},
      {"emulateKeyBoard;", "getDisplayAxis", "1"},
      {"emulateKeyBoard;abc", "getDisplayAxis", "0"},
      // The display commands act on the debug view, which a host-fed
      // application does not build; the answers keep their values.
      {"setDisplayAxis;1", "getDisplayAxis", "0"},
      {"setDisplayInterestPoints;0", "getDisplayInterestPoints", "-1"},
      {"setDisplayKeyframe;0", "getDisplayKeyframe", "-1"},
      {"emulateKeyBoard;p", "getDisplayInterestPoints", "0"},
      {"emulateKeyBoard;k", "getDisplayKeyframe", "0"},
  };
  RunSteps(steps);
}

TEST_F(PoseDisplayCommands, TrackingStatusIsMinusOneWhileTrackingIsOffEvenWhenTracked) {
  // The state is set by hand because no frame is processed here. It gives 1 while tracking is
  // enabled; the application's switch then overrules it with -1.
  app.GetTrackingManager()->GetObject(0)->SetState(VU_RUD_STATE_TRACKED);
  EXPECT_EQ("1", Get("getTrackingStatus"));
  app.SetTrackingEnabled(false);
  EXPECT_EQ("-1", Get("getTrackingStatus"));
  app.SetTrackingPaused(true);
  EXPECT_EQ("0", Get("GetTrackingStatus"));
  EXPECT_EQ(-1, TrackingApp().GetIntCommand("getTrackingStatus")) << "no tracking manager";
}

// Four lines: product, engine, the version line in the session log's form,
// and the project's notice; with or without a tracking manager.
TEST_F(PoseDisplayCommands, AboutStringAnswersItsFourLines) {
  const std::string answer = Get("aboutString");
  std::vector<std::string> lines;
  size_t start = 0;
  // Collects the text before each line break. The last line has no break after it and is added
  // below the loop; a trailing break in the answer would give a fifth, empty entry and fail the
  // count.
  for (size_t end; (end = answer.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(answer.substr(start, end - start));
  lines.push_back(answer.substr(start));
  // Stops the test on a wrong count, because the checks below index up to lines[3].
  ASSERT_EQ(lines.size(), 4u) << answer;
  EXPECT_EQ(lines, TrackingAboutLines());
  EXPECT_EQ(lines[0], "MiradorLounge");
  // Searching backwards from position 0 can match at the very start only, so this is a prefix test
  // and the version number itself may vary.
  EXPECT_EQ(lines[2].rfind("Version      : ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("Mirador Lounge runtime", 0), 0u) << lines[3];
  for (const std::string& line : lines) EXPECT_FALSE(line.empty());
  TrackingApp bare;
  std::string bareAnswer;
  bare.ExecuteGetCommand("aboutString", bareAnswer);
  EXPECT_EQ(bareAnswer, answer);
}

// With the keyboard switched off, the key a, which otherwise turns the axes on, leaves the answer
// at 0.
TEST_F(PoseDisplayCommands, KeysSentByScriptFollowTheKeyboardSwitch) {
  Set("setKeyboardStatus;false");
  Set("emulateKeyBoard;a");
  EXPECT_EQ("0", Get("getDisplayAxis"));
  EXPECT_FALSE(app.IsReady()) << "script keys work before the own input exists";
}

TEST_F(PoseDisplayCommands, PoseCommandsWithoutObjectChangeNothingAndAnswerNothing) {
  TrackingApp bare;  // no tracking manager, no object
  for (const char* command : {"setPose;0;0;0;0;0;0", "setPos;1;2;3", "setOrient;1;2;3",
                              "setPoseMiradorAR;1;2;3;4;5;6", "setFpsCoordinates;1;2;3;4;5;6"})
    bare.ExecuteSetCommand(command);
  // Starts with some text, so that an empty answer proves the command cleared the string instead
  // of leaving it alone.
  std::string answer = "unset";
  bare.ExecuteGetCommand("GetPose", answer);
  EXPECT_EQ("", answer);
  bare.ExecuteGetCommand("getPos;X", answer);
  EXPECT_EQ("", answer);
}

}  // namespace

namespace {

class PoseAnswers : public vuViewCommandTest {
 protected:
  void SetUp() override { StartWith(1); }
  // Refers to the running object's own pose and looks it up at each call, so a test sees what the
  // last command stored, before any conversion for output.
  FptProjectionMatrix& Pose() { return app.GetTrackingManager()->GetObject(0)->GetPose(); }
  vusRUD_NetworkOutput& Net() { return app.GetContext().GetNetworkConfig()->GetRecord(); }
};

TEST_F(PoseAnswers, RawPoseAnswersAndComponentNames) {
  // Type 0 answers the stored pose as it is; type 1 would pass it through the network output
  // matrices first.
  Set("setEventsDataType;0");
  Set("setPose;0;0;0;0;0;0");
  EXPECT_EQ("0.000000;0.000000;0.000000;0.000000;0.000000;0.000000", Get("GetPose"));
  // Zero angles must give the identity matrix: of the nine values, 0, 4 and 8 form the diagonal,
  // where i % 4 is 0.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(i % 4 == 0 ? 1.0 : 0.0, Pose().R[i]) << i;

  Set("setPose;1;2;3;0.1;0.2;0.3");
  const struct {
    const char* name;
    const char* answer;
  } cases[] = {{"X", "1.000000"},  {"Y", "2.000000"},  {"Z", "3.000000"}, {"Rx", "0.100000"},
               {"Ry", "0.200000"}, {"Rz", "0.300000"}, {"x", "0.000000"}, {"RX", "0.000000"},
               {"", "0.000000"}};
  // Component names must match in case. Rx answers 0.100000, while RX, x and the empty name answer
  // a zero instead of an empty text. No component of this pose is zero, so the two cannot be
  // confused.
  for (const auto& c : cases) EXPECT_EQ(c.answer, Get(std::string("getPos;") + c.name)) << c.name;

  Set("setPos;4;5;6");
  // Replaces the three angles and leaves the position that setPos wrote, hence 4, 5, 6 beside 0,
  // 0, 0.5.
  Set("setOrient;0;0;0.5");
  EXPECT_EQ("4.000000;5.000000;6.000000;0.000000;0.000000;0.500000", Get("GetPose"));
  Set("setPos;7;x;9");  // a field without a number: refused whole
  EXPECT_EQ("4.000000", Get("getPos;X"));
}

// The conversion is applied to the answer, not to the stored pose. With protocol 1 the y of 2
// comes out first as -2 and the rx of 0.1 as 0.1 + pi = 3.241593, yet going back to type 0 yields
// the original numbers.
TEST_F(PoseAnswers, OutputMatricesApplyUnlessEventsAreRaw) {
  Set("setPose;1;2;3;0.1;0.2;0.3");
  Set("setEventsDataType;1");
  EXPECT_EQ("1.000000;2.000000;3.000000;0.100000;0.200000;0.300000", Get("GetPose"))
      << "identity matrices of the default section";
  Set("setNetworkProtocol;1");  // position (-y, x, z), angles (rx + pi, -ry, -rz)
  EXPECT_EQ("-2.000000;1.000000;3.000000;3.241593;-0.200000;-0.300000", Get("GetPose"));
  Set("setEventsDataType;0");
  EXPECT_EQ("1.000000;2.000000;3.000000;0.100000;0.200000;0.300000", Get("GetPose"));
}

TEST_F(PoseAnswers, HostFramePoseTurnsIntoTheTrackerFrame) {
  Set("setPoseMiradorAR;1;2;3;0;0;0");
  EXPECT_DOUBLE_EQ(-2, Pose().T[0]);
  EXPECT_DOUBLE_EQ(-3, Pose().T[1]);
  EXPECT_DOUBLE_EQ(1, Pose().T[2]);
  // Read as three rows, these axes take the host's (1, 2, 3) to (-2, -3, 1), the translation
  // checked above. With zero angles the rotation is this matrix alone.
  const double axes[9] = {0, -1, 0, 0, 0, -1, 1, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(axes[i], Pose().R[i], 1e-12) << i;

  // A turn of a5 about the host's vertical axis is a turn of -a5 about x
  // before the fixed axes.
  Set("setPoseMiradorAR;0;0;0;0;0;0.5");
  double e[9], expected[9];
  FptProjectionMatrix::EulerToRotation(-0.5, 0, 0, e);
  MatrixMultiplyd(expected, axes, e, 3, 3, 3);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(expected[i], Pose().R[i], 1e-12) << i;
}

TEST_F(PoseAnswers, MouseModelAnswersTheCameraInTheObjectFrame) {
  AddView();
  Set("setEventsDataType;0");
  Set("setPose;0;0;5;0;0;0");
  // Model 2 answers the inverse of the pose. With no rotation and the object at z = 5, the camera
  // sits at z = -5 in the object's frame; model 0 answers the stored 5 again.
  Set("setMouseModel;2");
  EXPECT_EQ("-5.000000", Get("getPos;Z"));
  Set("setMouseModel;0");
  EXPECT_EQ("5.000000", Get("getPos;Z"));

  vucRUD_ModelManipulator& manipulator = *app.GetViewState().manipulator;
  Set("lockDirection;2;1");
  Set("lockDirection;6;1");
  Set("lockDirection;3;7");
  // Axes run from 0 to 5, so 6 is refused, and a flag of 7 locks nothing. Axis 2 alone ends up
  // locked.
  for (int axis = 0; axis < 6; ++axis) EXPECT_EQ(axis == 2, manipulator.IsLocked(axis)) << axis;
  Set("lockDirection;2;0");
  EXPECT_FALSE(manipulator.IsLocked(2));
  Set("setMultiplier;2.5");
  EXPECT_EQ(2.5f, manipulator.GetScale());
  Set("setMultiplier;fast");
  EXPECT_EQ(2.5f, manipulator.GetScale());
}

TEST_F(PoseAnswers, InterestPointBudgetOfTheRunningDetector) {
  const std::string configured = Get("getInterestPointsMaxNumber");
  // An application without a tracking manager answers 0, so any other value shows that a real
  // budget is being read.
  EXPECT_NE("0", configured);
  Set("setInterestPointsMaxNumber;42");
  EXPECT_EQ("42", Get("getInterestPointsMaxNumber"));
  Set("setInterestPointsMaxNumber;many");
  EXPECT_EQ("42", Get("getInterestPointsMaxNumber"));
  // A negative budget is stored as given: the detector then keeps no point.
  Set("setInterestPointsMaxNumber;-1");
  EXPECT_EQ("-1", Get("getInterestPointsMaxNumber"));
  TrackingApp bare;
  EXPECT_EQ(0, bare.GetIntCommand("getInterestPointsMaxNumber")) << "no tracking manager";
}

TEST_F(PoseAnswers, DebugViewOptionsOnlyWithTheView) {
  const vusCommandStep withoutView[] = {
      {"setDisplayWireFrame;1", "getDisplayWireFrame", "0"},
      {"setDisplayRefreshRate;1", "getDisplayRefreshRate", "0"},
      {"SetDisplayWireframeOnInit;true", "GetDisplayWireframeOnInit", "false"},
      {"setDisplayCorrelations;1", "getDisplayCorrelations", "0"},
  };
  RunSteps(withoutView);
  AddView();
  // ShowFrameRate and setDisplayRefreshRate drive the same option. The word yes leaves it as TRUE
  // set it, and a wireframe value of 5 is answered as 1.
  const vusCommandStep withView[] = {
      {nullptr, "getDisplayWireFrame", "1"},
      {"setDisplayWireFrame;0", "getDisplayWireFrame", "0"},
      {"setDisplayWireFrame;5", "getDisplayWireFrame", "1"},
      {nullptr, "getDisplayRefreshRate", "1"},
      {"setDisplayRefreshRate;0", "getDisplayRefreshRate", "0"},
      {"ShowFrameRate;TRUE", "getDisplayRefreshRate", "1"},
      {"ShowFrameRate;yes", "getDisplayRefreshRate", "1"},
      {"SetDisplayWireframeOnInit;true", "GetDisplayWireframeOnInit", "true"},
      {"setDisplayCorrelations;1", "getDisplayCorrelations", "1"},
      {"setDisplayAxis;1", "getDisplayAxis", "1"},
      {"setDisplayInterestPoints;0", "getDisplayInterestPoints", "0"},
      {"setDisplayKeyframe;0", "getDisplayKeyframe", "0"},
  };
  RunSteps(withView);
  vucRUD_DebugView& view = *app.GetViewState().debugView;
  Set("ShowTrackingIndicator;false");
  Set("setWireWithAlpha;0");
  Set("setRenderVRML_Wireframe;1");
  Set("SetWireToBeRender;0");
  Set("SetDisplayFullKeyframeMode;true");
  EXPECT_FALSE(view.Options().showState);
  EXPECT_FALSE(view.Options().solidModel);
  EXPECT_TRUE(view.Options().vrmlWireframe);
  EXPECT_EQ(0, view.GetSelectedObject());
  EXPECT_TRUE(view.IsPoseEditing());
  // Sent without an argument, the command flips the mode, which was just set to true.
  Set("ChangeDisplayFullKeyframeMode");
  EXPECT_FALSE(view.IsPoseEditing());

  // Scenes are bound by index below the view's scene count only.
  std::vector<int32_t>& bindings = app.GetViewState().sceneObjects;
  Set("bindSceneToCOs;0;0");
  EXPECT_TRUE(bindings.empty()) << "no scene yet";
  ASSERT_EQ(0, view.AddVRMLScene(std::make_unique<vucVRMLScene>(), false, false));
  ASSERT_EQ(1, view.AddVRMLScene(std::make_unique<vucVRMLScene>(), false, false));
  // Binding scene 1 first makes the list two entries long and fills the skipped scene 0 with -1.
  // Indices 2 and -1 lie outside the two scenes, so the list stays at -1, 3.
  Set("bindSceneToCOs;1;3");
  Set("bindSceneToCOs;2;0");
  Set("bindSceneToCOs;-1;0");
  EXPECT_EQ((std::vector<int32_t>{-1, 3}), bindings);
}

}  // namespace
