/*
 * Tests how a keyframe picture of a plane is warped into the current camera's view, as a whole
 * image and as small patches around feature points. A synthetic target is rendered from two poses:
 * one view serves as the keyframe, the other as the expected result, so errors show up as
 * grey-value differences. Other tests put points at chosen pixels to pin down the border margins
 * and the cull angle. The renderer is configured first; a rewarp then leaves projections, inside
 * flags and patches in the point table, where the tests read them.
 */
#include "tracker/RUD/KeyframeRenders/vuRUD_PlanarKeyframeRenderer.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <memory>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "platform/vuPlatformWindow.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"
#include "tests/support/vuPrivateDisplay.h"
#include "vuLogCapture.h"
#include "tests/support/vuConsoleCapture.h"

namespace {

constexpr int kW = 320, kH = 240;
constexpr double kPlaneW = 0.4, kPlaneH = 0.3;

FptProjectionMatrix Projection(double rx, double ry, double rz, double tx, double ty, double tz) {
  FptProjectionMatrix p;
  p.fx = p.fy = 360.0;
  p.cx = kW / 2.0;
  p.cy = kH / 2.0;
  p.width = p.width0 = kW;
  p.height = p.height0 = kH;
  p.fx0 = p.fy0 = 360.0;
  p.cx0 = p.cx;
  p.cy0 = p.cy;
  cv::Mat r;
  cv::Rodrigues(cv::Vec3d(rx, ry, rz), r);
  double R[9];
  for (int i = 0; i < 9; ++i) R[i] = r.at<double>(i / 3, i % 3);
  const double T[3] = {tx, ty, tz};
  p.SetPose(R, T);
  return p;
}

/// The printed target as a camera at the projection sees it (grey).
vuIplImagePtr View(const IplImage* target, const FptProjectionMatrix& p) {
  vucKfRenderPlaneCPU renderer;
  vusCameraParameterSet set;
  set.width = kW, set.height = kH, set.px = p.cx, set.py = p.cy, set.fx = p.fx, set.fy = p.fy;
  renderer.SetCameraFromRecord(set);
  renderer.SetOutputSize(kW, kH);
  renderer.SetPose(p.R, p.T);
  renderer.SetFrontalKeyframe(target, kPlaneW, kPlaneH);
  renderer.Render(true);
  // The renderer is a local, so its picture is cloned to outlive it; the caller owns the clone.
  IplImage* copy = cvCloneImage(renderer.GetRenderedImage());
  return vuIplImagePtr(copy);
}

vusRUD_TargetTrackingRecord Target(double cullAngle = 89.9) {
  vusRUD_TargetTrackingRecord target;
  target.planeWidth = kPlaneW;
  target.planeHeight = kPlaneH;
  target.faceCullAngle = cullAngle;
  return target;
}

/// A point of the plane z = 0 (normal towards the camera) seen in the keyframe.
void AddPlanePoint(vucRUD_FeaturePointTable& table, const FptProjectionMatrix& K, double X,
                   double Y) {
  const int i = table.GetCount();
  table.SetCount(i + 1);
  vucRUD_FeaturePoint& p = table[i];
  p.valid = 1;
  p.X = X, p.Y = Y, p.Z = 0.0;
  K.Project(p.u, p.v, X, Y, 0.0);
  // The camera stands at negative z, so -z is the side it sees. With Z = 0 the plane offset is 0.
  p.normal[0] = 0.0, p.normal[1] = 0.0, p.normal[2] = -1.0;
  p.planeOffset = 0.0;
}

// Members are initialised in declaration order, and the two views need the target and the
// projections above them, so the order must stay. The grid has 7 x 5 points, or at worst 6 x 4 =
// 24 if the summed steps overshoot the last column and row; tests therefore read the count from
// the table.
struct Scene {
  vuIplImagePtr target = MakeTargetImage(400, 300, 1);
  FptProjectionMatrix K = Projection(0.1, -0.15, 0.05, 0.01, 0.0, 0.7);
  FptProjectionMatrix P = Projection(-0.25, 0.3, -0.1, -0.02, 0.01, 0.8);
  vuIplImagePtr keyframe = View(target.get(), K);
  vuIplImagePtr truth = View(target.get(), P);  // what the current camera sees
  vucRUD_FeaturePointTable table;
  vucRUD_PlanarKeyframeRenderer rewarp;

  Scene() {
    rewarp.Configure(Target(), kW, kH);
    for (double X = -0.15; X <= 0.15; X += 0.05)
      for (double Y = -0.1; Y <= 0.1; Y += 0.05) AddPlanePoint(table, K, X, Y);
  }
};

TEST(RUD_PlanarKeyframeRenderer, WholeRewarpShowsTheKeyframeFromTheCurrentPose) {
  Scene s;
  vusRUD_Rect none;
  none.x = -1;
  s.rewarp.RewarpKeyframe(s.P, s.K, s.table, s.keyframe.get(), none, 5);
  const IplImage* work = s.rewarp.GetImage();
  ASSERT_NE(work, nullptr);
  // Compare where the plane is seen in both views, away from its edges.
  double u0, v0, u1, v1;
  // Two opposite corners of a rectangle well inside the 0.4 x 0.3 plane. The min and max below
  // sort them, because the order of the projected corners depends on the pose.
  s.P.Project(u0, v0, -0.12, 0.1, 0.0);
  s.P.Project(u1, v1, 0.12, -0.1, 0.0);
  const cv::Rect area(cv::Point(cvRound(std::min(u0, u1)), cvRound(std::min(v0, v1))),
                      cv::Point(cvRound(std::max(u0, u1)), cvRound(std::max(v0, v1))));
  // The rewarp samples a picture that was itself sampled from the target, while the truth was
  // sampled once, so a small mean difference has to be allowed.
  EXPECT_LE(MeanAbsDiff(work, s.truth.get(), area & cv::Rect(0, 0, kW, kH)), 3.0);
  for (int i = 0; i < s.table.GetCount(); ++i) {
    double u, v;
    s.P.Project(u, v, s.table[i].X, s.table[i].Y, 0.0);
    EXPECT_NEAR(s.table[i].projU, u, 1e-9);
    EXPECT_TRUE(s.table[i].inside);
  }
}

TEST(RUD_PlanarKeyframeRenderer, InsideFlagKeepsMarginFromTheBorder) {
  // Frontal camera at depth 1 with the principal point at the origin:
  // projected u = 360 X, v = 360 Y.
  FptProjectionMatrix P = Projection(0, 0, 0, 0, 0, 1.0);
  P.cx = P.cy = 0.0;
  vucRUD_FeaturePointTable table;
  // The cases bracket limits at 6.5 and 320 - 6.5 = 313.5, which is 1.5 pixels more than the 5
  // passed to RewarpKeyframe. All rows use v = 100, far from the upper and lower border, so u
  // alone decides.
  const struct {
    double u;
    bool inside;
  } cases[] = {{6.45, false}, {6.55, true}, {313.45, true}, {313.55, false}};
  for (const auto& c : cases) {
    const int i = table.GetCount();
    table.SetCount(i + 1);
    table[i].valid = 1;
    table[i].X = c.u / 360.0;
    table[i].Y = 100.0 / 360.0;
  }
  table.SetCount(table.GetCount() + 1);  // a point off the model is never inside
  // Its position projects to (100, 100), well within the image, so only the cleared valid flag can
  // keep it out.
  table[table.GetCount() - 1].valid = 0;
  table[table.GetCount() - 1].X = 100.0 / 360.0;
  table[table.GetCount() - 1].Y = 100.0 / 360.0;
  vucRUD_PlanarKeyframeRenderer rewarp;
  rewarp.Configure(Target(), kW, kH);
  vuIplImagePtr keyframe = MakeTargetImage(kW, kH, 1);
  vusRUD_Rect none;
  none.x = -1;
  rewarp.RewarpKeyframe(P, P, table, keyframe.get(), none, 5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<bool>(table[i].inside), cases[i].inside) << i;
  EXPECT_FALSE(table[4].inside);
  // Without a keyframe image nothing is rendered: no point is left inside
  // from the last call, to be matched against the old work image.
  rewarp.RewarpKeyframe(P, P, table, nullptr, none, 5);
  for (int i = 0; i < table.GetCount(); ++i) EXPECT_FALSE(table[i].inside) << i;
}

TEST(RUD_PlanarKeyframeRenderer, PatchesMatchTheWholeRewarp) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared plane" : "plane per point");
    Scene s;
    vusRUD_Rect none;
    none.x = -1;
    s.rewarp.RewarpKeyframe(s.P, s.K, s.table, s.keyframe.get(), none, 5);
    // A deep copy, so that the patch call below cannot change the reference through the renderer's
    // own image.
    const cv::Mat whole = cv::cvarrToMat(s.rewarp.GetImage()).clone();
    s.rewarp.RewarpPatches(s.P, s.K, s.table, s.keyframe.get(), 11, shared);
    int rendered = 0;
    for (int i = 0; i < s.table.GetCount(); ++i) {
      const vucRUD_FeaturePoint& p = s.table[i];
      if (!p.inside) continue;
      ++rendered;
      ASSERT_NE(p.GetPatch(), nullptr);
      // Adding 0.5 before the cast rounds the window's corner to the nearest pixel: projU = 100.7
      // gives 96.2, so the window covers columns 96 to 106 around 101.
      const cv::Rect area(static_cast<int>(p.projU - 5 + 0.5), static_cast<int>(p.projV - 5 + 0.5),
                          11, 11);
      cv::Mat expected = whole(area).clone();
      // The header only points at the pixels of expected, which must stay alive until the
      // comparison is done.
      IplImage expectedHeader = cvIplImage(expected);
      EXPECT_LE(MeanAbsDiff(p.GetPatch(), &expectedHeader, cv::Rect(0, 0, 11, 11)), 1.0) << i;
    }
    // Without this the loop would also pass if points were merely skipped as not inside.
    EXPECT_EQ(rendered, s.table.GetCount());
  }
}

// A work image smaller than the keyframe image cuts the windows of points near
// or past its border: those points get no patch and are not matched.
TEST(RUD_PlanarKeyframeRenderer, PatchCutByTheWorkImageIsNotMatched) {
  Scene s;
  // The cameras still describe a 320 x 240 image, so part of the points project beyond the 160 x
  // 120 work image.
  s.rewarp.Configure(Target(), kW / 2, kH / 2);
  constexpr int a = 11, h = a / 2;
  s.rewarp.RewarpPatches(s.P, s.K, s.table, s.keyframe.get(), a, true);
  int whole = 0, cut = 0;
  for (int i = 0; i < s.table.GetCount(); ++i) {
    const vucRUD_FeaturePoint& p = s.table[i];
    // With an 11-pixel window, projU = 154.4 gives x = 149, and 149 + 11 = 160 just fits. At 154.5
    // x becomes 150 and the window is cut by one column.
    const int x = static_cast<int>(p.projU - h + 0.5), y = static_cast<int>(p.projV - h + 0.5);
    const bool fits = x >= 0 && y >= 0 && x + a <= kW / 2 && y + a <= kH / 2;
    (fits ? whole : cut) += 1;
    EXPECT_EQ(static_cast<bool>(p.inside), fits) << i;
  }
  // Both kinds must occur, or the test would check just one side of the rule.
  EXPECT_GT(whole, 0);
  EXPECT_GT(cut, 0);
}

// Debug on: the work image and a mosaic of the patches at four times their
// projected positions, each in its own window.
TEST(RUD_PlanarKeyframeRenderer, DebugWindowsShowTheRewarpAndThePatchMosaic) {
  VU_REQUIRE_DISPLAY();
  Scene s;
  vucRUD_DebugWindows windows;
  vusRUD_Rect none;
  none.x = -1;
  s.rewarp.RewarpKeyframe(s.P, s.K, s.table, s.keyframe.get(), none, 5);
  EXPECT_FALSE(windows.IsOpen(kRewarpPatchWindow));  // debug off by default
  EXPECT_EQ(s.rewarp.GetMosaic(), nullptr);

  s.rewarp.SetDebugWindows(&windows);
  s.rewarp.RewarpKeyframe(s.P, s.K, s.table, s.keyframe.get(), none, 5);
  ASSERT_TRUE(windows.IsOpen(kRewarpPatchWindow));
  const IplImage* shown = windows.GetImage(kRewarpPatchWindow);
  cv::Mat grey;
  // A grey value repeated in three channels converts back to itself, so the difference can be
  // required to be exactly zero.
  cv::cvtColor(cv::cvarrToMat(shown), grey, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(cv::norm(grey, cv::cvarrToMat(s.rewarp.GetImage()), cv::NORM_INF), 0.0);
  int w = 0, h = 0;
  windows.GetWindow(kRewarpPatchWindow)->GetClientSize(w, h);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);

  s.rewarp.RewarpPatches(s.P, s.K, s.table, s.keyframe.get(), 11, true);
  ASSERT_TRUE(windows.IsOpen(kImagePatchWindow));
  const IplImage* mosaic = s.rewarp.GetMosaic();
  ASSERT_NE(mosaic, nullptr);
  ASSERT_EQ(mosaic->width, 4 * kW);
  ASSERT_EQ(mosaic->height, 4 * kH);
  const cv::Mat m = cv::cvarrToMat(mosaic);
  int placed = 0;
  for (int i = 0; i < s.table.GetCount(); ++i) {
    const vucRUD_FeaturePoint& p = s.table[i];
    ASSERT_TRUE(p.inside);
    // Positions are scaled by four but patches keep their 11 pixels, and the corner is truncated
    // without rounding: projU = 100.3 gives 401.2 - 5, so column 396. Neighbouring points lie
    // about 20 pixels apart in the view and some 80 here, so no patch overwrites another and each
    // can be compared exactly.
    const cv::Rect at(static_cast<int>(4 * p.projU - 5), static_cast<int>(4 * p.projV - 5), 11, 11);
    EXPECT_EQ(cv::norm(m(at), cv::cvarrToMat(p.GetPatch()), cv::NORM_INF), 0.0) << i;
    ++placed;
  }
  EXPECT_GT(placed, 20);
  // Away from every patch the mosaic is the uniform background.
  EXPECT_EQ(m.at<uint8_t>(1, 1), m.at<uint8_t>(4 * kH - 2, 4 * kW - 2));
  cv::Mat shownGrey;
  cv::cvtColor(cv::cvarrToMat(windows.GetImage(kImagePatchWindow)), shownGrey, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(cv::norm(shownGrey, m, cv::NORM_INF), 0.0);

  // A new work image size makes the mosaic anew at four times it.
  s.rewarp.Configure(Target(), kW / 2, kH / 2);
  s.rewarp.RewarpPatches(s.P, s.K, s.table, s.keyframe.get(), 11, true);
  EXPECT_EQ(s.rewarp.GetMosaic()->width, 2 * kW);
}

TEST(RUD_PlanarKeyframeRenderer, PatchRenderingLimits) {
  // Current and keyframe camera frontal at depth 1, principal point at the
  // centre: image position = projected position = 160 + 360 X, 120 + 360 Y.
  const FptProjectionMatrix P = Projection(0, 0, 0, 0, 0, 1.0);
  vuIplImagePtr keyframe = MakeTargetImage(kW, kH, 1);
  // The patch side of 11 gives h = 5, and both keyframe margins are 9: x = 9 and 320 - 9 = 311 are
  // refused, 10 is accepted. In the work image 233 + 5 + 2 = 240 touches the lower limit and is
  // refused too. The edge-on rows view the plane at exactly 90 degrees, which passes at a cull
  // angle of 91 but not at 90, so the angle has to be strictly below the limit.
  struct Case {
    const char* name;
    double u, v;           ///< pixel of the point in both images
    double normal[3];
    double cullAngle;
    bool rendered;
  } cases[] = {
      {"keyframe x = r1", 9.0, 120.0, {0, 0, -1}, 89.9, false},
      {"keyframe x = r1 + 1", 10.0, 120.0, {0, 0, -1}, 89.9, true},
      {"keyframe x = W - r2", 311.0, 120.0, {0, 0, -1}, 89.9, false},
      {"px - h = 0", 5.0, 120.0, {0, 0, -1}, 89.9, false},  // also inside r1: both refuse
      {"py - h = 0", 160.0, 5.0, {0, 0, -1}, 89.9, false},
      {"py + h + 2 = H", 160.0, 233.0, {0, 0, -1}, 89.9, false},
      {"py + h + 2 = H - 1", 160.0, 222.0, {0, 0, -1}, 89.9, true},
      {"edge-on at 89.9", 160.0, 120.0, {1, 0, 0}, 89.9, false},
      {"edge-on at 90", 160.0, 120.0, {1, 0, 0}, 90.0, false},
      {"edge-on at 91", 160.0, 120.0, {1, 0, 0}, 91.0, true},
      {"facing away", 160.0, 120.0, {0, 0, 1}, 89.9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vucRUD_FeaturePointTable table;
    table.SetCount(1);
    vucRUD_FeaturePoint& p = table[0];
    p.valid = 1;
    p.X = (c.u - 160.0) / 360.0;
    p.Y = (c.v - 120.0) / 360.0;
    p.Z = 0.0;
    p.u = c.u;
    p.v = c.v;
    for (int k = 0; k < 3; ++k) p.normal[k] = c.normal[k];
    // Chosen so that normal times point plus offset is zero, which puts the point on its own
    // plane; the Z term drops out because Z is 0.
    p.planeOffset = -(c.normal[0] * p.X + c.normal[1] * p.Y);
    vucRUD_PlanarKeyframeRenderer rewarp;
    rewarp.Configure(Target(c.cullAngle), kW, kH);
    rewarp.RewarpPatches(P, P, table, keyframe.get(), 11, true);
    EXPECT_EQ(static_cast<bool>(p.inside), c.rendered);
  }
}

TEST(RUD_PlanarKeyframeRenderer, ConfiguredFromATargetOfTheContext) {
  vucTrackingContext context;
  auto target = std::make_unique<vucTargetConfig>();
  target->GetTargetTracking()->GetRecord().planeWidth = 0.5;
  target->GetTargetTracking()->GetRecord().faceCullAngle = 70.0;
  // The context takes over the released target and answers its index, which the calls below use.
  ASSERT_EQ(context.AddTarget(target.release()), 0);
  vucRUD_PlanarKeyframeRenderer rewarp;
  ASSERT_TRUE(rewarp.Configure(context, 0, 160, 120));
  EXPECT_DOUBLE_EQ(rewarp.GetCullAngle(), 70.0);
  ASSERT_NE(rewarp.GetImage(), nullptr);
  EXPECT_EQ(rewarp.GetImage()->width, 160);
  // No such target, or a side that is not positive: no work image, the cause
  // on standard error only.
  struct Case {
    int target, width, height;
    const char* cause;
  };
  for (const Case& c : {Case{3, 320, 240, "has no target 3"}, Case{0, 0, 240, "0 x 240"},
                        Case{0, 320, -1, "320 x -1"}}) {
    SCOPED_TRACE(c.cause);
    // A working configuration comes first in each round, so a null image afterwards is the result
    // of the failing call and not a leftover.
    ASSERT_TRUE(rewarp.Configure(context, 0, 160, 120));
    vuLogCapture log;
    vuConsoleCapture console;
    // Only the missing target makes Configure answer false. A size that is not positive still
    // answers true although there is no work image, so a caller has to look at GetImage as well.
    EXPECT_EQ(rewarp.Configure(context, c.target, c.width, c.height), c.target == 0);
    EXPECT_EQ(rewarp.GetImage(), nullptr);
    EXPECT_NE(console.Error().find(c.cause), std::string::npos) << console.Error();
    EXPECT_FALSE(log.Contains(c.cause));
  }
}

}  // namespace
