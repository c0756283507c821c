#include "tracker/RUD/Tracker/vuRUD_Picking.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"

namespace {

constexpr int kPickW = 160, kPickH = 120;

FptProjectionMatrix PickingPose() {
  FptProjectionMatrix p;
  p.fx = p.fy = 300.0;
  p.cx = kPickW / 2.0 + 1.5;
  p.cy = kPickH / 2.0 - 2.0;
  p.width = kPickW;
  p.height = kPickH;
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
  const FptProjectionMatrix pose = PickingPose();
  std::unique_ptr<vucVoxelOBBTreeMesh> tree = LoadOrCreateVoxelOBBTreeMesh(nullptr, &mesh, 1);
  ASSERT_NE(tree, nullptr);
  int hits = 0;
  for (int v = 1; v < kPickH; v += 4)
    for (int u = 1; u < kPickW; u += 4) {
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

/// The test box with its faces turned outwards (the index picture culls
/// faces turned away from the camera).
vucMesh3D OutwardBoxMesh() {
  vucMesh3D mesh = TestBoxMesh(vuMesh3D_FaceNormals);
  for (uint32_t t = 0; t < mesh.GetNbTriangles(); ++t) {
    int32_t i, j, k;
    mesh.GetTriangle(t, i, j, k);
    mesh.SetTriangle(t, i, k, j);
  }
  mesh.ComputeFaceNormals();
  return mesh;
}

TEST(RUD_Picking, IndexPictureAgreesWithTheRayCast) {
  vuGLTestContext gl(kPickW, kPickH);
  VU_REQUIRE_GL(gl);
  vucMesh3D mesh = OutwardBoxMesh();
  const FptProjectionMatrix pose = PickingPose();
  vucRUD_Picking picking;
  EXPECT_FALSE(picking.HasIndexPicture());
  picking.RenderMeshTriangleIds(mesh, pose);
  ASSERT_TRUE(picking.HasIndexPicture());
  int agree = 0, covered = 0, total = 0;
  for (int v = 2; v < kPickH; v += 3)
    for (int u = 2; u < kPickW; u += 3) {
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
  EXPECT_EQ(picking.PickTriangle(kPickW, 0), -1);
  EXPECT_EQ(picking.PickTriangle(0, 0), -1);
}

/// A camera looking down +z from the origin at a 640 x 480 view.
FptProjectionMatrix FrontCamera() {
  FptProjectionMatrix p;
  p.fx = p.fy = 500.0;
  p.cx = 320.0;
  p.cy = 240.0;
  p.width = 640;
  p.height = 480;
  const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {0, 0, 0};
  p.SetPose(R, T);
  return p;
}

TEST(RUD_Picking, TopLeftPixelReadsTheTriangleAtTheTopLeftOfTheView) {
  vuGLTestContext gl(640, 480);
  VU_REQUIRE_GL(gl);
  // At depth 1 the view spans x in [-0.64, 0.64], y in [-0.48, 0.48] (y down).
  // Triangle 0 covers the top-left corner, triangle 1 the bottom-right one;
  // both wound both ways so that either face shows.
  vucMesh3D mesh(6, 4, vuMesh3D_FaceNormals);
  mesh.SetVertex(0, -0.8, -0.6, 1.0);
  mesh.SetVertex(1, -0.3, -0.6, 1.0);
  mesh.SetVertex(2, -0.8, -0.2, 1.0);
  mesh.SetVertex(3, 0.8, 0.6, 1.0);
  mesh.SetVertex(4, 0.3, 0.6, 1.0);
  mesh.SetVertex(5, 0.8, 0.2, 1.0);
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.SetTriangle(1, 3, 4, 5);
  mesh.SetTriangle(2, 0, 2, 1);
  mesh.SetTriangle(3, 3, 5, 4);
  mesh.ComputeFaceNormals();
  const FptProjectionMatrix pose = FrontCamera();
  vucRUD_Picking picking;
  picking.RenderMeshTriangleIds(mesh, pose);
  ASSERT_TRUE(picking.HasIndexPicture());

  struct Case {
    int u, v, triangle;
  };
  const Case cases[] = {{0, 0, 0}, {639, 479, 1}, {320, 240, -1}, {0, 479, -1}, {639, 0, -1}};
  for (const Case& c : cases) {
    const int t = picking.PickTriangle(c.u, c.v);
    // Either winding of a corner triangle may be the one drawn last.
    EXPECT_EQ(t < 0 ? -1 : t % 2, c.triangle) << c.u << "," << c.v;
  }

  double a[3] = {7, 7, 7}, b[3], c[3];
  const int t = picking.PickTriangleVertices(0, 0, mesh, a, b, c);
  ASSERT_GE(t, 0);
  EXPECT_DOUBLE_EQ(a[0], -0.8);
  EXPECT_DOUBLE_EQ(a[1], -0.6);
  a[0] = 7;
  EXPECT_EQ(picking.PickTriangleVertices(320, 240, mesh, a, b, c), -1);
  EXPECT_EQ(a[0], 7);  // unwritten
  // A picture of another mesh may name triangles this one does not have.
  vucMesh3D small(3, 1, vuMesh3D_FaceNormals);
  for (uint32_t i = 0; i < 3; ++i) small.SetVertex(i, 0, 0, i);
  small.SetTriangle(0, 0, 1, 2);
  EXPECT_EQ(picking.PickTriangleVertices(639, 479, small, a, b, c), -1);

  double point[3];
  EXPECT_EQ(picking.PickMeshPoint(point, 10.0, 10.0, mesh, pose, true, true) % 2, 0);
  EXPECT_NEAR(point[2], 1.0, 1e-9);
  EXPECT_NEAR(point[0], (10.0 - 320.0) / 500.0, 1e-9);
}

/// Triangle 0 of a mesh: a large triangle across the camera axis at depth z,
/// containing the view rays of pixels near the centre of FrontCamera's view;
/// triangle 1 the same wound the other way.
vucMesh3D FacingTriangle(double z) {
  const double s = 1.0 + std::fabs(z);
  vucMesh3D mesh(3, 2, vuMesh3D_FaceNormals);
  mesh.SetVertex(0, -s, -s, z);
  mesh.SetVertex(1, 3 * s, -s, z);
  mesh.SetVertex(2, -s, 3 * s, z);
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.SetTriangle(1, 0, 2, 1);
  mesh.ComputeFaceNormals();
  return mesh;
}

TEST(RUD_Picking, CastTakesHitsFromTheCameraCentreOnAndNearestOnlyWithinReach) {
  const FptProjectionMatrix pose = FrontCamera();
  const double u = 330.0, v = 250.0;
  struct Case {
    double z;
    bool nearest;
    int triangle;
  };
  const Case cases[] = {
      {0.0, true, 0},        {0.0, false, 0},       // the camera centre lies on the triangle
      {-1.0, true, -1},      {-1.0, false, -1},     // behind the camera
      {99000.0, true, 0},    {99000.0, false, 0},
      {150000.0, true, -1},  {150000.0, false, 0},  // beyond the nearest search's reach
  };
  for (const Case& c : cases) {
    vucMesh3D mesh = FacingTriangle(c.z);
    double point[3] = {7, 7, 7};
    EXPECT_EQ(PickMeshPointCPU(point, u, v, mesh, pose, nullptr, c.nearest), c.triangle)
        << c.z << " " << c.nearest;
    EXPECT_NEAR(point[2], c.triangle < 0 ? 7.0 : c.z, 1e-6 * (1.0 + c.z)) << c.z;
  }
}

TEST(RUD_Picking, TreeCastEndsJustPastTheMeshBoundingSphere) {
  // Ten plates off the view ray (20 triangles) and, in the tree only, one
  // plate across the ray behind them.
  auto build = [](uint32_t plates, double farZ, bool withFar) {
    const uint32_t n = plates + (withFar ? 1 : 0);
    vucMesh3D mesh(4 * n, 2 * n, vuMesh3D_FaceNormals);
    for (uint32_t k = 0; k < n; ++k) {
      const bool far = k == plates;
      const double z = far ? farZ : 3.0 - 0.1 * k, x = far ? 0.0 : 5.0;
      mesh.SetVertex(4 * k + 0, x - 0.2, -0.2, z);
      mesh.SetVertex(4 * k + 1, x + 0.2, -0.2, z);
      mesh.SetVertex(4 * k + 2, x + 0.2, 0.2, z);
      mesh.SetVertex(4 * k + 3, x - 0.2, 0.2, z);
      mesh.SetTriangle(2 * k, 4 * k, 4 * k + 1, 4 * k + 2);
      mesh.SetTriangle(2 * k + 1, 4 * k, 4 * k + 2, 4 * k + 3);
    }
    mesh.ComputeFaceNormals();
    return mesh;
  };
  const FptProjectionMatrix pose = FrontCamera();
  // Picked mesh: box centre (5, 0, 2.55), radius 0.53; along the ray of
  // pixel (335, 250) the segment ends 1.1 x (2.70 + 0.53) = 3.55 from the camera.
  vucMesh3D mesh = build(10, 0.0, false);
  struct Case {
    double farZ;
    int triangle;
  };
  for (const Case& c : {Case{3.3, 20}, Case{5.0, -1}}) {
    vucMesh3D withFar = build(10, c.farZ, true);
    std::unique_ptr<vucVoxelOBBTreeMesh> tree = LoadOrCreateVoxelOBBTreeMesh(nullptr, &withFar, 1);
    ASSERT_NE(tree, nullptr);
    double point[3];
    EXPECT_EQ(PickMeshPointCPU(point, 335.0, 250.0, mesh, pose, tree.get(), true), c.triangle)
        << c.farZ;
  }
}

TEST(RUD_Picking, IndexPictureIsClippedToFixedDepthPlanes) {
  vuGLTestContext gl(640, 480);
  VU_REQUIRE_GL(gl);
  const FptProjectionMatrix pose = FrontCamera();
  struct Case {
    double z;
    bool drawn;
  };
  const Case cases[] = {{0.05, false}, {0.5, true}, {790.0, true}, {900.0, false}};
  for (const Case& c : cases) {
    vucMesh3D mesh = FacingTriangle(c.z);
    vucRUD_Picking picking;
    picking.RenderMeshTriangleIds(mesh, pose);
    ASSERT_TRUE(picking.HasIndexPicture());
    EXPECT_EQ(picking.PickTriangle(330, 250) >= 0, c.drawn) << c.z;
  }
}

TEST(RUD_Picking, IndexPictureShowsOnlyFacesTurnedToTheCameraAndLeavesLightingOn) {
  vuGLTestContext gl(640, 480);
  VU_REQUIRE_GL(gl);
  // A texture of one dark texel left on in the caller's context, as a
  // textured VRML shape leaves it: drawn, it would tint every index colour.
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLubyte texel[4] = {40, 90, 10, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const FptProjectionMatrix pose = FrontCamera();
  const vucMesh3D both = FacingTriangle(1.0);
  struct Case {
    uint32_t triangle;  // of FacingTriangle: 0 faces away, 1 faces the camera
    int picked;
  };
  for (const Case& c : {Case{0, -1}, Case{1, 0}}) {
    // The caller's state: the render's own settings stay after it.
    glDisable(GL_LIGHTING);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDepthFunc(GL_GREATER);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    vucMesh3D mesh(3, 1, vuMesh3D_FaceNormals);
    for (uint32_t i = 0; i < 3; ++i) {
      double p[3];
      both.GetVertex(p, i);
      mesh.SetVertex(i, p[0], p[1], p[2]);
    }
    int32_t i, j, k;
    both.GetTriangle(c.triangle, i, j, k);
    mesh.SetTriangle(0, i, j, k);
    mesh.ComputeFaceNormals();
    vucRUD_Picking picking;
    picking.RenderMeshTriangleIds(mesh, pose);
    ASSERT_TRUE(picking.HasIndexPicture());
    EXPECT_EQ(picking.PickTriangle(330, 250), c.picked) << c.triangle;
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LEQUAL);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << "given back";
  }
  glDeleteTextures(1, &texture);
}

// The index picture samples each pixel at its centre: pixel x covers the
// image points x to x + 1, and a pick reads the pixel of its point truncated.
TEST(RUD_Picking, BufferPickReadsThePixelOfTheTruncatedPointAndNeedsThePicture) {
  vuGLTestContext gl(640, 480);
  VU_REQUIRE_GL(gl);
  const FptProjectionMatrix pose = FrontCamera();
  // One triangle at depth 1 facing the camera, its right edge at u = 100.7.
  const double edge = (100.7 - 320.0) / 500.0;
  vucMesh3D mesh(3, 1, vuMesh3D_FaceNormals);
  mesh.SetVertex(0, -1.0, -1.0, 1.0);
  mesh.SetVertex(1, edge, 1.0, 1.0);
  mesh.SetVertex(2, edge, -1.0, 1.0);
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.ComputeFaceNormals();
  vucRUD_Picking picking;
  double point[3] = {7, 7, 7};
  EXPECT_EQ(picking.PickMeshPoint(point, 50.0, 240.0, mesh, pose, true, true), -1)
      << "no picture: nothing is picked from the buffer";
  EXPECT_EQ(point[0], 7.0);
  EXPECT_EQ(picking.PickMeshPoint(point, 50.0, 240.0, mesh, pose, false, true), 0);

  picking.RenderMeshTriangleIds(mesh, pose);
  EXPECT_EQ(picking.PickTriangle(100, 240), 0);  // centre 100.5
  EXPECT_EQ(picking.PickTriangle(101, 240), -1);  // centre 101.5
  struct Case {
    double u;
    int triangle;
  };
  for (const Case& c : {Case{100.6, 0}, Case{100.9, -1}, Case{101.2, -1}, Case{-0.5, 0},
                        Case{-1.0, -1}, Case{640.0, -1}}) {
    point[0] = 7;
    EXPECT_EQ(picking.PickMeshPoint(point, c.u, 240.0, mesh, pose, true, true), c.triangle) << c.u;
    EXPECT_NEAR(point[0], c.triangle < 0 ? 7.0 : (c.u - 320.0) / 500.0, 1e-9) << c.u;
  }

  // A render that cannot be made (no size) leaves no picture behind.
  FptProjectionMatrix sizeless = pose;
  sizeless.width = sizeless.height = 0;
  picking.RenderMeshTriangleIds(mesh, sizeless);
  EXPECT_FALSE(picking.HasIndexPicture());
  EXPECT_EQ(picking.PickMeshPoint(point, 50.0, 240.0, mesh, pose, true, true), -1);
}

TEST(RUD_Picking, SmallMeshesAreCastInIndexOrderEvenWithATree) {
  // Square plates stacked along the camera axis, the farthest first.
  auto plates = [](uint32_t count) {
    vucMesh3D mesh(4 * count, 2 * count, vuMesh3D_FaceNormals);
    for (uint32_t k = 0; k < count; ++k) {
      const double z = 3.0 - 0.1 * k;
      mesh.SetVertex(4 * k + 0, -0.2, -0.2, z);
      mesh.SetVertex(4 * k + 1, 0.2, -0.2, z);
      mesh.SetVertex(4 * k + 2, 0.2, 0.2, z);
      mesh.SetVertex(4 * k + 3, -0.2, 0.2, z);
      mesh.SetTriangle(2 * k, 4 * k, 4 * k + 1, 4 * k + 2);
      mesh.SetTriangle(2 * k + 1, 4 * k, 4 * k + 2, 4 * k + 3);
    }
    mesh.ComputeFaceNormals();
    return mesh;
  };
  const FptProjectionMatrix pose = FrontCamera();
  const double u = 330.0, v = 250.0;  // inside triangle 0 of every plate
  const vucMesh3D nineteen = plates(10);
  // 19 triangles: the 10 plates less the last triangle of the nearest one.
  vucMesh3D mesh(40, 19, vuMesh3D_FaceNormals);
  for (uint32_t i = 0; i < 40; ++i) {
    double p[3];
    nineteen.GetVertex(p, i);
    mesh.SetVertex(i, p[0], p[1], p[2]);
  }
  for (uint32_t t = 0; t < 19; ++t) {
    int32_t i, j, k;
    nineteen.GetTriangle(t, i, j, k);
    mesh.SetTriangle(t, i, j, k);
  }
  mesh.ComputeFaceNormals();
  std::unique_ptr<vucVoxelOBBTreeMesh> tree = LoadOrCreateVoxelOBBTreeMesh(nullptr, &mesh, 1);
  ASSERT_NE(tree, nullptr);
  double point[3];
  EXPECT_EQ(PickMeshPointCPU(point, u, v, mesh, pose, tree.get(), false), 0);
  EXPECT_NEAR(point[2], 3.0, 1e-9);
  EXPECT_EQ(PickMeshPointCPU(point, u, v, mesh, pose, tree.get(), true), 18);
  EXPECT_NEAR(point[2], 2.1, 1e-9);

  // From 20 triangles on the tree answers; the nearest hit is the same.
  vucMesh3D twenty = plates(10);
  std::unique_ptr<vucVoxelOBBTreeMesh> tree20 = LoadOrCreateVoxelOBBTreeMesh(nullptr, &twenty, 1);
  ASSERT_NE(tree20, nullptr);
  EXPECT_EQ(PickMeshPointCPU(point, u, v, twenty, pose, tree20.get(), true), 18);
  EXPECT_NEAR(point[2], 2.1, 1e-9);
}

}  // namespace

namespace {

// Triangle numbers run up to the 24 bits the picture reads; the triangles
// past them are drawn as background (a pick finds none) rather than in the
// colour of the triangle their low bits would name.
TEST(RUD_Picking, TriangleColoursNumberTwentyFourBitsAndNoMore) {
  struct Case {
    uint32_t triangle, colour;
  };
  for (const Case& c : {Case{0, 1}, Case{254, 255}, Case{255, 0x100}, Case{0xFFFFFD, 0xFFFFFE},
                        Case{0xFFFFFE, 0xFFFFFF}, Case{0xFFFFFF, 0}, Case{0x1000000, 0},
                        Case{0x1000005, 0}, Case{0xFFFFFFFF, 0}})
    EXPECT_EQ(c.colour, PickingTriangleColour(c.triangle)) << c.triangle;
}

}  // namespace

namespace {

uint32_t ElementValue(const uint8_t* buffer, size_t element) {
  const uint8_t* e = buffer + 4 * element;
  return e[0] | (e[1] << 8) | (e[2] << 16) | (static_cast<uint32_t>(e[3]) << 24);
}

// One process-wide buffer, allocated once, holds the picture bottom row
// first; once freed, pickers fall back on a buffer sized to their view, as
// they do for a view larger than the process-wide one.
TEST(RUD_Picking, ProcessBufferHoldsTheIndexPictureUntilFreed) {
  vuGLTestContext gl(640, 480);
  VU_REQUIRE_GL(gl);
  ASSERT_EQ(PickingBuffer(), nullptr);
  AllocPickingBuffer();
  uint8_t* buffer = PickingBuffer();
  ASSERT_NE(buffer, nullptr);
  AllocPickingBuffer();
  EXPECT_EQ(PickingBuffer(), buffer) << "a later call keeps the block";

  const FptProjectionMatrix pose = FrontCamera();
  // One small triangle at depth 1 facing the camera, its right angle on the
  // camera axis: pixel (330, 250) on it, the view's corners off it.
  vucMesh3D mesh(3, 1, vuMesh3D_FaceNormals);
  mesh.SetVertex(0, 0.0, 0.0, 1.0);
  mesh.SetVertex(1, 0.0, 0.3, 1.0);
  mesh.SetVertex(2, 0.3, 0.0, 1.0);
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.ComputeFaceNormals();
  vucMesh3D drawn = mesh;
  vucRUD_Picking picking;
  picking.RenderMeshTriangleIds(drawn, pose);
  ASSERT_TRUE(picking.HasIndexPicture());
  EXPECT_TRUE(picking.UsesProcessBuffer());
  // Pixel (330, 250) from the top is element 330 + (480 - 250 - 1) x 640.
  const size_t element = 330 + 229 * 640;
  EXPECT_EQ(ElementValue(buffer, element) & 0xFFFFFFu, 1u) << "triangle 0 + 1, red lowest";
  EXPECT_EQ(ElementValue(buffer, 0), 0u) << "background (the bottom-left pixel)";
  EXPECT_EQ(picking.PickTriangle(0, 479), -1);
  EXPECT_EQ(ElementValue(buffer, element), 1u) << "the whole value i + 1, alpha its highest byte";
  EXPECT_EQ(picking.PickTriangle(330, 250), 0);
  EXPECT_EQ(ElementValue(buffer, element), 1u) << "alpha byte cleared";
  EXPECT_EQ(picking.PickTriangle(330, 250), 0) << "same answer after the trace";
  double a[3], b[3], c[3], point[3] = {7, 7, 7};
  EXPECT_EQ(picking.PickTriangleVertices(330, 250, mesh, a, b, c), 0);
  EXPECT_DOUBLE_EQ(c[0], 0.3);
  EXPECT_EQ(picking.PickMeshPoint(point, 330.25, 250.5, drawn, pose, true, true), 0);
  EXPECT_NEAR(point[0], 10.25 / 500.0, 1e-9);
  EXPECT_NEAR(point[1], 10.5 / 500.0, 1e-9);
  EXPECT_NEAR(point[2], 1.0, 1e-9);

  FreePickingBuffer();
  EXPECT_EQ(PickingBuffer(), nullptr);
  EXPECT_FALSE(picking.HasIndexPicture()) << "the picture went with the buffer";
  point[0] = 7;
  EXPECT_EQ(picking.PickMeshPoint(point, 330.25, 250.5, drawn, pose, true, true), -1);
  EXPECT_EQ(point[0], 7.0);
  picking.RenderMeshTriangleIds(drawn, pose);
  ASSERT_TRUE(picking.HasIndexPicture());
  EXPECT_FALSE(picking.UsesProcessBuffer());
  EXPECT_EQ(picking.PickMeshPoint(point, 330.25, 250.5, drawn, pose, true, true), 0);
  EXPECT_NEAR(point[0], 10.25 / 500.0, 1e-9);
  FreePickingBuffer();  // nothing to free

  // A view of more pixels than the process-wide buffer holds gets its own.
  AllocPickingBuffer();
  FptProjectionMatrix large = pose;
  large.width = 2001;
  large.height = 2000;
  picking.RenderMeshTriangleIds(drawn, large);
  EXPECT_TRUE(picking.HasIndexPicture());
  EXPECT_FALSE(picking.UsesProcessBuffer());
  large.width = 2000;
  picking.RenderMeshTriangleIds(drawn, large);
  EXPECT_TRUE(picking.UsesProcessBuffer());
  FreePickingBuffer();
}

}  // namespace
