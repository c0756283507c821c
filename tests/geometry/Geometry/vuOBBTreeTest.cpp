/*
 * Builds trees of oriented boxes over small meshes and checks their shape, segment queries, moment
 * sums and saved records. Most tests go through MeshOf or MakeTriangleSoup for a mesh and
 * BuildWhole for a tree, then walk the boxes from the root. A box names its triangles as a run
 * inside the tree's shared index list, and the two children divide the run of their parent. The
 * record tests save a tree to bytes, read it back with initialize() and compare, or damage the
 * bytes first. A tree refers to the mesh it was given, so the tests keep that mesh alive beside
 * it.
 */
#include "geometry/Geometry/vuOBBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "geometry/Geometry/vuMesh3D.h"
#include "vuConsoleCapture.h"
#include "vuCheckSiteRecorder.h"
#include "vuLogCapture.h"
#include "vuMeshTestData.h"

namespace {

// Each inner list must hold nine numbers, three corners of x, y, z. Corners are not shared:
// triangle t owns vertices 3t to 3t + 2, so a vertex index tells its triangle.
std::unique_ptr<vucMesh3D> MeshOf(const std::vector<std::vector<double>>& triangles) {
  auto mesh = std::make_unique<vucMesh3D>(static_cast<uint32_t>(3 * triangles.size()),
                                          static_cast<uint32_t>(triangles.size()), 0u);
  for (uint32_t t = 0; t < triangles.size(); ++t) {
    for (uint32_t k = 0; k < 3; ++k)
      mesh->SetVertex(3 * t + k, triangles[t][3 * k], triangles[t][3 * k + 1],
                      triangles[t][3 * k + 2]);
    mesh->SetTriangle(t, 3 * t, 3 * t + 1, 3 * t + 2);
  }
  return mesh;
}

// The boxes are turned into mesh coordinates right after the build, which lets tests compare
// centres with vertex positions directly. The mesh has to outlive the returned tree.
std::unique_ptr<vucOBBTree> BuildWhole(vucMesh3D& mesh) {
  auto tree = std::make_unique<vucOBBTree>();
  tree->SetMesh(&mesh);
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_EQ(tree->BuildTree(), 0);
  tree->ToAbsoluteTransforms();
  return tree;
}

// StreamBytes takes what lies before the current position, so this relies on save() leaving the
// stream at the end of the record.
std::vector<uint8_t> SaveBytes(const vucOBBTree& tree, bool saveMesh) {
  vuTempStream s;
  EXPECT_TRUE(tree.save(s.f, saveMesh));
  return StreamBytes(s.f);
}

// Walks both trees in step. Floating-point members are compared for exact equality, since a record
// stores doubles bit for bit.
void ExpectSameBoxes(const vucOBB* a, const vucOBB* b, const vucOBBTree& ta,
                     const vucOBBTree& tb) {
  // Passes when both boxes exist or both are missing; after that, testing one pointer is enough to
  // end the recursion.
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a) return;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a->rotation[i], b->rotation[i]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a->center[i], b->center[i]);
    EXPECT_EQ(a->halfSize[i], b->halfSize[i]);
  }
  ASSERT_EQ(a->triCount, b->triCount);
  if (a->triCount) {
    // The two trees own separate index lists, so the pointers differ. The offsets of the runs
    // within their lists are what must agree.
    EXPECT_EQ(a->triList - ta.GetTriIndex(), b->triList - tb.GetTriIndex());
  }
  ExpectSameBoxes(a->pChild, b->pChild, ta, tb);
  ExpectSameBoxes(a->nChild, b->nChild, ta, tb);
}

TEST(vuOBBTree, OneTriangleIsASingleLeafAlongItsLongestEdgeAndNormal) {
  auto mesh = MeshOf({{0, 0, 0, 4, 0, 0, 2, 1, 0}});
  auto tree = BuildWhole(*mesh);
  const vucOBB* root = tree->GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->IsLeaf());
  EXPECT_EQ(tree->GetBoxesInited(), 1);
  EXPECT_EQ(root->triCount, 1);
  // Axis 0 (column 0) along the longest edge (x), axis 2 along the normal (z).
  EXPECT_NEAR(std::fabs(root->rotation[0]), 1.0, 1e-12);
  EXPECT_NEAR(std::fabs(root->rotation[8]), 1.0, 1e-12);
  // The triangle is flat, so the extent along its normal is exactly zero.
  EXPECT_EQ(root->halfSize[2], 0.0);
  // x spans 0 to 4 and y spans 0 to 1, which gives half sizes 2 and 0.5 and the centre (2, 0.5).
  EXPECT_NEAR(root->halfSize[0], 2.0, 1e-12);
  EXPECT_NEAR(root->halfSize[1], 0.5, 1e-12);
  EXPECT_NEAR(root->center[0], 2.0, 1e-12);
  EXPECT_NEAR(root->center[1], 0.5, 1e-12);
}

TEST(vuOBBTree, TwoTrianglesGiveTwoLeavesInRunOrder) {
  const std::vector<double> near = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<double> far = {10, 0, 0, 11, 0, 0, 10, 1, 0};
  // Swapping the input moves the far triangle to the first child, while that child still holds
  // index 0. The children follow the order of the list, not the position in space.
  for (bool swapped : {false, true}) {
    auto mesh = swapped ? MeshOf({far, near}) : MeshOf({near, far});
    auto tree = BuildWhole(*mesh);
    const vucOBB* root = tree->GetRoot();
    ASSERT_FALSE(root->IsLeaf());
    EXPECT_EQ(tree->GetBoxesInited(), 3);
    ASSERT_TRUE(root->pChild->IsLeaf());
    ASSERT_TRUE(root->nChild->IsLeaf());
    EXPECT_EQ(root->pChild->triList[0], 0);
    EXPECT_EQ(root->nChild->triList[0], 1);
    // Children are in mesh coordinates after ToAbsoluteTransforms.
    EXPECT_EQ(root->pChild->center[0] > 5.0, swapped);
    // The longest edge is the slanted one, so the box lies at 45 degrees. Its centre is halfway
    // from the right-angled corner to the middle of that edge, at 0.25 in y, and not at 0.5.
    EXPECT_NEAR(root->pChild->center[1], 0.25, 1e-9);
  }
}

TEST(vuOBBTree, CentroidsOnOneSideAreSplitInHalves) {
  // Every centroid is the origin: all land at the split coordinate.
  auto mesh = MeshOf({{1, 0, 0, -1, 1, 0, 0, -1, 0},
                      {2, 0, 1, -2, 2, 1, 0, -2, -2},
                      {0, 3, 0, 0, -1, 1, 0, -2, -1},
                      {1, 1, 1, -1, -1, 0, 0, 0, -1}});
  // No split coordinate can separate equal centroids. The run of four is cut in the middle
  // instead, so both children get triangles and the recursion can end.
  auto tree = BuildWhole(*mesh);
  const vucOBB* root = tree->GetRoot();
  ASSERT_FALSE(root->IsLeaf());
  EXPECT_EQ(root->pChild->triCount, 2);
  EXPECT_EQ(root->nChild->triCount, 2);
  // A set is used since only the membership of the first half matters here, not its order.
  std::set<int32_t> first(root->pChild->triList, root->pChild->triList + 2);
  EXPECT_EQ(first, (std::set<int32_t>{0, 1}));
}

TEST(vuOBBTree, LevelLimitOneKeepsEveryTriangleInTheRoot) {
  auto mesh = MakeTriangleSoup(20, 3);
  vucOBBTree tree;
  tree.SetMesh(mesh.get());
  // The option must be set before BuildTree. Level 1 is the root itself, so no split takes place
  // however many triangles it holds.
  tree.m_build_opt_max_levels_deep = 1;
  ASSERT_EQ(tree.BuildTree(), 0);
  EXPECT_TRUE(tree.GetRoot()->IsLeaf());
  EXPECT_EQ(tree.GetRoot()->triCount, 20);
  EXPECT_EQ(tree.GetBoxesInited(), 1);
}

TEST(vuOBBTree, BuiltTreeIsAPermutationWithContiguousRunsAndBoxesHoldTheirTriangles) {
  auto mesh = MakeTriangleSoup(300, 11);
  auto tree = BuildWhole(*mesh);
  // The index list is copied before sorting, because the boxes point into the tree's own list.
  std::vector<int32_t> index(tree->GetTriIndex(), tree->GetTriIndex() + 300);
  std::sort(index.begin(), index.end());
  for (int32_t k = 0; k < 300; ++k) EXPECT_EQ(index[k], k);
  // A binary tree with 300 leaves of one triangle each has 299 inner boxes, 599 in all.
  EXPECT_LE(tree->GetBoxesInited(), 599);
  // Every vertex of every box's triangles lies inside the box.
  std::vector<const vucOBB*> stack = {tree->GetRoot()};
  int leaves = 0;
  while (!stack.empty()) {
    const vucOBB* box = stack.back();
    stack.pop_back();
    if (box->IsLeaf()) {
      ++leaves;
      EXPECT_EQ(box->triCount, 1);
    } else {
      // The first child's run starts where its parent's does. Together with the equal sum of
      // counts, this leaves the rest of the run to the second child.
      EXPECT_EQ(box->pChild->triList, box->triList);
      EXPECT_EQ(box->pChild->triCount + box->nChild->triCount, box->triCount);
      stack.push_back(box->pChild);
      stack.push_back(box->nChild);
    }
    for (int32_t j = 0; j < box->triCount; ++j) {
      const double* v[3];
      // Takes a value from the index list, not a position in it, and gives pointers to the three
      // corners.
      tree->GetTriangleVertices(box->triList[j], v);
      for (int c = 0; c < 3; ++c) {
        const double d[3] = {v[c][0] - box->center[0], v[c][1] - box->center[1],
                             v[c][2] - box->center[2]};
        for (int a = 0; a < 3; ++a) {
          // Axis a is column a of the row-wise 3 x 3 matrix, that is elements a, 3 + a and 6 + a.
          // The dot product gives the vertex's distance from the centre along that axis.
          const double p = box->rotation[a] * d[0] + box->rotation[3 + a] * d[1] +
                           box->rotation[6 + a] * d[2];
          // The small allowance covers rounding for vertices that lie exactly on a face of the
          // box.
          EXPECT_LE(std::fabs(p), box->halfSize[a] + 1e-9);
        }
      }
    }
  }
  EXPECT_EQ(leaves, 300);
}

TEST(vuOBBTree, ZeroAreaTrianglePrintsTheWarningOnceAndStillBuilds) {
  auto mesh = MeshOf({{0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                      {0, 0, 1, 1, 0, 1, 0, 1, 1}});
  // Both captures have to exist before the build, as the warning is printed while the tree is
  // being built.
  vuLogCapture log;
  vuConsoleCapture console;
  auto tree = BuildWhole(*mesh);
  // Among the program's console lines on standard output.
  EXPECT_EQ(console.Out(), "----\nWarning!  Some triangles have zero area!\n----\n");
  EXPECT_EQ(console.Error(), "");
  EXPECT_TRUE(log.Records().empty()) << log.Text();
  EXPECT_NE(tree->GetRoot(), nullptr);
}

TEST(vuOBBTree, EmptyAndUnsetTrianglesAreErrorsNotCrashes) {
  vucMesh3D empty(0, 0, 0);
  vucOBBTree a;
  a.SetMesh(&empty);
  EXPECT_EQ(a.BuildTree(), vuOBBTree_NoTriangles);
  EXPECT_EQ(a.GetRoot(), nullptr);
  // Starting at -1 shows that the query itself writes the 0 when there is no tree to search.
  int32_t count = -1;
  const double p[3] = {0, 0, 0}, q[3] = {1, 1, 1};
  EXPECT_EQ(a.QuerySegment(p, q, count), nullptr);
  EXPECT_EQ(count, 0);

  vucMesh3D unset(3, 2, 0);  // triangle 1 never set
  unset.SetTriangle(0, 0, 1, 2);
  vucOBBTree b;
  b.SetMesh(&unset);
  EXPECT_EQ(b.BuildTree(), 2);  // no usable triangles
  EXPECT_EQ(b.GetRoot(), nullptr);
  // Room for two triangles of nine doubles. The value 7 reveals any write into the buffer.
  std::vector<double> vertices(18, 7.0);
  b.CopyTriangleVertices(vertices.data());  // a triangle names no vertex: nothing copied
  EXPECT_EQ(vertices, std::vector<double>(18, 7.0));

  // Index 5 is beyond the two triangles of the mesh. The function still returns a tree, so a
  // caller must ask GetLastError and not rely on a null result.
  const int32_t badSelection[2] = {0, 5};
  auto c = AllocateAndBuildOBBTreeElement(&unset, 2, badSelection);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetLastError(), 2);
}

TEST(vuOBBTree, SegmentQueryToleranceAndManyLeaves) {
  // Two stacked triangles whose boxes have the edge y = 0; a vertical segment
  // just beside it.
  auto mesh = MeshOf({{0, 0, 0, 4, 0, 0, 2, 1, 0}, {0, 0, 5, 4, 0, 5, 2, 1, 5}});
  auto tree = BuildWhole(*mesh);
  int32_t count = 0;
  // The segment passes 1e-6 outside the box edge, within the tolerance; the next one passes 1e-5
  // outside and misses. z runs from 1 to -1, so the triangle at z = 5 is out of reach.
  const double a1[3] = {2, -1e-6, 1}, b1[3] = {2, -1e-6, -1};
  tree->QuerySegment(a1, b1, count);
  EXPECT_EQ(count, 1) << "a miss by less than 2e-6 still reaches the leaf";
  const double a2[3] = {2, -1e-5, 1}, b2[3] = {2, -1e-5, -1};
  tree->QuerySegment(a2, b2, count);
  EXPECT_EQ(count, 0);
  // t is 1 at a and -1 at b; the crossing point is in the leaf's frame.
  const double a3[3] = {2, 0.5, 1}, b3[3] = {2, 0.5, -3};
  const vusOBBHit* hits = tree->QuerySegment(a3, b3, count);
  ASSERT_EQ(count, 1);
  // z falls from 1 to -3 and meets the triangle at 0, a quarter of the way along. As t runs from 1
  // to -1, that is 1 - 2 * 0.25 = 0.5.
  EXPECT_NEAR(hits[0].t, 0.5, 1e-12);
  EXPECT_EQ(hits[0].z, 0.0);
  // In the tree's frame the hit is the segment's crossing of the triangle.
  hits = tree->CollideSegment(a3, b3, count, true);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(hits[0].x, 2.0, 1e-12);
  EXPECT_NEAR(hits[0].y, 0.5, 1e-12);
  EXPECT_NEAR(hits[0].z, 0.0, 1e-12);
  hits = tree->CollideSegment(a3, b3, count, false);
  EXPECT_EQ(hits[0].z, 0.0);

  // A stack of 200 parallel triangles crossed by one segment: more hits than
  // the old fixed table of 75 held.
  std::vector<std::vector<double>> stack;
  // The triangles lie from z = 0 to 1.99, between the segment's ends at 3 and -1. The point (0.25,
  // 0.25) is inside each of them, as x + y is below 1.
  for (int k = 0; k < 200; ++k) stack.push_back({0, 0, 0.01 * k, 1, 0, 0.01 * k, 0, 1, 0.01 * k});
  auto tall = MeshOf(stack);
  auto tallTree = BuildWhole(*tall);
  const double top[3] = {0.25, 0.25, 3}, bottom[3] = {0.25, 0.25, -1};
  hits = tallTree->QuerySegment(top, bottom, count);
  ASSERT_EQ(count, 200);
  // Counting distinct triangles rules out one leaf being reported several times in place of
  // another.
  std::set<int32_t> seen;
  for (int32_t i = 0; i < count; ++i) seen.insert(hits[i].leaf->triList[0]);
  EXPECT_EQ(seen.size(), 200u);
}

TEST(vuOBBTree, MomentRoutinesSumAListAndGiveItsCentroid) {
  const vusTriangleMoment moments[3] = {
      {2.0, {1, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {5.0, {0, 9, 9}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {6.0, {0, 2, 4}, {2, 1, 0, 1, 2, 0, 0, 0, 2}},
  };
  vusMomentAccumulator sum;
  // Fills the sum with an area of 5 first. If the list sum added to it, the area would be 13 and
  // not 8.
  AccumulateMoment(sum, moments[1]);
  const int32_t list[2] = {2, 0};
  MomentSumOfList(moments, 2, sum, list);  // starts from zero
  EXPECT_EQ(sum.area, 8.0);
  // First moments are weighted by area: 2 * 1 = 2, 6 * 2 = 12 and 6 * 4 = 24. Second moments are
  // added as they stand, so the first element is 2 + 1 = 3.
  const double first[3] = {2, 12, 24}, second[9] = {3, 1, 0, 1, 3, 0, 0, 0, 3};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sum.first[i], first[i]) << i;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sum.second[i], second[i]) << i;
  double centroid[3];
  MomentCentroid(sum, centroid);
  // The first moments divided by the total area: 2 / 8, 12 / 8 and 24 / 8.
  const double expected[3] = {0.25, 1.5, 3.0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(centroid[i], expected[i]) << i;
  MomentZero(sum);
  EXPECT_EQ(sum.area, 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sum.first[i], 0.0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sum.second[i], 0.0);
}

TEST(vuOBBTree, BuildOptionsBySetter) {
  vucOBBTree tree;
  EXPECT_EQ(tree.SetBuildOption(0, 4), 0);
  EXPECT_EQ(tree.m_build_opt_num_tris_per_leaf, 4u);
  EXPECT_EQ(tree.SetBuildOption(1, 7), 0);
  EXPECT_EQ(tree.m_build_opt_max_levels_deep, 7u);
  // An unknown option number returns 3 and is kept as the last error until the next successful
  // call sets it back to 0.
  EXPECT_EQ(tree.SetBuildOption(2, 1), 3);
  EXPECT_EQ(tree.GetLastError(), 3);
  EXPECT_EQ(tree.SetBuildOption(0, 1), 0);
  EXPECT_EQ(tree.GetLastError(), 0);
}

TEST(vuOBBTree, SaveLoadSaveGivesIdenticalBytesAndBoxes) {
  auto mesh = MakeTriangleSoup(120, 5);
  std::vector<int32_t> selection;
  // Picks the 60 odd triangles from 119 down to 1, so tree triangle k is mesh triangle 119 - 2k. A
  // mix-up of the two numberings cannot go unnoticed.
  for (int32_t t = 119; t >= 0; t -= 2) selection.push_back(t);
  auto tree = AllocateAndBuildOBBTreeElement(mesh.get(), static_cast<uint32_t>(selection.size()),
                                             selection.data());
  ASSERT_EQ(tree->GetLastError(), 0);
  // The copy accessors give the tree's own lists.
  const uint32_t n = tree->GetNbTris();
  std::vector<int32_t> selected(n), indices(n), triangles(3 * n);
  tree->CopySelectedTriangles(selected.data());
  tree->CopyTriangleIndices(indices.data());
  tree->CopyTriangles(triangles.data());
  EXPECT_EQ(selected, selection);
  EXPECT_EQ(indices, std::vector<int32_t>(tree->GetTriIndex(), tree->GetTriIndex() + n));
  EXPECT_EQ(triangles, std::vector<int32_t>(tree->GetTris(), tree->GetTris() + 3 * n));
  // Three vertex records per tree triangle, in tree order.
  std::vector<double> vertices(9 * n, -1.0);
  tree->CopyTriangleVertices(vertices.data());
  for (uint32_t k = 0; k < n; ++k) {
    // The expected corners are looked up in the mesh through the selection, independently of the
    // tree's own triangle list.
    const int32_t* t = &mesh->GetTriangles()[3 * selection[k]];
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 3; ++i)
        ASSERT_EQ(vertices[9 * k + 3 * c + i], mesh->GetVertices()[3 * t[c] + i]) << k;
  }
  for (bool withMesh : {true, false}) {
    const std::vector<uint8_t> first = SaveBytes(*tree, withMesh);
    vuTempStream s(first);
    vucOBBTree back;
    // A record that contains the mesh needs none from the caller; one saved without it must be
    // given the mesh it was built on.
    ASSERT_TRUE(back.initialize(s.f, withMesh ? nullptr : mesh.get()));
    EXPECT_EQ(back.GetNbTris(), tree->GetNbTris());
    EXPECT_EQ(back.GetBoxesInited(), tree->GetBoxesInited());
    EXPECT_EQ(back.GetBuildState(), 1);
    for (uint32_t k = 0; k < back.GetNbTris(); ++k) {
      EXPECT_EQ(back.GetTriIndex()[k], tree->GetTriIndex()[k]);
      EXPECT_EQ(back.MeshTriangle(k), selection[k]);
    }
    ExpectSameBoxes(tree->GetRoot(), back.GetRoot(), *tree, back);
    if (withMesh) {
      EXPECT_TRUE(back.GetMesh()->IsEqual(*mesh));
    }
    // Saving the loaded tree again also covers record fields that the comparisons above do not
    // look at.
    EXPECT_EQ(SaveBytes(back, withMesh), first);
  }
}

TEST(vuOBBTree, RecordMatchesTheHandBuiltLayout) {
  // One triangle: a single leaf along the edge V0 - V1 = (-4, 0, 0), normal +z.
  auto mesh = MeshOf({{0, 0, 0, 4, 0, 0, 2, 1, 0}});
  auto tree = BuildWhole(*mesh);
  vuLittleEndianBytes want;
  want.U8(1).U8(1);  // has-mesh, needSaveMesh
  // The mesh part: 3 vertices, 1 triangle and normal mode 0, then nine coordinates and three
  // vertex indices.
  want.I32(3).I32(1).U32(0).F64s({0, 0, 0, 4, 0, 0, 2, 1, 0}).I32s({0, 1, 2});
  want.U8(1).U8(1).U8(0).U8(0);  // mesh flags; box undefined
  want.I32(1).U32(1000).U32(1).I32(1).U32(1);  // built, levels, per leaf, boxes, m_nbTris
  want.U8(0);                                  // no selection
  want.I32(0);                                 // m_lastError
  want.U8(1).I32(0);                           // m_triIndex
  want.U8(1);                                  // root
  // The matrix is written row by row. Column 0 is (-1, 0, 0), the edge direction at unit length,
  // column 2 is the normal +z, and column 1 is their cross product (0, -1, 0). Centre and half
  // sizes follow.
  want.F64s({-1, 0, 0, 0, -1, 0, 0, 0, 1}).F64s({2, 0.5, 0}).F64s({2, 0.5, 0});
  // One triangle, the index value at which its run starts, and a zero flag for each absent child.
  want.I32(1).I32(0).U8(0).U8(0);
  EXPECT_EQ(SaveBytes(*tree, true), want.bytes);
}

TEST(vuOBBTree, HandBuiltRecordReadsBoxesDepthFirstAndFindsRunsByValue) {
  auto mesh = MeshOf({{0, 0, 0, 4, 0, 0, 2, 1, 0}, {10, 0, 0, 14, 0, 0, 12, 1, 0}});
  const std::initializer_list<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  vuLittleEndianBytes rec;
  rec.U8(1).U8(0);  // the caller's mesh
  // Built, 1000 levels, 1 triangle per leaf, 3 boxes and 2 triangles.
  rec.I32(1).U32(1000).U32(1).I32(3).U32(2);
  rec.U8(1).I32s({1, 0});  // selection: tree triangle 0 is mesh triangle 1
  rec.I32(0);
  rec.U8(1).I32s({1, 0});  // m_triIndex
  rec.U8(1);
  // A run is stored by its first index value, not its offset. The list is {1, 0}, so the value 1
  // is found at position 0, and the second child's value 0 at position 1.
  rec.F64s(identity).F64s({7, 0.5, 0}).F64s({7, 0.5, 0}).I32(2).I32(1);  // root: run at 0
  rec.U8(1);
  rec.F64s(identity).F64s({1, 1, 1}).F64s({1, 1, 1}).I32(1).I32(1).U8(0).U8(0);  // P: value 1
  rec.U8(1);
  rec.F64s(identity).F64s({2, 2, 2}).F64s({2, 2, 2}).I32(1).I32(0).U8(0).U8(0);  // N: value 0

  vuTempStream s(rec.bytes);
  vucOBBTree back;
  ASSERT_TRUE(back.initialize(s.f, mesh.get()));
  EXPECT_EQ(back.GetMesh(), mesh.get());
  EXPECT_EQ(back.GetBoxesInited(), 3);
  ASSERT_EQ(back.GetNbTris(), 2u);
  EXPECT_EQ(back.MeshTriangle(0), 1);
  // Mesh triangle 1 uses vertices 3 to 5, so tree triangle 0 starts with vertex 3.
  EXPECT_EQ(back.GetTris()[0], 3);  // m_tris rebuilt in selection order
  const vucOBB* root = back.GetRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->pChild, nullptr);
  ASSERT_NE(root->nChild, nullptr);
  EXPECT_EQ(root->triList, back.GetTriIndex());
  // The centres 1 and 2 do not fit the mesh; they only mark which box was read into which child.
  EXPECT_EQ(root->pChild->center[0], 1.0);
  EXPECT_EQ(root->pChild->triList, back.GetTriIndex());
  EXPECT_EQ(root->nChild->center[0], 2.0);
  EXPECT_EQ(root->nChild->triList, back.GetTriIndex() + 1);
  EXPECT_TRUE(root->pChild->IsLeaf());
  EXPECT_EQ(SaveBytes(back, false), rec.bytes);
}

TEST(vuOBBTree, TruncatedOrCorruptRecordLeavesAnEmptyTree) {
  auto mesh = MakeTriangleSoup(6, 9);
  auto tree = BuildWhole(*mesh);
  const std::vector<uint8_t> full = SaveBytes(*tree, true);
  vuCheckSiteRecorder checks;
  // Tries every length short of the full record, so the reading is cut inside each field in turn.
  // A failed load must also drop parts already read, such as a complete mesh.
  for (size_t length = 0; length < full.size(); ++length) {
    // Cleared for each length, so that the report found below belongs to this load.
    checks.Clear();
    vuTempStream s(std::vector<uint8_t>(full.begin(), full.begin() + length));
    vucOBBTree back;
    EXPECT_FALSE(back.initialize(s.f, nullptr)) << length;
    EXPECT_EQ(back.GetRoot(), nullptr);
    EXPECT_EQ(back.GetMesh(), nullptr);
    EXPECT_EQ(back.GetNbTris(), 0u);
    EXPECT_FALSE(checks.Empty()) << length;
  }

  // Without the mesh in the record the caller must give one.
  const std::vector<uint8_t> bare = SaveBytes(*tree, false);
  checks.Clear();
  {
    vuTempStream s(bare);
    vucOBBTree back;
    EXPECT_FALSE(back.initialize(s.f, nullptr));
    EXPECT_TRUE(checks.Has("Unable to load the state of needLoadMesh of the OBB Tree!"));
  }
  // Layout of the bare record: flags (2), five words (20), selection flag (1),
  // m_lastError (4), index flag (1), then the index list.
  const size_t indexAt = 2 + 20 + 1 + 4 + 1;
  std::vector<uint8_t> duplicate = bare;
  // Copies the first index over the second. One triangle is then listed twice and another is
  // missing, so the list is no longer a permutation.
  std::copy(bare.begin() + indexAt, bare.begin() + indexAt + 4, duplicate.begin() + indexAt + 4);
  checks.Clear();
  {
    vuTempStream s(duplicate);
    vucOBBTree back;
    EXPECT_FALSE(back.initialize(s.f, mesh.get()));
    EXPECT_TRUE(checks.Has("File I/O Failed -> Unable to load the list of tri index of the OBB Tree!"));
  }
  // More triangles than the caller's mesh has.
  std::vector<uint8_t> tooMany = bare;
  // The triangle count is the fifth word after the two flags, at 2 + 4 * 4 = 18. Changing its
  // lowest byte turns 6 into 7, one more than the mesh has.
  tooMany[2 + 16] = 7;
  checks.Clear();
  {
    vuTempStream s(tooMany);
    vucOBBTree back;
    EXPECT_FALSE(back.initialize(s.f, mesh.get()));
    EXPECT_FALSE(checks.Empty());
  }
}

}  // namespace
