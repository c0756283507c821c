/*
 * Checks how the tracker keeps its list of keyframes and gets a pose from them. Selection, the
 * rule for online keyframes and the fitting of a keyframe to another camera are tested first on
 * plain values, then the manager over a small plane. There a step runs in a fixed order: select
 * the nearest keyframe, prepare it, match it with the current frame, and compute the pose, falling
 * back on the previous frame when the matches do not carry one. Selections are indices into the
 * list, so many tests watch what they mean after keyframes are added, removed or replaced. Random
 * draws are seeded where a pose depends on them.
 */
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>

#include "core/Base/vuRandom.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Minimizer/vuRUD_MatchBuffers.h"
#include "geometry/Minimizer/vuRUD_PoseProblem.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/tracker/vuTrackerScratch.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_MeshPicker.h"
#include "tracker/RUD/Tracker/vuRansacFitP3P.h"
#include "tests/tracker/RUD/Tracker/vuPlanarKeyframeScene.h"
#include "video/Video/vuImageBuffer.h"
#include "vuTestCamera.h"

namespace {

// Only z and the angles vary between callers, as these are what the rule tests move; x and y stay
// at zero.
FptProjectionMatrix PoseAt(double z, double ax = 0.0, double ay = 0.0, double az = 0.0) {
  FptProjectionMatrix pose;
  pose.SetPoseEuler(0.0, 0.0, z, ax, ay, az);
  return pose;
}

// The second coordinate is fixed at 0.5, the same as the camera centre in the selection test, so x
// alone decides the distance.
vusRUD_KeyframeView View(double x, int32_t kind = VU_KEYFRAME_OFFLINE, bool active = true) {
  vusRUD_KeyframeView view;
  view.centre[0] = x;
  view.centre[1] = 0.5;
  view.kind = kind;
  view.active = active;
  return view;
}

// The two bias rows fit squared distances with the bias taken off the keyframe selected before.
// With keyframes at 2 and 3 the squares are 4 and 9: a bias of 6 gives 9 - 6 = 3, less than 4, and
// keeps the selected one; a bias of 4 gives 5 and lets the other win. With plain distances both
// rows would keep it.
TEST(RUD_KeyframeSelection, NearestKeyframeWithTheSwitchBias) {
  const double centre[3] = {0.0, 0.5, 0.0};
  struct Case {
    const char* name;
    std::vector<vusRUD_KeyframeView> keyframes;
    int32_t bias, previouslySelected;
    int32_t selected, bestOther, bestOffline;
  } cases[] = {
      {"one keyframe, even inactive", {View(9.0, VU_KEYFRAME_OFFLINE, false)}, 0, -1, 0, -1, -1},
      {"ties keep the earlier", {View(-2.0), View(2.0)}, 0, -1, 0, -1, 0},
      {"nearest", {View(3.0), View(-2.0), View(2.5)}, 0, -1, 1, -1, 1},
      {"bias keeps the selected", {View(2.0), View(3.0)}, 6, 1, 1, -1, 1},
      {"bias too small", {View(2.0), View(3.0)}, 4, 1, 0, -1, 0},
      {"other kinds win when strictly nearer",
       {View(2.0), View(1.0, VU_KEYFRAME_ONLINE)}, 0, -1, 1, 1, 0},
      {"offline wins ties with other kinds",
       {View(1.0, VU_KEYFRAME_HANDMADE), View(-1.0)}, 0, -1, 1, 0, 1},
      {"inactive ones are skipped", {View(0.1, VU_KEYFRAME_OFFLINE, false), View(3.0)}, 0, -1, 1,
       -1, 1},
      {"none active", {View(1.0, 1, false), View(2.0, 2, false)}, 0, 1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    vucRUD_KeyframeSelection selection;
    selection.SetSwitchBias(c.bias);
    // The selection is input as well as output: the index held before the call is the one that the
    // bias favours.
    selection.selected = c.previouslySelected;
    // 7 is no index of any case, so an expected -1 shows that the call cleared the old value and
    // did not merely leave it.
    selection.bestOther = selection.bestOffline = 7;
    selection.SelectNearest(c.keyframes, centre);
    EXPECT_EQ(c.selected, selection.selected) << c.name;
    EXPECT_EQ(c.bestOther, selection.bestOther) << c.name;
    EXPECT_EQ(c.bestOffline, selection.bestOffline) << c.name;
  }
}

// Only the auto-initialisation index follows a removal (it is refreshed in
// place); the selection indices stay as they were.
TEST(RUD_KeyframeSelection, OnlyTheAutoInitialisationIndexFollowsARemoval) {
  // The indices are chosen around the removed position 2: one equal to it, some above and one
  // below. Removing 2 moves the auto-initialisation index from 3 to 2, and removing 2 again hits
  // that very keyframe and gives -1. The other indices keep their numbers, so after a removal they
  // may point at another keyframe or past the end until the next selection.
  vucRUD_KeyframeSelection selection;
  selection.selected = 4;
  selection.previousSelected = 2;
  selection.bestOther = 4;
  selection.bestOffline = 1;
  selection.autoInitIndex = 3;
  selection.Removed(2);
  EXPECT_EQ(4, selection.selected);
  EXPECT_EQ(2, selection.previousSelected);
  EXPECT_EQ(4, selection.bestOther);
  EXPECT_EQ(1, selection.bestOffline);
  EXPECT_EQ(2, selection.autoInitIndex);
  selection.Removed(2);
  EXPECT_EQ(-1, selection.autoInitIndex);
  EXPECT_EQ(4, selection.selected);
  selection.autoInitIndex = 1;
  selection.Removed(3);  // above it: kept
  EXPECT_EQ(1, selection.autoInitIndex);
  // Clearing resets the selected, previous and auto-initialisation indices.
  selection.Clear();
  EXPECT_EQ(-1, selection.selected);
  EXPECT_EQ(-1, selection.previousSelected);
  EXPECT_EQ(-1, selection.autoInitIndex);
  EXPECT_EQ(4, selection.bestOther);
  EXPECT_EQ(1, selection.bestOffline);
}

// The rows run in order on one rule object, because the rule remembers whether the step before
// made a keyframe. That is why step 11 is refused with the same inliers as step 10 and step 12 is
// accepted again. At step 14 the flag refuses the keyframe, so step 15 does not count as the
// second in a row.
TEST(RUD_OnlineKeyframeRule, InliersModeWaitsTenStepsAndNeverMakesTwoInARow) {
  vucRUD_OnlineKeyframeRule rule;
  rule.Configure("MODE_INLIERS", 12, 40.0, 500);
  ASSERT_TRUE(rule.IsEnabled());
  const FptProjectionMatrix pose = PoseAt(1.0);
  struct Step {
    int inliers, poseSteps;
    bool previousOnlyBefore, created;
  } steps[] = {
      {11, 9, false, false},   // too early
      {11, 10, false, true},   // due from the tenth step on
      {11, 11, false, false},  // not twice in a row
      {11, 12, false, true},
      {12, 13, false, false},  // not below the threshold
      {11, 14, true, false},   // right after a previous-frame-only step
      {11, 15, false, true},
  };
  for (const Step& s : steps)
    EXPECT_EQ(s.created, rule.Decide(s.inliers, pose, s.poseSteps, s.previousOnlyBefore))
        << "step " << s.poseSteps;
}

// The angle is given in degrees and kept in radians, 40 degrees being about 0.698. The angle rows
// move by 0.71, just over it, and the distance row moves from 300 to 801, one more than the limit
// of 500. Unlike the inliers mode, this mode needs enough inliers: 50 pass, while 12, equal to the
// configured number, does not even with a move of 600.
TEST(RUD_OnlineKeyframeRule, RotationModeComparesWithAReferenceThatHolds) {
  vucRUD_OnlineKeyframeRule rule;
  rule.Configure("MODE_ROTATION", 12, 40.0, 500);
  EXPECT_NEAR(40.0 * 3.14159265358979 / 180.0, rule.GetCreationAngle(), 1e-12);
  rule.SetReference(PoseAt(300.0, 0.1, 0.2, 0.3));
  // Small moves create nothing, however often they are seen: the reference stays.
  for (int step = 10; step < 15; ++step)
    EXPECT_FALSE(rule.Decide(50, PoseAt(310.0, 0.15, 0.25, 1.5), step, false)) << step;
  EXPECT_EQ(300.0, rule.GetReferenceZ());
  struct Case {
    const char* name;
    FptProjectionMatrix pose;
    int inliers;
    bool created;
  } cases[] = {
      {"distance", PoseAt(801.0, 0.1, 0.2, 0.3), 50, true},
      {"first angle", PoseAt(300.0, 0.1 + 0.71, 0.2, 0.3), 50, true},
      {"first angle's sign is ignored", PoseAt(300.0, -0.1, 0.2, 0.3), 50, false},
      {"second angle", PoseAt(300.0, 0.1, 0.2 - 0.71, 0.3), 50, true},
      {"third angle is not compared", PoseAt(300.0, 0.1, 0.2, 2.0), 50, false},
      {"too few inliers", PoseAt(900.0, 0.1, 0.2, 0.3), 12, false},
  };
  for (const Case& c : cases) {
    // Rule and reference are set afresh for each row, so that a keyframe made by one row cannot
    // influence the next.
    rule.Configure("MODE_ROTATION", 12, 40.0, 500);
    rule.SetReference(PoseAt(300.0, 0.1, 0.2, 0.3));
    EXPECT_EQ(c.created, rule.Decide(c.inliers, c.pose, 20, false)) << c.name;
  }
}

// The words are compared exactly, with their case, and an unknown word switches the rule off. 0
// inliers at step 100 would be enough in the inliers mode, so the refusal comes from the word
// alone.
TEST(RUD_OnlineKeyframeRule, OtherModeWordsMakeNoKeyframes) {
  for (const char* word : {"FALSE", "TRUE", "mode_inliers", ""}) {
    vucRUD_OnlineKeyframeRule rule;
    rule.Configure(word, 12, 40.0, 500);
    EXPECT_FALSE(rule.IsEnabled()) << word;
    EXPECT_FALSE(rule.Decide(0, PoseAt(1.0), 100, false)) << word;
  }
}

// The order of the arguments differs from PinholeSet: here the centre comes before the focal
// lengths, there after them. Swapping them compiles without a warning, as they are all doubles.
vusCameraParameterSet Camera(int width, int height, double cx, double cy, double fx, double fy) {
  return vuTest::PinholeSet(width, height, fx, fy, cx, cy);
}

// The first camera is scaled to the size of the second, width and height separately. For 640 x 240
// against 320 x 240, x halves (800 to 400, 320 to 160) and y stays. A focal length of 801 gives
// 400.5 and is refused. 800.03 gives 400.015, which is more than 1e-4 pixels off yet matches, so
// the tolerance is not in pixels; as a share of the width it is 1.250047 against 1.25.
TEST(RUD_KeyframeCamera, MatchesWhenScaledToItsSize) {
  const vusCameraParameterSet c0 = Camera(320, 240, 160.0, 120.0, 400.0, 410.0);
  struct Case {
    const char* name;
    vusCameraParameterSet c1;
    bool matches;
  } cases[] = {
      {"same", c0, true},
      {"twice the size", Camera(640, 480, 320.0, 240.0, 800.0, 820.0), true},
      {"other aspect", Camera(640, 240, 320.0, 120.0, 800.0, 410.0), true},
      {"focal off", Camera(640, 480, 320.0, 240.0, 801.0, 820.0), false},
      {"centre off", Camera(640, 480, 320.0, 241.0, 800.0, 820.0), false},
      {"within 1e-4", Camera(640, 480, 320.0, 240.0, 800.03, 820.0), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.matches, KeyframeCameraMatches(c.c1, c0)) << c.name;
  // A camera of size zero offers nothing to scale to and never matches.
  EXPECT_FALSE(KeyframeCameraMatches(c0, Camera(0, 0, 0, 0, 0, 0)));
}

/// A keyframe of a 0.4 x 0.3 plane seen face on from 1 unit: a white
/// 160 x 120 card with a black centre dot on a dark background.
vusKeyframeDesc MakePlanarKeyframe() {
  vusKeyframeDesc desc;
  desc.camera = Camera(320, 240, 160.0, 120.0, 400.0, 400.0);
  // A half turn about x: y and z change sign, so the camera looks at the plane from its positive z
  // side. At distance 1 the plane covers 400 * 0.4 = 160 by 400 * 0.3 = 120 pixels, which is the
  // size of the card drawn below.
  const double rotation[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  const double translation[3] = {0.0, 0.0, 1.0};
  desc.SetRotation(rotation);
  desc.SetTranslation(translation);
  cv::Mat picture(240, 320, CV_8UC1, cv::Scalar(20));
  cv::rectangle(picture, cv::Rect(80, 60, 160, 120), cv::Scalar(230), cv::FILLED);
  cv::circle(picture, cv::Point(160, 120), 4, cv::Scalar(0), cv::FILLED);
  cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.8);
  // The header only borrows the pixels of picture, which are gone when the function returns, so
  // the description has to hold a copy of its own.
  IplImage header = cvIplImage(picture);
  desc.SetImage(&header);
  return desc;
}

// The new camera is the old one at twice the size, so the picture is merely enlarged and the pose
// stays. The card now covers columns 160 to 480 and rows 120 to 360, and the dot of radius 4 grows
// to about 8. The probes are given as row, then column: (200, 320) lies on the card clear of the
// dot, (100, 100) outside it.
TEST(RUD_KeyframeCamera, MatchingCameraResizesTheImage) {
  vusKeyframeDesc described = MakePlanarKeyframe();
  vusKeyframeDesc copy = described;
  copy.camera = Camera(640, 480, 320.0, 240.0, 800.0, 800.0);
  ASSERT_TRUE(FitKeyframeToCamera(copy, described, 0.4, 0.3));
  cv::Mat image = cv::cvarrToMat(copy.GetImage());
  ASSERT_EQ(cv::Size(640, 480), image.size());
  EXPECT_EQ(1.0, copy.translation[2]);
  EXPECT_GT(image.at<uchar>(240 - 40, 320), 200);  // inside the card
  EXPECT_LT(image.at<uchar>(240, 320), 60);        // the dot
  EXPECT_LT(image.at<uchar>(100, 100), 40);        // background
}

TEST(RUD_KeyframeCamera, OtherCameraRendersThePlaneCentredAtItsPixelSize) {
  vusKeyframeDesc described = MakePlanarKeyframe();
  vusKeyframeDesc copy = described;
  copy.camera = Camera(640, 480, 300.0, 250.0, 900.0, 900.0);
  ASSERT_TRUE(FitKeyframeToCamera(copy, described, 0.4, 0.3));
  // Distance where 0.4 units span the 160 pixels they spanned, image centred
  // (the facing rotation's angles are floats).
  const double K = 900.0 * 0.4 / 160.0;
  // K is 900 * 0.4 / 160 = 2.25. The offsets make up for a principal point that is not the image
  // centre: x = 2.25 * 20 / 900 = 0.05 and y = 2.25 * -10 / 900 = -0.025. Projected back, 900 *
  // 0.05 / 2.25 + 300 = 320, the middle column.
  EXPECT_NEAR(K, copy.translation[2], 1e-6);
  EXPECT_NEAR(K * (320.0 - 300.0) / 900.0, copy.translation[0], 1e-6);
  EXPECT_NEAR(K * (240.0 - 250.0) / 900.0, copy.translation[1], 1e-6);
  EXPECT_EQ(-1.0, copy.rotation[4]);

  cv::Mat image = cv::cvarrToMat(copy.GetImage());
  ASSERT_EQ(cv::Size(640, 480), image.size());
  EXPECT_LT(image.at<uchar>(240, 320), 60);  // the dot at the image centre
  // The card keeps its 160 x 120 pixels although the image is now 640 x 480, so it reaches 80
  // pixels to each side of the centre and 60 up and down. The probes sit 10 pixels inside and 10
  // outside these edges, which leaves room for blurred borders.
  for (cv::Point inside : {cv::Point(320 - 70, 240), cv::Point(320 + 70, 240),
                           cv::Point(320, 240 - 50), cv::Point(320, 240 + 50)})
    EXPECT_GT(image.at<uchar>(inside), 200) << inside;
  for (cv::Point outside : {cv::Point(320 - 90, 240), cv::Point(320 + 90, 240),
                            cv::Point(320, 240 - 70), cv::Point(320, 240 + 70)})
    EXPECT_LT(image.at<uchar>(outside), 40) << outside;
}

// With no picture to render from, the call reports failure and makes no image in the copy, so a
// caller has to look at the result before using the image.
TEST(RUD_KeyframeCamera, ADescriptionWithoutImageIsLeftAlone) {
  vusKeyframeDesc described;
  vusKeyframeDesc copy;
  copy.camera = Camera(640, 480, 300.0, 250.0, 900.0, 900.0);
  EXPECT_FALSE(FitKeyframeToCamera(copy, described, 0.4, 0.3));
  EXPECT_EQ(nullptr, copy.GetImage());
}

// ---------------------------------------------------------------------------
// The manager over a planar target: a 0.4 x 0.3 plane (z = 0) seen by a
// 320 x 240 camera.

using vuTest::FacingPose;
using vuTest::kPlaneH;
using vuTest::kPlaneW;
using vuTest::PlanarSequence;
using vuTest::PlanarTarget;
using vuTest::PlanePicker;
using vuTest::PlanePose;
using vuTest::PlaneMesh;
using vuTest::TrackingCamera;

// The camera faces the plane from (x, y, z), so its centre is that point and the translation in x
// is -x; later checks on T[0] rely on this. The keyframe starts without points, and tests that
// need some add them.
std::unique_ptr<vucRUD_Keyframe> KeyframeAt(double x, double y, double z, int kind,
                                            bool active = true) {
  auto keyframe = std::make_unique<vucRUD_Keyframe>(320, 240);
  double R[9], T[3];
  FacingPose(x, y, z, R, T);
  keyframe->SetPose(TrackingCamera(), R, T);
  keyframe->kind = kind;
  keyframe->active = active;
  return keyframe;
}

// Of four descriptions two get into the manager: the auto-initialisation one and the one without
// an image are left out. The list in the manager is therefore numbered differently from the
// target's: "second" is entry 3 of the target and keyframe 1 here.
TEST(RUD_KeyframesManager, ConfigureTakesTheTargetsKeyframesFittedToTheCamera) {
  auto target = PlanarTarget("MODE_INLIERS", 5);
  target->GetTargetTracking()->GetRecord().keyframeSwitchBias = 3;
  target->GetInitialization()->GetRecord().numberOfFirstKeyframesToInitWith = 2;
  vucKeyframeManagerConfig* list = target->GetKeyframeManager();
  vusKeyframeDesc described = MakePlanarKeyframe();  // 320 x 240, other focal
  struct Entry {
    const char* name;
    bool autoInit, withImage;
  } entries[] = {{"front", false, true}, {"detector", true, true}, {"empty", false, false},
                 {"second", false, true}};
  for (const Entry& e : entries) {
    vusKeyframeDesc desc = described;
    desc.name = e.name;
    desc.detectorParams->IsAutoInitKeyframe = e.autoInit;
    if (!e.withImage) desc.ReleaseImage();
    ASSERT_TRUE(list->AddChild(new vucKeyframeConfig(desc)));
  }
  vucRUD_KeyframesManager manager;
  {
    // The description without an image is left out, said on standard error only.
    vuLogCapture log;
    vuConsoleCapture console;
    manager.Configure(*target, TrackingCamera(), 320, 240);
    // The number in the message is the position in the target's list, counted from 0 with the
    // left-out entries included.
    EXPECT_NE(std::string::npos, console.Error().find("Keyframe '2 - empty' has no image: left out"))
        << console.Error();
    EXPECT_FALSE(log.Contains("has no image"));
  }
  ASSERT_EQ(2, manager.GetKeyframeCount());
  EXPECT_EQ("front", manager.GetKeyframe(0)->name);
  EXPECT_EQ("second", manager.GetKeyframe(1)->name);
  EXPECT_EQ(VU_KEYFRAME_OFFLINE, manager.GetKeyframe(0)->kind);
  // Fitted to the tracking camera: its focal length, the plane at 400 * 0.4 / 160.
  EXPECT_EQ(400.0, manager.GetKeyframe(0)->GetPose().fx);
  EXPECT_NEAR(1.0, manager.GetKeyframe(0)->GetPose().T[2], 1e-6);
  EXPECT_EQ(2, manager.GetSettings().initFirstN);
  EXPECT_EQ(1, manager.GetReprojectionMode());
  EXPECT_TRUE(manager.GetOnlineRule().IsEnabled());
  // Configuring selects nothing; a selection comes only from a later call.
  EXPECT_EQ(-1, manager.GetSelection().selected);
}

// From x = 0.55 the distances are 1.05, 0.55, 0.05 and 0.35, so keyframe 2 wins, and the nearest
// online one is keyframe 3. The indices are then followed through single and bulk removals.
TEST(RUD_KeyframesManager, SelectsTheNearestKeyframeAndRemovesKeyframes) {
  vucRUD_KeyframesManager manager;
  manager.AddKeyframe(KeyframeAt(-0.5, 0.0, 1.0, VU_KEYFRAME_OFFLINE));
  manager.AddKeyframe(KeyframeAt(0.0, 0.0, 1.0, VU_KEYFRAME_ONLINE));
  manager.AddKeyframe(KeyframeAt(0.5, 0.0, 1.0, VU_KEYFRAME_OFFLINE));
  manager.AddKeyframe(KeyframeAt(0.9, 0.0, 1.0, VU_KEYFRAME_ONLINE));
  EXPECT_EQ(2, manager.GetOnlineCount());

  FptProjectionMatrix pose;
  double R[9], T[3];
  FacingPose(0.55, 0.0, 1.0, R, T);
  pose.SetPose(R, T);
  manager.SelectKeyframe(pose);
  EXPECT_EQ(2, manager.GetSelection().selected);
  EXPECT_EQ(3, manager.GetSelection().bestOther);
  EXPECT_EQ(2, manager.GetSelection().bestOffline);
  EXPECT_EQ(manager.GetKeyframe(2), manager.GetSelectedKeyframe());

  // After keyframe 1 goes, the one at 0.9 moves from index 3 to 2. The auto-initialisation index
  // follows it, while the selected index keeps its number and so now means the keyframe at 0.9 and
  // not the one at 0.5.
  manager.GetSelection().autoInitIndex = 3;
  manager.RemoveKeyframe(1);
  EXPECT_EQ(2, manager.GetSelection().selected);  // left as it was
  EXPECT_EQ(2, manager.GetSelection().autoInitIndex);
  EXPECT_NEAR(0.9, manager.GetSelectedKeyframe()->GetPose().C[0], 1e-12);
  manager.RemoveKeyframe(7);  // outside: nothing
  EXPECT_EQ(3, manager.GetKeyframeCount());

  // Removing a whole kind also resets the selection, to the first keyframe here, whereas removing
  // a single one leaves it. The auto-initialisation index pointed at an online keyframe and is
  // lost with it.
  manager.RemoveOnlineKeyframes();
  EXPECT_EQ(2, manager.GetKeyframeCount());
  EXPECT_EQ(0, manager.GetSelection().selected);
  EXPECT_EQ(-1, manager.GetSelection().autoInitIndex);
  manager.RemoveOfflineKeyframes();
  EXPECT_EQ(0, manager.GetKeyframeCount());
  // An index left over from a fuller list must not be used on an empty one: the getter answers
  // null.
  EXPECT_EQ(nullptr, manager.GetSelectedKeyframe());
}

/// Frame whose valid points lie on the plane, all facing the camera but one.
std::unique_ptr<vucRUD_Keyframe> FrameWithPoints(double x) {
  // Seen from x = 0.05 the plane covers columns 60 to 220 and rows 60 to 180, and the points start
  // at (120, 100) and go 10 right and 5 down each, so they fall on it. With point 5 invalid and
  // point 6 edge on, 5 of the 7 can go into a keyframe, the count checked by the tests that use
  // this frame.
  auto frame = KeyframeAt(x, 0.0, 1.0, VU_KEYFRAME_HANDMADE);
  vucRUD_FeaturePointTable& points = frame->GetPoints();
  points.SetCount(7);
  for (int i = 0; i < 7; ++i) {
    points[i].u = 120.0 + 10 * i;
    points[i].v = 100.0 + 5 * i;
    points[i].valid = i != 5;
    points[i].normal[2] = i == 6 ? 0.0 : 1.0;  // point 6 seen edge on
    points[i].normal[0] = i == 6 ? 1.0 : 0.0;
  }
  return frame;
}

/// The step's tools around the given match count (the points are linked already).
struct StepTools {
  // The tools hold plain pointers to members of this object, and the callback captures this, so
  // the object must stay where it was made while a step runs. The callback reads matchCount when
  // it is called, not when it is set, and tests replace it to do real matching. The threshold is a
  // squared distance: 4.0 means 2 pixels.
  explicit StepTools(int matches = 0) : minimiser(Projection()) {
    fitter.SetIntrinsics(400.0, 400.0, 160.0, 120.0);
    tools.minimiser = &minimiser;
    tools.buffers = buffers.get();
    tools.fitter = &fitter;
    tools.work = &work;
    tools.ransacTrials = 200;
    tools.ransacThreshold2 = 4.0;
    tools.matchWithKeyframe = [this]() { return matchCount; };
    matchCount = matches;
  }
  // The same intrinsics as those given to the fitter. If they differed, the fit and the refinement
  // would disagree about where a model point falls.
  static FptProjectionMatrix Projection() {
    FptProjectionMatrix p;
    p.fx = p.fy = 400.0;
    p.cx = 160.0;
    p.cy = 120.0;
    return p;
  }
  vucRUD_PoseProblem minimiser;
  std::unique_ptr<vucRUD_MatchBuffers> buffers = std::make_unique<vucRUD_MatchBuffers>();
  vucRansacFitP3P fitter;
  FptProjectionMatrix work;
  vusRUD_KeyframeStepTools tools;
  int matchCount = 0;
};

TEST(RUD_KeyframesManager, OnlineKeyframesComeFromThePreviousFrameUpToTheLimit) {
  // The second argument is the limit of online keyframes, 1 here, so a single keyframe is enough
  // to reach it.
  auto target = PlanarTarget("MODE_INLIERS", 1);
  vucRUD_KeyframesManager manager;
  manager.Configure(*target, TrackingCamera(), 320, 240);
  auto previous = FrameWithPoints(0.05);
  auto current = FrameWithPoints(0.2);
  auto mesh = PlaneMesh();
  PlanePicker picker;
  StepTools few(5);  // too few matches: no inliers, the step falls back
  int32_t previousOnlyCount = 0;
  for (int step = 1; step < 10; ++step) {
    // previousOnlyCount goes in and comes out: every step that falls back on the previous frame
    // adds one. The flag after it tells whether the step before tracked from the previous frame
    // only; false here, so that it cannot be what refuses a keyframe in these nine steps.
    auto result = manager.ComputePoseFromKeyframe(few.tools, *previous, *current,
                                                  previousOnlyCount, false, picker, *mesh);
    EXPECT_FALSE(result.keyframeCreated) << step;
    EXPECT_TRUE(result.previousOnly);
    EXPECT_FALSE(result.tracked);
    EXPECT_EQ(step, previousOnlyCount);
  }
  auto result = manager.ComputePoseFromKeyframe(few.tools, *previous, *current,
                                                previousOnlyCount, false, picker, *mesh);
  EXPECT_TRUE(result.keyframeCreated);  // the tenth step
  EXPECT_EQ(5, result.matches);
  EXPECT_EQ(0, result.inliers);
  ASSERT_EQ(1, manager.GetKeyframeCount());
  const vucRUD_Keyframe& made = *manager.GetKeyframe(0);
  EXPECT_EQ(VU_KEYFRAME_ONLINE, made.kind);
  EXPECT_EQ(1, manager.GetOnlineCount());
  EXPECT_EQ(5, made.GetPoints().GetCount());  // the invalid and the edge-on points are left
  // The previous frame stands at x = 0.05 and the current one at 0.2. A translation of -0.05 shows
  // that the keyframe was taken from the previous frame, whose pose was trusted, and not from the
  // frame that just failed.
  EXPECT_NEAR(-0.05, made.GetPose().T[0], 1e-12);
  EXPECT_NEAR(-0.05, current->GetPose().T[0], 1e-12);  // the current pose goes back too

  // Never two steps in a row; the limit is reached: none more until removed.
  for (int step = 0; step < 3; ++step)
    EXPECT_FALSE(manager.ComputePoseFromKeyframe(few.tools, *previous, *current,
                                                 previousOnlyCount, false, picker, *mesh)
                     .keyframeCreated);
  EXPECT_EQ(1, manager.GetKeyframeCount());
  // The limit counts the online keyframes present, not those ever made, so removing them makes
  // room. The step just before made none, and the next one may make a keyframe at once.
  manager.RemoveOnlineKeyframes();
  EXPECT_EQ(0, manager.GetOnlineCount());
  manager.ComputePoseFromKeyframe(few.tools, *previous, *current, previousOnlyCount, false,
                                  picker, *mesh);
  EXPECT_EQ(1, manager.GetKeyframeCount());
  // Right after a step that tracked from the previous frame only: none.
  manager.RemoveOnlineKeyframes();
  // Two steps are needed to test the flag. The first would be refused anyway, as the step before
  // it made a keyframe; the second can only be refused because of the flag.
  manager.ComputePoseFromKeyframe(few.tools, *previous, *current, previousOnlyCount, true,
                                  picker, *mesh);
  manager.ComputePoseFromKeyframe(few.tools, *previous, *current, previousOnlyCount, true,
                                  picker, *mesh);
  EXPECT_EQ(0, manager.GetKeyframeCount());
}

// A handmade keyframe is made on request, even though the mode word switches the online rule off,
// and does not count as an online one. It takes the current frame's pose, not the previous
// frame's, and 5 of the 7 points, without the invalid and the edge-on one.
TEST(RUD_KeyframesManager, HandmadeKeyframeTakesTheCurrentFrame) {
  vucRUD_KeyframesManager manager;
  manager.Configure(*PlanarTarget("FALSE", 5), TrackingCamera(), 320, 240);
  auto current = FrameWithPoints(0.1);
  auto mesh = PlaneMesh();
  PlanePicker picker;
  vucRUD_Keyframe* made = manager.AddHandmadeKeyframe(*current, picker, *mesh);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(VU_KEYFRAME_HANDMADE, made->kind);
  EXPECT_EQ(5, made->GetPoints().GetCount());
  EXPECT_EQ(0, manager.GetOnlineCount());
  EXPECT_NEAR(-0.1, made->GetPose().T[0], 1e-12);
  EXPECT_EQ(0.0, made->GetPoints()[0].normal[0]);
  // The absolute value is taken because the sign depends on the winding of the mesh's triangles,
  // which does not matter for facing points.
  EXPECT_NEAR(1.0, std::fabs(made->GetPoints()[0].normal[2]), 1e-12);
}

TEST(RUD_KeyframesManager, PoseFromKeyframeMatchesReprojectsThePlaneCornersWithinAPixel) {
  // Two separate generators: vuSrand fixes the draws made inside the tracker, rng the points and
  // noise made here. Both are needed for a repeatable result.
  vuSrand(11);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 0.4);
  std::uniform_real_distribution<double> along(-0.5, 0.5);
  // The true pose: tilted about x and y, off centre; the previous frame's
  // pose lies a little away from it.
  FptProjectionMatrix truth = StepTools::Projection();
  double R[9], T[3];
  FacingPose(0.03, -0.02, 0.9, R, T);
  truth.SetPose(R, T);
  truth.RotateX(0.25);
  truth.RotateY(-0.15);
  auto previous = KeyframeAt(0.0, 0.0, 0.95, VU_KEYFRAME_HANDMADE);
  previous->GetPose().RotateX(0.2);
  previous->GetPose().RotateY(-0.1);
  auto current = KeyframeAt(0.0, 0.0, 0.95, VU_KEYFRAME_HANDMADE);

  vucRUD_KeyframesManager manager;
  manager.Configure(*PlanarTarget("FALSE", 5), TrackingCamera(), 320, 240);
  manager.AddKeyframe(KeyframeAt(0.0, 0.0, 1.0, VU_KEYFRAME_OFFLINE));
  // A step works with the selected keyframe, so the selection has to come before it.
  manager.SelectKeyframe(current->GetPose());
  vucRUD_FeaturePointTable& model = manager.GetKeyframe(0)->GetPoints();
  vucRUD_FeaturePointTable& points = current->GetPoints();
  const int n = 120;
  // The tables get their size before the loop, because the frame's points keep addresses of
  // entries in the model table. Resizing that table afterwards could leave the links pointing at
  // freed memory.
  model.SetCount(n);
  points.SetCount(n);
  for (int i = 0; i < n; ++i) {
    // The draws run from -0.5 to 0.5, so times the plane's size they cover the whole plane about
    // its centre.
    model[i].X = along(rng) * kPlaneW;
    model[i].Y = along(rng) * kPlaneH;
    model[i].valid = 1;
    double u, v;
    truth.Project(u, v, model[i].X, model[i].Y, 0.0);
    if (i % 5 == 0) {  // a fifth are wrong matches
      // A wrong match falls anywhere in columns 20 to 300 and rows 20 to 220, unrelated to its
      // model point.
      u = 20.0 + 280.0 * (along(rng) + 0.5);
      v = 20.0 + 200.0 * (along(rng) + 0.5);
    }
    points[i].u = u + noise(rng);
    points[i].v = v + noise(rng);
    points[i].firstReference = &model[i];
    points[i].X = model[i].X;
    points[i].Y = model[i].Y;
    points[i].valid = 1;
  }
  StepTools step(n);
  // Starts above zero so that the check below shows the count being reset by a tracked step.
  int32_t previousOnlyCount = 3;
  PlanePicker picker;
  auto result = manager.ComputePoseFromKeyframe(step.tools, *previous, *current,
                                                previousOnlyCount, false, picker, *PlaneMesh());
  EXPECT_EQ(n, result.matches);
  // 24 of the 120 matches are wrong and 96 right. The range allows a few right ones to be lost and
  // a few wrong ones to fall near their point by chance.
  EXPECT_GE(result.inliers, 90);
  EXPECT_LE(result.inliers, 100);
  EXPECT_TRUE(result.tracked);
  EXPECT_FALSE(result.previousOnly);
  EXPECT_EQ(0, previousOnlyCount);
  // The corners are where an error in tilt or distance shows most, so they are compared and not
  // the centre. Both poses project with the same intrinsics, and the difference is in pixels.
  for (double cx : {-kPlaneW / 2, kPlaneW / 2})
    for (double cy : {-kPlaneH / 2, kPlaneH / 2}) {
      double u0, v0, u1, v1;
      truth.Project(u0, v0, cx, cy, 0.0);
      current->GetPose().Project(u1, v1, cx, cy, 0.0);
      EXPECT_LT(std::hypot(u1 - u0, v1 - v0), 1.0) << cx << " " << cy;
    }
}

// A pose that a minority of the matches agree with (28 of 90, the others
// scattered) is taken unless strict poses are asked for.
TEST(RUD_KeyframesManager, APoseOfAMinorityOfTheMatchesIsRefusedOnlyWhenStrict) {
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    if (strict)
      setenv("VU_STRICT_KEYFRAME_POSES", "1", 1);
    else
      unsetenv("VU_STRICT_KEYFRAME_POSES");
    // The environment variable is set before the manager is constructed and cleared before
    // Configure, yet the strict pass must still refuse the pose. The constructor is therefore the
    // place that reads it; setting it on an existing manager would change nothing. The seeds are
    // the same in both passes, so the variable is the only difference.
    vuSrand(7);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> along(-0.5, 0.5);
    FptProjectionMatrix truth = StepTools::Projection();
    double R[9], T[3];
    FacingPose(0.02, 0.0, 0.95, R, T);
    truth.SetPose(R, T);
    auto previous = KeyframeAt(0.0, 0.0, 0.95, VU_KEYFRAME_HANDMADE);
    auto current = KeyframeAt(0.0, 0.0, 0.95, VU_KEYFRAME_HANDMADE);
    vucRUD_KeyframesManager manager;
    unsetenv("VU_STRICT_KEYFRAME_POSES");
    manager.Configure(*PlanarTarget("FALSE", 5), TrackingCamera(), 320, 240);
    manager.AddKeyframe(KeyframeAt(0.0, 0.0, 1.0, VU_KEYFRAME_OFFLINE));
    manager.SelectKeyframe(current->GetPose());
    vucRUD_FeaturePointTable& model = manager.GetKeyframe(0)->GetPoints();
    vucRUD_FeaturePointTable& points = current->GetPoints();
    const int n = 90;
    model.SetCount(n);
    points.SetCount(n);
    for (int i = 0; i < n; ++i) {
      model[i].X = along(rng) * kPlaneW;
      model[i].Y = along(rng) * kPlaneH;
      model[i].valid = 1;
      double u, v;
      truth.Project(u, v, model[i].X, model[i].Y, 0.0);
      // The first 28 matches are exact, without noise, and the other 62 are scattered over the
      // image.
      if (i >= 28) {
        u = 20.0 + 280.0 * (along(rng) + 0.5);
        v = 20.0 + 200.0 * (along(rng) + 0.5);
      }
      points[i].u = u;
      points[i].v = v;
      points[i].firstReference = &model[i];
      points[i].X = model[i].X;
      points[i].Y = model[i].Y;
      points[i].valid = 1;
    }
    StepTools step(n);
    // With 28 good matches of 90, three drawn at random are all good in about (28 / 90)^3 = 0.03
    // of the draws. More trials than the usual 200 make it practically certain that the right pose
    // is found, so the test depends on how the pose is judged and not on luck.
    step.tools.ransacTrials = 3000;
    int32_t previousOnlyCount = 0;
    PlanePicker picker;
    auto result = manager.ComputePoseFromKeyframe(step.tools, *previous, *current,
                                                  previousOnlyCount, false, picker, *PlaneMesh());
    EXPECT_GE(result.inliers, 20);
    // Fewer than a third of the matches agree. The same pose is then tracked without the variable
    // and given up for the previous frame's with it.
    EXPECT_LT(3 * result.inliers, n);
    EXPECT_EQ(!strict, result.tracked);
    EXPECT_EQ(strict, result.previousOnly);
  }
  // The environment belongs to the whole process, so it is cleared for the tests that run
  // afterwards.
  unsetenv("VU_STRICT_KEYFRAME_POSES");
}

TEST(RUD_KeyframesManager, PreferredOfflineInformationChecksAnOnlineKeyframeAgainstTheOffline) {
  // The offline keyframe is added first when present, which makes the online one index 1; without
  // it the online one is index 0. The camera stands exactly at the online keyframe, so that one is
  // selected in both passes.
  for (bool withOffline : {true, false}) {
    SCOPED_TRACE(withOffline);
    auto target = PlanarTarget("FALSE", 5);
    target->GetTargetTracking()->GetRecord().preferOfflineInfo = true;
    vucRUD_KeyframesManager manager;
    manager.Configure(*target, TrackingCamera(), 320, 240);
    if (withOffline) manager.AddKeyframe(KeyframeAt(-0.5, 0.0, 1.0, VU_KEYFRAME_OFFLINE));
    manager.AddKeyframe(KeyframeAt(0.1, 0.0, 1.0, VU_KEYFRAME_ONLINE));
    auto previous = KeyframeAt(0.1, 0.0, 1.0, VU_KEYFRAME_HANDMADE);
    auto current = KeyframeAt(0.1, 0.0, 1.0, VU_KEYFRAME_HANDMADE);
    manager.SelectKeyframe(current->GetPose());
    const int32_t online = withOffline ? 1 : 0;
    ASSERT_EQ(online, manager.GetSelection().selected);

    StepTools step;
    std::vector<int32_t> matchedWith;
    // The online keyframe finds no match, the offline one a few (too few to refine).
    step.tools.matchWithKeyframe = [&]() {
      // The manager changes its selected index before it asks for matches, so noting the index
      // here records which keyframe each request was meant for, and in which order.
      matchedWith.push_back(manager.GetSelection().selected);
      return manager.GetSelection().selected == online ? 0 : 3;
    };
    int32_t previousOnlyCount = 0;
    PlanePicker picker;
    const vusRUD_KeyframeStepResult result = manager.ComputePoseFromKeyframe(
        step.tools, *previous, *current, previousOnlyCount, false, picker, *PlaneMesh());
    if (withOffline) {
      // The online keyframe is tried first and the offline one second. Neither gives a usable
      // pose, and the selection ends on the nearest keyframe of another kind, the online one,
      // although the reported matches are those of the last try.
      EXPECT_EQ((std::vector<int32_t>{1, 0}), matchedWith);
      EXPECT_EQ(manager.GetSelection().bestOther, manager.GetSelection().selected);
      EXPECT_EQ(3, result.matches) << "the offline keyframe's matches";
    } else {
      EXPECT_EQ((std::vector<int32_t>{0}), matchedWith);  // the main path
    }
  }
}

// An online keyframe whose inliers reach the limit with the margin is not
// checked against the offline one, which is selected all the same.
TEST(RUD_KeyframesManager, PreferredOfflineInformationSelectsTheOfflineKeyframeAfterAGoodOnlineOne) {
  // With the failure threshold and the margin both at 0, even a step without inliers counts as
  // good enough. The callback can thus return no matches at all and the second try is still
  // skipped.
  auto target = PlanarTarget("FALSE", 5);
  vusRUD_TargetTrackingRecord& tracking = target->GetTargetTracking()->GetRecord();
  tracking.preferOfflineInfo = true;
  tracking.failureThresholdKPoseEst = 0;
  tracking.differenceOnOff = 0.0;
  vucRUD_KeyframesManager manager;
  manager.Configure(*target, TrackingCamera(), 320, 240);
  manager.AddKeyframe(KeyframeAt(-0.5, 0.0, 1.0, VU_KEYFRAME_OFFLINE));
  manager.AddKeyframe(KeyframeAt(0.1, 0.0, 1.0, VU_KEYFRAME_ONLINE));
  auto previous = KeyframeAt(0.1, 0.0, 1.0, VU_KEYFRAME_HANDMADE);
  auto current = KeyframeAt(0.1, 0.0, 1.0, VU_KEYFRAME_HANDMADE);
  manager.SelectKeyframe(current->GetPose());
  ASSERT_EQ(1, manager.GetSelection().selected);
  StepTools step;
  std::vector<int32_t> matchedWith;
  step.tools.matchWithKeyframe = [&]() {
    matchedWith.push_back(manager.GetSelection().selected);
    return 0;
  };
  int32_t previousOnlyCount = 0;
  PlanePicker picker;
  manager.ComputePoseFromKeyframe(step.tools, *previous, *current, previousOnlyCount, false,
                                  picker, *PlaneMesh());
  // One request, for the online keyframe. The index afterwards is 0, the offline one, so the
  // change of selection here takes effect from the next step and not in this one.
  EXPECT_EQ((std::vector<int32_t>{1}), matchedWith);
  EXPECT_EQ(0, manager.GetSelection().selected);
}

TEST(RUD_KeyframesManager, PoseFromAKeyframeFollowsASyntheticPlanarSequence) {
  // Each reprojection mode: per-point patches, whole keyframe, whole with fresh points.
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    vuSrand(1);  // RANSAC draws repeatable
    PlanarSequence sequence;
    vucRUD_KeyframesManager manager;
    manager.Configure(*PlanarTarget("FALSE", 5), TrackingCamera(), 320, 240);
    manager.SetPlanar(true);
    manager.SetReprojectionMode(mode);
    manager.AddKeyframe(sequence.Keyframe(PlanePose(0.0, 0.0, 0.9, 0.0, 0.0)));
    ASSERT_GE(manager.GetKeyframe(0)->GetPoints().GetCount(), 80);

    // The camera moves away from the keyframe's view, frame after frame.
    auto previous = sequence.Frame(PlanePose(0.0, 0.0, 0.9, 0.0, 0.0));
    StepTools step;
    int32_t previousOnlyCount = 0;
    for (int f = 1; f <= 6; ++f) {
      // Each frame adds the same small move and turn. By frame 6 the camera has gone 0.06 sideways
      // and 0.06 back and has tilted by 0.18 and -0.15, all matched against the one keyframe.
      const FptProjectionMatrix truth =
          PlanePose(0.01 * f, -0.006 * f, 0.9 + 0.01 * f, 0.03 * f, -0.025 * f);
      auto current = sequence.Frame(truth);
      // The pose found for the last frame is the starting guess for this one, as in live tracking.
      // Since the truth is never fed back, an error in one frame would carry into the following
      // ones and show there.
      current->GetPose() = previous->GetPose();
      // Selecting comes first because preparing works on the selected keyframe, and both have to
      // be done before the step calls the matcher. The captured references are used only inside
      // that call, while current is still in place.
      manager.SelectKeyframe(current->GetPose());
      manager.PrepareSelectedKeyframe(sequence.correlations.GetWindow());
      step.tools.reprojectionThresholdKF = 10;
      step.tools.ransacThreshold2 = 25.0;  // KFPoseEstRansacThresh, 5 px
      step.tools.matchWithKeyframe = [&]() {
        return manager.MatchWithKeyframe(sequence.correlations, *current, previous->GetPose(),
                                         sequence.detector, sequence.picker, *sequence.mesh,
                                         true);
      };
      auto result = manager.ComputePoseFromKeyframe(step.tools, *previous, *current,
                                                    previousOnlyCount, false, sequence.picker,
                                                    *sequence.mesh);
      EXPECT_GT(result.matches, 40) << "frame " << f;
      EXPECT_TRUE(result.tracked) << "frame " << f;
      for (double cx : {-kPlaneW / 2, kPlaneW / 2})
        for (double cy : {-kPlaneH / 2, kPlaneH / 2}) {
          double u0, v0, u1, v1;
          truth.Project(u0, v0, cx, cy, 0.0);
          current->GetPose().Project(u1, v1, cx, cy, 0.0);
          EXPECT_LT(std::hypot(u1 - u0, v1 - v0), 1.0) << "frame " << f;
        }
      // Moved only after the checks. From here current is empty, and the next pass makes a new
      // one.
      previous = std::move(current);
    }
  }
}

// Mode 2 always finds points of its own in the rewarped keyframe; a planar
// target matches those, any other the keyframe's points as in mode 1.
TEST(RUD_KeyframesManager, ModeTwoFindsPointsInTheRenderAndMatchesThemOnAPlaneOnly) {
  struct Case {
    int mode;
    bool planar;
    bool detected;       // points found in the render
    bool linkedToThose;  // the frame's points linked to them
  } cases[] = {
      {2, true, true, true},
      {2, false, true, false},
      {1, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.planar ? " planar" : ""));
    // A fresh sequence and manager for each row, so that no rendered points are left over from the
    // row before.
    PlanarSequence sequence;
    vucRUD_KeyframesManager manager;
    manager.Configure(*PlanarTarget("FALSE", 5), TrackingCamera(), 320, 240);
    manager.SetPlanar(c.planar);
    manager.SetReprojectionMode(c.mode);
    manager.AddKeyframe(sequence.Keyframe(PlanePose(0.0, 0.0, 0.9, 0.0, 0.0)));
    // Set by hand, as there is a single keyframe and the search for the nearest is not what is
    // tested.
    manager.GetSelection().selected = 0;
    const FptProjectionMatrix previous = PlanePose(0.01, 0.0, 0.9, 0.02, 0.0);
    auto current = sequence.Frame(PlanePose(0.012, 0.0, 0.9, 0.025, 0.0));
    const int32_t matches =
        manager.MatchWithKeyframe(sequence.correlations, *current, previous, sequence.detector,
                                  sequence.picker, *sequence.mesh, true);
    EXPECT_GT(matches, 20);
    const vucRUD_FeaturePointTable* rendered = manager.GetRenderedPoints();
    EXPECT_EQ(c.detected, rendered && rendered->GetCount() > 20);
    const vucRUD_FeaturePointTable& own = manager.GetKeyframe(0)->GetPoints();
    int toRendered = 0, toOwn = 0;
    const vucRUD_FeaturePointTable& points = current->GetPoints();
    for (int i = 0; i < points.GetCount(); ++i) {
      // A link is a plain address into one of two tables, so the range it falls in tells which
      // points were matched. The checks below want all matches in one table and none in the other,
      // which rules out a mixture of both.
      const vucRUD_FeaturePoint* linked = points[i].firstReference;
      if (!linked) continue;
      if (linked >= &own[0] && linked < &own[0] + own.GetCount()) ++toOwn;
      if (rendered && linked >= &(*rendered)[0] && linked < &(*rendered)[0] + rendered->GetCount())
        ++toRendered;
    }
    EXPECT_EQ(c.linkedToThose ? matches : 0, toRendered);
    EXPECT_EQ(c.linkedToThose ? 0 : matches, toOwn);
  }
}

// The far keyframe is tilted by 0.6 against a view at 0.06, the near one by 0.05. An online
// keyframe identical to the near one stands after it, and index 1 must win. The search thus goes
// by the number of matches among keyframes that are not online, and not by distance to a pose,
// which is not known yet.
TEST(RUD_KeyframesManager, InitialisationChoosesTheKeyframeWithMostMatches) {
  PlanarSequence sequence;
  vucRUD_KeyframesManager manager;
  auto target = PlanarTarget("FALSE", 5);
  manager.Configure(*target, TrackingCamera(), 320, 240);
  manager.AddKeyframe(sequence.Keyframe(PlanePose(0.0, 0.0, 0.9, 0.6, 0.0)));  // far from the view
  manager.AddKeyframe(sequence.Keyframe(PlanePose(0.02, 0.0, 0.92, 0.05, 0.0)));  // near it
  auto online = sequence.Keyframe(PlanePose(0.02, 0.0, 0.92, 0.05, 0.0));
  online->kind = VU_KEYFRAME_ONLINE;  // as near, but online ones are not tried
  manager.AddKeyframe(std::move(online));

  auto current = sequence.Frame(PlanePose(0.025, 0.0, 0.92, 0.06, 0.0));
  // Read before the call, because choosing a keyframe shrinks the frame's point table to the
  // points that were matched.
  const int detected = current->GetPoints().GetCount();
  ASSERT_TRUE(manager.ChooseInitKeyframe(sequence.correlations, *current));
  EXPECT_EQ(1, manager.GetSelection().selected);
  const vucRUD_FeaturePointTable& points = current->GetPoints();
  EXPECT_LT(points.GetCount(), detected);
  // The points matched so far are kept: with the chosen keyframe (linked to
  // it) and with the keyframe tried before it (placed on the model, unlinked).
  int linked = 0;
  for (int i = 0; i < points.GetCount(); ++i) {
    ASSERT_TRUE(points[i].valid);
    if (!points[i].firstReference) continue;
    ++linked;
    // A linked point has taken over the model position of its reference, which the pose
    // computation needs.
    EXPECT_EQ(points[i].firstReference->X, points[i].X);
  }
  EXPECT_GT(linked, 30);
  EXPECT_GT(points.GetCount(), linked) << "the far keyframe's matches were dropped";

  // Only the far keyframe may be tried: the first one.
  target->GetInitialization()->GetRecord().numberOfFirstKeyframesToInitWith = 1;
  // The target's setting is read by Configure, so the change reaches this new manager and not the
  // one made earlier.
  vucRUD_KeyframesManager first;
  first.Configure(*target, TrackingCamera(), 320, 240);
  first.AddKeyframe(sequence.Keyframe(PlanePose(0.0, 0.0, 0.9, 0.6, 0.0)));
  first.AddKeyframe(sequence.Keyframe(PlanePose(0.02, 0.0, 0.92, 0.05, 0.0)));
  auto again = sequence.Frame(PlanePose(0.025, 0.0, 0.92, 0.06, 0.0));
  // Whether the far keyframe gives enough matches is left open. Only if the call succeeds must the
  // choice be index 0, since the better keyframe at index 1 may not be tried.
  if (first.ChooseInitKeyframe(sequence.correlations, *again)) {
    EXPECT_EQ(0, first.GetSelection().selected);
  }

  // Nothing to match with: nothing selected.
  vucRUD_KeyframesManager none;
  none.Configure(*target, TrackingCamera(), 320, 240);
  EXPECT_FALSE(none.ChooseInitKeyframe(sequence.correlations, *again));
  EXPECT_EQ(-1, none.GetSelection().selected);
}

TEST(RUD_KeyframesManager, AutoInitialisationKeyframeIsMadeOnceAndRefreshed) {
  PlanarSequence sequence;
  vucRUD_KeyframesManager manager;
  manager.Configure(*PlanarTarget("FALSE", 5), TrackingCamera(), 320, 240);
  manager.AddKeyframe(KeyframeAt(0.3, 0.0, 1.0, VU_KEYFRAME_OFFLINE));
  const FptProjectionMatrix pose = PlanePose(0.01, 0.0, 0.9, 0.1, 0.0);
  auto frame = sequence.Frame(pose);
  IplImage* image = frame->GetImage();
  // The region would limit an OpenCV copy to 50 x 50 pixels. The width of 320 checked below shows
  // that the whole picture is taken all the same.
  cvSetImageROI(image, cvRect(10, 10, 50, 50));  // put aside for the copy
  vucRUD_Keyframe* made = manager.SetAutoInitKeyframe(sequence.detector, nullptr, image,
                                                      sequence.picker, *sequence.mesh, pose.R,
                                                      pose.T, TrackingCamera());
  cvResetImageROI(image);
  ASSERT_NE(nullptr, made);
  // The new keyframe is added after the existing one, and its index is remembered so that a later
  // detection can find it.
  EXPECT_EQ(1, manager.GetSelection().autoInitIndex);
  EXPECT_EQ(made, manager.GetKeyframe(1));
  EXPECT_EQ(VU_KEYFRAME_OFFLINE, made->kind);
  EXPECT_EQ(320, made->GetImage()->width);
  EXPECT_GT(made->GetPoints().GetCount(), 50);
  for (int i = 0; i < made->GetPoints().GetCount(); ++i) {
    const vucRUD_FeaturePoint& p = made->GetPoints()[i];
    if (!p.valid) continue;
    double u, v;
    pose.Project(u, v, p.X, p.Y, p.Z);  // placed where the pose sees them
    EXPECT_NEAR(p.u, u, 1e-6);
    EXPECT_NEAR(p.v, v, 1e-6);
  }

  // A second detection refreshes the same keyframe; removing one below it keeps it found.
  manager.RemoveKeyframe(0);
  const FptProjectionMatrix other = PlanePose(-0.01, 0.0, 0.95, -0.1, 0.05);
  auto second = sequence.Frame(other);
  vucRUD_Keyframe* again = manager.SetAutoInitKeyframe(
      sequence.detector, nullptr, second->GetImage(), sequence.picker, *sequence.mesh, other.R,
      other.T, TrackingCamera());
  // The same address and a count of 1 show that the keyframe was refreshed in place, so pointers
  // to it held elsewhere remain good.
  EXPECT_EQ(made, again);
  EXPECT_EQ(1, manager.GetKeyframeCount());
  EXPECT_NEAR(other.T[2], again->GetPose().T[2], 1e-12);
  EXPECT_EQ(0, std::memcmp(second->GetImage()->imageData, again->GetImage()->imageData,
                           second->GetImage()->imageSize));
}

// The auto-initialisation keyframe's image becomes the grey copy of the new
// one even when it lies in a frame buffer the keyframe does not own.
TEST(RUD_KeyframesManager, AutoInitialisationKeyframeOverAnOutsideBufferTakesTheImage) {
  PlanarSequence sequence;
  vucRUD_KeyframesManager manager;
  manager.Configure(*PlanarTarget("FALSE", 5), TrackingCamera(), 320, 240);
  vusImageBuffer outside;
  ASSERT_TRUE(outside.Create(320, 240));
  // Cleared so that equal pixels at the end can only come from the copy.
  cvSetZero(outside.image);
  auto keyframe = std::make_unique<vucRUD_Keyframe>();
  keyframe->SetImage(&outside);
  // The address is taken before the move, as the unique_ptr is empty afterwards; the manager then
  // owns the keyframe.
  vucRUD_Keyframe* kept = keyframe.get();
  manager.AddKeyframe(std::move(keyframe));
  // Marks the keyframe as the auto-initialisation one, so that the call below refreshes it instead
  // of adding another.
  manager.GetSelection().autoInitIndex = 0;
  const FptProjectionMatrix pose = PlanePose(0.01, 0.0, 0.9, 0.1, 0.0);
  auto frame = sequence.Frame(pose);
  EXPECT_EQ(kept, manager.SetAutoInitKeyframe(sequence.detector, nullptr, frame->GetImage(),
                                              sequence.picker, *sequence.mesh, pose.R, pose.T,
                                              TrackingCamera()));
  EXPECT_EQ(1, manager.GetKeyframeCount());
  // The buffer stays the keyframe's image and its pixels are overwritten. Whoever owns the buffer
  // therefore sees the new picture too.
  ASSERT_EQ(outside.image, kept->GetImage());
  EXPECT_EQ(0, std::memcmp(frame->GetImage()->imageData, outside.image->imageData,
                           outside.image->imageSize));
  // The keyframe lives on in the manager, so it is detached first; otherwise it would keep
  // pointing at pixels that the next line releases.
  kept->SetImage(nullptr);
  outside.Release();
}

// A keyframe made again from a frame: pose, facing points, image, handmade kind.
TEST(RUD_KeyframesManager, ReplacedKeyframeTakesTheFrame) {
  PlanarSequence sequence;
  vucRUD_KeyframesManager manager;
  manager.Configure(*PlanarTarget("FALSE", 5), TrackingCamera(), 320, 240);
  manager.AddKeyframe(sequence.Keyframe(PlanePose(0.0, 0.0, 0.9, 0.0, 0.0)));
  auto online = KeyframeAt(0.3, 0.0, 1.0, VU_KEYFRAME_ONLINE);
  online->name = "learnt";
  manager.AddKeyframe(std::move(online));
  auto frame = FrameWithPoints(0.1);
  cv::Mat picture = cv::cvarrToMat(frame->GetImage());
  // Random pixels make the comparison with the stored image meaningful, since two blank images
  // would be equal without any copy.
  cv::randu(picture, 0, 255);
  auto mesh = PlaneMesh();
  PlanePicker picker;

  // The entry at index 1 changes from online to handmade and takes over pose, points and picture,
  // but keeps its name and its place in the list.
  manager.ReplaceKeyframe(1, frame->GetPoints(), frame->GetPose(), frame->GetImage(), picker,
                          *mesh);
  ASSERT_EQ(2, manager.GetKeyframeCount());
  const vucRUD_Keyframe& replaced = *manager.GetKeyframe(1);
  EXPECT_EQ(VU_KEYFRAME_HANDMADE, replaced.kind);
  EXPECT_EQ("learnt", replaced.name);
  EXPECT_NEAR(-0.1, replaced.GetPose().T[0], 1e-12);
  EXPECT_EQ(5, replaced.GetPoints().GetCount());  // the invalid and the edge-on points are left
  for (int i = 0; i < replaced.GetPoints().GetCount(); ++i) {
    EXPECT_TRUE(replaced.GetPoints()[i].valid);
    EXPECT_NEAR(1.0, std::fabs(replaced.GetPoints()[i].normal[2]), 1e-12);
  }
  // Equal pixels at different addresses: the keyframe has a copy, so the frame can be reused or
  // destroyed afterwards.
  ASSERT_NE(frame->GetImage(), replaced.GetImage());
  EXPECT_EQ(0, std::memcmp(frame->GetImage()->imageData, replaced.GetImage()->imageData,
                           frame->GetImage()->imageSize));
  EXPECT_GT(manager.GetKeyframe(0)->GetPoints().GetCount(), 50);  // the other one untouched

  // Outside the list: nothing changes.
  manager.ReplaceKeyframe(2, frame->GetPoints(), frame->GetPose(), frame->GetImage(), picker,
                          *mesh);
  // Index 2 equals the count and -1 lies below the list; both are ignored without a sign to the
  // caller.
  manager.ReplaceKeyframe(-1, frame->GetPoints(), frame->GetPose(), frame->GetImage(), picker,
                          *mesh);
  EXPECT_EQ(2, manager.GetKeyframeCount());
  EXPECT_EQ(VU_KEYFRAME_OFFLINE, manager.GetKeyframe(0)->kind);
}

TEST(RUD_KeyframesManager, KeyframePointsAreComputedAndNamelessKeyframesDropped) {
  PlanarSequence sequence;
  vucRUD_KeyframesManager manager;
  manager.Configure(*PlanarTarget("FALSE", 5), TrackingCamera(), 320, 240);
  // The two nameless keyframes stand next to each other on purpose: a loop that removes one and
  // then steps on would pass over the second.
  const char* names[] = {"a", "", "", "b"};
  for (int i = 0; i < 4; ++i) {
    auto keyframe = sequence.Frame(PlanePose(0.01 * i, 0.0, 0.9, 0.05 * i, 0.0));
    // Emptied so that the points counted at the end can only come from ComputeKeyframePoints.
    keyframe->GetPoints().SetCount(0);
    keyframe->name = names[i];
    keyframe->kind = VU_KEYFRAME_OFFLINE;
    manager.AddKeyframe(std::move(keyframe));
  }
  manager.GetSelection().selected = 3;
  vuLogCapture log;
  manager.ComputeKeyframePoints(sequence.detector, nullptr, sequence.picker, *sequence.mesh);
  ASSERT_EQ(2, manager.GetKeyframeCount());
  EXPECT_EQ("b", manager.GetKeyframe(1)->name);
  // The list shrank from 4 to 2, so index 3 is past its end. A new selection is needed before the
  // selected keyframe is used.
  EXPECT_EQ(3, manager.GetSelection().selected);  // left as it was, now outside
  for (int i = 0; i < 2; ++i) {
    const vucRUD_FeaturePointTable& points = manager.GetKeyframe(i)->GetPoints();
    EXPECT_GT(points.GetCount(), 50);
    for (int p = 0; p < points.GetCount(); ++p) ASSERT_TRUE(points[p].valid);
  }
  // The number is the one after the removals: "b" was added as 3 and is now 1.
  EXPECT_TRUE(log.Contains("Keyframe '1 - b' loaded."));
}

TEST(RUD_KeyframesManager, TheLastKeyframeIsSavedWithItsImage) {
  vuTrackerScratch scratch(false);
  vucRUD_KeyframesManager manager;
  // With an empty list there is nothing to save, and the call answers false.
  EXPECT_FALSE(manager.SaveLastKeyframe("last.kf", "last.bmp", "./"));
  PlanarSequence sequence;
  manager.AddKeyframe(KeyframeAt(0.3, 0.0, 1.0, VU_KEYFRAME_OFFLINE));
  manager.AddKeyframe(sequence.Frame(PlanePose(0.01, 0.0, 0.9, 0.1, 0.0)));
  ASSERT_TRUE(manager.SaveLastKeyframe("last.kf", "last.bmp", "./"));
  auto lines = scratch.Lines("last.kf");
  // The four lines are the image name, a fixed word, an integer and the pose.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("last.bmp", lines[0]);
  EXPECT_TRUE(scratch.Exists("last.bmp"));
}

TEST(RUD_KeyframesManager, WholeKeyframeModesBoundTheSelectedKeyframesPoints) {
  vucRUD_KeyframesManager manager;
  manager.AddKeyframe(KeyframeAt(0.0, 0.0, 1.0, VU_KEYFRAME_OFFLINE));
  vucRUD_Keyframe& keyframe = *manager.GetKeyframe(0);
  vucRUD_FeaturePointTable& points = keyframe.GetPoints();
  points.SetCount(4);
  const double positions[4][2] = {{30.5, 40.2}, {300.0, 60.0}, {100.0, 235.0}, {5.0, 5.0}};
  for (int i = 0; i < 4; ++i) {
    points[i].u = positions[i][0];
    points[i].v = positions[i][1];
    // Without this flag the point at (5, 5) would pull the left and upper bounds out to the
    // image's edge.
    points[i].valid = i < 3;  // the last one is not on the model
  }
  manager.GetSelection().selected = 0;
  manager.SetReprojectionMode(0);
  manager.PrepareSelectedKeyframe(10);
  EXPECT_EQ(-1, keyframe.boundsX);  // patch modes need no bounds

  manager.SetReprojectionMode(2);
  manager.PrepareSelectedKeyframe(10);
  // Points span (30.5, 40.2) - (300, 235): 30, 40, 269 x 194 widened by 10,
  // the height cut to the image.
  EXPECT_EQ(20, keyframe.boundsX);
  EXPECT_EQ(30, keyframe.boundsY);
  // 269 plus 10 on both sides. The right edge is at 20 + 289 = 309, inside the 320 columns, so
  // nothing is cut.
  EXPECT_EQ(289, keyframe.boundsWidth);
  // 194 + 20 = 214 would reach row 30 + 214 = 244, past the 240 rows, so the height becomes 240 -
  // 30 = 210.
  EXPECT_EQ(210, keyframe.boundsHeight);
  ASSERT_NE(nullptr, manager.GetRenderedPoints());
  // The table for the rendered points is as large as the keyframe's own, with the invalid point
  // counted, so both can be used with the same index.
  EXPECT_EQ(4, manager.GetRenderedPoints()->GetCount());
}

}  // namespace
