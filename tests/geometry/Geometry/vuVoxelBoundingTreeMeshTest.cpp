/*
 * Checks a voxel grid laid over a mesh, where each occupied voxel holds a triangle list and a
 * bounding tree, and segment queries walk the grid to find a triangle. The tests follow the data
 * from sizing the workspace, through entering triangles and building trees, to queries, which are
 * compared with a brute-force search. Others save and reload the structure, feed it truncated and
 * altered streams, and go through the cache file that can replace a build. Several also check
 * where a failure is reported: a check site, the log or standard error.
 */
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "geometry/Geometry/vuOBBTree.h"
#include "vuCheckSiteRecorder.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuMeshTestData.h"

namespace {

vusBoundingBox Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  vusBoundingBox b;
  b.Extend(x0, y0, z0);
  b.Extend(x1, y1, z1);
  return b;
}

/// Nearest triangle along the ray by testing every triangle; -1 for none.
int32_t BruteForce(const vucMesh3D& mesh, const double a[3], const double dir[3], double& best) {
  // Reference answer for QueryRay. The direction must have unit length for best to be a distance.
  // Back faces count, and the strict comparison keeps the lowest index among equal distances. When
  // nothing is hit, best is left as it was.
  int32_t found = -1;
  for (uint32_t t = 0; t < mesh.GetNbTriangles(); ++t) {
    const int32_t* tri = &mesh.GetTriangles()[3 * t];
    const double* v = mesh.GetVertices();
    double d, u, w;
    if (IntersectRayTriangle(a, dir, &v[3 * tri[0]], &v[3 * tri[1]], &v[3 * tri[2]], false, d, u,
                             w) &&
        d >= 0.0 && (found < 0 || d < best)) {
      found = static_cast<int32_t>(t);
      best = d;
    }
  }
  return found;
}

std::vector<uint8_t> SaveBytes(const vucVoxelBoundingTreeMesh& voxels) {
  vuTempStream s;
  EXPECT_TRUE(voxels.save(s.f));
  return StreamBytes(s.f);
}

TEST(vuVoxelBoundingTreeMesh, WorkspaceAndSubdivisions) {
  struct Case {
    vusBoundingBox mesh;
    uint32_t subdivisions;
    uint32_t counts[3];
  } cases[] = {
      // Grown by 40 percent: 14 x 7 x 0.7 and 14 x 0.07 x 0.07.
      {Box(0, 0, 0, 10, 5, 0.5f), 10, {10, 5, 1}},
      {Box(0, 0, 0, 10, 0.05f, 0.05f), 10, {10, 1, 1}},
      {Box(0, 0, 0, 0.5f, 10, 5), 10, {1, 10, 5}},
      {Box(0, 0, 0, 10, 5, 0.5f), 1, {1, 1, 1}},
      {Box(0, 0, 0, 10, 5, 0.5f), 0, {1, 1, 1}},
  };
  // The longest grown side is split into the requested number of cubes and the other sides get as
  // many as fit, at least one. For 14 x 7 x 0.7 and 10 subdivisions the edge is 1.4, which gives
  // 10, 5 and 1. A request for 0 acts like 1.
  for (const Case& c : cases) {
    vusBoundingBox ws;
    uint32_t counts[3];
    ComputeVoxelWorkspace(c.mesh, c.subdivisions, ws, counts);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(counts[i], c.counts[i]) << i;
  }
  // Flat mesh: z gets 1/1000 of the next significant extent, one voxel.
  vusBoundingBox ws;
  uint32_t counts[3];
  ComputeVoxelWorkspace(Box(0, 0, 2, 10, 5, 2), 10, ws, counts);
  // The y side of 5 grows to 7, so the flat z side becomes 0.007 thick, centred on the mesh plane
  // at z = 2.
  EXPECT_NEAR(ws.max[2] - ws.min[2], 7.0f / 1000.0f, 1e-6);
  EXPECT_NEAR((ws.max[2] + ws.min[2]) / 2, 2.0f, 1e-6);
  // The 40 percent is shared by both ends: a side of 10 gains 2 below and 2 above.
  EXPECT_FLOAT_EQ(ws.min[0], -2.0f);
  EXPECT_FLOAT_EQ(ws.max[0], 12.0f);
  EXPECT_EQ(counts[2], 1u);
  // A line along x: both other axes take 1/1000 of x.
  ComputeVoxelWorkspace(Box(0, 1, 1, 10, 1, 1), 4, ws, counts);
  EXPECT_NEAR(ws.max[1] - ws.min[1], 0.014f, 1e-6);
  EXPECT_NEAR(ws.max[2] - ws.min[2], 0.014f, 1e-6);
}

TEST(vuVoxelBoundingTreeMesh, TrianglesAreEnteredInTheVoxelsTheyTouch) {
  vucMesh3D mesh(6, 2, 0);
  // Inside voxel x = 1 only; across voxels x = 1 and 2.
  mesh.SetVertex(0, 1.2, 0.2, 0.2);
  mesh.SetVertex(1, 1.8, 0.2, 0.2);
  mesh.SetVertex(2, 1.5, 0.8, 0.8);
  mesh.SetVertex(3, 1.5, 0.2, 0.2);
  mesh.SetVertex(4, 2.5, 0.2, 0.2);
  mesh.SetVertex(5, 2.0, 0.8, 0.8);
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.SetTriangle(1, 3, 4, 5);
  vucVoxelOBBTreeMesh voxels(Box(0, 0, 0, 10, 1, 1), 10, 1, 1);
  voxels.Build(&mesh);
  int32_t count = 0;
  // Voxels are one unit wide here. Triangle 0 spans x from 1.2 to 1.8 and triangle 1 from 1.5 to
  // 2.5, so voxel 1 lists both and voxel 2 only the second.
  const int32_t* list = voxels.GetVoxelTriangles(1, 0, 0, count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 1);  // newest first
  EXPECT_EQ(list[1], 0);
  list = voxels.GetVoxelTriangles(2, 0, 0, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0], 1);
  for (uint32_t x : {0u, 3u, 9u}) {
    voxels.GetVoxelTriangles(x, 0, 0, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(voxels.GetVoxelTree(x, 0, 0), nullptr);
  }
  EXPECT_NE(voxels.GetVoxelTree(1, 0, 0), nullptr);

  // Cells of points: -1 below, n above, the voxel's list inside.
  struct Case {
    double p[3];
    int32_t cell[3];
    int32_t count;
  } cases[] = {{{1.5, 0.5, 0.5}, {1, 0, 0}, 2},
               {{-0.1, 0.5, 0.5}, {-1, 0, 0}, 0},
               {{10.5, 0.5, 2.0}, {10, 0, 1}, 0},
               {{10.0, 1.0, 1.0}, {10, 1, 1}, 0}};
  // The upper faces do not belong to the grid: the point (10, 1, 1) gets cell (10, 1, 1), one past
  // the last voxel on each axis, and so has no triangles.
  for (const Case& c : cases) {
    int32_t cell[3];
    voxels.GetCellOfPoint(c.p, cell);
    EXPECT_EQ(std::vector<int32_t>(cell, cell + 3), std::vector<int32_t>(c.cell, c.cell + 3))
        << c.p[0];
    // Starts as a non-null value that is never dereferenced, so the null check shows that the call
    // itself clears the pointer for a point without triangles.
    const int32_t* triangles = reinterpret_cast<const int32_t*>(1);
    voxels.GetPointTriangles(c.p, count, triangles);
    EXPECT_EQ(count, c.count) << c.p[0];
    EXPECT_EQ(triangles == nullptr, c.count == 0);
  }
}

namespace {
// Kept outside the function because the builder's parameters leave no place for a counter. It has
// to be reset before a Build whose calls are to be counted.
int g_builderCalls = 0;
std::unique_ptr<vucOBBTree> CountingBuilder(vucMesh3D* mesh, uint32_t count,
                                            const int32_t* selection) {
  ++g_builderCalls;
  return AllocateAndBuildOBBTreeElement(mesh, count, selection);
}
}  // namespace

TEST(vuVoxelBoundingTreeMesh, BuildTakesThePerVoxelBuilder) {
  vucMesh3D mesh(3, 1, 0);
  mesh.SetVertex(0, 1.2, 0.2, 0.2);
  mesh.SetVertex(1, 3.8, 0.2, 0.2);
  mesh.SetVertex(2, 1.5, 0.8, 0.8);
  mesh.SetTriangle(0, 0, 1, 2);
  vucVoxelOBBTreeMesh voxels(Box(0, 0, 0, 10, 1, 1), 10, 1, 1);
  g_builderCalls = 0;
  voxels.Build(&mesh, &CountingBuilder);
  // The triangle runs from x = 1.2 to 3.8. Ten calls would mean that empty voxels get a tree too.
  EXPECT_EQ(g_builderCalls, 3);  // voxels x = 1, 2 and 3
  EXPECT_NE(voxels.GetVoxelTree(2, 0, 0), nullptr);
}

TEST(vuVoxelBoundingTreeMesh, RayQueryMatchesBruteForceOnRandomRays) {
  auto mesh = MakeTriangleSoup(3000, 17);
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // One subdivision puts the whole mesh into a single voxel, which tests the tree without the
  // walk. The finer grids add the steps from voxel to voxel.
  for (uint32_t subdivisions : {1u, 10u, 23u}) {
    auto voxels = LoadOrCreateVoxelOBBTreeMesh(nullptr, mesh.get(), subdivisions);
    ASSERT_NE(voxels, nullptr);
    int hits = 0;
    const int rays = subdivisions == 10 ? 10000 : 2000;
    for (int r = 0; r < rays; ++r) {
      // Origins inside and around the mesh; far points well beyond it.
      const double a[3] = {-1 + 6 * unit(rng), -1 + 4 * unit(rng), -1 + 3 * unit(rng)};
      double dir[3] = {unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5};
      const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
      // Unit length makes the brute-force parameter a true distance, comparable with the one
      // QueryRay reports.
      for (double& d : dir) d /= len;
      // QueryRay stops at b while the brute-force search has no far end. The two can only agree if
      // b lies beyond every triangle the ray could meet.
      const double b[3] = {a[0] + 20 * dir[0], a[1] + 20 * dir[1], a[2] + 20 * dir[2]};
      double expected = 0;
      const int32_t truth = BruteForce(*mesh, a, dir, expected);
      double point[3], distance = -1;
      const int32_t got = voxels->QueryRay(point, distance, a, b, true);
      ASSERT_EQ(got, truth) << "ray " << r << " subdivisions " << subdivisions;
      if (got >= 0) {
        ++hits;
        EXPECT_NEAR(distance, expected, 1e-9);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(point[i], a[i] + expected * dir[i], 1e-6);
      }
    }
    // Guards against a hollow pass: if nearly all rays missed, -1 would equal -1 and little would
    // have been tested.
    EXPECT_GT(hits, rays / 10);
  }
}

// The first-triangle search gives a one-triangle leaf's point in the tree's
// frame: turned from the leaf's frame with the flag clear, as the query
// recorded it with the flag set.
TEST(vuVoxelBoundingTreeMesh, FirstTriangleSearchTakesTheParentFrameFlag) {
  vucMesh3D mesh(3, 1, 0);
  mesh.SetVertex(0, 10, 0, 5);
  mesh.SetVertex(1, 14, 0, 5);
  mesh.SetVertex(2, 12, 1, 5);
  mesh.SetTriangle(0, 0, 1, 2);
  const int32_t all[1] = {0};
  auto tree = AllocateAndBuildOBBTreeElement(&mesh, 1, all);
  ASSERT_EQ(tree->GetLastError(), 0);
  // The segment goes straight down through the triangle's plane z = 5, inside its outline, so the
  // crossing is known to be (12, 0.5, 5).
  const double a[3] = {12, 0.5, 7}, b[3] = {12, 0.5, 3};
  const double dir[3] = {0, 0, -1};
  const double crossing[3] = {12, 0.5, 5};
  struct Case {
    bool recordedInParent;  ///< CollideSegment's flag
    bool parentFrame;       ///< the search's flag
    bool givesCrossing;
  } cases[] = {{false, false, true}, {true, true, true}, {false, true, false}};
  // In the first two cases the two flags agree and the crossing comes out. In the third the hit is
  // recorded in the leaf's frame but read as if it were in the parent's, so the point is passed on
  // unturned and misses the crossing.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.recordedInParent) + std::to_string(c.parentFrame));
    int32_t count = 0;
    const vusOBBHit* hits = tree->CollideSegment(b, a, count, c.recordedInParent);
    ASSERT_EQ(count, 1);
    vusFirstTriangleSearch search;
    search.origin = a;
    search.direction = dir;
    search.parentFrame = c.parentFrame;
    vusTriangleHit found;
    EXPECT_TRUE(FindFirstTriangle(*tree, hits, 1, search, found));
    EXPECT_EQ(found.triangle, 0);
    // From z = 7 down to 5. The distance is right even in the mismatched case, so it does not
    // depend on the recorded point.
    EXPECT_NEAR(found.distance, 2.0, 1e-12);
    if (c.parentFrame) {
      EXPECT_EQ(found.point[0], hits[0].x);
      EXPECT_EQ(found.point[1], hits[0].y);
      EXPECT_EQ(found.point[2], hits[0].z);
    }
    const double error = std::fabs(found.point[0] - crossing[0]) +
                         std::fabs(found.point[1] - crossing[1]) +
                         std::fabs(found.point[2] - crossing[2]);
    EXPECT_EQ(error < 1e-9, c.givesCrossing) << error;
  }
}

TEST(vuVoxelBoundingTreeMesh, RayClippingAndSegmentEnds) {
  vucMesh3D mesh(3, 1, 0);
  mesh.SetVertex(0, 0, 0, 0);
  mesh.SetVertex(1, 1, 0, 0);
  mesh.SetVertex(2, 0, 1, 0);
  mesh.SetTriangle(0, 0, 1, 2);
  auto voxels = LoadOrCreateVoxelOBBTreeMesh(nullptr, &mesh, 10);
  double point[3], distance;
  struct Case {
    double a[3], b[3];
    int32_t expected;
    double distance;
  } cases[] = {
      {{0.2, 0.2, 50}, {0.2, 0.2, -50}, 0, 50},    // from far outside, clipped
      {{0.2, 0.2, 50}, {0.2, 0.2, 10}, -1, 0},     // ends before the workspace
      {{0.2, 0.2, 5}, {0.2, 0.2, 0.5}, -1, 0},     // ends before the triangle
      {{0.2, 0.2, -1}, {0.2, 0.2, -5}, -1, 0},     // triangle behind the start
      {{0.2, 0.2, 0.1}, {0.2, 0.2, -0.1}, 0, 0.1}, // short segment through it
      {{0.9, 0.9, 1}, {0.9, 0.9, -1}, -1, 0},      // beside the hypotenuse
      {{0.3, 0.3, 0.0}, {1.3, 0.3, 0.0}, -1, 0},   // in its plane: grazing
      {{0.2, 0.2, 1}, {0.2, 0.2, 1}, -1, 0},       // no length
  };
  // Distances count from a, not from where the segment enters the grid: starting at z = 50 the
  // answer is 50, although the workspace around this flat mesh is only 0.0014 thick. A miss leaves
  // nothing to compare, so distance and point are checked for hits only.
  for (const Case& c : cases) {
    EXPECT_EQ(voxels->QueryRay(point, distance, c.a, c.b, true), c.expected) << c.a[2];
    if (c.expected >= 0) {
      EXPECT_NEAR(distance, c.distance, 1e-9);
      EXPECT_NEAR(point[2], 0.0, 1e-9);
    }
  }
  // Without nearest-first the first hit found is returned.
  const double a[3] = {0.2, 0.2, 1}, b[3] = {0.2, 0.2, -1};
  // With a single triangle the first hit is also the nearest, so the answer is still fixed.
  EXPECT_EQ(voxels->QueryRay(point, distance, a, b, false), 0);
}

TEST(vuVoxelBoundingTreeMesh, RayTriangleTests) {
  const double v0[3] = {0, 0, 0}, v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0};
  const double origin[3] = {0.25, 0.25, 1};
  double t, u, v;
  const double down[3] = {0, 0, -1};
  ASSERT_TRUE(IntersectRayTriangle(origin, down, v0, v1, v2, true, t, u, v));
  // The crossing (0.25, 0.25, 0) lies one unit below the origin and a quarter of the way along
  // each of the two edges from v0, which gives t, u and v.
  EXPECT_DOUBLE_EQ(t, 1.0);
  EXPECT_DOUBLE_EQ(u, 0.25);
  EXPECT_DOUBLE_EQ(v, 0.25);
  // From below: a back face, refused only with culling.
  const double below[3] = {0.25, 0.25, -1}, up[3] = {0, 0, 1};
  EXPECT_FALSE(IntersectRayTriangle(below, up, v0, v1, v2, true, t, u, v));
  EXPECT_TRUE(IntersectRayTriangle(below, up, v0, v1, v2, false, t, u, v));
  // Seen at 86 degrees from the normal: refused with culling; at 80 accepted.
  for (double degrees : {86.0, 80.0}) {
    const double r = degrees * M_PI / 180;
    const double dir[3] = {std::sin(r), 0, -std::cos(r)};
    // Steps back by one direction length from the point (0.25, 0.25, 0), so the ray meets the
    // triangle at the same place for both angles and only the slant differs.
    const double o[3] = {0.25 - dir[0], 0.25, -dir[2]};
    // The culling limit is bracketed between 80 and 86 degrees, not measured exactly.
    EXPECT_EQ(IntersectRayTriangle(o, dir, v0, v1, v2, true, t, u, v), degrees < 85);
    EXPECT_TRUE(IntersectRayTriangle(o, dir, v0, v1, v2, false, t, u, v));
  }
  // Grazing (determinant within 1e-6): no hit, plane test included.
  const double grazing[3] = {1, 0, 1e-8};
  const double side[3] = {-1, 0.25, 0};
  EXPECT_FALSE(IntersectRayTriangle(side, grazing, v0, v1, v2, false, t, u, v));
  EXPECT_FALSE(IntersectRayTrianglePlane(side, grazing, v0, v1, v2, false, t));
  // The plane test ignores the triangle's bounds.
  const double outside[3] = {5, 5, 2};
  ASSERT_TRUE(IntersectRayTrianglePlane(outside, down, v0, v1, v2, false, t));
  EXPECT_DOUBLE_EQ(t, 2.0);
  EXPECT_FALSE(IntersectRayTriangle(outside, down, v0, v1, v2, false, t, u, v));
}

TEST(vuVoxelBoundingTreeMesh, SaveLoadSaveGivesIdenticalBytesAndSameAnswers) {
  auto mesh = MakeTriangleSoup(400, 31);
  auto voxels = LoadOrCreateVoxelOBBTreeMesh(nullptr, mesh.get(), 6);
  const std::vector<uint8_t> first = SaveBytes(*voxels);
  vuTempStream s(first);
  vucVoxelOBBTreeMesh back(s.f);
  ASSERT_FALSE(back.HasLoadError());
  ASSERT_NE(back.GetMesh(), nullptr);
  EXPECT_TRUE(back.GetMesh()->IsEqual(*mesh));
  EXPECT_EQ(back.GetNbSubdX(), voxels->GetNbSubdX());
  // Comparing a second save with the first covers the whole structure at once, including parts
  // that have no accessor.
  EXPECT_EQ(SaveBytes(back), first);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 5.0);
  for (int r = 0; r < 300; ++r) {
    const double a[3] = {unit(rng), unit(rng), unit(rng)}, b[3] = {unit(rng), unit(rng), unit(rng)};
    double p1[3], p2[3], d1 = 0, d2 = 0;
    const int32_t t1 = voxels->QueryRay(p1, d1, a, b, true);
    EXPECT_EQ(back.QueryRay(p2, d2, a, b, true), t1);
    if (t1 >= 0) {
      // Exact equality is intended: a reloaded structure must hold the very same numbers, so a
      // query has no reason to round differently.
      EXPECT_EQ(d1, d2);
    }
  }
}

TEST(vuVoxelBoundingTreeMesh, HandBuiltRecordReadsZFastestWithTheMeshInTheFirstTree) {
  const double v[18] = {0, 0, 0, 4, 0, 0, 2, 1, 0, 10, 0, 0, 14, 0, 0, 12, 1, 0};
  vucMesh3D mesh(6, 2, 0);
  for (uint32_t i = 0; i < 6; ++i) mesh.SetVertex(i, v[3 * i], v[3 * i + 1], v[3 * i + 2]);
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.SetTriangle(1, 3, 4, 5);
  const std::initializer_list<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  // Grid 2 x 1 x 2: voxels in the order (0,0,0) (0,0,1) (1,0,0) (1,0,1).
  vuLittleEndianBytes rec;
  // After the leading byte come six floats, the minimum corner and then the maximum, which makes
  // the fourth one the 17 checked below. The three voxel counts follow.
  rec.U8(1).F32(-3).F32(-1).F32(-1).F32(17).F32(2).F32(1);
  rec.U32(2).U32(1).U32(2);
  // One list per voxel, each a count followed by that many triangle indices, newest first. The
  // first and last voxels are empty.
  rec.I32(0);
  rec.I32(1).I32(1);
  rec.I32(2).I32s({1, 0});
  rec.I32(0);
  // From here each voxel has one byte telling whether a tree follows. The first voxel has none.
  rec.U8(0);
  rec.U8(1);  // (0,0,1): the first tree carries the mesh
  rec.U8(1).U8(1);
  rec.I32(6).I32(2).U32(0);
  for (double x : v) rec.F64(x);
  rec.I32s({0, 1, 2, 3, 4, 5}).U8(1).U8(1).U8(0).U8(0);
  rec.I32(1).U32(1000).U32(1).I32(1).U32(1).U8(1).I32(1).I32(0).U8(1).I32(0).U8(1);
  rec.F64s(identity).F64s({12, 0.5, 0}).F64s({2, 0.5, 0}).I32(1).I32(0).U8(0).U8(0);
  // This tree relies on the mesh read with the earlier one, so the order of the voxels in the
  // record matters for more than their position.
  rec.U8(1);  // (1,0,0): needSaveMesh 0
  rec.U8(1).U8(0);
  rec.I32(1).U32(1000).U32(1).I32(3).U32(2).U8(1).I32s({1, 0}).I32(0).U8(1).I32s({0, 1}).U8(1);
  rec.F64s(identity).F64s({7, 0.5, 0}).F64s({7, 0.5, 0}).I32(2).I32(0);
  rec.U8(1).F64s(identity).F64s({12, 0.5, 0}).F64s({2, 0.5, 0}).I32(1).I32(0).U8(0).U8(0);
  rec.U8(1).F64s(identity).F64s({2, 0.5, 0}).F64s({2, 0.5, 0}).I32(1).I32(1).U8(0).U8(0);
  rec.U8(0);

  vuTempStream s(rec.bytes);
  vucVoxelOBBTreeMesh back(s.f);
  ASSERT_FALSE(back.HasLoadError());
  EXPECT_EQ(back.GetNbSubdX(), 2u);
  EXPECT_EQ(back.GetNbSubdY(), 1u);
  EXPECT_EQ(back.GetNbSubdZ(), 2u);
  EXPECT_EQ(back.GetWorkspace().max[0], 17.0f);
  ASSERT_NE(back.GetMesh(), nullptr);
  EXPECT_TRUE(back.GetMesh()->IsEqual(mesh));
  int32_t count = 0;
  back.GetVoxelTriangles(0, 0, 0, count);
  EXPECT_EQ(count, 0);
  const int32_t* tris = back.GetVoxelTriangles(0, 0, 1, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(tris[0], 1);
  tris = back.GetVoxelTriangles(1, 0, 0, count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(tris[0], 1);
  EXPECT_EQ(tris[1], 0);
  EXPECT_EQ(back.GetVoxelTree(0, 0, 0), nullptr);
  EXPECT_EQ(back.GetVoxelTree(1, 0, 1), nullptr);
  auto first = static_cast<const vucOBBTree*>(back.GetVoxelTree(0, 0, 1));
  auto second = static_cast<const vucOBBTree*>(back.GetVoxelTree(1, 0, 0));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both trees must point at the one mesh the structure holds, although only the first record
  // contained it.
  EXPECT_EQ(first->GetMesh(), back.GetMesh());
  EXPECT_EQ(second->GetMesh(), back.GetMesh());
  // The selection of this tree is {1, 0}, so its local triangle 0 is triangle 1 of the mesh.
  EXPECT_EQ(second->MeshTriangle(0), 1);
  EXPECT_EQ(second->GetRoot()->nChild->triList[0], 1);
  // Saving must reproduce the bytes written by hand, which ties the writer to the same layout as
  // the reader.
  EXPECT_EQ(SaveBytes(back), rec.bytes);
}

TEST(vuVoxelBoundingTreeMesh, TruncatedOrCorruptRecordFailsCleanly) {
  auto mesh = MakeTriangleSoup(5, 2);
  auto voxels = LoadOrCreateVoxelOBBTreeMesh(nullptr, mesh.get(), 2);
  const std::vector<uint8_t> full = SaveBytes(*voxels);
  vuCheckSiteRecorder checks;
  // Every proper prefix is tried, the empty stream included, so each field is once the place where
  // the data ends. The mesh is tiny because this loads once per byte of the record.
  for (size_t length = 0; length < full.size(); ++length) {
    // Cleared each time, so that every length has to produce a report of its own.
    checks.Clear();
    vuTempStream s(std::vector<uint8_t>(full.begin(), full.begin() + length));
    vucVoxelOBBTreeMesh back(s.f);
    EXPECT_TRUE(back.HasLoadError()) << length;
    EXPECT_EQ(back.GetMesh(), nullptr);
    EXPECT_FALSE(checks.Empty()) << length;
    double p[3], d;
    const double a[3] = {0, 0, 0}, b[3] = {4, 2, 1};
    // A structure that failed to load must still accept a query and answer it with a miss.
    EXPECT_EQ(back.QueryRay(p, d, a, b, true), -1);
  }
  // Counts that the stream cannot hold are refused before allocating.
  std::vector<uint8_t> huge = full;
  // The counts sit behind the leading byte and the six 4-byte floats of the workspace.
  const size_t countsAt = 1 + 24;
  // Sets all twelve bytes, which makes each of the three counts 4294967295.
  for (int i = 0; i < 12; ++i) huge[countsAt + i] = 0xFF;
  checks.Clear();
  vuTempStream s(huge);
  vucVoxelOBBTreeMesh back(s.f);
  EXPECT_TRUE(back.HasLoadError());
  EXPECT_TRUE(checks.Has("Unable to load m_voxelsTriangles[x][y][z].nbTriangles of the vucVoxelBoundingTreeMesh!"));
}

TEST(vuVoxelBoundingTreeMesh, CorruptedBytesNeverReadOrQueryOutOfBounds) {
  auto mesh = MakeTriangleSoup(8, 4);
  auto voxels = LoadOrCreateVoxelOBBTreeMesh(nullptr, mesh.get(), 3);
  const std::vector<uint8_t> full = SaveBytes(*voxels);
  vuCheckSiteRecorder checks;
  std::mt19937 rng(12);
  std::uniform_int_distribution<size_t> at(0, full.size() - 1);
  // Draws int and narrows afterwards, because uniform_int_distribution is not defined for 8-bit
  // types.
  std::uniform_int_distribution<int> value(0, 255);
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes = full;
    // Replaces one, two or three bytes depending on the round. A position may be drawn twice.
    for (int k = 0; k < 1 + round % 3; ++k) bytes[at(rng)] = static_cast<uint8_t>(value(rng));
    vuTempStream s(bytes);
    vucVoxelOBBTreeMesh back(s.f);
    // Refusing the altered bytes is a fine outcome. Only structures that do load go on to the
    // queries.
    if (back.HasLoadError()) continue;
    ++loaded;
    double p[3], d;
    const double a[3] = {-1, -1, -1}, b[3] = {5, 3, 2};
    // Results are not compared, since the altered data has no known answer. The calls only have to
    // return, in both directions and in both search modes.
    back.QueryRay(p, d, a, b, true);
    back.QueryRay(p, d, b, a, false);
  }
  EXPECT_GT(loaded, 0);  // mutations of plain values still load
}

TEST(vuVoxelBoundingTreeMesh, CacheFileIsReadWrittenAndRebuiltWhenUnusable) {
  const std::string path = testing::TempDir() + "vu-voxel-cache-test.bin";
  // Removes what an earlier run may have left, so that the first call has to build.
  std::remove(path.c_str());
  auto mesh = MakeTriangleSoup(200, 8);
  auto built = LoadOrCreateVoxelOBBTreeMesh(path.c_str(), mesh.get(), 4);
  ASSERT_NE(built, nullptr);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The mesh pointer tells the two ways apart throughout this test: a structure read from the file
  // owns a different mesh object, while a fresh build refers to the one passed in.
  auto cached = LoadOrCreateVoxelOBBTreeMesh(path.c_str(), mesh.get(), 4);
  ASSERT_NE(cached, nullptr);
  EXPECT_NE(cached->GetMesh(), mesh.get()) << "the cached structure brings its own mesh";
  EXPECT_TRUE(cached->GetMesh()->IsEqual(*mesh));

  // A cache of another mesh is rebuilt for this one.
  auto other = MakeTriangleSoup(200, 9);
  // Lives until the end of the test, so the final check for an empty log covers the rebuild, the
  // garbage file and the unwritable path together.
  vuLogCapture log;
  {
    vuConsoleCapture console;
    auto rebuilt = LoadOrCreateVoxelOBBTreeMesh(path.c_str(), other.get(), 4);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetMesh(), other.get());
    EXPECT_NE(console.Error().find("\" does not hold this mesh's tree: rebuilt\n"),
              std::string::npos)
        << console.Error();
  }
  // Without a mesh to compare with, the cache is returned as it reads.
  auto asRead = LoadOrCreateVoxelOBBTreeMesh(path.c_str(), nullptr, 4);
  ASSERT_NE(asRead, nullptr);
  ASSERT_NE(asRead->GetMesh(), nullptr);
  EXPECT_TRUE(asRead->GetMesh()->IsEqual(*other));

  // A corrupt cache is rebuilt and rewritten.
  f = std::fopen(path.c_str(), "wb");
  std::fputs("garbage", f);
  std::fclose(f);
  {
    vuCheckSiteRecorder checks;
    auto repaired = LoadOrCreateVoxelOBBTreeMesh(path.c_str(), mesh.get(), 4);
    ASSERT_NE(repaired, nullptr);
    EXPECT_EQ(repaired->GetMesh(), mesh.get());
  }
  auto again = LoadOrCreateVoxelOBBTreeMesh(path.c_str(), mesh.get(), 4);
  EXPECT_NE(again->GetMesh(), mesh.get()) << "read from the rewritten cache";
  std::remove(path.c_str());

  // A cache that cannot be written: the structure is still returned.
  vuConsoleCapture console;
  // The directory does not exist, so the file cannot be created, and the message carries the
  // system's own reason.
  auto unwritable = LoadOrCreateVoxelOBBTreeMesh("no-such-dir/cache.bin", mesh.get(), 4);
  ASSERT_NE(unwritable, nullptr);
  EXPECT_EQ(unwritable->GetMesh(), mesh.get());
  EXPECT_NE(console.Error().find(
                "voxel tree cache \"no-such-dir/cache.bin\" cannot be written (No such file"),
            std::string::npos)
      << console.Error();
  // These causes are said on standard error only.
  EXPECT_EQ(log.Text(), "");
}

TEST(vuVoxelBoundingTreeMesh, AnIncompleteCacheFileIsLeftAsWritten) {
  // A link to a device that refuses every write: the cache cannot be completed.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) std::fclose(full);
  else GTEST_SKIP() << "no /dev/full";
  const std::string path = testing::TempDir() + "vu-voxel-cache-full.bin";
  std::remove(path.c_str());
  // Writes through this link fail with a full device. Reading the device gives only zero bytes, so
  // the cache cannot be loaded and the build path is taken.
  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
  auto mesh = MakeTriangleSoup(200, 8);
  vuLogCapture log;
  vuConsoleCapture console;
  vuCheckSiteRecorder checks;
  auto built = LoadOrCreateVoxelOBBTreeMesh(path.c_str(), mesh.get(), 4);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->GetMesh(), mesh.get());
  EXPECT_NE(console.Error().find("\" is incomplete\n"), std::string::npos) << console.Error();
  EXPECT_FALSE(log.Contains("is incomplete")) << log.Text();
  struct stat st;
  // lstat looks at the link itself. stat would follow it to the device and succeed for another
  // reason.
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << "the cache file is left in place";
  std::remove(path.c_str());
}

TEST(vuVoxelBoundingTreeMesh, GridsAreLimitedOnlyByTheirAllocation) {
  vuCheckSiteRecorder checks;
  {
    vucVoxelOBBTreeMesh large(Box(0, 0, 0, 1, 1, 1), 4097, 4096, 1);  // above 2^24 voxels
    EXPECT_TRUE(checks.Empty()) << checks.First();
    // Uses the very last voxel, so the whole grid has to be addressable: 4097 * 4096 is 16781312,
    // just above 2^24. No mesh is attached; the index 7 is simply stored and read back.
    large.AddMeshTriangleToVoxelElement(4096, 4095, 0, 7);
    int32_t count = 0;
    const int32_t* list = large.GetVoxelTriangles(4096, 4095, 0, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 7);
  }
  // A count whose product does not fit is refused as an allocation failure.
  vucVoxelOBBTreeMesh overflow(Box(0, 0, 0, 1, 1, 1), UINT32_MAX, UINT32_MAX, 2);
  EXPECT_TRUE(checks.Has("Unable to allocate memory for Z coordinates of the voxel array!"));
  // Starts at 1 so that the check below shows the refused grid writing 0.
  int32_t count = 1;
  EXPECT_EQ(overflow.GetVoxelTriangles(0, 0, 0, count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(vuVoxelBoundingTreeMesh, GridCoordinatesOfTheWalkAreFloats) {
  // Triangle 0 lies just above the boundary x = 0.5 of voxels 4 and 5,
  // triangle 1 inside voxel 4. The start 0.5 + 2e-9 is on that boundary in
  // float grid coordinates, so the walk down x starts in voxel 4.
  vucMesh3D mesh(6, 2, 0);
  const double x0 = 0.5 + 1e-9;
  mesh.SetVertex(0, x0, 0.2, 0.2);
  mesh.SetVertex(1, x0, 0.8, 0.2);
  mesh.SetVertex(2, x0, 0.2, 0.8);
  mesh.SetVertex(3, 0.45, 0.2, 0.2);
  mesh.SetVertex(4, 0.45, 0.8, 0.2);
  mesh.SetVertex(5, 0.45, 0.2, 0.8);
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.SetTriangle(1, 3, 4, 5);
  vucVoxelOBBTreeMesh voxels(Box(0, 0, 0, 1, 1, 1), 10, 1, 1);
  voxels.Build(&mesh);
  int32_t count = 0;
  voxels.GetVoxelTriangles(5, 0, 0, count);
  // Confirms the setup: triangle 0 is entered in voxel 5, where the walk is not expected to look.
  ASSERT_EQ(count, 1);
  // The start has grid coordinate 5.00000002, but floats near 5 are about 4.8e-7 apart, so it
  // becomes 5.0. The answer is then triangle 1, 0.05 away, and not triangle 0, which is only 1e-9
  // ahead.
  const double a[3] = {0.5 + 2e-9, 0.3, 0.3}, b[3] = {-0.5, 0.3, 0.3};
  double point[3], distance;
  for (bool nearestFirst : {true, false}) {
    EXPECT_EQ(voxels.QueryRay(point, distance, a, b, nearestFirst), 1) << nearestFirst;
    EXPECT_NEAR(distance, 0.05, 1e-6);
  }
}

TEST(vuVoxelBoundingTreeMesh, DegenerateMeshesGiveNoHitsAndNoCrash) {
  double p[3], d;
  // This diagonal runs exactly through the origin, so the collapsed triangle below is met head on
  // and must still give no hit.
  const double a[3] = {-1, -1, -1}, b[3] = {2, 2, 2};
  vucMesh3D empty(0, 0, 0);
  auto e = LoadOrCreateVoxelOBBTreeMesh(nullptr, &empty, 10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->QueryRay(p, d, a, b, true), -1);
  vucMesh3D point(3, 2, 0);  // every vertex at the origin, one triangle unset
  for (uint32_t i = 0; i < 3; ++i) point.SetVertex(i, 0, 0, 0);
  point.SetTriangle(0, 0, 1, 2);
  vuLogCapture log;
  auto q = LoadOrCreateVoxelOBBTreeMesh(nullptr, &point, 10);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->QueryRay(p, d, a, b, true), -1);

  // An unset triangle is left out, said on standard error only.
  vucMesh3D half(3, 2, 0);
  half.SetVertex(0, 0.2, 0.2, 0.5);
  half.SetVertex(1, 0.8, 0.2, 0.5);
  half.SetVertex(2, 0.2, 0.8, 0.5);
  half.SetTriangle(0, 0, 1, 2);
  vucVoxelOBBTreeMesh voxels(Box(0, 0, 0, 1, 1, 1), 2, 2, 1);
  vuConsoleCapture console;
  // Drops whatever the previous mesh may have logged, so the last check concerns this Build alone.
  log.Clear();
  voxels.Build(&half);
  EXPECT_NE(console.Error().find("voxel tree: 1 triangles with unset or invalid vertices left out\n"),
            std::string::npos)
      << console.Error();
  EXPECT_EQ(log.Text(), "");
}

// A null stream is refused, said on standard error only (no check site, no
// log line).
TEST(vuVoxelBoundingTreeMesh, NullStreamsAreSaidOnStandardErrorOnly) {
  auto mesh = MakeTriangleSoup(20, 3);
  auto voxels = LoadOrCreateVoxelOBBTreeMesh(nullptr, mesh.get(), 2);
  ASSERT_NE(voxels, nullptr);
  vucOBBTree tree;
  // The tree gets a mesh so that the null stream is the only thing wrong in its cases.
  tree.SetMesh(mesh.get());
  // Each entry returns true if the call was accepted. The constructor has no result, so its load
  // error is negated to fit the same rule.
  const struct {
    const char* what;
    std::function<bool()> run;
  } cases[] = {
      {"vucVoxelBoundingTreeMesh::save", [&] { return voxels->save(nullptr); }},
      {"vucVoxelBoundingTreeMesh::vucVoxelBoundingTreeMesh",
       [] { return !vucVoxelOBBTreeMesh(nullptr).HasLoadError(); }},
      {"vucOBBTree::save", [&] { return tree.save(nullptr, true); }},
      {"vucOBBTree::initialize", [&] { return tree.initialize(nullptr, mesh.get()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All three recorders are created anew for each case, so a message from one call cannot
    // satisfy or spoil the checks of the next.
    vuLogCapture log;
    vuConsoleCapture console;
    vuCheckSiteRecorder checks;
    EXPECT_FALSE(c.run());
    EXPECT_NE(console.Error().find(std::string(c.what) + ": File pointer shouldn't be NULL!\n"),
              std::string::npos)
        << console.Error();
    EXPECT_TRUE(checks.Empty()) << checks.First();
    EXPECT_EQ(log.Text(), "");
  }
}

}  // namespace
