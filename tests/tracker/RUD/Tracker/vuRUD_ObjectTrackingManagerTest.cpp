#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <fstream>
#include <memory>
#include <algorithm>
#include <set>
#include <vector>

#include "tests/tracker/RUD/Tracker/vuFakeDetectorKind.h"
#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "core/Base/vuRandom.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "tracker/RUD/Tracker/vuRUD_DetectorKinds.h"
#include "geometry/Minimizer/vuRUD_MatchBuffers.h"
#include "geometry/Minimizer/vuRUD_PoseProblem.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Video/vuImageBuffer.h"
#include "vuLogCapture.h"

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

TEST(RUD_ObjectTrackingManager, TracksTheSampleFromItsKeyframeStartToEnd) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  const vucTrackingContext& context = sample.context;
  const vusSequenceTruth& truth = sample.truth;
  const std::string& folder = sample.folder;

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
}

// The sample's tracking method (2) refines each frame against the previous
// one over pairs, the previous frame's current matches and this frame's: the
// matches collected at the end of one frame reach the next frame's solve.
// (The first two frame steps after initialisation have few or none: no point
// has passed the frame step's check yet, and the first step starts from the
// initialisation's own pose, which that step refines.)
TEST(RUD_ObjectTrackingManager, PreviousFramesMatchesReachTheTwoFrameSolve) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sample.context);
  ASSERT_EQ(manager.GetCount(), 1);
  vucRUD_ObjectTracking& object = *manager.GetObject(0);
  ASSERT_EQ(object.GetTrackingMode(), 4);
  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", sample.truth.camera.width,
                                 sample.truth.camera.height);
  ASSERT_TRUE(playback.IsOpen());
  int steps = 0, run = 0;
  for (int k = 0; k < 30; ++k) {
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
    manager.ProcessFrame(-1);
    run = object.GetState() == VU_RUD_STATE_TRACKED ? run + 1 : 0;
    if (run >= 4) {
      SCOPED_TRACE(k);
      ++steps;
      const vucRUD_PoseProblem& problem = *object.GetMinimiser();
      vucRUD_MatchBuffers& buffers = *object.GetMatchBuffers();
      EXPECT_GT(problem.PreviousCount(), 10);
      ASSERT_EQ(problem.PreviousCount(), buffers.CurrentCount());
      for (int i = 0; i < problem.PreviousCount(); ++i) {
        const double* row = problem.PreviousObservations() + 6 * i;
        const vusPointMatch& m = buffers.CurrentMatches()[i];
        EXPECT_EQ(std::vector<double>(row, row + 5), std::vector<double>({m.u, m.v, m.X, m.Y, m.Z}));
      }
    }
  }
  EXPECT_GT(steps, 20);
}

}  // namespace

namespace {

/// A sequence rendered at build time, its ground truth, and a tracking file
/// for it written into a scratch folder with its keyframes (frames of the
/// movie, as a user snapshots them) and loaded.
struct GeneratedSequence {
  explicit GeneratedSequence(const std::string& name)
      : folder(std::string(VU_SEQUENCES_DIR) + "/" + name) {
    // RANSAC draws from the process generator: each run starts from the
    // program's first state, whatever ran before it in the process.
    vuSrand(1);
    ok = ReadSequenceTruth(folder + "/poses.txt", truth, error);
  }
  ~GeneratedSequence() { CameraBaseConfigRelease(); }
  bool Load(const std::vector<vuTest::SequenceTarget>& targets, int nbMaxTargetToTrack) {
    vuTest::SetProcessCamera(truth.camera);
    const std::string models = scratch.Path().string();
    if (truth.scene == vueSequenceScene::Box && !vuTest::WriteBoxModel(models + "/box.txt", truth))
      return false;
    std::set<int> keyframes;
    for (const vuTest::SequenceTarget& target : targets)
      keyframes.insert(target.keyframes.begin(), target.keyframes.end());
    if (!vuTest::WriteFrameKeyframes(Movie(), truth, keyframes, models)) return false;
    const std::string file = models + "/tracker.xml";
    std::ofstream(file) << vuTest::SequenceTrackingXml(models, truth, targets,
                                                      nbMaxTargetToTrack, models);
    vuLogCapture log;
    const bool loaded = context.Load(file);
    if (!loaded) std::printf("%s\n", log.Text().c_str());
    return loaded;
  }
  std::string Movie() const { return folder + "/sequence.mp4"; }

  std::string folder;
  vusSequenceTruth truth;
  std::string error;
  bool ok = false;
  vuTrackerScratch scratch{false};
  vuTest::RegisteredXmlParser xml;
  vucTrackingContext context;
};

/// A published pose farther than this from the truth (corner error) is a wrong one.
constexpr double kWrongPosePixels = 10.0;

/// VU_STRICT_KEYFRAME_POSES=1 while it lives (read when a keyframes manager is made).
struct StrictPoses {
  StrictPoses() { setenv("VU_STRICT_KEYFRAME_POSES", "1", 1); }
  ~StrictPoses() { unsetenv("VU_STRICT_KEYFRAME_POSES"); }
};

// On the frame a target is initialised from its keyframes the manager
// publishes the pose the initialisation gave (the next frame refines it);
// only strict poses refine it on that frame. The reference is the same frame
// taken through the initialisation's own steps with the same draws.
TEST(RUD_ObjectTrackingManager, InitialisationFramePublishesTheInitialisationsPose) {
  struct Case {
    bool strict;
    bool samePose;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.strict ? "strict poses" : "default");
    std::unique_ptr<StrictPoses> strict;
    if (c.strict) strict = std::make_unique<StrictPoses>();
    vuTest::SampleContext sample;
    ASSERT_TRUE(sample.ok);
    sample.UseKeyframeInitialisation();
    auto firstFrame = [&sample](vucRUD_ObjectTrackingManager& manager) {
      manager.CreateObjects(sample.context);
      vuTest::InputPlayback playback(sample.folder + "sequence.mp4", sample.truth.camera.width,
                                     sample.truth.camera.height);
      manager.SwapFrames();
      playback.Graph().Run(nullptr);
      return playback.IsOpen() && playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame());
    };

    vucRUD_ObjectTrackingManager reference;
    ASSERT_TRUE(firstFrame(reference));
    vucRUD_ObjectTracking& alone = *reference.GetObject(0);
    ASSERT_EQ(alone.GetState(), VU_RUD_STATE_INIT);
    alone.GetInterestPointDetector()->Detect(reference.GetCurrentFrame()->image,
                                             alone.GetSearchRegion(), *reference.GetSharedPoints(),
                                             true);
    alone.SetCurrentPoints(*reference.GetSharedPoints());
    vuSrand(1);
    ASSERT_TRUE(alone.InitializeFromKeyframes());

    vucRUD_ObjectTrackingManager manager;
    ASSERT_TRUE(firstFrame(manager));
    vuSrand(1);
    manager.ProcessFrame(-1);
    vucRUD_ObjectTracking& object = *manager.GetObject(0);
    ASSERT_EQ(object.GetState(), VU_RUD_STATE_TRACKED);
    EXPECT_EQ(object.GetPreviousFrameImage(), manager.GetCurrentFrame());
    const FptProjectionMatrix& published = object.GetPose();
    const FptProjectionMatrix& initial = alone.GetPose();
    const bool same = std::equal(published.R, published.R + 9, initial.R) &&
                      std::equal(published.T, published.T + 3, initial.T);
    EXPECT_EQ(same, c.samePose);
  }
}

vuTest::SequenceTarget PlanarTarget(const std::string& name = "Card") {
  vuTest::SequenceTarget target;
  target.name = name;
  target.keyframes = {0};
  return target;
}

TEST(RUD_ObjectTrackingManagerSequences, PlanarTargetIsTrackedOver300FramesWithinAPixel) {
  GeneratedSequence sequence("smooth");
  ASSERT_TRUE(sequence.ok) << sequence.error;
  ASSERT_EQ(sequence.truth.frames.size(), 300u);
  ASSERT_TRUE(sequence.Load({PlanarTarget()}, 1));
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sequence.context);
  std::vector<double> errors;
  const auto frames = vuTest::PlayThrough(manager, sequence.Movie(), sequence.truth, &errors);
  ASSERT_EQ(frames.size(), 300u);
  for (size_t k = 0; k < frames.size(); ++k)
    EXPECT_EQ(frames[k].state, VU_RUD_STATE_TRACKED) << "frame " << k;
  const vusErrorSummary summary = SummariseErrors(errors);
  std::printf("smooth: corner error median %.3f p95 %.3f max %.3f px\n", summary.median,
              summary.p95, summary.max);
  EXPECT_LE(summary.median, 1.0);
  EXPECT_LE(summary.p95, 3.0);
}

TEST(RUD_ObjectTrackingManagerSequences, LeavingThePictureLosesTheTargetAndReturningFindsItAgain) {
  GeneratedSequence sequence("leave");
  ASSERT_TRUE(sequence.ok) << sequence.error;
  ASSERT_TRUE(sequence.Load({PlanarTarget()}, 1));
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sequence.context);
  std::vector<double> errors;
  const auto frames = vuTest::PlayThrough(manager, sequence.Movie(), sequence.truth, &errors);
  const auto& truth = sequence.truth.frames;
  ASSERT_EQ(frames.size(), truth.size());
  // The gap, and the first frame after it that shows nearly all of the target.
  int gapStart = -1, gapEnd = -1, back = -1, found = -1;
  for (size_t k = 0; k < truth.size(); ++k) {
    const int i = static_cast<int>(k);
    if (truth[k].visible == 0.0) {
      if (gapStart < 0) gapStart = i;
      gapEnd = i;
      EXPECT_NE(frames[k].state, VU_RUD_STATE_TRACKED) << "tracked while out of the picture, frame " << k;
    }
    if (gapEnd >= 0 && i > gapEnd && back < 0 && truth[k].visible >= 0.95) back = i;
    if (gapEnd >= 0 && i > gapEnd && found < 0 && frames[k].state == VU_RUD_STATE_TRACKED) found = i;
    // Tracked until the target is nearly gone: with a few percent of it left
    // in the picture it may be lost a frame early.
    if (gapStart < 0 && truth[k].visible >= 0.25) {
      EXPECT_EQ(frames[k].state, VU_RUD_STATE_TRACKED) << "frame " << k;
    }
  }
  ASSERT_GT(gapStart, 0);
  ASSERT_GT(back, gapEnd);
  ASSERT_GE(found, 0) << "never found again";
  EXPECT_LE(found, back + 5) << "back in the picture at frame " << back;
  for (size_t k = std::max(found, back); k < truth.size(); ++k)
    EXPECT_EQ(frames[k].state, VU_RUD_STATE_TRACKED) << "frame " << k;
  std::printf("leave: gap %d..%d, back at %d, found at %d\n", gapStart, gapEnd, back, found);
  const vusErrorSummary summary = SummariseErrors(errors);
  EXPECT_LE(summary.median, 1.0);
  EXPECT_LE(summary.p95, 3.0);
  // Every pose published while the target is in the picture. (The frames
  // where it is half out are left to the median and p95 above.) The first
  // pose after the gap is the initialisation's own, some pixels off: the
  // next frame refines it (strict poses refine it on its own frame).
  const auto firstAfterGap = static_cast<size_t>(found);
  for (size_t k = 0; k < frames.size(); ++k)
    if (k != firstAfterGap && frames[k].state == VU_RUD_STATE_TRACKED &&
        truth[k].visible >= 0.95) {
      EXPECT_LE(frames[k].error, 3.0) << "frame " << k;
    }
}

// The keyframe initialisation draws its samples from the process's generator:
// with strict poses, whatever the draws, the first pose published when the
// target comes back is not a wrong one (a pose from a few chance matches
// passes without them, 15 to 70 px off).
TEST(RUD_ObjectTrackingManagerSequences, FirstPoseAfterTheGapIsRightWhateverTheDrawsWithStrictPoses) {
  StrictPoses strict;
  GeneratedSequence sequence("leave");
  ASSERT_TRUE(sequence.ok) << sequence.error;
  ASSERT_TRUE(sequence.Load({PlanarTarget()}, 1));
  const auto& truth = sequence.truth.frames;
  // Seeds under which a wrong first pose was once published.
  for (uint32_t seed : {10u, 13u, 20u, 35u, 53u, 55u, 66u}) {
    vuSrand(seed);
    vucRUD_ObjectTrackingManager manager;
    manager.CreateObjects(sequence.context);
    const auto frames = vuTest::PlayThrough(manager, sequence.Movie(), sequence.truth, nullptr);
    ASSERT_EQ(frames.size(), truth.size());
    bool gap = false;
    for (size_t k = 0; k < truth.size(); ++k) {
      if (truth[k].visible == 0.0) gap = true;
      if (!gap || frames[k].state != VU_RUD_STATE_TRACKED) continue;
      EXPECT_LE(frames[k].error, kWrongPosePixels)
          << "seed " << seed << ", first frame found again, " << k;
      break;
    }
  }
}

// Where the target starts leaving fast, RANSAC's capped trials sometimes end
// on a chance consensus near the predicted pose: without strict poses that
// pose is published, 65 to 120 px off while the whole target is still in the
// picture.
TEST(RUD_ObjectTrackingManagerSequences, NoWrongPoseWhenTheTargetLeavesFastWhateverTheDrawsWithStrictPoses) {
  StrictPoses strict;
  GeneratedSequence sequence("leave");
  ASSERT_TRUE(sequence.ok) << sequence.error;
  ASSERT_TRUE(sequence.Load({PlanarTarget()}, 1));
  const auto& truth = sequence.truth.frames;
  for (uint32_t seed : {20u, 33u, 42u, 44u, 63u, 80u}) {
    vuSrand(seed);
    vucRUD_ObjectTrackingManager manager;
    manager.CreateObjects(sequence.context);
    const auto frames = vuTest::PlayThrough(manager, sequence.Movie(), sequence.truth, nullptr);
    ASSERT_EQ(frames.size(), truth.size());
    for (size_t k = 0; k < truth.size() && truth[k].visible > 0.0; ++k)
      if (frames[k].state == VU_RUD_STATE_TRACKED && truth[k].visible >= 0.5) {
        EXPECT_LE(frames[k].error, kWrongPosePixels) << "seed " << seed << ", frame " << k;
      }
  }
}

TEST(RUD_ObjectTrackingManagerSequences, BoxIsTrackedThroughItsTurnAcrossThreeKeyframes) {
  GeneratedSequence sequence("turn");
  ASSERT_TRUE(sequence.ok) << sequence.error;
  ASSERT_EQ(sequence.truth.scene, vueSequenceScene::Box);
  vuTest::SequenceTarget box;
  box.name = "Box";
  box.type = "UNDEFINED_TARGET";
  box.model = "box.txt";
  box.keyframes = {0, 30, 59};
  ASSERT_TRUE(sequence.Load({box}, 1));
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sequence.context);
  ASSERT_EQ(manager.GetObject(0)->GetKeyframesManager()->GetKeyframeCount(), 3);
  ASSERT_EQ(manager.GetObject(0)->GetState(), VU_RUD_STATE_INIT);
  std::vector<double> errors;  // of the box's eight corners
  const auto frames = vuTest::PlayThrough(manager, sequence.Movie(), sequence.truth, &errors);
  ASSERT_EQ(frames.size(), sequence.truth.frames.size());
  std::set<int> selected;
  for (size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k].state, VU_RUD_STATE_TRACKED) << "frame " << k;
    if (frames[k].selected >= 0) selected.insert(frames[k].selected);
  }
  EXPECT_GE(selected.size(), 2u) << "the selected keyframe never changed";
  EXPECT_EQ(frames.back().selected, 2) << "the last keyframe is the nearest at the end";
  const vusErrorSummary summary = SummariseErrors(errors);
  std::printf("turn: keyframes selected %zu, corner error median %.3f p95 %.3f max %.3f px\n",
              selected.size(), summary.median, summary.p95, summary.max);
  EXPECT_LE(summary.median, 1.0);
  EXPECT_LE(summary.p95, 3.0);
}

TEST(RUD_ObjectTrackingManagerSequences, WithRoomForOneTargetTheSecondWaitsUntilTheFirstIsGone) {
  GeneratedSequence sequence("smooth");
  ASSERT_TRUE(sequence.ok) << sequence.error;
  // The second target's keyframe is the frame at which it is to start.
  vuTest::SequenceTarget second = PlanarTarget("Second");
  second.keyframes = {20};
  ASSERT_TRUE(sequence.Load({PlanarTarget("First"), second}, 1));
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sequence.context);
  ASSERT_EQ(manager.GetCount(), 2);
  ASSERT_EQ(manager.GetMaxTargetToTrack(), 1);
  vuTest::InputPlayback playback(sequence.Movie(), sequence.truth.camera.width,
                                 sequence.truth.camera.height);
  ASSERT_TRUE(playback.IsOpen());
  int secondFound = -1;
  for (int k = 0; k < 40; ++k) {
    if (k == 20) manager.GetObject(0)->SetState(VU_RUD_STATE_OFF);  // the first one is gone
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
    manager.ProcessFrame(-1);
    const int first = manager.GetObject(0)->GetState();
    const int second = manager.GetObject(1)->GetState();
    if (k < 20) {
      EXPECT_EQ(first, VU_RUD_STATE_TRACKED) << k;
      EXPECT_EQ(second, VU_RUD_STATE_INIT) << k;
      EXPECT_EQ(manager.FirstTrackedObject(), 0);
    } else {
      EXPECT_EQ(first, VU_RUD_STATE_OFF) << "an object that is off is never touched";
      if (second == VU_RUD_STATE_TRACKED && secondFound < 0) secondFound = k;
    }
  }
  EXPECT_EQ(secondFound, 20);
  EXPECT_EQ(manager.FirstTrackedObject(), 1);
}

}  // namespace

namespace {

TEST(RUD_ObjectTrackingManager, LargeTrackedTargetBlanksItsAreaAndDropsPlanarReprojection) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  vusRUD_TargetTrackingRecord& tracking = sample.Tracking();
  tracking.integralPlanarReprojection = 1;
  // The card covers about 30 % of the picture.
  struct Case {
    double threshold;
    int mode;
  };
  for (const Case& c : {Case{0.25, 0}, Case{0.5, 1}}) {
    tracking.switchReprojectionModeThreshold = c.threshold;
    vucRUD_ObjectTrackingManager manager;
    manager.CreateObjects(sample.context);
    ASSERT_NE(manager.GetExclusionMask(), nullptr) << "a reprojection mode asks for the mask";
    vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
    for (int k = 0; k < 4; ++k) {
      manager.SwapFrames();
      playback.Graph().Run(nullptr);
      ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
      manager.ProcessFrame(-1);
    }
    const vucRUD_ObjectTracking& object = *manager.GetObject(0);
    ASSERT_EQ(object.GetState(), VU_RUD_STATE_TRACKED);
    EXPECT_EQ(object.GetKeyframesManager()->GetReprojectionMode(), c.mode) << c.threshold;
    EXPECT_EQ(object.GetReprojectionMode(), 1);
    const cv::Mat mask = cv::cvarrToMat(manager.GetExclusionMask()->GetMask());
    const vusRUD_Region& region = object.GetRegion();
    EXPECT_EQ(mask.at<uint8_t>((region.y0 + region.y1) / 2, (region.x0 + region.x1) / 2), 0);
    EXPECT_EQ(mask.at<uint8_t>(2, 2), 255);
    const double blanked = 1.0 - cv::countNonZero(mask) / (320.0 * 240.0);
    EXPECT_NEAR(blanked, 0.3, 0.05);
  }
}

}  // namespace

namespace {

TEST(RUD_ObjectTrackingManager, TargetWithoutModelNeverStartsAndNeverFails) {
  // An undefined target with no model file: nothing to match against.
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.Tracking().targetType = VU_TARGET_UNDEFINED;
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sample.context);
  ASSERT_EQ(manager.GetObject(0)->GetMesh(), nullptr);
  for (int k = 0; k < 3; ++k) {
    manager.SwapFrames();
    cvSet(manager.GetCurrentFrame()->image, cvScalar(30 * k));
    manager.ProcessFrame(-1);
    EXPECT_EQ(manager.GetObject(0)->GetState(), VU_RUD_STATE_INIT);
  }
  manager.ProcessFrame(0);  // a forced detector without detectors
  EXPECT_EQ(manager.GetObject(0)->GetState(), VU_RUD_STATE_INIT);
}

}  // namespace

namespace {

using vuTest::FakeFaceKind;
using vuTest::FakeFaceRegion;
using vuTest::FakeFaces;

TEST(RUD_ObjectTrackingManager, TwoFaceTargetsTakeTurnsAtFaceDetectionAndExcludeEachOther) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FakeFaceKind faces(sample.truth);  // the "face" model: the card itself, a flat quad
  const std::string& model = faces.model;
  // Two face targets on the same card, room for both.
  vucMultiTargetConfig* targets = sample.context.GetMultiTargetConfig();
  auto* second = new vucTargetConfig();
  second->CopyFrom(*targets->GetTarget(0));
  ASSERT_GE(targets->AddTarget(second), 0);
  targets->GetRecord().nbMaxTargetToTrack = 2;
  for (int i = 0; i < 2; ++i) {
    vusRUD_TargetTrackingRecord& tracking = targets->GetTarget(i)->GetTargetTracking()->GetRecord();
    tracking.targetType = VU_TARGET_FACE_AUTOINIT;
    tracking.model = model;
  }
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sample.context);
  ASSERT_EQ(manager.GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(manager.GetObject(i)->GetState(), VU_RUD_STATE_AUTOINIT);
    ASSERT_TRUE(manager.GetObject(i)->IsAutoInitEnabled()) << "always on for faces";
    ASSERT_NE(manager.GetObjectDetectionManager(i)->GetDetector(0), nullptr);
  }
  ASSERT_EQ(FakeFaces::excluded.size(), 2u);

  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
  int states[3][2];
  for (int k = 0; k < 3; ++k) {
    FakeFaces::frame = k;
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
    manager.ProcessFrame(-1);
    for (int i = 0; i < 2; ++i) states[k][i] = manager.GetObject(i)->GetState();
  }
  // Frame 0: only the first looks for faces; frame 1: the second's turn.
  EXPECT_EQ(states[0][0], VU_RUD_STATE_TRACKED);
  EXPECT_EQ(states[0][1], VU_RUD_STATE_AUTOINIT);
  EXPECT_EQ(states[1][0], VU_RUD_STATE_TRACKED);
  EXPECT_EQ(states[1][1], VU_RUD_STATE_TRACKED);
  EXPECT_EQ(states[2][0], VU_RUD_STATE_TRACKED);
  // At frame 2 both were tracked: each detector was told both faces' boxes.
  for (const auto& regions : FakeFaces::excluded) {
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_GT(regions[0][2], 100);  // the card is about 175 px wide
  }
  // The face target took the detection's region and pose.
  const vusRUD_Region& region = manager.GetObject(1)->GetRegion();
  EXPECT_LT(region.x0, region.x1);
  EXPECT_LE(vuTest::PlaneCornerError(manager.GetObjectPose(0), sample.truth,
                                     sample.truth.frames[2], nullptr),
            3.0);
}

}  // namespace

namespace {

TEST(RUD_ObjectTrackingManager, SubImageMovedByTheFirstDetectionAndTheNextOneInitialises) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FakeFaceKind faces(sample.truth);
  const std::string& model = faces.model;
  sample.Tracking().targetType = VU_TARGET_FACE_AUTOINIT;
  sample.Tracking().model = model;
  vusRUD_SubImageRecord& sub = sample.context.GetSubImageConfig()->GetRecord();
  sub.useSubImageMode = true;
  sub.adjustSubImageWithAI = true;

  vucRUD_ObjectTrackingManager manager;
  {
    vuLogCapture quiet;  // no capture channel for the sub-image camera here
    manager.CreateObjects(sample.context);
  }
  vucRUD_SubImage& subImage = *manager.GetSubImage();
  subImage.SetAdjustWithAI(true);
  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
  manager.SwapFrames();
  playback.Graph().Run(nullptr);
  ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
  vucRUD_ObjectTracking& object = *manager.GetObject(0);
  bool faceDone = false;
  EXPECT_FALSE(object.AutoInitialize(faceDone, &subImage, -1, nullptr));
  EXPECT_TRUE(faceDone);
  EXPECT_TRUE(subImage.GetHold()) << "the window was moved onto the detection";
  EXPECT_EQ(object.GetDetectedIndex(), -1);
  EXPECT_EQ(object.GetState(), VU_RUD_STATE_AUTOINIT);
  faceDone = false;
  EXPECT_TRUE(object.AutoInitialize(faceDone, &subImage, -1, nullptr));
  EXPECT_FALSE(subImage.GetHold());
  EXPECT_EQ(object.GetDetectedIndex(), 0);
  EXPECT_EQ(object.GetState(), VU_RUD_STATE_TRACKED);

  // The flags are the record's own: without its AdjustSubImageWithAI the
  // first detection initialises, whatever the configuration said.
  subImage.SetAdjustWithAI(false);
  object.SetState(VU_RUD_STATE_AUTOINIT);
  faceDone = false;
  EXPECT_TRUE(object.AutoInitialize(faceDone, &subImage, -1, nullptr));
  EXPECT_FALSE(subImage.GetHold());
}

// A face keyframe is made of the whole frame with the face rectangle as
// region of interest: its points cover the model, not only the rectangle,
// and the frame keeps its own region of interest.
TEST(RUD_ObjectTrackingManager, FaceKeyframeHasThePointsOfTheWholeModel) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FakeFaceKind faces(sample.truth);
  sample.Tracking().targetType = VU_TARGET_FACE_AUTOINIT;
  sample.Tracking().model = faces.model;
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sample.context);
  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
  manager.SwapFrames();
  playback.Graph().Run(nullptr);
  ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
  FakeFaces::leftHalf = true;
  vucRUD_ObjectTracking& object = *manager.GetObject(0);
  bool faceDone = false;
  ASSERT_TRUE(object.AutoInitialize(faceDone, nullptr, -1, nullptr));
  int face[4];
  vucObjectDetector* detector = manager.GetObjectDetectionManager(0)->GetDetector(0);
  FakeFaceRegion(*detector, 320, 240, face);
  const vusRUD_Region& region = object.GetRegion();
  EXPECT_EQ(region.x0, face[0]);
  EXPECT_EQ(region.y0, face[1]);
  EXPECT_EQ(region.x1, face[0] + face[2]);
  EXPECT_EQ(region.y1, face[1] + face[3]);
  const vucRUD_FeaturePointTable& points = object.GetCurrentPoints();
  ASSERT_GT(points.GetCount(), 20);
  int right = 0;
  for (int i = 0; i < points.GetCount(); ++i) right += points[i].u > region.x1 + 5;
  EXPECT_GT(right, 5) << "points on the model right of the face rectangle";
  EXPECT_EQ(manager.GetCurrentFrame()->image->roi, nullptr);
}

// A planar detection wholly beyond the frame's right edge gives a region
// held inside the frame at both ends.
// The detection manager keeps InitWithCurrentFrame (planar targets) and
// FastInitialization (planar and face targets) as configured.
TEST(RUD_ObjectTrackingManager, DetectionManagerKeepsTheInitialisationSwitches) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  for (const int32_t type : {VU_TARGET_PLANAR_AUTOINIT, VU_TARGET_FACE_AUTOINIT}) {
    FakeFaceKind kind(sample.truth,
                      type == VU_TARGET_FACE_AUTOINIT ? VU_DETECTOR_TAG_FACE : VU_DETECTOR_TAG_PLANE);
    if (type == VU_TARGET_FACE_AUTOINIT) sample.Tracking().model = kind.model;
    sample.Tracking().targetType = type;
    for (const bool on : {true, false}) {
      vusRUD_AutoInitializationRecord& autoInit = sample.Target().GetAutoInitialization()->GetRecord();
      autoInit.fastInitialization = on;
      autoInit.initWithCurrentFrame = on;
      vucRUD_ObjectTrackingManager manager;
      {
        vuLogCapture quiet;
        manager.CreateObjects(sample.context);
      }
      const vucObjectDetectionManager* detection = manager.GetObjectDetectionManager(0);
      ASSERT_NE(detection, nullptr) << type;
      EXPECT_EQ(detection->GetFastInitialization(), on) << type;
      if (type == VU_TARGET_PLANAR_AUTOINIT) {
        EXPECT_EQ(detection->GetInitWithCurrentFrame(), on);
      }
    }
  }
}

TEST(RUD_ObjectTrackingManager, PlanarDetectionRegionIsClampedAtBothEnds) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FakeFaceKind planes(sample.truth, VU_DETECTOR_TAG_PLANE);
  sample.Tracking().targetType = VU_TARGET_PLANAR_AUTOINIT;
  sample.Target().GetAutoInitialization()->GetRecord().initWithCurrentFrame = true;
  vucRUD_ObjectTrackingManager manager;
  {
    vuLogCapture quiet;
    manager.CreateObjects(sample.context);
  }
  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
  manager.SwapFrames();
  playback.Graph().Run(nullptr);
  ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
  vucRUD_ObjectTracking& object = *manager.GetObject(0);
  object.SetAutoInitEnabled(true);
  FakeFaces::shiftX = 1000.0;
  bool faceDone = false;
  ASSERT_TRUE(object.AutoInitialize(faceDone, nullptr, -1, nullptr));
  const vusRUD_Region& region = object.GetRegion();
  EXPECT_EQ(region.x0, 319);
  EXPECT_EQ(region.x1, 319);
  EXPECT_GE(region.y0, 0);
  EXPECT_LE(region.y1, 239);
}

}  // namespace

namespace {

// The profiler has slots for the object detection and the pointing detection
// that no step measures: their statistics files hold zeros.
TEST(RUD_ObjectTrackingManager, DetectionAndPointingAreNotTimed) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FakeFaceKind faces(sample.truth);
  sample.Tracking().targetType = VU_TARGET_FACE_AUTOINIT;
  sample.Tracking().model = faces.model;
  sample.Target().GetPointingDetection()->GetRecord().usePointingDetection = true;
  vuTrackerScratch scratch;  // the timers' files go to its "Statistics" folder
  vucProfiler::Create()->Configure(true, false);
  vucRUD_ObjectTrackingManager manager;
  {
    vuLogCapture quiet;
    manager.CreateObjects(sample.context);
  }
  ASSERT_NE(manager.GetObject(0)->GetPointingDetection(), nullptr);
  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
  for (int k = 0; k < 3; ++k) {
    vucProfiler::Instance()->NextFrame();
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
    manager.ProcessFrame(-1);
  }
  const vucProfiler& profiler = *vucProfiler::Instance();
  EXPECT_EQ(manager.GetObject(0)->GetState(), VU_RUD_STATE_TRACKED);
  EXPECT_GT(profiler.GetTimer(vucProfilerSlot_InterestPoints)->GetSamples(), 0);
  EXPECT_EQ(profiler.GetTimer(vucProfilerSlot_PlanarObjectDetection)->GetSamples(), 0);
  EXPECT_EQ(profiler.GetTimer(vucProfilerSlot_PointingDetection)->GetSamples(), 0);
  vucProfiler::Destroy();
}

// Plays the sample's first frame into the manager and detects the object's
// interest points in it, as an initialisation does.
bool DetectInTheFirstFrame(const vuTest::SampleContext& sample,
                           vucRUD_ObjectTrackingManager& manager, vucRUD_ObjectTracking& object,
                           vucRUD_FeaturePointTable& points) {
  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
  manager.SwapFrames();
  playback.Graph().Run(nullptr);
  if (!playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame())) return false;
  object.GetInterestPointDetector()->Detect(manager.GetCurrentFrame()->image,
                                            object.GetSearchRegion(), points, true);
  return true;
}

// The keyframe initialisation's pose is RANSAC's own: it is not refined there.
TEST(RUD_ObjectTrackingManager, KeyframeInitialisationKeepsTheRansacPose) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  vuTrackerScratch scratch;  // the timers' files go to its "Statistics" folder
  vucProfiler::Create()->Configure(true, false);
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sample.context);
  vucRUD_ObjectTracking& object = *manager.GetObject(0);
  vucProfiler::Instance()->NextFrame();
  vucRUD_FeaturePointTable points;
  ASSERT_TRUE(DetectInTheFirstFrame(sample, manager, object, points));
  object.SetCurrentPoints(points);
  ASSERT_TRUE(object.InitializeFromKeyframes());
  const vucProfiler& profiler = *vucProfiler::Instance();
  EXPECT_EQ(profiler.GetTimer(vucProfilerSlot_InitPoseEstimation)->GetSamples(), 1);
  EXPECT_EQ(profiler.GetTimer(vucProfilerSlot_MinimizationStep1)->GetSamples(), 0);
  vucProfiler::Destroy();
}

// Between pixels, the region the keyframe initialisation leaves reaches the
// points' truncated maxima, not the minima plus the truncated extents.
TEST(RUD_ObjectTrackingManager, KeyframeInitialisationRegionIsTheTruncatedPointBounds) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sample.context);
  vucRUD_ObjectTracking& object = *manager.GetObject(0);
  vucRUD_FeaturePointTable points;
  ASSERT_TRUE(DetectInTheFirstFrame(sample, manager, object, points));
  // The left and upper points 0.7 past their pixel, the others 0.2.
  for (int i = 0; i < points.GetCount(); ++i) {
    points[i].u += points[i].u < 160 ? 0.7 : 0.2;
    points[i].v += points[i].v < 120 ? 0.7 : 0.2;
  }
  object.SetCurrentPoints(points);
  ASSERT_TRUE(object.InitializeFromKeyframes());
  double minU, minV, maxU, maxV;
  object.GetCurrentPoints().GetBounds(minU, minV, maxU, maxV);
  ASSERT_LT(minU, 160);
  ASSERT_GT(maxU, 160);
  const vusRUD_Region& region = object.GetRegion();
  EXPECT_EQ(region.x0, static_cast<int>(minU));
  EXPECT_EQ(region.y0, static_cast<int>(minV));
  EXPECT_EQ(region.x1, static_cast<int>(maxU));
  EXPECT_EQ(region.y1, static_cast<int>(maxV));
}

TEST(RUD_ObjectTrackingManager, StatisticsFollowObjectZero) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.UseKeyframeInitialisation();
  vucRUD_ObjectTrackingManager manager;
  manager.CreateObjects(sample.context);
  vuTest::InputPlayback playback(sample.folder + "sequence.mp4", 320, 240);
  vuTrackerScratch scratch;  // the statistics files go to its "Statistics" folder
  bool created = false;
  vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, true, true);
  ASSERT_NE(statistics, nullptr);
  for (int k = 0; k < 3; ++k) {
    statistics->BeginFrame();
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    ASSERT_TRUE(playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame()));
    manager.ProcessFrame(-1);
  }
  const int points = manager.GetObject(0)->GetCurrentPoints().GetCount();
  statistics->BeginFrame();  // the frames played are finished
  vucTrackerStatistics::Destroy();
  const auto file = [](int category) {
    return std::string("Statistics/") + StatisticsCategoryName(category) + ".stats";
  };
  EXPECT_EQ(scratch.Lines(file(vucStatisticsCategory_TrackerInfo)),
            (std::vector<std::string>{"3", "3", "3"}));
  // Pose-update rows from the second frame on (the first initialises).
  const auto correlation = scratch.Lines(file(vucStatisticsCategory_Correlation));
  ASSERT_EQ(correlation.size(), 3u);
  int keyframeMatches = 0;
  ASSERT_EQ(std::sscanf(correlation[2].c_str(), "%d", &keyframeMatches), 1) << correlation[2];
  EXPECT_GT(keyframeMatches, 20);
  const auto counts = scratch.Lines(file(vucStatisticsCategory_InterestPoints));
  ASSERT_EQ(counts.size(), 3u);
  int current = -1;
  ASSERT_EQ(std::sscanf(counts[2].c_str(), "%d", &current), 1) << counts[2];
  EXPECT_EQ(current, points);
}

}  // namespace
