#include "apps/quillon/tracker/vuQuillonTrackingApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/lounge/vuPixelConversions.h"
#include "apps/quillon/engine/vuCameraRecord.h"
#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/tracker/vuQuillonBinders.h"
#include "apps/quillon/tracker/vuQuillonContext.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuStructuredException.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "apps/quillon/tracker/vuQuillonTrackedObject.h"
#include "apps/quillon/tracker/vuQuillonTrackingManager.h"
#include "apps/quillon/tracker/vuTDirFile.h"
#include "recognition/vuRecognitionDetectorKinds.h"
#include "tests/apps/lounge/vuSampleCopy.h"
#include "tests/apps/quillon/tracker/vuQuillonAppFixture.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframeFile.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "tracker/RUD/Tracker/vuTrackerNotices.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Input/vuRUD_VideoCapture.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuMovieDecoder.h"

namespace {

using vuQuillonTest::QuillonAppTest;

// The program's choice: quillon's objects under quillon's state machine, each
// with the INITIALIZATION keys its target was read with.
TEST_F(QuillonAppTest, TrackingVariantsMakeQuillonsObjectsWithTheirTargetsInitialisationKeys) {
  struct SourceReset {
    ~SourceReset() {
      SetQuillonTargetSettingsSource(nullptr);
      SetTrackerNoticesOnStandardOutput(false);
      SetVideoCaptureVariant({});
    }
  } reset;
  QuillonSelectTrackingVariants();
  EXPECT_TRUE(TrackerNoticesOnStandardOutput());  // a saved keyframe's line, pointing debug lines
  EXPECT_TRUE(VideoCaptureVariant().ownChannelFromSection);
  AddTarget("card", VU_TARGET_PLANAR);
  AddTarget("poster", VU_TARGET_PLANAR);
  for (const char* name : {"front", "left"}) AddKeyframe(0, name);
  vusRUD_InitializationRecord& init = Target(1).GetInitialization()->GetRecord();
  init.initTranslationMode = 1;
  init.fastKFInitialization = true;
  init.initWithLastOnlineKf = true;
  Start();
  EXPECT_NE(nullptr, dynamic_cast<vucQuillonTrackingManager*>(app->GetTrackingManager()));
  for (int32_t i = 0; i < 2; ++i) {
    auto* object = dynamic_cast<vucQuillonTrackedObject*>(&Object(i));
    ASSERT_NE(nullptr, object) << i;
    const vusQuillonTargetSettings& settings = object->GetQuillonSettings();
    EXPECT_EQ(i == 0 ? 2 : 1, settings.initTranslationMode) << i;
    EXPECT_EQ(i == 1, settings.fastKFInitialization) << i;
    ASSERT_NE(nullptr, QuillonInitWithLastOnlineKf(*object)) << i;
    EXPECT_EQ(i == 1, *QuillonInitWithLastOnlineKf(*object)) << i;
  }
}

// quillon's INI form in a scratch folder: a planar target 300 x 200 seen
// head-on from 500 units (it covers half of the 320 x 240 keyframe pictures),
// its list naming front.kf and, with the pointing pages, a page alone naming
// side.kf.
class QuillonKeyframeRegion : public ::testing::Test {
 protected:
  QuillonKeyframeRegion() {
    ClockInit(1e-6, 1.0 / 25.0);
    TrackingHostMode = 1;
    QuillonSelectTrackingVariants();
    SetMessageBoxHandler([this](const char*, const char* text, int, int) {
      boxes.push_back(text);
      return vucMessageBoxAnswer_Ok;
    });
  }
  ~QuillonKeyframeRegion() override {
    app.reset();
    SetMessageBoxHandler(nullptr);
    SetQuillonTargetSettingsSource(nullptr);
    SetTrackerNoticesOnStandardOutput(false);
    SetVideoCaptureVariant({});
    QuillonSetObjectKind(vusQuillonObjectKind());
    TrackingHostMode = 0;
  }
  void WriteText(const std::string& name, const std::string& text) {
    std::ofstream((scratch.Path() / name).string()) << text;
  }
  void WriteKeyframe(const std::string& name) {
    cv::Mat view(240, 320, CV_8UC1);
    cv::randu(view, 0, 255);
    cv::GaussianBlur(view, view, cv::Size(7, 7), 1.5);
    IplImage image = cvIplImage(view);
    FptProjectionMatrix pose;
    const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {0, 0, 500};
    pose.SetPose(R, T);
    pose.UpdateCameraCenter();
    ASSERT_TRUE(WriteKeyframeFile(pose, &image, name, name + ".bmp", scratch.Path().string() + "/"));
  }
  /// Writes the set-up with `trackingKeys` added to its TARGET_TRACKING
  /// block, with or without its pointing pages; the path of its tracker.ini.
  std::string Write(const std::string& trackingKeys, bool pages) {
    WriteText("cam.tdir", FormatTDirText(320, 240, 400.0, 400.0, 160.0, 120.0));
    WriteKeyframe("front.kf");
    WriteKeyframe("side.kf");
    WriteText("list.txt", "front.kf\n");
    WriteText("pages.od", "[PAGE]\nkeyframe front.kf\n[ENDPAGE]\n[PAGE]\nkeyframe side.kf\n[ENDPAGE]\n");
    WriteText("tracker.ini",
              "[GLOBAL]\nCalibrationFile cam.tdir\n"
              "[TARGET_TRACKING]\nTargetType PLANAR_TARGET\nPlaneWidth 300\nPlaneHeight 200\n"
              "KeyframesFile list.txt\n" +
                  trackingKeys +
                  // 100 points: over the whole picture about half of them miss the card.
                  "[INTEREST_POINTS]\nInterestPointsMaxNumber 4\n" +
                  (pages ? "[POINTING_DETECTION]\nUsePointingDetection TRUE\n"
                           "FilePointingDetectionParam pages.od\n"
                         : ""));
    return (scratch.Path() / "tracker.ini").string();
  }
  /// The application started on the set-up.
  void Load(const std::string& trackingKeys, bool pages = true) {
    app = std::make_unique<QuillonTrackingApp>();
    app->InitForHost(Write(trackingKeys, pages), 320, 240);
  }
  vucRUD_Keyframe* Running(int32_t k) {
    vucRUD_ObjectTrackingManager* manager = app->GetTrackingManager();
    vucRUD_ObjectTracking* object = manager ? manager->GetObject(0) : nullptr;
    return object ? object->GetKeyframesManager()->GetKeyframe(k) : nullptr;
  }
  std::string Get(const std::string& command) {
    std::string answer;
    app->ExecuteGetCommand(command, answer);
    return answer;
  }
  /// Every tracked object configured again from the context.
  void Reconfigure() { app->ExecuteSetCommand("SetTDirFile;cam.tdir"); }

  vuTrackerScratch scratch{false};
  vuTest::RegisteredXmlParser xml;
  std::vector<std::string> boxes;
  std::unique_ptr<QuillonTrackingApp> app;
};

const struct {
  const char* what;
  const char* keys;
  bool onModel;  ///< front.kf's flag
} kRegionCases[] = {
    {"no key", "", false},
    {"the key on", "UseOfflineKeyframesModelROI TRUE\n", true},
    {"the key off", "UseOfflineKeyframesModelROI FALSE\n", false},
};

// A loaded keyframe computes its points with its description's flag (without
// it over the whole picture less the exclusion mask), the inactive one of a
// pointing page without it; a reconfiguration keeps them.
TEST_F(QuillonKeyframeRegion, LoadedKeyframesTakeTheirDescriptionsFlag) {
  int points[2] = {0, 0};  // front.kf's points without and with the flag
  for (const auto& c : kRegionCases) {
    Load(c.keys);
    ASSERT_TRUE(boxes.empty()) << c.what << ": " << boxes.front();
    vucRUD_Keyframe* front = Running(0);
    vucRUD_Keyframe* side = Running(1);
    ASSERT_NE(front, nullptr) << c.what;
    ASSERT_NE(side, nullptr) << c.what;
    EXPECT_FALSE(side->active) << c.what;
    EXPECT_EQ(front->computeIpOnRoi, c.onModel) << c.what;
    EXPECT_FALSE(side->computeIpOnRoi) << c.what;
    EXPECT_EQ(Get("IsUseOfflineKeyframeROI;0;0"), c.onModel ? "True" : "False") << c.what;
    EXPECT_EQ(Get("IsUseOfflineKeyframeROI;0;1"), "False") << c.what;
    points[c.onModel] = front->GetPoints().GetCount();
    Reconfigure();
    ASSERT_NE(Running(0), nullptr) << c.what;
    EXPECT_EQ(Running(0)->computeIpOnRoi, c.onModel) << c.what << ", reconfigured";
    EXPECT_FALSE(Running(1)->computeIpOnRoi) << c.what << ", reconfigured";
    app.reset();
  }
  // Over the whole picture the points that miss the card are dropped.
  EXPECT_GT(points[0], 0);
  EXPECT_LT(points[0], points[1]);
}

// The command sets the description's flag and the running keyframe's; the
// running keyframes are made again from their descriptions and their points
// computed with it; a reconfiguration keeps what it set.
TEST_F(QuillonKeyframeRegion, TheCommandSetsBothAndAReconfigurationKeepsIt) {
  Load("", false);
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  vucRUD_Keyframe* front = Running(0);
  ASSERT_NE(front, nullptr);
  const int wholePicture = front->GetPoints().GetCount();
  // A description changed since the load reaches the running keyframe.
  vusKeyframeDesc* desc =
      app->GetContext().GetMultiTargetConfig()->GetTarget(0)->GetKeyframeManager()->GetKeyframeDesc(0);
  ASSERT_NE(desc, nullptr);
  const std::string name = desc->name;
  desc->name = "renamed";
  for (bool onModel : {true, false, true}) {
    app->ExecuteSetCommand(std::string("SetUseOfflineKeyframeROI;") + (onModel ? "true" : "false") +
                           ";0;0");
    front = Running(0);
    ASSERT_NE(front, nullptr) << onModel;
    EXPECT_EQ(front->name, "renamed") << onModel;
    EXPECT_EQ(front->computeIpOnRoi, onModel);
    EXPECT_EQ(Get("IsUseOfflineKeyframeROI;0;0"), onModel ? "True" : "False");
    if (onModel) {
      EXPECT_GT(front->GetPoints().GetCount(), wholePicture);
    } else {
      EXPECT_EQ(front->GetPoints().GetCount(), wholePicture);
    }
  }
  desc->name = name;
  Reconfigure();
  ASSERT_NE(Running(0), nullptr);
  EXPECT_TRUE(Running(0)->computeIpOnRoi);
  app->ExecuteSetCommand("SetUseOfflineKeyframeROI;false;0;0");
  Reconfigure();
  ASSERT_NE(Running(0), nullptr);
  EXPECT_FALSE(Running(0)->computeIpOnRoi);
}

class QuillonKeys : public QuillonAppTest {
 protected:
  void SetUp() override {
    AddTarget("card", VU_TARGET_PLANAR);
    AddTarget("poster", VU_TARGET_PLANAR);
    Start();
  }
  void Key(char key) { app->HandleShortcut(key); }
};

// The help goes to the console, as the other printing keys do, and not to the log.
TEST_F(QuillonKeys, HelpHasSeventeenLinesOnTheConsole) {
  vuLogCapture log(-1);
  vuConsoleCapture console;
  Key('?');
  std::vector<std::string> lines;
  std::istringstream out(console.Out());
  for (std::string line; std::getline(out, line);) lines.push_back(line + "\n");
  ASSERT_EQ(17u, lines.size()) << console.Out();
  EXPECT_EQ("******* Accessible keyboard shortcuts ********\n", lines.front());
  EXPECT_EQ("<M> to draw correlation on current image\n", lines[13]);
  EXPECT_EQ("<u> to activate/deactivate distortion\n", lines[15]);
  EXPECT_EQ("*************************************\n", lines.back());
  EXPECT_EQ(console.Out().find("<c>"), std::string::npos);
  EXPECT_FALSE(log.Contains("Accessible keyboard shortcuts"));
}

// The keys that print write on the console, not into the log: "o" before it
// makes and saves its keyframe, "P" object 0's pose record.
TEST_F(QuillonKeys, PrintingKeysWriteOnTheConsole) {
  FptProjectionMatrix& pose = Object(0).GetPose();
  pose.SetPoseEuler(12.5, -3.25, 410.125, 0.3, -0.45, 1.1);
  pose.UpdateCameraCenter();
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "\n%lf %lf %lf\n%lf %lf %lf \n%lf %lf %lf %lf %lf %lf %lf %lf %lf \n", pose.T[0],
                pose.T[1], pose.T[2], pose.C[0], pose.C[1], pose.C[2], pose.R[0], pose.R[1], pose.R[2],
                pose.R[3], pose.R[4], pose.R[5], pose.R[6], pose.R[7], pose.R[8]);
  const struct {
    char key;
    std::string printed;
  } cases[] = {{'o', "Making an online keyframe ... "}, {'P', expected}};
  for (const auto& c : cases) {
    vuLogCapture log(-1);
    vuConsoleCapture console;
    Key(c.key);
    // What the keyframe's making reports follows the key's own text.
    EXPECT_EQ(console.Out().substr(0, c.printed.size()), c.printed) << c.key;
    EXPECT_FALSE(log.Contains(c.printed.substr(1, 20))) << c.key;
  }
}

// Host-fed (no input graph): key "u" still prints its line, each press the
// other one.
TEST_F(QuillonKeys, DistortionKeyPrintsItsLineWithoutAnInputGraph) {
  vuLogCapture log(-1);
  vuConsoleCapture console;
  Key('u');
  Key('u');
  EXPECT_EQ(console.Out(), "distortion enabled\ndistortion disabled\n");
  EXPECT_FALSE(log.Contains("distortion"));
}

// Host-fed (no video input, no capture size): the sub-image moves over a
// frame of VIDEOCAP's size.
TEST_F(QuillonKeys, HostFedSubImageTakesTheCaptureSectionsSize) {
  ASSERT_EQ(0, app->GetCaptureWidth());
  app->GetContext().GetVideoCaptureSection()->width = 640;
  app->GetContext().GetVideoCaptureSection()->height = 480;
  vucRUD_SubImage* sub = app->GetTrackingManager()->GetSubImage();
  app->ExecuteSetCommand("activateSubImage;true;0");
  ASSERT_TRUE(sub->IsEnabled());
  EXPECT_EQ(640, sub->GetImageWidth());
  EXPECT_EQ(480, sub->GetImageHeight());
}

TEST_F(QuillonKeys, PointsObjectCyclesThroughTheObjectsAndNone) {
  for (int expected : {0, 1, -1, 0}) {
    Key('p');
    EXPECT_EQ(expected, app->GetViewState().interestPointsObject);
  }
}

TEST_F(QuillonKeys, ScaleStepsMultiply) {
  Key('1');
  Key('3');
  EXPECT_NEAR(0.9999, Object(0).GetModelScaleX(), 1e-12);
  EXPECT_EQ(1.0, Object(1).GetModelScaleX());
  char event[32];
  ASSERT_TRUE(app->GetEventText(event, sizeof event));
  EXPECT_STREQ("vuEventScaleChanged", event);
}

// Key 5 sets each positive scale back to 1 and leaves the others.
TEST_F(QuillonKeys, ScaleResetTakesOnlyPositiveScales) {
  Object(0).SetModelScaleX(-0.5);
  Object(0).SetModelScaleY(2.0);
  Key('5');
  EXPECT_EQ(-0.5, Object(0).GetModelScaleX());
  EXPECT_EQ(1.0, Object(0).GetModelScaleY());
  char event[32];
  ASSERT_TRUE(app->GetEventText(event, sizeof event));
  EXPECT_STREQ("vuEventScaleChanged", event);
}

TEST_F(QuillonKeys, TrackingKeyTurnsEveryObjectOffAndBack) {
  ASSERT_TRUE(app->IsTrackingEnabled());
  Key('t');
  EXPECT_FALSE(app->IsTrackingEnabled());
  EXPECT_EQ(VU_RUD_STATE_OFF, Object(1).GetState());
  Key('t');
  EXPECT_TRUE(app->IsTrackingEnabled());
  EXPECT_NE(VU_RUD_STATE_OFF, Object(1).GetState());
  // A disabled keyboard ignores even quillon's own keys.
  app->GetViewState().keyboardEnabled = false;
  Key('t');
  EXPECT_TRUE(app->IsTrackingEnabled());
}

TEST_F(QuillonKeys, PanoramaLearningStartsTheTrackingOfEveryObject) {
  static std::string folder;
  vusQuillonObjectKind kind = vuQuillonTest::SwitchObjectKind();
  kind.startPanoramaLearning = [](vucRUD_ObjectTracking&, const std::string& into) {
    folder = into;
    return true;
  };
  QuillonSetObjectKind(kind);
  Key('t');  // off
  for (int i = 0; i < 2; ++i) Object(i).SetState(VU_RUD_STATE_OFF);
  Key('l');
  EXPECT_TRUE(app->IsTrackingEnabled());
  EXPECT_EQ(VU_RUD_STATE_INIT, Object(0).GetState());
  EXPECT_EQ(VU_RUD_STATE_INIT, Object(1).GetState());
  EXPECT_FALSE(folder.empty());
}

// A command that rebuilds the output leaves the fields of view as they are.
TEST_F(QuillonKeys, OutputRebuiltByACommandKeepsTheFieldsOfView) {
  Object(0).SetFovX(1.5);
  Object(1).SetFovY(2.5);
  app->ExecuteSetCommand("setIPEnable;0;1");
  EXPECT_EQ(Object(0).GetFovX(), 1.5);
  EXPECT_EQ(Object(1).GetFovY(), 2.5);
}

TEST_F(QuillonKeys, StatusTextFormat) {
  EXPECT_STREQ("tracking : %.2f Hz", kDebugViewRateFormat);
}

class QuillonProcessSettings : public QuillonAppTest {};

TEST_F(QuillonProcessSettings, AutomaticLearningStartsWithTheTrackingOff) {
  vusQuillonObjectKind kind = vuQuillonTest::SwitchObjectKind();
  kind.isAutomaticLearning = [](const vucRUD_ObjectTracking&) { return true; };
  QuillonSetObjectKind(kind);
  AddTarget("card", VU_TARGET_PLANAR);
  Start();
  EXPECT_FALSE(app->IsTrackingEnabled());
  EXPECT_GT(Object(0).GetFovX(), 0.0);
}

TEST_F(QuillonProcessSettings, SeedIsLoggedAndUsed) {
  vusRUD_GlobalRecord& global = app->GetContext().GetGlobalConfig()->GetRecord();
  global.useFollowingRandomSeed = 12345;
  vuLogCapture log(-1);
  app->ApplyProcessSettings();
  EXPECT_EQ(12345u, app->GetSeedUsed());
  EXPECT_TRUE(log.Contains("Seed used is: 12345.\n"));

  global.useFollowingRandomSeed = 0;
  log.Clear();
  app->ApplyProcessSettings();
  EXPECT_NE(0u, app->GetSeedUsed()) << "the clock's seconds";
  EXPECT_TRUE(log.Contains("Seed used is: " + std::to_string(app->GetSeedUsed()) + ".\n"));
}

// The seed is logged; a PROCESS setting the system refuses (here an affinity
// to a processor the machine lacks) is not reported anywhere.
TEST_F(QuillonProcessSettings, SeedIsLoggedAndRefusedSettingsAreNot) {
  // Where processor 31 exists the thread would be pinned to it.
  if (std::thread::hardware_concurrency() > 31) GTEST_SKIP() << "processor 31 exists";
  app->GetContext().GetGlobalConfig()->GetRecord().useFollowingRandomSeed = 777;
  app->GetContext().GetProcessConfig()->GetRecord().cpu = 31;
  vuLogCapture log(-1);
  vuConsoleCapture console;
  app->ApplyProcessSettings();
  const std::string text = log.Text();
  EXPECT_NE(text.find("Seed used is: 777.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("system call failed"), std::string::npos) << text;
  EXPECT_EQ(console.Error().find("system call failed"), std::string::npos) << console.Error();
}

TEST_F(QuillonProcessSettings, LogWindowEchoesTheReport) {
  std::string console;
  LogSetConsoleWriter([](int, const char* text, void* to) { *static_cast<std::string*>(to) += text; },
                      &console);
  app->GetContext().GetGlobalConfig()->GetRecord().logWindow = true;
  app->ApplyProcessSettings();
  ErrorManagerWriteLine("echoed");
  app->GetContext().GetGlobalConfig()->GetRecord().logWindow = false;
  app->ApplyProcessSettings();
  ErrorManagerWriteLine("kept");
  LogSetConsoleWriter(nullptr, nullptr);
  EXPECT_NE(std::string::npos, console.find("echoed\n"));
  EXPECT_EQ(std::string::npos, console.find("kept"));
}

TEST(QuillonPriorities, ClampedToQuillonsRanges) {
  const struct {
    int32_t in, processClass, thread;
  } cases[] = {{7, 3, 3}, {-9, 0, -3}, {2, 2, 2}, {4, 3, 3}, {0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.processClass, QuillonProcessClass(c.in)) << c.in;
    EXPECT_EQ(c.thread, QuillonThreadPriority(c.in)) << c.in;
  }
}

// The program's file that cannot be read: a warning box, then "tracker.ini"
// of the current folder, then the critical report that raises.
TEST_F(QuillonAppTest, ProgramFileThatCannotBeReadFallsBackToTheIniFormThenRaises) {
  TrackingHostMode = 1;
  const std::string missing = (scratch.Path() / "absent" / "tracker.xml").string();
  vuLogCapture log;
  EXPECT_THROW(app->InitForHost(missing, 320, 240), vucStructuredException);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("Unable to read the file '" + missing + "'"), std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[1].find("Unable to read the file 'tracker.ini'"), std::string::npos)
      << boxes[1];
  EXPECT_TRUE(log.Contains("Unable to read the file '" + missing + "'")) << log.Text();
}

// A missing INI form is a critical report at once (message 102 once), with
// no "tracker.ini" tried after it.
TEST_F(QuillonAppTest, MissingIniFormIsACriticalReportWithoutFallback) {
  TrackingHostMode = 1;
  const std::string missing = (scratch.Path() / "x.ini").string();
  vuLogCapture log;
  EXPECT_THROW(app->InitForHost(missing, 320, 240), vucStructuredException);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Unable to read the file '" + missing + "'"), std::string::npos)
      << boxes[0];
  // The report's own line and its box's line, once each.
  const std::string text = log.Text();
  auto count = [&text](const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Unable to read the file"), 2u) << text;
  EXPECT_EQ(count("message box ["), 1u) << text;
  EXPECT_FALSE(log.Contains("'tracker.ini'")) << text;
}

class QuillonWorkingDirectory : public QuillonAppTest {};

TEST_F(QuillonWorkingDirectory, FolderOrFileGiveTheContextFileAndTheCurrentFolder) {
  const std::filesystem::path folder = scratch.Path() / "scenario";
  std::filesystem::create_directory(folder);
  std::ofstream(folder / "mine.xml") << "<VU/>\n";

  app->SetReady(true);
  Set("setWorkingDir;" + folder.string());
  EXPECT_FALSE(app->IsReady()) << "the loaded flag is cleared first";
  EXPECT_EQ("tracker.ini", app->GetContextFileName());
  EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::current_path());

  std::filesystem::current_path(scratch.Path());
  Set("setWorkingDir;" + (folder / "mine.xml").string());
  EXPECT_EQ("mine.xml", app->GetContextFileName());
  EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::current_path());
}

TEST_F(QuillonWorkingDirectory, AMissingFolderIsACriticalReport) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::string missing = (scratch.Path() / "nowhere").string();
  EXPECT_THROW(Set("setWorkingDir;" + missing), vucStructuredException);
  EXPECT_EQ(before, std::filesystem::current_path());
  EXPECT_FALSE(std::filesystem::exists(missing)) << "never created";
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].find(missing));
}

// The scenario starts on capture channel 0: a movie played as the camera.
class QuillonScenario : public QuillonAppTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, CameraBaseBinderAcquire());
    CreateCameraBaseConfig();
    movie = std::make_unique<vuTest::MovieChannel>(std::string(VU_SAMPLES_DIR) +
                                                   "/planar_target/sequence.mp4");
    ASSERT_TRUE(movie->IsOpen());
    if (movie->Channel() != 0) GTEST_SKIP() << "scenarios capture on channel 0";
    ASSERT_EQ(0, app->CreateGLContext(nullptr)) << "no offscreen OpenGL";
    app->Resize(nullptr, 320, 240);
    std::filesystem::create_directory(scratch.Path() / "scenario");
  }
  void TearDown() override {
    app->DestroyGLContext();
    app.reset();
    movie.reset();
    CameraBaseConfigRelease();
    CameraBaseBinderRelease();
  }
  int Events() {
    char event[20];
    int count = 0;
    while (app->GetEventText(event, sizeof event)) {
      EXPECT_STREQ("vuEventPose", event);
      ++count;
    }
    return count;
  }
  std::string Folder() const { return (scratch.Path() / "scenario").string(); }
  /// The scenario of one planar target named by its file; VIDEOCAP is the
  /// movie's size, as the program's capture section would be.
  void LaunchCard() {
    const std::string file = Folder() + "/card.xml";
    std::ofstream(file) << "<?xml version=\"1.0\" ?>\n<VU><MiradorRUD><MULTI_TARGET><TARGET>"
                           "<TARGETNAME>Card</TARGETNAME><TARGET_TRACKING>"
                           "<TARGETTYPE>PLANAR_TARGET</TARGETTYPE><PLANEWIDTH>20</PLANEWIDTH>"
                           "<PLANEHEIGHT>15</PLANEHEIGHT></TARGET_TRACKING></TARGET>"
                           "</MULTI_TARGET></MiradorRUD></VU>\n";
    Set("launchScenario;" + file);
    ASSERT_TRUE(app->IsReady());
    vucVideoCaptureConfig* capture = app->GetContext().GetVideoCaptureSection();
    ASSERT_NE(nullptr, capture);
    capture->width = 320;
    capture->height = 240;
  }
  // The context's CAMERA model, which the camera commands change.
  vucCameraConfig& CameraSection() {
    return *static_cast<vucQuillonTrackingContext&>(app->GetContext()).GetCameraSection();
  }
  vusCameraModel Camera() {
    vusCameraModel model;
    CameraSection().GetModel(model);
    return model;
  }
  void SetFocal(double fx, double fy) {
    vusCameraModel model = Camera();
    model.parameters[VU_CAMERA_FX] = model.focalX = fx;
    model.parameters[VU_CAMERA_FY] = model.focalY = fy;
    CameraSection().SetModel(model);
  }

  std::unique_ptr<vuTest::MovieChannel> movie;
};

// A folder without "tracker.ini": the INI form's message 102 is a critical
// report and the scenario does not start.
TEST_F(QuillonScenario, FolderWithoutItsContextFileDoesNotStart) {
  vuLogCapture log;
  EXPECT_THROW(Set("launchScenario;" + Folder()), vucStructuredException);
  EXPECT_EQ("tracker.ini", app->GetContextFileName());
  EXPECT_EQ(std::filesystem::canonical(Folder()), std::filesystem::current_path());
  EXPECT_FALSE(app->IsReady());
  // Message 102, then the failed initialisation's own report.
  ASSERT_EQ(2u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].find("Unable to read the file 'tracker.ini'")) << boxes[0];
  EXPECT_NE(std::string::npos, boxes[1].find("Initialization Failed")) << boxes[1];
}

TEST_F(QuillonScenario, StartsOnceThenOnlyQueuesThePoseEvent) {
  const std::string file = Folder() + "/card.xml";
  std::ofstream(file) << "<?xml version=\"1.0\" ?>\n<VU><MiradorRUD><MULTI_TARGET><TARGET>"
                         "<TARGETNAME>Card</TARGETNAME><TARGET_TRACKING>"
                         "<TARGETTYPE>PLANAR_TARGET</TARGETTYPE><PLANEWIDTH>20</PLANEWIDTH>"
                         "<PLANEHEIGHT>15</PLANEHEIGHT></TARGET_TRACKING></TARGET>"
                         "</MULTI_TARGET></MiradorRUD></VU>\n";
  Set("launchScenario;" + file);
  EXPECT_EQ("card.xml", app->GetContextFileName());
  EXPECT_EQ(std::filesystem::canonical(Folder()), std::filesystem::current_path());
  ASSERT_TRUE(app->IsReady());
  ASSERT_EQ(1, app->GetContext().GetMultiTargetConfig()->GetChildCount());
  const vucRUD_GraphInputManager* input = app->GetInputGraph();
  ASSERT_NE(nullptr, input);
  Set("launchScenario;" + Folder());
  EXPECT_EQ(input, app->GetInputGraph()) << "a second call does not initialise again";
  EXPECT_EQ("tracker.ini", app->GetContextFileName());
  EXPECT_EQ(2, Events());
  // A fourth unread event replaces the newest of the three slots.
  for (int i = 0; i < 4; ++i) Set("launchScenario;" + Folder());
  EXPECT_EQ(3, Events());
}

TEST_F(QuillonScenario, SubImageWiderThanTheCaptureIsRefused) {
  LaunchCard();
  SetFocal(400.0, 400.0);
  vusRUD_PreProcessingRecord& pre = app->GetContext().GetPreProcessingConfig()->GetRecord();
  pre.processingWidth = 640;
  EXPECT_EQ("false", Get("SetSubImage;true"));
  EXPECT_EQ(400.0, Camera().parameters[VU_CAMERA_FX]);
  EXPECT_FALSE(app->GetContext().GetSubImageConfig()->GetRecord().useSubImageMode);
  pre.processingWidth = 320;

  Set("SetPreprocessingSize;0;120;true");
  EXPECT_EQ(320, pre.processingWidth);
  EXPECT_EQ(400.0, Camera().parameters[VU_CAMERA_FX]);
  Set("SetPreprocessingSize;160;120;true");
  EXPECT_EQ(160, pre.processingWidth);
  EXPECT_EQ(160, app->GetProcessWidth());
  EXPECT_DOUBLE_EQ(200.0, Camera().parameters[VU_CAMERA_FX]) << "the camera follows the frame";
  EXPECT_DOUBLE_EQ(200.0, Camera().focalX);
}

TEST_F(QuillonScenario, CalibrationFileFitsTheCameraToTheProcessingFrame) {
  LaunchCard();
  std::ofstream(scratch.Path() / "cam.tdir")
      << "[IMAGE_SIZE] 640 480 [TDIR] 700 0 330 0 0 710 250 0 0 0 1 0 [DISTORSION] 0.1 0.2 0.3 0.4";
  Set("SetTDirFile;" + (scratch.Path() / "cam.tdir").string());
  // The context's CAMERA and distortion change, so that saveConfig keeps them.
  const double* distortion =
      static_cast<vucQuillonPreProcessingConfig*>(app->GetContext().GetPreProcessingConfig())
          ->GetDistortion();
  EXPECT_EQ(320, Camera().width);
  EXPECT_EQ(240, Camera().height);
  EXPECT_DOUBLE_EQ(350.0, Camera().parameters[VU_CAMERA_FX]);
  EXPECT_DOUBLE_EQ(355.0, Camera().parameters[VU_CAMERA_FY]);
  EXPECT_DOUBLE_EQ(355.0, Camera().focalY);
  EXPECT_DOUBLE_EQ(165.0, Camera().principalX);
  EXPECT_DOUBLE_EQ(125.0, Camera().principalY);
  EXPECT_DOUBLE_EQ(0.4, distortion[3]);
  EXPECT_DOUBLE_EQ(350.0, GetCameraBaseConfig()->parameters.fx) << "handed on to the tracking";
  EXPECT_NE(nullptr, app->GetInputGraph());

  // A file that does not load changes nothing.
  Set("SetTDirFile;" + (scratch.Path() / "missing.tdir").string());
  EXPECT_DOUBLE_EQ(350.0, Camera().parameters[VU_CAMERA_FX]);

  Set("SetDistoParam;true;150;110;300;310;0.01;0.02;0.03;0.04");
  EXPECT_DOUBLE_EQ(150.0, Camera().principalX);
  EXPECT_DOUBLE_EQ(310.0, Camera().parameters[VU_CAMERA_FY]);
  EXPECT_DOUBLE_EQ(310.0, Camera().focalY);
  EXPECT_DOUBLE_EQ(0.03, distortion[2]);
  EXPECT_TRUE(app->GetContext().GetPreProcessingConfig()->GetRecord().undistort);
  // Fields that do not convert are taken as the readers leave them.
  Set("SetDistoParam;false;1;2;3;x");
  EXPECT_DOUBLE_EQ(1.0, Camera().principalX);
  EXPECT_DOUBLE_EQ(3.0, Camera().parameters[VU_CAMERA_FX]);
  EXPECT_DOUBLE_EQ(0.0, Camera().parameters[VU_CAMERA_FY]);
  EXPECT_FALSE(app->GetContext().GetPreProcessingConfig()->GetRecord().undistort);
}

// quillon's objects track with the CAMERA camera brought to the processing
// size: in sub-image mode its focal lengths were already scaled to the part
// of the frame, and are not scaled again.
TEST_F(QuillonScenario, ObjectsTrackWithTheCameraAtTheProcessingSizeOnly) {
  vusQuillonObjectKind kind = QuillonObjectKind();
  kind.factory = &CreateQuillonTrackedObject;
  QuillonSetObjectKind(kind);
  const std::string file = Folder() + "/card.xml";
  std::ofstream(file) << "<?xml version=\"1.0\" ?>\n<VU><MiradorRUD><MULTI_TARGET><TARGET>"
                         "<TARGETNAME>Card</TARGETNAME><TARGET_TRACKING>"
                         "<TARGETTYPE>PLANAR_TARGET</TARGETTYPE><PLANEWIDTH>20</PLANEWIDTH>"
                         "<PLANEHEIGHT>15</PLANEHEIGHT></TARGET_TRACKING></TARGET>"
                         "</MULTI_TARGET></MiradorRUD></VU>\n";
  Set("launchScenario;" + file);
  ASSERT_TRUE(app->IsReady());
  Set("SetPreprocessingSize;160;120;true");
  SetFocal(400.0, 410.0);
  for (const char* flag : {"true", "false"}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ("true", Get(std::string("SetSubImage;") + flag));
    auto* object = dynamic_cast<vucQuillonTrackedObject*>(app->GetTrackingManager()->GetObject(0));
    ASSERT_NE(nullptr, object);
    const vusCameraModel camera = Camera();
    ASSERT_GT(camera.width, 0);
    ASSERT_GT(camera.height, 0);
    const FptProjectionMatrix& pose = object->GetCurrentFrame().GetPose();
    EXPECT_DOUBLE_EQ(camera.parameters[VU_CAMERA_FX] * 160 / camera.width, pose.fx);
    EXPECT_DOUBLE_EQ(camera.parameters[VU_CAMERA_FY] * 120 / camera.height, pose.fy);
  }
}

TEST_F(QuillonScenario, SubImageFollowsTheCapturedFrame) {
  // A scenario named by its file: one planar target.
  const std::string file = Folder() + "/card.xml";
  std::ofstream(file) << "<?xml version=\"1.0\" ?>\n<VU><MiradorRUD><MULTI_TARGET><TARGET>"
                         "<TARGETNAME>Card</TARGETNAME><TARGET_TRACKING>"
                         "<TARGETTYPE>PLANAR_TARGET</TARGETTYPE><PLANEWIDTH>20</PLANEWIDTH>"
                         "<PLANEHEIGHT>15</PLANEHEIGHT></TARGET_TRACKING></TARGET>"
                         "</MULTI_TARGET></MiradorRUD></VU>\n";
  Set("launchScenario;" + file);
  EXPECT_EQ("card.xml", app->GetContextFileName());
  ASSERT_TRUE(app->IsReady());
  ASSERT_NE(nullptr, app->GetTrackingManager()->GetObject(0));
  // VIDEOCAP holds the movie's size, as the program's capture section does.
  app->GetContext().GetVideoCaptureSection()->width = 320;
  app->GetContext().GetVideoCaptureSection()->height = 240;
  vucRUD_SubImage* sub = app->GetTrackingManager()->GetSubImage();
  Set("activateSubImage;true;0");
  EXPECT_TRUE(sub->IsEnabled());
  EXPECT_EQ(app->GetCaptureWidth(), sub->GetImageWidth());
  EXPECT_EQ(app->GetCaptureHeight(), sub->GetImageHeight());
  Set("activateSubImage;true;5");
  Set("activateSubImage;false;0");
  EXPECT_FALSE(sub->IsEnabled());

  // The focal lengths scale with the mode once, not at each repeated call:
  // a 160 x 120 part of the 320 x 240 movie.
  Set("SetPreprocessingSize;160;120;true");
  ASSERT_EQ(160, app->GetContext().GetPreProcessingConfig()->GetRecord().processingWidth);
  SetFocal(400.0, 410.0);
  EXPECT_EQ("true", Get("SetSubImage;true"));
  EXPECT_EQ("true", Get("SetSubImage;true"));
  EXPECT_DOUBLE_EQ(800.0, Camera().parameters[VU_CAMERA_FX]);
  EXPECT_DOUBLE_EQ(820.0, Camera().focalY);
  EXPECT_TRUE(app->GetContext().GetSubImageConfig()->GetRecord().useSubImageMode);
  EXPECT_EQ("true", Get("SetSubImage;false"));
  EXPECT_EQ("true", Get("SetSubImage;false"));
  EXPECT_DOUBLE_EQ(400.0, Camera().parameters[VU_CAMERA_FX]);
  EXPECT_DOUBLE_EQ(410.0, Camera().focalY);
  EXPECT_FALSE(app->GetContext().GetSubImageConfig()->GetRecord().useSubImageMode);
}

}  // namespace

#ifdef VU_QUILLON_SAMPLES_DIR
namespace {

// quillon's bundled sample as the program tracks it: its tracking set-up
// (tracker.ini, whose calibration file camera.tdir is the movie's camera, the
// one the program draws with), frames prepared as the tracking thread does,
// poses projected with the calibration file's camera against the ground truth.
TEST(QuillonSampleTracking, TheCardIsTrackedWithTheCalibrationFilesCamera) {
  const std::string samples = VU_QUILLON_SAMPLES_DIR;
  const std::vector<std::string> folders = {"quillon", "planar_target"};
  vuTrackerScratch scratch(false);
  const std::string copy = scratch.Path().string();
  vuTest::CopySampleFolders(samples, copy, folders);
  vusSequenceTruth truth;
  std::string error;
  ASSERT_TRUE(ReadSequenceTruth(samples + "/planar_target/poses.txt", truth, error)) << error;

  vuTest::RegisteredXmlParser xml;
  ClockInit(1e-6, 1.0 / 25.0);
  RegisterRecognitionDetectorKinds();
  const bool madeCamera = !GetCameraBaseConfig();
  if (madeCamera) CreateCameraBaseConfig();
  GetCameraBaseConfig()->Reset();  // the program's default camera: another focal length
  TrackingHostMode = 1;
  QuillonSelectTrackingVariants();
  std::vector<double> errors;
  int tracked = 0;
  {
    QuillonTrackingApp app;
    app.InitForHost(copy + "/quillon/tracker.ini", 320, 240);
    vucRUD_ObjectTracking* object = app.GetTrackingManager()->GetObject(0);
    ASSERT_NE(object, nullptr);
    EXPECT_NEAR(object->GetPose().fx, truth.camera.fx, 1e-6);
    EXPECT_NEAR(object->GetPose().cx, truth.camera.cx, 1e-6);
    EXPECT_NEAR(object->GetPose().cy, truth.camera.cy, 1e-6);

    vucMovieDecoder decoder;
    decoder.SetDecoderThreads(1);
    ASSERT_TRUE(decoder.Open(samples + "/planar_target/sequence.mp4"));
    const int width = decoder.GetWidth(), height = decoder.GetHeight();
    std::vector<uint8_t> frame(FrameBlockBytes(vuePixelFormat_RGB24, width, height));
    vucTrackingFramePreparer preparer;
    for (const vusSequenceTruthFrame& truthFrame : truth.frames) {
      ASSERT_EQ(decoder.Next(0), vucFrameSource::Next_Picture);
      ASSERT_TRUE(decoder.Convert(frame.data(), vuePixelFormat_RGB24));
      IplImage* next = app.NextHostFrame();
      ASSERT_EQ(preparer.Prepare(vuePixelFormat_RGB24, frame.data(), width, height,
                                 frame.size() / height, next),
                next);
      app.ProcessHostFrame();
      if (!object->IsTracked()) continue;
      ++tracked;
      FptProjectionMatrix drawn = object->GetPose();
      drawn.fx = truth.camera.fx;
      drawn.fy = truth.camera.fy;
      drawn.cx = truth.camera.cx;
      drawn.cy = truth.camera.cy;
      vuTest::PlaneCornerError(drawn, truth, truthFrame, &errors);
    }
  }
  vuTest::KeepSampleClassifiers(samples, copy, folders);
  SetQuillonTargetSettingsSource(nullptr);
  SetVideoCaptureVariant({});
  QuillonSetObjectKind(vusQuillonObjectKind());
  TrackingHostMode = 0;
  UnregisterRecognitionDetectorKinds();
  if (madeCamera) CameraBaseConfigRelease();

  EXPECT_EQ(tracked, static_cast<int>(truth.frames.size()));
  const vusErrorSummary summary = SummariseErrors(errors);
  std::printf("quillon sample: tracked %d / %zu, corner error median %.3f p95 %.3f max %.3f px\n",
              tracked, truth.frames.size(), summary.median, summary.p95, summary.max);
  // Tracked with the default camera's focal length, the object drawn with the
  // calibration file's stood 3.6 px off the card (median; 5.8 at p95).
  EXPECT_LE(summary.median, 0.5);
  EXPECT_LE(summary.p95, 1.0);
}

}  // namespace
#endif
