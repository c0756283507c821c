#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

namespace {

FptProjectionMatrix PoseAt(double z, double ax = 0.0, double ay = 0.0, double az = 0.0) {
  FptProjectionMatrix pose;
  pose.SetPoseEuler(0.0, 0.0, z, ax, ay, az);
  return pose;
}

vusRUD_KeyframeView View(double x, int32_t kind = VU_KEYFRAME_OFFLINE, bool active = true) {
  vusRUD_KeyframeView view;
  view.centre[0] = x;
  view.centre[1] = 0.5;
  view.kind = kind;
  view.active = active;
  return view;
}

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
    selection.selected = c.previouslySelected;
    selection.bestOther = selection.bestOffline = 7;
    selection.SelectNearest(c.keyframes, centre);
    EXPECT_EQ(c.selected, selection.selected) << c.name;
    EXPECT_EQ(c.bestOther, selection.bestOther) << c.name;
    EXPECT_EQ(c.bestOffline, selection.bestOffline) << c.name;
  }
}

TEST(RUD_KeyframeSelection, IndicesAboveARemovedKeyframeMoveDown) {
  vucRUD_KeyframeSelection selection;
  selection.selected = 4;
  selection.previousSelected = 2;
  selection.bestOther = 4;
  selection.bestOffline = 1;
  selection.autoInitIndex = 3;
  selection.Removed(2);
  EXPECT_EQ(3, selection.selected);
  EXPECT_EQ(-1, selection.previousSelected);
  EXPECT_EQ(3, selection.bestOther);
  EXPECT_EQ(1, selection.bestOffline);
  EXPECT_EQ(2, selection.autoInitIndex);
  selection.Removed(2);
  EXPECT_EQ(-1, selection.autoInitIndex);
  EXPECT_EQ(2, selection.selected);
  selection.Clear();
  EXPECT_EQ(-1, selection.selected);
  EXPECT_EQ(-1, selection.bestOffline);
}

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
    rule.Configure("MODE_ROTATION", 12, 40.0, 500);
    rule.SetReference(PoseAt(300.0, 0.1, 0.2, 0.3));
    EXPECT_EQ(c.created, rule.Decide(c.inliers, c.pose, 20, false)) << c.name;
  }
}

TEST(RUD_OnlineKeyframeRule, OtherModeWordsMakeNoKeyframes) {
  for (const char* word : {"FALSE", "TRUE", "mode_inliers", ""}) {
    vucRUD_OnlineKeyframeRule rule;
    rule.Configure(word, 12, 40.0, 500);
    EXPECT_FALSE(rule.IsEnabled()) << word;
    EXPECT_FALSE(rule.Decide(0, PoseAt(1.0), 100, false)) << word;
  }
}

vusCameraParameterSet Camera(int width, int height, double cx, double cy, double fx, double fy) {
  vusCameraParameterSet c;
  c.width = width;
  c.height = height;
  c.px = cx;
  c.py = cy;
  c.fx = fx;
  c.fy = fy;
  return c;
}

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
  EXPECT_FALSE(KeyframeCameraMatches(c0, Camera(0, 0, 0, 0, 0, 0)));
}

/// A keyframe of a 0.4 x 0.3 plane seen face on from 1 unit: a white
/// 160 x 120 card with a black centre dot on a dark background.
vusKeyframeDesc MakePlanarKeyframe() {
  vusKeyframeDesc desc;
  desc.camera = Camera(320, 240, 160.0, 120.0, 400.0, 400.0);
  const double rotation[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  const double translation[3] = {0.0, 0.0, 1.0};
  desc.SetRotation(rotation);
  desc.SetTranslation(translation);
  cv::Mat picture(240, 320, CV_8UC1, cv::Scalar(20));
  cv::rectangle(picture, cv::Rect(80, 60, 160, 120), cv::Scalar(230), cv::FILLED);
  cv::circle(picture, cv::Point(160, 120), 4, cv::Scalar(0), cv::FILLED);
  cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0.8);
  IplImage header = cvIplImage(picture);
  desc.SetImage(&header);
  return desc;
}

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
  EXPECT_NEAR(K, copy.translation[2], 1e-6);
  EXPECT_NEAR(K * (320.0 - 300.0) / 900.0, copy.translation[0], 1e-6);
  EXPECT_NEAR(K * (240.0 - 250.0) / 900.0, copy.translation[1], 1e-6);
  EXPECT_EQ(-1.0, copy.rotation[4]);

  cv::Mat image = cv::cvarrToMat(copy.GetImage());
  ASSERT_EQ(cv::Size(640, 480), image.size());
  EXPECT_LT(image.at<uchar>(240, 320), 60);  // the dot at the image centre
  for (cv::Point inside : {cv::Point(320 - 70, 240), cv::Point(320 + 70, 240),
                           cv::Point(320, 240 - 50), cv::Point(320, 240 + 50)})
    EXPECT_GT(image.at<uchar>(inside), 200) << inside;
  for (cv::Point outside : {cv::Point(320 - 90, 240), cv::Point(320 + 90, 240),
                            cv::Point(320, 240 - 70), cv::Point(320, 240 + 70)})
    EXPECT_LT(image.at<uchar>(outside), 40) << outside;
}

TEST(RUD_KeyframeCamera, ADescriptionWithoutImageIsLeftAlone) {
  vusKeyframeDesc described;
  vusKeyframeDesc copy;
  copy.camera = Camera(640, 480, 300.0, 250.0, 900.0, 900.0);
  EXPECT_FALSE(FitKeyframeToCamera(copy, described, 0.4, 0.3));
  EXPECT_EQ(nullptr, copy.GetImage());
}

}  // namespace
