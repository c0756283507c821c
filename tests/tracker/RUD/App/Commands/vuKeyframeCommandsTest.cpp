#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <memory>
#include <string>

#include "tests/tracker/RUD/App/Commands/vuCommandTestSupport.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"

namespace {

// One planar target, "Poster" (200 x 100), seen head-on from 500 units by a
// 320 x 240 camera in three keyframes: "Front"; "Side", its only pointing
// keyframe; "Back", an inactive auto-initialisation keyframe. The keyframe
// images are blurred noise, like a textured print.
class KeyframeCommands : public vuTest::TrackingCommandTest {
 protected:
  void SetUp() override {
    AddTarget("Poster", VU_TARGET_PLANAR, 200, 100);

    image = cv::Mat(240, 320, CV_8UC1);
    cv::randu(image, 0, 255);
    cv::GaussianBlur(image, image, cv::Size(7, 7), 1.5);
    const char* names[] = {"Front", "Side", "Back"};
    for (const char* name : names) {
      vusKeyframeDesc desc;
      desc.name = name;
      const double translation[3] = {0, 0, 500};
      desc.SetTranslation(translation);
      desc.camera.width = 320;
      desc.camera.height = 240;
      desc.camera.fx = desc.camera.fy = 400;
      desc.camera.px = 160;
      desc.camera.py = 120;
      IplImage view = cvIplImage(image);
      desc.SetImage(&view);
      desc.mesh = &Keyframes()->GetMesh();
      ASSERT_GE(Keyframes()->AddKeyframe(desc), 0) << name;
    }
    Desc(1).pointing->IsPointingDetectionKeyframe = true;
    Desc(1).pointing->Keyframe = "Side";
    Desc(2).detectorParams->IsAutoInitKeyframe = true;
    Desc(2).active = false;
    Start();
  }

  vucTargetConfig* Target() { return Targets()->GetTarget(0); }
  vucKeyframeManagerConfig* Keyframes() { return Target()->GetKeyframeManager(); }
  vusKeyframeDesc& Desc(int k) { return *Keyframes()->GetKeyframeDesc(k); }

  cv::Mat image;
};

TEST_F(KeyframeCommands, GetCommandsDescribeTheKeyframesAndRefuseBadIndices) {
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"GetNbKeyframe;0", "3"},
      {"GetNbKeyframe;1", ""},
      {"GetKeyframeName;0;1", "Side"},
      {"GetKeyframeName;0;3", "error"},
      {"GetKeyframeName;0;-1", "error"},
      {"GetKeyframeName;1;0", "error"},
      {"GetKeyframeName;0;", "error"},
      {"IsKeyframeActivated;0;0", "True"},
      {"IsKeyframeActivated;0;2", "False"},
      {"IsKeyframeActivated;0;3", ""},
      {"IsPointingDetectionKeyframe;0;1", "True"},
      {"IsPointingDetectionKeyframe;0;0", "False"},
      {"IsPointingDetectionKeyframe;-1;0", ""},
      {"GetNbKeyframeUseToPointingDetection;0", "1"},
      {"GetNbKeyframeUseToPointingDetection;4", ""},
      {"GetKeyframeNameUseToPointingDetection;0;0", "Side"},
      {"GetKeyframeNameUseToPointingDetection;0;1", ""},
      {"GetKeyframeNameUseToPointingDetection;0;-1", ""},
      {"ChangeDisplayedKeyframe;0;2", "True"},
      {"ChangeDisplayedKeyframe;0;3", "False"},  // the keyframe count
      {"ChangeDisplayedKeyframe;0;-1", "False"},
      {"ChangeDisplayedKeyframe;1;0", "False"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, Get(c.command)) << c.command;
}

TEST_F(KeyframeCommands, RemoveKeyframeDeletesOneSectionAndRefusesBadIndices) {
  const char* refused[] = {"RemoveKeyframe;0;3", "RemoveKeyframe;0;-1", "RemoveKeyframe;1;0",
                           "RemoveKeyframe;0;x"};
  for (const char* command : refused) {
    app.ExecuteSetCommand(command);
    EXPECT_EQ(3, Keyframes()->GetKeyframeCount()) << command;
  }
  app.ExecuteSetCommand("RemoveKeyframe;0;1");
  ASSERT_EQ(2, Keyframes()->GetKeyframeCount());
  EXPECT_EQ("Front", Desc(0).name);
  EXPECT_EQ("Back", Desc(1).name);
  EXPECT_EQ("0", Get("GetNbKeyframeUseToPointingDetection;0"));
}

TEST_F(KeyframeCommands, KeyframeFlipMirrorsImageAndPoseAndRenamesWhateverTheMode) {
  struct Case {
    const char* command;
    int keyframe;
    int fromX, fromY;  // where pixel (10, 20) of the flipped image comes from
    const char* name;
  } cases[] = {
      {"KeyframeFlip;0;0;1", 0, 309, 20, "Front_flip"},
      {"KeyframeFlip;0;1;2", 1, 10, 219, "Side_flip"},
      {"KeyframeFlip;0;2;3", 2, 309, 219, "Back_flip"},
      {"KeyframeFlip;0;0;7", 0, 309, 20, "Front_flip_flip"},  // no flip, still renamed
  };
  for (const Case& c : cases) {
    app.ExecuteSetCommand(c.command);
    const vusKeyframeDesc& desc = Desc(c.keyframe);
    EXPECT_EQ(c.name, desc.name) << c.command;
    const cv::Mat flipped = cv::cvarrToMat(desc.GetImage());
    EXPECT_EQ(image.at<uint8_t>(c.fromY, c.fromX), flipped.at<uint8_t>(20, 10)) << c.command;
    EXPECT_NEAR(500.0, desc.translation[2], 1.0) << c.command;  // same distance
  }
  const char* refused[] = {"KeyframeFlip;0;3;1", "KeyframeFlip;1;0;1", "KeyframeFlip;0;0;"};
  for (const char* command : refused) app.ExecuteSetCommand(command);
  EXPECT_EQ("Front_flip_flip", Desc(0).name);
}

TEST_F(KeyframeCommands, ActivationIsBoundedByTheKeyframesThatAreNotAutoInitialisation) {
  struct Case {
    const char* command;
    bool front, side, back;
  } cases[] = {
      {"SetKeyframeActivate;false;0;0", false, true, false},
      {"SetKeyframeActivate;false;0;1", false, false, false},
      {"SetKeyframeActivate;true;0;2", false, false, false},  // 2 is past the two others
      {"SetKeyframeActivate;true;0;-1", false, false, false},
      {"SetKeyframeActivate;maybe;0;0", false, false, false},
      {"SetKeyframeActivate;TRUE;0;0", true, false, false},
  };
  for (const Case& c : cases) {
    app.ExecuteSetCommand(c.command);
    EXPECT_EQ(c.front, Desc(0).active) << c.command;
    EXPECT_EQ(c.side, Desc(1).active) << c.command;
    EXPECT_EQ(c.back, Desc(2).active) << c.command;
  }
}

TEST_F(KeyframeCommands, AutoInitKeyframeAlwaysTurnsObjectDetectionOn) {
  vusRUD_AutoInitializationRecord& autoInit = Target()->GetAutoInitialization()->GetRecord();
  autoInit.useObjectDetectionForAutoInit = false;
  autoInit.generateTranslatedKeyframe = false;
  app.ExecuteSetCommand("SetAutoInitKeyframe;false;0;2");
  EXPECT_FALSE(Desc(2).detectorParams->IsAutoInitKeyframe);
  EXPECT_EQ("Back", Desc(2).detectorParams->objectName);
  EXPECT_TRUE(autoInit.useObjectDetectionForAutoInit);
  EXPECT_TRUE(autoInit.generateTranslatedKeyframe);

  app.ExecuteSetCommand("SetAutoInitKeyframe;true;0;0");
  EXPECT_TRUE(Desc(0).detectorParams->IsAutoInitKeyframe);
  EXPECT_EQ("Front", Desc(0).detectorParams->objectName);

  autoInit.useObjectDetectionForAutoInit = false;
  app.ExecuteSetCommand("SetAutoInitKeyframe;true;0;3");  // no such keyframe
  EXPECT_FALSE(autoInit.useObjectDetectionForAutoInit);
}

TEST_F(KeyframeCommands, PointingKeyframeFlagsFollowTheTargetsOnlyPointingKeyframe) {
  vusRUD_PointingDetectionRecord& pointing = Target()->GetPointingDetection()->GetRecord();
  pointing.usePointingDetection = true;
  pointing.ptDetDebugMode = true;
  app.ExecuteSetCommand("SetPointingDetectionKeyframe;false;0;1");
  EXPECT_FALSE(Desc(1).IsPointingKeyframe());
  EXPECT_FALSE(pointing.usePointingDetection);
  EXPECT_FALSE(pointing.ptDetDebugMode);

  app.ExecuteSetCommand("SetPointingDetectionKeyframe;true;0;0");
  EXPECT_TRUE(Desc(0).IsPointingKeyframe());
  EXPECT_EQ("Front", Desc(0).pointing->Keyframe);
  EXPECT_TRUE(pointing.usePointingDetection);
  EXPECT_FALSE(pointing.ptDetDebugMode);

  // Two pointing keyframes: dropping one leaves the target's switches alone.
  app.ExecuteSetCommand("SetPointingDetectionKeyframe;true;0;2");
  app.ExecuteSetCommand("SetPointingDetectionKeyframe;false;0;0");
  EXPECT_FALSE(Desc(0).IsPointingKeyframe());
  EXPECT_TRUE(pointing.usePointingDetection);
  EXPECT_EQ("1", Get("GetNbKeyframeUseToPointingDetection;0"));
  EXPECT_EQ("Back", Get("GetKeyframeNameUseToPointingDetection;0;0"));
}

TEST_F(KeyframeCommands, KeyframesOfAnotherFileAreCountedAndNamed) {
  std::ofstream(scratch.Path() / "other.xml") << vuTest::TrackingFile(
      "<MULTI_TARGET><TARGET><TARGETNAME>Label</TARGETNAME><KEYFRAMEMANAGER>"
      "<KEYFRAME><NAME>left</NAME><IMAGE>left.bmp</IMAGE></KEYFRAME>"
      "<KEYFRAME><NAME>right</NAME><IMAGE>right.bmp</IMAGE></KEYFRAME>"
      "</KEYFRAMEMANAGER></TARGET></MULTI_TARGET>");
  const std::string file = (scratch.Path() / "other.xml").string();
  struct Case {
    std::string command;
    const char* answer;
  } cases[] = {
      {"GetNbKeyframeFromFile;" + file + ";0", "2"},
      {"GetNbKeyframeFromFile;" + file + ";1", "0"},
      {"GetNbKeyframeFromFile;missing.xml;0", "0"},
      {"GetNameKeyframeLoaded;" + file + ";0;1", "right"},
      {"GetNameKeyframeLoaded;" + file + ";0;2", ""},
      {"GetNameKeyframeLoaded;" + file + ";1;0", ""},
      {"GetNameKeyframeLoaded;missing.xml;0;0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, Get(c.command)) << c.command;
}

}  // namespace
