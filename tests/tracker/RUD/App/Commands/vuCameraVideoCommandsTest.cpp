/*
 * Drives the tracking application by text commands and by direct C++ calls, and checks that both
 * reach the same state. The base fixture fills the process-wide camera configuration with known
 * values and starts an application that has no capture channel. The derived fixture adds a movie
 * channel, a context file and an offscreen drawing context, after which activateCamera can build
 * the input graph and the view. Many settings commands replace that graph, so pointers taken from
 * it must be fetched again afterwards. Tests compare graph pointers before and after a command to
 * tell a rebuild from a change in place.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

#include "core/Config/vuCameraBaseConfig.h"
#include "core/Error/vuExceptManager.h"
#include "core/Error/vuStructuredException.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tests/tracker/RUD/App/Commands/vuViewCommandTest.h"
#include "tests/tracker/RUD/App/vuFaultReportEcho.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_VideoCapture.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoChannel.h"

namespace {

// Fixture without a capture channel. The camera values all differ from one another, so a getter
// that reads the wrong field gives a visibly wrong answer.
class CameraVideoCommands : public vuViewCommandTest {
 protected:
  void SetUp() override {
    // The binder comes before the configuration here, and TearDown releases the two in the
    // opposite order.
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
  }
  // Returns a reference into the shared configuration, so a test can write through it as well as
  // read. It is valid until the configuration is released.
  vusCameraParameterSet& Camera() { return GetCameraBaseConfig()->parameters; }
};

TEST_F(CameraVideoCommands, AnswersFromTheCameraAndTheSections) {
  // Rows run in order on one application, and what a row sets stays for the rows after it:
  // "SetFrameSkip;no" is not a boolean, so the true from the row before remains. A null first
  // entry means the row only reads. Distortion indices 0 to 3 stand for a1, a2, p1 and p2; a
  // number outside that range answers -1, while text that is no number gives an empty answer.
  const vusCommandStep steps[] = {
      {nullptr, "GetFx", "500.500000"},
      {nullptr, "GetFy", "501.250000"},
      {nullptr, "GetCx", "160.000000"},
      {nullptr, "GetCy", "120.500000"},
      {nullptr, "GetDistoParam;0", "0.100000"},
      {nullptr, "GetDistoParam;1", "-0.020000"},
      {nullptr, "GetDistoParam;3", "0.004000"},
      {nullptr, "GetDistoParam;4", "-1.000000"},
      {nullptr, "GetDistoParam;-1", "-1.000000"},
      // An index that is no number: the command does not run.
      {nullptr, "GetDistoParam;x", ""},
      {nullptr, "GetDistoParam", ""},
      {nullptr, "GetDistoVideo", "false"},
      {nullptr, "GetProcessingWidth", "320"},
      {nullptr, "GetProcessingHeight", "240"},
      {nullptr, "GetFrameFlip", "-1"},
      {nullptr, "GetVideoLoop", "true"},
      {nullptr, "GetFrameSkip", "false"},
      {nullptr, "GetHighQuality", "false"},
      {nullptr, "IsSubImageOn", "false"},
      {nullptr, "getNumberOfCamsAvailable", "3"},
      {"SetFrameSkip;TRUE", "GetFrameSkip", "true"},
      {"SetFrameSkip;no", "GetFrameSkip", "true"},
      {"SetFrameSkip;false", "GetFrameSkip", "false"},
      {"SetHighQuality;true", "GetHighQuality", "true"},
      // Without the own video input these change nothing.
      {"SetVideoLoop;false", "GetVideoLoop", "true"},
      {"SetDistoParam;true;160;120;400;400;320;240;0.1;0.01", "GetDistoVideo", "false"},
      {"SetPreprocessingSize;160;120;true", "GetProcessingWidth", "320"},
      {"ResetCameraCfg", "GetFx", "665.107522"},
      {nullptr, "GetDistoParam;0", "0.000000"},
  };
  RunSteps(steps);
}

TEST_F(CameraVideoCommands, ScenarioPathGetsTheFileNameWithoutASeparator) {
  // The command joins its argument and "tracker.ini" directly. "scene" therefore finds this file,
  // while "scene/" looks for tracker.ini inside a folder that does not exist.
  std::ofstream(scratch.Path() / "scenetracker.ini") << "x";
  std::filesystem::create_directory(scratch.Path() / "dir");
  // A directory that bears the file's name, to show that existence alone is not enough.
  std::filesystem::create_directory(scratch.Path() / "dir" / "tracker.ini");
  const std::string base = scratch.Path().string() + "/";
  EXPECT_EQ("True", Get("isValidScenarioPath;" + base + "scene"));
  EXPECT_EQ("False", Get("isValidScenarioPath;" + base + "scene/"));
  EXPECT_EQ("False", Get("isValidScenarioPath;" + base + "dir/")) << "a directory is not a file";
  EXPECT_EQ("False", Get("isValidScenarioPath"));
}

// A scenario folder against the settings in use: an empty folder holds the
// defaults, a folder without its context file matches nothing.
TEST_F(CameraVideoCommands, SameScenarioComparesTheSettingsInUse) {
  EXPECT_FALSE(app.IsSameScenario("")) << "a loaded context is not the defaults";
  TrackingApp fresh;
  EXPECT_FALSE(fresh.IsSameScenario("")) << "the camera in use is not the default";
  // The camera configuration is shared by all applications in the process. SetUp changed it, so it
  // has to be reset before the fresh application can equal the defaults.
  GetCameraBaseConfig()->Reset();
  EXPECT_TRUE(fresh.IsSameScenario(""));
  // A difference of one in a single field must be noticed. It is undone afterwards, so the next
  // refusal can come only from the folder.
  fresh.GetContext().GetPreProcessingConfig()->GetRecord().processingWidth += 1;
  EXPECT_FALSE(fresh.IsSameScenario(""));
  fresh.GetContext().GetPreProcessingConfig()->GetRecord().processingWidth -= 1;
  EXPECT_FALSE(fresh.IsSameScenario(scratch.Path().string() + "/")) << "no tracker.ini there";
  // Asked once more to show that the failed comparison left the settings in use unchanged.
  EXPECT_TRUE(fresh.IsSameScenario(""));
}

TEST_F(CameraVideoCommands, SaveConfigWritesTheContextOrLogsTheFailure) {
  vuLogCapture log(-1);
  // An empty file name is a failure that must be logged.
  Set("saveConfig;");
  EXPECT_TRUE(log.Contains("Error when saving the configuration.\n"));
  // Without this the message of the first attempt would still be found, and the check of the
  // successful save would fail.
  log.Clear();
  Set("saveConfig;" + (scratch.Path() / "saved.xml").string());
  EXPECT_FALSE(log.Contains("Error when saving")) << log.Text();
  EXPECT_TRUE(scratch.Exists("saved.xml"));
  // Saving does not create missing folders, so this path fails like the empty one.
  Set("saveConfig;" + (scratch.Path() / "missing" / "deeper" / "saved.xml").string());
  EXPECT_TRUE(log.Contains("Error when saving the configuration.\n"));
}

TEST_F(CameraVideoCommands, SubImageNeedsACaptureChannel) {
  // The host feeds frames (channel -1): the sub-image cannot be measured
  // against a captured frame, so the command refuses and answers nothing;
  // why reaches standard error only.
  {
    vuLogCapture log(-1);
    vuConsoleCapture console;
    // An empty answer means the command refused to run, which differs from the answer "false".
    EXPECT_EQ("", Get("SetSubImage;true"));
    EXPECT_NE(std::string::npos,
              console.Error().find(
                  "Script command SetSubImage: capture channel -1 has no configuration\n"))
        << console.Error();
    EXPECT_FALSE(log.Contains("has no configuration")) << log.Text();
  }
  EXPECT_EQ("false", Get("IsSubImageOn"));
  // Neither command has its result checked: they only have to return, the second one with an
  // argument that is no number.
  Set("setSubImageStatic;10;20");
  Set("setSubImageStatic;x;20");
}

TEST_F(CameraVideoCommands, AFailedReloadRaisesToTheHost) {
  // The report folder is a process-wide setting, while the scratch folder belongs to this fixture.
  // It is therefore set back to null at the end of the test.
  ExceptManagerSetReportFolderForTest(scratch.Path().c_str());
  TrackingHostMode = 1;
  app.GetContext().Clear();  // no file loaded: the reload asks for tracker.xml, then tracker.ini
  EXPECT_THROW(Set("reloadScenario"), vucStructuredException);
  // The exception must not leave the application looking as if it still ran.
  EXPECT_TRUE(app.IsStopped());
  EXPECT_FALSE(boxes.empty());
  ExceptManagerSetReportFolderForTest(nullptr);
}

}  // namespace

namespace {

TEST_F(CameraVideoCommands, ClippingPlanesOfTheViewAndItsSection) {
  Set("setFrontClippingPlane;0.5");
  EXPECT_EQ("", Get("getFrontClippingPlane")) << "no debug view";
  // The refused command must not have written the section either, which still holds 0.1.
  EXPECT_EQ(0.1, app.GetContext().GetRenderingConfig()->GetRecord().frontClippingPlane);
  AddView();
  Set("setFrontClippingPlane;0.5");
  Set("setBackClippingPlane;250");
  // Not a number, so it must leave the 250 set just before; both the view and the section are
  // checked for that below.
  Set("setBackClippingPlane;far");
  EXPECT_EQ("0.500000", Get("getFrontClippingPlane"));
  EXPECT_EQ("250.000000", Get("getBackClippingPlane"));
  EXPECT_EQ(250.0, app.GetContext().GetRenderingConfig()->GetRecord().backClippingPlane);
}

TEST_F(CameraVideoCommands, FocalLengthsOfObjectZero) {
  Set("setFxFy;400;410");
  // Held by reference, so the checks after the second command read the current values and not a
  // copy.
  const FptProjectionMatrix& pose = app.GetTrackingManager()->GetObject(0)->GetPose();
  EXPECT_EQ(400, pose.fx);
  EXPECT_EQ(410, pose.fy);
  Set("setFxFy;500");  // the second focal length is missing: refused
  EXPECT_EQ(400, pose.fx);
  // Having no object must be harmless for the command, since there is no pose to write to.
  TrackingApp bare;
  bare.ExecuteSetCommand("setFxFy;1;2");  // no object: nothing
}

}  // namespace

namespace {

// The sample movie as capture channel, a tracking context without targets in
// the working folder, and the view's offscreen context: what a host that lets
// the application capture and draw by itself provides.
class OwnInputCommands : public CameraVideoCommands {
 protected:
  // The base fixture runs first because it starts the application used here. The processing size
  // in the context file, the view size and the movie's pictures are all 320 x 240, so no scaling
  // comes between them.
  void SetUp() override {
    CameraVideoCommands::SetUp();
    std::ofstream(scratch.Path() / "tracker.xml")
        << "<?xml version=\"1.0\" ?>\n<VU><MiradorRUD><PREPROCESSING>"
           "<PROCESSINGWIDTH>320</PROCESSINGWIDTH><PROCESSINGHEIGHT>240</PROCESSINGHEIGHT>"
           "</PREPROCESSING></MiradorRUD></VU>\n";
    movie = std::make_unique<vuTest::MovieChannel>(std::string(VU_SAMPLES_DIR) +
                                                   "/planar_target/sequence.mp4");
    ASSERT_TRUE(movie->IsOpen());
    ASSERT_EQ(0, app.CreateGLContext(nullptr)) << "no offscreen OpenGL";
    app.Resize(nullptr, 320, 240);
  }
  // Undoes SetUp from the end: the drawing context goes first, then the movie channel, then the
  // base fixture's camera.
  void TearDown() override {
    app.DestroyGLContext();
    movie.reset();
    CameraVideoCommands::TearDown();
  }
  // The channel number is decided when the movie is opened, so commands have to be put together
  // with it at run time.
  std::string Channel() const { return std::to_string(movie->Channel()); }
  // Empties the event queue and returns how many events were in it, so each call counts what has
  // arrived since the previous one. An event other than the pose event fails the test.
  int Events() {
    char event[20];
    int count = 0;
    while (app.GetEventText(event, sizeof event)) {
      EXPECT_STREQ("vuEventPose", event);
      ++count;
    }
    return count;
  }

  std::unique_ptr<vuTest::MovieChannel> movie;
};

TEST_F(OwnInputCommands, CameraActivationBuildsTheInputAndTheViewOnce) {
  // An argument that is no number must not fall back to a default channel.
  Set("activateCamera;x");
  EXPECT_FALSE(app.IsReady()) << "no channel number: refused";
  Set("activateCamera;" + Channel());
  ASSERT_TRUE(app.IsReady());
  EXPECT_NE(nullptr, app.GetInputGraph());
  EXPECT_NE(nullptr, app.GetViewState().debugView);
  EXPECT_NE(nullptr, app.GetViewState().manipulator);
  EXPECT_FALSE(app.IsTrackingEnabled());
  EXPECT_EQ(1, Events());

  // Kept to recognise a rebuild: the second activation must leave the same graph in place.
  const vucRUD_GraphInputManager* input = app.GetInputGraph();
  Set("activateCamera;" + Channel());
  EXPECT_EQ(input, app.GetInputGraph()) << "a second call only queues the event";
  EXPECT_EQ(1, Events());

  // One frame drawn: the camera picture fills the view.
  app.Render(nullptr);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ReadViewPixels(app, rgba));
  int lit = 0;
  // Each pixel takes four bytes, and the comparison adds 0 or 1 per pixel: colours 25, 25, 25 sum
  // to 75 and count, while 10, 10, 10 do not. More than 38400 of the 76800 pixels have to be lit.
  for (size_t i = 0; i < rgba.size(); i += 4) lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 60;
  EXPECT_GT(lit, 320 * 240 / 2);
}

// Without the view's context the view slot still processes the frame; only
// the drawing is left out.
TEST_F(OwnInputCommands, TheViewSlotProcessesAFrameWithoutAContext) {
  Set("activateCamera;" + Channel());
  ASSERT_TRUE(app.IsReady());
  // The context is removed after the activation, because the graph and the view are built there.
  // TearDown then calls this a second time.
  app.DestroyGLContext();
  const int64_t before = app.GetFrameTime();
  app.Render(nullptr);
  EXPECT_NE(app.GetFrameTime(), before);
}

// A fault while a view draws ends the process after its report, with a
// failure code: an exit code 0 would tell the host the run succeeded.
TEST_F(OwnInputCommands, AFaultWhileDrawingEndsTheProcessWithAFailureCode) {
  // In this style the child process starts the test program anew instead of carrying on from a
  // fork. A fork would copy only the calling thread and could leave locks held by the others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ExceptManagerSetReportFolderForTest(scratch.Path().c_str());
  Set("activateCamera;" + Channel());
  ASSERT_TRUE(app.IsReady());
  // Needed for the second entry of the table, which draws the sub-image view.
  ASSERT_EQ("true", Get("SetSubImage;true"));
  const struct {
    const char* view;
    std::function<void()> draw;
  } views[] = {
      {"the view slot", [this] { app.Render(nullptr); }},
      {"the sub-image view", [this] {
         app.Process(nullptr);  // a frame to draw
         RenderSubImageView(app);
       }},
  };
  for (const auto& v : views) {
    // The block runs in the child, so the environment variable set there does not reach the other
    // tests. Passing takes both the exit code 1 and the matching report on standard error.
    EXPECT_EXIT(
        {
          setenv("VU_TEST_DRAW_FAULT", "1", 1);
          vuFaultReportEcho echo(scratch.Path());
          v.draw();
        },
        ::testing::ExitedWithCode(1),
        vuFaultReportEcho::ReportedFault(
            "   DirureVuviZiduvara Rendering Failed\n\nApplication must Exit"))
        << v.view;
  }
  ExceptManagerSetReportFolderForTest(nullptr);
}

// The view draws the captured frame as it is: no sub-image outline is drawn
// into it.
TEST_F(OwnInputCommands, TheViewLeavesTheCapturedFrameAsItIs) {
  Set("activateCamera;" + Channel());
  ASSERT_TRUE(app.IsReady());
  ASSERT_EQ("true", Get("SetSubImage;true"));
  // Done before a frame is processed, because this switch replaces the input graph and with it the
  // images.
  Set("SetHighQuality;true");
  app.Process(nullptr);
  app.SetTrackingPaused(true);  // the view slot then draws the same frame
  vusImageBuffer* frame = app.GetInputGraph()->GetHighQualityImage();
  ASSERT_TRUE(frame && frame->image);
  // cvarrToMat only wraps the existing pixels. Without the clone both sides of the comparison
  // would be the same memory, and the test could not fail.
  const cv::Mat before = cv::cvarrToMat(frame->image).clone();
  app.Render(nullptr);
  EXPECT_EQ(0.0, cv::norm(before, cv::cvarrToMat(frame->image), cv::NORM_INF));
}

// The quality switch builds a new input graph only: the sizes in use,
// `ready` and the tracker's frames stay as they were.
TEST_F(OwnInputCommands, HighQualityReplacesOnlyTheInputGraph) {
  Set("activateCamera;" + Channel());
  ASSERT_TRUE(app.IsReady());
  vusRUD_PreProcessingRecord& pre = app.GetContext().GetPreProcessingConfig()->GetRecord();
  // Written straight into the record, so it now differs from the 320 x 240 in use. If the switch
  // applied the settings again, the sizes below would come out as 160 x 120.
  pre.processingWidth = 160;
  pre.processingHeight = 120;
  // A full restart would set this back to true, so it shows whether more than the graph was
  // rebuilt.
  app.SetReady(false);
  const vucRUD_GraphInputManager* before = app.GetInputGraph();
  Set("SetHighQuality;true");
  EXPECT_NE(before, app.GetInputGraph());
  EXPECT_FALSE(app.IsReady());
  EXPECT_EQ("320", Get("GetProcessingWidth"));
  EXPECT_EQ("240", Get("GetProcessingHeight"));
  EXPECT_EQ(320, app.GetTrackingManager()->GetCurrentFrame()->GetWidth());
}

// Steps move the capture only while it is paused.
TEST_F(OwnInputCommands, CaptureStepsOnlyWhilePaused) {
  Set("activateCamera;" + Channel());
  ASSERT_TRUE(app.IsReady());
  const vucRUD_VideoCapture* capture = app.GetInputGraph()->GetCapture();
  ASSERT_NE(nullptr, capture);
  for (bool paused : {false, true}) {
    Set(paused ? "pauseCapture" : "startCapture");
    // Read anew for each state. Both outcomes share one comparison: running, the step must leave
    // the number alone; paused, it must change it.
    const int64_t before = capture->GetLastFrameNumber();
    app.StepCapture(1);
    EXPECT_EQ(paused, capture->GetLastFrameNumber() != before) << paused;
    EXPECT_EQ(paused, capture->IsPaused()) << paused;
  }
  // Marked paused, the channel goes on running; steps still move the capture.
  Set("startCapture");
  // Sets the pause mark without stopping the channel, unlike the pauseCapture command above.
  app.MarkCapturePaused();
  EXPECT_TRUE(capture->IsPaused());
  EXPECT_TRUE(VideoChannelIsStarted(capture->GetChannel()));
  const int64_t before = capture->GetLastFrameNumber();
  app.StepCapture(1);
  EXPECT_NE(before, capture->GetLastFrameNumber());
  EXPECT_TRUE(capture->IsPaused());
}

TEST_F(OwnInputCommands, ScenarioStartsOnceThenOnlyQueuesThePoseEvent) {
  // A fixed channel is a precondition here, and the movie may have been given another one.
  if (movie->Channel() != 0) GTEST_SKIP() << "scenarios capture on channel 0";
  Set("launchScenario;");
  EXPECT_TRUE(app.IsReady());
  // This test writes no such file, so an attempt to load it would show up as a stopped
  // application.
  Set("launchScenario;other.xml");  // already running: no load
  EXPECT_FALSE(app.IsStopped());
  // One event for each launch, the one that started the scenario and the one that found it
  // running.
  EXPECT_EQ(2, Events());
}

// The capture configuration only keeps the sub-image inside the captured
// frame: without one the size is still taken and the input rebuilt, whose
// report of the missing capture reaches the host.
TEST_F(OwnInputCommands, ProcessingSizeIsTakenWithoutACaptureConfiguration) {
  Set("activateCamera;" + Channel());
  ASSERT_TRUE(app.IsReady());
  // Closed only after the activation, which needs the channel open.
  VideoChannelClose(movie->Channel());
  ASSERT_EQ(nullptr, VideoChannelGetConfig(movie->Channel()));
  // The command throws, yet the new size must already be in place: the record holds 160 x 120 and
  // the tracker's current frame is 160 wide.
  EXPECT_THROW(Set("SetPreprocessingSize;160;120;true"), vucStructuredException);
  const vusRUD_PreProcessingRecord& pre = app.GetContext().GetPreProcessingConfig()->GetRecord();
  EXPECT_EQ(160, pre.processingWidth);
  EXPECT_EQ(120, pre.processingHeight);
  EXPECT_EQ(160, app.GetTrackingManager()->GetCurrentFrame()->GetWidth());
}

TEST_F(OwnInputCommands, CameraAndFrameSettingsRebuildTheInput) {
  Set("activateCamera;" + Channel());
  ASSERT_TRUE(app.IsReady());
  // The flip flags are not used, so whatever they hold the input is rebuilt.
  for (const char* flip : {"SetFrameFlip;true;false", "SetFrameFlip;", "SetFrameFlip;up;down"}) {
    // Taken inside the loop, since each command replaces the graph left by the one before.
    const vucRUD_GraphInputManager* before = app.GetInputGraph();
    Set(flip);
    EXPECT_NE(before, app.GetInputGraph()) << flip;
  }
  // The distortion command carries the centre 160, 120, the focal lengths 400, 400, the size 320 x
  // 240 and two coefficients. Indices 2 and 3 then answer 0, so the 0.003 and 0.004 from SetUp are
  // cleared and not kept. A width of 0 or -160 is refused and leaves 320 in use.
  const vusCommandStep steps[] = {
      {"SetDistoParam;true;160;120;400;400;320;240;0.1;0.01", "GetDistoVideo", "true"},
      {nullptr, "GetDistoParam;0", "0.100000"},
      {nullptr, "GetDistoParam;2", "0.000000"},
      {nullptr, "GetDistoParam;3", "0.000000"},
      {nullptr, "GetDistoParam;4", "-1.000000"},
      {nullptr, "GetFx", "400.000000"},
      {nullptr, "GetCx", "160.000000"},
      {"SetVideoLoop;false", "GetVideoLoop", "false"},
      {"SetPreprocessingSize;0;120;true", "GetProcessingWidth", "320"},
      {"SetPreprocessingSize;-160;120;true", "GetProcessingWidth", "320"},
      {"SetPreprocessingSize;160;120;true", "GetProcessingWidth", "160"},
      {nullptr, "GetProcessingHeight", "120"},
  };
  RunSteps(steps);
  EXPECT_EQ(320, Camera().width);
  EXPECT_EQ(240, Camera().height);
  EXPECT_EQ(0.01, Camera().a2);
  EXPECT_NE("-1", Get("GetFrameFlip")) << "the input graph answers its flip mode";

  // The movie's pictures are 320 x 240: a processing frame of 160 x 120 fits.
  EXPECT_EQ("true", Get("SetSubImage;true"));
  EXPECT_EQ("true", Get("IsSubImageOn"));
  EXPECT_EQ("", Get("SetSubImage;perhaps"));
  // The answer tells whether the request was carried out, not whether the sub-image is on:
  // switching it off also answers "true".
  EXPECT_EQ("true", Get("SetSubImage;false"));
  EXPECT_EQ("false", Get("IsSubImageOn"));
  // Larger than the movie's 320 x 240 pictures, so no sub-image of this size fits into a captured
  // frame.
  Set("SetPreprocessingSize;640;480;true");
  EXPECT_EQ("false", Get("SetSubImage;true")) << "a frame narrower than the processing size";
  EXPECT_EQ("false", Get("IsSubImageOn"));

  // Fetched only now, because the settings commands above replaced the graph, and a capture taken
  // before them would be out of date.
  vucRUD_VideoCapture* capture = app.GetInputGraph()->GetCapture();
  ASSERT_NE(nullptr, capture);
  Set("pauseCapture");
  EXPECT_TRUE(capture->IsPaused());
  Set("startCapture");
  EXPECT_FALSE(capture->IsPaused());
  Set("absorbDelay");
  EXPECT_FALSE(capture->IsPaused());

  // The capture and distortion keys act on the same input.
  Set("emulateKeyBoard;c");
  EXPECT_TRUE(capture->IsPaused());
  Set("emulateKeyBoard;c");
  EXPECT_FALSE(capture->IsPaused());
  vuLogCapture log(-1);
  // Read before the key is sent, since the expected log text depends on the direction of the
  // switch.
  const bool undistorting = app.GetInputGraph()->IsDistortionEnabled();
  Set("emulateKeyBoard;u");
  EXPECT_NE(undistorting, app.GetInputGraph()->IsDistortionEnabled());
  EXPECT_TRUE(log.Contains(undistorting ? "distortion disabled\n" : "distortion enabled\n"));
}

}  // namespace

namespace {

// The accessors a C++ host calls directly: the commands answer what they set.
TEST_F(CameraVideoCommands, DisplayStatusAndSettingsAccessors) {
  // A reference to the live record, so later calls to the setters can be seen through it without
  // fetching it again.
  const vusRUD_RenderingRecord& rendering = app.GetContext().GetRenderingConfig()->GetRecord();
  // Without the view nothing is set and the getters answer false or 0.
  app.SetViewOption(&vusRUD_DebugViewOptions::showRate, true);
  EXPECT_FALSE(app.GetViewOption(&vusRUD_DebugViewOptions::showRate));
  app.SetFrontClippingPlane(2.0);
  EXPECT_EQ(0.0, app.GetFrontClippingPlane());
  EXPECT_EQ(0.1, rendering.frontClippingPlane);

  AddView();
  // Pairs a member of the view options with the command that reports it, so one loop checks the
  // setter, the toggle and the command for each option.
  struct Option {
    bool vusRUD_DebugViewOptions::*option;
    const char* get;
  };
  for (const Option& c : {Option{&vusRUD_DebugViewOptions::showRate, "getDisplayRefreshRate"},
                          Option{&vusRUD_DebugViewOptions::showModel, "getDisplayWireFrame"},
                          Option{&vusRUD_DebugViewOptions::showCorrelations,
                                 "getDisplayCorrelations"}}) {
    app.SetViewOption(c.option, true);
    EXPECT_TRUE(app.GetViewOption(c.option)) << c.get;
    EXPECT_EQ("1", Get(c.get));
    app.ToggleViewOption(c.option);
    EXPECT_FALSE(app.GetViewOption(c.option)) << c.get;
    EXPECT_EQ("0", Get(c.get));
  }
  // The answer for a set flag is stored per row because the commands differ: with rawPoseEvents
  // on, getEventsDataType answers "0", where the other two answer "1".
  struct Flag {
    bool vusTrackingViewState::*flag;
    const char* get;
    const char* whenOn;
  };
  for (const Flag& c : {Flag{&vusTrackingViewState::drawAxis, "getDisplayAxis", "1"},
                        Flag{&vusTrackingViewState::keyboardEnabled, "getKeyboardFreezeStatus", "1"},
                        Flag{&vusTrackingViewState::rawPoseEvents, "getEventsDataType", "0"}}) {
    // Gives the toggle a known start, whatever the flag held before.
    app.SetAppFlag(c.flag, false);
    app.ToggleAppFlag(c.flag);
    EXPECT_TRUE(app.GetAppFlag(c.flag)) << c.get;
    EXPECT_EQ(c.whenOn, Get(c.get));
  }
  // The starting point for the toggles below: tracking runs and the video is not frozen.
  const vusCommandStep status[] = {
      {nullptr, "GetTrackingStatus", "1"},
      {nullptr, "getVideoFreezeStatus", "0"},
  };
  RunSteps(status);
  app.ToggleTrackingPaused();
  app.ToggleVideoFrozen();
  EXPECT_EQ("0", Get("GetTrackingStatus"));
  EXPECT_EQ("1", Get("getVideoFreezeStatus"));
  // Switched on first, so the toggle surely ends in off. The status is then -1, distinct from 1
  // for running and 0 for paused.
  app.SetTrackingEnabled(true);
  app.ToggleTrackingEnabled();
  EXPECT_EQ("-1", Get("getTrackingStatus"));

  app.SetFrontClippingPlane(0.5);
  app.SetBackClippingPlane(250.0);
  EXPECT_EQ(0.5, app.GetFrontClippingPlane());
  EXPECT_EQ("250.000000", Get("getBackClippingPlane"));
  EXPECT_EQ(0.5, rendering.frontClippingPlane);
  EXPECT_EQ(250.0, rendering.backClippingPlane);

  // Settings: what a setter writes the section commands read.
  vusRUD_RenderingRecord render = app.GetRenderingSettings();
  // This edits a local copy, and the application changes only when the copy is handed back.
  // Inverting the value guarantees a change whatever was loaded; the blocks below work the same
  // way.
  render.highQuality = !render.highQuality;
  app.SetRenderingSettings(render);
  EXPECT_EQ(render.highQuality ? "true" : "false", Get("GetHighQuality"));
  vusRUD_PreProcessingRecord pre = app.GetPreProcessingSettings();
  pre.videoLoop = !pre.videoLoop;
  app.SetPreProcessingSettings(pre);
  EXPECT_EQ(pre.videoLoop ? "true" : "false", Get("GetVideoLoop"));
  vusRUD_SubImageRecord sub = app.GetSubImageSettings();
  sub.useSubImageMode = !sub.useSubImageMode;
  app.SetSubImageSettings(sub);
  EXPECT_EQ(sub.useSubImageMode ? "true" : "false", Get("IsSubImageOn"));
  vusRUD_ProcessRecord process = app.GetProcessSettings();
  process.cpu = 3;
  app.SetProcessSettings(process);
  EXPECT_EQ(3, app.GetContext().GetProcessConfig()->GetRecord().cpu);

  // The exclusion mask, in the section and in the manager.
  app.SetExclusionMask(true);
  ASSERT_NE(nullptr, app.GetExclusionMask());
  // Section and manager must agree: the manager uses the very mask the accessor returns, and
  // switching it off clears both the pointer and the flag.
  EXPECT_EQ(app.GetExclusionMask(), app.GetTrackingManager()->GetExclusionMask());
  EXPECT_EQ(320, cv::cvarrToMat(app.GetExclusionMask()->GetMask()).cols);
  EXPECT_TRUE(app.GetContext().GetMultiTargetConfig()->GetRecord().useExclusionImage);
  app.SetExclusionMask(false);
  EXPECT_EQ(nullptr, app.GetExclusionMask());
  EXPECT_FALSE(app.GetContext().GetMultiTargetConfig()->GetRecord().useExclusionImage);

  // The tracked-state test.
  EXPECT_FALSE(app.IsObjectTracked(0));
  // The state is set by hand, as no frame is tracked in this test.
  app.GetTrackingManager()->GetObject(0)->SetState(VU_RUD_STATE_TRACKED);
  EXPECT_TRUE(app.IsObjectTracked(0));
  EXPECT_FALSE(app.IsObjectTracked(1)) << "no object 1";
  EXPECT_EQ(-1, app.GetFrameFlip()) << "no input graph";
}

// The capture module paused and resumed, the flip mode, and the input and
// view built again for a scaled capture size.
TEST_F(OwnInputCommands, ScaledCaptureFlipAndPauseAccessors) {
  EXPECT_FALSE(app.RebuildForScaledCapture(0.5)) << "host-fed: no capture channel";
  Set("activateCamera;" + Channel());
  ASSERT_TRUE(app.IsReady());
  const vucVideoCaptureConfig* config = VideoChannelGetConfig(movie->Channel());
  ASSERT_NE(nullptr, config);
  // Factors that leave no usable size: 1e-9 would shrink 320 pixels to less than one. NaN needs
  // its own care, because a plain test for values of zero or below is false for it.
  for (double refused : {0.0, -1.0, std::nan(""), 1e-9}) {
    EXPECT_FALSE(app.RebuildForScaledCapture(refused)) << refused;
    EXPECT_EQ(320, app.GetProcessWidth()) << refused;
  }
  const vucRUD_GraphInputManager* before = app.GetInputGraph();
  ASSERT_TRUE(app.RebuildForScaledCapture(0.5));
  EXPECT_NE(before, app.GetInputGraph());
  // The factor applies to the capture size: 320 x 240 at 0.5 gives 160 x 120. The same width must
  // appear in the accessor, the tracker's frame and the settings record, or they would work on
  // different sizes.
  EXPECT_EQ(config->width / 2, app.GetProcessWidth());
  EXPECT_EQ(config->height / 2, app.GetProcessHeight());
  EXPECT_EQ(config->width / 2, app.GetTrackingManager()->GetCurrentFrame()->GetWidth());
  EXPECT_EQ(config->width / 2,
            app.GetContext().GetPreProcessingConfig()->GetRecord().processingWidth);
  EXPECT_NE(nullptr, app.GetViewState().debugView);

  app.SetFrameFlip(1);
  EXPECT_EQ(1, app.GetFrameFlip());
  EXPECT_EQ("1", Get("GetFrameFlip"));

  // Taken after the rebuild above, which replaced the graph that owned the earlier capture.
  const vucRUD_VideoCapture* capture = app.GetInputGraph()->GetCapture();
  ASSERT_NE(nullptr, capture);
  app.PauseCapture();
  EXPECT_TRUE(capture->IsPaused());
  app.ResumeCapture();
  EXPECT_FALSE(capture->IsPaused());
}

}  // namespace
