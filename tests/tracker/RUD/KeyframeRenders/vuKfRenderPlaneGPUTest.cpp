#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneGPU.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <GL/gl.h>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"

namespace {

constexpr int kGpuW = 320, kGpuH = 240;

// The GPU renderer's window pixel (x, y) shows image point (x + 0.5, y + 0.5) of
// its camera, and a texture coordinate u / W samples keyframe point u - 0.5:
// the CPU reference gets both principal points moved by -0.5 pixel to match.
constexpr double kGpuHalfPixel = -0.5;

/// Both planar renderers set up the same way through the common interface;
/// `shift` moves the render and keyframe principal points.
void SetUpTilted(vucKfRenderPlane& renderer, const IplImage* target, bool frontal,
                 double shift = 0.0) {
  double R[9];
  TestRotation(0.35, -0.3, 0.15, R);
  const double T[3] = {0.01, -0.02, 0.75};
  renderer.SetCamera(TestCamera(kGpuW, kGpuH, 340.0, -3.0 + shift, 2.0 + shift, 1.02));
  renderer.SetOutputSize(kGpuW, kGpuH);
  renderer.SetPose(R, T);
  if (frontal) {
    renderer.SetFrontalKeyframe(target, 0.4, 0.3);
  } else {
    double Rk[9];
    TestRotation(-0.2, 0.25, 0.05, Rk);
    const double Tk[3] = {0.0, 0.01, 0.7};
    renderer.SetKeyframeCamera(
        TestCamera(2 * kGpuW, 2 * kGpuH, 680.0, -3.0 + shift, 2.0 + shift, 1.02));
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
    SetUpTilted(cpu, target.get(), c.frontal, kGpuHalfPixel);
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
  }
  // Half a pixel the other way on the GPU side keeps the plane's edge off the
  // last row's centres, so that every row is covered.
  vusCameraParameters frontal;
  KfFrontalCamera(frontal, 13, 9, 1.3, 0.9);
  vusCameraParameterSet shifted = frontal.current;
  shifted.px -= kGpuHalfPixel;
  shifted.py -= kGpuHalfPixel;
  frontal.SetCurrent(shifted);
  gpu.SetCamera(frontal);
  gpu.Render(true);
  cpu.Render(true);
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

/// 12 x 10 keyframe: blue steps from 0 to 200 at column 6, green at row 5; red 50.
cv::Mat StepKeyframe() {
  cv::Mat image(10, 12, CV_8UC3);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(x >= 6 ? 200 : 0, y >= 5 ? 200 : 0, 50);
  return image;
}

TEST(KfRenderPlaneGPU, FrontalPixelShowsTheKeyframeHalfAPixelOn) {
  vuGLTestContext gl(32, 32);
  VU_REQUIRE_GL(gl);
  cv::Mat image = StepKeyframe();
  IplImage header = cvIplImage(image);
  vucKfRenderPlaneGPU gpu;
  gpu.SetFrontalKeyframe(&header, 1.2, 1.0);
  gpu.SetRenderSize(12, 10);
  gpu.GetProjection()->nearPlane = 7.0;
  gpu.GetProjection()->farPlane = 9.0;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gpu.Render(true);
  const cv::Mat out = cv::cvarrToMat(gpu.GetRenderedImage());
  // Window pixel x covers image points x .. x + 1 of the frontal camera, whose
  // pixel x sits at x: its centre samples halfway between keyframe pixels x and x + 1.
  const struct {
    int x, y, blue, green;
  } cases[] = {{4, 2, 0, 0}, {5, 2, 100, 0}, {6, 2, 200, 0},
               {2, 3, 0, 0}, {2, 4, 0, 100}, {2, 5, 0, 200}};
  for (const auto& c : cases) {
    const cv::Vec3b p = out.at<cv::Vec3b>(c.y, c.x);
    EXPECT_NEAR(p[0], c.blue, 10) << c.x << "," << c.y;
    EXPECT_NEAR(p[1], c.green, 10) << c.x << "," << c.y;
    EXPECT_NEAR(p[2], 50, 3) << c.x << "," << c.y;
  }
  // The planes go into a copy of the record; the pack alignment stays 1.
  EXPECT_EQ(gpu.GetProjection()->nearPlane, 7.0);
  EXPECT_EQ(gpu.GetProjection()->farPlane, 9.0);
  GLint alignment = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 1);
}

TEST(KfRenderPlaneGPU, CallersTextureMatrixAppliesUnderTheRectangleScale) {
  vuGLTestContext gl(32, 32);
  VU_REQUIRE_GL(gl);
  cv::Mat image = StepKeyframe();  // 12 x 10: a rectangle texture
  IplImage header = cvIplImage(image);
  vucKfRenderPlaneGPU gpu;
  gpu.SetFrontalKeyframe(&header, 1.2, 1.0);
  gpu.SetRenderSize(12, 10);
  // A texture matrix that sends every texel coordinate to the centre of texel (0, 0).
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslated(0.5, 0.5, 0.0);
  glScaled(0.0, 0.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  gpu.Render(true);
  const cv::Mat out = cv::cvarrToMat(gpu.GetRenderedImage());
  for (const cv::Point p : {cv::Point(2, 2), cv::Point(9, 2), cv::Point(9, 8)})
    EXPECT_EQ(out.at<cv::Vec3b>(p), cv::Vec3b(0, 0, 50)) << p;
  GLdouble matrix[16];
  glGetDoublev(GL_TEXTURE_MATRIX, matrix);
  EXPECT_EQ(matrix[0], 0.0);  // popped back to the caller's
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

TEST(KfRenderPlaneGPU, KeyframeCameraKeepsItsCalibratedSet) {
  // Current set not a rescale of the calibrated one: the keyframe image's size
  // must be fitted from the calibrated set.
  vusCameraParameters camera = TestCamera(640, 480, 600.0);
  camera.current.width = 320;
  camera.current.height = 240;
  camera.current.fx = camera.current.fy = 320.0;
  vucKfRenderPlaneGPU gpu;
  gpu.SetKeyframeCamera(camera);
  vuIplImagePtr picture = MakeTargetImage(640, 480, 1);
  gpu.SetKeyframeImage(picture.get());
  const FptProjectionMatrix* keyframe = gpu.GetInnerRenderer().GetKeyframeProjection(0);
  ASSERT_NE(keyframe, nullptr);
  EXPECT_DOUBLE_EQ(keyframe->fx, 600.0);
  EXPECT_EQ(keyframe->width, 640);
}

}  // namespace
