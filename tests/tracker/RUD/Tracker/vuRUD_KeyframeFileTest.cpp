// Keyframe files: written and read back with their image, names under a
// folder or as given, and refusal of files that end early or hold bad words.

#include "tracker/RUD/Tracker/vuRUD_KeyframeFile.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>

#include "core/Error/vuFailureCause.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/geometry/VRML/vuVRMLTestSupport.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tracker/RUD/Tracker/vuTrackerNotices.h"

namespace {

/// A photograph-like colour view: noise, blur and a bright rectangle.
IplImage* MakeView() {
  IplImage* image = cvCreateImage(cvSize(64, 48), IPL_DEPTH_8U, 3);
  cv::Mat m = cv::cvarrToMat(image);
  cv::randu(m, 0, 255);
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.2);
  cv::rectangle(m, cv::Rect(10, 12, 20, 14), cv::Scalar(250, 240, 230), -1);
  return image;
}

FptProjectionMatrix MakePose() {
  FptProjectionMatrix pose;
  pose.SetPoseEuler(12.5, -3.25, 410.125, 0.3, -0.45, 1.1);
  pose.UpdateCameraCenter();
  return pose;
}

struct BoxLog {
  BoxLog() {
    SetMessageBoxHandler([this](const char* caption, const char* text, int, int) {
      captions += std::string(caption) + ": " + text + "\n";
      return 0;
    });
  }
  ~BoxLog() { SetMessageBoxHandler(nullptr); }
  std::string captions;
};

TEST(KeyframeFile, WrittenUnderAFolderAndReadBack) {
  vuScratchDirectory dir;
  std::filesystem::create_directories("kf");
  const FptProjectionMatrix pose = MakePose();
  IplImage* view = MakeView();
  ASSERT_TRUE(WriteKeyframeFile(pose, view, "front.kf", "front.bmp", "kf/"));
  EXPECT_TRUE(std::filesystem::exists("kf/front.bmp"));
  EXPECT_EQ(ReadFile("kf/front.kf").substr(0, 20), "front.bmp\nUnused\n-1\n");

  // Read from elsewhere: the image is found beside the keyframe file.
  std::filesystem::create_directories("elsewhere");
  std::filesystem::current_path("elsewhere");
  FptProjectionMatrix read;
  IplImage* image = nullptr;
  ASSERT_TRUE(ReadKeyframeFile(read, "../kf/front.kf", image));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(read.name, "Unused");
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(read.R[i], pose.R[i], 1e-6);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(read.T[i], pose.T[i], 1e-6);
    EXPECT_NEAR(read.C[i], pose.C[i], 1e-6);
  }
  EXPECT_EQ(cv::norm(cv::cvarrToMat(image), cv::cvarrToMat(view), cv::NORM_INF), 0.0);
  cvReleaseImage(&image);
  cvReleaseImage(&view);
}

TEST(KeyframeFile, WithoutAFolderTheNamesStandAsGiven) {
  vuScratchDirectory dir;
  IplImage* view = MakeView();
  for (const char* folder : {"./", "", " "}) {
    std::filesystem::remove("side.kf");
    std::filesystem::remove("side.jpg");
    ASSERT_TRUE(WriteKeyframeFile(MakePose(), view, "side.kf", "side.jpg", folder)) << folder;
    EXPECT_TRUE(std::filesystem::exists("side.kf"));
    EXPECT_TRUE(std::filesystem::exists("side.jpg"));
  }
  cvReleaseImage(&view);
}

// The notice of a saved keyframe: in the log, or on the standard output for
// the programs that print it there.
TEST(KeyframeFile, SavedKeyframeIsNoticedInTheLogOrOnTheStandardOutput) {
  vuScratchDirectory dir;
  IplImage* view = MakeView();
  for (bool onStandardOutput : {false, true}) {
    SCOPED_TRACE(onStandardOutput);
    SetTrackerNoticesOnStandardOutput(onStandardOutput);
    vuConsoleCapture console;
    vuLogCapture log;
    ASSERT_TRUE(WriteKeyframeFile(MakePose(), view, "n.kf", "n.bmp", "./"));
    const std::string notice = "Saving key frames in file n.kf:\n";
    EXPECT_EQ(console.Out() == notice, onStandardOutput) << console.Out();
    EXPECT_EQ(log.Contains("Saving key frames in file n.kf:"), !onStandardOutput);
  }
  SetTrackerNoticesOnStandardOutput(false);
  cvReleaseImage(&view);
}

TEST(KeyframeFile, FailedWritesAreReported) {
  vuScratchDirectory dir;
  IplImage* view = MakeView();
  BoxLog boxes;
  vuLogCapture log;
  EXPECT_FALSE(WriteKeyframeFile(MakePose(), view, "a.kf", "a.bmp", "missing/"));
  EXPECT_NE(boxes.captions.find("ERROR MIRADOR: Cannot write the file 'a.kf'"), std::string::npos)
      << boxes.captions;
  EXPECT_FALSE(std::filesystem::exists("missing/a.bmp"));
  // The keyframe file is written but not its image (no format for ".xyz"):
  // one line on standard error, no box, nothing in the log, no notice.
  {
    const std::string before = boxes.captions;
    vuConsoleCapture console;
    vuLogCapture imageLog;
    EXPECT_FALSE(WriteKeyframeFile(MakePose(), view, "b.kf", "b.xyz", "./"));
    EXPECT_NE(console.Error().find("Cannot write the keyframe image 'b.xyz'\n"), std::string::npos)
        << console.Error();
    EXPECT_EQ(boxes.captions, before);
    EXPECT_FALSE(imageLog.Contains("b.xyz")) << imageLog.Text();
    EXPECT_FALSE(imageLog.Contains("Saving key frames"));
    EXPECT_EQ(console.Out(), "");
  }
  EXPECT_FALSE(WriteKeyframeFile(MakePose(), nullptr, "c.kf", "c.bmp", "./"));
  cvReleaseImage(&view);
}

TEST(KeyframeFile, BadFilesAreRefusedWithFileAndLine) {
  vuScratchDirectory dir;
  IplImage* view = MakeView();
  ASSERT_TRUE(WriteKeyframeFile(MakePose(), view, "good.kf", "good.bmp", "./"));
  cvReleaseImage(&view);
  const std::string pose = "1 2 3 1 0 0 0 1 0 0 0 1 4 5 6\n";
  struct Case {
    const char* name;
    std::string text;
    const char* warning;
  } cases[] = {
      {"empty.kf", "", "line 1: the file ends before the pose"},
      {"short.kf", "good.bmp\nUnused\n-1\n1 2 3 1 0 0\n", "line 5: the file ends"},
      {"long.kf", std::string(300, 'x') + ".bmp\nUnused\n-1\n" + pose,
       "line 1: the image name is longer than the 259 characters a keyframe file holds"},
      {"int.kf", "good.bmp\nUnused\nminus\n" + pose, "line 3: an integer"},
      {"nan.kf", "good.bmp\nUnused\n-1\n1 2 3 1 0 0 0 1 0 0 0 one 4 5 6\n", "line 4: a number"},
      {"noimage.kf", "other.bmp\nUnused\n-1\n" + pose, "could not load the image"},
      {"absent.kf", "", "could not load \"absent.kf\""},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) != "absent.kf") WriteFile(c.name, c.text);
    vuConsoleCapture console;
    vuLogCapture log;
    FptProjectionMatrix read;
    read.T[0] = 99;
    IplImage* image = nullptr;
    EXPECT_FALSE(ReadKeyframeFile(read, c.name, image)) << c.name;
    EXPECT_EQ(image, nullptr);
    // The pose is read before the image is looked for.
    const bool namesImage = std::string(c.name) == "noimage.kf";
    EXPECT_EQ(read.T[0], namesImage ? 4.0 : 99.0) << c.name;
    // A malformed file is said on standard error only, with its line; the
    // reader's own warnings go to the log.
    const bool malformed = std::string(c.warning).rfind("line ", 0) == 0;
    const std::string& said = malformed ? console.Error() : log.Text();
    EXPECT_NE(said.find(c.warning), std::string::npos) << c.name << ": " << said;
    EXPECT_NE(said.find(namesImage ? "other.bmp" : c.name), std::string::npos) << said;
    if (malformed) {
      EXPECT_FALSE(log.Contains(c.warning)) << log.Text();
      EXPECT_NE(console.Error().find(std::string("Keyframe file \"") + c.name + "\", " + c.warning),
                std::string::npos)
          << console.Error();
    } else {
      EXPECT_EQ(console.Error(), "");
    }
    // A malformed file is the cause standard error names, with its line.
    if (malformed) {
      EXPECT_EQ(FailureCause().rfind(std::string(c.name) + " " + c.warning, 0), 0u) << FailureCause();
    }
  }
  // A byte-order mark is part of the first word: the image name does not
  // load, the pose is read.
  {
    WriteFile("bom.kf", "\xEF\xBB\xBFgood.bmp\nUnused\n-1\n" + pose);
    vuLogCapture log;
    FptProjectionMatrix read;
    IplImage* image = nullptr;
    EXPECT_FALSE(ReadKeyframeFile(read, "bom.kf", image));
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(log.Contains("\xEF\xBB\xBFgood.bmp\" attached to the keyframe")) << log.Text();
    EXPECT_EQ(read.name, "Unused");
    EXPECT_EQ(read.T[2], 6.0);
  }
  // CR LF lines read like LF ones.
  WriteFile("crlf.kf", "good.bmp\r\nUnused\r\n-1\r\n" + pose);
  FptProjectionMatrix read;
  IplImage* image = nullptr;
  EXPECT_TRUE(ReadKeyframeFile(read, "crlf.kf", image));
  EXPECT_EQ(read.T[2], 6.0);
  cvReleaseImage(&image);
}

}  // namespace
