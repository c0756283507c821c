// The bundled sample's tracking configuration read by the tracking context's
// own loader: one planar target found by its classifier, its keyframe with
// picture, pose and camera as the sample's ground truth says.

#include <gtest/gtest.h>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tools/sequences/vuSequenceFiles.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "vuLogCapture.h"

namespace {

TEST(PlanarTargetSampleConfig, LoadsWithTheKeyframeOfItsGroundTruth) {
  const std::string folder = std::string(VU_SAMPLES_DIR) + "/planar_target/";
  vusSequenceTruth truth;
  std::string error;
  ASSERT_TRUE(ReadSequenceTruth(folder + "poses.txt", truth, error)) << error;

  vuTest::RegisteredXmlParser xml;
  vucTrackingContext context;
  vuLogCapture log;
  ASSERT_TRUE(context.Load(folder + "tracker.xml")) << log.Text();
  vucMultiTargetConfig* targets = context.GetMultiTargetConfig();
  ASSERT_EQ(targets->GetChildCount(), 1);
  EXPECT_EQ(targets->GetRecord().nbMaxTargetToTrack, 1);
  vucTargetConfig* target = targets->GetTarget(0);
  const vusRUD_TargetTrackingRecord& tracking = target->GetTargetTracking()->GetRecord();
  EXPECT_EQ(tracking.targetType, 0);  // PLANAR_AUTOINIT_TARGET
  EXPECT_EQ(tracking.planeWidth, truth.width);
  EXPECT_EQ(tracking.planeHeight, truth.height);
  EXPECT_TRUE(target->GetAutoInitialization()->GetRecord().useObjectDetectionForAutoInit);

  vucKeyframeManagerConfig* keyframes = target->GetKeyframeManager();
  ASSERT_EQ(keyframes->GetKeyframeCount(), 1);
  const vusKeyframeDesc* desc = keyframes->GetKeyframeDesc(0);
  ASSERT_NE(desc, nullptr);
  ASSERT_NE(desc->GetImage(), nullptr);  // the keyframe picture was found and read
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(desc->rotation[i], truth.frames[0].pose.R[i], 1e-8);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(desc->translation[i], truth.frames[0].pose.T[i], 1e-7);
  EXPECT_TRUE(desc->IsAutoInitKeyframe());
  EXPECT_EQ(desc->detectorParams->Method, VU_PLANAR_USE_IMAGE_FROM_KEYFRAME);
  EXPECT_EQ(desc->detectorParams->max_keypoint_number, 300);  // classifier settings read
  EXPECT_EQ(desc->detectorParams->ImageName, "card");

  // Its keyframe pose puts the plane's corners where the ground truth does.
  FptProjectionMatrix pose;
  pose.fx = truth.camera.fx;
  pose.fy = truth.camera.fy;
  pose.cx = truth.camera.cx;
  pose.cy = truth.camera.cy;
  pose.SetPose(desc->rotation, desc->translation);
  double corners[8];
  vucRUD_ObjectTracking::PlaneRegion(pose, tracking.planeWidth, tracking.planeHeight,
                                     truth.camera.width, truth.camera.height, corners);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(corners[2 * i], truth.frames[0].corners[i].x, 1e-6);
    EXPECT_NEAR(corners[2 * i + 1], truth.frames[0].corners[i].y, 1e-6);
  }
}

}  // namespace
