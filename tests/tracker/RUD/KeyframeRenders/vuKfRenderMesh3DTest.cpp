#include "tracker/RUD/KeyframeRenders/vuKfRenderMesh3D.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <new>
#include <string>

#include "core/Config/vuCameraParameters.h"
#include "core/Error/vuErrorReporter.h"
#include "geometry/Geometry/vuMesh3DTextured.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"

namespace {

constexpr int kMeshW = 160, kMeshH = 120;

TEST(KfRenderMesh3D, BoxAtItsKeyframePoseShowsTheKeyframe) {
  vuGLTestContext gl(kMeshW, kMeshH);
  VU_REQUIRE_GL(gl);
  vuIplImagePtr picture = MakeTargetImage(kMeshW, kMeshH, 3);
  cv::Mat r;
  cv::Rodrigues(cv::Vec3d(0.5, 0.6, 0.1), r);
  double R[9];
  for (int i = 0; i < 9; ++i) R[i] = r.at<double>(i / 3, i % 3);
  // Texture coordinates are keyframe pixels at the vertices, interpolated in
  // object space across each triangle: a distant box keeps that close to the
  // keyframe's own projection inside its large faces.
  const double T[3] = {0.0, 0.0, 3.0};

  vucKfRenderMesh3D renderer;
  renderer.SetMesh(TestBoxMesh(0));
  renderer.SetInputNbKeyframeToBeDefined(1);
  renderer.SetKeyframeCamera(0, TestCamera(kMeshW, kMeshH, 975.0));
  renderer.SetKeyframePose(0, R, T);
  renderer.SetKeyframeImage(0, picture.get());
  EXPECT_TRUE(renderer.GetFlags() & vucKfRenderMesh3D::kKeyframesComplete);
  renderer.SetCamera(TestCamera(kMeshW, kMeshH, 975.0));
  renderer.SetPose(R, T);
  renderer.SetOutputSize(kMeshW, kMeshH);
  renderer.Render(false);
  const IplImage* out = renderer.GetRenderedImage();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->nChannels, 3);
  EXPECT_TRUE(renderer.GetFlags() & vucKfRenderMesh3D::kTextureUploaded);

  // Inside the box's silhouette the render is the keyframe; outside it is black.
  cv::Mat silhouette = cv::Mat::zeros(kMeshH, kMeshW, CV_8U);
  std::vector<cv::Point> corners;
  const FptProjectionMatrix& p = *renderer.GetProjection();
  for (int i = 0; i < 8; ++i) {
    double u, v;
    p.Project(u, v, (i & 1) ? 0.1 : -0.1, (i & 2) ? 0.08 : -0.08, (i & 4) ? 0.05 : -0.05);
    corners.emplace_back(cvRound(u), cvRound(v));
  }
  std::vector<cv::Point> hull;
  cv::convexHull(corners, hull);
  cv::fillConvexPoly(silhouette, hull, 255);
  cv::Mat inside, outside;
  cv::erode(silhouette, inside, cv::Mat(), cv::Point(-1, -1), 2);
  cv::dilate(silhouette, outside, cv::Mat(), cv::Point(-1, -1), 2);
  outside = outside == 0;
  cv::Mat diff;
  cv::absdiff(cv::cvarrToMat(out), cv::cvarrToMat(picture.get()), diff);
  const cv::Scalar d = cv::mean(diff, inside);
  EXPECT_LE((d[0] + d[1] + d[2]) / 3.0, 2.0);

  const cv::Scalar o = cv::mean(cv::cvarrToMat(out), outside);
  EXPECT_EQ(o[0] + o[1] + o[2], 0.0);
}

// The depth range is the mesh's bounding sphere seen from the pose, near at
// least 1e-8 and far its far side whatever it is (behind the camera too).
TEST(KfRenderMesh3D, DepthRangeIsTheBoundingSphereAlongTheView) {
  vucMesh3D mesh = TestBoxMesh(0);
  mesh.ComputeBoundingBox();
  vusBoundingBox box;
  mesh.GetBoundingBox(box);
  const double r = box.GetRadius();
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct Case {
    double z, nearPlane, farPlane;
  } cases[] = {{3.0, 3.0 - r, 3.0 + r}, {0.05, 1e-8, 0.05 + r}, {-3.0, 1e-8, -3.0 + r}};
  for (const Case& c : cases) {
    FptProjectionMatrix pose;
    const double T[3] = {0.0, 0.0, c.z};
    pose.SetPose(identity, T);
    double nearPlane = 0.0, farPlane = 0.0;
    KfMeshDepthRange(mesh, pose, nearPlane, farPlane);
    EXPECT_NEAR(nearPlane, c.nearPlane, 1e-6) << c.z;
    EXPECT_NEAR(farPlane, c.farPlane, 1e-6) << c.z;
  }
}

TEST(KfRenderMesh3D, KeyframeTextureCoordinatesAndTheTextureBit) {
  // A float keyframe cannot be a texture: Prepare makes the coordinates, skips
  // the upload and still marks the texture done, so it is not tried every frame.
  vucKfRenderMesh3D renderer;
  renderer.SetMesh(TestBoxMesh(0));
  renderer.SetInputNbKeyframeToBeDefined(1);
  renderer.SetKeyframeCamera(0, TestCamera(kMeshW, kMeshH, 300.0, 7.0, -4.0));
  double R[9];
  TestRotation(0.4, -0.2, 0.3, R);
  const double T[3] = {0.01, 0.02, 0.6};
  renderer.SetKeyframePose(0, R, T);
  IplImage* picture = cvCreateImage(cvSize(kMeshW, kMeshH), IPL_DEPTH_32F, 1);
  cvSet(picture, cvScalarAll(0.5));
  renderer.SetKeyframeImage(0, picture);
  cvReleaseImage(&picture);
  renderer.SetOutputSize(kMeshW, kMeshH);
  renderer.Prepare();
  EXPECT_TRUE(renderer.GetFlags() & vucKfRenderMesh3D::kTexCoordsValid);
  EXPECT_TRUE(renderer.GetFlags() & vucKfRenderMesh3D::kTextureUploaded);
  EXPECT_EQ(renderer.GetTexture(), nullptr);
  const vucMesh3DTextured& mesh = *renderer.GetMesh();
  const FptProjectionMatrix& keyframe = *renderer.GetKeyframeProjection(0);
  for (uint32_t k = 0; k < mesh.GetNbVertices(); ++k) {
    double v[3], u, w;
    mesh.GetVertex(v, k);
    keyframe.Project(u, w, v[0], v[1], v[2]);
    const float* uv = mesh.GetTexCoords() + 2 * k;
    EXPECT_FLOAT_EQ(uv[0], static_cast<float>(u / kMeshW)) << k;
    EXPECT_FLOAT_EQ(uv[1], static_cast<float>(w / kMeshH)) << k;
  }
}

TEST(KfRenderMesh3D, KeyframeSlotBits) {
  vucKfRenderMesh3D renderer;
  renderer.SetInputNbKeyframeToBeDefined(2);
  EXPECT_EQ(renderer.GetKeyframeCount(), 2u);
  vuIplImagePtr picture = MakeTargetImage(32, 24, 1);
  const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {0, 0, 1};
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_FALSE(renderer.GetFlags() & vucKfRenderMesh3D::kKeyframesComplete);
    renderer.SetKeyframeCamera(i, TestCamera(64, 48, 50.0));
    renderer.SetKeyframePose(i, R, T);
    renderer.SetKeyframeImage(i, picture.get());
  }
  EXPECT_TRUE(renderer.GetFlags() & vucKfRenderMesh3D::kKeyframesComplete);
  EXPECT_DOUBLE_EQ(renderer.GetKeyframeProjection(1)->fx, 25.0);  // fitted to 32 x 24
  renderer.SetKeyframeCamera(1, TestCamera(64, 48, 50.0));  // the image must be set again
  EXPECT_FALSE(renderer.GetFlags() & vucKfRenderMesh3D::kKeyframesComplete);
  renderer.SetKeyframeImage(7, picture.get());  // no such slot: ignored
  renderer.SetInputNbKeyframeToBeDefined(0);
  EXPECT_EQ(renderer.GetKeyframeCount(), 0u);
}

// Slots that cannot be had are reported as a failed allocation check and
// leave the renderer without keyframes.
std::string s_reported;
bool RecordAssertion(const char* problem, const char*, int, const char* function, bool*, bool*) {
  s_reported = std::string(function) + ": " + (problem ? problem : "");
  return false;
}

// A machine short of memory (a huge request is not refused everywhere, nor
// thrown under the sanitizers' allocators).
class ShortOfMemoryRenderer : public vucKfRenderMesh3D {
 protected:
  void MakeKeyframeSlots(unsigned n) override {
    vucKfRenderMesh3D::MakeKeyframeSlots(n / 2);
    throw std::bad_alloc();
  }
};

TEST(KfRenderMesh3D, SlotsThatCannotBeAllocatedAreReported) {
  const vucAssertionHandler saved = AssertionHandler;
  AssertionHandler = &RecordAssertion;
  ShortOfMemoryRenderer renderer;
  renderer.SetInputNbKeyframeToBeDefined(8);
  AssertionHandler = saved;
  EXPECT_EQ(renderer.GetKeyframeCount(), 0u);
  EXPECT_EQ(s_reported,
            "vucKfRenderMesh3D::SetInputNbKeyframeToBeDefined: Allocation Failed -> "
            "vucKfRenderMesh3D: Unable to allocate memory for keyframes projection matrix!");
}

}  // namespace
