// Planar keyframe rendering at a camera frame's size: the CPU warp, the same
// render through OpenGL (offscreen; skipped without a context), and the patch
// rewarp of a keyframe's points for matching.

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "platform/vuPlatformGL.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneGPU.h"
#include "tracker/RUD/KeyframeRenders/vuRUD_PlanarKeyframeRenderer.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

namespace {

// Sets up one tilted view of a random blurred target and times how it is rendered on the CPU,
// through OpenGL, and how patches are rewarped from it. SetUp gives both renderers the same
// camera, pose and plane, so their times compare. The rewarp case first renders that view as its
// keyframe, places points with the same projection, then times only the rewarp towards a second
// pose.
constexpr int kW = 320, kH = 240;

// The caller owns the image and must release it. Its 400 x 300 pixels have the same 4:3 shape as
// the 0.4 x 0.3 plane used below.
IplImage* Target() {
  IplImage* image = cvCreateImage(cvSize(400, 300), IPL_DEPTH_8U, 1);
  cv::Mat m = cv::cvarrToMat(image);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
  // Blurring in place keeps size and type, so the result stays in the IplImage's own buffer.
  cv::GaussianBlur(m, m, cv::Size(7, 7), 2.0);
  return image;
}

// Builds a pose from a rotation vector, with its third component fixed at 0.1, and a shift along Z
// only. The plain and the 0-suffixed camera fields get equal values.
FptProjectionMatrix Projection(double rx, double ry, double tz) {
  FptProjectionMatrix p;
  p.fx = p.fy = p.fx0 = p.fy0 = 360.0;
  p.cx = p.cx0 = kW / 2.0;
  p.cy = p.cy0 = kH / 2.0;
  p.width = p.width0 = kW;
  p.height = p.height0 = kH;
  cv::Mat r;
  cv::Rodrigues(cv::Vec3d(rx, ry, 0.1), r);
  double R[9];
  // Copies the matrix row by row: i = 5 reads row 1, column 2.
  for (int i = 0; i < 9; ++i) R[i] = r.at<double>(i / 3, i % 3);
  const double T[3] = {0.0, 0.0, tz};
  p.SetPose(R, T);
  return p;
}

void SetUp(vucKfRenderPlane& renderer, const IplImage* target) {
  // At depth 0.8 with focal length 360, the 0.4 wide plane would span 360 * 0.4 / 0.8 = 180 pixels
  // if it were not tilted, so it fits the 320 pixel output.
  const FptProjectionMatrix p = Projection(0.3, -0.2, 0.8);
  vusCameraParameterSet set;
  set.width = kW, set.height = kH, set.px = p.cx, set.py = p.cy, set.fx = p.fx, set.fy = p.fy;
  renderer.SetCameraFromRecord(set);
  renderer.SetOutputSize(kW, kH);
  renderer.SetPose(p.R, p.T);
  renderer.SetFrontalKeyframe(target, 0.4, 0.3);
}

void BM_KfRenderPlaneCPU(benchmark::State& state) {
  IplImage* target = Target();
  vucKfRenderPlaneCPU renderer;
  SetUp(renderer, target);
  for (auto _ : state) {
    renderer.Render(true);
    benchmark::DoNotOptimize(renderer.GetRenderedImage()->imageData[0]);
  }
  cvReleaseImage(&target);
}
BENCHMARK(BM_KfRenderPlaneCPU);

void BM_KfRenderPlaneGPU(benchmark::State& state) {
  auto context = vucPlatformGLContext::CreateOffscreen(kW, kH);
  // Skips before the target is made, so this early return has nothing to release.
  if (!context || !context->MakeCurrent()) {
    state.SkipWithError("no offscreen OpenGL context");
    return;
  }
  IplImage* target = Target();
  {
    // The inner scope destroys the renderer while the context is still current, ahead of
    // DoneCurrent below.
    vucKfRenderPlaneGPU renderer;
    SetUp(renderer, target);
    for (auto _ : state) {
      renderer.Render(true);
      benchmark::DoNotOptimize(renderer.GetRenderedImage()->imageData[0]);
    }
  }
  cvReleaseImage(&target);
  context->DoneCurrent();
}
BENCHMARK(BM_KfRenderPlaneGPU);

/// Patch rewarp of range(0) points of a planar keyframe, 11 x 11 patches.
void BM_RewarpPatches(benchmark::State& state) {
  IplImage* target = Target();
  vucKfRenderPlaneCPU frontal;
  SetUp(frontal, target);
  frontal.Render(true);
  // A copy of its own, released at the end; the renderer's image is not released here.
  IplImage* keyframe = cvCloneImage(frontal.GetRenderedImage());
  const FptProjectionMatrix K = *frontal.GetProjection();
  // Tilt and distance both differ from the keyframe's, so the patches really change shape.
  const FptProjectionMatrix P = Projection(0.1, 0.25, 0.9);
  vucRUD_FeaturePointTable table;
  const int n = static_cast<int>(state.range(0));
  table.SetCount(n);
  cv::RNG rng(3);
  for (int i = 0; i < n; ++i) {
    vucRUD_FeaturePoint& p = table[i];
    p.valid = 1;
    // The ranges stay 0.05 inside the plane's half sizes of 0.2 and 0.15, which keeps the points
    // off its border.
    p.X = rng.uniform(-0.15, 0.15);
    p.Y = rng.uniform(-0.1, 0.1);
    // Uses the projection the keyframe was rendered with, so u and v fall on the point's place in
    // that image. Another pose here would pair the points with the wrong pixels.
    K.Project(p.u, p.v, p.X, p.Y, 0.0);
    p.normal[2] = -1.0;
  }
  vusRUD_TargetTrackingRecord record;
  record.planeWidth = 0.4;
  record.planeHeight = 0.3;
  vucRUD_PlanarKeyframeRenderer rewarp;
  rewarp.Configure(record, kW, kH);
  for (auto _ : state) rewarp.RewarpPatches(P, K, table, keyframe, 11, true);
  // Counts points, not calls: with 200 points, each iteration adds 200 items.
  state.SetItemsProcessed(state.iterations() * n);
  cvReleaseImage(&keyframe);
  cvReleaseImage(&target);
}
BENCHMARK(BM_RewarpPatches)->Arg(200);

}  // namespace
