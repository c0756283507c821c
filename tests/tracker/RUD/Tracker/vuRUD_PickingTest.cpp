#include "tracker/RUD/Tracker/vuRUD_Picking.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"

namespace {

constexpr int kW = 160, kH = 120;

FptProjectionMatrix Pose() {
  FptProjectionMatrix p;
  p.fx = p.fy = 300.0;
  p.cx = kW / 2.0 + 1.5;
  p.cy = kH / 2.0 - 2.0;
  p.width = kW;
  p.height = kH;
  cv::Mat r;
  cv::Rodrigues(cv::Vec3d(0.5, -0.6, 0.2), r);
  double R[9];
  for (int i = 0; i < 9; ++i) R[i] = r.at<double>(i / 3, i % 3);
  const double T[3] = {0.01, -0.005, 0.6};
  p.SetPose(R, T);
  return p;
}

/// Where the view ray of pixel (u, v) enters the box (slab test), false when it misses.
bool EnterBox(const FptProjectionMatrix& p, double u, double v, double hit[3]) {
  // Camera centre and ray direction in object coordinates, from the pose alone.
  const cv::Matx33d R(p.R);
  const cv::Vec3d T(p.T[0], p.T[1], p.T[2]);
  const cv::Vec3d origin = -(R.t() * T);
  const cv::Vec3d direction = R.t() * cv::Vec3d((u - p.cx) / p.fx, (v - p.cy) / p.fy, 1.0);
  const double half[3] = {0.1, 0.08, 0.05};
  double t0 = 0.0, t1 = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double a = (-half[i] - origin[i]) / direction[i], b = (half[i] - origin[i]) / direction[i];
    t0 = std::max(t0, std::min(a, b));
    t1 = std::min(t1, std::max(a, b));
  }
  if (t0 >= t1) return false;
  for (int i = 0; i < 3; ++i) hit[i] = origin[i] + t0 * direction[i];
  return true;
}

TEST(RUD_Picking, CpuCastFindsWhereTheRayEntersTheModel) {
  vucMesh3D mesh = TestBoxMesh(vuMesh3D_FaceNormals);
  const FptProjectionMatrix pose = Pose();
  std::unique_ptr<vucVoxelOBBTreeMesh> tree = LoadOrCreateVoxelOBBTreeMesh(nullptr, &mesh, 1);
  ASSERT_NE(tree, nullptr);
  int hits = 0;
  for (int v = 1; v < kH; v += 4)
    for (int u = 1; u < kW; u += 4) {
      double expected[3];
      const bool inside = EnterBox(pose, u + 0.25, v + 0.25, expected);
      hits += inside;
      for (vucVoxelOBBTreeMesh* voxels : {static_cast<vucVoxelOBBTreeMesh*>(nullptr), tree.get()}) {
        double point[3];
        const int t = PickMeshPointCPU(point, u + 0.25, v + 0.25, mesh, pose, voxels, true);
        ASSERT_EQ(t >= 0, inside) << u << "," << v;
        if (!inside) continue;
        ASSERT_LT(static_cast<uint32_t>(t), mesh.GetNbTriangles());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(point[i], expected[i], 1e-6);
      }
    }
  EXPECT_GT(hits, 50);
  double point[3];
  FptProjectionMatrix noCamera;
  EXPECT_EQ(PickMeshPointCPU(point, 80, 60, mesh, noCamera, nullptr, true), -1);
  EXPECT_EQ(PickMeshPointFlow(point, 80, 60, pose, nullptr, nullptr, 1), -1);
}

TEST(RUD_Picking, IndexPictureAgreesWithTheRayCast) {
  vuGLTestContext gl(kW, kH);
  VU_REQUIRE_GL(gl);
  vucMesh3D mesh = TestBoxMesh(vuMesh3D_FaceNormals);
  const FptProjectionMatrix pose = Pose();
  vucRUD_Picking picking;
  EXPECT_FALSE(picking.HasIndexPicture());
  picking.RenderMeshTriangleIds(mesh, pose);
  ASSERT_TRUE(picking.HasIndexPicture());
  int agree = 0, covered = 0, total = 0;
  for (int v = 2; v < kH; v += 3)
    for (int u = 2; u < kW; u += 3) {
      double a[3], b[3];
      const int gpu = picking.PickMeshPoint(a, u, v, mesh, pose, true, true);
      const int cpu = picking.PickMeshPoint(b, u, v, mesh, pose, false, true);
      ++total;
      if (cpu >= 0) ++covered;
      if (gpu == cpu) {
        ++agree;
        if (gpu >= 0) {
          for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6);
        }
      }
    }
  EXPECT_GT(covered, total / 10);
  // Only pixels on triangle edges may differ.
  EXPECT_GE(agree, total - total / 20);
  EXPECT_EQ(picking.PickTriangle(-1, 0), -1);
  EXPECT_EQ(picking.PickTriangle(kW, 0), -1);
  EXPECT_EQ(picking.PickTriangle(0, 0), -1);
}

}  // namespace
