#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneGPU.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"

namespace {

constexpr int kGpuW = 320, kGpuH = 240;

/// Both planar renderers set up the same way through the common interface.
void SetUpTilted(vucKfRenderPlane& renderer, const IplImage* target, bool frontal) {
  double R[9];
  TestRotation(0.35, -0.3, 0.15, R);
  const double T[3] = {0.01, -0.02, 0.75};
  renderer.SetCamera(TestCamera(kGpuW, kGpuH, 340.0, -3.0, 2.0, 1.02));
  renderer.SetOutputSize(kGpuW, kGpuH);
  renderer.SetPose(R, T);
  if (frontal) {
    renderer.SetFrontalKeyframe(target, 0.4, 0.3);
  } else {
    double Rk[9];
    TestRotation(-0.2, 0.25, 0.05, Rk);
    const double Tk[3] = {0.0, 0.01, 0.7};
    renderer.SetKeyframeCamera(TestCamera(2 * kGpuW, 2 * kGpuH, 680.0, -3.0, 2.0, 1.02));
    renderer.SetKeyframePose(Rk, Tk);
    renderer.SetPlaneSize(0.4, 0.3);
    renderer.SetKeyframeImage(target);
  }
}

/// Mean grey-level difference between the GPU and the CPU renders, over the
/// pixels the plane covers away from its edges (the CPU warp also extends the
/// keyframe's picture beyond the plane).
double CompareWithCPU(vucKfRenderPlaneGPU& gpu, vucKfRenderPlaneCPU& cpu) {
  const IplImage* a = gpu.GetRenderedImage();
  const IplImage* b = cpu.GetRenderedImage();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  if (!a || !b) return 1e9;
  EXPECT_EQ(a->nChannels, b->nChannels);
  EXPECT_EQ(a->depth, b->depth);
  cv::Mat ma = cv::cvarrToMat(a), mb = cv::cvarrToMat(b);
  std::vector<cv::Point> corners;
  for (const cv::Point2d& c : {cv::Point2d(-0.2, -0.15), cv::Point2d(0.2, -0.15),
                               cv::Point2d(0.2, 0.15), cv::Point2d(-0.2, 0.15)}) {
    double u, v;
    cpu.GetProjection()->Project(u, v, c.x, c.y, 0.0);
    corners.emplace_back(cvRound(u), cvRound(v));
  }
  cv::Mat plane = cv::Mat::zeros(kGpuH, kGpuW, CV_8U), inside;
  cv::fillConvexPoly(plane, corners, 255);
  cv::erode(plane, inside, cv::Mat(), cv::Point(-1, -1), 2);
  EXPECT_GT(cv::countNonZero(inside), kGpuW * kGpuH / 8);
  cv::Mat diff;
  cv::absdiff(ma, mb, diff);
  const cv::Scalar m = cv::mean(diff, inside);
  double sum = 0.0;
  for (int c = 0; c < ma.channels(); ++c) sum += m[c];
  return sum / ma.channels();
}

TEST(KfRenderPlaneGPU, GridCellsPerSide) {
  const struct {
    double size;
    int cells;
  } cases[] = {{30.0, 12}, {10.0, 10}, {100.0, 20}, {49.9, 19}, {50.0, 20}, {-5.0, 20}, {0.4, 10}};
  for (const auto& c : cases) EXPECT_EQ(PlaneGridCells(c.size), c.cells) << c.size;
  auto mesh = CreatePlaneMesh(0.4, 0.3, 10, 12);
  EXPECT_EQ(mesh->GetNbVertices(), 11u * 13u);
  EXPECT_EQ(mesh->GetNbTriangles(), 2u * 10u * 12u);
  double v[3];
  mesh->GetVertex(v, 11 * 12 + 10);  // last row, last column
  EXPECT_NEAR(v[0], 0.2, 1e-6);
  EXPECT_NEAR(v[1], 0.15, 1e-6);
}

TEST(KfRenderPlaneGPU, MatchesCPURenderer) {
  vuGLTestContext gl(kGpuW, kGpuH);
  VU_REQUIRE_GL(gl);
  const struct {
    const char* name;
    int channels;
    bool frontal;
  } cases[] = {{"grey frontal", 1, true}, {"colour frontal", 3, true},
               {"grey keyframe", 1, false}, {"colour keyframe", 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vuIplImagePtr target = MakeTargetImage(2 * kGpuW, 2 * kGpuH, c.channels);
    vucKfRenderPlaneGPU gpu;
    vucKfRenderPlaneCPU cpu;
    SetUpTilted(gpu, target.get(), c.frontal);
    SetUpTilted(cpu, target.get(), c.frontal);
    gpu.Render(true);
    cpu.Render(true);
    EXPECT_LE(CompareWithCPU(gpu, cpu), 2.0);
    // The corner of the plane at (-w/2, +h/2) is on the picture's first row and column.
    if (c.frontal) {
      double u, v;
      cpu.GetProjection()->Project(u, v, -0.2 + 0.02, 0.15 - 0.02, 0.0);
      const cv::Mat out = cv::cvarrToMat(gpu.GetRenderedImage());
      const cv::Mat ref = cv::cvarrToMat(cpu.GetRenderedImage());
      EXPECT_LE(cv::norm(out(cv::Rect(cvRound(u) - 3, cvRound(v) - 3, 7, 7)),
                         ref(cv::Rect(cvRound(u) - 3, cvRound(v) - 3, 7, 7)), cv::NORM_L1) /
                    (49.0 * c.channels),
                6.0);
    }
  }
}

TEST(KfRenderPlaneGPU, OddWidthRowsLandAtTheirStride) {
  vuGLTestContext gl(64, 64);
  VU_REQUIRE_GL(gl);
  vuIplImagePtr target = MakeTargetImage(13 * 8, 9 * 8, 3);
  vucKfRenderPlaneGPU gpu;
  vucKfRenderPlaneCPU cpu;
  for (vucKfRenderPlane* r : {static_cast<vucKfRenderPlane*>(&gpu),
                              static_cast<vucKfRenderPlane*>(&cpu)}) {
    r->SetFrontalKeyframe(target.get(), 1.3, 0.9);
    r->SetRenderSize(13, 9);
    r->Render(true);
  }
  const IplImage* out = gpu.GetRenderedImage();
  ASSERT_EQ(out->widthStep, 40);
  // Row by row against the CPU render: a row read at the wrong offset would
  // show its neighbour's pixels, shifted by one byte per row.
  const cv::Mat expected = cv::cvarrToMat(cpu.GetRenderedImage());
  for (int y = 0; y < 9; ++y) {
    cv::Mat diff;
    cv::absdiff(cv::cvarrToMat(out).row(y), expected.row(y), diff);
    const cv::Scalar m = cv::mean(diff);
    EXPECT_LE((m[0] + m[1] + m[2]) / 3.0, 3.0) << "row " << y;
  }
}

TEST(KfRenderPlaneGPU, OutputSizeChangeRecreatesConvertedImage) {
  vuGLTestContext gl(kGpuW, kGpuH);
  VU_REQUIRE_GL(gl);
  vuIplImagePtr target = MakeTargetImage(200, 150, 1);
  vucKfRenderPlaneGPU gpu;
  gpu.SetFrontalKeyframe(target.get(), 0.4, 0.3);
  gpu.SetRenderSize(200, 150);
  gpu.Render(true);
  const IplImage* first = gpu.GetRenderedImage();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->nChannels, 1);
  EXPECT_EQ(first->width, 200);
  // A frontal render at the keyframe's own size gives the keyframe back.
  EXPECT_LE(MeanAbsDiff(first, target.get(), cv::Rect(1, 1, 198, 148)), 2.0);
  gpu.SetRenderSize(100, 75);
  gpu.Render(true);
  const IplImage* second = gpu.GetRenderedImage();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->width, 100);
  EXPECT_EQ(second->height, 75);
  EXPECT_EQ(second->nChannels, 1);
}

}  // namespace
