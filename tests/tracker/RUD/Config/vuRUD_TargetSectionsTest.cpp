// Per-target tracking sections: the target list, the face section read under
// its other name, and enumerations read from a file.

#include <gtest/gtest.h>

#include <string>

#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tracker/RUD/Config/vuRUDBinder.h"
#include "tests/support/vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

using vuTest::TrackingFile;
using vuTest::TrackingTree;

// AddTarget returns the new target's index and raises the count by one from whatever it held: 3,
// 4, then 5. A null target gives -1 and leaves the count alone. The count is thus not the number
// of targets in the list, which is two here.
TEST(MultiTargetConfig, AddingAndRemovingTargetsKeepsTheCount) {
  TrackingTree tree;
  vusRUD_MultiTargetRecord& record = tree.multiTarget->GetRecord();
  record.nbMaxTargetToTrack = 3;
  EXPECT_EQ(tree.multiTarget->AddTarget(new vucTargetConfig()), 0);
  EXPECT_EQ(record.nbMaxTargetToTrack, 4);
  EXPECT_EQ(tree.multiTarget->AddTarget(new vucTargetConfig()), 1);
  EXPECT_EQ(tree.multiTarget->AddTarget(nullptr), -1);
  EXPECT_EQ(record.nbMaxTargetToTrack, 5);
  // Set below the two targets in the list: the first removal brings it to 0, and the second would
  // make it -1 without the lower bound.
  record.nbMaxTargetToTrack = 1;
  EXPECT_TRUE(tree.multiTarget->RemoveTarget(0));
  EXPECT_EQ(record.nbMaxTargetToTrack, 0);
  // Index 0 again: the remaining target has moved up to it. After this the list is empty, so the
  // third removal returns false and GetTarget gives null.
  EXPECT_TRUE(tree.multiTarget->RemoveTarget(0));
  EXPECT_EQ(record.nbMaxTargetToTrack, 0);  // never below 0
  EXPECT_FALSE(tree.multiTarget->RemoveTarget(0));
  EXPECT_EQ(tree.multiTarget->GetTarget(0), nullptr);
}

// A count or plane size below one is read as given; its cause goes to
// standard error only, with its file, line, key and value.
TEST(MultiTargetConfig, ACountOrSizeBelowOneIsNamedOnStandardErrorOnly) {
  struct Case {
    std::string text;
    const char* cause;
  } cases[] = {
      {"<MULTI_TARGET><NBMAXTARGETTOTRACK>-3</NBMAXTARGETTOTRACK></MULTI_TARGET>",
       "NBMAXTARGETTOTRACK in <MULTI_TARGET> is '-3', not a positive count"},
      {"<MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET</TARGETTYPE>"
       "<PLANEWIDTH>0</PLANEWIDTH></TARGET_TRACKING></TARGET></MULTI_TARGET>",
       "PLANEWIDTH in <TARGET_TRACKING> is '0', not a positive size"},
  };
  for (const Case& c : cases) {
    // A new tree for each case, and both captures in place before the load, so that they hold the
    // output of this load alone.
    TrackingTree tree;
    vuLogCapture log;
    vuConsoleCapture console;
    // The load succeeds: such a value is reported but not refused.
    ASSERT_TRUE(tree.Load(TrackingFile(c.text))) << c.cause;
    EXPECT_NE(console.Error().find(c.cause), std::string::npos) << console.Error();
    // The words "not a positive" occur in both causes, so one check covers the count and the size.
    EXPECT_FALSE(log.Contains("not a positive")) << log.Text();
  }
}

TEST(TargetConfig, ANewTargetHasItsChildrenInOrderAndNoName) {
  // Declared before the target, so this use of the registry lasts until the target has been
  // destroyed.
  vucRUDBinderRegistryUse registry;
  vucTargetConfig target;
  EXPECT_EQ(target.GetRecord().targetName, "");
  const char* const names[] = {"TARGET_TRACKING", "AUTO_INITIALIZATION", "FACE_DETECTOR",
                               "KEYFRAMEMANAGER", "INITIALIZATION",      "INTEREST_POINTS",
                               "CORRELATION",     "MINIMIZATION",        "MOVE_DETECTOR",
                               "POINTING_DETECTION", "KLTENGINE"};
  // Asserted rather than expected, since the loop below reads eleven children by index.
  ASSERT_EQ(target.GetChildCount(), 11);
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(target.GetChild(i)->GetName(), names[i]);
  // The default name comes from Reset, not from the constructor: empty before, "Target" after.
  target.Reset();
  EXPECT_EQ(target.GetRecord().targetName, "Target");
}

TEST(TargetConfig, TheFaceSectionReadsTheSameUnderEitherName) {
  // The same keys go into both files, so only the name of the enclosing element differs.
  const std::string keys =
      "<USEFACEDETECTOR>true</USEFACEDETECTOR><FACEHEADPOSXMAX>0x280</FACEHEADPOSXMAX>"
      "<FACEORIENTATIONMODE>EYE_TOWARD_FIXED_POINT</FACEORIENTATIONMODE>"
      "<INDICEPOINTFEATURE>points.txt</INDICEPOINTFEATURE>";
  TrackingTree a, b;
  ASSERT_TRUE(a.Load(TrackingFile("<MULTI_TARGET><TARGET><FACE_DETECTOR>" + keys +
                                  "</FACE_DETECTOR></TARGET></MULTI_TARGET>")));
  ASSERT_TRUE(b.Load(TrackingFile("<MULTI_TARGET><TARGET><FACE_TRACKING>" + keys +
                                  "</FACE_TRACKING></TARGET></MULTI_TARGET>")));
  // Checked first because the next line goes through GetTarget(0) without a test for null.
  ASSERT_EQ(b.multiTarget->GetChildCount(), 1);
  const vusRUD_FaceTrackingRecord& face = b.multiTarget->GetTarget(0)->GetFaceTracking()->GetRecord();
  EXPECT_TRUE(face.useFaceDetector);
  // 0x280 is read as hexadecimal: 2 * 256 + 8 * 16 = 640.
  EXPECT_EQ(face.faceHeadPosXMax, 640u);
  EXPECT_EQ(face.faceOrientationMode, VU_FACE_EYE_TOWARD_FIXED_POINT);
  EXPECT_EQ(face.indicePointFeature, "points.txt");
  // The values above were checked in b, the tree read under FACE_TRACKING; equality carries them
  // over to a, read under FACE_DETECTOR.
  EXPECT_TRUE(*a.multiTarget == *b.multiTarget);
}

// A value a tracking binder cannot take is warned of with its key and section
// and recorded: an enumeration name the table lacks fails the file's load; a
// bool word other than the four keeps the value and the load goes on.
TEST(TargetConfig, AnUnknownEnumerationNameFailsTheLoadABadBoolWordDoesNot) {
  // The first target is valid in every case, so the one refused value must come from the second.
  const std::string first =
      "<MULTI_TARGET><NBMAXTARGETTOTRACK>2</NBMAXTARGETTOTRACK>"
      "<TARGET><TARGETNAME>cube</TARGETNAME><TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET</TARGETTYPE>"
      "</TARGET_TRACKING></TARGET>";
  // An enumeration is taken by name only, so the number 3 is refused just as PANORAMA is. The bool
  // case places its bad word between two good keys, to show that reading goes on after it.
  const struct {
    const char* what;
    std::string second;  ///< the second target's TARGET_TRACKING keys
    bool loads;
    const char* key;
    const char* value;
  } cases[] = {
      {"a target type the table lacks", "<TARGETTYPE>PANORAMA</TARGETTYPE><MODEL>box.wrl</MODEL>",
       false, "TARGETTYPE", "PANORAMA"},
      {"a target type given as a number", "<TARGETTYPE>3</TARGETTYPE>", false, "TARGETTYPE", "3"},
      {"a bool word other than the four",
       "<TARGETTYPE>CLASSIC_3D_TARGET</TARGETTYPE><USEP3PRANSACKFPOSEEST>no</USEP3PRANSACKFPOSEEST>"
       "<MODEL>box.wrl</MODEL>",
       true, "USEP3PRANSACKFPOSEEST", "no"},
  };
  for (const auto& c : cases) {
    TrackingTree tree;
    // The list of refused values outlives the tree, so it is emptied before each load; otherwise
    // the size of 1 expected below would also count earlier cases.
    ClearRefusedValues();
    vuLogCapture log;
    EXPECT_EQ(tree.Load(TrackingFile(first + "<TARGET><TARGET_TRACKING>" + c.second +
                                     "</TARGET_TRACKING></TARGET></MULTI_TARGET>")),
              c.loads)
        << c.what;
    EXPECT_TRUE(log.Contains(std::string("The parameter '") + c.key + "' in section [TARGET_TRACKING]"))
        << c.what << "\n" << log.Text();
    // Stops the test if the list is empty, since its first entry is read next.
    ASSERT_EQ(RefusedValues().size(), 1u) << c.what;
    EXPECT_EQ(RefusedValues()[0].key, c.key) << c.what;
    EXPECT_EQ(RefusedValues()[0].text, c.value) << c.what;
    // The record is checked only for the load that goes through; a failed one has shown its
    // warning and its refused value by now.
    if (!c.loads) continue;
    ASSERT_EQ(tree.multiTarget->GetChildCount(), 2) << c.what;
    const vusRUD_TargetTrackingRecord& second =
        tree.multiTarget->GetTarget(1)->GetTargetTracking()->GetRecord();
    // The type stands before the refused word in the file and the model after it: both were taken.
    EXPECT_EQ(second.targetType, VU_TARGET_CLASSIC_3D) << c.what;
    EXPECT_TRUE(second.useP3PRansacKFPoseEst) << c.what;  // its default, kept
    EXPECT_EQ(second.model, "box.wrl") << c.what;
  }
  // Leaves no refused value of the last case behind for the tests that run afterwards.
  ClearRefusedValues();
}

}  // namespace
