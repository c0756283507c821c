/*
 * Tests the manager that decides which object detectors run on a frame, in which order, and which
 * detections it keeps. The real detectors are replaced by fakes that follow a script held in
 * globals and write down each call, so a test sets the script, runs some frames and compares the
 * calls and results. The usual path is to register a type, create its parameters from a target,
 * initialise the detectors with a camera, run, and then ask for the pose. The globals are shared
 * by the fixture's tests, which is why its set-up clears them.
 */
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/KeyframeRenders/vuKfRender.h"
#include "tracker/RUD/Tracker/vuTrackerNotices.h"
#include "vuTestCamera.h"

namespace {

// ---------------------------------------------------------------------------
// Scripted detectors: what detector position p does is g_script[p]; every
// Detect call is logged as (position, frame index).

struct Script {
  // The first five fields are also filled by position in braces in some tests, so a new field
  // belongs at the end.
  bool initOk = true;
  // Read with initOk and halfSizeRender during Init, so these have to be scripted before the
  // manager is made; the other fields are looked up at each call and may change between runs.
  int32_t kind = VU_DETECTOR_KIND_PLANAR;
  std::set<int32_t> detectsOnRuns;  ///< run numbers (frame counter) it detects on
  bool detectsAlways = false;
  // Above the limit of 20 for a good detection, so a scripted detector counts as good unless a
  // test lowers it.
  double quality = 30.0;
  bool poseOk = true;
  bool halfSizeRender = false;  ///< its renderer draws at half the camera's size
};

// Keyed by the position given to the parameter factory, not by the index in the manager; the two
// differ once records are refused. Looking up a position that was not scripted inserts the
// default, a detector that starts but finds nothing.
std::map<int32_t, Script> g_script;
std::vector<std::pair<int32_t, int32_t>> g_detectCalls;
std::vector<int32_t> g_initInstances;
std::vector<std::string> g_initFolders;
std::vector<std::string> g_saved;
vusDetectorParameters g_seenParameters;
std::set<int32_t> g_refusedPositions;  ///< the parameter factory gives none there

// Carries the position from the parameter factory to Init, which is how a fake learns which script
// to follow.
struct FakeParams : vucDetecParams {
  int32_t position = -1;
};

/// Fills its output with one RGB colour when rendering.
class FlatRender : public vucKfRender {
 public:
  void Prepare() override {}
  void Render(bool) override {
    IplImage* image = EnsureOutputImage(3, IPL_DEPTH_8U);
    // Three unequal values, so that a swapped channel order changes the grey value computed from
    // them.
    cv::cvarrToMat(image).setTo(cv::Scalar(200, 100, 50));  // R, G, B
  }
};

class FakeDetector : public vucObjectDetector {
 public:
  bool Init(int32_t instance, vucDetecParams* params, const std::string& autoInitFolder,
            const std::string& baseFolder, const vusCameraParameters* camera) override {
    // The cast is unchecked: this detector works only with parameters made by FakeParamsFactory,
    // so the two factories have to be registered together.
    m_position = static_cast<FakeParams*>(params)->position;
    g_initInstances.push_back(instance);
    g_initFolders.push_back(autoInitFolder + "|" + baseFolder);
    // Matches the names MakeTarget gives the keyframes, so a test can tell from the name which
    // keyframe a detector belongs to.
    m_name = "kf" + std::to_string(m_position);
    m_kind = g_script[m_position].kind;
    auto render = std::make_unique<FlatRender>();
    const int divisor = g_script[m_position].halfSizeRender ? 2 : 1;
    render->SetOutputSize(camera->current.width / divisor, camera->current.height / divisor);
    SetRenderer(std::move(render));
    m_initialised = g_script[m_position].initOk;
    return m_initialised;
  }
  bool Detect(const IplImage*, int32_t frameIndex, const IplImage*) override {
    g_detectCalls.push_back({m_position, frameIndex});
    const Script& s = g_script[m_position];
    return s.detectsAlways || s.detectsOnRuns.count(frameIndex) > 0;
  }
  double GetDetectQuality() override { return g_script[m_position].quality; }
  bool ComputePose(double rotation[9], double translation[3]) override {
    if (!g_script[m_position].poseOk) return false;
    // Not a real rotation: the nine values start at the position, which shows whose pose was
    // passed on.
    for (int i = 0; i < 9; ++i) rotation[i] = m_position + i;
    translation[0] = 0.1 * m_position;
    translation[1] = 0.2;
    translation[2] = 1.5;
    return true;
  }
  void Save(const std::string& name, int32_t frameIndex) override {
    g_saved.push_back(name + "@" + std::to_string(frameIndex));
  }
  void GetLandmarks(vusFaceLandmarks& landmarks) override { landmarks.x[0] = 100 + m_position; }

 private:
  int32_t m_position = -1;
};

std::unique_ptr<vucDetecParams> FakeParamsFactory(const vucTargetConfig&, int32_t position,
                                                  const vusDetectorParameters& parameters) {
  // Stored before the refusal check, so the parameters are seen for a refused position too.
  g_seenParameters = parameters;
  if (g_refusedPositions.count(position)) return nullptr;
  auto params = std::make_unique<FakeParams>();
  params->position = position;
  return params;
}

std::unique_ptr<vucObjectDetector> FakeDetectorFactory() {
  return std::make_unique<FakeDetector>();
}

/// A target of that type with `keyframes` keyframes, the first `autoInit`
/// of them enabled for auto-initialisation.
std::unique_ptr<vucTargetConfig> MakeTarget(int32_t targetType, int keyframes, int autoInit) {
  auto target = std::make_unique<vucTargetConfig>();
  target->GetTargetTracking()->GetRecord().targetType = targetType;
  vucKeyframeManagerConfig* manager = target->GetKeyframeManager();
  for (int i = 0; i < keyframes; ++i) {
    vusKeyframeDesc desc;
    desc.name = "kf" + std::to_string(i);
    desc.detectorParams->IsAutoInitKeyframe = i < autoInit;
    // The manager is given a plain pointer from new and keeps the keyframe as its child; nothing
    // here deletes it.
    auto* keyframe = new vucKeyframeConfig(desc);
    EXPECT_TRUE(manager->AddChild(keyframe));
  }
  return target;
}

vusCameraParameters Camera(int width, int height) {
  // The focal lengths differ and the centre is shifted by half a pixel in opposite directions, so
  // mixing up x and y is noticed. For 320 x 240 the centre is (159.5, 120.5).
  return vuTest::Pinhole(width, height, 510.0, 505.0, width / 2.0 - 0.5, height / 2.0 + 0.5);
}

class ObjectDetectionManager : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script.clear();
    g_detectCalls.clear();
    g_initInstances.clear();
    g_initFolders.clear();
    g_saved.clear();
    g_seenParameters.clear();
    g_refusedPositions.clear();
  }

  /// A planar target's manager with n initialised detectors.
  std::unique_ptr<vucObjectDetectionManager> MakeManager(int n, const char* autoInitFolder = "ai/") {
    // The order matters: the type has to be known before parameters are created from the target,
    // and detectors are made from those parameters. The target is destroyed on return, while the
    // manager goes on being used.
    auto manager = std::make_unique<vucObjectDetectionManager>();
    manager->RegisterDetectorType("[PLANE]", FakeParamsFactory, FakeDetectorFactory);
    auto target = MakeTarget(VU_TARGET_PLANAR_AUTOINIT, n, n);
    manager->CreateDetectorParams(*target);
    manager->InitDetectors(Camera(320, 240), autoInitFolder, "base/");
    return manager;
  }

  /// Runs `frames` passes and answers the detectors each one called.
  std::vector<std::vector<int32_t>> RunFrames(vucObjectDetectionManager& manager, int frames,
                                              bool qualityAnalysis = false) {
    std::vector<std::vector<int32_t>> runs;
    for (int f = 0; f < frames; ++f) {
      // Cleared for each frame so that the list holds the calls of this pass alone; after the last
      // frame the global still holds that frame's calls.
      g_detectCalls.clear();
      manager.Run(frame, true, qualityAnalysis, nullptr);
      std::vector<int32_t> called;
      for (auto& call : g_detectCalls) {
        // The index handed to a detector is the manager's own frame counter, which is 0 in the
        // first run. The run numbers in a script rely on that.
        EXPECT_EQ(manager.GetFrameCounter(), call.second);
        called.push_back(call.first);
      }
      runs.push_back(called);
    }
    return runs;
  }

  IplImage* frame = nullptr;  // the fakes never look at the frame
};

using Runs = std::vector<std::vector<int32_t>>;

// Words match exactly: other case or a trailing blank falls back to declaration order. The flag
// withdraws just the N word, which then falls back as well, while the other words stay known.
TEST(ObjectDetectionSearchMode, WordsMapExactlyAndUnknownOnesGiveDeclarationOrder) {
  using M = vucObjectDetectionSearchMode;
  struct Case {
    const char* word;
    bool knowsN;
    M mode;
  } cases[] = {
      {"DECLAR_ORDER", true, M::DECLAR_ORDER},
      {"PREVIOUS_THEN_DECLAR_ORDER", true, M::PREVIOUS_THEN_DECLAR_ORDER},
      {"ONE_DETECTION_BY_TRAME", true, M::ONE_DETECTION_BY_TRAME},
      {"N_DETECTIONS_BY_TRAME", true, M::N_DETECTIONS_BY_TRAME},
      {"STATISTICS_BASED", true, M::STATISTICS_BASED},
      {"CALLBACK_BASED", true, M::CALLBACK_BASED},
      {"statistics_based", true, M::DECLAR_ORDER},
      {"STATISTICS_BASED ", true, M::DECLAR_ORDER},
      {"", true, M::DECLAR_ORDER},
      {"N_DETECTIONS_BY_TRAME", false, M::DECLAR_ORDER},
      {"STATISTICS_BASED", false, M::STATISTICS_BASED},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.mode, ParseSearchMode(c.word, c.knowsN)) << c.word << " " << c.knowsN;
  vucObjectDetectionManager manager;
  EXPECT_EQ(M::PREVIOUS_THEN_DECLAR_ORDER, manager.GetSearchMode());
  EXPECT_EQ(5, manager.GetN());
}

TEST_F(ObjectDetectionManager, DetectorsFollowTheTargetTypeAndTheRegisteredTags) {
  struct Case {
    const char* name;
    int32_t targetType;
    int keyframes, autoInit;
    const char* registeredTag;
    std::set<int32_t> refused;
    int expected;
  } cases[] = {
      {"planar: one per auto-init keyframe", VU_TARGET_PLANAR_AUTOINIT, 4, 3, "[PLANE]", {}, 3},
      {"face: one", VU_TARGET_FACE_AUTOINIT, 0, 0, "[FACE]", {}, 1},
      {"planar without auto-init keyframes", VU_TARGET_PLANAR_AUTOINIT, 2, 0, "[PLANE]", {}, 0},
      {"other target type", VU_TARGET_CLASSIC_3D, 3, 3, "[PLANE]", {}, 0},
      {"tag not registered", VU_TARGET_FACE_AUTOINIT, 0, 0, "[PLANE]", {}, 0},
      {"refused records are packed", VU_TARGET_PLANAR_AUTOINIT, 4, 4, "[PLANE]", {1, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test body, so the globals are cleared by hand for each; the refused
    // positions have to be set after this, as it empties them.
    SetUp();
    g_refusedPositions = c.refused;
    vucObjectDetectionManager manager;
    manager.RegisterDetectorType(c.registeredTag, FakeParamsFactory, FakeDetectorFactory);
    auto target = MakeTarget(c.targetType, c.keyframes, c.autoInit);
    EXPECT_EQ(c.expected > 0, manager.CreateDetectorParams(*target));
    ASSERT_EQ(c.expected, manager.GetDetectorCount());
    manager.InitDetectors(Camera(320, 240), "ai/", "base/");
    EXPECT_EQ(size_t(c.expected), g_initInstances.size());
    for (int i = 0; i < c.expected; ++i) EXPECT_TRUE(manager.IsDetectorActive(i));
    if (c.expected == 0) {
      // With no detectors there is no keyframe image either, and a run still has to end normally
      // with no results.
      EXPECT_EQ(nullptr, manager.GetKeyframeImage());
      manager.Run(frame, true, false, nullptr);
      EXPECT_EQ(0, manager.GetResultCount());
    }
  }
  // Packed positions keep the candidates' order: records of keyframes 0 and 3.
  vucObjectDetectionManager manager;
  g_refusedPositions = {1, 2};
  manager.RegisterDetectorType("[PLANE]", FakeParamsFactory, FakeDetectorFactory);
  // The target is a temporary that is gone before InitDetectors runs, so the manager cannot depend
  // on it from here on.
  manager.CreateDetectorParams(*MakeTarget(VU_TARGET_PLANAR_AUTOINIT, 4, 4));
  manager.InitDetectors(Camera(320, 240), "", "");
  EXPECT_EQ("kf0", manager.GetDetector(0)->GetName());
  EXPECT_EQ("kf3", manager.GetDetector(1)->GetName());
}

TEST_F(ObjectDetectionManager, TypesAndParametersReachTheFactories) {
  vucObjectDetectionManager manager;
  // Null factories are accepted at registration; they are replaced below before anything is
  // created from them.
  int32_t plane = manager.RegisterDetectorType("[PLANE]", nullptr, nullptr);
  int32_t face = manager.RegisterDetectorType("[FACE]", nullptr, nullptr);
  EXPECT_EQ(0, plane);
  EXPECT_EQ(1, face);
  // A known tag keeps its index and takes the new factories.
  EXPECT_EQ(plane, manager.RegisterDetectorType("[PLANE]", FakeParamsFactory, FakeDetectorFactory));
  EXPECT_TRUE(manager.SetParameter(plane, "useGpu", uint8_t(1)));
  EXPECT_TRUE(manager.SetParameter(plane, "planeWidth", 0.297));
  EXPECT_TRUE(manager.SetParameter(plane, "planeWidth", 0.21));  // same slot
  EXPECT_TRUE(manager.SetParameter(plane, "views", int32_t(100)));
  EXPECT_FALSE(manager.SetParameter(7, "useGpu", uint8_t(1)));
  // Adding a name that exists answers its slot: useGpu took 0, planeWidth 1 and views 2. Setting
  // planeWidth twice therefore leaves three parameters, the second value winning.
  EXPECT_EQ(1, manager.AddParameter(plane, "planeWidth"));

  ASSERT_TRUE(manager.CreateDetectorParams(*MakeTarget(VU_TARGET_PLANAR_AUTOINIT, 1, 1)));
  ASSERT_EQ(3u, g_seenParameters.size());
  // The values passed to Get differ from the expected ones, so an answer that merely handed them
  // back would fail.
  EXPECT_EQ(1, FindDetectorParameter(g_seenParameters, "useGpu")->Get(uint8_t(0)));
  EXPECT_EQ(0.21, FindDetectorParameter(g_seenParameters, "planeWidth")->Get(0.0));
  EXPECT_EQ(100, FindDetectorParameter(g_seenParameters, "views")->Get(int32_t(0)));
}

TEST_F(ObjectDetectionManager, InitialisationTakesTheCameraAndDropsFailingDetectors) {
  // Set before MakeManager, because the script's initOk is read while the detectors are
  // initialised.
  g_script[1].initOk = false;
  auto manager = MakeManager(3);
  EXPECT_EQ(320, manager->GetWidth());
  EXPECT_EQ(240, manager->GetHeight());
  EXPECT_EQ(510.0, manager->GetFx());
  EXPECT_EQ(505.0, manager->GetFy());
  EXPECT_EQ(159.5, manager->GetCx());
  EXPECT_EQ(120.5, manager->GetCy());
  ASSERT_NE(nullptr, manager->GetKeyframeImage());
  EXPECT_EQ(320, manager->GetKeyframeImage()->width);
  EXPECT_EQ(1, manager->GetKeyframeImage()->nChannels);
  for (int32_t instance : g_initInstances) EXPECT_EQ(manager->GetInstance(), instance);
  EXPECT_EQ("ai/|base/", g_initFolders[0]);

  // A detector that failed to start leaves an empty place, so the others keep their indices.
  // Neither way of activating brings it back.
  EXPECT_EQ(nullptr, manager->GetDetector(1));
  EXPECT_FALSE(manager->IsDetectorActive(1));
  manager->ActivateDetector(1);
  manager->ActivateAll();
  EXPECT_FALSE(manager->IsDetectorActive(1));
  EXPECT_TRUE(manager->IsDetectorActive(2));
  manager->DeactivateAll();
  EXPECT_FALSE(manager->IsDetectorActive(0));
  manager->ActivateDetector(2);
  manager->SetSearchMode(vucObjectDetectionSearchMode::DECLAR_ORDER);
  EXPECT_EQ((Runs{{2}}), RunFrames(*manager, 1));
}

// The search goes on where the last frame stopped and wraps at the end; inactive detectors are
// stepped over without using up a frame. With none active the walk has to end with an empty run.
TEST_F(ObjectDetectionManager, OneDetectionByFrameWalksThroughTheActiveDetectors) {
  auto manager = MakeManager(3);
  manager->SetSearchMode("ONE_DETECTION_BY_TRAME");
  EXPECT_EQ((Runs{{0}, {1}, {2}, {0}}), RunFrames(*manager, 4));

  auto other = MakeManager(3);
  other->SetSearchMode("ONE_DETECTION_BY_TRAME");
  other->DeactivateDetector(1);
  EXPECT_EQ((Runs{{0}, {2}, {0}, {2}}), RunFrames(*other, 4));
  other->DeactivateAll();
  EXPECT_EQ((Runs{{}}), RunFrames(*other, 1));
}

TEST_F(ObjectDetectionManager, NDetectionsByFrameRunsAWindowBackwards) {
  auto manager = MakeManager(5);
  manager->SetSearchMode("N_DETECTIONS_BY_TRAME");
  manager->SetN(2);
  // The first position moves on by N each frame and the window runs downwards from it: 2, then 4,
  // then 6 mod 5 = 1, giving 2 1, 4 3 and 1 0.
  EXPECT_EQ((Runs{{2, 1}, {4, 3}, {1, 0}}), RunFrames(*manager, 3));

  // N above the detector count is lowered for good.
  auto small = MakeManager(4);
  small->SetSearchMode("N_DETECTIONS_BY_TRAME");
  small->SetN(10);
  // The start fits the requested N, 10 mod 4 = 2; from there the order is 2, 1, 0 and round to 3,
  // each detector once.
  EXPECT_EQ((Runs{{2, 1, 0, 3}}), RunFrames(*small, 1));
  EXPECT_EQ(4, small->GetN());

  // Slots move on to active detectors; none runs twice in a frame.
  auto sparse = MakeManager(5);
  sparse->SetSearchMode("N_DETECTIONS_BY_TRAME");
  sparse->SetN(3);
  sparse->DeactivateDetector(2);
  sparse->DeactivateDetector(3);
  // The window starts at 3, but 3 and 2 are inactive, so the first slot falls to 1, the next to 0,
  // and the last wraps round to 4.
  EXPECT_EQ((Runs{{1, 0, 4}}), RunFrames(*sparse, 1));
}

TEST_F(ObjectDetectionManager, PreviousThenDeclarationOrderRetriesTheLastFinderFirst) {
  auto manager = MakeManager(4);
  g_script[2].detectsOnRuns = {0};
  // In the first frame detector 2 finds the object and ends the search. The second frame tries it
  // first, then 0, 1 and 3; nothing is found, so there is no result and asking for one gives -1.
  EXPECT_EQ((Runs{{0, 1, 2}, {2, 0, 1, 3}}), RunFrames(*manager, 2));
  EXPECT_EQ(0, manager->GetResultCount());
  EXPECT_EQ(-1, manager->GetResultDetector(0));

  // Under quality analysis a detector replaced by a good detection rests a frame.
  auto rated = MakeManager(4);
  g_script.clear();
  g_script[0].detectsOnRuns = {0};
  g_script[0].quality = 12.0;
  g_script[1].detectsOnRuns = {0, 1};
  g_script[1].quality = 25.0;
  // The first frame keeps looking after the weak 12 of detector 0 and stops at the 25 of detector
  // 1. The second frame begins with detector 1, whose good detection ends it at once.
  EXPECT_EQ((Runs{{0, 1}, {1}}), RunFrames(*rated, 2, true));
}

TEST_F(ObjectDetectionManager, QualityAnalysisKeepsWeakDetectionsUntilAGoodOneReplacesThem) {
  // Declared before the manager so that it is destroyed after it: in statistics mode the manager
  // writes its counters to a file when it goes.
  vuTrackerScratch scratch(false);
  auto manager = MakeManager(4);
  manager->SetSearchMode("STATISTICS_BASED");
  g_script[0] = {true, VU_DETECTOR_KIND_PLANAR, {}, true, 12.0};
  g_script[1] = {true, VU_DETECTOR_KIND_PLANAR, {}, true, 18.0};
  g_script[2] = {true, VU_DETECTOR_KIND_PLANAR, {}, true, 25.0};
  g_script[3] = {true, VU_DETECTOR_KIND_PLANAR, {}, true, 40.0};
  // 12 and 18 are too weak to stop the search; 25 is above 20, replaces both and ends it, so
  // detector 3 is not called. The counters rise for the accepted detector alone.
  EXPECT_EQ((Runs{{0, 1, 2}}), RunFrames(*manager, 1, true));
  ASSERT_EQ(1, manager->GetResultCount());
  EXPECT_EQ(2, manager->GetResultDetector(0));
  EXPECT_EQ(25.0, manager->GetResults()[0].quality);
  EXPECT_TRUE(manager->IsGoodDetection());
  ASSERT_NE(nullptr, manager->GetStatistics());
  EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 0}), manager->GetStatistics()->counters);

  // Nothing above 20: every detection is kept, the first one leads.
  g_script[2].quality = 20.0;
  g_script[3].quality = 5.0;
  RunFrames(*manager, 1, true);
  EXPECT_EQ(4, manager->GetResultCount());
  EXPECT_EQ(2, manager->GetResultDetector(0));  // the statistics put detector 2 first
  EXPECT_FALSE(manager->IsGoodDetection());
  EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 0}), manager->GetStatistics()->counters);

  // Without quality analysis the first detection is accepted.
  RunFrames(*manager, 1, false);
  // The counters put detector 2 first, and with no rating asked for its 20 is enough: the search
  // ends there and its counter goes from 1 to 2.
  EXPECT_EQ(1, manager->GetResultCount());
  EXPECT_EQ(2, manager->GetResultDetector(0));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 2, 0}), manager->GetStatistics()->counters);
}

TEST_F(ObjectDetectionManager, DetectorsThatDoNotRateTheirDetectionsAreAcceptedAtOnce) {
  g_script[0].detectsAlways = true;
  // A face detector is not rated. Had its quality of 1.0 been asked for, the search would have
  // gone on to detector 1.
  g_script[0].kind = VU_DETECTOR_KIND_FACE;
  g_script[0].quality = 1.0;  // never asked
  g_script[1].detectsAlways = true;
  auto manager = MakeManager(3);
  manager->SetSearchMode("DECLAR_ORDER");
  EXPECT_EQ((Runs{{0}}), RunFrames(*manager, 1, true));
  ASSERT_EQ(1, manager->GetResultCount());
  EXPECT_EQ(vucObjectDetectionManager::UnratedQuality, manager->GetResults()[0].quality);
  // The written-out number is the largest finite double, so an unrated detection ranks above each
  // rated one and a change of the constant shows up here.
  EXPECT_EQ(1.7976931348623157e308, manager->GetResults()[0].quality);
}

TEST_F(ObjectDetectionManager, StatisticsFileOrdersTheSearchAndIsSavedAtTheEnd) {
  vuTrackerScratch scratch(false);
  auto manager = MakeManager(4);
  // The file name is part of what is stored on disk, so its spelling has to stay. The instance
  // number keeps the files of different managers apart, which lets the second half of this test
  // use its own.
  std::string name = manager->GetStatisticsFileName();
  EXPECT_EQ("DetectionStatisitcs" + std::to_string(manager->GetInstance()), name);
  {
    std::ofstream file(scratch.Path() / name);
    file << "3\n9\n";  // fewer lines than detectors
  }
  manager->SetSearchMode("STATISTICS_BASED");
  // Nothing is found in run 0, so it shows the full order. In run 1 detector 1 finds the object,
  // which raises its counter from 9 to 10.
  g_script[1].detectsOnRuns = {1};
  // Counters 3 9 0 0: detector 1 first, then 0, then 2 and 3 by position.
  EXPECT_EQ((Runs{{1, 0, 2, 3}, {1}}), RunFrames(*manager, 2));
  // Destroying the manager is what writes the file. Detectors that had no line in it are saved
  // with a 0.
  manager.reset();
  EXPECT_EQ((std::vector<std::string>{"3", "10", "0", "0"}), scratch.Lines(name));

  // Extra lines are ignored.
  auto other = MakeManager(2);
  {
    std::ofstream file(scratch.Path() / other->GetStatisticsFileName());
    file << "1\n5\n7\n";
  }
  other->SetSearchMode("STATISTICS_BASED");
  RunFrames(*other, 1);
  EXPECT_EQ((std::vector<int32_t>{1, 5}), other->GetStatistics()->counters);
}

TEST_F(ObjectDetectionManager, CallbackOrderFollowsTheCallbackUntilAnEnd) {
  auto manager = MakeManager(4);
  manager->SetSearchMode("CALLBACK_BASED");
  EXPECT_EQ((Runs{{}}), RunFrames(*manager, 1));  // no callback: nothing runs

  manager->DeactivateDetector(1);
  std::vector<bool> firsts;
  // Traced: 3 runs, 1 is inactive and skipped, the second 3 is a repeat and skipped, 0 runs, and 4
  // equals the detector count and ends the order. That makes five calls, with the flag true for
  // the first alone, and the 2 is not reached.
  const std::vector<int32_t> answers = {3, 1, 3, 0, 4, 2};
  size_t next = 0;
  manager->SetOrderCallback([&](bool first) {
    firsts.push_back(first);
    return answers[next++ % answers.size()];
  });
  EXPECT_EQ((Runs{{3, 0}}), RunFrames(*manager, 1));
  EXPECT_EQ((std::vector<bool>{true, false, false, false, false}), firsts);

  // Every active detector ordered: the callback is still called up to its end.
  firsts.clear();
  const std::vector<int32_t> all = {2, 0, 3, 1, 4};
  next = 0;
  manager->SetOrderCallback([&](bool first) {
    firsts.push_back(first);
    // There is no wrap-around here, so the test relies on the closing 4 being taken as the end.
    // Detector 1 is still inactive from above and therefore missing from the run.
    return all[next++];
  });
  EXPECT_EQ((Runs{{2, 0, 3}}), RunFrames(*manager, 1));
  EXPECT_EQ(firsts.size(), all.size());

  // A callback that never answers an end is called 16 n + 16 times.
  int calls = 0;
  manager->SetOrderCallback([&](bool) {
    ++calls;
    return 2;
  });
  EXPECT_EQ((Runs{{2}}), RunFrames(*manager, 1));
  // For four detectors the limit is 16 * 4 + 16 = 80 calls. The repeated answer 2 still runs its
  // detector just once.
  EXPECT_EQ(calls, 16 * 4 + 16);
}

TEST_F(ObjectDetectionManager, ComputePoseTakesThePoseAndTheGreyKeyframeImage) {
  g_script[0].detectsAlways = true;
  g_script[0].poseOk = false;
  g_script[1].detectsAlways = true;
  auto manager = MakeManager(2);
  manager->SetSearchMode("DECLAR_ORDER");
  EXPECT_FALSE(manager->ComputePose(0));  // no run yet

  manager->Run(frame, true, false, nullptr);
  ASSERT_EQ(0, manager->GetResultDetector(0));
  EXPECT_FALSE(manager->ComputePose(0));
  // Only one result exists, so index 1 is out of range and fails without a detector being asked.
  EXPECT_FALSE(manager->ComputePose(1));

  // With detector 0 out of the way, detector 1 becomes result 0: the argument of ComputePose
  // counts results, not detectors.
  manager->DeactivateDetector(0);
  manager->Run(frame, true, false, nullptr);
  ASSERT_EQ(1, manager->GetResultDetector(0));
  ASSERT_TRUE(manager->ComputePose(0));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(1.0 + i, manager->GetRotation()[i]);
  EXPECT_EQ(0.1, manager->GetTranslation()[0]);
  EXPECT_EQ(1.5, manager->GetTranslation()[2]);
  // The renderer's RGB picture becomes the grey keyframe image.
  cv::Mat keyframe = cv::cvarrToMat(manager->GetKeyframeImage());
  ASSERT_EQ(cv::Size(320, 240), keyframe.size());
  // The weights for red, green and blue give 59.8 + 58.7 + 5.7 = 124.2, so 124. Read in the
  // opposite channel order the picture would give about 96, far outside the tolerance of 1.
  int grey = static_cast<int>(0.299 * 200 + 0.587 * 100 + 0.114 * 50 + 0.5);
  EXPECT_NEAR(grey, keyframe.at<uchar>(0, 0), 1);
  EXPECT_NEAR(grey, keyframe.at<uchar>(239, 319), 1);
}

// A rendered picture of another size than the keyframe image is not copied:
// the image keeps its picture, the cause on standard error only.
TEST_F(ObjectDetectionManager, ARenderOfAnotherSizeLeavesTheKeyframeImage) {
  g_script[0].detectsAlways = true;
  g_script[0].halfSizeRender = true;
  auto manager = MakeManager(1);
  manager->Run(frame, true, false, nullptr);
  ASSERT_EQ(0, manager->GetResultDetector(0));
  cv::Mat keyframe = cv::cvarrToMat(manager->GetKeyframeImage());
  // The matrix shares the manager's pixels, so this paints the keyframe image itself; a copied
  // render would replace the 7s.
  keyframe.setTo(7);
  vuLogCapture log;
  vuConsoleCapture console;
  // The pose does not depend on the picture, so it is still delivered.
  EXPECT_TRUE(manager->ComputePose(0));
  EXPECT_EQ(cv::countNonZero(keyframe != 7), 0);
  const char* cause = "the rendered keyframe (160 x 120, 3 channels) does not fit the 320 x 240";
  EXPECT_NE(console.Error().find(cause), std::string::npos) << console.Error();
  EXPECT_FALSE(log.Contains(cause)) << log.Text();
}

TEST_F(ObjectDetectionManager, ClassifiersAndLandmarksReachTheDetectors) {
  // Detector 1 never starts, so no classifier of it may be saved below, whereas the inactive
  // detector 2 must appear.
  g_script[1].initOk = false;
  auto manager = MakeManager(3);
  manager->DeactivateDetector(2);  // inactive detectors are saved too
  // One run brings the frame counter to 0, which is the number after the @ in the saved names.
  manager->Run(frame, true, false, nullptr);
  // No folder: the auto-initialisation folder the detectors were made with,
  // never the root of the file system.
  const struct {
    const char* folder;
    std::string prefix;
  } cases[] = {{"cache", "cache/"}, {"cache/", "cache/"}, {"", "ai/"}};
  for (const auto& c : cases) {
    g_saved.clear();
    manager->SaveClassifiers(c.folder);
    EXPECT_EQ((std::vector<std::string>{c.prefix + "kf0_model.jpg.classifier@0",
                                        c.prefix + "kf2_model.jpg.classifier@0"}),
              g_saved)
        << "'" << c.folder << "'";
  }
  g_saved.clear();
  MakeManager(1, "")->SaveClassifiers("");  // no folder configured either
  // With no folder at all the current directory is used. This manager has not run, so its frame
  // counter is still -1.
  EXPECT_EQ(std::vector<std::string>{"./kf0_model.jpg.classifier@-1"}, g_saved);
  vusFaceLandmarks landmarks;
  manager->GetLandmarks(landmarks);
  // The run above found nothing, yet the landmarks come from detector 0, whose script answers 100
  // + 0.
  EXPECT_EQ(100, landmarks.x[0]);
}

TEST_F(ObjectDetectionManager, VerboseRunsLogTheirDetectionsAtInfoLevel) {
  g_script[0] = {true, VU_DETECTOR_KIND_PLANAR, {}, true, 12.0};
  g_script[1] = {true, VU_DETECTOR_KIND_PLANAR, {}, true, 25.0};
  auto manager = MakeManager(3);
  manager->SetVerbose(true);
  manager->SetSearchMode("DECLAR_ORDER");
  vuLogCapture log;
  manager->Run(frame, true, true, nullptr);
  ASSERT_TRUE(manager->ComputePose(0));
  // The number after ImageGUID is the frame counter. The weak 12 is printed as quality, while the
  // 25 that was accepted is printed as support.
  EXPECT_EQ(
      "ImageGUID (0): Recognizer[\n0 (quality=1.200000e+01)\n, 1 (support=2.500000e+01)\n"
      "] has been detected  \n   -> Detected\n",
      log.Text());
  ASSERT_EQ(log.Records().size(), 5u);
  for (const auto& record : log.Records()) EXPECT_EQ(record.level, vucLogLevel_Info);

  log.Clear();
  manager->DeactivateAll();
  manager->Run(frame, true, true, nullptr);
  // When nothing is detected, the line is blanked by a return, 81 spaces and another return
  // instead of being finished.
  EXPECT_EQ("ImageGUID (1): Recognizer[\n\r" + std::string(81, ' ') + "\r", log.Text());

  // The programs that print the tracker's notices on standard output print these there.
  SetTrackerNoticesOnStandardOutput(true);
  vuConsoleCapture console;
  log.Clear();
  manager->ActivateAll();
  manager->Run(frame, true, true, nullptr);
  SetTrackerNoticesOnStandardOutput(false);
  // On standard output the detections are joined on one line without the breaks seen in the log.
  // ComputePose is not called here, and the closing part about Detected is absent.
  EXPECT_EQ("ImageGUID (2): Recognizer[0 (quality=1.200000e+01), 1 (support=2.500000e+01)"
            "] has been detected  ",
            console.Out());
  EXPECT_FALSE(log.Contains("Recognizer"));
}

}  // namespace
