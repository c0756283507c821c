/*
 * Checks vucRUD_ObjectTracking through its public calls, and through small derived probes where a
 * test needs its inner state. The first tests use a bare object and hand-made points, meshes and
 * camera poses, so their expected numbers can be worked out on paper. The later ones take a
 * SampleContext, change its records and then call Configure, which reads them, so the order of
 * those two steps matters. The last ones also hang a synthetic frame on the configured object and
 * run single tracking steps on it. Message box handler, statistics, profiler and random generator
 * are shared by the whole process, so the tests that use them seed, reset or destroy them
 * themselves.
 */
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

#include <gtest/gtest.h>

#include "core/Base/vuRandom.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"
#include "geometry/Minimizer/vuRUD_MatchBuffers.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "core/Error/vuStructuredException.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/tracker/RUD/Tracker/vuTrackingSequenceRun.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetectionManager.h"
#include "tracker/RUD/Tracker/vuRUD_DetectorKinds.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRansacFitP3P.h"
#include "tracker/RUD/Tracker/vuTrackerStatistics.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "video/Video/vuImageBuffer.h"
#include "tests/support/vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

// The principal point is the centre of the pixel grid, (320 - 1) / 2 = 159.5 and (240 - 1) / 2 =
// 119.5. With the plane 40 away, one model unit covers 343 / 40 = 8.575 pixels, so the corner (10,
// 7.5, 0) falls on u = 245.25, v = 55.1875.
FptProjectionMatrix Camera320() {
  FptProjectionMatrix p;
  p.fx = p.fy = p.fx0 = p.fy0 = 343.0;
  p.cx = p.cx0 = 159.5;
  p.cy = p.cy0 = 119.5;
  p.width = p.width0 = 320;
  p.height = p.height0 = 240;
  const double frontal[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};  // looking at the plane's front, y up
  const double t[3] = {0, 0, 40};
  p.SetPose(frontal, t);
  return p;
}

/// A 20 x 15 plane of two triangles, z = 0.
std::unique_ptr<vucMesh3D> Plane() {
  auto mesh = std::make_unique<vucMesh3D>(4, 2, 0);
  mesh->SetVertex(0, -10, 7.5, 0);
  // The scale test reads this vertex back, so its expected values (20, 30 and 3.75) depend on the
  // position and on the index 1.
  mesh->SetVertex(1, 10, 7.5, 0);
  mesh->SetVertex(2, 10, -7.5, 0);
  mesh->SetVertex(3, -10, -7.5, 0);
  mesh->SetTriangle(0, 0, 1, 2);
  mesh->SetTriangle(1, 0, 2, 3);
  return mesh;
}

TEST(RUD_ObjectTracking, StartsInitialisingWithTheDefaultModes) {
  vucRUD_ObjectTracking object;
  EXPECT_EQ(object.GetState(), VU_RUD_STATE_INIT);
  EXPECT_EQ(object.GetPreviousState(), VU_RUD_STATE_INIT);
  EXPECT_EQ(object.GetTrackingMode(), 4);
  EXPECT_EQ(object.GetAutoInitMode(), 4);
  EXPECT_EQ(object.GetDetectedIndex(), -1);
  EXPECT_EQ(object.GetModelScaleX(), 1.0);
  EXPECT_EQ(object.GetMesh(), nullptr);
  // The previous state is a snapshot taken by SavePreviousState. SetState alone leaves it as it
  // was, which is why the later change back to INIT does not show in it.
  object.SetState(VU_RUD_STATE_TRACKED);
  object.SavePreviousState();
  object.SetState(VU_RUD_STATE_INIT);
  EXPECT_EQ(object.GetPreviousState(), VU_RUD_STATE_TRACKED);
}

TEST(RUD_ObjectTracking, TrackingMethodGivesTheInternalModeAndWeighting) {
  struct Case {
    int method, mode;
    bool weighted;
  };
  // Methods 0 to 3 have modes of their own, and the others tried here (5, 7 and -1) end in mode 4.
  // Method 5 is the one row that turns the previous matches off.
  const Case cases[] = {{0, 0, true}, {1, 2, true}, {2, 4, true}, {3, 5, true},
                        {5, 4, false}, {7, 4, true}, {-1, 4, true}};
  vucRUD_ObjectTracking object;
  object.SetTrackingMethod(1);  // before the minimiser exists: kept for it
  EXPECT_EQ(object.GetTrackingMode(), 2);
  object.CreateMinimiser(Camera320(), vusPoseProblemSettings());
  ASSERT_NE(object.GetMinimiser(), nullptr);
  EXPECT_FALSE(object.GetMinimiser()->UsesPreviousMatches());  // the key's default, 5
  // One object goes through the rows in turn, so a call has to replace both results of the call
  // before it: the weighting goes off with method 5 and must come back with 7.
  for (const Case& c : cases) {
    object.SetTrackingMethod(c.method);
    EXPECT_EQ(object.GetTrackingMode(), c.mode) << c.method;
    EXPECT_EQ(object.GetMinimiser()->UsesPreviousMatches(), c.weighted) << c.method;
  }
}

// The current matches collected at the end of a frame: points matched with a
// keyframe point whose two reprojection checks (keyframe and previous frame)
// both held, with the matched point's model position.
TEST(RUD_ObjectTracking, CurrentMatchesAreTheKeyframeMatchesThatBothChecksKept) {
  vucRUD_FeaturePointTable keyframe;
  keyframe.SetCount(4);
  for (int i = 0; i < 4; ++i) {
    keyframe[i].X = 10 + i;
    keyframe[i].Y = 20 + i;
    keyframe[i].Z = 30 + i;
  }
  // Rows 0 and 4 are the ones collected, giving (100, 200) with position (10, 20, 30) and (104,
  // 204) with (13, 23, 33). Rows 1 and 2 fail one check each, row 3 passes both but has no
  // keyframe point, and row 4 shows that the valid flag plays no part.
  struct Case {
    int matched;  // keyframe point, -1 for none
    bool keyframeInlier, frameInlier, valid, collected;
  } cases[] = {
      {0, true, true, true, true},     {1, true, false, true, false},
      {2, false, true, true, false},   {-1, true, true, true, false},
      {3, true, true, false, true},
  };
  vucRUD_FeaturePointTable current;
  current.SetCount(5);
  for (int i = 0; i < 5; ++i) {
    const Case& c = cases[i];
    vucRUD_FeaturePoint& p = current[i];
    p.u = 100 + i;
    p.v = 200 + i;
    p.X = p.Y = p.Z = -1;  // its own model position is not the one taken
    // The references point into the keyframe table itself, so that table must stay alive and keep
    // its size until the matches have been collected.
    p.firstReference = c.matched >= 0 ? &keyframe[c.matched] : nullptr;
    p.referenceConsistent = c.keyframeInlier;
    p.matchConsistent = c.frameInlier;
    p.valid = c.valid;
  }
  vucRUD_ObjectTracking object;
  object.SetCurrentPoints(current);
  object.GetMatchBuffers()->AddCurrentMatch(1, 2, 3, 4, 5);  // the last frame's, replaced
  object.CopyCurrentToPrevious();
  vucRUD_MatchBuffers& buffers = *object.GetMatchBuffers();
  int n = 0;
  for (int i = 0; i < 5; ++i) {
    if (!cases[i].collected) continue;
    SCOPED_TRACE(i);
    // Stops before reading past the collected matches when too few came back. The count check
    // after the loop catches the opposite case, a match too many.
    ASSERT_LT(n, buffers.CurrentCount());
    const vusPointMatch& m = buffers.CurrentMatches()[n++];
    const vucRUD_FeaturePoint& k = keyframe[cases[i].matched];
    EXPECT_EQ(m.flag, 1);
    EXPECT_EQ(m.u, 100 + i);
    EXPECT_EQ(m.v, 200 + i);
    EXPECT_EQ(m.X, k.X);
    EXPECT_EQ(m.Y, k.Y);
    EXPECT_EQ(m.Z, k.Z);
  }
  EXPECT_EQ(buffers.CurrentCount(), n);
}

// The keyframe matches are collected anew; the other matches stay.
TEST(RUD_ObjectTracking, KeyframeMatchCollectionKeepsTheOtherMatches) {
  vucRUD_FeaturePointTable keyframe, points;
  keyframe.SetCount(1);
  points.SetCount(3);
  // One point out of three has a reference. The expected count of 1 therefore tells replacing from
  // appending, which would give 3, and from leaving the two old matches in place.
  points[1].firstReference = &keyframe[0];
  vucRUD_MatchBuffers buffers;
  buffers.AddKeyframeMatch(0, 0, 0, 0, 0);
  buffers.AddKeyframeMatch(0, 0, 0, 0, 0);
  buffers.AddCurrentMatch(1, 2, 3, 4, 5);
  const double normal[3] = {0, 0, 1};
  buffers.AddPreviousFrameMatch(1, 2, 3, 4, 5, 6, 7, normal, 0);
  buffers.SetFlowCount(7);
  EXPECT_EQ(CollectKeyframeMatches(buffers, points), 1);
  EXPECT_EQ(buffers.KeyframeCount(), 1);
  EXPECT_EQ(buffers.CurrentCount(), 1);
  EXPECT_EQ(buffers.PairCount(), 1);
  EXPECT_EQ(buffers.FlowCount(), 7);
}

TEST(RUD_ObjectTracking, ExclusionRectanglesUpToTheFirstMinusOneAtAMultipleOfFour) {
  using Rects = std::vector<std::array<int, 4>>;
  // Pads the given head with -1 up to sixteen values. The copy has no bounds check, so a head must
  // not hold more than sixteen.
  auto fill = [](std::initializer_list<float> head) {
    std::array<float, 16> v;
    v.fill(-1);
    std::copy(head.begin(), head.end(), v.begin());
    return v;
  };
  const std::array<float, 16> one = fill({10, 10, 50, 50});
  const std::array<float, 16> cut = fill({10, 10, 50});
  // The 10.9 must come out as 10: coordinates are truncated, not rounded.
  const std::array<float, 16> two = fill({10.9f, 10, 50, 50, 100, 20, 140, 90});
  std::array<float, 16> full;
  for (int i = 0; i < 16; ++i) full[i] = static_cast<float>(10 + i);
  std::array<float, 16> none;
  none.fill(-1);
  // The index of the first -1 decides. At 4 it gives one rectangle, at 8 two and at 0 none. At 3
  // it cuts a rectangle short and the result is empty, and sixteen values without a -1 give an
  // empty result as well.
  const std::pair<std::array<float, 16>, Rects> cases[] = {
      {one, {{10, 10, 50, 50}}},
      {cut, {}},
      {two, {{10, 10, 50, 50}, {100, 20, 140, 90}}},
      {full, {}},
      {none, {}},
  };
  for (const auto& c : cases) {
    float values[16];
    std::copy(c.first.begin(), c.first.end(), values);
    EXPECT_EQ(vucRUD_ObjectTracking::ParseExclusionRectangles(values), c.second);
  }

  vucRUD_ObjectTracking object;
  EXPECT_EQ(object.GetSearchRegion(), nullptr);
  float values[16];
  std::copy(two.begin(), two.end(), values);
  ASSERT_TRUE(object.CreateObjectMask(320, 240, values));
  const cv::Mat mask = cv::cvarrToMat(object.GetSearchRegion());
  ASSERT_EQ(mask.size(), cv::Size(320, 240));
  // In the mask 0 means excluded and 255 searched. Mat::at takes the row first, so the arguments
  // are (y, x), the reverse of the order in the rectangles.
  EXPECT_EQ(mask.at<uint8_t>(30, 30), 0);     // inside the first rectangle
  EXPECT_EQ(mask.at<uint8_t>(50, 120), 0);    // inside the second (row 50, column 120)
  // Row 60, column 60 lies past the first rectangle, which ends at 50, and short of the second,
  // which starts at column 100.
  EXPECT_EQ(mask.at<uint8_t>(60, 60), 255);
  EXPECT_EQ(mask.at<uint8_t>(200, 300), 255);
  // A width of 0 is refused, and the refusal must not cost the object the mask it already has.
  EXPECT_FALSE(object.CreateObjectMask(0, 240, values));
  EXPECT_EQ(cv::cvarrToMat(object.GetSearchRegion()).size(), cv::Size(320, 240));  // kept
}

TEST(RUD_ObjectTracking, ModelScalesApplyTheRatioAndKeepTheVoxelTreeInStep) {
  vucRUD_ObjectTracking object;
  object.SetMesh(nullptr);  // ignored
  EXPECT_EQ(object.GetMesh(), nullptr);
  object.SetModelScaleX(3.0);  // no mesh yet: only the scale is kept
  EXPECT_EQ(object.GetModelScaleX(), 3.0);
  object.SetMesh(Plane());
  ASSERT_NE(object.GetMesh(), nullptr);
  ASSERT_NE(object.GetVoxelTree(), nullptr);
  EXPECT_EQ(object.GetModelScaleX(), 1.0);  // a new mesh starts unscaled

  // Taken while the scale is still 1, as the base for the check that the voxel tree was brought up
  // to date along with the mesh.
  const float workspace = object.GetVoxelTree()->GetWorkspace().max[0];
  double v[3];
  object.SetModelScaleX(2.0);
  object.SetModelScaleX(2.0);  // scales by 2 / 2: once in all
  object.GetMesh()->GetVertex(v, 1);
  EXPECT_DOUBLE_EQ(v[0], 20.0);
  object.SetModelScaleY(0.5);
  // Scaling multiplies the vertices by new / old, not by the new scale: x was 10, became 20 at
  // scale 2, and 20 * 3 / 2 gives 30. The factor 1.5 is exact in single precision, so the
  // comparison can be strict.
  object.SetModelScaleX(3.0);  // 3 / 2, in single precision
  object.GetMesh()->GetVertex(v, 1);
  EXPECT_DOUBLE_EQ(v[0], 20.0 * static_cast<float>(1.5));
  EXPECT_DOUBLE_EQ(v[1], 3.75);
  EXPECT_EQ(object.GetModelScaleY(), 0.5);
  // The tree's workspace follows the scaled model (x three times as wide).
  EXPECT_NEAR(object.GetVoxelTree()->GetWorkspace().max[0], 3 * workspace, 0.01 * workspace);

  vuLogCapture log;
  vuConsoleCapture console;
  // The scale kept now is the divisor of the next ratio, so a stored 0, NaN or infinity would
  // spoil later calls too. The old value, 1, has to survive all three attempts.
  for (double bad : {0.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    object.SetModelScaleZ(bad);
    EXPECT_EQ(object.GetModelScaleZ(), 1.0);
  }
  // The cause on standard error only.
  EXPECT_NE(console.Error().find("Model scale 0 refused for axis z"), std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("Model scale")) << log.Text();
  // The plane has z = 0, and 0 times NaN or infinity is NaN. A bad factor that reached the
  // vertices would therefore show here even on a flat model.
  object.GetMesh()->GetVertex(v, 1);
  EXPECT_TRUE(std::isfinite(v[2]));
  // A negative scale mirrors the model.
  object.SetModelScaleY(-0.5);
  EXPECT_EQ(object.GetModelScaleY(), -0.5);
  // The ratio is -0.5 / 0.5 = -1, which turns 3.75 into -3.75. The earlier scales stay in the
  // vertices.
  object.GetMesh()->GetVertex(v, 1);
  EXPECT_DOUBLE_EQ(v[1], -3.75);
}

TEST(RUD_ObjectTracking, PlaneRegionIsTheCornersBoxHeldInsideTheImage) {
  FptProjectionMatrix pose = Camera320();
  double corners[8];
  // Frontal, 20 x 15 at 40: 171.5 x 128.6 pixels around the centre.
  vusRUD_Region r = vucRUD_ObjectTracking::PlaneRegion(pose, 20, 15, 320, 240, corners);
  EXPECT_NEAR(corners[0], 159.5 + 343.0 * 10 / 40, 1e-9);  // (w/2, h/2): right, top
  EXPECT_NEAR(corners[1], 119.5 - 343.0 * 7.5 / 40, 1e-9);
  // The bounds are truncated towards zero: 73.75 gives 73, 245.25 gives 245, 55.1875 gives 55 and
  // 183.8125 gives 183.
  EXPECT_EQ(r.x0, static_cast<int>(159.5 - 85.75));
  EXPECT_EQ(r.x1, static_cast<int>(159.5 + 85.75));
  EXPECT_EQ(r.y0, static_cast<int>(119.5 - 64.3125));
  EXPECT_EQ(r.y1, static_cast<int>(119.5 + 64.3125));

  // Half off the left edge: x0 raised to 0.
  pose.T[0] = -12;
  // The plane now runs from x = -22 to -2 in the camera's frame, about columns -29 to 142, so the
  // left bound is clamped and the right one is not.
  r = vucRUD_ObjectTracking::PlaneRegion(pose, 20, 15, 320, 240, corners);
  EXPECT_EQ(r.x0, 0);
  EXPECT_GT(r.x1, 0);
  // Wholly off to the right: x0 stays beyond the image, x1 is held at the last column.
  pose.T[0] = 40;
  // The left edge projects to 159.5 + 30 * 8.575 = 416.75. With x1 held at 319 the bounds come out
  // reversed, x0 > x1, so code that uses a region must be ready for an empty one.
  r = vucRUD_ObjectTracking::PlaneRegion(pose, 20, 15, 320, 240, corners);
  EXPECT_GT(r.x0, 319);
  EXPECT_EQ(r.x1, 319);
  // In the camera's plane: no overflow, still ordered bounds.
  pose.T[0] = 0;
  pose.T[2] = 0;
  // All four corners have depth 0 here, so there is no finite projection to compare with. The test
  // asks just that the bounds stay within the image's columns.
  r = vucRUD_ObjectTracking::PlaneRegion(pose, 20, 15, 320, 240, corners);
  EXPECT_GE(r.x0, 0);
  EXPECT_LE(r.x1, 319);
}


using vuTest::SampleContext;

TEST(RUD_ObjectTracking, ConfigureTakesKindStateAndModesFromTheTarget) {
  SampleContext sample;
  ASSERT_TRUE(sample.ok);
  vucRUD_ObjectTracking object;  // configured again for each case
  struct Case {
    int type;
    bool doTrackingInit;
    int autoInitMode, state;
    bool warned;
  };
  // The auto-initialising kind starts in state 1. For the other kinds doTrackingInit picks the
  // state, 2 when set and 0 when not. The classic 3D kind is configured too, with mode 4, but logs
  // a warning that names TargetType.
  for (const Case& c : {Case{VU_TARGET_PLANAR_AUTOINIT, true, 0, 1, false},
                        Case{VU_TARGET_PLANAR, true, 2, 2, false},
                        Case{VU_TARGET_PLANAR, false, 2, 0, false},
                        Case{VU_TARGET_UNDEFINED, true, 4, 2, false},
                        Case{VU_TARGET_CLASSIC_3D, false, 4, 0, true}}) {
    sample.Tracking().targetType = c.type;
    sample.context.GetGlobalConfig()->GetRecord().doTrackingInit = c.doTrackingInit;
    // A new capture for each case, so that a warning logged by one case cannot count for the next.
    vuLogCapture log;
    ASSERT_NE(object.Configure(sample.context, 0), nullptr) << c.type;
    EXPECT_EQ(object.GetAutoInitMode(), c.autoInitMode) << c.type;
    EXPECT_EQ(object.GetState(), c.state) << c.type;
    EXPECT_EQ(log.Contains("TargetType"), c.warned) << c.type;
    // As the object is reused, this also checks that the detection manager made for the first case
    // is gone once a kind with another mode is configured.
    EXPECT_EQ(object.GetDetectionManager() != nullptr, c.autoInitMode == 0) << c.type;
    // Kinds without a model file keep the plane made for the first.
    ASSERT_NE(object.GetMesh(), nullptr);
    EXPECT_NE(object.GetVoxelTree(), nullptr);
  }
  vucRUD_ObjectTracking fresh;
  EXPECT_EQ(fresh.Configure(sample.context, 1), nullptr);  // no such target
  EXPECT_EQ(fresh.GetMesh(), nullptr);
}

TEST(RUD_ObjectTracking, ConfigureAppliesMethodScalesMaskAndKeyframes) {
  SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.Tracking().targetType = VU_TARGET_PLANAR;
  sample.Tracking().modelScaleX = 2.0;
  const float rectangles[16] = {10, 20, 50, 60, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::copy(rectangles, rectangles + 16, sample.Tracking().exclusionRectangles);
  sample.Target().GetMinimization()->GetRecord().trackingMethod = 7;
  sample.Target().GetKeyframeManager()->GetKeyframeDesc(0)->detectorParams->IsAutoInitKeyframe =
      false;
  vucRUD_ObjectTracking object;
  vucRUD_KeyframesManager* keyframes = object.Configure(sample.context, 0);
  ASSERT_NE(keyframes, nullptr);
  EXPECT_EQ(keyframes, object.GetKeyframesManager());
  EXPECT_EQ(keyframes->GetKeyframeCount(), 1);
  // The exact number depends on the detector and the sample picture, so a lower bound is asked
  // for, enough to show that the keyframe was really filled.
  EXPECT_GT(keyframes->GetKeyframe(0)->GetPoints().GetCount(), 50);
  EXPECT_TRUE(keyframes->IsPlanar());
  EXPECT_EQ(object.GetTrackingMode(), 4);
  // Mode 4 is what a fresh object has as well. The weighting is what proves that method 7 arrived,
  // since the default method, 5, would leave it off.
  EXPECT_TRUE(object.GetMinimiser()->UsesPreviousMatches());
  EXPECT_EQ(object.GetModelScaleX(), 2.0);
  // The width is measured over all vertices, so the check does not depend on their order or on
  // where the plane's origin lies.
  double minX = 1e9, maxX = -1e9;
  for (int v = 0; v < static_cast<int>(object.GetMesh()->GetNbVertices()); ++v) {
    double p[3];
    object.GetMesh()->GetVertex(p, v);
    minX = std::min(minX, p[0]);
    maxX = std::max(maxX, p[0]);
  }
  EXPECT_NEAR(maxX - minX, 2.0 * sample.truth.width, 1e-4);
  const cv::Mat mask = cv::cvarrToMat(object.GetSearchRegion());
  EXPECT_EQ(mask.size(), cv::Size(320, 240));
  EXPECT_EQ(mask.at<uint8_t>(40, 30), 0);
  EXPECT_EQ(mask.at<uint8_t>(100, 100), 255);
  // The current pose carries the tracking camera; the previous pose, the
  // keyframes manager's focal lengths and the fields of view wait for SetFocal.
  EXPECT_NEAR(object.GetPose().fx, sample.truth.camera.fx, 1e-9);
  EXPECT_EQ(object.GetPreviousPose().fx, 0.0);
  EXPECT_EQ(keyframes->GetFx(), -1.0);
  EXPECT_EQ(object.GetFovX(), 0.0);
}

/// The object with its working state in reach.
struct StateProbe : vucRUD_ObjectTracking {
  // The state and the index differ from a new object's INIT and -1, so a Configure that reset them
  // would be noticed.
  void Poke() {
    m_previousState = VU_RUD_STATE_TRACKED;
    m_detectedIndex = 2;
    m_previousOnly = m_previousOnlyBefore = true;
    m_previousOnlyCount = 3;
    m_flowSampled = true;
  }
  bool Poked() const {
    return m_previousState == VU_RUD_STATE_TRACKED && m_detectedIndex == 2 && m_previousOnly &&
           m_previousOnlyBefore && m_previousOnlyCount == 3 && m_flowSampled;
  }
};

// Configuring sets the target's settings; the frame steps' state stays as it was.
TEST(RUD_ObjectTracking, ConfigureLeavesTheWorkingStateAlone) {
  SampleContext sample;
  ASSERT_TRUE(sample.ok);
  StateProbe object;
  EXPECT_EQ(object.GetPreviousState(), VU_RUD_STATE_INIT);
  ASSERT_NE(object.Configure(sample.context, 0), nullptr);
  EXPECT_EQ(object.GetState(), VU_RUD_STATE_AUTOINIT);
  EXPECT_EQ(object.GetPreviousState(), VU_RUD_STATE_INIT) << "as constructed";
  object.Poke();
  // The second call is the one under test. The first gives a configured object whose working state
  // can then be altered, as it would be between frames.
  ASSERT_NE(object.Configure(sample.context, 0), nullptr);
  EXPECT_TRUE(object.Poked());
}

// The fields of view follow the focal lengths and the previous frame's size,
// whatever the focal lengths.
TEST(RUD_ObjectTracking, SetFocalGivesTheFieldsOfView) {
  SampleContext sample;
  ASSERT_TRUE(sample.ok);
  vucRUD_ObjectTracking object;
  ASSERT_NE(object.Configure(sample.context, 0), nullptr);
  // Configure leaves the previous pose unfilled, and SetFocal takes the image size from it. The
  // copy supplies the 320 x 240 that the expected angles rest on.
  object.GetPreviousPose() = object.GetPose();
  struct Case {
    double fx, fy, fovX, fovY;
  };
  // The angle is 2 * atan(size / (2 * f)). With 320 and 160, or 240 and 120, that is 2 * atan(1) =
  // 90 degrees. A focal length of 0 gives the limit of 180, and a negative one gives a negative
  // angle instead of being refused.
  for (const Case& c : {Case{160.0, 120.0, 90.0, 90.0}, Case{0.0, 0.0, 180.0, 180.0},
                        Case{-160.0, -120.0, -90.0, -90.0}}) {
    object.SetFocal(c.fx, c.fy);
    EXPECT_NEAR(object.GetFovX(), c.fovX, 1e-5) << c.fx;
    EXPECT_NEAR(object.GetFovY(), c.fovY, 1e-5) << c.fy;
    EXPECT_EQ(object.GetKeyframesManager()->GetFx(), c.fx);
    EXPECT_EQ(object.GetPreviousPose().fy, c.fy);
  }
}

TEST(RUD_ObjectTracking, AutoInitialisingTargetWithoutTranslatedKeyframeIsWarnedAndStillMade) {
  SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.Target().GetAutoInitialization()->GetRecord().generateTranslatedKeyframe = false;
  std::vector<std::string> captions;
  // The handler takes the place of the real box, so the test does not wait for a click. It holds a
  // reference to captions, a local, and so has to be removed before the test ends.
  SetMessageBoxHandler([&](const char* caption, const char*, int, int) {
    captions.push_back(caption);
    return vucMessageBoxAnswer_Ok;
  });
  vucRUD_ObjectTracking object;
  vuLogCapture log;
  vuConsoleCapture console;
  EXPECT_NE(object.Configure(sample.context, 0), nullptr);
  SetMessageBoxHandler(nullptr);
  EXPECT_TRUE(log.Contains("GenerateTranslatedKeyframe")) << log.Text();
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(captions[0], "ERROR MIRADOR");
  EXPECT_NE(object.GetDetectionManager(), nullptr);
  EXPECT_EQ(object.GetState(), VU_RUD_STATE_AUTOINIT);
  // Without a registered planar kind the target cannot auto-initialise.
  vusRUD_DetectorKind kind;
  // What is registered depends on what is linked into the test program, so the checks for a
  // missing detector kind run just when it really is missing.
  if (!FindDetectorKind(VU_DETECTOR_TAG_PLANE, kind)) {
    EXPECT_NE(console.Error().find("No detector kind [PLANE]"), std::string::npos)
        << console.Error();
    EXPECT_FALSE(log.Contains("No detector kind")) << log.Text();
    bool faceDone = false;
    EXPECT_FALSE(object.AutoInitialize(faceDone, nullptr, -1, nullptr));
  }
}

TEST(RUD_ObjectTracking, ReferencePoseModeTurnsDistanceIntoFocalLength) {
  SampleContext sample;
  ASSERT_TRUE(sample.ok);
  vucRUD_ObjectTracking object;
  ASSERT_NE(object.Configure(sample.context, 0), nullptr);
  // Gives the previous pose its focal lengths, which are 0 after Configure. Without this the
  // doubling checked below would compare 0 with 0.
  object.SetFocal(object.GetPose().fx, object.GetPose().fy);
  const double frontal[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  const double far[3] = {1, 2, 40}, near[3] = {0.5, 1, 20};
  object.GetPose().SetPose(frontal, far);
  object.SaveCurrentPose();
  EXPECT_TRUE(object.IsReferencePoseMode());
  // Copied by value, because ApplyReferencePose changes the previous pose as well and the check
  // needs the numbers from before.
  const double fx = object.GetPreviousPose().fx, fy = object.GetPreviousPose().fy;
  object.GetPose().SetPose(frontal, near);  // the camera at half the distance
  // The saved distance is 40 and the new one 20, so the focal lengths grow by 40 / 20 = 2 and the
  // position goes back to the saved one. The image size of the object is unchanged, as f * X / 20
  // equals 2f * X / 40.
  object.ApplyReferencePose();
  EXPECT_NEAR(object.GetPose().fx, 2 * fx, 1e-9);
  EXPECT_NEAR(object.GetPose().fy, 2 * fy, 1e-9);
  EXPECT_NEAR(object.GetPreviousPose().fx, 2 * fx, 1e-9);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(object.GetPose().T[i], far[i], 1e-12);
    EXPECT_NEAR(object.GetPreviousPose().T[i], far[i], 1e-12);
  }
  object.ClearSavedPose();
  EXPECT_FALSE(object.IsReferencePoseMode());
}

}  // namespace

namespace {

/// The object with its RANSAC fitter in reach.
struct FlowProbe : vucRUD_ObjectTracking {
  // Dereferences the pointer without a check, so call it once Configure has succeeded.
  vucRansacFitP3P& Fitter() { return *m_ransac; }
};

// RANSAC answers its last pose when nothing is followed: the flow step still
// starts from that pose's x and y when its origin lies away from the previous one.
TEST(RUD_ObjectTracking, FlowStepTakesTheRansacPositionWhateverItsInliers) {
  // The RANSAC steps draw from the process-wide generator: the same draws
  // whichever tests ran before in this process.
  vuSrand(1);
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FlowProbe object;
  ASSERT_NE(object.Configure(sample.context, 0), nullptr);
  cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(128));  // nothing to follow
  IplImage image = cvIplImage(flat);
  vusImageBuffer frame;
  // The buffer points at the image header and the header at the pixels of flat. None of the three
  // may go away or be reallocated while the object uses the frame.
  frame.image = &image;
  object.SetPreviousFrameImage(&frame);
  object.SetCurrentFrameImage(&frame);
  const double frontal[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  const double previous[3] = {0, 0, 40}, found[3] = {6, -4, 38};
  FptProjectionMatrix seen = object.GetPose();
  seen.SetPose(frontal, found);
  std::vector<vusPointMatch> matches;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) {
      // Twenty points on the plane, x from -8 to 8 and y from -6 to 6 in steps of 4. Project fills
      // in u and v from the pose to be found, so the matches are exact and the fit must count all
      // twenty as inliers.
      vusPointMatch m{1, 0.0, 0.0, -8.0 + 4 * i, -6.0 + 4 * j, 0.0};
      seen.Project(m.u, m.v, m.X, m.Y, m.Z);
      matches.push_back(m);
    }
  object.Fitter().SetData(matches.data(), static_cast<int>(matches.size()));
  object.Fitter().SetMaxTrials(50);
  object.Fitter().SetDistanceThreshold(1.0);
  ASSERT_EQ(object.Fitter().Run(), static_cast<int>(matches.size()));
  object.GetPreviousPose() = object.GetPose();
  object.GetPreviousPose().SetPose(frontal, previous);

  // Nothing can be followed on an even grey frame, so the count is 0 and the starting pose is what
  // remains. Its x and y are the fitter's 6 and -4, while its depth is the previous pose's 40, not
  // the fitter's 38.
  EXPECT_EQ(object.TrackWithFlow(), 0);
  EXPECT_NEAR(object.GetPose().T[0], found[0], 1e-6);
  EXPECT_NEAR(object.GetPose().T[1], found[1], 1e-6);
  EXPECT_NEAR(object.GetPose().T[2], previous[2], 1e-6);
}

/// A configured object of the sample on a flat 320 x 240 frame (current and
/// previous), in the state asked.
struct FlatFrameObject {
  // The member initialisers run before this body, so the frame is ready when it is handed over. It
  // serves as previous and current frame alike, so nothing moves between the two. Check ok before
  // using the object.
  explicit FlatFrameObject(vuTest::SampleContext& sample) {
    ok = object.Configure(sample.context, 0) != nullptr;
    object.SetPreviousFrameImage(&frame);
    object.SetCurrentFrameImage(&frame);
  }
  // The order of the members matters: image is a header over flat's pixels and frame points at
  // image. The object comes after them and is therefore destroyed first. A copy of the struct
  // would still point into the original.
  cv::Mat flat = cv::Mat(240, 320, CV_8UC1, cv::Scalar(128));
  IplImage image = cvIplImage(flat);
  vusImageBuffer frame = [this] {
    vusImageBuffer b;
    b.image = &image;
    return b;
  }();
  vucRUD_ObjectTracking object;
  bool ok = false;
};

// A current point matched to a valid previous point takes its model
// position; its facet stays its own (back-projection gives it).
TEST(RUD_ObjectTracking, PreviousFrameMatchGivesTheModelPositionOnly) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FlatFrameObject f(sample);
  ASSERT_TRUE(f.ok);
  cv::RNG rng(3);
  rng.fill(f.flat, cv::RNG::UNIFORM, 0, 255);
  // The blur turns the noise into blobs a detector can find again. Fill and blur keep size and
  // type, so the pixels stay where the image header expects them. The fixed seed gives the same
  // picture on every run.
  cv::GaussianBlur(f.flat, f.flat, cv::Size(5, 5), 1.5);
  vucRUD_FeaturePointTable& current = f.object.GetCurrentPoints();
  current.SetCount(0);
  f.object.DetectInterestPoints(nullptr, false);
  ASSERT_GT(current.GetCount(), 10);
  for (int i = 0; i < current.GetCount(); ++i) current[i].valid = true;
  f.object.CopyCurrentToPrevious();
  vucRUD_FeaturePointTable& previous = f.object.GetPreviousPoints();
  for (int i = 0; i < previous.GetCount(); ++i) {
    previous[i].valid = true;
    // A different x for each point, so that an equal value shows the position came from the
    // referenced point and not from a neighbour.
    previous[i].X = 100.0 + i;
    // The 7 and the 9 mark the previous points' facets, while the current ones are set to 0 below.
    // If matching copied the facet too, these values would turn up in the current points.
    previous[i].normal[2] = 7.0;
    previous[i].planeOffset = 9.0;
  }
  for (int i = 0; i < current.GetCount(); ++i) {
    current[i].normal[2] = 0.0;
    current[i].planeOffset = 0.0;
  }
  ASSERT_GT(f.object.MatchWithPreviousFrame(), 10);
  int matched = 0;
  for (int i = 0; i < current.GetCount(); ++i) {
    const vucRUD_FeaturePoint& p = current[i];
    if (!p.secondReference) continue;
    ++matched;
    EXPECT_EQ(p.X, p.secondReference->X);
    EXPECT_EQ(p.normal[2], 0.0);
    EXPECT_EQ(p.planeOffset, 0.0);
  }
  // Unmatched points are skipped in the loop, so this makes sure that the checks inside it really
  // ran.
  EXPECT_GT(matched, 10);
}

// The points' region (auto-initialisation modes 1 and 4) reaches the
// truncated maxima, not the minima plus the truncated extents.
TEST(RUD_ObjectTracking, PointRegionEndsAtTheTruncatedMaxima) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.Tracking().targetType = VU_TARGET_UNDEFINED;
  FlatFrameObject f(sample);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.object.GetAutoInitMode(), 4);
  // The truncated maxima are 50 and 60. Adding the truncated extent to the minimum would give 10 +
  // 39 = 49 and 20 + 39 = 59, so these fractions tell the two ways apart.
  f.object.GetCurrentPoints().SetBounds(10.7, 20.6, 50.5, 60.4);
  f.object.SetState(VU_RUD_STATE_TRACKED);
  f.object.SavePreviousState();
  vucRUD_ExclusionMask mask;
  ASSERT_TRUE(mask.Create(320, 240, false));
  f.object.PostStep(&mask);
  const vusRUD_Region& r = f.object.GetRegion();
  EXPECT_EQ(r.x0, 10);
  EXPECT_EQ(r.y0, 20);
  EXPECT_EQ(r.x1, 50);
  EXPECT_EQ(r.y1, 60);
  const cv::Mat blanked = cv::cvarrToMat(mask.GetMask());
  // The rectangle covers columns 10 to 49 and rows 20 to 59. The last column and row of the
  // region, 50 and 60, are not part of this check.
  EXPECT_EQ(cv::countNonZero(blanked(cv::Rect(10, 20, 40, 40))), 0);
}

// Without a keyframe to match the keyframe step's match count is -1, and the
// statistics keep it.
TEST(RUD_ObjectTracking, PoseStatisticsKeepMinusOneKeyframeMatches) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  FlatFrameObject f(sample);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.object.GetTrackingMode(), 4);
  f.object.GetKeyframesManager()->RemoveAllKeyframes();
  f.object.SetState(VU_RUD_STATE_TRACKED);
  vuTrackerScratch scratch;
  bool created = false;
  vucTrackerStatistics* statistics = vucTrackerStatistics::Create(created, true, false);
  ASSERT_NE(statistics, nullptr);
  statistics->BeginFrame();
  EXPECT_FALSE(f.object.UpdatePose());
  // The one pose update stands between two BeginFrame calls, and the statistics are destroyed
  // before the file is read back. One row is then expected.
  statistics->BeginFrame();
  vucTrackerStatistics::Destroy();
  const std::vector<std::string> rows = scratch.Lines(
      std::string("Statistics/") + StatisticsCategoryName(vucStatisticsCategory_Correlation) +
      ".stats");
  ASSERT_EQ(rows.size(), 1u);
  int keyframeMatches = 0;
  // The match count is the first number of the row. Checking sscanf's result keeps an unreadable
  // row apart from a count that was read and is wrong.
  ASSERT_EQ(std::sscanf(rows[0].c_str(), "%d", &keyframeMatches), 1) << rows[0];
  EXPECT_EQ(keyframeMatches, -1) << rows[0];
}

// Mode 5's second robust refinement of a tracked frame is not timed: the
// frame step's refinement is the only sample of its timer.
TEST(RUD_ObjectTracking, SecondRobustRefinementIsNotTimed) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  // Method 3 selects mode 5. It must be set before FlatFrameObject is built, because its
  // constructor already calls Configure.
  sample.Target().GetMinimization()->GetRecord().trackingMethod = 3;
  FlatFrameObject f(sample);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.object.GetTrackingMode(), 5);
  f.object.SetState(VU_RUD_STATE_TRACKED);
  vuTrackerScratch scratch;
  // The profiler is a single instance for the process, so it is destroyed at the end and later
  // tests do not run with its timers on.
  vucProfiler::Create()->Configure(true, false);
  vucProfiler::Instance()->NextFrame();
  f.object.TrackFrameToFrame();
  EXPECT_EQ(vucProfiler::Instance()->GetTimer(vucProfilerSlot_MinimizationStep2)->GetSamples(), 1);
  vucProfiler::Destroy();
}

TEST(RUD_ObjectTracking, ModelFileThatCannotBeLoadedIsACriticalReport) {
  vuTest::SampleContext sample;
  ASSERT_TRUE(sample.ok);
  sample.Tracking().targetType = VU_TARGET_UNDEFINED;
  sample.Tracking().model = "/nonexistent/model.wrl";
  std::vector<std::string> texts;
  SetMessageBoxHandler([&](const char* caption, const char* text, int, int) {
    // Caption and text are joined with a colon, so the one search below checks both of them and
    // where they meet.
    texts.push_back(std::string(caption) + ": " + text);
    return vucMessageBoxAnswer_Ok;
  });
  vucRUD_ObjectTracking object;
  // EXPECT_THROW catches the exception, so the test goes on and the handler, which refers to the
  // local texts, is still removed.
  EXPECT_THROW(object.Configure(sample.context, 0), vucStructuredException);
  SetMessageBoxHandler(nullptr);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("CRITICAL ERROR MIRADOR: The parameter 'Model' in section [TARGET_TRACKING]"),
            std::string::npos)
      << texts[0];
}

}  // namespace
