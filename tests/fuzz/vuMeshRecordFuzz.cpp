// libFuzzer target: the mesh, OBB-tree and voxel-tree record readers. The
// first byte of an input picks the reader (modulo 4), the rest is the record,
// read from a memory stream:
//   0  mesh record; a mesh that loads gets its box, face normals, an OBB tree
//   1  OBB-tree record holding its mesh
//   2  OBB-tree record over the fixed mesh of SmallMesh
//   3  voxel-tree record
// Whatever loads is queried with a few segments and written back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/Error/vuErrorReporter.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuOBBTree.h"
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"
#include "platform/vuPlatformMessageBox.h"

namespace {

enum : uint8_t { kMesh = 0, kTreeWithMesh = 1, kTreeOverSmallMesh = 2, kVoxels = 3 };

FILE* s_sink = nullptr;
std::unique_ptr<vucMesh3D> s_smallMesh;

// Check sites report through the handler: nothing is shown, nothing is logged.
bool IgnoreCheck(const char*, const char*, int, const char*, bool*, bool* log) {
  *log = false;
  return false;
}

/// Four triangles over six vertices, two of them sharing an edge.
std::unique_ptr<vucMesh3D> SmallMesh() {
  static const double kVertices[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                         {1, 1, 0.5}, {2, 0, 1}, {2, 2, 0}};
  static const int32_t kTriangles[4][3] = {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}, {3, 4, 5}};
  auto mesh = std::make_unique<vucMesh3D>(6u, 4u, 0u);
  for (uint32_t i = 0; i < 6; ++i)
    mesh->SetVertex(i, kVertices[i][0], kVertices[i][1], kVertices[i][2]);
  for (uint32_t i = 0; i < 4; ++i)
    mesh->SetTriangle(i, kTriangles[i][0], kTriangles[i][1], kTriangles[i][2]);
  return mesh;
}

/// A memory stream over the bytes; an empty input gets an empty temporary file.
FILE* OpenBytes(const uint8_t* data, size_t size) {
  if (size == 0) return std::tmpfile();
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

const double kSegments[][6] = {
    {-1, -1, -1, 3, 3, 2}, {0.5, 0.25, 5, 0.5, 0.25, -5}, {3, 3, 2, -1, -1, -1}, {0, 0, 0, 0, 0, 0}};

void QueryTree(vucOBBTree& tree) {
  for (const auto& s : kSegments) {
    int32_t count = 0;
    const vusOBBHit* hits = tree.QuerySegment(s, s + 3, count);
    for (int32_t i = 0; hits && i < count; ++i) {
      const vucOBB* leaf = hits[i].leaf;
      for (int32_t k = 0; leaf && k < leaf->triCount; ++k) {
        const double* v[3];
        tree.GetTriangleVertices(leaf->triList[k], v);
      }
    }
  }
  tree.save(s_sink, true);
  tree.save(s_sink, false);
}

void FuzzMesh(FILE* file) {
  vucMesh3D mesh(file);
  if (mesh.HasLoadError()) return;
  vusBoundingBox box;
  mesh.GetBoundingBox(box);
  mesh.ComputeFaceNormals();
  vucMesh3D copy(mesh);
  copy.IsEqual(mesh);
  mesh.save(s_sink);
  // Building on every triangle also walks the vertices the record names.
  if (mesh.GetNbTriangles() == 0) return;
  auto tree = std::make_unique<vucOBBTree>();
  tree->SetMesh(&mesh);
  if (tree->BuildTree() != vuOBBTree_NoError) return;
  tree->ToAbsoluteTransforms();
  QueryTree(*tree);
}

void FuzzTree(FILE* file, vucMesh3D* mesh) {
  vucOBBTree tree;
  if (tree.initialize(file, mesh)) QueryTree(tree);
}

void FuzzVoxels(FILE* file) {
  vucVoxelOBBTreeMesh voxels(file);
  if (voxels.HasLoadError()) return;
  for (const auto& s : kSegments) {
    double point[3], distance = 0;
    voxels.QueryRay(point, distance, s, s + 3, true);
    voxels.QueryRay(point, distance, s, s + 3, false);
  }
  voxels.save(s_sink);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetMessageBoxHandler([](const char*, const char*, int, int) { return 0; });
  AssertionHandler = &IgnoreCheck;
  s_sink = std::fopen("/dev/null", "wb");
  s_smallMesh = SmallMesh();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t reader = data[0] % 4;
  FILE* file = OpenBytes(data + 1, size - 1);
  if (!file) return 0;
  switch (reader) {
    case kMesh:
      FuzzMesh(file);
      break;
    case kTreeWithMesh:
      FuzzTree(file, nullptr);
      break;
    case kTreeOverSmallMesh:
      FuzzTree(file, s_smallMesh.get());
      break;
    default:
      FuzzVoxels(file);
      break;
  }
  std::fclose(file);
  return 0;
}
