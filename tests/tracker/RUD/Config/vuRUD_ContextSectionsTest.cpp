// Context-wide tracking sections in files: FILE_INFO's read and written
// values, values a file gets wrong, and the whole tree saved and read back.

#include <gtest/gtest.h>

#include <string>

#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "vuLogCapture.h"

namespace {

using vuTest::TrackingFile;
using vuTest::TrackingTree;

// Both loads go into the same tree, so the second part also shows that a TYPE and VERSION in a
// later file take over from the unknown values the first load left.
TEST(FileInfoConfig, AFileWithoutTypeAndVersionReadsAsUnknown) {
  TrackingTree tree;
  ASSERT_TRUE(tree.Load(TrackingFile("<FILE_INFO><COMMENTS>old</COMMENTS></FILE_INFO>")));
  EXPECT_EQ(tree.fileInfo->GetRecord().type, VU_FILE_INFO_UNKNOWN);
  EXPECT_EQ(tree.fileInfo->GetRecord().version, "Unknown");

  ASSERT_TRUE(tree.Load(TrackingFile(
      "<FILE_INFO><TYPE>DODURARAR_EVIV</TYPE><VERSION>1.0</VERSION></FILE_INFO>")));
  EXPECT_EQ(tree.fileInfo->GetRecord().type, VU_FILE_INFO_DODURARAR_EVIV);
  EXPECT_EQ(tree.fileInfo->GetRecord().version, "1.0");
}

TEST(FileInfoConfig, ASaveWritesTheCurrentStampWhateverWasLoaded) {
  TrackingTree tree;
  ASSERT_TRUE(tree.Load(TrackingFile(
      "<FILE_INFO><TYPE>DODURARAR_EVIV</TYPE><VERSION>1.0</VERSION></FILE_INFO>")));
  const std::string text = tree.Save();
  EXPECT_NE(text.find("<TYPE>DIDUVEZEVU_VEDI</TYPE>"), std::string::npos) << text;
  EXPECT_NE(text.find("<VERSION>2.00.6144</VERSION>"), std::string::npos) << text;
}

// A bool word other than the four keeps the earlier value with a warning and
// the rest is read; an enumeration name the table lacks fails the load.
TEST(RUD_ContextSections, BadBoolWordsKeepTheEarlierValueUnknownNamesFailTheLoad) {
  TrackingTree tree;
  vuLogCapture log;
  // Good values follow the bad word both in the same section and in later ones, so a reader that
  // stopped at "yes" would be caught by the checks on STEPBYSTEP, PROCESSINGWIDTH and the scanning
  // mode.
  ASSERT_TRUE(tree.Load(TrackingFile(
      "<GLOBAL><DOTRACKINGINIT>yes</DOTRACKINGINIT><STEPBYSTEP>TRUE</STEPBYSTEP>"
      "<CALIBRATIONFILE>cam.xml</CALIBRATIONFILE></GLOBAL>"
      "<PREPROCESSING><PROCESSINGWIDTH>640</PROCESSINGWIDTH></PREPROCESSING>"
      "<SUBIMAGE><SUBIMAGESCANNINGMODE>INIT_FIXED</SUBIMAGESCANNINGMODE></SUBIMAGE>")));
  const vusRUD_GlobalRecord& global = tree.global->GetRecord();
  EXPECT_TRUE(global.doTrackingInit);  // "yes" is no bool word: the default stays
  EXPECT_TRUE(global.stepByStep);
  EXPECT_EQ(global.calibrationFile, "cam.xml");
  EXPECT_EQ(tree.preProcessing->GetRecord().processingWidth, 640);
  EXPECT_EQ(tree.subImage->GetRecord().scanningMode, VU_SUBIMAGE_INIT_FIXED);
  EXPECT_TRUE(log.Contains(
      "The parameter 'DOTRACKINGINIT' in section [GLOBAL] is not filled correctly"));

  // The log capture from above is still open and receives this tree's message too; the parameter
  // and section names tell the two messages apart.
  TrackingTree fancy;
  EXPECT_FALSE(fancy.Load(TrackingFile(
      "<PREPROCESSING><SUBSAMPLINGMODE>FANCY</SUBSAMPLINGMODE>"
      "<PROCESSINGWIDTH>640</PROCESSINGWIDTH></PREPROCESSING>")));
  EXPECT_TRUE(log.Contains(
      "The parameter 'SUBSAMPLINGMODE' in section [PREPROCESSING] is not filled correctly"));
}

/// Every context-wide section away from its defaults, and one target with a
/// keyframe carrying two areas and a group.
void Fill(TrackingTree& tree) {
  tree.process->GetRecord().cpu = 2;
  tree.subImage->GetRecord().scanColumnRange[1] = 4.5f;
  tree.preProcessing->GetRecord().videoCapFile = "capture.xml";
  tree.preProcessing->GetRecord().subSamplingMode = VU_SUBSAMPLING_SMART;
  tree.rendering->GetRecord().backClippingPlane = 1234.5;
  // Above 2147483647, the largest signed 32-bit value, so the number survives the file only if it
  // is written and parsed as unsigned.
  tree.global->GetRecord().useFollowingRandomSeed = 4000000000u;
  tree.filtering->GetRecord().shakeCompensation = 0.25;
  tree.network->GetRecord().host[7] = "192.168.1.20";
  tree.network->GetRecord().matOutputRot[3] = -2.5;

  // The target and its keyframe are built bottom up and handed over at the end, the keyframe to
  // the target's manager and the target to the tree. Nothing here deletes them.
  auto* target = new vucTargetConfig();
  target->GetRecord().targetName = "Poster";
  target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
  target->GetTargetTracking()->GetRecord().exclusionRectangles[5] = 12.0f;
  target->GetFaceTracking()->GetRecord().faceHeadPosXMax = 640;
  target->GetFaceTracking()->GetRecord().faceOrientationMode = VU_FACE_EYE_TOWARD_CAMERA;
  target->GetKLTEngine()->GetRecord().ipMinDist = 4.0;
  auto* keyframe = new vucKeyframeConfig();
  vusKeyframeDesc& desc = keyframe->GetDesc();
  desc.name = "front";
  desc.translation[2] = 350.0;
  desc.rotation[0] = -1.0;
  desc.active = false;
  desc.camera.width = 640;
  desc.camera.fx = 512.25;
  desc.detectorParams->Method = VU_PLANAR_USE_ONLY_IMAGE;
  desc.detectorParams->orientationAngleLimit = 30.0;
  desc.detectorParams->max_phi = 3.0f;
  desc.pointing->IsPointingDetectionKeyframe = true;
  keyframe->GetImageName() = "front.bmp";
  vusPointingZone zone;
  zone.locU = 0.25f;
  zone.width = 0.125f;
  zone.objectString = "play";
  keyframe->GetPointing()->GetAreaList()->AddArea(zone);
  // The same zone object is used again, so the second area keeps locU 0.25 and width 0.125 and
  // differs from the first in locV and its text.
  zone.locV = 0.5f;
  zone.objectString = "stop";
  keyframe->GetPointing()->GetAreaList()->AddArea(zone);
  vusPointingGroup group;
  group.objects = "play stop";
  group.groupString = "transport";
  keyframe->GetPointing()->GetGroupList()->AddGroup(group);
  // A failed ASSERT returns from this helper alone, which is why it must return void; the calling
  // test carries on with a partly filled tree.
  ASSERT_TRUE(target->GetKeyframeManager()->AddChild(keyframe));
  // AddTarget gives back the new target's index, so 0 holds only for a tree that had no targets
  // before.
  ASSERT_EQ(tree.multiTarget->AddTarget(target), 0);
}

// The sections are compared by value through the pointers, one expectation each, so a failure
// names the section that differs. A section added to TrackingTree needs its own line here, or the
// round trip will not cover it.
void ExpectSameTree(TrackingTree& a, TrackingTree& b) {
  EXPECT_TRUE(*a.fileInfo == *b.fileInfo);
  EXPECT_TRUE(*a.process == *b.process);
  EXPECT_TRUE(*a.subImage == *b.subImage);
  EXPECT_TRUE(*a.preProcessing == *b.preProcessing);
  EXPECT_TRUE(*a.rendering == *b.rendering);
  EXPECT_TRUE(*a.global == *b.global);
  EXPECT_TRUE(*a.multiTarget == *b.multiTarget);
  EXPECT_TRUE(*a.filtering == *b.filtering);
  EXPECT_TRUE(*a.network == *b.network);
}

TEST(RUD_ContextSections, ATreeSavedAndReadBackIsEqual) {
  TrackingTree tree;
  Fill(tree);
  const std::string text = tree.Save();

  TrackingTree loaded;
  ASSERT_TRUE(loaded.Load(text)) << text;
  // Checked with ASSERT because the next statement follows the pointers of target 0 and its
  // keyframe.
  ASSERT_EQ(loaded.multiTarget->GetChildCount(), 1);
  const vucKeyframeConfig* keyframe =
      loaded.multiTarget->GetTarget(0)->GetKeyframeManager()->GetKeyframe(0);
  ASSERT_NE(keyframe, nullptr);
  EXPECT_EQ(keyframe->GetDesc().pointing->zones.size(), 2u);
  EXPECT_EQ(keyframe->GetDesc().pointing->zones[1]->objectString, "stop");
  ExpectSameTree(tree, loaded);
  // Comparing the texts can also catch a drift that section equality lets through, such as a pose
  // change within its tolerance.
  EXPECT_EQ(loaded.Save(), text);

  // A second load into the same tree replaces, never appends.
  ASSERT_TRUE(loaded.Load(text));
  // Had the second load appended, the tree would now hold two targets against one and the
  // multi-target comparison would fail.
  ExpectSameTree(tree, loaded);
}

TEST(RUD_ContextSections, NewTreesAreEqualAndADifferenceShows) {
  TrackingTree a, b;
  ExpectSameTree(a, b);
  b.rendering->GetRecord().frontClippingPlane = 0.1000000001;
  EXPECT_FALSE(*a.rendering == *b.rendering);
  // No record value of the filtering section changes, so its comment alone has to make the two
  // sections unequal.
  b.filtering->GetComment() = "tuned";
  EXPECT_FALSE(*a.filtering == *b.filtering);
}

TEST(RUD_ContextSections, CopiedSectionsCompareEqual) {
  TrackingTree source, copy;
  Fill(source);
  // Two blank targets go in first so that the count tells replacing from appending: after the copy
  // there must be 1 target, where appending would give 3.
  copy.multiTarget->AddTarget(new vucTargetConfig());
  copy.multiTarget->AddTarget(new vucTargetConfig());
  copy.global->CopyFrom(*source.global);
  copy.multiTarget->CopyFrom(*source.multiTarget);
  copy.network->CopyFrom(*source.network);
  EXPECT_TRUE(*copy.global == *source.global);
  EXPECT_TRUE(*copy.network == *source.network);
  ASSERT_EQ(copy.multiTarget->GetChildCount(), 1);
  EXPECT_TRUE(*copy.multiTarget == *source.multiTarget);
  // The copy is deep: changing it leaves the source alone.
  copy.multiTarget->GetTarget(0)->GetKeyframeManager()->GetKeyframe(0)->GetDesc().name = "back";
  // This holds only if the comparison goes down through target and keyframe manager to the
  // keyframe's description, and if the copy has descriptions of its own.
  EXPECT_FALSE(*copy.multiTarget == *source.multiTarget);
}

}  // namespace
