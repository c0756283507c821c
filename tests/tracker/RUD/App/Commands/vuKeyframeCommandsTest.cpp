/*
 * Drives the keyframe commands of a tracking application, as command strings and as direct calls,
 * and checks their effect on two views of the same keyframes: the descriptors in the target's
 * configuration section and the keyframes held by the running tracker of object 0. The fixture
 * fills the section and then starts the application, which leaves three described keyframes but
 * two running ones. Tests change state through `app`, then read the section through `Desc` and the
 * tracker through `Running`. Indices count from zero in section order, so a removal or swap
 * changes what later indices mean. Several tables accumulate: a row's expected values include the
 * effect of the rows before it.
 */
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/core/types_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/Configuration/vuPathManager.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuTestCamera.h"
#include "tests/tracker/RUD/App/Commands/vuCommandTestSupport.h"
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"
#include "tracker/RUD/App/Commands/vuKeyframeCommands.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "vuLogCapture.h"

namespace {

// One planar target, "Poster" (200 x 100), with three keyframes: "Front";
// "Side", its only pointing keyframe; "Back", an inactive
// auto-initialisation keyframe.
class KeyframeCommands : public vuTest::TrackingCommandTest {
 protected:
  // The flags are written before Start, so the application starts from a section that already
  // holds them. Changing them after Start would test a different path, the one the set commands
  // take.
  void SetUp() override {
    AddTarget("Poster", VU_TARGET_PLANAR, 200, 100);
    for (const char* name : {"Front", "Side", "Back"}) AddKeyframe(0, name);
    Desc(1).pointing->IsPointingDetectionKeyframe = true;
    Desc(1).pointing->Keyframe = "Side";
    // This flag is what keeps "Back" out of the running keyframes: three are described, two run.
    Desc(2).detectorParams->IsAutoInitKeyframe = true;
    Desc(2).active = false;
    Start();
  }

  // The helpers look their object up again on each call instead of keeping a pointer, so after a
  // removal or swap Desc(1) refers to whatever keyframe now sits at index 1.
  vucTargetConfig* Target() { return Targets()->GetTarget(0); }
  vucKeyframeManagerConfig* Keyframes() { return Target()->GetKeyframeManager(); }
  vusKeyframeDesc& Desc(int k) { return *Keyframes()->GetKeyframeDesc(k); }
  // Nothing is checked for null along this chain, so it needs a started application with at least
  // one object.
  vucRUD_KeyframesManager* Running() {
    return app.GetTrackingManager()->GetObject(0)->GetKeyframesManager();
  }
};

// A bad index is not answered the same way everywhere: GetKeyframeName says "error", the counting
// and flag queries answer an empty text, and ChangeDisplayedKeyframe answers "False". The pointing
// name query takes an index among the pointing keyframes, not a section index, so its index 0
// gives "Side" although that keyframe is number 1 in the section.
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
  // The command is streamed into the message because the rows share this one line, and a failure
  // would otherwise not tell which row it came from.
  for (const Case& c : cases) EXPECT_EQ(c.answer, Get(c.command)) << c.command;
}

TEST_F(KeyframeCommands, DisplayedKeyframeIsFittedToTheTargetCameraAndShownAtTheProcessingSize) {
  // The section's camera: the keyframes' camera at half the size.
  Keyframes()->SetCameraRecord(vuTest::Pinhole(160, 120, 200, 200, 80, 60));
  // This pointer is taken once and read again after the command, so the test also requires that
  // the rebuild works in place and leaves the running keyframe at the same address.
  vucRUD_Keyframe* front = Running()->GetKeyframe(0);
  ASSERT_NE(nullptr, front);
  // Still the full width: changing the section's camera record does not by itself touch a keyframe
  // that is already running.
  ASSERT_EQ(320, front->GetImage()->width);
  // Marks the running keyframe, so that the check after the command can show whether the rebuild
  // carried the kind over.
  front->kind = VU_KEYFRAME_ONLINE;
  EXPECT_EQ("True", Get("ChangeDisplayedKeyframe;0;0")) << "no view: the keyframe is still fitted";
  // The running keyframe made from it is built again from the fitted copy, keeping its kind.
  EXPECT_EQ(160, front->GetImage()->width);
  EXPECT_EQ(120, front->GetImage()->height);
  EXPECT_EQ(VU_KEYFRAME_ONLINE, front->kind);
  EXPECT_EQ(320, Desc(0).GetImage()->width) << "the section keeps its own image";

  // Up to here there was no view to draw into. With one in place, the same command must also hand
  // over an image and a camera.
  app.GetViewState().debugView = std::make_unique<vucRUD_DebugView>();
  vucRUD_DebugView& view = *app.GetViewState().debugView;
  EXPECT_EQ("True", Get("ChangeDisplayedKeyframe;0;1"));
  const IplImage* shown = view.GetEditingImage();
  ASSERT_NE(nullptr, shown);
  EXPECT_EQ(320, shown->width);
  EXPECT_EQ(240, shown->height);
  // The keyframe's picture, through the half-size camera.
  cv::Mat half, expected;
  // The picture is shrunk to 160 x 120 and enlarged to 320 x 240 again because the shown image
  // went through the same loss of detail. Comparing with the untouched original would fail on fine
  // structure.
  cv::resize(image, half, cv::Size(160, 120), 0, 0, cv::INTER_LINEAR);
  cv::resize(half, expected, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
  // NORM_INF is the largest difference of a single pixel, so the limit allows one grey level of
  // rounding per pixel and nothing more.
  EXPECT_LE(cv::norm(cv::cvarrToMat(shown), expected, cv::NORM_INF), 1.0);
  // The view camera: the keyframe's camera at the processing size, and its pose.
  EXPECT_EQ(320, view.GetCamera().width);
  // The section's camera has a focal length of 200 at width 160. Shown at width 320 it is scaled
  // by 320 / 160 = 2, which gives 400. The distance of 500 belongs to the pose and does not scale.
  EXPECT_DOUBLE_EQ(400.0, view.GetCamera().fx);
  EXPECT_DOUBLE_EQ(500.0, view.GetCamera().T[2]);

  // An index at the count changes nothing.
  EXPECT_EQ("False", Get("ChangeDisplayedKeyframe;0;3"));
  // The pointers are compared, not the pixels: a refused command must leave the very same image in
  // the view.
  EXPECT_EQ(shown, view.GetEditingImage());
}

// Set commands give the test no answer to look at, so a refusal is recognised by the keyframe
// count staying at 3.
TEST_F(KeyframeCommands, RemoveKeyframeDeletesOneSectionAndRefusesBadIndices) {
  const char* refused[] = {"RemoveKeyframe;0;3", "RemoveKeyframe;0;-1", "RemoveKeyframe;1;0",
                           "RemoveKeyframe;0;x"};
  for (const char* command : refused) {
    app.ExecuteSetCommand(command);
    EXPECT_EQ(3, Keyframes()->GetKeyframeCount()) << command;
  }
  app.ExecuteSetCommand("RemoveKeyframe;0;1");
  // Stops the test here on a wrong count, because Desc dereferences the entry it looks up. After
  // the removal "Back" has moved from index 2 to index 1.
  ASSERT_EQ(2, Keyframes()->GetKeyframeCount());
  EXPECT_EQ("Front", Desc(0).name);
  EXPECT_EQ("Back", Desc(1).name);
  // "Side" was the one pointing keyframe, so deleting it takes the pointing count from 1 to 0.
  EXPECT_EQ("0", Get("GetNbKeyframeUseToPointingDetection;0"));
}

// Mode 1 mirrors the columns, 2 the rows and 3 both. On the 320 x 240 image, x = 10 comes from 319
// - 10 = 309 and y = 20 from 239 - 20 = 219. The last row works on keyframe 0 as the first row
// left it, so it still expects 309 even though mode 7 moves no pixel.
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
    // Mat::at takes the row first, so the pixel (10, 20) is read as at(20, 10) and the source as
    // (fromY, fromX).
    EXPECT_EQ(image.at<uint8_t>(c.fromY, c.fromX), flipped.at<uint8_t>(20, 10)) << c.command;
    EXPECT_NEAR(500.0, desc.translation[2], 1.0) << c.command;  // same distance
  }
  const char* refused[] = {"KeyframeFlip;0;3;1", "KeyframeFlip;1;0;1", "KeyframeFlip;0;0;"};
  for (const char* command : refused) app.ExecuteSetCommand(command);
  // Two suffixes come from the table above. A third one would mean that the command with the empty
  // mode field had been carried out.
  EXPECT_EQ("Front_flip_flip", Desc(0).name);
}

// The limit for the index is a count, here 3 - 1 = 2, and not a test of the keyframe itself. The
// rows also show that "TRUE" is read regardless of case, while a word that is no boolean leaves
// the flag as it was.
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
  // All three flags are compared after each row, so a command that hits the wrong keyframe is
  // noticed too. "Front" goes off in the first row and stays off until the last row switches it on
  // again.
  for (const Case& c : cases) {
    app.ExecuteSetCommand(c.command);
    EXPECT_EQ(c.front, Desc(0).active) << c.command;
    EXPECT_EQ(c.side, Desc(1).active) << c.command;
    EXPECT_EQ(c.back, Desc(2).active) << c.command;
  }
}

// The detection switches are raised even when the command clears the keyframe's flag. They depend
// on the keyframe being found, not on the value that is set.
TEST_F(KeyframeCommands, AutoInitKeyframeAlwaysTurnsObjectDetectionOn) {
  // A reference into the section, so the later checks read what the commands wrote without
  // fetching the record again.
  vusRUD_AutoInitializationRecord& autoInit = Target()->GetAutoInitialization()->GetRecord();
  autoInit.useObjectDetectionForAutoInit = false;
  autoInit.generateTranslatedKeyframe = false;
  app.ExecuteSetCommand("SetAutoInitKeyframe;false;0;2");
  EXPECT_FALSE(Desc(2).detectorParams->IsAutoInitKeyframe);
  // The detector's object name is filled from the keyframe's name here as well, although the flag
  // has just been taken away.
  EXPECT_EQ("Back", Desc(2).detectorParams->objectName);
  EXPECT_TRUE(autoInit.useObjectDetectionForAutoInit);
  EXPECT_TRUE(autoInit.generateTranslatedKeyframe);

  app.ExecuteSetCommand("SetAutoInitKeyframe;true;0;0");
  EXPECT_TRUE(Desc(0).detectorParams->IsAutoInitKeyframe);
  EXPECT_EQ("Front", Desc(0).detectorParams->objectName);

  // Cleared again first: left at true from the commands above, the switch could not show whether
  // the refused command had touched it.
  autoInit.useObjectDetectionForAutoInit = false;
  app.ExecuteSetCommand("SetAutoInitKeyframe;true;0;3");  // no such keyframe
  EXPECT_FALSE(autoInit.useObjectDetectionForAutoInit);
}

// The target's switches follow the number of pointing keyframes. Losing the last one clears both
// pointing detection and its debug mode, while gaining one sets pointing detection alone.
TEST_F(KeyframeCommands, PointingKeyframeFlagsFollowTheTargetsOnlyPointingKeyframe) {
  vusRUD_PointingDetectionRecord& pointing = Target()->GetPointingDetection()->GetRecord();
  pointing.usePointingDetection = true;
  // Switched on by hand so that its clearing by the next command can be seen.
  pointing.ptDetDebugMode = true;
  app.ExecuteSetCommand("SetPointingDetectionKeyframe;false;0;1");
  EXPECT_FALSE(Desc(1).IsPointingKeyframe());
  EXPECT_FALSE(pointing.usePointingDetection);
  EXPECT_FALSE(pointing.ptDetDebugMode);

  app.ExecuteSetCommand("SetPointingDetectionKeyframe;true;0;0");
  EXPECT_TRUE(Desc(0).IsPointingKeyframe());
  EXPECT_EQ("Front", Desc(0).pointing->Keyframe);
  EXPECT_TRUE(pointing.usePointingDetection);
  // Debug mode was cleared along with the last pointing keyframe and does not come back when a new
  // one is set.
  EXPECT_FALSE(pointing.ptDetDebugMode);

  // Two pointing keyframes: dropping one leaves the target's switches alone.
  app.ExecuteSetCommand("SetPointingDetectionKeyframe;true;0;2");
  app.ExecuteSetCommand("SetPointingDetectionKeyframe;false;0;0");
  EXPECT_FALSE(Desc(0).IsPointingKeyframe());
  EXPECT_TRUE(pointing.usePointingDetection);
  // Keyframe 0 has been dropped and keyframe 2 remains, so "Back" is now number 0 among the
  // pointing keyframes.
  EXPECT_EQ("1", Get("GetNbKeyframeUseToPointingDetection;0"));
  EXPECT_EQ("Back", Get("GetKeyframeNameUseToPointingDetection;0;0"));
}

// Counting and naming need no more than the XML: this test writes none of the images the files
// mention. A missing file or target counts as 0 keyframes and gives an empty name.
TEST_F(KeyframeCommands, KeyframesOfAnotherFileAreCountedAndNamed) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before a command opens it.
  std::ofstream(scratch.Path() / "other.xml") << vuTest::TrackingFile(
      "<MULTI_TARGET><TARGET><TARGETNAME>Label</TARGETNAME><KEYFRAMEMANAGER>"
      "<KEYFRAME><NAME>left</NAME><IMAGE>left.bmp</IMAGE></KEYFRAME>"
      "<KEYFRAME><NAME>right</NAME><IMAGE>right.bmp</IMAGE></KEYFRAME>"
      "</KEYFRAMEMANAGER></TARGET></MULTI_TARGET>");
  const std::string file = (scratch.Path() / "other.xml").string();
  // Its reading stops at the second target's unknown type, after the first.
  std::ofstream(scratch.Path() / "torn.xml") << vuTest::TrackingFile(
      "<MULTI_TARGET><TARGET><TARGETNAME>Label</TARGETNAME><KEYFRAMEMANAGER>"
      "<KEYFRAME><NAME>left</NAME><IMAGE>left.bmp</IMAGE></KEYFRAME>"
      "</KEYFRAMEMANAGER></TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>ROUND_TARGET"
      "</TARGETTYPE></TARGET_TRACKING></TARGET></MULTI_TARGET>");
  const std::string torn = (scratch.Path() / "torn.xml").string();
  // The commands are std::string here because they contain paths that are known only at run time.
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
      {"GetNbKeyframeFromFile;" + torn + ";0", "1"},
      {"GetNameKeyframeLoaded;" + torn + ";0;0", "left"},
  };
  // For the torn file, the target read before the error is kept: its one keyframe is still counted
  // and named.
  for (const Case& c : cases) EXPECT_EQ(c.answer, Get(c.command)) << c.command;
}

TEST_F(KeyframeCommands, RunningKeyframesOfTheFirstObjectAreDescribed) {
  // The auto-initialisation keyframe is not among the running ones.
  ASSERT_EQ(2, Running()->GetKeyframeCount());
  // The selection is set by hand so that the expected index does not depend on what the tracker
  // would choose.
  Running()->GetSelection().selected = 1;
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"getUsedKeyframesNb", "2"},
      {"getUsedKeyframeIndex", "1"},
      {"getKeyframeNameAmongstSelectedKeyframes;1", "Side"},
      {"getKeyframeNameAmongstSelectedKeyframes;2", ""},
      {"getKeyframeNameAmongstSelectedKeyframes;-1", ""},
      {"getKeyframeActivation;0", "True"},
      {"getKeyframeActivation;2", "False"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, Get(c.command)) << c.command;

  TrackingApp bare;  // no tracking manager
  const char* bareCases[][2] = {{"getUsedKeyframesNb", "0"}, {"getUsedKeyframeIndex", "0"},
                                {"getKeyframeNameAmongstSelectedKeyframes;0", ""},
                                {"getKeyframeActivation;0", "False"}};
  for (const auto& c : bareCases) {
    // The answer starts with a marker text. Some commands are expected to answer nothing, and an
    // empty start value could not show whether they had written it.
    std::string answer = "unchanged";
    bare.ExecuteGetCommand(c[0], answer);
    EXPECT_EQ(c[1], answer) << c[0];
  }
}

// Each command changes its own kind of keyframe and leaves the other two. Any number other than
// zero, such as 5, means on, and "none" is not a number, so the online switch keeps its value. The
// first row also shows that the offline and handmade kinds are on from the start.
TEST_F(KeyframeCommands, InitialisationKindsAndActivationReachTheRunningKeyframes) {
  const vusRUD_KeyframesSettings& settings = Running()->GetSettings();
  struct Case {
    const char* command;
    bool offline, handmade, online;
  } cases[] = {
      {"initWithOnlineKfs;5", true, true, true},
      {"initWithOfflineKfs;0", false, true, true},
      {"initWithHandmadeOnlineKfs;0", false, false, true},
      {"initWithOnlineKfs;none", false, false, true},
      {"initWithOnlineKfs;0", false, false, false},
  };
  for (const Case& c : cases) {
    app.ExecuteSetCommand(c.command);
    EXPECT_EQ(c.offline, settings.initWithOffline) << c.command;
    EXPECT_EQ(c.handmade, settings.initWithHandmade) << c.command;
    EXPECT_EQ(c.online, settings.initWithOnline) << c.command;
  }
  // The section's flag and the running keyframe's flag are separate values, so both are checked
  // after one command, and the neighbour must stay active.
  app.ExecuteSetCommand("SetKeyframeActivate;false;0;1");
  EXPECT_FALSE(Desc(1).active);
  EXPECT_EQ("False", Get("getKeyframeActivation;1"));
  EXPECT_EQ("True", Get("getKeyframeActivation;0"));
}

TEST_F(KeyframeCommands, KeyframeFlipMirrorsTheRunningKeyframeToo) {
  // cvarrToMat only wraps the pixels of the IplImage. The clone is needed because the flip changes
  // the running keyframe, and a plain wrapper would no longer show the old picture.
  const cv::Mat before = cv::cvarrToMat(Running()->GetKeyframe(0)->GetImage()).clone();
  app.ExecuteSetCommand("KeyframeFlip;0;0;1");
  const cv::Mat after = cv::cvarrToMat(Running()->GetKeyframe(0)->GetImage());
  ASSERT_EQ(before.size(), after.size());
  // Column x must hold what was in column cols - 1 - x. At a width of 320, column 17 is compared
  // with the former column 302.
  for (int x : {0, 17, 200}) EXPECT_EQ(before.at<uint8_t>(30, before.cols - 1 - x), after.at<uint8_t>(30, x)) << x;
}

TEST_F(KeyframeCommands, AddKeyframeTakesTheCurrentFrameIntoBothViews) {
  cv::Mat frame;
  // The frame is a mirrored copy of the fixture's image, so it can be told apart from the picture
  // the existing keyframes were made with.
  cv::flip(image, frame, 1);
  // Process receives a bare pointer without a row stride, so the rows must follow each other
  // without padding.
  ASSERT_TRUE(frame.isContinuous());
  app.Process(frame.data);
  const int32_t running = Running()->GetKeyframeCount();
  app.ExecuteSetCommand("AddKeyframe;0;Front2;false");
  ASSERT_EQ(4, Keyframes()->GetKeyframeCount());
  EXPECT_EQ("Front2", Desc(3).name);
  EXPECT_EQ("Front2.bmp", Keyframes()->GetKeyframe(3)->GetImageName());
  ASSERT_NE(nullptr, Desc(3).GetImage());
  EXPECT_EQ(frame.at<uint8_t>(40, 50), cv::cvarrToMat(Desc(3).GetImage()).at<uint8_t>(40, 50));
  // The new keyframe is not an auto-initialisation keyframe, so it joins the running ones as well
  // as the section.
  EXPECT_EQ(running + 1, Running()->GetKeyframeCount());

  const char* refused[] = {"AddKeyframe;1;Other;false", "AddKeyframe;-1;Other;false",
                           "AddKeyframe;x;Other;false"};
  for (const char* command : refused) app.ExecuteSetCommand(command);
  EXPECT_EQ(4, Keyframes()->GetKeyframeCount());
}

// Setting the flag trains the detectors of all auto-initialisation keyframes again, not just the
// one named in the command, and the file is written to the context's folder for them.
TEST_F(KeyframeCommands, AutoInitKeyframeSavesClassifiersIntoTheAutoInitialisationFolder) {
  app.ExecuteSetCommand("SetObjectType;0;0");  // planar, auto-initialised
  app.ExecuteSetCommand("SetAutoInitKeyframe;false;0;0");
  // Clearing the flag on "Front" saves nothing, even though "Back" still has its own.
  EXPECT_TRUE(vuTest::SavedClassifiers().empty());
  // Before the context has a folder of its own: the working folder.
  app.ExecuteSetCommand("SetAutoInitKeyframe;true;0;0");
  ASSERT_EQ(2u, vuTest::SavedClassifiers().size());  // Front and Back train a detector each
  EXPECT_EQ("./card_model.jpg.classifier", vuTest::SavedClassifiers()[0]);

  vucPathManager* paths = app.GetContext().GetPathManager();
  // The base is given as the path of a file, and the expected output lies in that file's folder.
  // ResolveAll has to follow, so that the folder paths are worked out from the new base.
  ASSERT_TRUE(paths->SetBaseDirectory((scratch.Path() / "tracker.xml").string()));
  paths->ResolveAll();
  // Emptied so that entry 0 below belongs to the second command and not to the first.
  vuTest::SavedClassifiers().clear();
  app.ExecuteSetCommand("SetAutoInitKeyframe;true;0;2");
  // "Back" already had the flag, yet setting it again still saves two classifiers.
  ASSERT_EQ(2u, vuTest::SavedClassifiers().size());
  EXPECT_EQ(scratch.Path().string() + "/card_model.jpg.classifier",
            vuTest::SavedClassifiers()[0]);
}

// The answers for a missing target differ: the counts give -1, which keeps "no target" apart from
// "no keyframes", while the yes or no questions give false.
TEST_F(KeyframeCommands, KeyframeOperationsDescribeBothViews) {
  Running()->GetSelection().selected = 1;
  struct Case {
    const char* what;
    // One wide integer type holds counts, indices and booleans alike, with true stored as 1. The
    // calls run while the table is being filled, before the first comparison.
    int64_t got, expected;
  } cases[] = {
      {"keyframe count", app.GetKeyframeCount(0), 3},
      {"keyframe count, no target", app.GetKeyframeCount(1), -1},
      {"auto-initialisation count", app.GetAutoInitKeyframeCount(0), 1},
      {"auto-initialisation count, no target", app.GetAutoInitKeyframeCount(-1), -1},
      {"pointing keyframe", app.IsPointingKeyframe(0, 1), 1},
      {"not a pointing keyframe", app.IsPointingKeyframe(0, 0), 0},
      {"pointing keyframe, no keyframe", app.IsPointingKeyframe(0, 3), 0},
      {"has a pointing keyframe", app.HasPointingKeyframe(0), 1},
      {"has a pointing keyframe, no target", app.HasPointingKeyframe(1), 0},
      {"running keyframes", app.GetUsedKeyframeCount(), 2},
      {"selected keyframe", app.GetUsedKeyframeIndex(), 1},
      {"running keyframe active", app.IsUsedKeyframeActive(0), 1},
      {"running keyframe, none", app.IsUsedKeyframeActive(2), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.got) << c.what;
  // This index counts among the auto-initialisation keyframes, so 0 means "Back", which is number
  // 2 in the section.
  EXPECT_EQ("Back", app.GetAutoInitKeyframeName(0, 0));
  EXPECT_EQ("", app.GetAutoInitKeyframeName(0, 1));

  TrackingApp bare;  // no tracking manager
  EXPECT_EQ(0, bare.GetUsedKeyframeIndex());
  EXPECT_EQ(0, bare.GetUsedKeyframeCount());
  EXPECT_FALSE(bare.IsUsedKeyframeActive(0));
  EXPECT_EQ(-1, bare.GetKeyframeCount(0));
}

TEST_F(KeyframeCommands, KeyframesAreRenamedSwappedAndRemoved) {
  // Renaming also renames the image file to match, as the next checks show. The free functions
  // further down take the same arguments as text separated by semicolons, and do nothing when an
  // index cannot be read.
  EXPECT_TRUE(app.RenameKeyframe(0, 0, "Door"));
  EXPECT_EQ("Door", Desc(0).name);
  EXPECT_EQ("Door.bmp", Keyframes()->GetKeyframe(0)->GetImageName());
  EXPECT_FALSE(app.RenameKeyframe(0, 3, "None"));
  RenameKeyframe("0;0;Gate", app);
  EXPECT_EQ("Gate.bmp", Keyframes()->GetKeyframe(0)->GetImageName());
  RenameKeyframe("0;x;Wall", app);
  EXPECT_EQ("Gate", Desc(0).name);

  // After the two indices, the first flag sets whether the keyframe is active and the third
  // whether it is a pointing keyframe.
  SetKeyframeFlags("0;0;false;false;true", app);
  EXPECT_FALSE(Desc(0).active);
  EXPECT_TRUE(Desc(0).IsPointingKeyframe());
  EXPECT_FALSE(Running()->GetKeyframe(0)->active) << "object 0 configured again";
  SetKeyframeFlags("0;0;true;true", app);  // a flag missing: nothing
  EXPECT_FALSE(Desc(0).active);

  EXPECT_TRUE(app.SwapKeyframes(0, 0, 1));
  EXPECT_EQ("Side", Desc(0).name);
  EXPECT_EQ("Gate", Desc(1).name);
  EXPECT_FALSE(app.SwapKeyframes(0, 0, 3));
  // The first call removes "Back" at index 2. The same index then equals the count, so the second
  // call is refused.
  EXPECT_TRUE(app.RemoveKeyframe(0, 2));
  EXPECT_FALSE(app.RemoveKeyframe(0, 2));
  EXPECT_EQ(2, Keyframes()->GetKeyframeCount());

  // Only the keyframes of 3D model targets go.
  EXPECT_EQ(0, app.RemoveClassicTargetKeyframes());
  EXPECT_EQ(2, Keyframes()->GetKeyframeCount());
  // The type is changed directly in the section. The returned number is that of the removed
  // keyframes, here the two that were left.
  Tracking(0).targetType = VU_TARGET_CLASSIC_3D;
  EXPECT_EQ(2, app.RemoveClassicTargetKeyframes());
  EXPECT_EQ(0, Keyframes()->GetKeyframeCount());
}

TEST_F(KeyframeCommands, RotateKeyframeTurnsImageAndPoseAQuarterTurn) {
  ASSERT_TRUE(app.RotateKeyframe(0, 0));
  const vusKeyframeDesc& desc = Desc(0);
  EXPECT_EQ("Front_r_PI_2", desc.name);
  EXPECT_EQ("Front_r_PI_2", Running()->GetKeyframe(0)->name) << "object 0 configured again";
  // Clockwise as shown about (159.5, 119.5): (x, y) comes from (x' , y') with
  // x' = 159.5 + (y - 119.5), y' = 119.5 - (x - 159.5).
  const cv::Mat turned = cv::cvarrToMat(desc.GetImage());
  // The image keeps its 320 x 240 size instead of swapping width and height, so parts of the
  // turned picture fall outside and some corners have no source pixel.
  ASSERT_EQ(image.size(), turned.size());
  // For (100, 100) the formula gives x' = 159.5 - 19.5 = 140 and y' = 119.5 + 59.5 = 179, read as
  // at(179, 140).
  EXPECT_EQ(image.at<uint8_t>(179, 140), turned.at<uint8_t>(100, 100));
  EXPECT_EQ(image.at<uint8_t>(139, 100), turned.at<uint8_t>(60, 140));
  // For (5, 5) y' is 119.5 + 154.5 = 274, below the last row 239, so the pixel stays 0.
  EXPECT_EQ(0, turned.at<uint8_t>(5, 5)) << "a corner the turn leaves empty";
  // Seen head-on at the same distance, the plane's x axis now runs down the image.
  EXPECT_NEAR(500.0, desc.translation[2], 1.0);
  EXPECT_NEAR(0.0, desc.rotation[0], 0.02);
  // Element 3 is the second row, first column of the 3 x 3 matrix, the share of the plane's x axis
  // in the image's downward direction. The absolute value accepts either sign.
  EXPECT_NEAR(1.0, std::fabs(desc.rotation[3]), 0.02);
  EXPECT_NEAR(1.0, std::fabs(desc.rotation[8]), 0.02);

  EXPECT_FALSE(app.RotateKeyframe(0, 3));
  EXPECT_FALSE(app.RotateKeyframe(1, 0));
  // Without an image there is nothing to turn, and the name must then stay free of the suffix.
  Desc(1).ReleaseImage();
  EXPECT_FALSE(app.RotateKeyframe(0, 1));
  EXPECT_EQ("Side", Desc(1).name);
}

TEST_F(KeyframeCommands, KeyframesAreAddedFromAnImageAnotherFileAndAFolder) {
  vuLogCapture log;
  const double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double translation[3] = {0, 0, 400};
  // The header shares its pixels with the fixture's image and copies nothing, so it is valid only
  // as long as that image is.
  IplImage view = cvIplImage(image);
  const int32_t running = Running()->GetKeyframeCount();
  // On success the call returns the index of the new keyframe, here 3 behind the three existing
  // ones.
  EXPECT_EQ(3, app.AddKeyframeFromImage(0, "Extra", &view, rotation, translation));
  EXPECT_EQ("Extra.bmp", Keyframes()->GetKeyframe(3)->GetImageName());
  EXPECT_DOUBLE_EQ(400.0, Desc(3).translation[2]);
  EXPECT_EQ(running + 1, Running()->GetKeyframeCount()) << "object 0 configured again";
  EXPECT_EQ(VU_ADD_KEYFRAME_NO_IMAGE, app.AddKeyframeFromImage(0, "None", nullptr, rotation, translation));
  // EXPECT_GT(0, x) asks for a value below zero, so this expects an error code and not an index.
  EXPECT_GT(0, app.AddKeyframeFromImage(1, "Extra", &view, rotation, translation));
  EXPECT_EQ(4, Keyframes()->GetKeyframeCount());

  // Another tracking file: the image beside it; "right" has none (message 111).
  const std::filesystem::path other = scratch.Path() / "other";
  std::filesystem::create_directories(other);
  std::ofstream(other / "other.xml") << vuTest::TrackingFile(
      "<MULTI_TARGET><TARGET><TARGETNAME>Label</TARGETNAME><KEYFRAMEMANAGER>"
      "<KEYFRAME><NAME>left</NAME><IMAGE>left.bmp</IMAGE></KEYFRAME>"
      "<KEYFRAME><NAME>right</NAME><IMAGE>right.bmp</IMAGE></KEYFRAME>"
      "</KEYFRAMEMANAGER></TARGET></MULTI_TARGET>");
  // One uniform grey value per file lets a single pixel tell which file was loaded. The variants
  // below add 1, 2, 3 or 10 to it.
  cv::Mat left(240, 320, CV_8UC1, cv::Scalar(77));
  ASSERT_TRUE(cv::imwrite((other / "left.bmp").string(), left));
  const std::string file = (other / "other.xml").string();
  EXPECT_EQ(4, app.AddKeyframeFromFile(0, file, 0, 0));
  EXPECT_EQ("left", Desc(4).name);
  ASSERT_NE(nullptr, Desc(4).GetImage());
  EXPECT_EQ(77, cv::cvarrToMat(Desc(4).GetImage()).at<uint8_t>(10, 10));
  EXPECT_EQ(-1, app.AddKeyframeFromFile(0, file, 0, 1));
  EXPECT_TRUE(log.Contains("Cannot load the keyframe image '" + (other / "right.bmp").string() + "'"));
  EXPECT_EQ(-1, app.AddKeyframeFromFile(0, file, 1, 0));
  EXPECT_EQ(5, Keyframes()->GetKeyframeCount());

  // A keyframe's own image read from beside a context file.
  EXPECT_FALSE(app.ReadKeyframeImage(0, 0, (other / "tracker.xml").string()));
  // The image is looked for in the folder of the given file under the keyframe's own image name.
  // That context file is not written by this test.
  EXPECT_TRUE(log.Contains("Cannot load the keyframe image '" + (other / "Front.bmp").string() + "'"));
  ASSERT_TRUE(cv::imwrite((other / "Front.bmp").string(), left + 10));
  EXPECT_TRUE(app.ReadKeyframeImage(0, 0, (other / "tracker.xml").string()));
  EXPECT_EQ(87, cv::cvarrToMat(Desc(0).GetImage()).at<uint8_t>(10, 10));

  // A file whose PATH section names a keyframe folder: the images are there.
  const std::filesystem::path named = other / "named";
  std::filesystem::create_directories(named / "pictures");
  std::ofstream(named / "named.xml") << vuTest::TrackingFile(
      "<PATH><KEYFRAME_PATH>./pictures/</KEYFRAME_PATH></PATH>"
      "<MULTI_TARGET><TARGET><TARGETNAME>Label</TARGETNAME><KEYFRAMEMANAGER>"
      "<KEYFRAME><NAME>left</NAME><IMAGE>left.bmp</IMAGE></KEYFRAME>"
      "</KEYFRAMEMANAGER></TARGET></MULTI_TARGET>");
  // The two copies of left.bmp differ by one level: 78 beside the XML file and 79 in the named
  // folder. The 79 read further down shows that the named folder is used.
  ASSERT_TRUE(cv::imwrite((named / "left.bmp").string(), left + 1));
  ASSERT_TRUE(cv::imwrite((named / "pictures" / "left.bmp").string(), left + 2));
  ASSERT_TRUE(cv::imwrite((named / "pictures" / "Front.bmp").string(), left + 3));
  EXPECT_TRUE(app.ReadKeyframeImage(0, 0, (named / "named.xml").string()));
  EXPECT_EQ(80, cv::cvarrToMat(Desc(0).GetImage()).at<uint8_t>(10, 10));
  EXPECT_EQ(5, app.AddKeyframeFromFile(0, (named / "named.xml").string(), 0, 0));
  EXPECT_EQ(79, cv::cvarrToMat(Desc(5).GetImage()).at<uint8_t>(10, 10));
  // Takes the keyframe away again, so that the ones from the image folder start at index 5.
  ASSERT_TRUE(app.RemoveKeyframe(0, 5));

  // Auto-initialisation keyframes from the images of a folder.
  const std::filesystem::path images = scratch.Path() / "images";
  std::filesystem::create_directories(images);
  // The files are written out of name order, yet the keyframes must come out as "a" and then "b".
  // The .png file is not taken.
  for (const char* name : {"b.jpg", "a.bmp", "c.png"})
    ASSERT_TRUE(cv::imwrite((images / name).string(), left));
  std::ofstream(images / "d.txt") << "not an image";
  std::ofstream(images / "e.jpg") << "not an image either";
  {
    // An image of the folder that does not load: standard error only.
    vuLogCapture folderLog;
    vuConsoleCapture console;
    EXPECT_EQ(2, app.AddAutoInitKeyframesFromFolder(0, images.string()));
    EXPECT_NE(std::string::npos,
              console.Error().find("Cannot load the keyframe image '" +
                                   (images / "e.jpg").string() + "'\n"))
        << console.Error();
    EXPECT_FALSE(folderLog.Contains("Cannot load")) << folderLog.Text();
  }
  ASSERT_EQ(7, Keyframes()->GetKeyframeCount());
  const char* names[] = {"a", "b"};
  for (int n = 0; n < 2; ++n) {
    const vusKeyframeDesc& added = Desc(5 + n);
    EXPECT_EQ(names[n], added.name);
    EXPECT_TRUE(added.IsAutoInitKeyframe());
    EXPECT_EQ(VU_PLANAR_USE_ONLY_IMAGE, added.detectorParams->Method);
    EXPECT_EQ(names[n], added.detectorParams->objectName);
  }
  // "Back" plus the two keyframes made from the folder.
  EXPECT_EQ(3, app.GetAutoInitKeyframeCount(0));
  EXPECT_EQ(0, app.AddAutoInitKeyframesFromFolder(0, (scratch.Path() / "none").string()));
  EXPECT_EQ(0, app.AddAutoInitKeyframesFromFolder(1, images.string()));
}

TEST_F(KeyframeCommands, AddKeyframeCausesGoToStandardErrorOnly) {
  vuLogCapture log;
  vuConsoleCapture console;
  // A frame has already been processed here, but it does not stand in for a camera frame when high
  // quality is asked for.
  app.Process(image.data);
  // High quality on a planar target of a host-fed application: no camera frame.
  app.ExecuteSetCommand("AddKeyframe;0;Sharp;true");
  EXPECT_NE(std::string::npos, console.Error().find("No camera frame of the application's video input: keyframe 'Sharp'"));
  EXPECT_FALSE(log.Contains("No camera frame"));
}

}  // namespace
