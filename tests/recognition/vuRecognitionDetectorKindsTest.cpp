// The recognition detectors registered with the tracker at start-up, and the
// bundled sample's planar target auto-initialised by its classifier through
// them: found in the first frames, tracked with its detector off, and found
// again once lost.

#include "recognition/vuRecognitionDetectorKinds.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <filesystem>

#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_DetectorKinds.h"

namespace {

// Unregistering first makes the opening lookup independent of whatever was registered before this
// test ran. The two tags are told apart by their fields: the plane kind must leave faceRegion
// null, while the face kind fills both faceRegion and modelScales.
TEST(RecognitionDetectorKinds, RegisterBothTagsAndGoAway) {
  UnregisterRecognitionDetectorKinds();
  vusRUD_DetectorKind kind;
  EXPECT_FALSE(FindDetectorKind(VU_DETECTOR_TAG_PLANE, kind));
  RegisterRecognitionDetectorKinds();
  ASSERT_TRUE(FindDetectorKind(VU_DETECTOR_TAG_PLANE, kind));
  EXPECT_NE(kind.detectorFactory, nullptr);
  EXPECT_NE(kind.paramsFactory, nullptr);
  EXPECT_EQ(kind.faceRegion, nullptr);
  ASSERT_TRUE(FindDetectorKind(VU_DETECTOR_TAG_FACE, kind));
  EXPECT_NE(kind.faceRegion, nullptr);
  EXPECT_NE(kind.modelScales, nullptr);
  UnregisterRecognitionDetectorKinds();
  EXPECT_FALSE(FindDetectorKind(VU_DETECTOR_TAG_FACE, kind));
}

TEST(RecognitionDetectorKinds, SampleIsFoundByItsClassifierTrackedAndFoundAgain) {
  // A copy of the sample: the classifier cache is written beside it.
  vuTrackerScratch scratch(false);
  std::filesystem::copy(std::string(VU_SAMPLES_DIR) + "/planar_target", scratch.Path());
  const std::string folder = scratch.Path().string() + "/";
  vusSequenceTruth truth;
  std::string error;
  ASSERT_TRUE(ReadSequenceTruth(folder + "poses.txt", truth, error)) << error;
  // The kinds are registered before the tracker file is loaded and the objects are created, so
  // that the detector counted below can be made through them.
  RegisterRecognitionDetectorKinds();
  vuTest::RegisteredXmlParser xml;
  vuTest::SetProcessCamera(truth.camera);
  vucTrackingContext context;
  ASSERT_TRUE(context.Load(folder + "tracker.xml"));
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(context);
  vucRUD_ObjectTracking& object = *manager.GetObject(0);
  ASSERT_EQ(object.GetState(), VU_RUD_STATE_AUTOINIT);
  vucObjectDetectionManager* detection = manager.GetObjectDetectionManager(0);
  ASSERT_NE(detection, nullptr);
  ASSERT_EQ(detection->GetDetectorCount(), 1);
  ASSERT_TRUE(detection->IsDetectorActive(0));

  vuTest::InputPlayback playback(folder + "sequence.mp4", truth.camera.width,
                                 truth.camera.height);
  ASSERT_TRUE(playback.IsOpen());
  std::vector<double> errors;
  // Frame indices, -1 until the event has happened. Each is set once: the first tracked frame, the
  // first untracked one after that, and the first tracked one after the loss.
  int found = -1, lost = -1, foundAgain = -1;
  constexpr int kBlankFrames = 3;
  for (int k = 0; k < static_cast<int>(truth.frames.size()); ++k) {
    // The swap comes first so that the copy fills the frame which ProcessFrame then works on.
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
    // A few frames with the lens covered once the target has been tracked a while.
    const bool covered = found >= 0 && k >= found + 40 && k < found + 40 + kBlankFrames;
    // The grey has to be painted after the copy, which would overwrite it, and before
    // ProcessFrame. With found = 2 the covered frames are 42, 43 and 44.
    if (covered) cvSet(manager.GetCurrentFrame()->image, cvScalar(40));
    manager.ProcessFrame(-1);
    const int state = object.GetState();
    if (state == VU_RUD_STATE_TRACKED) {
      if (found < 0) found = k;
      if (lost >= 0 && foundAgain < 0) foundAgain = k;
      EXPECT_EQ(object.GetDetectedIndex(), 0) << k;
      EXPECT_FALSE(detection->IsDetectorActive(0)) << "detector on while tracked, frame " << k;
      // Errors are gathered in tracked frames only, so the covered frames do not enter the median
      // and p95 below.
      errors.push_back(vuTest::PlaneCornerError(object.GetPose(), truth, truth.frames[k], nullptr));
    } else {
      if (found >= 0 && lost < 0) lost = k;
      EXPECT_EQ(state, VU_RUD_STATE_AUTOINIT) << k;
      EXPECT_TRUE(detection->IsDetectorActive(0)) << "detector off while lost, frame " << k;
    }
  }
  EXPECT_GE(found, 0);
  EXPECT_LE(found, 3) << "recognised in the first frames";
  // The very first covered frame must lose the target. With found = 2 that is frame 42, and the
  // target must be back between frames 45 and 50. An event that never happened stays -1 and fails
  // these bounds.
  EXPECT_EQ(lost, found + 40) << "lost when the lens is covered";
  EXPECT_GE(foundAgain, lost + kBlankFrames);
  EXPECT_LE(foundAgain, lost + kBlankFrames + 5) << "found again within 5 frames";
  const vusErrorSummary summary = SummariseErrors(errors);
  EXPECT_LE(summary.median, 1.0);
  EXPECT_LE(summary.p95, 3.0);
  CameraBaseConfigRelease();
  UnregisterRecognitionDetectorKinds();
}

}  // namespace
