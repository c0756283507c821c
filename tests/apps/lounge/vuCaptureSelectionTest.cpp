/*
 * Runs CreateVideoCapture against fake cameras and checks which camera is taken, what the user is
 * asked or told, and how start-up ends. The fixture registers a fake service, puts a scripted
 * chooser and a recording message box handler in place of the dialogs, and resets the shared
 * LiteConfiguration. A test then lists cameras in the backend, makes some fail in the service,
 * queues answers and calls Create, which turns an exception into text. The chooser's calls and
 * answers are globals, so SetUp clears them before each test.
 */
#include "apps/lounge/vuCaptureSelection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>

#include <unistd.h>

#include "apps/lounge/vuLiteConfiguration.h"
#include "core/Base/vuException.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/video/Video/vuCameraChooserService.h"
#include "tests/video/Video/vuFakeV4L2.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVirtualCamera.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

using vuTest::Attempt;

// One message box as the handler saw it. The text is kept whole, so tests can check where the
// program cut it.
struct Box {
  std::string caption, text;
  int icon;
};

struct ChooserCall {
  std::vector<std::string> names;
  std::string proposed;
};

// The scripted chooser: records each call and gives the next answer (an
// answer "quit" gives up as the dialog's Cancel then Yes does).
std::vector<ChooserCall> g_calls;
// Taken from the front, one per call. Once it is empty the chooser picks the first name offered,
// so the list of names must not be empty.
std::deque<std::string> g_answers;

std::string ScriptedChooser(const std::vector<std::string>& names, const std::string& proposed) {
  g_calls.push_back(ChooserCall{names, proposed});
  std::string answer = g_answers.empty() ? names.front() : g_answers.front();
  if (!g_answers.empty()) g_answers.pop_front();
  if (answer == "quit") {
    // The empty name alone does not end the start-up: the quit flag tells the caller that the user
    // gave up, which Create then reports as "planned exit".
    SetCameraChooserQuit(true);
    return std::string();
  }
  return answer;
}

class CaptureSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A virtual camera left in the environment would be listed ahead of the fake ones and change
    // the choices under test.
    unsetenv(VirtualCameraVariable);
    ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
    CreateVideoCaptureConfigs();
    VideoManagerRegisterService(&service);
    // The settings are one shared object that a creation writes the chosen camera into. The copy
    // lets TearDown give later tests the original back.
    saved = LiteConfiguration::Instance();
    LiteConfiguration& settings = LiteConfiguration::Instance();
    settings.video_capture_width = 640;
    settings.video_capture_height = 480;
    settings.video_capture_delay = 1;
    settings.camera.clear();
    settings.camera_auto_selection = true;
    g_calls.clear();
    g_answers.clear();
    SetCameraChooser(ScriptedChooser);
    // The handler holds a pointer to this fixture, so TearDown has to remove it before the fixture
    // is destroyed.
    SetMessageBoxHandler([this](const char* caption, const char* text, int kind, int icon) {
      boxes.push_back(Box{caption, text, icon});
      return MessageBoxDefaultAnswer(kind);
    });
  }
  // Undoes SetUp roughly backwards: the handlers go first, then open channels are closed while the
  // configurations and the service they were opened with still exist.
  void TearDown() override {
    SetCameraChooser(nullptr);
    SetMessageBoxHandler(nullptr);
    SetListDialogHandler(nullptr);
    VideoChannelCloseAll();
    DeleteVideoCaptureConfigs();
    VideoManagerUnregisterService(&service);
    VideoCaptureBinderRelease();
    LiteConfiguration::Instance() = saved;
    unsetenv(VirtualCameraVariable);
  }

  // Runs the creation with the policy and answers the end's text ("" when it opened).
  std::string Create(const vusCaptureCreationPolicy& policy) {
    try {
      // Assigned only on success. After an exception, created still holds the result of the
      // previous call, so tests read it only after an empty text.
      created = CreateVideoCapture(policy);
      return std::string();
    } catch (const vucException_PlanifiedExit&) {
      // Kept apart from the other failures so that a user who quits is not mistaken for a camera
      // error.
      return "planned exit";
    } catch (const vucException& e) {
      return e.what();
    }
  }

  // The backend decides which cameras are listed, the service which of them open and at which size
  // and format. A camera can therefore be present and still fail.
  vuTest::FakeV4L2Backend backend;
  vuTest::ChooserService service{0};
  LiteConfiguration saved;
  std::vector<Box> boxes;
  vusCreatedCapture created;
  vuConsoleCapture console;
};

// Ends a start-up whose listed cameras all failed. With no camera listed from the start the text
// is another one.
const char kNoMore[] =
    "No more functional camera found.\nCan not continue.\nPlug a functional camera and restart "
    "the application.";

// Every program takes the remembered camera without asking when automatic
// selection is on, and asks when it is off ("-C").
TEST_F(CaptureSelectionTest, TheChooserIsAskedOnlyWhenTheRememberedCameraCannotBeTaken) {
  const struct {
    const char* name;
    vusCaptureCreationPolicy policy;
  } policies[] = {{"reference", ReferenceCaptureCreation()},
                  {"single open", SingleOpenCaptureCreation()},
                  {"size trial", SizeTrialCaptureCreation()}};
  // One listed camera is taken without a question, whatever is remembered and even with automatic
  // selection off. With two, the remembered one is taken only if it is listed and automatic
  // selection is on. A remembered name that is not listed, such as "Side", is not proposed.
  struct Case {
    std::vector<std::string> cameras;
    std::string remembered;
    bool automatic;
    bool asked;
    std::string proposed;  ///< what the chooser is offered
  } cases[] = {
      {{"Front"}, "", false, false, ""},
      {{"Front"}, "Back", true, false, ""},
      {{"Front", "Back"}, "Back", true, false, ""},
      {{"Front", "Back"}, "Side", true, true, ""},
      {{"Front", "Back"}, "Back", false, true, "Back"},
  };
  for (const auto& p : policies) {
    SCOPED_TRACE(p.name);
    for (const Case& c : cases) {
      backend.cameras.clear();
      for (const std::string& name : c.cameras) backend.Add(name);
      LiteConfiguration::Instance().camera = c.remembered;
      LiteConfiguration::Instance().camera_auto_selection = c.automatic;
      g_calls.clear();
      // The last camera is the answer because the chooser falls back to the first: taking "Back"
      // from {"Front", "Back"} proves that the queued answer was used. The assignment also drops
      // an answer left over from a round that asked nothing.
      g_answers = {c.cameras.back()};
      ASSERT_EQ(Create(p.policy), "") << c.remembered;
      ASSERT_EQ(g_calls.size(), c.asked ? 1u : 0u) << c.remembered << c.automatic;
      if (c.asked) {
        EXPECT_EQ(g_calls[0].names, c.cameras);
        EXPECT_EQ(g_calls[0].proposed, c.proposed);
      }
      // When asked, or with a single camera, the last listed name wins, otherwise the remembered
      // one. For {"Front"} with "Back" remembered this gives "Front", which also replaces "Back"
      // in the settings.
      const std::string expected =
          c.asked || c.cameras.size() == 1 ? c.cameras.back() : c.remembered;
      EXPECT_EQ(created.camera, expected);
      EXPECT_EQ(LiteConfiguration::Instance().camera, expected);  // remembered for user.xml
      EXPECT_GE(created.channel, 0);
      EXPECT_EQ(created.width, 640);
      EXPECT_EQ(created.height, 480);
      // Each round starts without an open channel, so the next one opens its camera afresh.
      VideoChannelCloseAll();
    }
  }
  EXPECT_TRUE(boxes.empty());
}

// Only the reference creation logs the camera it opened.
TEST_F(CaptureSelectionTest, OnlyTheReferenceCreationLogsTheOpen) {
  const struct {
    const char* name;
    vusCaptureCreationPolicy policy;
    bool logged;
  } cases[] = {{"reference", ReferenceCaptureCreation(), true},
               {"single open", SingleOpenCaptureCreation(), false},
               {"size trial", SizeTrialCaptureCreation(), false}};
  backend.Add("Front");
  // Nothing is remembered in the first round, so the chooser is asked and, with no answer queued,
  // takes "Front". The later rounds find "Front" remembered and ask nothing.
  backend.Add("Back");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture per round keeps the line logged by the reference creation from counting for
    // the next policy.
    vuLogCapture log;
    ASSERT_EQ(Create(c.policy), "");
    EXPECT_EQ(log.Contains("Videocapture open successful with : "), c.logged) << log.Text();
    VideoChannelCloseAll();
  }
}

TEST_F(CaptureSelectionTest, AFailingCameraIsReportedTakenOffAndTheUserAskedAgain) {
  backend.Add("Broken");
  backend.Add("Good");
  service.failing = {"Broken"};
  LiteConfiguration::Instance().camera_auto_selection = false;
  g_answers = {"Broken", "Good"};
  ASSERT_EQ(Create(SingleOpenCaptureCreation()), "");
  // One open at the configured size and format.
  ASSERT_EQ(service.attempts.size(), 2u);
  EXPECT_EQ(service.attempts[0], (Attempt{"Broken", 640, 480, 3}));
  EXPECT_EQ(service.attempts[1], (Attempt{"Good", 640, 480, 3}));
  // Only the broken camera gets a box; the good one opens silently.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "FAILURE");
  EXPECT_EQ(boxes[0].text,
            "Failed to initialize the following camera:\nBroken\nPlease, either :\n - select "
            "another camera in the next dialog box\n - or, plug another camera and restart the "
            "application");
  EXPECT_EQ(boxes[0].icon, vucMessageBoxIcon_None);
  ASSERT_EQ(g_calls.size(), 2u);
  // The broken camera is gone from the second list. The user is asked although a single camera is
  // left, unlike at a first choice, since a failure must not silently switch to another camera.
  EXPECT_EQ(g_calls[1].names, (std::vector<std::string>{"Good"}));
  EXPECT_EQ(created.camera, "Good");
  EXPECT_NE(console.Out().find("________________________thread_priority_videocapture : "),
            std::string::npos);
}

TEST_F(CaptureSelectionTest, StartUpEndsWhenNoCameraIsLeftOrTheUserGivesUp) {
  // Nothing is listed yet, so the creation fails before any open or question.
  EXPECT_EQ(Create(SingleOpenCaptureCreation()),
            "No Camera recognized.(Do you have your camera plugged?)\nCan not continue, the "
            "application will now exit.\nPlug your camera and restart the application.");
  EXPECT_TRUE(boxes.empty());  // the failure reporter shows it

  backend.Add(std::string(300, 'x'));
  service.failing = {std::string(300, 'x')};
  EXPECT_EQ(Create(SingleOpenCaptureCreation()), kNoMore);
  ASSERT_EQ(boxes.size(), 1u);  // only the camera's "FAILURE"
  // The creation with a single open cuts the box text to 255 characters, so a name of 300 fills it
  // and the advice after the name is lost. The size trial further down keeps the whole text.
  EXPECT_EQ(boxes[0].text.size(), 255u);
  EXPECT_EQ(VideoChannelGetOpenCount(), 0);

  // The failing camera is still listed, so there are two to choose from and the chooser is asked.
  // It quits at once, before any open.
  backend.Add("Good");
  LiteConfiguration::Instance().camera_auto_selection = false;
  g_answers = {"quit"};
  EXPECT_EQ(Create(SingleOpenCaptureCreation()), "planned exit");
  EXPECT_EQ(VideoChannelGetOpenCount(), 0);
}

TEST_F(CaptureSelectionTest, TheSizeTrialOpensACameraAtTheSizeAndFormatItAccepts) {
  backend.Add("Small");
  // The service refuses everything except 320x240 in format 7, so the creation has to go through
  // sizes and formats until it meets that one combination.
  service.onlyWidth = 320;
  service.onlyHeight = 240;
  service.onlyFormat = 7;  // RGB32, the last format tried
  ASSERT_EQ(Create(SizeTrialCaptureCreation()), "");
  EXPECT_EQ(created.width, 320);
  EXPECT_EQ(created.height, 240);
  EXPECT_EQ(created.pixelFormat, 7);
  // The trial starts from the configured size; smaller ones come only after it was refused.
  EXPECT_EQ(service.attempts.front(), (Attempt{"Small", 640, 480, 39}));
  // Refused combinations are not reported one by one. A box appears only when the camera opens
  // with none of them.
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(console.Out().find("thread_priority_videocapture"), std::string::npos);

  // A camera that opens nowhere shows the box with the error icon and the whole name.
  VideoChannelCloseAll();
  backend.cameras.clear();
  backend.Add(std::string(300, 'y'));
  service.failing = {std::string(300, 'y')};
  EXPECT_EQ(Create(SizeTrialCaptureCreation()), kNoMore);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_GT(boxes[0].text.size(), 300u);
  EXPECT_EQ(boxes[0].icon, vucMessageBoxIcon_Error);
}

TEST_F(CaptureSelectionTest, TheDialogAsksAgainAfterCancelAndNo) {
  backend.Add("Front");
  backend.Add("Back");
  SetCameraChooser(nullptr);  // the dialog
  std::vector<std::string> captions;
  // Cancel for the first showing, then index 1, the second camera. The handler takes one entry per
  // showing, so the queue needs as many entries as dialogs are expected.
  std::deque<int> answers = {vucListDialog_Cancel, 1};
  SetListDialogHandler([&](const char* caption, const std::vector<std::string>&, int) {
    captions.push_back(caption);
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  });
  // Replaces the fixture's handler, whose default answer would not fit: No to the question about
  // quitting is what brings the dialog back.
  SetMessageBoxHandler([this](const char* caption, const char* text, int, int icon) {
    boxes.push_back(Box{caption, text, icon});
    return static_cast<int>(vucMessageBoxAnswer_No);
  });
  ASSERT_EQ(Create(SingleOpenCaptureCreation()), "");
  EXPECT_EQ(captions, (std::vector<std::string>{"Choose your camera", "Choose your camera"}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].text,
            "Warning: You have to choose a camera.\n\nDo you really want to quit the "
            "application?");
  EXPECT_EQ(created.camera, "Back");
}

// The virtual camera is listed first: remembered with automatic selection on,
// it opens without a dialog through the device service.
TEST_F(CaptureSelectionTest, TheRememberedVirtualCameraOpensWithoutADialog) {
  // The fake service steps aside so that the clip is really opened and read through the device
  // service.
  VideoManagerUnregisterService(&service);
  const std::string clip =
      (std::filesystem::temp_directory_path() / ("vu_capture_" + std::to_string(getpid()) + ".avi"))
          .string();
  ASSERT_TRUE(vuTest::WriteClip(clip, vuTest::ClipSpec()));
  // Set before the video manager loads, so that the clip is among the devices it finds.
  setenv(VirtualCameraVariable, clip.c_str(), 1);
  backend.Add("Webcam");
  VideoDevicesInstallService();
  ASSERT_TRUE(VideoManagerLoad());
  // The listed name carries only the file name of the clip, not its folder.
  LiteConfiguration::Instance().camera = "Virtual camera (" +
                                         std::filesystem::path(clip).filename().string() + ")";
  EXPECT_EQ(Create(SingleOpenCaptureCreation()), "");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(created.camera, LiteConfiguration::Instance().camera);
  // The clip dictates the size: the configured 640x480 does not apply to it.
  EXPECT_EQ(created.width, 64);  // the clip's size
  EXPECT_EQ(created.height, 48);
  VideoChannelCloseAll();
  VideoManagerUnload();
  // TearDown does not clear the built-in service, so it is done here for the tests that follow.
  VideoManagerSetBuiltInService(nullptr, nullptr);
  std::filesystem::remove(clip);
}

}  // namespace
