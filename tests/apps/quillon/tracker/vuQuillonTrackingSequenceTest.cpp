// quillon's tracker end to end on the sequences rendered by the project's
// tool (vu_make_sequence): the planar card's smooth orbit and the box's turn,
// played through the capture graph into quillon's tracking manager.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "apps/quillon/tracker/vuQuillonKeyframesManager.h"
#include "apps/quillon/tracker/vuQuillonTrackedObject.h"
#include "apps/quillon/tracker/vuQuillonTrackingManager.h"
#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tests/video/Input/vuRUD_InputPlayback.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

#ifdef VU_QUILLON_SEQUENCES_DIR

namespace {

/// A rendered sequence, a tracking file for it with keyframes taken from its
/// frames, written into a scratch folder (the working folder while it lives).
struct QuillonSequence {
  explicit QuillonSequence(const std::string& name)
      : folder(std::string(VU_QUILLON_SEQUENCES_DIR) + "/" + name) {
    ok = ReadSequenceTruth(folder + "/poses.txt", truth, error);
  }
  ~QuillonSequence() {
    SetQuillonTargetSettingsSource(nullptr);
    CameraBaseConfigRelease();
  }
  /// The card as a model in its frame turned half a turn about the x axis: a
  /// camera facing the card then looks along pitch 0 rather than at the
  /// map's fold (pitch 180 degrees). Its two triangles face -z, towards the
  /// camera. Poses of the tracker then differ from the ground truth's.
  bool TurnTargetFrame(const std::string& model) {
    for (vusSequenceTruthFrame& frame : truth.frames)
      for (int r = 0; r < 3; ++r) {
        frame.pose.R[3 * r + 1] = -frame.pose.R[3 * r + 1];
        frame.pose.R[3 * r + 2] = -frame.pose.R[3 * r + 2];
      }
    const std::string file = (scratch.Path() / model).string();
    std::ofstream vertices(file), triangles(file + ".tri");
    const double w = truth.width / 2, h = truth.height / 2;
    vertices << -w << ' ' << -h << " 0\n" << w << ' ' << -h << " 0\n" << w << ' ' << h
             << " 0\n" << -w << ' ' << h << " 0\n";
    triangles << "0 2 1\n0 3 2\n";
    return vertices.good() && triangles.good();
  }
  bool Load(const vuTest::SequenceTarget& target) {
    vuTest::SetProcessCamera(truth.camera);
    const std::string models = scratch.Path().string();
    if (truth.scene == vueSequenceScene::Box && !vuTest::WriteBoxModel(models + "/box.txt", truth))
      return false;
    const std::set<int> keyframes(target.keyframes.begin(), target.keyframes.end());
    if (!vuTest::WriteFrameKeyframes(Movie(), truth, keyframes, models)) return false;
    const std::string file = models + "/tracker.xml";
    std::ofstream(file) << vuTest::SequenceTrackingXml(models, truth, {target}, 1, models);
    return context.Load(file);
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

struct Frame {
  int state = 0;
  double error = -1;  ///< worst corner error when tracked
};

/// Plays the sequence into the manager; the state of object 0 after each frame.
std::vector<Frame> Play(vucRUD_ObjectTrackingManager& manager, const QuillonSequence& s,
                        std::vector<double>& errors) {
  std::vector<Frame> frames;
  vuTest::InputPlayback playback(s.Movie(), s.truth.camera.width, s.truth.camera.height);
  for (size_t k = 0; k < s.truth.frames.size() && playback.IsOpen(); ++k) {
    manager.SwapFrames();
    playback.Graph().Run(nullptr);
    if (!playback.Graph().CopyProcessedFrame(manager.GetCurrentFrame())) break;
    manager.ProcessFrame(-1);
    vucRUD_ObjectTracking* object = manager.GetObject(0);
    Frame frame;
    frame.state = object->GetState();
    if (object->IsTracked())
      frame.error = s.truth.scene == vueSequenceScene::Box
                        ? vuTest::BoxCornerError(object->GetPose(), s.truth, s.truth.frames[k], &errors)
                        : vuTest::PlaneCornerError(object->GetPose(), s.truth, s.truth.frames[k],
                                                   &errors);
    frames.push_back(frame);
  }
  return frames;
}

vuTest::SequenceTarget Card() {
  vuTest::SequenceTarget card;
  card.name = "Card";
  card.keyframes = {0};
  return card;
}

TEST(QuillonTrackingSequence, CardGoesFromInitialisationToInitialisedToTrackedAndStays) {
  QuillonSequence sequence("smooth");
  ASSERT_TRUE(sequence.ok) << sequence.error;
  ASSERT_TRUE(sequence.Load(Card()));
  // Fast keyframe initialisation ends the first frame in state 3.
  SetQuillonTargetSettingsSource(
      [](const vucTrackingContext&, int, vusQuillonTargetSettings& s) {
        s.fastKFInitialization = true;
      });
  auto manager = CreateQuillonTrackingManager();
  manager->CreateObjects(sequence.context);
  ASSERT_EQ(manager->GetCount(), 1);
  ASSERT_NE(dynamic_cast<vucQuillonTrackedObject*>(manager->GetObject(0)), nullptr);
  EXPECT_EQ(manager->GetObject(0)->GetState(), VU_QSTATE_INIT);

  std::vector<double> errors;
  const std::vector<Frame> frames = Play(*manager, sequence, errors);
  ASSERT_EQ(frames.size(), sequence.truth.frames.size());
  EXPECT_EQ(frames[0].state, VU_QSTATE_INITIALISED);
  int lost = 0;
  for (size_t k = 1; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k].state, VU_QSTATE_TRACKED) << "frame " << k;
    if (frames[k].state != VU_QSTATE_TRACKED || frames[k].error > 10.0) ++lost;
  }
  EXPECT_EQ(manager->FirstTrackedObject(), 0);
  // Outside learning mode the learning key does nothing.
  auto* object = static_cast<vucQuillonTrackedObject*>(manager->GetObject(0));
  EXPECT_FALSE(object->StartPanoramaLearning(manager->GetCurrentFrame(), "."));
  EXPECT_EQ(object->GetKeyframesManager()->GetKeyframeCount(), 1);
  const vusErrorSummary summary = SummariseErrors(errors);
  std::printf("quillon smooth: lost %d, corner error median %.3f p95 %.3f px\n", lost,
              summary.median, summary.p95);
  EXPECT_EQ(lost, 0);
  EXPECT_LE(summary.median, 1.5);
  EXPECT_LE(summary.p95, 4.0);
}

TEST(QuillonTrackingSequence, EveryReprojectionModeOfTheKeyframeTracksTheCard) {
  // 0 to 2 render the whole card (2 with points of its own), 3 one patch a point.
  for (int mode : {0, 1, 2, 3}) {
    QuillonSequence sequence("smooth");
    ASSERT_TRUE(sequence.ok) << sequence.error;
    sequence.truth.frames.resize(100);
    vuTest::SequenceTarget card = Card();
    card.trackingKeys =
        "<INTEGRALPLANARREPROJECTION>" + std::to_string(mode) + "</INTEGRALPLANARREPROJECTION>";
    ASSERT_TRUE(sequence.Load(card));
    auto manager = CreateQuillonTrackingManager();
    manager->CreateObjects(sequence.context);
    ASSERT_EQ(manager->GetObject(0)->GetKeyframesManager()->GetReprojectionMode(), mode);
    std::vector<double> errors;
    const std::vector<Frame> frames = Play(*manager, sequence, errors);
    ASSERT_EQ(frames.size(), 100u);
    int tracked = 0;
    for (const Frame& frame : frames) tracked += frame.state == VU_QSTATE_TRACKED;
    const vusErrorSummary summary = SummariseErrors(errors);
    std::printf("quillon reprojection %d: tracked %d / 100, corner error median %.3f p95 %.3f px\n",
                mode, tracked, summary.median, summary.p95);
    EXPECT_EQ(tracked, 100) << mode;
    EXPECT_LE(summary.median, 1.5) << mode;
  }
}

TEST(QuillonTrackingSequence, BoxTurnIsTrackedAcrossItsKeyframesAsAnUndefinedTarget) {
  // 0 to 2 sample each point's surroundings through its facet, 3 renders one patch a point.
  for (int mode : {0, 1, 2, 3}) {
    QuillonSequence sequence("turn");
    ASSERT_TRUE(sequence.ok) << sequence.error;
    vuTest::SequenceTarget box;
    box.name = "Box";
    box.type = "CLASSIC_3D_TARGET";  // quillon runs it as undefined, after a warning
    box.model = "box.txt";
    box.keyframes = {0, 30, 59};
    box.trackingKeys =
        "<INTEGRALPLANARREPROJECTION>" + std::to_string(mode) + "</INTEGRALPLANARREPROJECTION>";
    ASSERT_TRUE(sequence.Load(box));
    auto manager = CreateQuillonTrackingManager();
    {
      vuLogCapture log;
      manager->CreateObjects(sequence.context);
      EXPECT_NE(log.Text().find("TargetType"), std::string::npos) << log.Text();
    }
    vucRUD_ObjectTracking* object = manager->GetObject(0);
    EXPECT_EQ(object->GetTargetType(), VU_QTARGET_UNDEFINED);
    ASSERT_EQ(object->GetKeyframesManager()->GetKeyframeCount(), 3);
    std::vector<double> errors;
    const std::vector<Frame> frames = Play(*manager, sequence, errors);
    ASSERT_EQ(frames.size(), sequence.truth.frames.size());
    int tracked = 0;
    for (const Frame& frame : frames) tracked += frame.state == VU_QSTATE_TRACKED;
    const vusErrorSummary summary = SummariseErrors(errors);
    std::printf("quillon turn, reprojection %d: tracked %d / %zu, corner error median %.3f p95 "
                "%.3f px\n",
                mode, tracked, frames.size(), summary.median, summary.p95);
    EXPECT_EQ(frames[0].state, VU_QSTATE_TRACKED) << mode;  // initialised and tracked in one frame
    EXPECT_EQ(tracked, static_cast<int>(frames.size())) << mode;
    EXPECT_LE(summary.median, 1.5) << mode;
  }
}

TEST(QuillonTrackingSequence, PanoramaLearningLearnsKeyframesAndFillsTheMap) {
  QuillonSequence sequence("smooth");
  ASSERT_TRUE(sequence.ok) << sequence.error;
  ASSERT_TRUE(sequence.TurnTargetFrame("card.txt"));
  vuTest::SequenceTarget card = Card();
  card.type = "CLASSIC_3D_TARGET";
  card.model = "card.txt";
  ASSERT_TRUE(sequence.Load(card));
  SetQuillonTargetSettingsSource(
      [](const vucTrackingContext&, int, vusQuillonTargetSettings& s) {
        s.panorama.automaticLearningMode = 1;
        s.panorama.maximalYaw = 4.0;
        s.panorama.maximalPitch = 4.0;
      });
  auto manager = CreateQuillonTrackingManager();
  manager->CreateObjects(sequence.context);
  auto* object = static_cast<vucQuillonTrackedObject*>(manager->GetObject(0));
  int tracked = 0;
  vucQuillonKeyframesManager* keyframes = object->GetQuillonKeyframes();
  ASSERT_TRUE(keyframes->IsLearning());
  EXPECT_EQ(keyframes->GetKeyframeMode(), "MODE_INLIERS");
  ASSERT_TRUE(keyframes->HasKeyframesMap());
  std::vector<int> counts;  // keyframes after each frame
  {
    vuConsoleCapture console;  // "Relative rotations" lines
    vuTest::InputPlayback playback(sequence.Movie(), sequence.truth.camera.width,
                                   sequence.truth.camera.height);
    for (size_t k = 0; k < sequence.truth.frames.size() && playback.IsOpen(); ++k) {
      manager->SwapFrames();
      playback.Graph().Run(nullptr);
      if (!playback.Graph().CopyProcessedFrame(manager->GetCurrentFrame())) break;
      manager->ProcessFrame(-1);
      counts.push_back(keyframes->GetKeyframeCount());
      tracked += object->IsTracked();
    }
    EXPECT_NE(console.Out().find("Relative rotations : Yaw"), std::string::npos);
  }
  ASSERT_EQ(counts.size(), sequence.truth.frames.size());
  for (size_t k = 2; k < counts.size(); ++k)
    EXPECT_FALSE(counts[k] > counts[k - 1] && counts[k - 1] > counts[k - 2])
        << "learnt at frames " << k - 1 << " and " << k;

  const int learnt = keyframes->GetKeyframeCount() - 1;
  EXPECT_GE(learnt, 2) << "the orbit turns the view by more than the maximal angles";
  // Each learnt keyframe is saved under its number and marked in the map.
  int marked = 0;
  for (int y = 0; y < vucQuillonKeyframesManager::kMapSize; ++y)
    for (int x = 0; x < vucQuillonKeyframesManager::kMapSize; ++x)
      marked += keyframes->Cell(x, y) != vucQuillonKeyframesManager::kEmptyCell;
  EXPECT_EQ(marked, learnt);  // the map starts empty: the configured keyframe is not in it
  for (int n = 2; n <= learnt + 1; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "keyFrameOffline%04d", n);
    EXPECT_TRUE(sequence.scratch.Exists(std::string(name) + ".kf")) << name;
    EXPECT_TRUE(sequence.scratch.Exists(std::string(name) + ".bmp")) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(keyframes->GetMapPath())) << keyframes->GetMapPath();
  // Tracking goes on against the learnt keyframes.
  std::printf("quillon panorama: learnt %d keyframes, tracked %d / %zu\n", learnt, tracked,
              counts.size());
  EXPECT_GE(tracked, static_cast<int>(counts.size()) * 9 / 10);

  // The learning key starts again from the frame shown: keyframe 1, saved, alone in the map.
  const std::filesystem::path again = sequence.scratch.Path() / "learnt";
  std::filesystem::create_directory(again);
  EXPECT_TRUE(object->StartPanoramaLearning(manager->GetCurrentFrame(), again.string()));
  EXPECT_EQ(keyframes->GetKeyframeCount(), 1);
  EXPECT_EQ(keyframes->GetKeyframe(0)->kind, VU_KEYFRAME_HANDMADE);
  EXPECT_TRUE(std::filesystem::exists(again / "keyFrameOffline0001.kf"));
  EXPECT_TRUE(std::filesystem::exists(again / "keyFrameOffline0001.bmp"));
  int cells = 0;
  for (int y = 0; y < vucQuillonKeyframesManager::kMapSize; ++y)
    for (int x = 0; x < vucQuillonKeyframesManager::kMapSize; ++x)
      cells += keyframes->Cell(x, y) != vucQuillonKeyframesManager::kEmptyCell;
  EXPECT_EQ(cells, 1);
}

}  // namespace

#endif
