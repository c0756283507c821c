/*
 * Checks single keyframes of the tracker: who owns the image, how a description goes in and comes
 * out, how facets, facing points and detected points are filled in, and how saving and mirroring
 * behave. Tests that need geometry set the pose first, because image points are related to the
 * mesh through it. The scenes are built from known numbers, a small pyramid or a tilted printed
 * target, so that the expected normals, plane offsets and positions can be worked out by hand.
 */
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframeFile.h"
#include "tracker/RUD/Tracker/vuRUD_Picking.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"
#include "video/Video/vuImageBuffer.h"
#include "vuTestFiles.h"

namespace {

// Random content makes a copy distinguishable from a blank image. The caller owns the result and
// has to release it with cvReleaseImage.
IplImage* Picture(int width, int height, int channels) {
  IplImage* image = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
  cv::Mat m = cv::cvarrToMat(image);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.0);
  return image;
}

// A keyframe without a mask, or with a mask of another size, gives false, so a true result also
// proves that the mask exists and fits the image. The comparison with value marks the pixels that
// differ, and none may be left.
bool MaskIsAll(const vucRUD_Keyframe& k, int width, int height, int value) {
  const IplImage* mask = k.GetMask() ? k.GetMask()->GetMask() : nullptr;
  if (!mask || mask->width != width || mask->height != height) return false;
  cv::Mat m = cv::cvarrToMat(mask);
  return cv::countNonZero(m != value) == 0;
}

TEST(RUD_Keyframe, ConstructorsOwnTheirImageAndMask) {
  vucRUD_Keyframe working;
  EXPECT_TRUE(working.OwnsImage());
  EXPECT_EQ(working.GetMask(), nullptr);
  EXPECT_TRUE(working.active);
  EXPECT_EQ(working.boundsX, -1);

  vucRUD_Keyframe sized(64, 48);
  ASSERT_NE(sized.GetImage(), nullptr);
  EXPECT_EQ(sized.GetImage()->width, 64);
  EXPECT_TRUE(MaskIsAll(sized, 64, 48, 255));

  IplImage* grey = Picture(64, 48, 1);
  vucRUD_Keyframe copy(64, 48, grey);
  EXPECT_NE(copy.GetImage(), grey);
  EXPECT_EQ(cv::norm(cv::cvarrToMat(copy.GetImage()), cv::cvarrToMat(grey), cv::NORM_INF), 0.0);
  EXPECT_TRUE(MaskIsAll(copy, 64, 48, 255));
  cvReleaseImage(&grey);

  // An outside frame buffer is used, never released.
  vusImageBuffer frame;
  frame.InitEmpty();
  frame.Release();
  ASSERT_TRUE(frame.Create(32, 24));
  {
    // The inner block ends the keyframe's life before the buffer is looked at again, so the checks
    // after it show that the destructor left the buffer's pixels alone. The keyframe starts with a
    // 16 x 16 image of its own and then shows the 32 x 24 frame in its place.
    vucRUD_Keyframe k(16, 16);
    k.SetImage(&frame);
    EXPECT_FALSE(k.OwnsImage());
    EXPECT_EQ(k.GetImage(), frame.image);
  }
  ASSERT_NE(frame.image, nullptr);
  EXPECT_EQ(frame.GetWidth(), 32);
  frame.Release();
}

TEST(RUD_Keyframe, DescriptionInAndOut) {
  vusKeyframeDesc desc;
  IplImage* colour = Picture(80, 60, 3);
  desc.SetImage(colour);
  desc.name = "front";
  desc.active = false;
  desc.SetCamera(TestCamera(80, 60, 90.0).current);
  // A quarter turn about z. With T = (0.1, 0.2, 2) the product R^T T is (0.2, -0.1, 2), which puts
  // the camera centre at (-0.2, 0.1, -2). Using R instead of its transpose would flip the signs of
  // x and y, so the checks tell the two apart.
  const double R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const double T[3] = {0.1, 0.2, 2.0};
  desc.SetRotation(R);
  desc.SetTranslation(T);

  vucRUD_Keyframe k;
  ASSERT_TRUE(k.InitFromDesc(desc));
  EXPECT_EQ(k.kind, VU_KEYFRAME_OFFLINE);
  EXPECT_EQ(k.name, "front");
  EXPECT_FALSE(k.active);
  ASSERT_NE(k.GetImage(), nullptr);
  EXPECT_EQ(k.GetImage()->nChannels, 1);  // the tracker works on grey frames
  EXPECT_TRUE(MaskIsAll(k, 80, 60, 255));
  const FptProjectionMatrix& pose = k.GetPose();
  EXPECT_DOUBLE_EQ(pose.fx, 90.0);
  // Camera centre -R^T T.
  EXPECT_NEAR(pose.C[0], -0.2, 1e-12);
  EXPECT_NEAR(pose.C[1], 0.1, 1e-12);
  EXPECT_NEAR(pose.C[2], -2.0, 1e-12);

  // Name, active flag and pose change after the import, so the export further down has to read the
  // keyframe's present state and not the description it came from.
  k.name = "renamed";
  k.active = true;
  const double T2[3] = {0.0, 0.0, 3.0};
  vusCameraParameters camera;
  camera.SetCurrent(TestCamera(160, 120, 180.0).current);
  // The focal length scales with the width: 180 * 80 / 160 = 90. The rotation about z leaves (0,
  // 0, 3) as it is, so the centre's z becomes -3.
  k.SetPose(camera, R, T2);  // camera fitted to the 80 x 60 image
  EXPECT_DOUBLE_EQ(k.GetPose().fx, 90.0);
  EXPECT_EQ(k.GetPose().width, 80);
  EXPECT_NEAR(k.GetPose().C[2], -3.0, 1e-12);

  vusKeyframeDesc out;
  k.ExportDesc(out);
  EXPECT_EQ(out.name, "renamed");
  EXPECT_TRUE(out.active);
  EXPECT_DOUBLE_EQ(out.translation[2], 3.0);
  EXPECT_DOUBLE_EQ(out.rotation[1], -1.0);
  EXPECT_DOUBLE_EQ(out.camera.fx, 90.0);
  ASSERT_NE(out.GetImage(), nullptr);
  EXPECT_NE(out.GetImage(), k.GetImage());
  cvReleaseImage(&colour);

  vusKeyframeDesc empty;
  vucRUD_Keyframe none;
  EXPECT_FALSE(none.InitFromDesc(empty));
}

TEST(RUD_Keyframe, FacetsOfPointsOnAPyramid) {
  // A square pyramid over the plane z = 0 with its apex towards the camera.
  vucMesh3D mesh(5, 4, 0);
  mesh.SetVertex(0, -0.1, -0.1, 0.0);
  mesh.SetVertex(1, 0.1, -0.1, 0.0);
  mesh.SetVertex(2, 0.1, 0.1, 0.0);
  mesh.SetVertex(3, -0.1, 0.1, 0.0);
  mesh.SetVertex(4, 0.0, 0.0, -0.1);
  // Side i joins the base corners i and i + 1 with the apex, vertex 4. The modulo closes the ring:
  // side 3 uses corners 3 and 0. The base itself gets no triangle.
  for (int32_t i = 0; i < 4; ++i) mesh.SetTriangle(static_cast<uint32_t>(i), i, (i + 1) % 4, 4);

  vucRUD_Keyframe k(160, 120);
  vusCameraParameters camera;
  camera.SetCurrent(TestCamera(160, 120, 200.0).current);
  const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double T[3] = {0.0, 0.0, 1.0};
  k.SetPose(camera, R, T);
  vucRUD_FeaturePointTable& table = k.GetPoints();
  // One point over each side face, one beside the model.
  const double X[][2] = {{0.0, -0.06}, {0.06, 0.0}, {0.0, 0.06}, {-0.06, 0.0}, {0.3, 0.0}};
  table.SetCount(5);
  for (int i = 0; i < 5; ++i) {
    // Depth of the pyramid's surface under (x, y): z = -0.1 (1 - max(|x|, |y|) / 0.1).
    const double z = std::fabs(X[i][0]) < 0.1 && std::fabs(X[i][1]) < 0.1
                         ? -0.1 * (1.0 - std::max(std::fabs(X[i][0]), std::fabs(X[i][1])) / 0.1)
                         : 0.0;
    // Facets are looked up from image positions, so every point is projected from the surface
    // itself. Point 0 at (0, -0.06) has z = -0.1 * (1 - 0.6) = -0.04. The fifth, at x = 0.3, lies
    // outside the base and is projected from z = 0.
    k.GetPose().Project(table[i].u, table[i].v, X[i][0], X[i][1], z);
    table[i].valid = 1;
  }
  vucRUD_Picking picking;
  k.ComputeFacets(picking, mesh, false, true);
  // The sides rise 0.1 over a run of 0.1, a slope of 45 degrees, so a unit normal has two
  // components of size 1 / sqrt(2).
  const double s = 1.0 / std::sqrt(2.0);
  const double expected[4][3] = {{0, -s, -s}, {s, 0, -s}, {0, s, -s}, {-s, 0, -s}};  // outward
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Triangle i runs (corner i, corner i + 1, apex); the winding sets the sign.
    const double dot = table[i].normal[0] * expected[i][0] + table[i].normal[1] * expected[i][1] +
                       table[i].normal[2] * expected[i][2];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9);
    // Every vertex of the facet lies on the plane n . X + d = 0.
    const double apex = table[i].normal[2] * -0.1 + table[i].planeOffset;
    EXPECT_NEAR(apex, 0.0, 1e-9);
  }
  // A point that meets no facet is marked in the first component of its normal, so that component
  // has to be tested before the normal is used.
  EXPECT_EQ(table[4].normal[0], VU_KEYFRAME_NO_FACET);
}

// The sign of a normal does not count: 180 degrees is treated as 0 and 136 as 44, while 100 is
// treated as 80 and refused by the limit of 45. Validity is a condition of its own, as the row at
// 10 degrees shows.
TEST(RUD_Keyframe, SelectFacingPointsByAngle) {
  vucRUD_FeaturePointTable source;
  const struct {
    double angle;  ///< between the normal and the view direction, degrees
    bool valid;
    bool selected;
  } cases[] = {{0, true, true},    {44, true, true},  {46, true, false}, {180, true, true},
               {10, false, false}, {136, true, true}, {100, true, false}};
  const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
  source.SetCount(count);
  for (int i = 0; i < count; ++i) {
    const double a = cases[i].angle * M_PI / 180.0;
    source[i].normal[0] = std::sin(a);
    source[i].normal[2] = std::cos(a);
    source[i].valid = cases[i].valid;
    // u carries the index in the source table, which lets the loop at the end check that the
    // chosen points are packed from 0 on in their source order: 0, 1, 3, 5.
    source[i].u = i;
  }
  vucRUD_Keyframe k;
  const double d[3] = {0.0, 0.0, 1.0};
  k.SelectFacingPoints(source, 45.0, d);
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (cases[i].selected) {
      ASSERT_LT(n, k.GetPoints().GetCount());
      EXPECT_EQ(k.GetPoints()[n++].u, i);
    }
  EXPECT_EQ(k.GetPoints().GetCount(), n);
}

TEST(RUD_Keyframe, PointsOfAPlanarTarget) {
  // A keyframe showing a printed target of 0.4 x 0.3, tilted.
  constexpr int kW = 320, kH = 240;
  vuIplImagePtr target = MakeTargetImage(400, 300, 1);
  double R[9];
  TestRotation(0.25, -0.2, 0.05, R);
  const double T[3] = {0.0, 0.0, 0.8};
  vucKfRenderPlaneCPU view;
  view.SetCamera(TestCamera(kW, kH, 360.0));
  view.SetOutputSize(kW, kH);
  view.SetPose(R, T);
  view.SetFrontalKeyframe(target.get(), 0.4, 0.3);
  view.Render(true);

  vucRUD_Keyframe k(kW, kH, view.GetRenderedImage());
  // This has to be the camera and pose of the render. With any other, points detected in the
  // picture would be placed at wrong positions on the model.
  k.SetPose(TestCamera(kW, kH, 360.0), R, T);
  vusRUD_InterestPointsRecord record;
  vucRUD_InterestPointDetector detector;
  ASSERT_TRUE(detector.Configure(record, kW, kH));
  std::unique_ptr<vucMesh3D> plane = CreatePlaneMesh(0.4, 0.3, 10, 10);
  vucRUD_Picking picking;

  // Only the right half of the frame may give points.
  IplImage* half = cvCreateImage(cvSize(kW, kH), IPL_DEPTH_8U, 1);
  cv::Mat m = cv::cvarrToMat(half);
  m.setTo(0);
  m(cv::Rect(kW / 2, 0, kW / 2, kH)).setTo(255);
  EXPECT_TRUE(k.ComputePoints(detector, *plane, picking, half, false, true));
  cvReleaseImage(&half);

  const vucRUD_FeaturePointTable& points = k.GetPoints();
  ASSERT_GT(points.GetCount(), 10);
  for (int i = 0; i < points.GetCount(); ++i) {
    const vucRUD_FeaturePoint& p = points[i];
    ASSERT_TRUE(p.valid);
    // The mask opens at column 160; one pixel of slack is left for the detected positions.
    EXPECT_GE(p.u, kW / 2 - 1);
    EXPECT_NEAR(p.Z, 0.0, 1e-9);  // on the target plane
    double u, v;
    k.GetPose().Project(u, v, p.X, p.Y, p.Z);
    EXPECT_NEAR(u, p.u, 1e-6);
    EXPECT_NEAR(v, p.v, 1e-6);
    EXPECT_NEAR(std::fabs(p.normal[2]), 1.0, 1e-9);
    EXPECT_NEAR(p.planeOffset, 0.0, 1e-9);
  }
}

TEST(RUD_Keyframe, SavedFileReadsBackAndFlipTwiceRestores) {
  constexpr int kW = 160, kH = 120;
  vuIplImagePtr picture = MakeTargetImage(kW, kH, 1);
  vucRUD_Keyframe k(kW, kH, picture.get());
  double R[9];
  TestRotation(0.3, 0.2, -0.1, R);
  const double T[3] = {0.01, -0.02, 0.9};
  k.SetPose(TestCamera(kW, kH, 200.0), R, T);

  const vuTest::ScratchFolder scratch;
  const std::string& folder = scratch.Path();
  ASSERT_TRUE(k.Save("front.kf", "front.bmp", folder));
  FptProjectionMatrix read;
  IplImage* image = nullptr;
  // Folder and file name are joined as they are, so the scratch path has to end with its
  // separator.
  ASSERT_TRUE(ReadKeyframeFile(read, folder + "front.kf", image));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(read.R[i], R[i], 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(read.T[i], T[i], 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(read.C[i], k.GetPose().C[i], 1e-6);
  EXPECT_EQ(read.name, "Unused");
  ASSERT_NE(image, nullptr);
  cvReleaseImage(&image);

  const cv::Mat before = cv::cvarrToMat(k.GetImage()).clone();
  for (bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
    // Mirroring changes picture and pose together. Moving pixels loses nothing, so the picture
    // must come back exactly after the second call, while the pose is recomputed and gets a
    // tolerance. Each direction ends where it began, which lets the second pass reuse the same
    // reference picture and pose.
    ASSERT_TRUE(k.Flip(horizontal, 0.4, 0.3));
    EXPECT_GT(cv::norm(cv::cvarrToMat(k.GetImage()), before, cv::NORM_INF), 0.0);
    ASSERT_TRUE(k.Flip(horizontal, 0.4, 0.3));
    EXPECT_EQ(cv::norm(cv::cvarrToMat(k.GetImage()), before, cv::NORM_INF), 0.0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(k.GetPose().R[i], R[i], 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(k.GetPose().T[i], T[i], 1e-6);
  }
}

}  // namespace
