/*
 * Checks the CPU plane renderer, which warps a keyframe picture of a flat target into the view of
 * a camera at a given pose. Expected pictures come from a homography built here from the plane
 * geometry and handed to cv::warpPerspective, so the renderer is not compared with its own
 * matrices. The tests set camera, output size, keyframe and pose, then call Render or
 * ComputeHomographies and read the output image, which the renderer keeps and draws into again.
 * The last test compares the small-patch warp with the library's bit for bit.
 */
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "core/Config/vuCameraParameters.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"

namespace {

constexpr int kCpuW = 320, kCpuH = 240;
constexpr double kCpuF = 350.0;
// 0.4 / 256 and 0.3 / 192 are both 0.0015625, so the pixels of the 256 x 192 target are square on
// the plane.
constexpr double kCpuPlaneW = 0.4, kCpuPlaneH = 0.3;

/// Frontal keyframe of the plane, rendered at a tilted pose.
struct TiltedPlane {
  // Declared before the renderer and so destroyed after it: the picture is there for the
  // renderer's whole life.
  vuIplImagePtr target = MakeTargetImage(256, 192, 1);
  vucKfRenderPlaneCPU renderer;
  double R[9];
  double T[3] = {0.02, -0.01, 0.8};

  TiltedPlane() {
    // R has no initial value; it must be filled before SetPose reads it.
    TestRotation(0.35, -0.25, 0.1, R);
    renderer.SetCamera(TestCamera(kCpuW, kCpuH, kCpuF));
    renderer.SetOutputSize(kCpuW, kCpuH);
    renderer.SetFrontalKeyframe(target.get(), kCpuPlaneW, kCpuPlaneH);
    renderer.SetPose(R, T);
  }

  /// Keyframe pixels to render pixels, built from the plane geometry alone.
  cv::Matx33d AnalyticHomography() const {
    const double W = target->width, H = target->height;
    // Pixel centres sit at whole numbers and the picture's middle at (W - 1) / 2. Column 0 lands
    // at -127.5 * 0.0015625 = -0.1992, half a pixel inside the plane's edge at -0.2. The y row is
    // negated because picture rows run down while the plane's y runs up.
    const cv::Matx33d pixelToPlane(kCpuPlaneW / W, 0, -(W - 1) / 2 * kCpuPlaneW / W,  //
                                   0, -kCpuPlaneH / H, (H - 1) / 2 * kCpuPlaneH / H,  //
                                   0, 0, 1);
    const cv::Matx33d K(kCpuF, 0, kCpuW / 2.0, 0, kCpuF, kCpuH / 2.0, 0, 0, 1);
    // Points of the plane have z = 0, so the rotation's third column drops out and the translation
    // takes its place.
    const cv::Matx33d G(R[0], R[1], T[0], R[3], R[4], T[1], R[6], R[7], T[2]);
    return K * G * pixelToPlane;
  }
};

TEST(KfRenderPlaneCPU, FrontalViewCameraAndOrientation) {
  vucKfRenderPlaneCPU renderer;
  renderer.SetPlaneSize(0.4, 0.2);
  renderer.SetRenderSize(200, 100);
  const FptProjectionMatrix& p = *renderer.GetProjection();
  // 200 pixels / 0.4 = 500, which makes the plane fill the picture exactly from a distance of 1.
  // The centre is (200 - 1) / 2 = 99.5, so the plane's edges fall at -0.5 and 199.5, the outer
  // borders of the first and last pixels.
  EXPECT_DOUBLE_EQ(p.fx, 500.0);
  EXPECT_DOUBLE_EQ(p.fy, 500.0);
  EXPECT_DOUBLE_EQ(p.cx, 99.5);
  EXPECT_DOUBLE_EQ(p.cy, 49.5);
  double u, v;
  p.Project(u, v, 0.2, 0.1, 0.0);
  EXPECT_NEAR(u, 199.5, 1e-12);
  EXPECT_NEAR(v, -0.5, 1e-12);
  p.Project(u, v, -0.2, -0.1, 0.0);  // bottom left corner of the plane
  EXPECT_NEAR(u, -0.5, 1e-12);
  EXPECT_NEAR(v, 99.5, 1e-12);
  // The two size calls alone must have set the three lowest state bits; no camera or pose was
  // given by hand.
  EXPECT_EQ(renderer.GetFlags() & 7u, 7u);
}

TEST(KfRenderPlaneCPU, TiltedPlaneMatchesAnalyticWarp) {
  TiltedPlane scene;
  scene.renderer.Render(true);
  const IplImage* out = scene.renderer.GetRenderedImage();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->nChannels, 1);
  ASSERT_EQ(out->width, kCpuW);

  cv::Mat expected;
  cv::warpPerspective(cv::cvarrToMat(scene.target.get()), expected, scene.AnalyticHomography(),
                      cv::Size(kCpuW, kCpuH), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
  IplImage expectedHeader = cvIplImage(expected);
  EXPECT_LE(MeanAbsDiff(out, &expectedHeader, cv::Rect(0, 0, kCpuW, kCpuH)), 2.0);
  // The picture lands where the plane does: its centre pixel and its outside.
  double u, v;
  // The plane's origin lies at T whatever the rotation: 350 * 0.02 / 0.8 + 160 = 168.75 and 350 *
  // -0.01 / 0.8 + 120 = 115.625, so pixel (169, 116) is read. The wide tolerance of 12 covers this
  // rounding and the target's true centre at (127.5, 95.5).
  scene.renderer.GetProjection()->Project(u, v, 0.0, 0.0, 0.0);
  EXPECT_NEAR(cv::cvarrToMat(out).at<uchar>(cvRound(v), cvRound(u)),
              cv::cvarrToMat(scene.target.get()).at<uchar>(96, 128), 12);
  EXPECT_EQ(cv::cvarrToMat(out).at<uchar>(0, 0), 0);
}

TEST(KfRenderPlaneCPU, SameProjectionReproducesKeyframe) {
  vuIplImagePtr image = MakeTargetImage(kCpuW, kCpuH, 3);
  double R[9];
  TestRotation(0.4, 0.3, -0.2, R);
  const double T[3] = {0.05, 0.0, 0.7};
  vucKfRenderPlaneCPU renderer;
  renderer.SetCamera(TestCamera(kCpuW, kCpuH, kCpuF));
  renderer.SetOutputSize(kCpuW, kCpuH);
  // Render and keyframe share camera and pose, so their homographies cancel out and the warp is
  // the identity, however tilted the plane is.
  renderer.SetPose(R, T);
  renderer.SetKeyframeCamera(TestCamera(kCpuW, kCpuH, kCpuF));
  renderer.SetKeyframePose(R, T);
  renderer.SetPlaneSize(kCpuPlaneW, kCpuPlaneH);
  renderer.SetKeyframeImage(image.get());
  renderer.Render(true);
  const IplImage* out = renderer.GetRenderedImage();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->nChannels, 3);
  // A border of 2 pixels is left out, where interpolation can reach past the keyframe.
  EXPECT_LE(MeanAbsDiff(out, image.get(), cv::Rect(2, 2, kCpuW - 4, kCpuH - 4)), 0.5);
}

TEST(KfRenderPlaneCPU, FillFlagDecidesPixelsOutsideKeyframe) {
  TiltedPlane scene;
  scene.renderer.Render(true);
  IplImage* out = scene.renderer.GetRenderedImage();
  // This header shares the output's pixels: writing 77 changes the renderer's own image, and later
  // renders show up in it without fetching the image again.
  cv::Mat view = cv::cvarrToMat(out);
  view.setTo(77);
  // Without the fill, pixels the keyframe does not reach keep what they held, here the 77; with it
  // they become 0.
  scene.renderer.Render(false);
  EXPECT_EQ(view.at<uchar>(0, 0), 77);
  EXPECT_EQ(view.at<uchar>(kCpuH - 1, kCpuW - 1), 77);
  scene.renderer.Render(true);
  EXPECT_EQ(view.at<uchar>(0, 0), 0);
  EXPECT_EQ(view.at<uchar>(kCpuH - 1, kCpuW - 1), 0);
}

TEST(KfRenderPlaneCPU, RegionsAreClampedToTheImage) {
  struct Case {
    // The region asked for, then the one expected. A negative origin moves to 0 with the size
    // kept, while the far side may reach at most width - 1 and height - 1: from x = 90 in a width
    // of 100, 99 - 90 leaves 9 columns.
    int x, y, w, h;
    int ex, ey, ew, eh;
  } cases[] = {
      {-5, -3, 20, 10, 0, 0, 20, 10},
      {90, 10, 10, 10, 90, 10, 9, 10},  // reaches the right edge: one column less
      {10, 70, 5, 10, 10, 70, 5, 9},
      {0, 0, 100, 80, 0, 0, 99, 79},
      {20, 30, 5, 5, 20, 30, 5, 5},
  };
  vuIplImagePtr image = MakeTargetImage(100, 80, 1);
  vucKfRenderPlaneCPU renderer;
  renderer.SetKeyframeROI(0, 0, 5, 5);  // no keyframe image yet: nothing happens
  // Same size as the keyframe, so one table of expected regions serves both images.
  renderer.SetOutputSize(100, 80);
  renderer.SetFrontalKeyframe(image.get(), 1.0, 0.8);
  for (const Case& c : cases) {
    renderer.SetKeyframeROI(c.x, c.y, c.w, c.h);
    renderer.SetOutputROI(c.x, c.y, c.w, c.h);
    for (const IplImage* im : {renderer.GetKeyframeImage(),
                               static_cast<const IplImage*>(renderer.GetRenderedImage())}) {
      // No Render has run, yet the output image must already exist to carry a region.
      ASSERT_NE(im->roi, nullptr);
      EXPECT_EQ(im->roi->xOffset, c.ex);
      EXPECT_EQ(im->roi->yOffset, c.ey);
      EXPECT_EQ(im->roi->width, c.ew);
      EXPECT_EQ(im->roi->height, c.eh);
    }
  }
  renderer.ClearKeyframeROI();
  renderer.ClearOutputROI();
  EXPECT_EQ(renderer.GetKeyframeImage()->roi, nullptr);
  EXPECT_EQ(renderer.GetRenderedImage()->roi, nullptr);
}

TEST(KfRenderPlaneCPU, KeyframeStateBits) {
  vuIplImagePtr image = MakeTargetImage(64, 48, 1);
  vucKfRenderPlaneCPU renderer;
  EXPECT_EQ(renderer.GetFlags(), 0u);
  EXPECT_EQ(renderer.EnsureOutputImage(1, IPL_DEPTH_8U), nullptr);  // no size yet
  renderer.SetKeyframeCamera(TestCamera(128, 96, 100.0));
  renderer.SetKeyframeImage(image.get());
  // The camera was fitted to the image: half the size, half the focal length.
  EXPECT_DOUBLE_EQ(renderer.GetKeyframeProjection()->fx, 50.0);
  EXPECT_EQ(renderer.GetKeyframeProjection()->width, 64);
  EXPECT_TRUE(renderer.GetFlags() & vucKfRenderPlane::kKeyframeImageSet);
  // Giving the camera again clears the image bit, even with the same values: the image has to be
  // set after the camera, since the fit depends on its size.
  renderer.SetKeyframeCamera(TestCamera(128, 96, 100.0));
  EXPECT_FALSE(renderer.GetFlags() & vucKfRenderPlane::kKeyframeImageSet);
}

// Once made, the output changes size at the next keyframe image, not at Render.
TEST(KfRenderPlaneCPU, ANewOutputSizeTakesEffectAtTheNextKeyframeImage) {
  vuIplImagePtr image = MakeTargetImage(100, 80, 1);
  vucKfRenderPlaneCPU renderer;
  renderer.SetPlaneSize(1.0, 0.8);
  renderer.SetRenderSize(100, 80);
  renderer.SetFrontalKeyframe(image.get(), 1.0, 0.8);
  renderer.Render(true);
  ASSERT_NE(renderer.GetRenderedImage(), nullptr);
  renderer.SetRenderSize(50, 40);
  renderer.Render(true);
  EXPECT_EQ(renderer.GetRenderedImage()->width, 100);
  EXPECT_EQ(renderer.GetRenderedImage()->height, 80);
  // The picture is the same as before; it is the call that lets the pending 50 x 40 size through.
  renderer.SetKeyframeImage(image.get());
  renderer.Render(true);
  EXPECT_EQ(renderer.GetRenderedImage()->width, 50);
  EXPECT_EQ(renderer.GetRenderedImage()->height, 40);
}

// Degenerate poses are rendered and mapped as they come: a filled render
// keeps nothing of the picture before (all 0), and the maps answer no
// homography of an earlier pose.
TEST(KfRenderPlaneCPU, DegeneratePosesLeaveNothingOfTheEarlierPose) {
  // With no translation the third column of the plane's homography is zero. The matrix is then
  // singular, and its last element, the translation's z, is 0.
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
  struct Case {
    const char* name;
    bool keyframe;  // the keyframe pose (singular keyframe homography), else the render pose (M33 = 0)
  } cases[] = {{"singular keyframe homography", true}, {"M33 = 0", false}};
  for (const Case& c : cases) {
    TiltedPlane scene;
    // A good render and good homographies come first, so that anything left over from them would
    // be noticed below.
    scene.renderer.Render(true);
    scene.renderer.ComputeHomographies();
    cv::Mat view = cv::cvarrToMat(scene.renderer.GetRenderedImage());
    // If the first picture were black already, the check for an all-zero output would prove
    // nothing.
    ASSERT_GT(cv::countNonZero(view), 0);
    // The plane through the camera centre.
    if (c.keyframe)
      scene.renderer.SetKeyframePose(I, zero);
    else
      scene.renderer.SetPose(I, zero);
    scene.renderer.Render(true);
    EXPECT_EQ(cv::countNonZero(view), 0) << c.name;
    scene.renderer.ComputeHomographies();
    double u, v, x, y;
    scene.renderer.MapKeyframeToRendered(128.0, 96.0, u, v);
    scene.renderer.MapRenderedToKeyframe(160.0, 120.0, x, y);
    // One coordinate that is not finite is enough: four finite values would mean that an earlier
    // pose's matrices still answer.
    EXPECT_FALSE(std::isfinite(u) && std::isfinite(v) && std::isfinite(x) && std::isfinite(y))
        << c.name;
  }
}

TEST(KfRenderPlaneCPU, HomographyMapsPointsBothWays) {
  TiltedPlane scene;
  scene.renderer.ComputeHomographies();
  const cv::Matx33d H = scene.AnalyticHomography();
  // The first and last pixels of the 256 x 192 target, and a point between pixels, as the maps
  // take fractions.
  for (const cv::Vec2d& p : {cv::Vec2d(0, 0), cv::Vec2d(255, 191), cv::Vec2d(100.5, 40.25)}) {
    double u, v, x, y;
    scene.renderer.MapKeyframeToRendered(p[0], p[1], u, v);
    // The product is homogeneous; dividing by its third component gives pixels.
    const cv::Vec3d e = H * cv::Vec3d(p[0], p[1], 1.0);
    EXPECT_NEAR(u, e[0] / e[2], 1e-6);
    EXPECT_NEAR(v, e[1] / e[2], 1e-6);
    // The renderer's own result goes back in, so this checks that the two maps are inverses of
    // each other.
    scene.renderer.MapRenderedToKeyframe(u, v, x, y);
    EXPECT_NEAR(x, p[0], 1e-6);
    EXPECT_NEAR(y, p[1], 1e-6);
  }
}

TEST(KfRenderPlaneCPU, RenderPlaneOfTargetPlaneEqualsRender) {
  TiltedPlane scene;
  scene.renderer.Render(true);
  // The copy is needed because RenderPlane draws into the same output image.
  cv::Mat whole = cv::cvarrToMat(scene.renderer.GetRenderedImage()).clone();
  scene.renderer.RenderPlane(0.0, 0.0, 1.0, 0.0, true, true);
  IplImage* out = scene.renderer.GetRenderedImage();
  IplImage wholeHeader = cvIplImage(whole);
  EXPECT_LE(MeanAbsDiff(out, &wholeHeader, cv::Rect(0, 0, kCpuW, kCpuH)), 0.25);

  // A small patch through the output region lands where the whole render put it.
  cv::cvarrToMat(out).setTo(0);
  double u, v;
  scene.renderer.GetProjection()->Project(u, v, 0.05, 0.03, 0.0);
  // The region reaches 5 pixels to each side of the projected point, hence the size of 11.
  const int x0 = cvRound(u) - 5, y0 = cvRound(v) - 5;
  scene.renderer.SetOutputROI(x0, y0, 11, 11);
  scene.renderer.RenderPlane(0.0, 0.0, 1.0, 0.0, false, true);
  // The region has to go before the comparison: cvarrToMat returns just the region while one is
  // set, and the full-image coordinates below would then point elsewhere.
  scene.renderer.ClearOutputROI();
  EXPECT_LE(MeanAbsDiff(out, &wholeHeader, cv::Rect(x0, y0, 11, 11)), 0.5);
  EXPECT_EQ(cv::cvarrToMat(out).at<uchar>(y0 - 2, x0 - 2), 0);  // outside the patch untouched
}

// Patches sampled without the library call equal cv::warpPerspective to the
// bit, over random small warps of a noisy picture; a warp reaching past the
// source is left to the library.
TEST(KfRenderPlaneCPU, SmallWarpsEqualTheLibraryWarp) {
  // A fixed seed gives the same picture and the same 400 warps on each run, so a reported trial
  // number can be reproduced.
  cv::RNG rng(7);
  cv::Mat source(120, 160, CV_8UC1);
  rng.fill(source, cv::RNG::UNIFORM, 0, 256);
  int direct = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Sides run from 1 to 16 and start over, so trial 16 has side 1 again.
    const int side = 1 + trial % 16;
    // A patch around a random point, rotated, scaled, sheared and tilted.
    const double angle = rng.uniform(-3.2, 3.2), scale = rng.uniform(0.5, 2.0);
    // The ranges go 10 pixels beyond the 160 x 120 source on each side, so that some patches reach
    // outside it and are refused.
    const double cx = rng.uniform(-10.0, 170.0), cy = rng.uniform(-10.0, 130.0);
    float forward[9] = {static_cast<float>(scale * std::cos(angle)),
                        static_cast<float>(-scale * std::sin(angle) + rng.uniform(-0.2, 0.2)),
                        static_cast<float>(cx),
                        static_cast<float>(scale * std::sin(angle)),
                        static_cast<float>(scale * std::cos(angle)),
                        static_cast<float>(cy),
                        static_cast<float>(rng.uniform(-2e-3, 2e-3)),
                        static_cast<float>(rng.uniform(-2e-3, 2e-3)),
                        1.0f};
    // The matrix maps source to output: invert the patch-to-source placement.
    cv::Mat placement(3, 3, CV_32F, forward);
    // warpPerspective without WARP_INVERSE_MAP expects the source-to-output matrix and inverts it
    // itself; the function under test gets the same nine floats.
    const cv::Mat matrix = placement.inv();
    float m[9];
    for (int i = 0; i < 9; ++i) m[i] = matrix.at<float>(i / 3, i % 3);
    // Both outputs start at 3. With BORDER_TRANSPARENT the library leaves pixels without a source
    // untouched, so the start value has to match for the comparison to hold.
    cv::Mat expected(side, side, CV_8UC1, cv::Scalar(3)), actual = expected.clone();
    cv::warpPerspective(source, expected, cv::Mat(3, 3, CV_32F, m), expected.size(),
                        cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    if (KfWarpSmallInside(source, actual, m)) {
      ++direct;
      ASSERT_EQ(cv::countNonZero(expected != actual), 0) << trial;
    } else {
      // A refusal must come before the first pixel is written, so that the caller can hand the
      // same output to the library.
      EXPECT_EQ(cv::countNonZero(actual != 3), 0) << trial;
    }
  }
  // Keeps the test from passing emptily: refusing each trial would satisfy the branch above.
  EXPECT_GT(direct, 200);
  // Under the identity a 40 x 40 patch lies well inside the source, so it is refused for its size
  // and not for its position.
  cv::Mat big(40, 40, CV_8UC1);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_FALSE(KfWarpSmallInside(source, big, identity));
}

}  // namespace
