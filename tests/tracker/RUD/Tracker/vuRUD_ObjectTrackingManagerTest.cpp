#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "video/Video/vuImageBuffer.h"

namespace {

cv::Mat Pixels(const vusImageBuffer* buffer) { return cv::cvarrToMat(buffer->image); }

TEST(RUD_ObjectTrackingManager, StartsEmptyWithItsSharedParts) {
  vucRUD_ObjectTrackingManager manager;
  EXPECT_EQ(manager.GetCount(), 0);
  EXPECT_EQ(manager.GetObject(0), nullptr);
  EXPECT_EQ(manager.FirstTrackedObject(), -1);
  EXPECT_NE(manager.GetSubImage(), nullptr);
  EXPECT_NE(manager.GetSharedPoints(), nullptr);
  EXPECT_EQ(manager.GetCurrentFrame(), nullptr);
  EXPECT_EQ(manager.GetExclusionMask(), nullptr);
  manager.SwapFrames();  // nothing to exchange yet
  manager.ResizeFrames(64, 48);
  EXPECT_EQ(manager.GetCurrentFrame(), nullptr);
}

TEST(RUD_ObjectTrackingManager, ObjectsAndTheFirstTrackedOne) {
  vucRUD_ObjectTrackingManager manager;
  manager.ResetObjects(3, 1);
  ASSERT_EQ(manager.GetCount(), 3);
  EXPECT_EQ(manager.GetMaxTargetToTrack(), 1);
  EXPECT_EQ(manager.GetObject(3), nullptr);
  EXPECT_EQ(manager.GetObject(-1), nullptr);
  struct Case {
    int states[3];
    int first;
  };
  for (const Case& c : {Case{{2, 2, 2}, -1}, Case{{1, 3, 3}, 1}, Case{{3, 0, 1}, 0},
                        Case{{0, 1, 3}, 2}}) {
    for (int i = 0; i < 3; ++i) manager.GetObject(i)->SetState(c.states[i]);
    EXPECT_EQ(manager.FirstTrackedObject(), c.first);
  }
  manager.SetObjectCameraActive(1, true);
  manager.SetObjectCameraActive(7, true);  // no such object: ignored
  EXPECT_FALSE(manager.GetObject(0)->IsAutoInitEnabled());
  EXPECT_TRUE(manager.GetObject(1)->IsAutoInitEnabled());
  manager.ResetObjects(-2, 1);
  EXPECT_EQ(manager.GetCount(), 0);
}

TEST(RUD_ObjectTrackingManager, FramesAreAllocatedResizedAndExchanged) {
  vucRUD_ObjectTrackingManager manager;
  manager.ResetObjects(2, 2);
  EXPECT_FALSE(manager.AllocateFrames(0, 240));
  EXPECT_EQ(manager.GetCurrentFrame(), nullptr);
  ASSERT_TRUE(manager.AllocateFrames(320, 240));
  vusImageBuffer* first = manager.GetCurrentFrame();
  vusImageBuffer* second = manager.GetPreviousFrame();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, second);
  EXPECT_EQ(Pixels(first).size(), cv::Size(320, 240));
  EXPECT_EQ(Pixels(first).type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(Pixels(first)), 0);
  EXPECT_EQ(cv::countNonZero(Pixels(second)), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(manager.GetObject(i)->GetCurrentFrameImage(), first);
    EXPECT_EQ(manager.GetObject(i)->GetPreviousFrameImage(), second);
  }
  Pixels(first).setTo(7);
  manager.SwapFrames();
  EXPECT_EQ(manager.GetPreviousFrame(), first);
  EXPECT_EQ(manager.GetCurrentFrame(), second);
  EXPECT_EQ(Pixels(manager.GetPreviousFrame()).at<uint8_t>(10, 10), 7);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(manager.GetObject(i)->GetCurrentFrameImage(), second);
    EXPECT_EQ(manager.GetObject(i)->GetPreviousFrameImage(), first);
  }
  manager.ResizeFrames(160, 120);
  EXPECT_EQ(Pixels(manager.GetCurrentFrame()).size(), cv::Size(160, 120));
  EXPECT_EQ(Pixels(manager.GetPreviousFrame()).size(), cv::Size(160, 120));
  EXPECT_EQ(Pixels(manager.GetPreviousFrame()).at<uint8_t>(5, 5), 7);
  // Objects made later see the buffers too.
  manager.ResetObjects(1, 1);
  EXPECT_EQ(manager.GetObject(0)->GetCurrentFrameImage(), manager.GetCurrentFrame());
}

TEST(RUD_ObjectTrackingManager, ExclusionMaskIsMadeFilledAndDropped) {
  vucRUD_ObjectTrackingManager manager;
  EXPECT_FALSE(manager.CreateExclusionMask(-1, 240));
  EXPECT_EQ(manager.GetExclusionMask(), nullptr);
  ASSERT_TRUE(manager.CreateExclusionMask(320, 240));
  const cv::Mat mask = cv::cvarrToMat(manager.GetExclusionMask()->GetMask());
  EXPECT_EQ(mask.size(), cv::Size(320, 240));
  EXPECT_EQ(cv::countNonZero(mask == 255), 320 * 240);
  EXPECT_EQ(manager.GetExclusionMask()->GetPreviousMask(), nullptr);
  manager.DeleteExclusionMask();
  EXPECT_EQ(manager.GetExclusionMask(), nullptr);
}

TEST(RUD_ObjectTrackingManager, FramesOfTheSampleArriveThroughTheCaptureGraph) {
  // Each processing frame of the bundled movie is written into the current
  // buffer after the exchange; the previous buffer then holds the one before.
  vuTest::InputPlayback playback(std::string(VU_SAMPLES_DIR) + "/planar_target/sequence.mp4",
                                 320, 240);
  ASSERT_TRUE(playback.IsOpen());
  vucRUD_ObjectTrackingManager manager;
  manager.ResetObjects(1, 1);
  ASSERT_TRUE(manager.AllocateFrames(320, 240));
  cv::Mat last;
  for (int k = 0; k < 12; ++k) {
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame())) << k;
    const cv::Mat current = Pixels(manager.GetObject(0)->GetCurrentFrameImage());
    EXPECT_GT(cv::norm(current, cv::NORM_L1), 0.0);
    if (!last.empty()) {
      EXPECT_EQ(cv::norm(Pixels(manager.GetObject(0)->GetPreviousFrameImage()), last,
                         cv::NORM_INF), 0.0);
    }
    last = current.clone();
  }
}

}  // namespace

namespace {

/// The sample's context with its target tracked from its keyframe (no
/// classifier): a planar target whose keyframe is an ordinary one.
void UseKeyframeInitialisation(vucTrackingContext& context) {
  vucTargetConfig* target = context.GetMultiTargetConfig()->GetTarget(0);
  target->GetTargetTracking()->GetRecord().targetType = VU_TARGET_PLANAR;
  target->GetKeyframeManager()->GetKeyframeDesc(0)->detectorParams->IsAutoInitKeyframe = false;
}

TEST(RUD_ObjectTrackingManager, TracksTheSampleFromItsKeyframeStartToEnd) {
  const std::string folder = std::string(VU_SAMPLES_DIR) + "/planar_target/";
  vusSequenceTruth truth;
  std::string error;
  ASSERT_TRUE(ReadSequenceTruth(folder + "poses.txt", truth, error)) << error;
  vuTest::RegisteredXmlParser xml;
  vuTest::SetProcessCamera(truth.camera);
  vucTrackingContext context;
  ASSERT_TRUE(context.Load(folder + "tracker.xml"));
  UseKeyframeInitialisation(context);

  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(context);
  ASSERT_EQ(manager.GetCount(), 1);
  EXPECT_EQ(manager.GetObject(0)->GetState(), VU_RUD_STATE_INIT);
  ASSERT_EQ(manager.GetObject(0)->GetKeyframesManager()->GetKeyframeCount(), 1);

  std::vector<double> errors;
  const std::vector<vuTest::TrackedFrame> frames =
      vuTest::PlayThrough(manager, folder + "sequence.mp4", truth, &errors);
  ASSERT_EQ(frames.size(), truth.frames.size());
  int tracked = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    if (frames[k].state == VU_RUD_STATE_TRACKED) ++tracked;
    EXPECT_EQ(frames[k].state, VU_RUD_STATE_TRACKED) << "frame " << k;
  }
  const vusErrorSummary summary = SummariseErrors(errors);
  std::printf("tracked %d / %zu, corner error median %.3f p95 %.3f max %.3f px\n", tracked,
              frames.size(), summary.median, summary.p95, summary.max);
  EXPECT_LE(summary.median, 1.0);
  EXPECT_LE(summary.p95, 3.0);
  CameraBaseConfigRelease();
}

}  // namespace
