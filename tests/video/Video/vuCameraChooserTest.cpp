/*
 * Tests how a camera is chosen at start-up, from the list of plugged cameras to an open channel. A
 * fake device list supplies the names, a test service records each open attempt, and handlers
 * stand in for the message box and the list dialog, answering from queues the test fills. A choice
 * can end with an open channel, with a failure when no camera is usable, or with a planned exit
 * when the user quits. Channels stay open after a choice, so tests that choose several times close
 * them in between.
 */
#include "video/Video/vuCameraChooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "core/Base/vuException.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "tests/video/Video/vuCameraChooserService.h"
#include "tests/video/Video/vuFakeV4L2.h"
#include "tests/video/Video/vuVideoTestSupport.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVirtualCamera.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuSanitizer.h"

namespace {

using vuTest::Attempt;
using vuTest::ChooserService;

// One message box as the code under test asked for it, kept for the checks.
struct Box {
  std::string caption, text;
  int kind, icon;
};

// Sets up the capture binder, the configurations and the service for each test, and takes them
// down again. The dialogs it replaces are recorded in boxes and dialogs, and answered from
// boxAnswers and dialogAnswers.
class CameraChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(VirtualCameraVariable);
    ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
    CreateVideoCaptureConfigs();
    // The manager is given the address of a member, so TearDown has to unregister it before the
    // fixture goes.
    VideoManagerRegisterService(&service);
    // The same type number as the service's default.
    config.type = 3;
    config.driver = 0;
    config.delay = 1;
    config.frameBufferCount = 6;
    config.priority = 0;
    SetMessageBoxHandler([this](const char* caption, const char* text, int kind, int icon) {
      boxes.push_back(Box{caption, text, kind, icon});
      // With no answer queued, the box gets the default answer for its kind, so tests need to
      // queue only the answers that matter to them.
      if (boxAnswers.empty()) return MessageBoxDefaultAnswer(kind);
      const int answer = boxAnswers.front();
      boxAnswers.pop_front();
      return answer;
    });
    SetListDialogHandler(
        [this](const char* caption, const std::vector<std::string>& entries, int selected) {
          EXPECT_STREQ(caption, "Choose your camera");
          dialogs.push_back(entries);
          selections.push_back(selected);
          // With no answer queued, the entry already selected is taken, as if the user had simply
          // confirmed.
          if (dialogAnswers.empty()) return selected;
          const int answer = dialogAnswers.front();
          dialogAnswers.pop_front();
          return answer;
        });
  }
  void TearDown() override {
    // Both handlers capture this and must not outlive the fixture.
    SetMessageBoxHandler(nullptr);
    SetListDialogHandler(nullptr);
    DeleteVideoCaptureConfigs();
    VideoManagerUnregisterService(&service);
    VideoCaptureBinderRelease();
  }

  // Runs the choice with a wanted size of 640 x 480.
  void Select(const std::string& configured = "", bool useConfigured = false,
              const vusCameraSelectionPolicy& policy = vusCameraSelectionPolicy()) {
    // Width and height go in as the wanted size and come back as the size in force, so they are
    // set again before each choice.
    width = 640;
    height = 480;
    SelectVideoCaptureDevice(channel, width, configured, config, useConfigured, height,
                             pixelFormat, chosen, policy);
  }

  vuTest::FakeV4L2Backend backend;
  ChooserService service;
  vucVideoCaptureConfig config;
  std::vector<Box> boxes;
  // Used up from the front, one answer per box; dialogAnswers works the same way for the list
  // dialog.
  std::deque<int> boxAnswers;
  std::vector<std::vector<std::string>> dialogs;
  // The entry each dialog had selected when it was shown, in step with dialogs.
  std::vector<int> selections;
  std::deque<int> dialogAnswers;
  // Starting at -1 lets a test see that a channel or format was really filled in.
  int channel = -1, width = 0, height = 0, pixelFormat = -1;
  std::string chosen;
};

TEST(CameraSizes, ListStartsWithTheWantedSizeThenSmallerStandardSizes) {
  struct Case {
    int width, height;
    std::vector<vusCameraSize> start;
    size_t count;
  };
  // For 1920 x 1080 the 26 entries are the wanted size and the 25 standard ones. 1600 x 1200 is
  // among them although it has more lines, so a smaller size need not be smaller both ways. For 64
  // x 48 no standard size is small enough, which leaves the wanted size alone.
  const Case cases[] = {
      {768, 576, {{768, 576}, {720, 576}, {720, 480}}, 17},
      {640, 480, {{640, 480}, {640, 240}, {360, 288}}, 12},
      {720, 576, {{720, 576}, {720, 480}, {720, 240}}, 16},
      {1920, 1080, {{1920, 1080}, {1680, 1050}, {1600, 1200}}, 26},
      {64, 48, {{64, 48}}, 1},
  };
  for (const Case& c : cases) {
    const std::vector<vusCameraSize> sizes = CameraSizeList(c.width, c.height);
    // Ends the test on a wrong count, since std::equal below trusts the list to be at least as
    // long as the expected start.
    ASSERT_EQ(sizes.size(), c.count) << c.width;
    EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), sizes.begin())) << c.width;
    // A list of one ends with the wanted size itself, so the 80 x 60 ending holds only for longer
    // lists.
    if (c.count > 1) {
      EXPECT_EQ(sizes.back(), vusCameraSize(80, 60));
    }
  }
  EXPECT_EQ(CameraStandardSizes().size(), 25u);
}

TEST_F(CameraChooserTest, NoCameraEndsStartUp) {
  const std::string text =
      "No Camera recognized.(Do you have your camera plugged?)\nCan not continue, the "
      "application will now exit.\nPlug your camera and restart the application.";
  try {
    Select();
    FAIL() << "no exception";
  } catch (const vucException_PlanifiedExit&) {
    // Having no camera is a failure, not a quit the user asked for. This handler comes before the
    // one for vucException, which would otherwise take a planned exit derived from it.
    FAIL() << "planned exit";
  } catch (const vucException& e) {
    // The exception carries the same text as the box, so both are checked against one string.
    EXPECT_EQ(e.what(), text);
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "FAILURE");
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].icon, vucMessageBoxIcon_Error);
  EXPECT_TRUE(dialogs.empty());
}

// A movie named to stand in for the camera that does not exist is not
// listed: the webcam plugged is chosen. With no camera at all, the start ends
// as without cameras, and standard error (not the log) says the file is missing.
TEST_F(CameraChooserTest, MissingMovieLeavesTheCamerasPresentAndIsNamedWhenThereIsNone) {
  setenv(VirtualCameraVariable, "/nonexistent-folder/missing.mp4", 1);
  const std::string missing =
      "The file /nonexistent-folder/missing.mp4 does not exist (VU_VIRTUAL_CAMERA names it as the "
      "camera).\n";
  backend.Add("Caméra intégrée");
  {
    // The log and the channel of this first half end with the block, so the second half starts
    // with a capture of its own.
    vuLogCapture log;
    testing::internal::CaptureStderr();
    Select();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_GE(channel, 0);
    EXPECT_EQ(chosen, "Caméra intégrée");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(errors.find("does not exist"), std::string::npos) << errors;
    EXPECT_FALSE(log.Contains("does not exist")) << log.Text();
    // Closes the webcam's channel before the choice is run again with nothing plugged.
    VideoChannelCloseAll();
  }

  // The variable is still set, so now the missing movie is the only camera named.
  backend.cameras.clear();
  vuLogCapture log;
  testing::internal::CaptureStderr();
  try {
    Select();
    FAIL() << "no exception";
  } catch (const vucApplicationError& e) {
    // rfind with position 0 tests whether the text starts with these words.
    EXPECT_EQ(std::string(e.what()).rfind("No Camera recognized.", 0), 0u) << e.what();
    EXPECT_EQ(e.Kind(), vueFailureKind::NoCamera);
  }
  // Google Test allows one capture of standard error at a time, and this call ends it.
  const std::string errors = testing::internal::GetCapturedStderr();
  // Cleared before the checks, so that a failed assertion cannot leave it set.
  unsetenv(VirtualCameraVariable);
  EXPECT_NE(errors.find(missing), std::string::npos) << errors;
  EXPECT_FALSE(log.Contains("does not exist (VU_VIRTUAL_CAMERA")) << log.Text();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("No Camera recognized.", 0), 0u) << boxes[0].text;
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(CameraChooserTest, OnlyCameraIsOpenedWithoutDialog) {
  backend.Add("Caméra intégrée");
  // The camera accepts 640 x 480 but puts 320 x 240 in force, which tells the size asked for from
  // the size obtained.
  service.forcedWidth = 320;
  service.forcedHeight = 240;
  vuLogCapture log;
  Select();
  EXPECT_TRUE(dialogs.empty());
  EXPECT_GE(channel, 0);
  EXPECT_EQ(chosen, "Caméra intégrée");
  // The configuration and the open attempt use the name without accents, while chosen keeps the
  // name as listed.
  EXPECT_EQ(config.friendlyName, "Camera integree");
  ASSERT_EQ(service.attempts.size(), 1u);
  // The first try is the wanted size in format 39, the YUY2 of the log line below; it succeeds, so
  // there is no second.
  EXPECT_EQ(service.attempts[0], (Attempt{"Camera integree", 640, 480, 39}));
  EXPECT_EQ(width, 320);  // what the camera put in force
  EXPECT_EQ(height, 240);
  EXPECT_EQ(pixelFormat, 39);
  EXPECT_TRUE(log.Contains("Videocapture open successful with : #'0 : Camera integree in 320 x 240 YUY2"));
}

TEST_F(CameraChooserTest, ConfiguredNameSkipsTheDialogOnlyWhenListed) {
  backend.Add("Front");
  backend.Add("Back");
  // The name is listed and its use is asked for: both are needed to skip the dialog.
  Select("Back", true);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(chosen, "Back");
  VideoChannelCloseAll();

  dialogAnswers = {0};
  Select("Side", true);  // not plugged: the user chooses
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], (std::vector<std::string>{"Front", "Back"}));
  EXPECT_EQ(chosen, "Front");
  VideoChannelCloseAll();

  dialogAnswers = {1};
  Select("Back", false);  // not asked to use it: the user chooses
  // Two dialogs in all: the one for the unplugged name and this one.
  EXPECT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(chosen, "Back");
}

// The dialog's showing and the open are logged only where the program's
// choice has those lines.
TEST_F(CameraChooserTest, InfoLinesOnlyWhereThePolicyHasThem) {
  backend.Add("Front");
  backend.Add("Back");
  for (const bool lines : {true, false}) {
    vusCameraSelectionPolicy policy;
    policy.infoLines = lines;
    // Queued again in each round, because the dialog handler removes an answer once it is used.
    dialogAnswers = {1};
    vuLogCapture log;
    Select("", false, policy);
    // The policy changes what is logged, not which camera is chosen.
    EXPECT_EQ(chosen, "Back");
    EXPECT_EQ(log.Contains("message box [Choose your camera] 2 cameras"), lines) << log.Text();
    EXPECT_EQ(log.Contains("Videocapture open successful with : "), lines) << log.Text();
    VideoChannelCloseAll();
  }
}

TEST_F(CameraChooserTest, CancelThenNoShowsTheDialogAgain) {
  backend.Add("Front");
  backend.Add("Back");
  // The first dialog is cancelled and the second picks entry 1; in between, No answers the
  // question whether to quit.
  dialogAnswers = {vucListDialog_Cancel, 1};
  boxAnswers = {vucMessageBoxAnswer_No};
  Select();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(selections, (std::vector<int>{0, 0}));  // the first entry both times
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].text,
            "Warning: You have to choose a camera.\n\nDo you really want to quit the "
            "application?");
  EXPECT_EQ(boxes[0].kind, vucMessageBoxKind_YesNo);
  EXPECT_EQ(chosen, "Back");
}

TEST_F(CameraChooserTest, CancelThenYesIsAPlannedExit) {
  backend.Add("Front");
  backend.Add("Back");
  dialogAnswers = {vucListDialog_Cancel};
  boxAnswers = {vucMessageBoxAnswer_Yes};
  EXPECT_THROW(Select(), vucException_PlanifiedExit);
  // The wish to quit is also kept as a flag that can be read after the exception.
  EXPECT_TRUE(CameraChooserQuitRequested());
  // Cancelling comes before any camera is opened, so there is nothing to close.
  EXPECT_TRUE(service.attempts.empty());
  EXPECT_EQ(VideoChannelGetOpenCount(), 0);
}

// The "FAILURE" box names the camera whole, however long its name. A camera
// whose pictures cannot be read at all is tried at every size and format too;
// its cause then carries the device's reason.
TEST_F(CameraChooserTest, FailingCameraIsTriedInEveryFormatThenTakenOff) {
  // 1107 characters, long enough to show a box or an error line that cuts the name.
  const std::string broken = "Broken " + std::string(1100, 'x');
  backend.Add(broken);
  backend.Add("Good");
  // Both cases go through the same attempts and boxes; they differ only in the cause written to
  // standard error.
  struct Case {
    bool unreadable;
    std::string cause;
  } cases[] = {
      {false, broken + " cannot be opened at any size or pixel format it was asked for\n"},
      {true, broken + " cannot be used: its pictures cannot be read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unreadable ? "unreadable" : "failing");
    service.failing.clear();
    service.unreadable.clear();
    (c.unreadable ? service.unreadable : service.failing) = {broken};
    // The records of the first case are emptied, as the counts and indexes below are for one
    // choice.
    service.attempts.clear();
    boxes.clear();
    dialogs.clear();
    dialogAnswers = {0, 0};  // Broken, then the first one left
    vuLogCapture log(-1);
    vuConsoleCapture console;
    Select();
    // Its cause: one line on standard error, none in the log.
    const std::string error = console.Error();
    // The subtraction below is unsigned and would wrap around if the output were shorter than the
    // expected cause.
    ASSERT_GE(error.size(), c.cause.size()) << error;
    // Only the end is compared, which allows for words in front of the cause; the count of line
    // ends then proves it is a single line.
    EXPECT_EQ(error.substr(error.size() - c.cause.size()), c.cause);
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_FALSE(log.Contains("cannot be")) << log.Text();
    // Every size from 640 x 480 down, each in YUY2, RGB24 and RGB32.
    const std::vector<vusCameraSize> sizes = CameraSizeList(640, 480);
    // 12 sizes in 3 formats make 36 failed attempts, and one more opens the good camera.
    ASSERT_EQ(service.attempts.size(), sizes.size() * 3 + 1);
    // The format changes fastest: attempts 0 to 2 are at 640 x 480, and 3 to 5 at 640 x 240.
    for (size_t i = 0; i < sizes.size(); ++i)
      for (size_t f = 0; f < 3; ++f)
        EXPECT_EQ(service.attempts[3 * i + f],
                  (Attempt{broken, sizes[i].first, sizes[i].second, f == 0 ? 39 : f == 1 ? 3 : 7}))
            << i << " " << f;
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "FAILURE");
    EXPECT_EQ(boxes[0].text,
              "Failed to initialize the following camera:\n" + broken +
                  "\nPlease, either :\n - select another camera in the next dialog box\n - or, "
                  "plug another camera and restart the application");
    ASSERT_EQ(dialogs.size(), 2u);
    // The broken camera is gone from the second list, so the queued answer 0 now means Good.
    EXPECT_EQ(dialogs[1], (std::vector<std::string>{"Good"}));
    EXPECT_EQ(chosen, "Good");
    // The next camera starts again from the wanted size and first format, not from where the
    // broken one ended.
    EXPECT_EQ(service.attempts.back(), (Attempt{"Good", 640, 480, 39}));
    VideoChannelCloseAll();
  }
}

TEST_F(CameraChooserTest, NoWorkingCameraLeftEndsStartUp) {
  backend.Add("Broken");
  service.failing = {"Broken"};
  const std::string text =
      "No more functional camera found.\nCan not continue.\nPlug a functional camera and "
      "restart the application.";
  try {
    Select();
    FAIL() << "no exception";
  } catch (const vucException& e) {
    EXPECT_EQ(e.what(), text);
  }
  // First the box for the camera that failed, then the one saying that none is left, whose text
  // the exception repeats.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, text);
  EXPECT_EQ(boxes[1].icon, vucMessageBoxIcon_Error);
  EXPECT_EQ(VideoChannelGetOpenCount(), 0);
}

// Several cameras, none configured, and no display: neither the list nor the
// question to quit can be shown, so the choice ends as a cancel, its cause
// on one line of standard error.
TEST_F(CameraChooserTest, NoDisplayEndsTheChoiceAsACancel) {
  backend.Add("Front");
  backend.Add("Back");
  // Without the handlers the choice uses the platform's own dialogs, which find no display once
  // these variables are unset.
  SetListDialogHandler(nullptr);
  SetMessageBoxHandler(nullptr);
  vuTest::ScopedEnvironment display("DISPLAY", std::nullopt);
  vuTest::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
  vuTest::ScopedEnvironment headless("VU_HEADLESS", std::nullopt);
  vuConsoleCapture console;
  vuLogCapture log;
  // The choice runs in its own thread and reports through this promise, so that one which never
  // ends can be noticed by a timed wait.
  std::promise<std::string> outcome;
  std::future<std::string> ended = outcome.get_future();
  std::thread choice([&] {
    try {
      Select();
      // Each way out becomes a different string, so a wrong ending is named when the comparison
      // fails.
      outcome.set_value("chose " + chosen);
    } catch (const vucException_PlanifiedExit&) {
      // Caught ahead of std::exception so that a planned exit is not reported as a failure.
      outcome.set_value("planned exit");
    } catch (const std::exception& e) {
      outcome.set_value(std::string("failure: ") + e.what());
    }
  });
  const bool done = ended.wait_for(vuTest::ScaledWait(20)) == std::future_status::ready;
  // A choice that goes on for ever is ended by answering Yes, so that the test ends.
  if (!done) SetMessageBoxHandler([](const char*, const char*, int, int) { return vucMessageBoxAnswer_Yes; });
  // The thread uses the fixture and the locals by reference, so it must end before any check can
  // leave the test.
  choice.join();
  // Takes away the handler that a missed deadline installed; otherwise there is none to remove.
  SetMessageBoxHandler(nullptr);
  ASSERT_TRUE(done) << "the choice went on past its deadline";
  EXPECT_EQ(ended.get(), "planned exit");
  EXPECT_TRUE(CameraChooserQuitRequested());
  EXPECT_TRUE(service.attempts.empty());
  EXPECT_EQ(VideoChannelGetOpenCount(), 0);
  const std::string errors = console.Error();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  // Searched for inside the line, since some words may come before the colon.
  EXPECT_NE(errors.find(": no camera chosen: the \"Choose your camera\" dialog cannot be shown (no display)\n"),
            std::string::npos)
      << errors;
  // The cause is on standard error alone, not in the log too.
  EXPECT_FALSE(log.Contains("no display")) << log.Text();
}

}  // namespace
