#include "tracker/RUD/App/vuTrackingApp.h"

#include <gtest/gtest.h>

#include <opencv2/core/types_c.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Base/vuException.h"
#include "video/Input/vuCaptureFrameTimer.h"
#include "core/Base/vuRandom.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Configuration/vuPathManager.h"
#include "core/System/vuClock.h"
#include "core/Error/vuCrashReport.h"
#include "core/Error/vuExceptManager.h"
#include "core/Error/vuStructuredException.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuRUD_Picking.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/tracker/RUD/App/vuFaultReportEcho.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tests/video/Output/vuUdpTestReceiver.h"
#include "tools/sequences/vuSequenceFiles.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Output/vuGraphOutputManager.h"
#include "video/Output/vuUDPSocket.h"
#include "video/Video/vuImageBuffer.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

struct Box {
  std::string caption, text;
};

// An empty working folder (no context files), host mode 1 and the boxes shown.
class TrackingAppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockInit(1e-6, 1.0 / 25.0);  // the application layer starts the clock first
    TrackingHostMode = 1;
    SetMessageBoxHandler([this](const char* caption, const char* text, int, int) {
      boxes.push_back({caption, text});
      return vucMessageBoxAnswer_Ok;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    TrackingHostMode = 0;
  }
  vuTrackerScratch scratch;
  std::vector<Box> boxes;
};

// The capture-frame timer is made by the first application and freed by the
// destruction of any: the others' capture ticks and rate then run without it.
TEST_F(TrackingAppFixture, CaptureFrameTimerIsFreedWhenAnApplicationGoes) {
  auto first = std::make_unique<TrackingApp>();
  {
    TrackingApp second;
    for (int i = 0; i < 5; ++i) TickCaptureFrameTimer();
    EXPECT_EQ(5, GetCaptureFrameTimerCount()) << "one timer for both";
  }
  TickCaptureFrameTimer();
  EXPECT_EQ(0, GetCaptureFrameTimerCount());
  EXPECT_TRUE(std::isinf(GetCaptureFrameRate()));
  first.reset();
  TrackingApp fresh;
  TickCaptureFrameTimer();
  EXPECT_EQ(1, GetCaptureFrameTimerCount()) << "a new application makes a new timer";
}

// The picking buffer likewise: allocated once by the first application, kept
// by the next, freed by the destruction of any.
TEST_F(TrackingAppFixture, PickingBufferIsAllocatedOnceAndFreedWhenAnApplicationGoes) {
  ASSERT_EQ(PickingBuffer(), nullptr);
  auto first = std::make_unique<TrackingApp>();
  uint8_t* buffer = PickingBuffer();
  ASSERT_NE(buffer, nullptr);
  {
    TrackingApp second;
    EXPECT_EQ(PickingBuffer(), buffer) << "one buffer for both";
  }
  EXPECT_EQ(PickingBuffer(), nullptr);
  first.reset();
  EXPECT_EQ(PickingBuffer(), nullptr);
  {
    TrackingApp fresh;
    EXPECT_NE(PickingBuffer(), nullptr) << "a new application allocates it again";
  }
  EXPECT_EQ(PickingBuffer(), nullptr);
}

// Records the files the load tries.
class TriesRecorded : public TrackingApp {
 public:
  std::vector<std::string> tries;

 protected:
  bool LoadContextFile(const std::string& name) override {
    tries.push_back(name);
    return TrackingApp::LoadContextFile(name);
  }
};

// The INI form is tried whether or not it is there; the critical report then
// names it, or what failed in it when it is there (its calibration file, empty,
// has no full path).
TEST_F(TrackingAppFixture, MissingContextWarnsThenTriesTheIniFormThenRaises) {
  for (const bool iniThere : {false, true}) {
    if (iniThere) std::ofstream("tracker.ini") << "garbage <<<\n";
    const std::string critical =
        iniThere ? "'CalibrationFile' in section [GLOBAL]" : "'tracker.ini'";
    boxes.clear();
    vuLogCapture log(-1);
    TriesRecorded app;
    try {
      app.Init("", -1, false, 320, 240);
      ADD_FAILURE() << "no critical report";
    } catch (const vucStructuredException& e) {
      EXPECT_NE(std::string::npos, e.GetText().find(critical)) << e.GetText();
    }
    EXPECT_EQ((std::vector<std::string>{"tracker.xml", "tracker.ini"}), app.tries) << iniThere;
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("ERROR MIRADOR", boxes[0].caption);
    EXPECT_NE(std::string::npos, boxes[0].text.find("'tracker.xml'")) << boxes[0].text;
    EXPECT_EQ("CRITICAL ERROR MIRADOR", boxes[1].caption);
    EXPECT_NE(std::string::npos, boxes[1].text.find(critical)) << boxes[1].text;
    EXPECT_FALSE(log.Contains("No fallback")) << log.Text();
    // The warning names the first file; what failed in it is left to the
    // end of the run (the failure cause), not logged.
    EXPECT_FALSE(log.Contains("no such file")) << log.Text();
    EXPECT_TRUE(log.Contains("Unable to read the file 'tracker.xml'")) << log.Text();
  }
}

TEST_F(TrackingAppFixture, MissingIniFormGoesStraightToTheCriticalReport) {
  TrackingApp app;
  EXPECT_THROW(app.Init("tracker.ini", -1, false, 320, 240), vucStructuredException);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("CRITICAL ERROR MIRADOR", boxes[0].caption);
}

// The reference program's guard writes the core crash report.
TEST_F(TrackingAppFixture, SafeInitStopsTheApplicationInsteadOfRaising) {
  std::string program;
  GetEngineModuleName(program);
  {
    vuTest::ScopedEnvironment tmp("TMPDIR", scratch.Path());
    CrashReportPrepare();
    TrackingApp app;
    EXPECT_FALSE(app.SafeInit("missing.xml", -1, false, 320, 240));
    EXPECT_TRUE(app.IsStopped());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(std::string::npos, boxes.back().text.find("Initialization Failed"));
    EXPECT_EQ(0, app.Process(nullptr));
  }
  CrashReportPrepare();
  EXPECT_TRUE(scratch.Exists("Vostrel/log/" + program + ".error.log"));
  EXPECT_FALSE(scratch.Exists("VUERRORLOG.TXT"));
}

// A host-fed application on an empty context (host mode 3: no file, no box).
class HostFedApp : public TrackingAppFixture {
 protected:
  void SetUp() override {
    TrackingAppFixture::SetUp();
    TrackingHostMode = 3;
    app.Init("", -1, false, 320, 240);
    ASSERT_TRUE(boxes.empty());
    for (int i = 0; i < 320 * 240; ++i) first[i] = static_cast<uint8_t>(i * 7 + i / 320);
    for (int i = 0; i < 320 * 240; ++i) second[i] = static_cast<uint8_t>(255 - first[i]);
  }
  // The current frame equals the image, row by row.
  bool CurrentFrameIs(const uint8_t* image) const {
    const IplImage* frame = app.GetTrackingManager()->GetCurrentFrame()->image;
    for (int y = 0; y < 240; ++y)
      if (std::memcmp(frame->imageData + y * frame->widthStep, image + y * 320, 320) != 0)
        return false;
    return true;
  }
  int Frames() const { return vucProfiler::Instance()->GetFrameCounter(); }

  TrackingApp app;
  std::vector<uint8_t> first = std::vector<uint8_t>(320 * 240);
  std::vector<uint8_t> second = std::vector<uint8_t>(320 * 240);
};

TEST_F(HostFedApp, ProcessCopiesTheWholeFrameAndBuildsNoOwnInput) {
  EXPECT_FALSE(app.IsReady());
  EXPECT_EQ(320, app.GetProcessWidth());
  EXPECT_EQ(240, app.GetProcessHeight());
  EXPECT_EQ(-1, app.GetCaptureChannel());
  EXPECT_EQ(0, app.Process(first.data()));
  EXPECT_TRUE(CurrentFrameIs(first.data()));
  app.Process(second.data());
  EXPECT_TRUE(CurrentFrameIs(second.data()));
  const IplImage* previous = app.GetTrackingManager()->GetPreviousFrame()->image;
  EXPECT_EQ(0, std::memcmp(previous->imageData, first.data(), 320));
}

TEST_F(HostFedApp, FramesOfAnotherSizeAreRefusedAndTheBuffersKept) {
  app.Process(first.data());
  const vusImageBuffer* current = app.GetTrackingManager()->GetCurrentFrame();
  struct Case {
    int32_t width, height;
  };
  for (const Case& c : {Case{160, 120}, Case{320, 120}, Case{640, 480}}) {
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_EQ(-1, app.Process(second.data(), c.width, c.height)) << c.width;
    // One line on standard error, nothing in the log.
    EXPECT_EQ(console.Error(), "Host frame " + std::to_string(c.width) + "x" +
                                   std::to_string(c.height) +
                                   " refused: the tracking processes 320x240 frames\n");
    EXPECT_FALSE(log.Contains("refused")) << log.Text();
    EXPECT_EQ(current, app.GetTrackingManager()->GetCurrentFrame()) << "not even swapped";
    EXPECT_TRUE(CurrentFrameIs(first.data()));
  }
  EXPECT_EQ(0, app.Process(second.data(), 320, 240));
  EXPECT_TRUE(CurrentFrameIs(second.data()));

  // Buffers left at another size than the processing one are never tracked stale.
  ASSERT_TRUE(app.GetTrackingManager()->AllocateFrames(160, 120));
  vuLogCapture log;
  vuConsoleCapture console;
  EXPECT_EQ(-1, app.Process(first.data(), 320, 240));
  EXPECT_NE(console.Error().find("Host frame 320x240 refused"), std::string::npos);
  EXPECT_FALSE(log.Contains("refused")) << log.Text();
  EXPECT_EQ(0, app.Process(first.data())) << "the unsized call still answers 0";
}

TEST_F(HostFedApp, FramesThatCannotBeAllocatedAreNamedOnStandardErrorOnly) {
  vuLogCapture log;
  vuConsoleCapture console;
  app.InitVideoInput(false, 0, 240);
  EXPECT_EQ(console.Error(), "Unable to allocate the 0x240 processing frames\n");
  EXPECT_FALSE(log.Contains("allocate")) << log.Text();
}

TEST_F(HostFedApp, PausedOrStoppedChangesNothingNotEvenTheProfilerFrame) {
  app.Process(first.data());
  const int frames = Frames();
  for (int pass = 0; pass < 2; ++pass) {
    app.SetTrackingPaused(pass == 0);
    app.SetStopped(pass == 1);
    app.Process(second.data());
    EXPECT_EQ(frames, Frames()) << pass;
    EXPECT_TRUE(CurrentFrameIs(first.data())) << pass;
  }
}

TEST_F(HostFedApp, StepByStepTakesOneFrameUntilReArmed) {
  app.GetContext().GetGlobalConfig()->GetRecord().stepByStep = true;
  app.ApplyProcessSettings();
  app.Process(first.data());
  EXPECT_TRUE(CurrentFrameIs(first.data()));
  const int frames = Frames();
  app.Process(second.data());
  EXPECT_TRUE(CurrentFrameIs(first.data()));
  EXPECT_EQ(frames + 1, Frames());  // the profiler still counts the call
  app.SetRunNextFrame(true);
  app.Process(second.data());
  EXPECT_TRUE(CurrentFrameIs(second.data()));
}

TEST_F(HostFedApp, ScriptCommandsAreRegistered) {
  EXPECT_EQ(117u, app.GetSetCommands().size());
  EXPECT_EQ(109u, app.GetGetCommands().size());
}

}  // namespace

namespace {

TEST_F(TrackingAppFixture, GlobalSettingsSeedTheGeneratorAndOwnTheStatistics) {
  TrackingHostMode = 3;
  {
    TrackingApp app;
    app.Init("", -1, false, 320, 240);
    vusRUD_GlobalRecord& global = app.GetContext().GetGlobalConfig()->GetRecord();
    global.useFollowingRandomSeed = 1234;
    global.globalStatistics = true;
    global.globalPerformances = true;
    app.ApplyProcessSettings();
    const int first[3] = {vuRand(), vuRand(), vuRand()};
    app.ApplyProcessSettings();
    for (int value : first) EXPECT_EQ(value, vuRand());

    EXPECT_NE(nullptr, vucTrackerStatistics::Get());
    EXPECT_TRUE(vucProfiler::Instance()->IsEnabled());
  }
  EXPECT_EQ(nullptr, vucTrackerStatistics::Get());  // made by the application, gone with it
}

}  // namespace

namespace {

TEST_F(TrackingAppFixture, AutoInitialisedTargetsDetectObjectsAndGetOneObjectEach) {
  TrackingHostMode = 3;
  TrackingApp app;
  const int32_t types[] = {VU_TARGET_PLANAR_AUTOINIT, VU_TARGET_FACE_AUTOINIT, VU_TARGET_PLANAR,
                           VU_TARGET_CLASSIC_3D};
  vucMultiTargetConfig* targets = app.GetContext().GetMultiTargetConfig();
  for (int32_t type : types) {
    auto target = std::make_unique<vucTargetConfig>();
    target->GetTargetTracking()->GetRecord().targetType = type;
    ASSERT_GE(targets->AddTarget(target.get()), 0);
    target.release();
  }
  app.Init("", -1, false, 320, 240);  // host mode 3 and no name: the context stays as built
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(i < 2, targets->GetTarget(i)->GetAutoInitialization()->GetRecord()
                         .useObjectDetectionForAutoInit) << i;
  EXPECT_EQ(4, app.GetTrackingManager()->GetCount());
}

// Host mode 3: a file that cannot be loaded leaves the host's set-up, the
// process-wide camera included, as it was, without a message.
TEST_F(TrackingAppFixture, SilentHostKeepsItsSetUpWhenTheFileCannotBeLoaded) {
  vuTest::RegisteredXmlParser xml;
  TrackingHostMode = 3;
  std::ofstream(scratch.Path() / "broken.xml")
      << vuTest::TrackingFile("<GLOBAL><USEFOLLOWINGRANDOMSEED>5</USEFOLLOWINGRANDOMSEED></GLOBAL>"
                              "<MULTI_TARGET><TARGET><TARGETNAME>file</TARGETNAME>"
                              "<TARGET_TRACKING><TARGETTYPE>CLASSIC_3D_TARGET</TARGETTYPE>"
                              "<MODEL>absent.pts</MODEL></TARGET_TRACKING></TARGET>"
                              "</MULTI_TARGET>");
  struct ProcessCamera {  // made for the test, gone before the configuration manager
    ProcessCamera() {
      if (!GetCameraBaseConfig()) CreateCameraBaseConfig();
      GetCameraBaseConfig()->parameters.fx = 512.0;
    }
    ~ProcessCamera() { CameraBaseConfigRelease(); }
  } camera;
  for (const std::string name : {"missing.xml", "broken.xml", "noextension"}) {
    TrackingApp app;
    vucTrackingContext& context = app.GetContext();
    auto target = std::make_unique<vucTargetConfig>();
    target->GetRecord().targetName = "host";
    target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
    ASSERT_GE(context.GetMultiTargetConfig()->AddTarget(target.get()), 0);
    target.release();
    context.GetGlobalConfig()->GetRecord().useFollowingRandomSeed = 77;

    app.Init(name, -1, false, 320, 240);
    EXPECT_TRUE(boxes.empty()) << name;
    ASSERT_EQ(1, context.GetMultiTargetConfig()->GetChildCount()) << name;
    EXPECT_EQ("host", context.GetMultiTargetConfig()->GetTarget(0)->GetRecord().targetName);
    EXPECT_EQ(77u, context.GetGlobalConfig()->GetRecord().useFollowingRandomSeed) << name;
    EXPECT_EQ(512.0, ProcessCameraParameters().current.fx) << name;
    EXPECT_EQ(1, app.GetTrackingManager()->GetCount()) << name;
  }
}

}  // namespace

namespace {

void AnswerArguments(std::string arguments, std::string& answer, vucRUDApplication&) {
  answer = arguments;
}

// The answer's leading number or boolean word is taken even when more follows.
TEST(TrackingAppCommands, TypedGetCommandsTakeWhatTheReaderReads) {
  TrackingApp app;
  app.RegisterGetCommand(AnswerArguments, "echo");
  struct Case {
    const char* answer;
    int32_t integer;
    double real;
    bool boolean;
  } cases[] = {
      {"42", 42, 42, false},        {"2.5", 2, 2.5, false},  {"12abc", 12, 12, false},
      {"true", 0, 0, true},         {"TRUE", 0, 0, true},    {"untrue", 0, 0, true},
      {"false", 0, 0, false},       {"", 0, 0, false},       {"-7", -7, -7, false},
  };
  for (const Case& c : cases) {
    const std::string command = std::string("echo;") + c.answer;
    EXPECT_EQ(c.integer, app.GetIntCommand(command)) << c.answer;
    EXPECT_DOUBLE_EQ(c.real, app.GetFloatCommand(command)) << c.answer;
    EXPECT_EQ(c.boolean, app.GetBoolCommand(command)) << c.answer;
  }
  EXPECT_EQ(0, app.GetIntCommand("GetFx"));  // a command without a body answers nothing
}

}  // namespace

namespace {

TEST(TrackingAppServices, TheProfilerOutlivesEveryApplicationThatUsesIt) {
  ASSERT_EQ(nullptr, vucProfiler::Instance());
  auto first = std::make_unique<TrackingApp>();
  vucProfiler* shared = vucProfiler::Instance();
  ASSERT_NE(nullptr, shared);
  {
    TrackingApp second;
    EXPECT_EQ(shared, vucProfiler::Instance());
  }
  first.reset();  // the last user gone
  EXPECT_EQ(nullptr, vucProfiler::Instance());

  auto creator = std::make_unique<TrackingApp>();
  TrackingApp survivor;
  creator.reset();
  EXPECT_NE(nullptr, vucProfiler::Instance());  // still in use
}

}  // namespace

namespace {

TEST(TrackingAppClock, ClockWithoutCaptureConfigurationIsRefused) {
  if (ClockIsInitialised()) GTEST_SKIP() << "the clock of this process already runs";
  TrackingHostMode = 3;
  TrackingApp app;
  try {
    app.Init("", -1, false, 320, 240);
    FAIL() << "no refusal";
  } catch (const vucException& e) {
    EXPECT_STREQ(e.what(), "ERROR : on clock initialization : videocapture configuration not valid");
  }
  EXPECT_FALSE(ClockIsInitialised());
  TrackingHostMode = 0;
}

/// An application on a context of `targets` planar targets, host-fed.
class TargetsApp : public TrackingAppFixture {
 protected:
  void Make(int targets) {
    TrackingHostMode = 3;
    vucMultiTargetConfig* multi = app.GetContext().GetMultiTargetConfig();
    for (int i = 0; i < targets; ++i) {
      auto target = std::make_unique<vucTargetConfig>();
      target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
      ASSERT_GE(multi->AddTarget(target.get()), 0);
      target.release();
    }
    app.Init("", -1, false, 320, 240);
  }
  TrackingApp app;
};

TEST_F(TargetsApp, OutputGraphOnlyWithTargets) {
  Make(0);
  EXPECT_EQ(app.GetOutputGraph(), nullptr);
  std::vector<uint8_t> image(320 * 240, 9);
  EXPECT_EQ(app.Process(image.data()), 0);  // no objects, nothing to feed
  app.GetContext().GetMultiTargetConfig()->AddTarget(new vucTargetConfig);
  app.CreateObjects();
  EXPECT_EQ(app.GetOutputGraph(), nullptr);  // goes with the old objects
  app.UpdateCameraFov();
  ASSERT_NE(app.GetOutputGraph(), nullptr);
  EXPECT_EQ(app.GetOutputGraph()->GetStartCount(), 1);
}

// Every section a type names keeps its own COMMENTS text; a type without
// section, or a target or keyframe that is not there, has none to comment.
TEST_F(TargetsApp, SectionCommentsByTypeAndIndex) {
  Make(1);
  const char* const none = "No section to comment";
  const struct {
    int32_t type, target, keyframe;
    bool reached;
  } cases[] = {
      {VU_COMMENT_SUBIMAGE, 0, 0, true},          {VU_COMMENT_PREPROCESSING, 0, 0, true},
      {VU_COMMENT_RENDERING, 0, 0, true},         {VU_COMMENT_GLOBAL, 0, 0, true},
      {VU_COMMENT_MULTI_TARGET, 0, 0, true},      {VU_COMMENT_TARGET, 0, 0, true},
      {VU_COMMENT_TARGET_TRACKING, 0, 0, true},   {VU_COMMENT_KLTENGINE, 0, 0, true},
      {VU_COMMENT_KEYFRAME_MANAGER, 0, 0, true},  {VU_COMMENT_TARGET, 1, 0, false},
      {VU_COMMENT_CORRELATION, -1, 0, false},     {VU_COMMENT_KEYFRAME, 0, 0, false},
      {VU_COMMENT_CAPTURE, 0, 0, false},          {VU_COMMENT_KEYFRAME + 1, 0, 0, false},
      {-1, 0, 0, false},
  };
  for (const auto& c : cases) {
    const std::string text = "note " + std::to_string(c.type);
    EXPECT_EQ(c.reached ? "" : none, app.SetSectionComment(c.type, c.target, c.keyframe, text))
        << c.type;
    EXPECT_EQ(c.reached ? text : none, app.GetSectionComment(c.type, c.target, c.keyframe))
        << c.type;
  }
  EXPECT_EQ("note 1", app.GetContext().GetSubImageConfig()->GetComment());
}

TEST_F(TargetsApp, AutoInitFolderIsResolvedAtOnce) {
  Make(0);
  app.SetAutoInitPath("/tmp/autoinit/");
  EXPECT_EQ("/tmp/autoinit/",
            app.GetContext().GetPathManager()->GetResolvedPath(VUMLTPATH_AUTOINIT));
}

TEST_F(TargetsApp, StateTextOfAnObject) {
  Make(1);
  vucRUD_ObjectTracking* object = app.GetTrackingManager()->GetObject(0);
  const struct {
    bool stopped, enabled;
    int32_t object;
    int state;
    const char* text;
  } cases[] = {
      {false, true, 0, 0, "Tracking Off"},       {false, true, 0, 1, "Auto Initialization"},
      {false, true, 0, 2, "Initialization"},     {false, true, 0, 3, "Object Tracked"},
      {false, true, 0, 7, "Tracking Off"},       {false, true, 0, -1, "Tracking Off"},
      {false, true, 1, 3, "Tracking Off"},       {true, true, 0, 3, "Tracking Off"},
      {false, false, 0, 3, "Tracking Off"},
  };
  for (const auto& c : cases) {
    app.SetStopped(c.stopped);
    app.SetTrackingEnabled(c.enabled);
    object->SetState(c.state);
    EXPECT_EQ(c.text, app.GetStateText(c.object)) << c.state << " " << c.object;
  }
}

// Each axis name gives the component getPos gives under its own name.
TEST_F(TargetsApp, PoseComponentByAxisName) {
  Make(1);
  app.GetTrackingManager()->GetObject(0)->GetPose().SetPoseEuler(1, -2, 30, 0.1, -0.2, 0.3);
  const struct {
    const char* axis;
    const char* getPos;  // null: 0
  } cases[] = {{"X", "X"},      {"Y", "Y"},         {"Z", "Z"},     {"YAW", "Rx"},
               {"PITCH", "Ry"}, {"ROLL", "Rz"},     {"x", nullptr}, {"Rx", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    std::string answer;
    if (c.getPos) app.ExecuteGetCommand(std::string("getPos;") + c.getPos, answer);
    const double expected = c.getPos ? std::stod(answer) : 0.0;
    EXPECT_NEAR(expected, app.GetPoseComponent(0, c.axis), 1e-6) << c.axis;
    if (c.getPos) {
      EXPECT_NE(0.0, expected) << c.axis;
    }
  }
  EXPECT_EQ(0.0, app.GetPoseComponent(1, "X"));
}

TEST_F(TargetsApp, ClassicTargetKeyframesByTypeAndCount) {
  const struct {
    int32_t type;
    bool keyframe, expected;
  } cases[] = {
      {VU_TARGET_CLASSIC_3D, true, true},  {VU_TARGET_UNDEFINED, true, true},
      {VU_TARGET_CLASSIC_3D, false, false}, {VU_TARGET_UNDEFINED, false, false},
      {VU_TARGET_PLANAR, true, false},      {VU_TARGET_PLANAR_AUTOINIT, true, false},
  };
  for (const auto& c : cases) {
    TrackingApp other;
    vucTargetConfig* target = new vucTargetConfig;
    target->GetTargetTracking()->GetRecord().targetType = c.type;
    vucKeyframeManagerConfig* keyframes = target->GetKeyframeManager();
    if (c.keyframe) {
      ASSERT_TRUE(keyframes->AddChild(keyframes->CreateElement()));
    }
    other.GetContext().GetMultiTargetConfig()->AddTarget(target);
    EXPECT_EQ(c.expected, other.HasClassicTargetKeyframes()) << c.type << " " << c.keyframe;
  }
}

// X, Y and Z go to the running object and to the target's section; the pair
// setter only to the object; other indices change nothing.
TEST_F(TargetsApp, ModelScalesOfAnObjectAndItsTarget) {
  Make(1);
  vucRUD_ObjectTracking* object = app.GetTrackingManager()->GetObject(0);
  const vusRUD_TargetTrackingRecord& record =
      app.GetContext().GetMultiTargetConfig()->GetTarget(0)->GetTargetTracking()->GetRecord();
  app.SetModelScaleX(0, 2.0);
  app.SetModelScaleY(0, 3.0);
  app.SetModelScaleZ(0, 4.0);
  app.SetModelScaleX(1, 9.0);
  app.SetModelScaleZ(-1, 9.0);
  EXPECT_EQ(2.0, object->GetModelScaleX());
  EXPECT_EQ(3.0, object->GetModelScaleY());
  EXPECT_EQ(4.0, object->GetModelScaleZ());
  EXPECT_EQ(2.0, record.modelScaleX);
  EXPECT_EQ(3.0, record.modelScaleY);
  EXPECT_EQ(4.0, record.modelScaleZ);
  app.SetModelScaleXY(0, 5.0, 6.0);
  app.SetModelScaleXY(1, 7.0, 7.0);
  EXPECT_EQ(5.0, object->GetModelScaleX());
  EXPECT_EQ(6.0, object->GetModelScaleY());
  EXPECT_EQ(2.0, record.modelScaleX);

  // A scale the object refuses stays out of the section too: every rebuild
  // would refuse it again. A mirror is taken.
  for (double refused : {0.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(refused);
    app.SetModelScaleX(0, refused);
    app.SetModelScaleY(0, refused);
    app.SetModelScaleZ(0, refused);
    EXPECT_EQ(5.0, object->GetModelScaleX());
    EXPECT_EQ(4.0, object->GetModelScaleZ());
    EXPECT_EQ(2.0, record.modelScaleX);
    EXPECT_EQ(3.0, record.modelScaleY);
    EXPECT_EQ(4.0, record.modelScaleZ);
  }
  app.SetModelScaleZ(0, -2.0);
  EXPECT_EQ(-2.0, object->GetModelScaleZ());
  EXPECT_EQ(-2.0, record.modelScaleZ);
}

TEST_F(TargetsApp, ViewCameraPoseStoredAsAKeyframePose) {
  Make(1);
  vucKeyframeManagerConfig* manager =
      app.GetContext().GetMultiTargetConfig()->GetTarget(0)->GetKeyframeManager();
  ASSERT_TRUE(manager->AddChild(manager->CreateElement()));
  app.StoreViewPoseInKeyframe(0, 0);  // no view yet: nothing
  EXPECT_EQ(0.0, manager->GetKeyframeDesc(0)->translation[2]);
  app.GetViewState().debugView = std::make_unique<vucRUD_DebugView>();
  app.GetViewState().debugView->GetCamera().SetPoseEuler(1, 2, 3, 0, 0, 0.5);
  for (int32_t k : {1, -1}) app.StoreViewPoseInKeyframe(0, k);
  app.StoreViewPoseInKeyframe(1, 0);
  EXPECT_EQ(0.0, manager->GetKeyframeDesc(0)->translation[2]);
  app.StoreViewPoseInKeyframe(0, 0);
  const FptProjectionMatrix& camera = app.GetViewState().debugView->GetCamera();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(camera.T[k], manager->GetKeyframeDesc(0)->translation[k]);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(camera.R[k], manager->GetKeyframeDesc(0)->rotation[k]);
}

TEST_F(TargetsApp, FieldsOfViewFollowTheCameraOrTheSubImage) {
  Make(2);
  ASSERT_EQ(app.GetTrackingManager()->GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    FptProjectionMatrix& camera = app.GetTrackingManager()->GetObject(i)->GetPose();
    camera.fx = camera.fy = 400.0;
    camera.width = 320;
    camera.height = 240;
  }
  app.UpdateCameraFov();
  const vucRUD_ObjectTracking* object = app.GetTrackingManager()->GetObject(1);
  EXPECT_NEAR(object->GetFovX(), 43.602819, 1e-5);
  EXPECT_NEAR(object->GetFovY(), 33.398489, 1e-5);

  vucRUD_SubImage* subImage = app.GetTrackingManager()->GetSubImage();
  subImage->SetEnabled(true);
  subImage->SetImageSize(640, 480);  // the capture the window moves in
  app.UpdateCameraFov();
  EXPECT_NEAR(object->GetFovX(), 77.319617, 1e-5);
  EXPECT_NEAR(object->GetFovY(), 61.927513, 1e-5);

  // Any focal length is taken as it is; a zero one gives the formula's limit
  // (pi over the constant 3.14159265, times 180 degrees).
  subImage->SetEnabled(false);
  struct Case {
    double fx, fy, fovX, fovY;
  };
  const double limit = 180.0 * M_PI / 3.14159265;
  for (const Case& c : {Case{-400.0, 400.0, -43.602819, 33.398489},
                        Case{0.0, -400.0, limit, -33.398489},
                        Case{400.0, 0.0, 43.602819, limit}}) {
    FptProjectionMatrix& camera = app.GetTrackingManager()->GetObject(1)->GetPose();
    camera.fx = c.fx;
    camera.fy = c.fy;
    app.UpdateCameraFov();
    EXPECT_NEAR(object->GetFovX(), c.fovX, 1e-5) << c.fx;
    EXPECT_NEAR(object->GetFovY(), c.fovY, 1e-5) << c.fy;
  }
}

/// An object whose initialisation faults as a hardware fault would.
class FaultyObject : public vucRUD_ObjectTracking {
 public:
  bool InitializeFromKeyframes() override { throw vucStructuredException(); }
};

class FaultyObjectsApp : public TrackingApp {
 protected:
  std::unique_ptr<vucRUD_ObjectTrackingManager> NewTrackingManager() override {
    std::unique_ptr<vucRUD_ObjectTrackingManager> manager = TrackingApp::NewTrackingManager();
    manager->SetObjectFactory(
        []() -> std::unique_ptr<vucRUD_ObjectTracking> { return std::make_unique<FaultyObject>(); });
    return manager;
  }
};

// A fault while a frame is processed ends the process after its report, with
// a failure code: an exit code 0 would tell the parent the run succeeded.
// Frames handed in and frames written into the tracker's buffer alike.
TEST_F(TrackingAppFixture, AProcessingFaultEndsTheProcessWithAFailureCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ExceptManagerSetReportFolderForTest(scratch.Path().c_str());
  TrackingHostMode = 3;
  const std::function<void(TrackingApp&)> frames[] = {
      [](TrackingApp& app) {
        std::vector<uint8_t> image(320 * 240, 9);
        app.Process(image.data());
      },
      [](TrackingApp& app) {
        if (app.NextHostFrame()) app.ProcessHostFrame();
      },
  };
  for (const auto& frame : frames) {
    EXPECT_EXIT(
        {
          vuFaultReportEcho echo(scratch.Path());
          FaultyObjectsApp app;
          auto target = std::make_unique<vucTargetConfig>();
          target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
          app.GetContext().GetMultiTargetConfig()->AddTarget(target.release());
          app.Init("", -1, false, 320, 240);
          frame(app);
        },
        ::testing::ExitedWithCode(1),
        vuFaultReportEcho::ReportedFault(
            "   DirureVuviZiduvara Processing Failed\n\nApplication must Exit"));
  }
  ExceptManagerSetReportFolderForTest(nullptr);
}

// The pose output's warnings name the tracking file the application read,
// whatever its name.
TEST_F(TrackingAppFixture, PoseOutputWarningsNameTheTrackingFileRead) {
  vuTest::RegisteredXmlParser xml;
  TrackingHostMode = 3;
  const std::string file = (scratch.Path() / "card_tracking.xml").string();
  std::ofstream(file) << vuTest::TrackingFile(
      "<MULTI_TARGET><TARGET><TARGETNAME>Card</TARGETNAME><TARGET_TRACKING><TARGETTYPE>"
      "PLANAR_TARGET</TARGETTYPE></TARGET_TRACKING></TARGET></MULTI_TARGET>"
      "<NETWORK><SENDUDP>true</SENDUDP><LOCALPORT>0</LOCALPORT><HOST1>card-host</HOST1></NETWORK>");
  vuConsoleCapture console;
  {
    TrackingApp app;
    app.Init(file, -1, false, 320, 240);
    ASSERT_NE(app.GetOutputGraph(), nullptr);
  }
  UdpClose();
  const std::string errors = console.Error();
  EXPECT_NE(errors.find("warning: " + file + ": NETWORK HOST1 \"card-host\" is not a dotted"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("tracker.xml"), std::string::npos) << errors;
}

TEST_F(TrackingAppFixture, OwnInputWithoutACameraIsACriticalReport) {
  ExceptManagerSetReportFolderForTest(scratch.Path().c_str());
  TrackingHostMode = 3;  // no context file: only the camera can fail
  TrackingApp app;
  app.Init("", -1, false, 160, 120);
  EXPECT_FALSE(app.SafeInit("", 5, true, 320, 240));  // channel 5 was never opened
  EXPECT_TRUE(app.IsStopped());
  EXPECT_EQ(app.GetCaptureWidth(), 0);
  // The graph's sizes (the context's processing size) are stored before the report.
  EXPECT_EQ(app.GetProcessWidth(), 320);
  EXPECT_EQ(app.GetProcessHeight(), 240);
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "CRITICAL ERROR MIRADOR");
  EXPECT_NE(boxes[0].text.find("Unable to open video capture"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes.back().text.find("Initialization Failed"), std::string::npos);
  ExceptManagerSetReportFolderForTest(nullptr);
}

// Both critical reports take their text from the message manager (where a
// resource library's text would come), which keeps it as its last message.
TEST_F(TrackingAppFixture, CriticalReportsTakeTheirTextFromTheMessageManager) {
  vuTest::MovieChannel movie(std::string(VU_SAMPLES_DIR) + "/planar_target/sequence.mp4");
  ASSERT_TRUE(movie.IsOpen());
  struct Case {
    const char* what;
    const char* message;
  } cases[] = {{"unreadable file", "Unable to read the file '%s'\n"},
               {"no processing size", "Unable to open video capture\n"}};
  for (const Case& c : cases) {
    vucRUD_MessageManager::Get().ClearLastMessage();
    TrackingHostMode = 3;  // the context is kept: the camera alone can fail
    TrackingApp app;
    if (std::string(c.what) == "unreadable file") {
      TrackingHostMode = 1;
      EXPECT_THROW(app.Init("tracker.ini", -1, false, 320, 240), vucStructuredException);
    } else {
      app.Init("", movie.Channel(), false, 320, 240);
      app.GetContext().SetRunProcessingSize(0, 0);  // the own input's size is the section's
      app.GetContext().GetPreProcessingConfig()->GetRecord().processingWidth = 0;
      EXPECT_THROW(app.InitVideoInput(true, 0, 0), vucStructuredException);
    }
    std::string last;
    EXPECT_TRUE(vucRUD_MessageManager::Get().HasLastMessage()) << c.what;
    vucRUD_MessageManager::Get().GetLastMessage(last);
    EXPECT_EQ(last, c.message) << c.what;
  }
}

/// The sample's target initialised from its keyframe (the classifier's
/// detector lives above the tracker).
void UseKeyframeInitialisation(vucTrackingContext& context) {
  vucTargetConfig* target = context.GetMultiTargetConfig()->GetTarget(0);
  target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
  target->GetKeyframeManager()->GetKeyframeDesc(0)->detectorParams->IsAutoInitKeyframe = false;
}

// With GlobalStatistics on, every frame the application processes gets its
// rows; the last one, unfinished, is left out when the application ends.
TEST_F(TrackingAppFixture, StatisticsHoldARowPerProcessedFrame) {
  const std::string folder = std::string(VU_SAMPLES_DIR) + "/planar_target/";
  vusSequenceTruth truth;
  std::string error;
  ASSERT_TRUE(ReadSequenceTruth(folder + "poses.txt", truth, error)) << error;
  vuTest::RegisteredXmlParser xml;
  vuTest::SetProcessCamera(truth.camera);
  vuTest::InputPlayback playback(folder + "sequence.mp4", 320, 240);
  {
    TrackingApp app;
    app.Init(folder + "tracker.xml", -1, false, 320, 240);
    ASSERT_TRUE(boxes.empty());
    UseKeyframeInitialisation(app.GetContext());
    app.GetContext().GetGlobalConfig()->GetRecord().globalStatistics = true;
    app.ApplyProcessSettings();
    app.CreateObjects();
    app.InitVideoInput(false, 320, 240);
    ASSERT_NE(vucTrackerStatistics::Get(), nullptr);
    for (int k = 0; k < 4; ++k) {
      cv::Mat frame = playback.Next().clone();
      ASSERT_EQ(frame.total(), 320u * 240u);
      app.Process(frame.data);
    }
  }
  CameraBaseConfigRelease();
  const auto file = [](const char* name) { return std::string("Statistics/") + name + ".stats"; };
  EXPECT_EQ(scratch.Lines(file("M_TrackerInfo")), (std::vector<std::string>{"3", "3", "3"}));
  for (const char* name : {"M_InterestPoints", "M_KeyFrame", "M_Correlation", "M_ROI",
                           "M_Minimization"})
    EXPECT_EQ(scratch.Lines(file(name)).size(), 3u) << name;
}

// The sample's movie through the application's own video input: the target
// is tracked and every frame's pose goes out as a packet to 127.0.0.1.
TEST_F(TrackingAppFixture, SampleMovieTrackedAndSentAsPosePackets) {
  const std::string folder = std::string(VU_SAMPLES_DIR) + "/planar_target/";
  vusSequenceTruth truth;
  std::string error;
  ASSERT_TRUE(ReadSequenceTruth(folder + "poses.txt", truth, error)) << error;
  vuTest::RegisteredXmlParser xml;
  vuTest::SetProcessCamera(truth.camera);
  vuTest::MovieChannel movie(folder + "sequence.mp4");
  ASSERT_TRUE(movie.IsOpen());
  vuTest::LoopbackReceiver receiver;

  TrackingApp app;
  app.Init(folder + "tracker.xml", movie.Channel(), false, 320, 240);
  ASSERT_TRUE(boxes.empty());
  vucTrackingContext& context = app.GetContext();
  UseKeyframeInitialisation(context);
  context.GetPreProcessingConfig()->GetRecord().videoLoop = false;
  vusRUD_NetworkOutput& network = context.GetNetworkConfig()->GetRecord();
  network.sendUDP = true;
  network.localPort = 0;
  network.host[0] = "127.0.0.1";
  network.port[0] = receiver.Port();
  // What the script commands do to start the application's own camera.
  app.CreateObjects();
  app.InitVideoInput(true, 0, 0);
  app.UpdateCameraFov();
  ASSERT_TRUE(app.IsReady());
  EXPECT_EQ(app.GetCaptureWidth(), 320);
  EXPECT_EQ(app.GetProcessWidth(), 320);
  ASSERT_NE(app.GetOutputGraph(), nullptr);

  std::vector<double> along, across;
  size_t tracked = 0;
  for (size_t k = 0; k < truth.frames.size(); ++k) {
    app.Process(nullptr);
    ASSERT_FALSE(app.IsStopped()) << "frame " << k;
    const std::vector<uint8_t> packet = receiver.Receive();
    ASSERT_EQ(packet.size(), 160u) << "frame " << k;
    EXPECT_EQ(vuTest::TextAt(packet, 96, 36), "Card");
    if (vuTest::At<float>(packet, 56) != 1.0f) continue;
    ++tracked;
    // The packet carries the object's position as (z, -x, -y) of the camera frame.
    const std::array<double, 3>& t = truth.frames[k].pose.T;
    along.push_back(std::abs(vuTest::At<float>(packet, 8) - t[2]));
    across.push_back(std::max(std::abs(vuTest::At<float>(packet, 12) + t[0]),
                              std::abs(vuTest::At<float>(packet, 16) + t[1])));
  }
  EXPECT_EQ(tracked, truth.frames.size());
  ASSERT_FALSE(along.empty());
  std::sort(along.begin(), along.end());
  std::sort(across.begin(), across.end());
  const size_t p95 = along.size() * 95 / 100;
  std::printf("tracked %zu / %zu; depth error median %.3f p95 %.3f, side error median %.3f p95 %.3f\n",
              tracked, truth.frames.size(), along[along.size() / 2], along[p95],
              across[across.size() / 2], across[p95]);
  // A pixel at the card's distance (about 39) is 0.11 across; depth is the weaker axis.
  EXPECT_LE(across[across.size() / 2], 0.1);
  EXPECT_LE(across[p95], 0.35);
  EXPECT_LE(along[along.size() / 2], 0.3);

  // What the application layer reads of the object after the last frame.
  vusTrackedObjectResult result;
  ASSERT_TRUE(app.ReadObjectResult(0, result));
  EXPECT_EQ(result.state, VU_RUD_STATE_TRACKED);
  EXPECT_EQ(result.pointedObject, -1);
  const std::array<double, 3>& last = truth.frames.back().pose.T;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(result.T[i], last[i], 0.5) << i;
  EXPECT_FALSE(app.ReadObjectResult(1, result));

  app.Process(nullptr);  // past the last picture: the end of the video stops the application
  EXPECT_TRUE(app.IsStopped());
  UdpClose();
  CameraBaseConfigRelease();
}

// The end of the video stops the application at once: the capture timer and
// the frame's timer stay running; every frame before stops both.
TEST_F(TrackingAppFixture, EndOfTheVideoLeavesItsTimersRunning) {
  vuTest::MovieChannel movie(std::string(VU_SAMPLES_DIR) + "/planar_target/sequence.mp4");
  ASSERT_TRUE(movie.IsOpen());
  TrackingHostMode = 3;  // no context file
  TrackingApp app;
  app.Init("", movie.Channel(), false, 320, 240);
  app.GetContext().GetPreProcessingConfig()->GetRecord().videoLoop = false;
  TrackingHostMode = 1;  // the capture module controls the movie
  app.InitVideoInput(true, 0, 0);
  vucProfiler* profiler = vucProfiler::Instance();
  ASSERT_NE(profiler, nullptr);
  profiler->Configure(true, false);
  auto running = [profiler](int32_t slot) {
    const CChrono* timer = profiler->GetTimer(slot);
    return timer && timer->IsRunning();
  };
  int frames = 0;
  for (; !app.IsStopped() && frames < 2000; ++frames) {
    app.Process(nullptr);
    if (app.IsStopped()) break;
    ASSERT_FALSE(running(vucProfilerSlot_CaptureFrame)) << frames;
    ASSERT_FALSE(running(vucProfilerSlot_GlobalIdle)) << frames;
  }
  ASSERT_TRUE(app.IsStopped());
  EXPECT_GT(frames, 0);
  EXPECT_TRUE(running(vucProfilerSlot_CaptureFrame));
  EXPECT_TRUE(running(vucProfilerSlot_GlobalIdle));
}

// A 16:9 camera (640 x 360) tracked by a host at a processing size of the
// picture's aspect (320 x 180), whatever the file names: the targets' cameras
// are the calibration's rescaled to it, and the card's corners projected with
// the poses land within a few pixels of the picture's.
TEST_F(TrackingAppFixture, WidePicturesTrackedAtAProcessingSizeOfTheirAspect) {
  const std::string folder = std::string(VU_SEQUENCES_DIR) + "/wide/";
  vusSequenceTruth truth;
  std::string error;
  ASSERT_TRUE(ReadSequenceTruth(folder + "poses.txt", truth, error)) << error;
  ASSERT_EQ(truth.camera.width, 640);
  vuTest::RegisteredXmlParser xml;
  vuTest::SetProcessCamera(truth.camera);
  const std::string file = (scratch.Path() / "tracker.xml").string();
  vuTest::SequenceTarget card;
  card.name = "Card";
  card.keyframes = {0};
  // The sample's initialisation thresholds: found from the first frame.
  card.extraSections =
      "<INITIALIZATION><INITMATCHTHRESHOLD>6</INITMATCHTHRESHOLD><RANSACINLIERTHRESHOLD>5.0"
      "</RANSACINLIERTHRESHOLD><MAXRANSACITERATIONS>200</MAXRANSACITERATIONS></INITIALIZATION>";
  std::ofstream(file) << vuTest::SequenceTrackingXml(folder, truth, {card}, 1, folder);

  TrackingApp app;
  app.Init(file, -1, false, 320, 180);
  ASSERT_TRUE(boxes.empty());
  EXPECT_EQ(app.GetProcessWidth(), 320);
  EXPECT_EQ(app.GetProcessHeight(), 180);
  // The run's size; the section keeps the file's, which a save writes.
  EXPECT_EQ(app.GetContext().GetProcessingWidth(), 320);
  EXPECT_EQ(app.GetContext().GetProcessingHeight(), 180);
  const vusRUD_PreProcessingRecord& pre = app.GetContext().GetPreProcessingConfig()->GetRecord();
  EXPECT_EQ(pre.processingWidth, truth.camera.width);
  EXPECT_EQ(pre.processingHeight, truth.camera.height);
  ASSERT_NE(app.GetTrackingManager(), nullptr);
  vucRUD_ObjectTracking* object = app.GetTrackingManager()->GetObject(0);
  ASSERT_NE(object, nullptr);
  EXPECT_NEAR(object->GetPose().fx, truth.camera.fx / 2, 1e-6);
  EXPECT_NEAR(object->GetPose().fy, truth.camera.fy / 2, 1e-6);

  vuTest::InputPlayback playback(folder + "sequence.mp4", 320, 180);
  ASSERT_TRUE(playback.IsOpen());
  std::vector<double> errors;
  size_t tracked = 0;
  for (size_t k = 0; k < truth.frames.size(); ++k) {
    const cv::Mat frame = playback.Next();
    ASSERT_FALSE(frame.empty()) << "frame " << k;
    ASSERT_TRUE(frame.isContinuous() && frame.cols == 320 && frame.rows == 180);
    app.Process(frame.data);
    vusTrackedObjectResult result;
    ASSERT_TRUE(app.ReadObjectResult(0, result));
    if (result.state != VU_RUD_STATE_TRACKED) continue;
    ++tracked;
    // The plane's corners through the pose and the full-size camera.
    FptProjectionMatrix pose;
    pose.fx = truth.camera.fx;
    pose.fy = truth.camera.fy;
    pose.cx = truth.camera.cx;
    pose.cy = truth.camera.cy;
    pose.width = truth.camera.width;
    pose.height = truth.camera.height;
    pose.SetPose(result.R, result.T);
    vuTest::PlaneCornerError(pose, truth, truth.frames[k], &errors);
  }
  EXPECT_EQ(tracked, truth.frames.size());
  ASSERT_FALSE(errors.empty());
  const vusErrorSummary summary = SummariseErrors(errors);
  std::printf("tracked %zu / %zu; corner error median %.2f p95 %.2f max %.2f px of 640 x 360\n",
              tracked, truth.frames.size(), summary.median, summary.p95, summary.max);
  EXPECT_LE(summary.median, 1.0);
  EXPECT_LE(summary.p95, 2.0);
  CameraBaseConfigRelease();
}

}  // namespace
