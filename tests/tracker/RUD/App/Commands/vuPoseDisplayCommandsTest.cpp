#include <gtest/gtest.h>

#include <string>

#include "tests/tracker/RUD/App/Commands/vuCommandTestApp.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

namespace {

class PoseDisplayCommands : public vuCommandTestApp {
 protected:
  void SetUp() override { Start(1); }
};

TEST_F(PoseDisplayCommands, SwitchesAndStatusAnswers) {
  struct Step {
    const char* set;
    const char* get;
    const char* answer;
  };
  const Step steps[] = {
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
  for (const Step& step : steps) {
    if (step.set) Set(step.set);
    EXPECT_EQ(step.answer, Get(step.get)) << (step.set ? step.set : "") << " / " << step.get;
  }
}

TEST_F(PoseDisplayCommands, TrackingStatusIsMinusOneWhileTrackingIsOffEvenWhenTracked) {
  app->GetTrackingManager()->GetObject(0)->SetState(VU_RUD_STATE_TRACKED);
  EXPECT_EQ("1", Get("getTrackingStatus"));
  app->SetTrackingEnabled(false);
  EXPECT_EQ("-1", Get("getTrackingStatus"));
  app->SetTrackingPaused(true);
  EXPECT_EQ("0", Get("GetTrackingStatus"));
  EXPECT_EQ(-1, TrackingApp().GetIntCommand("getTrackingStatus")) << "no tracking manager";
}

TEST_F(PoseDisplayCommands, KeysSentByScriptFollowTheKeyboardSwitch) {
  Set("setKeyboardStatus;false");
  Set("emulateKeyBoard;a");
  EXPECT_EQ("0", Get("getDisplayAxis"));
  EXPECT_FALSE(app->IsReady()) << "script keys work before the own input exists";
}

TEST_F(PoseDisplayCommands, PoseCommandsWithoutObjectChangeNothingAndAnswerNothing) {
  app = std::make_unique<TrackingApp>();  // no tracking manager, no object
  for (const char* command : {"setPose;0;0;0;0;0;0", "setPos;1;2;3", "setOrient;1;2;3",
                              "setPoseMiradorAR;1;2;3;4;5;6", "setFpsCoordinates;1;2;3;4;5;6"})
    Set(command);
  EXPECT_EQ("", Get("GetPose"));
  EXPECT_EQ("", Get("getPos;X"));
}

}  // namespace
