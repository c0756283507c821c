#include "apps/quillon/tracker/vuQuillonKeyframesManager.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "apps/quillon/tracker/vuQuillonCorrelationsDetector.h"
#include "apps/quillon/tracker/vuTDirFile.h"
#include "tests/tracker/RUD/Tracker/vuPlanarKeyframeScene.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"
#include "tracker/RUD/KeyframeRenders/vuRUD_PlanarKeyframeRenderer.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

constexpr double kDegrees = M_PI / 180.0;

/// The manager with a processing size and focal lengths set as Configure
/// would set them.
class Keyframes : public vucQuillonKeyframesManager {
 public:
  Keyframes(double fx = 800, double fy = 800) {
    m_width = 320;
    m_height = 240;
    SetFocal(fx, fy);
  }
  /// A keyframe looking along (pitch, yaw), degrees.
  int32_t Add(double pitch, double yaw, int32_t kind = VU_KEYFRAME_OFFLINE, bool active = true) {
    auto keyframe = std::make_unique<vucRUD_Keyframe>(320, 240);
    keyframe->GetPose() = Looking(pitch, yaw);
    keyframe->kind = kind;
    keyframe->active = active;
    return AddKeyframe(std::move(keyframe));
  }
  static FptProjectionMatrix Looking(double pitch, double yaw) {
    FptProjectionMatrix pose;
    pose.fx = pose.fy = 800;
    pose.cx = 160;
    pose.cy = 120;
    const double fps[6] = {0, 0, 0, pitch * kDegrees, yaw * kDegrees, 0};
    pose.SetFpsPose(fps);
    return pose;
  }
};

/// Degrees of a map cell.
double CellYaw(int x) { return (x / 360.0 - 0.5) * 180.0; }

TEST(QuillonKeyframes, ViewDirectionsMapToHalfDegreeCells) {
  const struct {
    double pitch, yaw;
    int x, y;
    bool inside;
  } cases[] = {
      {0, 0, 180, 180, true},   {0, 10, 200, 180, true},  {-45, 0, 180, 90, true},
      {0, -90, 0, 180, true},   {0, 89.5, 359, 180, true}, {0, 90, 360, 180, false},
      {0, 95, 370, 180, false}, {-91, 0, 180, -2, false},
  };
  for (const auto& c : cases) {
    const FptProjectionMatrix pose = Keyframes::Looking(c.pitch, c.yaw);
    double pitch, yaw;
    vucQuillonKeyframesManager::ViewDirection(pose, pitch, yaw);
    // Beyond a quarter turn the angles come back folded: only the cell tells.
    if (std::fabs(c.pitch) < 90 && std::fabs(c.yaw) <= 90) {
      EXPECT_NEAR(pitch, c.pitch * kDegrees, 1e-9);
      EXPECT_NEAR(yaw, c.yaw * kDegrees, 1e-9);
    }
    int x, y;
    EXPECT_EQ(vucQuillonKeyframesManager::MapCell(pose, x, y), c.inside) << c.pitch << " " << c.yaw;
    if (c.inside) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }
}

TEST(QuillonKeyframes, EmptyMapIsSavedAndFilledFromTheKeyframes) {
  vuTrackerScratch scratch(false);
  Keyframes keyframes;
  keyframes.SetMapPath((scratch.Path() / vucQuillonKeyframesManager::kMapFile).string());
  EXPECT_FALSE(keyframes.HasKeyframesMap());
  EXPECT_EQ(keyframes.Cell(180, 180), vucQuillonKeyframesManager::kEmptyCell);
  keyframes.CreateEmptyKeyframesMap();
  cv::Mat saved = cv::imread((scratch.Path() / "keyframesMap.bmp").string(), cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.size(), cv::Size(360, 360));
  EXPECT_EQ(saved.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(saved != 255), 0);

  keyframes.Add(0, 0);
  keyframes.Add(0, 10);
  keyframes.Add(0, 0);  // the same cell: the later one stays
  keyframes.Add(0, 120);  // beyond the map: no cell
  vuConsoleCapture console;
  keyframes.FillKeyframesMap();
  EXPECT_EQ(console.Out(), "CREATED : KeyframesMap.bmp\n");
  EXPECT_EQ(keyframes.Cell(180, 180), 2);
  EXPECT_EQ(keyframes.Cell(200, 180), 1);
  saved = cv::imread((scratch.Path() / "keyframesMap.bmp").string(), cv::IMREAD_UNCHANGED);
  EXPECT_EQ(cv::countNonZero(saved != 255), 2);
  EXPECT_EQ(saved.at<uint8_t>(180, 200), 1);
}

TEST(QuillonKeyframes, PanoramaChoiceReadsTheCellThenSearchesRingsThenColumns) {
  vuTrackerScratch scratch(false);
  // fx 800: 22.6 degrees across; fy 800: 17.1 degrees up, fy 5000: 2.7.
  for (const double fy : {800.0, 5000.0}) {
    Keyframes keyframes(800, fy);
    keyframes.SetMapPath((scratch.Path() / "map.bmp").string());
    keyframes.Add(0, CellYaw(175));  // five cells to the left
    keyframes.Add(CellYaw(175), 0);  // five cells up
    keyframes.ResetKeyframesMap();
    EXPECT_EQ(keyframes.SelectPanoramaKeyframe(-1, Keyframes::Looking(0, CellYaw(175))), 0);
    EXPECT_EQ(keyframes.SelectPanoramaKeyframe(-1, Keyframes::Looking(CellYaw(175), 0)), 1);
    // From the empty centre cell, with rings up to 17 cells: the ring at
    // radius 5 holds both (keyframe 0 first, by pitch), then the yaw sort of
    // the first three takes keyframe 1. With rings up to 2 cells only the
    // columns reach on, and they find keyframe 0 alone.
    EXPECT_EQ(keyframes.SelectPanoramaKeyframe(7, Keyframes::Looking(0, 0)), fy == 800 ? 1 : 0)
        << fy;
  }
  // Only the cell above, with the rings too short: the column phase never sees it.
  Keyframes narrow(800, 5000);
  narrow.SetMapPath((scratch.Path() / "map.bmp").string());
  narrow.Add(CellYaw(175), 0);
  narrow.ResetKeyframesMap();
  EXPECT_EQ(narrow.SelectPanoramaKeyframe(7, Keyframes::Looking(0, 0)), 7);
  Keyframes wide(800, 800);
  wide.SetMapPath((scratch.Path() / "map.bmp").string());
  wide.Add(CellYaw(175), 0);
  wide.ResetKeyframesMap();
  EXPECT_EQ(wide.SelectPanoramaKeyframe(7, Keyframes::Looking(0, 0)), 0);
  // No map: the previous choice stays.
  Keyframes none;
  none.Add(0, 0);
  EXPECT_EQ(none.SelectPanoramaKeyframe(3, Keyframes::Looking(0, 0)), 3);
}

// Cells naming keyframes removed since they were mapped count as empty, in
// the pose's own cell and in the rings; the map is not rebuilt for them.
TEST(QuillonKeyframes, CellsOfRemovedKeyframesCountAsEmpty) {
  vuTrackerScratch scratch(false);
  Keyframes keyframes;
  const std::string map = (scratch.Path() / "map.bmp").string();
  keyframes.SetMapPath(map);
  keyframes.Add(0, 0);
  keyframes.Add(0, CellYaw(175), VU_KEYFRAME_ONLINE);
  keyframes.Add(0, CellYaw(178), VU_KEYFRAME_ONLINE);
  keyframes.ResetKeyframesMap();
  EXPECT_EQ(keyframes.SelectPanoramaKeyframe(-1, Keyframes::Looking(0, CellYaw(177))), 2);
  // Tracking lost: the online keyframes go; their cells must not name them.
  keyframes.RemoveOnlineKeyframes();
  ASSERT_EQ(keyframes.GetKeyframeCount(), 1);
  std::filesystem::remove(map);
  vuConsoleCapture console;
  // Own cell (2), then a ring holding 1 and 2 before 0's cell.
  for (const int x : {178, 177, 176})
    EXPECT_EQ(keyframes.SelectPanoramaKeyframe(-1, Keyframes::Looking(0, CellYaw(x))), 0) << x;
  EXPECT_EQ(keyframes.Cell(175, 180), 1);
  EXPECT_FALSE(std::filesystem::exists(map));
  EXPECT_EQ(console.Out(), "");
}

TEST(QuillonKeyframes, CandidatesSortStablyByPitchThenTheFirstThreeByYaw) {
  using C = vusQuillonMapCandidate;
  const struct {
    std::vector<C> candidates;
    int32_t picked;
  } cases[] = {
      {{{7, 0.1, 0.1}, {3, 0.1, 0.1}}, 7},                    // ties keep ring order
      {{{7, 0.2, 0.1}, {3, 0.1, 0.1}}, 3},                    // then the smaller yaw
      {{{7, 0.0, 0.3}, {3, 0.2, 0.1}, {5, 0.1, 0.2}}, 7},     // the three nearest in pitch
      {{{9, 0.0, 0.4}, {3, 0.3, 0.1}, {5, 0.2, 0.2}, {1, 0.1, 0.3}}, 1},  // 9 is fourth
  };
  for (auto c : cases)
    EXPECT_EQ(PickPanoramaCandidate(c.candidates, static_cast<int>(c.candidates.size())), c.picked);
}

TEST(QuillonKeyframes, LearningNeedsAFarEnoughEmptyCellAndRoom) {
  vuTrackerScratch scratch(false);
  Keyframes keyframes;
  keyframes.SetMapPath((scratch.Path() / "map.bmp").string());
  keyframes.GetQuillonSettings().panorama.maximalYaw = 5.0;
  keyframes.GetQuillonSettings().panorama.maximalPitch = 5.0;
  keyframes.Add(0, 0);
  int x = -1, y = -1;
  // Without a map nothing is learnt.
  EXPECT_FALSE(keyframes.ShouldLearnKeyframe(*keyframes.GetKeyframe(0), Keyframes::Looking(0, 10),
                                             100, x, y));
  keyframes.ResetKeyframesMap();
  {
    vuConsoleCapture console;
    EXPECT_TRUE(keyframes.ShouldLearnKeyframe(*keyframes.GetKeyframe(0),
                                              Keyframes::Looking(0, 10), 100, x, y));
    EXPECT_EQ(console.Out(), "Relative rotations : Yaw -10.00 | Pitch 0.00\n");
  }
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 180);
  EXPECT_TRUE(keyframes.ShouldLearnKeyframe(*keyframes.GetKeyframe(0), Keyframes::Looking(-6, 0),
                                            100, x, y));
  EXPECT_FALSE(keyframes.ShouldLearnKeyframe(*keyframes.GetKeyframe(0), Keyframes::Looking(3, 4),
                                             100, x, y));
  // A direction beyond the map is never learnt.
  EXPECT_FALSE(keyframes.ShouldLearnKeyframe(*keyframes.GetKeyframe(0), Keyframes::Looking(0, 95),
                                             100, x, y));
  // The cell already learnt is refused.
  keyframes.Add(0, 10);
  keyframes.MarkLearntKeyframe(200, 180);
  EXPECT_EQ(keyframes.Cell(200, 180), 1);
  EXPECT_FALSE(keyframes.ShouldLearnKeyframe(*keyframes.GetKeyframe(0), Keyframes::Looking(0, 10),
                                             100, x, y));
  // 255 keyframes: a cell byte cannot name another one.
  while (keyframes.GetKeyframeCount() < vucQuillonKeyframesManager::kMaxLearntKeyframes)
    keyframes.Add(0, 0);
  EXPECT_FALSE(keyframes.ShouldLearnKeyframe(*keyframes.GetKeyframe(0), Keyframes::Looking(0, -20),
                                             100, x, y));
}

TEST(QuillonKeyframes, FewInliersLearnAtTheMinimalAnglesOnceTrackingHasSettled) {
  vuTrackerScratch scratch(false);
  struct Learning : Keyframes {
    void Set(int32_t steps, bool justCreated) {
      m_keyframeMode = "MODE_INLIERS";
      m_creationThreshold = 12;
      m_poseSteps = steps;
      m_justCreated = justCreated;
    }
  } keyframes;
  keyframes.SetMapPath((scratch.Path() / "map.bmp").string());
  vusPanoramaRecord& p = keyframes.GetQuillonSettings().panorama;
  p.minimalYaw = p.minimalPitch = 2.0;
  p.maximalYaw = p.maximalPitch = 10.0;
  keyframes.Add(0, 0);
  keyframes.ResetKeyframesMap();
  const struct {
    int32_t steps, inliers;
    bool justCreated;
    double yaw;
    bool learnt;
  } cases[] = {
      {10, 5, false, 3, true},    // few inliers, settled: the minimal angle
      {9, 5, false, 3, false},    // not settled yet: only the maximal one
      {9, 5, false, 11, true},
      {10, 20, false, 3, false},  // enough inliers
      {10, 5, true, 3, false},    // never twice in a row
      {10, 5, true, 11, false},
  };
  for (const auto& c : cases) {
    keyframes.Set(c.steps, c.justCreated);
    int x, y;
    vuConsoleCapture console;
    EXPECT_EQ(keyframes.ShouldLearnKeyframe(*keyframes.GetKeyframe(0),
                                            Keyframes::Looking(0, c.yaw), c.inliers, x, y),
              c.learnt)
        << c.steps << " " << c.inliers << " " << c.justCreated << " " << c.yaw;
  }
}

// The caller's no-creation flag holds the learning back; only a failed test
// clears the just-created flag.
TEST(QuillonKeyframes, NoCreationHoldsLearningBackAndAFailedTestClearsTheFlag) {
  vuTrackerScratch scratch(false);
  struct Learning : Keyframes {
    void SetJustCreated(bool justCreated) { m_justCreated = justCreated; }
  } keyframes;
  keyframes.SetMapPath((scratch.Path() / "map.bmp").string());
  vusPanoramaRecord& p = keyframes.GetQuillonSettings().panorama;
  p.maximalYaw = p.maximalPitch = 5.0;
  keyframes.Add(0, 0);
  keyframes.ResetKeyframesMap();
  const struct {
    bool justCreated, selected;
    double yaw;
    bool noCreation, learn, justCreatedAfter;
  } cases[] = {
      {false, true, 10, false, true, false},  // the caller sets the flag once it has created
      {false, true, 10, true, false, false},
      {true, true, 10, false, false, false},  // the test fails right after a creation
      {true, true, 10, true, false, false},
      {true, true, 1, false, false, false},   // not far enough
      {true, false, 10, false, false, false}, // nothing selected
  };
  for (const auto& c : cases) {
    keyframes.SetJustCreated(c.justCreated);
    int x = -1, y = -1;
    vuConsoleCapture console;
    EXPECT_EQ(keyframes.DecideLearning(c.selected ? keyframes.GetKeyframe(0) : nullptr,
                                       Keyframes::Looking(0, c.yaw), 100, c.noCreation, x, y),
              c.learn)
        << c.justCreated << " " << c.yaw << " " << c.noCreation;
    EXPECT_EQ(keyframes.JustLearnt(), c.justCreatedAfter)
        << c.justCreated << " " << c.yaw << " " << c.noCreation;
  }
}

// A planar description is fitted to the tracking camera only when its camera
// differs (not because its picture has another size); one without a picture
// is left out with one line on standard error, none in the log. A keyframe
// pose fails on its inlier count alone.
TEST(QuillonKeyframes, DescriptionsAreFittedOnlyForAnotherCamera) {
  auto target = vuTest::PlanarTarget("FALSE", 5);
  vucKeyframeManagerConfig* list = target->GetKeyframeManager();
  cv::Mat picture(120, 160, CV_8UC1, cv::Scalar(90));
  IplImage view = cvIplImage(picture);
  const double translation[3] = {0, 0, 1};
  vusKeyframeDesc small;
  small.name = "small";
  small.SetTranslation(translation);
  small.camera = vuTest::TrackingCamera().current;
  small.SetImage(&view);
  small.mesh = &list->GetMesh();
  ASSERT_GE(list->AddKeyframe(small), 0);
  vusKeyframeDesc blank;
  blank.name = "blank";
  blank.SetTranslation(translation);
  blank.camera = vuTest::TrackingCamera().current;
  blank.SetImage(&view);
  blank.mesh = &list->GetMesh();
  ASSERT_GE(list->AddKeyframe(blank), 0);
  list->GetKeyframeDesc(1)->ReleaseImage();  // its picture gone since

  struct Manager : vucQuillonKeyframesManager {
    bool RefusesMinorityPoses() const { return m_refusesMinorityPoses; }
  } manager;
  vuLogCapture log;
  vuConsoleCapture console;
  manager.Configure(*target, vuTest::TrackingCamera(), 320, 240);
  ASSERT_EQ(manager.GetKeyframeCount(), 1);
  EXPECT_EQ(manager.GetKeyframe(0)->name, "small");
  EXPECT_EQ(manager.GetKeyframe(0)->GetImage()->width, 160) << "not fitted again";
  EXPECT_NE(console.Error().find("'1 - blank' has no image: left out"), std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("has no image")) << log.Text();
  EXPECT_FALSE(manager.RefusesMinorityPoses());
}

TEST(QuillonKeyframes, AutoGeneratedTrackingDirectoryReadsBack) {
  vuTrackerScratch scratch(false);
  Keyframes keyframes;
  keyframes.SetCalibrationFolder(scratch.Path().string());
  ASSERT_TRUE(keyframes.WriteAutoGeneratedTrackingDirectory());
  const std::vector<std::string> lines = scratch.Lines("autoGenerated800x800.tdir");
  const std::vector<std::string> expected = {
      "[IMAGE_SIZE]", "320 240", "[TDIR]", "8.000000e+02 0 1.600000e+02 0",
      "0 8.000000e+02 1.200000e+02 0", "0 0 1 0", "[DISTORSION]",
      "0.000000e+00 0.000000e+00 0.000000e+00 0.000000e+00"};
  EXPECT_EQ(lines, expected);
  const std::string path = (scratch.Path() / "autoGenerated800x800.tdir").string();
  EXPECT_EQ(keyframes.GetCalibrationPath(), path);
  vusTDirData data;
  ASSERT_TRUE(ReadTDirFile(path, data));
  EXPECT_EQ(data.width, 320);
  EXPECT_DOUBLE_EQ(data.focalX, 800.0);
  EXPECT_DOUBLE_EQ(data.principalY, 120.0);

  // A folder that does not exist: message 112, the path kept.
  keyframes.SetCalibrationFolder((scratch.Path() / "missing").string());
  vuLogCapture log;
  EXPECT_FALSE(keyframes.WriteAutoGeneratedTrackingDirectory());
  EXPECT_NE(log.Text().find("autoGenerated800x800.tdir"), std::string::npos) << log.Text();
  EXPECT_EQ(keyframes.GetCalibrationPath(), path);
}

TEST(QuillonKeyframes, SavedKeyframeComesWithItsTrackingDirectoryOnlyWithAFocalLength) {
  vuTrackerScratch scratch(false);
  for (const double fx : {800.0, -1.0}) {
    std::filesystem::remove_all(scratch.Path() / "out");
    std::filesystem::create_directory(scratch.Path() / "out");
    Keyframes keyframes(fx, fx);
    keyframes.SetCalibrationFolder((scratch.Path() / "out").string());
    keyframes.Add(0, 0);
    // Through the shared manager, as key "o" saves its online keyframe.
    vucRUD_KeyframesManager& shared = keyframes;
    ASSERT_TRUE(shared.SaveLastKeyframe("keyFrameOffline0001.kf", "keyFrameOffline0001.bmp",
                                        (scratch.Path() / "out").string()));
    EXPECT_TRUE(scratch.Exists("out/keyFrameOffline0001.kf"));
    EXPECT_TRUE(scratch.Exists("out/keyFrameOffline0001.bmp"));
    EXPECT_EQ(scratch.Exists("out/autoGenerated800x800.tdir"), fx > 0) << fx;
  }
}

TEST(QuillonKeyframes, InitialisationChoosesTheFirstBestScore) {
  const auto scores = [](std::vector<int32_t> values, int* calls) {
    return [values, calls](int32_t k) {
      ++*calls;
      return values.at(k);
    };
  };
  int calls = 0;
  {
    // One keyframe: chosen without a score, whatever it is.
    Keyframes keyframes;
    keyframes.Add(0, 0, VU_KEYFRAME_ONLINE, false);
    EXPECT_TRUE(keyframes.ChooseInitKeyframe(scores({0}, &calls)));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(keyframes.GetSelection().selected, 0);
  }
  Keyframes keyframes;
  keyframes.Add(0, 0);
  keyframes.Add(0, 1);
  keyframes.Add(0, 2, VU_KEYFRAME_ONLINE);  // not a kind that competes by default
  EXPECT_TRUE(keyframes.ChooseInitKeyframe(scores({5, 7, 9}, &calls)));
  EXPECT_EQ(keyframes.GetSelection().selected, 1);
  // Equal scores keep the earlier keyframe; the last one only with more.
  keyframes.GetQuillonSettings().initWithLastOnlineKf = true;
  EXPECT_TRUE(keyframes.ChooseInitKeyframe(scores({5, 7, 7}, &calls)));
  EXPECT_EQ(keyframes.GetSelection().selected, 1);
  EXPECT_TRUE(keyframes.ChooseInitKeyframe(scores({7, 7, 8}, &calls)));
  EXPECT_EQ(keyframes.GetSelection().selected, 2);
  // The previously tracked one likewise.
  keyframes.GetQuillonSettings().initWithLastOnlineKf = false;
  keyframes.GetQuillonSettings().initWithPreviouslyTrackedKf = true;
  keyframes.GetSelection().previousSelected = 2;
  EXPECT_TRUE(keyframes.ChooseInitKeyframe(scores({5, 7, 7}, &calls)));
  EXPECT_EQ(keyframes.GetSelection().selected, 1);
  EXPECT_TRUE(keyframes.ChooseInitKeyframe(scores({5, 7, 8}, &calls)));
  EXPECT_EQ(keyframes.GetSelection().selected, 2);
  // No kind allowed: keyframe 0, failure.
  keyframes.GetQuillonSettings().initWithPreviouslyTrackedKf = false;
  keyframes.GetSettings().initWithOffline = false;
  EXPECT_FALSE(keyframes.ChooseInitKeyframe(scores({5, 7, 8}, &calls)));
  EXPECT_EQ(keyframes.GetSelection().selected, 0);
  // Only the first N compete; N = 1 takes keyframe 0 unscored, negative none.
  keyframes.GetSettings().initWithOffline = true;
  keyframes.GetSettings().initFirstN = 1;
  calls = 0;
  EXPECT_TRUE(keyframes.ChooseInitKeyframe(scores({5, 7, 8}, &calls)));
  EXPECT_EQ(calls, 0);
  keyframes.GetSettings().initFirstN = -1;
  EXPECT_FALSE(keyframes.ChooseInitKeyframe(scores({5, 7, 8}, &calls)));
}

// ---------------------------------------------------------------------------
// Keyframe rendering: which render and which matcher each reprojection mode
// and target kind takes.

/// quillon's matcher, noting what its point matching was given.
class RecordingMatcher : public vucQuillonCorrelationsDetector {
 public:
  bool matchPoints(const IplImage* firstImage, vucRUD_FeaturePointTable& first,
                   const IplImage* secondImage, vucRUD_FeaturePointTable& second,
                   vusRUD_FeatureMatch* matches, int capacity, int& count, int mode,
                   bool useBuckets) override {
    ++calls;
    firstTable = &first;
    this->firstImage = firstImage;
    return vucQuillonCorrelationsDetector::matchPoints(firstImage, first, secondImage, second,
                                                       matches, capacity, count, mode,
                                                       useBuckets);
  }
  int calls = 0;
  const vucRUD_FeaturePointTable* firstTable = nullptr;
  const IplImage* firstImage = nullptr;
};

/// Mean absolute grey-level difference of the side x side squares centred on (x, y).
double SquareDifference(const IplImage* a, const IplImage* b, int x, int y, int side) {
  const cv::Rect square(x - side / 2, y - side / 2, side, side);
  return cv::norm(cv::cvarrToMat(a)(square), cv::cvarrToMat(b)(square), cv::NORM_L1) /
         (side * side);
}

/// A manager over the plane (planar target or not, in a reprojection mode)
/// with one keyframe facing it, selected; a frame turned and moved off the
/// keyframe's view, rendered from its own pose.
struct RenderScene {
  RenderScene(bool planar, int mode) {
    manager.Configure(*vuTest::PlanarTarget("FALSE", 5), vuTest::TrackingCamera(), 320, 240);
    manager.SetPlanar(planar);
    manager.SetReprojectionMode(mode);
    manager.AddKeyframe(sequence.Keyframe(vuTest::PlanePose(0.0, 0.0, 0.9, 0.0, 0.0)));
    manager.GetSelection().selected = 0;
    pose = vuTest::PlanePose(0.02, -0.01, 0.95, 0.1, 0.25);
    pose.RotateZ(0.3);
    current = sequence.Frame(pose);
  }
  vucRUD_FeaturePointTable& Points() { return manager.GetKeyframe(0)->GetPoints(); }

  vuTest::PlanarSequence sequence;
  vucQuillonKeyframesManager manager;
  FptProjectionMatrix pose;
  std::unique_ptr<vucRUD_Keyframe> current;
};

TEST(QuillonKeyframes, EachReprojectionModeAndTargetKindHasItsRenderAndMatcher) {
  enum Render { Whole, WholeWithPoints, Rewarp, Patches };
  const struct Case {
    int mode;
    bool planar;
    Render render;
  } cases[] = {
      {0, true, Whole},    {1, true, Whole},    {2, true, WholeWithPoints}, {3, true, Patches},
      {0, false, Rewarp},  {1, false, Rewarp},  {2, false, Rewarp},         {3, false, Patches},
  };
  constexpr uint8_t kUntouched = 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.planar ? " planar" : " 3D"));
    RenderScene scene(c.planar, c.mode);
    vucQuillonKeyframesManager& manager = scene.manager;
    const vuTest::PlanarSequence& sequence = scene.sequence;
    const FptProjectionMatrix& pose = scene.pose;
    const vucRUD_Keyframe* current = scene.current.get();
    RecordingMatcher matcher;
    ASSERT_TRUE(matcher.Configure(vusRUD_CorrelationRecord(), 320, 240));
    vucRUD_FeaturePointTable& points = scene.Points();
    ASSERT_GE(points.GetCount(), 80);
    // A point turned away from the camera, beyond the cull angle.
    for (double& n : points[0].normal) n = -n;

    IplImage* work = manager.GetPlanarRenderer().GetImage();
    ASSERT_NE(work, nullptr);
    cvSet(work, cvScalarAll(kUntouched));
    vucRUD_FeaturePointTable& framePoints = scene.current->GetPoints();
    constexpr double kEarlier = -7.0;
    for (int i = 0; i < framePoints.GetCount(); ++i) framePoints[i].extra[0] = kEarlier;
    const int matches =
        manager.MatchWithKeyframe(matcher, *scene.current, pose, scene.sequence.detector,
                                  scene.sequence.picker, *scene.sequence.mesh, true);
    EXPECT_GT(matches, 40);
    // Only the keyframe's own points matched in the render set directions.
    const bool directions = c.render == Whole || c.render == Rewarp;
    int earlier = 0;
    for (int i = 0; i < framePoints.GetCount(); ++i) earlier += framePoints[i].extra[0] == kEarlier;
    EXPECT_EQ(earlier, directions ? 0 : framePoints.GetCount());

    // The matcher: points in the work image, or the keyframe points' own patches.
    EXPECT_EQ(matcher.calls, c.render == Patches ? 0 : 1);
    if (c.render != Patches) {
      EXPECT_EQ(matcher.firstImage, work);
      EXPECT_EQ(matcher.firstTable,
                c.render == WholeWithPoints ? manager.GetRenderedPoints() : &points);
    }
    EXPECT_EQ(points[0].GetPatch(), nullptr);  // culled
    int patches = 0;
    for (int i = 0; i < points.GetCount(); ++i) patches += points[i].GetPatch() != nullptr;
    EXPECT_EQ(patches > 0, c.render == Patches);

    // The render: the whole plane (black around it), nothing in the work
    // image, or only squares at the correlatable points' frame positions.
    const cv::Mat image = cv::cvarrToMat(work);
    double plane[2];
    pose.Project(plane[0], plane[1], 0.0, 0.0, 0.0);
    switch (c.render) {
      case Whole:
      case WholeWithPoints:
        EXPECT_EQ(image.at<uint8_t>(2, 2), 0);
        EXPECT_LT(SquareDifference(work, current->GetImage(), static_cast<int>(plane[0]),
                                   static_cast<int>(plane[1]), 41),
                  6.0);
        break;
      case Patches:
        EXPECT_EQ(cv::countNonZero(image != kUntouched), 0);
        break;
      case Rewarp: {
        EXPECT_EQ(points[0].inside, 0);
        const int side = static_cast<int>(sequence.correlations.GetWindow() *
                                          manager.GetQuillonSettings().reRenderWinSizeRatio);
        cv::Mat covered(image.size(), CV_8U, cv::Scalar(0));
        int inside = 0;
        for (int i = 0; i < points.GetCount(); ++i) {
          const vucRUD_FeaturePoint& p = points[i];
          if (!p.inside) continue;
          ++inside;
          const int x = static_cast<int>(p.projU + 0.5), y = static_cast<int>(p.projV + 0.5);
          covered(cv::Rect(x - side / 2, y - side / 2, side, side)).setTo(255);
          // The keyframe's look of the point from the frame's pose: the frame's
          // own pixels there (an unwarped square differs by 10 on average).
          const int window = sequence.correlations.GetWindow();
          const double here = SquareDifference(work, current->GetImage(), x, y, window);
          EXPECT_LT(here, 6.0) << "point " << i;
        }
        EXPECT_GT(inside, 40);
        EXPECT_EQ(cv::countNonZero(image & ~covered), 0) << "pixels outside the squares";
        EXPECT_EQ(image.at<uint8_t>(2, 2), 0);
        break;
      }
    }
  }
}

// Mode 3 chooses its points as the rewarp of N x N squares (N = window x
// ratio) does: keyframe position N / 2 inside the keyframe image, rendered
// position inside the margins of N; each patch has the window's size.
TEST(QuillonKeyframes, PatchesOfMode3AreChosenAsTheRewarpChoosesThem) {
  for (bool planar : {true, false}) {
    RenderScene scene(planar, 3);
    vucQuillonKeyframesManager& manager = scene.manager;
    manager.GetQuillonSettings().reRenderWinSizeRatio = 2.0;
    // The frame moved so that points lie near every border of it.
    scene.pose = vuTest::PlanePose(0.0, 0.0, 0.55, 0.0, 0.0);
    RecordingMatcher matcher;
    ASSERT_TRUE(matcher.Configure(vusRUD_CorrelationRecord(), 320, 240));
    vucRUD_FeaturePointTable& points = scene.Points();
    manager.MatchWithKeyframe(matcher, *scene.current, scene.pose, scene.sequence.detector,
                              scene.sequence.picker, *scene.sequence.mesh, true);
    const int w = scene.sequence.correlations.GetWindow();
    const int N = 2 * w, half = N / 2;
    const int nearMargin = static_cast<int>(std::sqrt(2.0) * N + 3) / 2;
    const int farMargin = static_cast<int>(std::sqrt(2.0) * N + 4) / 2;
    int kept = 0, sharedRuleDiffers = 0;
    for (int i = 0; i < points.GetCount(); ++i) {
      const vucRUD_FeaturePoint& p = points[i];
      const bool expected = p.valid && p.u - half > 0 && p.u + half < 320 && p.v - half > 0 &&
                            p.v + half < 240 && nearMargin < p.projU &&
                            p.projU < 320 - farMargin && nearMargin < p.projV &&
                            p.projV < 240 - farMargin;
      const int h = w / 2, r1 = static_cast<int>(std::sqrt(2.0) * w + 3) / 2,
                r2 = static_cast<int>(std::sqrt(2.0) * w + 4) / 2;
      const bool sharedRule = p.valid && p.projU - h > 0 && p.projU + h + 2 < 320 &&
                              p.projV - h > 0 && p.projV + h + 2 < 240 && r1 < p.u &&
                              p.u < 320 - r2 && r1 < p.v && p.v < 240 - r2;
      EXPECT_EQ(p.inside != 0, expected) << "point " << i << (planar ? " planar" : " 3D");
      sharedRuleDiffers += sharedRule != expected;
      if (!p.inside) continue;
      ++kept;
      ASSERT_NE(p.GetPatch(), nullptr);
      EXPECT_EQ(p.GetPatch()->width, w);
      EXPECT_EQ(p.GetPatch()->height, w);
    }
    EXPECT_GT(kept, 20);
    EXPECT_GT(sharedRuleDiffers, 5);
  }
}

/// The plane's picker that finds nothing left of the image's middle.
class RightHalfPicker : public vuTest::PlanePicker {
 public:
  int PickMeshPoint(double point[3], double u, double v, vucMesh3D& mesh,
                    const FptProjectionMatrix& pose, bool voxels, bool nearest) override {
    if (u < 160.0) return -1;
    return PlanePicker::PickMeshPoint(point, u, v, mesh, pose, voxels, nearest);
  }
};

// Mode 2 finds the points of its render through the keyframe's detection mask
// (the one its own points came through). At the frame's pose the points that
// miss the mesh are dropped; with the keyframe's own pose standing in, as
// initialisation matches, they stay and are never correlatable.
TEST(QuillonKeyframes, RenderedPointsOfMode2ComeThroughTheKeyframesMask) {
  RenderScene scene(true, 2);
  vucQuillonKeyframesManager& manager = scene.manager;
  vucRUD_ExclusionMask* mask = manager.GetKeyframe(0)->GetMask();
  ASSERT_NE(mask, nullptr);
  mask->Fill(0);
  mask->IncludeRect(0, 0, 159, 239);  // the left half only
  vucQuillonCorrelationsDetector matcher;
  ASSERT_TRUE(matcher.Configure(vusRUD_CorrelationRecord(), 320, 240));
  auto match = [&](const FptProjectionMatrix& pose, vucRUD_MeshPicker& picker) {
    return manager.MatchWithKeyframe(matcher, *scene.current, pose, scene.sequence.detector,
                                     picker, *scene.sequence.mesh, true);
  };
  EXPECT_GT(match(scene.pose, scene.sequence.picker), 10);
  const vucRUD_FeaturePointTable* rendered = manager.GetRenderedPoints();
  ASSERT_NE(rendered, nullptr);
  ASSERT_GT(rendered->GetCount(), 10);
  for (int i = 0; i < rendered->GetCount(); ++i) {
    EXPECT_LT((*rendered)[i].u, 160.0) << i;
    EXPECT_TRUE((*rendered)[i].valid) << i;
  }

  // Over the whole render, with a mesh that the left half misses.
  mask->Fill(255);
  RightHalfPicker half;
  const FptProjectionMatrix own = manager.GetKeyframe(0)->GetPose();
  for (bool standsIn : {true, false}) {
    SCOPED_TRACE(standsIn ? "the keyframe's pose standing in" : "a frame pose");
    manager.SetKeyframePoseStandsIn(standsIn);
    match(own, half);
    manager.SetKeyframePoseStandsIn(false);
    int missed = 0, kept = 0;
    for (int i = 0; i < rendered->GetCount(); ++i) {
      const vucRUD_FeaturePoint& p = (*rendered)[i];
      EXPECT_EQ(p.valid, p.u >= 160.0) << i;
      if (p.valid) ++kept;
      if (p.valid) continue;
      ++missed;
      EXPECT_FALSE(p.inside) << i;
    }
    EXPECT_GT(kept, 10);
    EXPECT_EQ(missed > 0, standsIn) << missed;
  }

  // A keyframe described at another size than the render: its mask cannot
  // lie over the render, which is searched whole.
  ASSERT_TRUE(mask->Create(640, 480, false));
  mask->Fill(0);
  EXPECT_GT(match(scene.pose, scene.sequence.picker), 10);
  EXPECT_GT(rendered->GetCount(), 10);
}

// Mode 1 renders the whole plane, also where no keyframe point lies.
TEST(QuillonKeyframes, WholeRenderOfAPlanarKeyframeIsNotCutToItsPoints) {
  RenderScene scene(true, 1);
  vucRUD_FeaturePointTable& points = scene.Points();
  // Only the points of the keyframe's right quarter stay.
  int kept = 0;
  for (int i = 0; i < points.GetCount(); ++i) {
    if (points[i].u < 240.0) points[i].valid = 0;
    kept += points[i].valid;
  }
  ASSERT_GT(kept, 0);
  vucQuillonCorrelationsDetector matcher;
  ASSERT_TRUE(matcher.Configure(vusRUD_CorrelationRecord(), 320, 240));
  IplImage* work = scene.manager.GetPlanarRenderer().GetImage();
  ASSERT_NE(work, nullptr);
  scene.manager.MatchWithKeyframe(matcher, *scene.current, scene.pose, scene.sequence.detector,
                                  scene.sequence.picker, *scene.sequence.mesh, true);
  double centre[2];
  scene.pose.Project(centre[0], centre[1], 0.0, 0.0, 0.0);
  EXPECT_LT(SquareDifference(work, scene.current->GetImage(), static_cast<int>(centre[0]),
                             static_cast<int>(centre[1]), 21),
            6.0);
}

TEST(QuillonKeyframes, RewarpOfPatchesIsShownWithTheRenderersDebugWindows) {
  VU_REQUIRE_DISPLAY();
  RenderScene scene(false, 0);
  vucRUD_DebugWindows windows;
  const int window = scene.sequence.correlations.GetWindow();
  scene.manager.RewarpPatches(scene.pose, *scene.manager.GetKeyframe(0), window);
  EXPECT_FALSE(windows.IsOpen(kRewarpPatchWindow));  // debug off by default
  scene.manager.GetPlanarRenderer().SetDebugWindows(&windows);
  scene.manager.RewarpPatches(scene.pose, *scene.manager.GetKeyframe(0), window);
  ASSERT_TRUE(windows.IsOpen(kRewarpPatchWindow));
  cv::Mat grey;
  cv::cvtColor(cv::cvarrToMat(windows.GetImage(kRewarpPatchWindow)), grey, cv::COLOR_BGR2GRAY);
  const cv::Mat work = cv::cvarrToMat(scene.manager.GetPlanarRenderer().GetImage());
  EXPECT_GT(cv::countNonZero(work), 0);
  EXPECT_EQ(cv::norm(grey, work, cv::NORM_INF), 0.0);
}

}  // namespace
