#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/Config/vuCameraBaseConfig.h"
#include "core/Error/vuExceptManager.h"
#include "core/Error/vuStructuredException.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tests/support/vuLogCapture.h"
#include "tests/tracker/RUD/App/Commands/vuViewCommandTest.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tests/video/Video/vuVideoTestSupport.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"

namespace {

// A synthetic camera on capture channel 0, for the commands that start the
// application's own video input.
class CameraVideoCommands : public vuViewCommandTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, VideoCaptureBinderAcquire());
    CreateVideoCaptureConfigs();
    VideoManagerRegisterService(&service);
    vucVideoCaptureConfig camera;
    vuTest::MakeLiveConfig(camera);
    camera.width = 320;
    camera.height = 240;
    ASSERT_EQ(0, VideoChannelOpen(&camera));
    ASSERT_EQ(0, CameraBaseBinderAcquire());
    CreateCameraBaseConfig();
    vusCameraParameterSet& p = Camera();
    p.fx = 500.5;
    p.fy = 501.25;
    p.px = 160;
    p.py = 120.5;
    p.a1 = 0.1;
    p.a2 = -0.02;
    p.p1 = 0.003;
    p.p2 = 0.004;
    StartWith(1);
  }
  void TearDown() override {
    CameraBaseConfigRelease();
    CameraBaseBinderRelease();
    DeleteVideoCaptureConfigs();
    VideoManagerUnregisterService(&service);
    VideoCaptureBinderRelease();
  }
  vuTest::SyntheticService service;
  vusCameraParameterSet& Camera() { return GetCameraBaseConfig()->parameters; }
};

TEST_F(CameraVideoCommands, AnswersFromTheCameraAndTheSections) {
  struct Step {
    const char* set;
    const char* get;
    const char* answer;
  };
  const Step steps[] = {
      {nullptr, "GetFx", "500.500000"},
      {nullptr, "GetFy", "501.250000"},
      {nullptr, "GetCx", "160.000000"},
      {nullptr, "GetCy", "120.500000"},
      {nullptr, "GetDistoParam;0", "0.100000"},
      {nullptr, "GetDistoParam;1", "-0.020000"},
      {nullptr, "GetDistoParam;3", "0.004000"},
      {nullptr, "GetDistoParam;4", "-1.000000"},
      {nullptr, "GetDistoParam;-1", "-1.000000"},
      {nullptr, "GetDistoVideo", "false"},
      {nullptr, "GetProcessingWidth", "320"},
      {nullptr, "GetProcessingHeight", "240"},
      {nullptr, "GetFrameFlip", "-1"},
      {nullptr, "GetVideoLoop", "true"},
      {nullptr, "GetFrameSkip", "false"},
      {nullptr, "GetHighQuality", "false"},
      {nullptr, "IsSubImageOn", "false"},
      {nullptr, "getNumberOfCamsAvailable", "3"},
      {"SetFrameSkip;no", "GetFrameSkip", "false"},
      // Without the own video input these change nothing.
      {"SetVideoLoop;false", "GetVideoLoop", "true"},
      {"SetDistoParam;true;160;120;400;400;320;240;0.1;0.01", "GetDistoVideo", "false"},
      {"SetPreprocessingSize;160;120;true", "GetProcessingWidth", "320"},
      {"ResetCameraCfg", "GetFx", "665.107522"},
      {nullptr, "GetDistoParam;0", "0.000000"},
  };
  for (const Step& step : steps) {
    if (step.set) Set(step.set);
    EXPECT_EQ(step.answer, Get(step.get)) << (step.set ? step.set : "") << " / " << step.get;
  }
  // These rebuild the video input even without one; a host-fed application
  // (channel -1) has no capture to build it on: message 101 reaches the host.
  EXPECT_THROW(Set("SetFrameSkip;TRUE"), vucStructuredException);
  EXPECT_EQ("true", Get("GetFrameSkip"));
  EXPECT_THROW(Set("SetHighQuality;true"), vucStructuredException);
  EXPECT_EQ("true", Get("GetHighQuality"));
}

TEST_F(CameraVideoCommands, ScenarioPathGetsTheFileNameWithoutASeparator) {
  std::ofstream(scratch.Path() / "scenetracker.ini") << "x";
  std::filesystem::create_directory(scratch.Path() / "dir");
  std::filesystem::create_directory(scratch.Path() / "dir" / "tracker.ini");
  const std::string base = scratch.Path().string() + "/";
  EXPECT_EQ("True", Get("isValidScenarioPath;" + base + "scene"));
  EXPECT_EQ("False", Get("isValidScenarioPath;" + base + "scene/"));
  EXPECT_EQ("False", Get("isValidScenarioPath;" + base + "dir/")) << "a directory is not a file";
  EXPECT_EQ("False", Get("isValidScenarioPath"));
}

TEST_F(CameraVideoCommands, SaveConfigWritesTheContextOrLogsTheFailure) {
  vuLogCapture log(-1);
  Set("saveConfig;");
  EXPECT_TRUE(log.Contains("Error when saving the configuration.\n"));
  log.Clear();
  Set("saveConfig;" + (scratch.Path() / "saved.xml").string());
  EXPECT_FALSE(log.Contains("Error when saving")) << log.Text();
  EXPECT_TRUE(scratch.Exists("saved.xml"));
  Set("saveConfig;" + (scratch.Path() / "missing" / "deeper" / "saved.xml").string());
  EXPECT_TRUE(log.Contains("Error when saving the configuration.\n"));
}

TEST_F(CameraVideoCommands, SubImageNeedsACaptureChannel) {
  // The host feeds frames (channel -1): the sub-image cannot be measured
  // against a captured frame, so the command refuses and answers nothing.
  EXPECT_EQ("", Get("SetSubImage;true"));
  EXPECT_EQ("false", Get("IsSubImageOn"));
  Set("setSubImageStatic;10;20");
  Set("setSubImageStatic;x;20");
}

TEST_F(CameraVideoCommands, ScenarioStartsOnceThenOnlyQueuesThePoseEvent) {
  char event[20];
  Set("launchScenario;");
  EXPECT_TRUE(app.IsReady());
  Set("launchScenario;other.xml");  // already running: no load
  EXPECT_FALSE(app.IsStopped());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(app.GetEventText(event, sizeof event));
    EXPECT_STREQ("vuEventPose", event);
  }
  EXPECT_FALSE(app.GetEventText(event, sizeof event));
}

TEST_F(CameraVideoCommands, CameraActivationTurnsTrackingOff) {
  ASSERT_TRUE(app.IsTrackingEnabled());
  Set("activateCamera;x");
  EXPECT_FALSE(app.IsReady()) << "no channel number: refused";
  Set("activateCamera;0");
  EXPECT_TRUE(app.IsReady());
  EXPECT_FALSE(app.IsTrackingEnabled());
  EXPECT_EQ(0, app.GetCaptureChannel());
}

TEST_F(CameraVideoCommands, AFailedReloadRaisesToTheHost) {
  ExceptManagerSetReportFolderForTest(scratch.Path().c_str());
  TrackingHostMode = 1;
  app.GetContext().Clear();  // no file loaded: the reload asks for tracker.xml, then tracker.ini
  EXPECT_THROW(Set("reloadScenario"), vucStructuredException);
  EXPECT_TRUE(app.IsStopped());
  EXPECT_FALSE(boxes.empty());
  ExceptManagerSetReportFolderForTest(nullptr);
}

}  // namespace

namespace {

TEST_F(CameraVideoCommands, ClippingPlanesOfTheViewAndItsSection) {
  Set("setFrontClippingPlane;0.5");
  EXPECT_EQ("", Get("getFrontClippingPlane")) << "no debug view";
  EXPECT_EQ(0.1, app.GetContext().GetRenderingConfig()->GetRecord().frontClippingPlane);
  AddView();
  Set("setFrontClippingPlane;0.5");
  Set("setBackClippingPlane;250");
  Set("setBackClippingPlane;far");
  EXPECT_EQ("0.500000", Get("getFrontClippingPlane"));
  EXPECT_EQ("250.000000", Get("getBackClippingPlane"));
  EXPECT_EQ(250.0, app.GetContext().GetRenderingConfig()->GetRecord().backClippingPlane);
}

TEST_F(CameraVideoCommands, FocalLengthsOfObjectZero) {
  Set("setFxFy;400;410");
  const FptProjectionMatrix& pose = app.GetTrackingManager()->GetObject(0)->GetPose();
  EXPECT_EQ(400, pose.fx);
  EXPECT_EQ(410, pose.fy);
  Set("setFxFy;500");  // the second focal length is missing: refused
  EXPECT_EQ(400, pose.fx);
  TrackingApp bare;
  bare.ExecuteSetCommand("setFxFy;1;2");  // no object: nothing
}

}  // namespace
