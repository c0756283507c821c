// Per-target tracking sections: the target list, the face section read under
// its other name, and enumerations read from a file.

#include <gtest/gtest.h>

#include <string>

#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "vuLogCapture.h"

namespace {

using vuTest::TrackingFile;
using vuTest::TrackingTree;

TEST(MultiTargetConfig, AddingAndRemovingTargetsKeepsTheCount) {
  TrackingTree tree;
  vusRUD_MultiTargetRecord& record = tree.multiTarget->GetRecord();
  record.nbMaxTargetToTrack = 3;
  EXPECT_EQ(tree.multiTarget->AddTarget(new vucTargetConfig()), 0);
  EXPECT_EQ(record.nbMaxTargetToTrack, 4);
  EXPECT_EQ(tree.multiTarget->AddTarget(new vucTargetConfig()), 1);
  EXPECT_EQ(tree.multiTarget->AddTarget(nullptr), -1);
  EXPECT_EQ(record.nbMaxTargetToTrack, 5);
  record.nbMaxTargetToTrack = 1;
  EXPECT_TRUE(tree.multiTarget->RemoveTarget(0));
  EXPECT_EQ(record.nbMaxTargetToTrack, 0);
  EXPECT_TRUE(tree.multiTarget->RemoveTarget(0));
  EXPECT_EQ(record.nbMaxTargetToTrack, 0);  // never below 0
  EXPECT_FALSE(tree.multiTarget->RemoveTarget(0));
  EXPECT_EQ(tree.multiTarget->GetTarget(0), nullptr);
}

TEST(TargetConfig, ANewTargetHasItsChildrenInOrderAndNoName) {
  vucRUDBinderRegistryUse registry;
  vucTargetConfig target;
  EXPECT_EQ(target.GetRecord().targetName, "");
  const char* const names[] = {"TARGET_TRACKING", "AUTO_INITIALIZATION", "FACE_DETECTOR",
                               "KEYFRAMEMANAGER", "INITIALIZATION",      "INTEREST_POINTS",
                               "CORRELATION",     "MINIMIZATION",        "MOVE_DETECTOR",
                               "POINTING_DETECTION", "KLTENGINE"};
  ASSERT_EQ(target.GetChildCount(), 11);
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(target.GetChild(i)->GetName(), names[i]);
  target.Reset();
  EXPECT_EQ(target.GetRecord().targetName, "Target");
}

TEST(TargetConfig, TheFaceSectionReadsTheSameUnderEitherName) {
  const std::string keys =
      "<USEFACEDETECTOR>true</USEFACEDETECTOR><FACEHEADPOSXMAX>0x280</FACEHEADPOSXMAX>"
      "<FACEORIENTATIONMODE>EYE_TOWARD_FIXED_POINT</FACEORIENTATIONMODE>"
      "<INDICEPOINTFEATURE>points.txt</INDICEPOINTFEATURE>";
  TrackingTree a, b;
  ASSERT_TRUE(a.Load(TrackingFile("<MULTI_TARGET><TARGET><FACE_DETECTOR>" + keys +
                                  "</FACE_DETECTOR></TARGET></MULTI_TARGET>")));
  ASSERT_TRUE(b.Load(TrackingFile("<MULTI_TARGET><TARGET><FACE_TRACKING>" + keys +
                                  "</FACE_TRACKING></TARGET></MULTI_TARGET>")));
  ASSERT_EQ(b.multiTarget->GetChildCount(), 1);
  const vusRUD_FaceTrackingRecord& face = b.multiTarget->GetTarget(0)->GetFaceTracking()->GetRecord();
  EXPECT_TRUE(face.useFaceDetector);
  EXPECT_EQ(face.faceHeadPosXMax, 640u);
  EXPECT_EQ(face.faceOrientationMode, VU_FACE_EYE_TOWARD_FIXED_POINT);
  EXPECT_EQ(face.indicePointFeature, "points.txt");
  EXPECT_TRUE(*a.multiTarget == *b.multiTarget);
}

TEST(TargetConfig, AnUnknownTargetTypeKeepsThePreviousOne) {
  TrackingTree tree;
  vuLogCapture log;
  ASSERT_TRUE(tree.Load(TrackingFile(
      "<MULTI_TARGET><NBMAXTARGETTOTRACK>2</NBMAXTARGETTOTRACK>"
      "<TARGET><TARGETNAME>cube</TARGETNAME><TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET</TARGETTYPE>"
      "</TARGET_TRACKING></TARGET>"
      "<TARGET><TARGET_TRACKING><TARGETTYPE>PANORAMA</TARGETTYPE><MODEL>box.wrl</MODEL>"
      "</TARGET_TRACKING></TARGET></MULTI_TARGET>")));
  ASSERT_EQ(tree.multiTarget->GetChildCount(), 2);
  EXPECT_EQ(tree.multiTarget->GetRecord().nbMaxTargetToTrack, 2);
  vucTargetConfig* first = tree.multiTarget->GetTarget(0);
  vucTargetConfig* second = tree.multiTarget->GetTarget(1);
  EXPECT_EQ(first->GetRecord().targetName, "cube");
  EXPECT_EQ(first->GetTargetTracking()->GetRecord().targetType, VU_TARGET_PLANAR);
  EXPECT_EQ(second->GetRecord().targetName, "Target");
  EXPECT_EQ(second->GetTargetTracking()->GetRecord().targetType, VU_TARGET_UNDEFINED);
  EXPECT_EQ(second->GetTargetTracking()->GetRecord().model, "box.wrl");
  EXPECT_TRUE(log.Contains("The parameter 'TARGETTYPE' in section [TARGET_TRACKING]"));
}

}  // namespace
