#include "tracker/RUD/App/vuTrackingApp.h"

#include <gtest/gtest.h>
#include <opencv2/core/types_c.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Base/vuRandom.h"
#include "core/Error/vuExceptManager.h"
#include "core/Error/vuStructuredException.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Video/vuImageBuffer.h"

namespace {

struct Box {
  std::string caption, text;
};

// An empty working folder (no context files), host mode 1 and the boxes shown.
class TrackingAppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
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

TEST_F(TrackingAppFixture, MissingContextWarnsThenTriesTheIniFormThenRaises) {
  TrackingApp app;
  try {
    app.Init("", -1, false, 320, 240);
    FAIL() << "no critical report";
  } catch (const vucStructuredException& e) {
    EXPECT_NE(std::string::npos, e.GetText().find("tracker.ini")) << e.GetText();
  }
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ("ERROR MIRADOR", boxes[0].caption);
  EXPECT_NE(std::string::npos, boxes[0].text.find("'tracker.xml'")) << boxes[0].text;
  EXPECT_EQ("CRITICAL ERROR MIRADOR", boxes[1].caption);
  EXPECT_NE(std::string::npos, boxes[1].text.find("'tracker.ini'")) << boxes[1].text;
}

TEST_F(TrackingAppFixture, MissingIniFormGoesStraightToTheCriticalReport) {
  TrackingApp app;
  EXPECT_THROW(app.Init("tracker.ini", -1, false, 320, 240), vucStructuredException);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("CRITICAL ERROR MIRADOR", boxes[0].caption);
}

TEST_F(TrackingAppFixture, SafeInitStopsTheApplicationInsteadOfRaising) {
  ExceptManagerSetReportFolderForTest(scratch.Path().c_str());
  TrackingApp app;
  EXPECT_FALSE(app.SafeInit("missing.xml", -1, false, 320, 240));
  EXPECT_TRUE(app.IsStopped());
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(std::string::npos, boxes.back().text.find("Initialization Failed"));
  EXPECT_EQ(0, app.Process(nullptr));
  ExceptManagerSetReportFolderForTest(nullptr);
  EXPECT_TRUE(scratch.Exists("VUERRORLOG.TXT"));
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

}  // namespace

namespace {

void AnswerArguments(std::string arguments, std::string& answer, vucRUDApplication&) {
  answer = arguments;
}

TEST(TrackingAppCommands, TypedGetCommandsReadTheWholeAnswerStrictly) {
  TrackingApp app;
  app.RegisterGetCommand(AnswerArguments, "echo");
  struct Case {
    const char* answer;
    int32_t integer;
    double real;
    bool boolean;
  } cases[] = {
      {"42", 42, 42, false},        {"2.5", 0, 2.5, false},  {"12abc", 0, 0, false},
      {"true", 0, 0, true},         {"TRUE", 0, 0, true},    {"untrue", 0, 0, false},
      {"", 0, 0, false},            {"-7", -7, -7, false},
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
