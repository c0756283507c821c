/*
 * Cuts the space around a mesh into a grid of voxels, lists the triangles near each voxel and
 * builds one oriented-box tree per non-empty list, so a segment query looks just at voxels along
 * its path. LoadOrCreateVoxelOBBTreeMesh either reads a cached grid or sizes one with
 * ComputeVoxelWorkspace, fills it with Build and saves it. QueryRay walks the voxels and hands
 * tree hits to FindFirstTriangle, which runs the exact IntersectRayTriangle test. An empty
 * m_voxels marks a grid that could not be allocated or loaded, and the lookups then report
 * nothing.
 */
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "core/Base/vuByteOrder.h"
#include "core/Base/vuException.h"
#include "core/Base/vuMath.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Geometry/vuOBBTree.h"

namespace {

// Messages (standard error only).
constexpr char kVoxelTreeTrianglesWithUnset[] =
    "voxel tree: %u triangles with unset or invalid vertices left out\n";
constexpr char kVoxelTreeCacheDoesNot[] =
    "voxel tree cache \"%s\" does not hold this mesh's tree: rebuilt\n";
constexpr char kVoxelTreeCacheCannotBe[] = "voxel tree cache \"%s\" cannot be written (%s)\n";
constexpr char kVoxelTreeCacheIsIncomplete[] = "voxel tree cache \"%s\" is incomplete\n";
// The argument is one of the function names below, not a file name.
constexpr char kVoxelNullFile[] = "%s: File pointer shouldn't be NULL!\n";

}  // namespace

namespace {

const char* const kLoadOrCreate = "LoadOrCreateVoxelOBBTreeMesh";
const char* const kVoxelRead = "vucVoxelBoundingTreeMesh::vucVoxelBoundingTreeMesh";
const char* const kVoxelAllocate = "vucVoxelBoundingTreeMesh::Allocate_3D_Array";
const char* const kVoxelSave = "vucVoxelBoundingTreeMesh::save";
const char* const kAdd = "vucVoxelBoundingTreeMesh::AddMeshTriangleToVoxelElement";

/// x y z into total; false when the product does not fit in 64 bits.
bool VoxelCount(uint32_t x, uint32_t y, uint32_t z, uint64_t& total) {
  const uint64_t xy = static_cast<uint64_t>(x) * y;  // cannot overflow
  // Tested by division, because the product itself could wrap. Counts of 2^31 on the three axes
  // give xy = 2^62, above UINT64_MAX / 2^31, and are refused. The test on z keeps the division
  // from meeting zero.
  if (z != 0 && xy > UINT64_MAX / z) return false;
  total = xy * z;
  return true;
}

inline double Dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Writes out while still reading a and b, so out must be a different array from both.
inline void Cross(double out[3], const double a[3], const double b[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

inline void Sub(double out[3], const double a[3], const double b[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

/// Axes less than 1/1000 of the next larger one get a thickness of 1/1000 of
/// the last significant axis, around their centre. All in floats.
void ThickenWorkspace(vusBoundingBox& box) {
  // Gives a flat mesh some depth, since a zero-sized axis could not be divided into cells. Sizes
  // (10, 5, 0) have two significant axes, so the third becomes 5 / 1000 = 0.005 thick. A box with
  // no extent on the three axes stays as it is, and UsableWorkspace refuses it.
  if (!box.defined) return;
  float size[3];
  for (int i = 0; i < 3; ++i) size[i] = box.max[i] - box.min[i];
  int order[3];
  Vec3fAxisOrder(size, order[0], order[1], order[2]);
  int significant = 3;
  // Once the second axis is negligible the third, being no larger, is too, so it is not compared.
  if (1000.0f * size[order[1]] < size[order[0]])
    significant = 1;
  else if (1000.0f * size[order[2]] < size[order[1]])
    significant = 2;
  // Half the new thickness, taken from the smallest axis that still counts.
  const float half = size[order[significant - 1]] * 0.5f / 1000.0f;
  for (int k = significant; k < 3; ++k) {
    const int a = order[k];
    const float centre = (box.min[a] + box.max[a]) / 2.0f;
    box.min[a] = centre - half;
    box.max[a] = centre + half;
  }
}

/// True when the workspace can hold a grid: defined, finite, positive sizes.
bool UsableWorkspace(const vusBoundingBox& box) {
  if (!box.defined) return false;
  for (int i = 0; i < 3; ++i) {
    const double size = static_cast<double>(box.max[i]) - box.min[i];
    // Written as !(size > 0.0) so that a NaN size is refused along with zero and negative ones.
    if (!std::isfinite(box.min[i]) || !std::isfinite(box.max[i]) || !(size > 0.0)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- workspace

void ComputeVoxelWorkspace(const vusBoundingBox& meshBox, uint32_t subdivisions,
                           vusBoundingBox& workspace, uint32_t counts[3]) {
  // Set before the early returns, so the caller gets a valid 1x1x1 grid even for an undefined or
  // degenerate box.
  counts[0] = counts[1] = counts[2] = 1;
  workspace = meshBox;
  if (!meshBox.defined) return;
  if (subdivisions == 0) subdivisions = 1;
  for (int i = 0; i < 3; ++i) {
    // A margin of a fifth of the size on both sides: a mesh 10 long gets a workspace 14 long. It
    // keeps the mesh's vertices off the outer faces, which matters because Build leaves out a
    // triangle with a vertex outside.
    const float size = meshBox.max[i] - meshBox.min[i];
    workspace.min[i] = meshBox.min[i] - 0.2f * size;
    workspace.max[i] = meshBox.max[i] + 0.2f * size;
  }
  // Must follow the margin: a flat axis has size 0 and gets a margin of 0, so it is still flat at
  // this point.
  ThickenWorkspace(workspace);
  float size[3];
  for (int i = 0; i < 3; ++i) size[i] = workspace.max[i] - workspace.min[i];
  int order[3];
  Vec3fAxisOrder(size, order[0], order[1], order[2]);
  const float largest = size[order[0]];
  if (!(largest > 0.0f) || !std::isfinite(largest)) return;
  // The longest axis gets the full number of subdivisions and the others a share by size, which
  // keeps voxels roughly cubic. Mesh sizes 10, 5.2 and 0.3 with 20 subdivisions give shares 20,
  // 10.4 and 0.6, hence counts 20, 10 and 1.
  counts[order[0]] = subdivisions;
  for (int k = 1; k < 3; ++k) {
    const float share = static_cast<float>(subdivisions) * size[order[k]] / largest;
    // The range is tested before the cast, because converting a float outside the range of
    // uint32_t is undefined. NaN fails both comparisons and ends up as 0, then 1.
    const uint32_t c = (share >= 1.0f && share < 4294967296.0f) ? static_cast<uint32_t>(share) : 0;
    counts[order[k]] = c <= 1 ? 1 : c;
  }
}

// ---------------------------------------------------------------- vucVoxelBoundingTreeMesh

vucVoxelBoundingTreeMesh::vucVoxelBoundingTreeMesh(const vusBoundingBox& workspace,
                                                   uint32_t nbSubdX, uint32_t nbSubdY,
                                                   uint32_t nbSubdZ)
    : m_workspace(workspace),
      m_nbSubdX(nbSubdX ? nbSubdX : 1),
      m_nbSubdY(nbSubdY ? nbSubdY : 1),
      m_nbSubdZ(nbSubdZ ? nbSubdZ : 1) {
  // Thickened before allocating so that a workspace given directly by a caller also has depth on
  // its flat axes. A failed allocation is not signalled here; it shows as an empty m_voxels.
  ThickenWorkspace(m_workspace);
  Allocate_3D_Array();
}

vucVoxelBoundingTreeMesh::vucVoxelBoundingTreeMesh(FILE* file) {
  // Load fills the members as it reads, so a failure halfway leaves some of them set. They are put
  // back to an empty 1x1x1 grid, and the caller learns of it through HasLoadError.
  if (!Load(file)) {
    m_voxels.clear();
    m_mesh = nullptr;
    m_workspace = vusBoundingBox();
    m_nbSubdX = m_nbSubdY = m_nbSubdZ = 1;
    m_loadError = true;
  }
}

vucVoxelBoundingTreeMesh::~vucVoxelBoundingTreeMesh() = default;

// Leaves m_voxels either at its full size or empty, with nothing in between; the other methods
// test for empty before they index.
bool vucVoxelBoundingTreeMesh::Allocate_3D_Array() {
  m_voxels.clear();
  const char* failure = nullptr;
  uint64_t total = 0;
  // The max_size test is needed as well as the catch below: resize beyond that limit throws
  // std::length_error, which a bad_alloc handler does not catch.
  if (!VoxelCount(m_nbSubdX, m_nbSubdY, m_nbSubdZ, total) || total > m_voxels.max_size()) {
    failure = "Unable to allocate memory for Z coordinates of the voxel array!";
  } else {
    try {
      m_voxels.resize(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
      failure = "Unable to allocate memory for Z coordinates of the voxel array!";
    }
  }
  if (failure) {
    m_voxels.clear();
    m_voxels.shrink_to_fit();
    VU_CHECK_AT(kVoxelAllocate, false, VU_CHECK_ALLOCATION, failure);
    return false;
  }
  return true;
}

// Cells outside the grid are ignored. When push_back cannot allocate, the list keeps its earlier
// content, the failure is reported and the build goes on without this entry.
void vucVoxelBoundingTreeMesh::AddMeshTriangleToVoxelElement(uint32_t x, uint32_t y, uint32_t z,
                                                             int32_t triangle) {
  if (x >= m_nbSubdX || y >= m_nbSubdY || z >= m_nbSubdZ || m_voxels.empty()) return;
  bool ok = true;
  try {
    // Appended here, reversed when the build ends: the list reads newest first.
    m_voxels[VoxelIndex(x, y, z)].triangles.push_back(triangle);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  VU_CHECK_AT(kAdd, ok, VU_CHECK_ALLOCATION,
              "Unable to allocate memory for associating a mesh triangle with a voxel element!");
}

// Returns a pointer into the voxel's own list, usable until that list changes. An outside cell and
// an empty voxel both give null with count 0.
const int32_t* vucVoxelBoundingTreeMesh::GetVoxelTriangles(uint32_t x, uint32_t y, uint32_t z,
                                                           int32_t& count) const {
  count = 0;
  if (x >= m_nbSubdX || y >= m_nbSubdY || z >= m_nbSubdZ || m_voxels.empty()) return nullptr;
  const Voxel& voxel = m_voxels[VoxelIndex(x, y, z)];
  count = static_cast<int32_t>(voxel.triangles.size());
  return count ? voxel.triangles.data() : nullptr;
}

// Gives zero-based cells, with -1 below the workspace and n above it on that axis. With low = 0,
// high = 10 and n = 5, 3.9 falls in cell 1.
void vucVoxelBoundingTreeMesh::GetCellOfPoint(const double point[3], int32_t cell[3]) const {
  const uint32_t subdivisions[3] = {m_nbSubdX, m_nbSubdY, m_nbSubdZ};
  for (int axis = 0; axis < 3; ++axis) {
    const double low = m_workspace.min[axis], high = m_workspace.max[axis];
    const int32_t n = static_cast<int32_t>(subdivisions[axis]);
    const double v = point[axis];
    if (v < low) {
      cell[axis] = -1;
    } else if (v > high) {
      cell[axis] = n;
    } else {
      const double f = high > low ? std::floor((v - low) * n / (high - low)) : 0.0;
      // A point exactly on the upper face gives f = n and so counts as outside, whereas Build puts
      // such a vertex in the last cell.
      cell[axis] = f >= n ? n : static_cast<int32_t>(f);
    }
  }
}

void vucVoxelBoundingTreeMesh::GetCellTriangles(const int32_t cell[3], int32_t& count,
                                                const int32_t*& list) const {
  count = 0;
  list = nullptr;
  // Negative cells must go before the casts, which would turn -1 into a huge unsigned number.
  // Cells past the upper end are caught by GetVoxelTriangles.
  if (cell[0] < 0 || cell[1] < 0 || cell[2] < 0) return;
  list = GetVoxelTriangles(static_cast<uint32_t>(cell[0]), static_cast<uint32_t>(cell[1]),
                           static_cast<uint32_t>(cell[2]), count);
}

void vucVoxelBoundingTreeMesh::GetPointTriangles(const double point[3], int32_t& count,
                                                 const int32_t*& list) const {
  int32_t cell[3];
  GetCellOfPoint(point, cell);
  GetCellTriangles(cell, count, list);
}

const vucBoundingTree* vucVoxelBoundingTreeMesh::GetVoxelTree(uint32_t x, uint32_t y,
                                                              uint32_t z) const {
  // The voxel keeps ownership of the tree. Null means an outside cell, an empty voxel or a tree
  // that could not be built.
  if (x >= m_nbSubdX || y >= m_nbSubdY || z >= m_nbSubdZ || m_voxels.empty()) return nullptr;
  return m_voxels[VoxelIndex(x, y, z)].tree.get();
}

// Voxel-tree record: workspace (flag, min, max), the three counts, every
// voxel's triangle list, then every voxel's tree flag and tree record. Only
// the first tree carries the mesh.
bool vucVoxelBoundingTreeMesh::save(FILE* file) const {
  using namespace vuByteOrder;
  if (!file) {
    LogConsoleProgramError(kVoxelNullFile, kVoxelSave);
    return false;
  }
  // The results are gathered with &=, which does not short-circuit, so saving goes on after a
  // failed write and later failures are reported too. The return value tells whether the whole
  // record was written.
  bool ok = true;
  ok &= VU_CHECK_AT(kVoxelSave, Write(file, m_workspace.defined), VU_CHECK_FILE_IO,
                    "Unable to save the state of the m_workspace defined of the vucVoxelBoundingTreeMesh!");
  // The corners are left out for an undefined workspace; Load reads them under the same condition,
  // so the two must change together.
  if (m_workspace.defined) {
    ok &= VU_CHECK_AT(kVoxelSave, WriteArray(file, m_workspace.min, 3), VU_CHECK_FILE_IO,
                      "Unable to save the min point of the m_workspace of the vucVoxelBoundingTreeMesh!");
    ok &= VU_CHECK_AT(kVoxelSave, WriteArray(file, m_workspace.max, 3), VU_CHECK_FILE_IO,
                      "Unable to save the max point of the m_workspace of the vucVoxelBoundingTreeMesh!");
  }
  ok &= VU_CHECK_AT(kVoxelSave, Write(file, m_nbSubdX), VU_CHECK_FILE_IO,
                    "Unable to save the m_nbSubdX of the vucVoxelBoundingTreeMesh!");
  ok &= VU_CHECK_AT(kVoxelSave, Write(file, m_nbSubdY), VU_CHECK_FILE_IO,
                    "Unable to save the m_nbSubdY of the vucVoxelBoundingTreeMesh!");
  ok &= VU_CHECK_AT(kVoxelSave, Write(file, m_nbSubdZ), VU_CHECK_FILE_IO,
                    "Unable to save the m_nbSubdZ of the vucVoxelBoundingTreeMesh!");
  if (m_voxels.empty()) {
    // A grid that could not be allocated is written as empty voxels.
    const uint64_t total = static_cast<uint64_t>(m_nbSubdX) * m_nbSubdY * m_nbSubdZ;
    // The first total items are 4-byte zero counts and the next total are 1-byte zero flags, the
    // order Load expects. A 2x2x2 grid writes 8 counts and 8 flags, 40 bytes.
    for (uint64_t i = 0; i < 2 * total && ok; ++i)
      ok &= (i < total) ? Write(file, int32_t(0)) : Write(file, uint8_t(0));
    return ok;
  }
  // Two passes over the grid, lists first and trees second, because the record groups them that
  // way. Both follow the order of m_voxels, which is what ties an entry to its voxel.
  for (const Voxel& voxel : m_voxels) {
    const int32_t count = static_cast<int32_t>(voxel.triangles.size());
    ok &= VU_CHECK_AT(kVoxelSave, Write(file, count), VU_CHECK_FILE_IO,
                      "Unable to save m_voxelsTriangles[x][y][z].nbTriangles of the vucVoxelBoundingTreeMesh!");
    ok &= VU_CHECK_AT(kVoxelSave, WriteArray(file, voxel.triangles.data(), voxel.triangles.size()),
                      VU_CHECK_FILE_IO,
                      "Unable to save m_voxelsTriangles[x][y][z].arrayTriangles of the vucVoxelBoundingTreeMesh!");
  }
  // Cleared after the first voxel that has a tree, which need not be the first voxel of the grid.
  bool first = true;
  for (const Voxel& voxel : m_voxels) {
    const uint8_t hasTree = voxel.tree ? 1 : 0;
    ok &= VU_CHECK_AT(kVoxelSave, Write(file, hasTree), VU_CHECK_FILE_IO,
                      "Unable to save the state of m_voxelsBoundingTree[x][y][z] of the vucVoxelBoundingTreeMesh!");
    if (hasTree) {
      ok &= voxel.tree->save(file, first);
      first = false;
    }
  }
  return ok;
}

// Every count is checked against the stream before allocating, every triangle
// number against the mesh read with the first tree; later trees must share
// that mesh.
bool vucVoxelBoundingTreeMesh::Load(FILE* file) {
  using namespace vuByteOrder;
  if (!file) {
    LogConsoleProgramError(kVoxelNullFile, kVoxelRead);
    return false;
  }
  uint8_t defined = 0;
  if (!VU_CHECK_AT(kVoxelRead, Read(file, defined), VU_CHECK_FILE_IO,
                   "Unable to load the state of the workspace defined of the vucVoxelBoundingTreeMesh!"))
    return false;
  // Clears an earlier workspace, so it stays undefined when the flag read is 0 and no corners
  // follow.
  m_workspace.Reset();
  if (defined) {
    float p[3];
    if (!VU_CHECK_AT(kVoxelRead, ReadArray(file, p, 3), VU_CHECK_FILE_IO,
                     "Unable to load the min point of bounding box of the mesh!"))
      return false;
    m_workspace.SetMin(p);
    if (!VU_CHECK_AT(kVoxelRead, ReadArray(file, p, 3), VU_CHECK_FILE_IO,
                     "Unable to load the max point of bounding box of the mesh!"))
      return false;
    m_workspace.SetMax(p);
  }
  // A count of 0 is refused, as the constructor would not have made one. The || chain stops at the
  // first failure, so later counts are not read from a stream that is already out of step.
  if (!VU_CHECK_AT(kVoxelRead, Read(file, m_nbSubdX) && m_nbSubdX >= 1, VU_CHECK_FILE_IO,
                   "Unable to load the nbSubdX of the vucVoxelBoundingTreeMesh!") ||
      !VU_CHECK_AT(kVoxelRead, Read(file, m_nbSubdY) && m_nbSubdY >= 1, VU_CHECK_FILE_IO,
                   "Unable to load the nbSubdY of the vucVoxelBoundingTreeMesh!") ||
      !VU_CHECK_AT(kVoxelRead, Read(file, m_nbSubdZ) && m_nbSubdZ >= 1, VU_CHECK_FILE_IO,
                   "Unable to load the nbSubdZ of the vucVoxelBoundingTreeMesh!"))
    return false;
  // Each voxel takes at least a count (4 bytes) and a tree flag (1 byte).
  uint64_t total = 0;
  // Checks the size before reserving memory: a 10x10x10 grid needs at least 5000 more bytes, so a
  // damaged count fails here and not in a huge allocation.
  if (!VU_CHECK_AT(kVoxelRead,
                   VoxelCount(m_nbSubdX, m_nbSubdY, m_nbSubdZ, total) && CanRead(file, total, 5),
                   VU_CHECK_FILE_IO,
                   "Unable to load m_voxelsTriangles[x][y][z].nbTriangles of the vucVoxelBoundingTreeMesh!"))
    return false;
  if (!Allocate_3D_Array()) return false;

  for (Voxel& voxel : m_voxels) {
    int32_t count = 0;
    if (!VU_CHECK_AT(kVoxelRead,
                     Read(file, count) && count >= 0 &&
                         CanRead(file, static_cast<uint64_t>(count), sizeof(int32_t)),
                     VU_CHECK_FILE_IO,
                     "Unable to load m_voxelsTriangles[x][y][z].nbTriangles of the vucVoxelBoundingTreeMesh!"))
      return false;
    // An empty list has no array after its count, so there is nothing to read.
    if (count == 0) continue;
    bool allocated = true;
    try {
      voxel.triangles.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
      allocated = false;
    }
    if (!VU_CHECK_AT(kVoxelRead, allocated, VU_CHECK_ALLOCATION,
                     "Unable to allocate memory for m_voxelsTriangles[x][y][z].arrayTriangles of the vucVoxelBoundingTreeMesh!"))
      return false;
    if (!VU_CHECK_AT(kVoxelRead, ReadArray(file, voxel.triangles.data(), voxel.triangles.size()),
                     VU_CHECK_FILE_IO,
                     "Unable to load m_voxelsTriangles[x][y][z].arrayTriangles of the vucVoxelBoundingTreeMesh!"))
      return false;
  }

  for (Voxel& voxel : m_voxels) {
    uint8_t hasTree = 0;
    if (!VU_CHECK_AT(kVoxelRead, Read(file, hasTree), VU_CHECK_FILE_IO,
                     "Unable to load the state of m_voxelsBoundingTree[x][y][z] of the vucVoxelBoundingTreeMesh!"))
      return false;
    if (!hasTree) continue;
    // Held by a local pointer until it has passed the checks, so an early return frees it and the
    // voxel does not get a half-read tree.
    std::unique_ptr<vucOBBTree> tree(new (std::nothrow) vucOBBTree);
    if (!VU_CHECK_AT(kVoxelRead, tree != nullptr, VU_CHECK_ALLOCATION,
                     "Unable to allocate memory for m_voxelsBoundingTree[x][y][z] of the vucVoxelBoundingTreeMesh!"))
      return false;
    // The first tree brings the mesh; the others must use it.
    if (!tree->initialize(file, m_mesh)) return false;
    // While m_mesh is still null the tree has to supply a mesh; afterwards it has to point to that
    // very mesh. Triangle numbers in the lists would otherwise refer to different meshes.
    const bool sameMesh = m_mesh ? tree->GetMesh() == m_mesh : tree->GetMesh() != nullptr;
    if (!VU_CHECK_AT(kVoxelRead, sameMesh, VU_CHECK_FILE_IO,
                     "Unable to load the state of m_voxelsBoundingTree[x][y][z] of the vucVoxelBoundingTreeMesh!"))
      return false;
    m_mesh = tree->GetMesh();
    voxel.tree = std::move(tree);
  }

  // This check has to wait until the end, because the lists come before the mesh in the record.
  // Without a tree there is no mesh, the limit is 0 and a listed triangle makes the load fail.
  const uint32_t meshTriangles = m_mesh ? m_mesh->GetNbTriangles() : 0;
  for (const Voxel& voxel : m_voxels)
    for (int32_t t : voxel.triangles)
      if (!VU_CHECK_AT(kVoxelRead, t >= 0 && static_cast<uint32_t>(t) < meshTriangles,
                       VU_CHECK_FILE_IO,
                       "Unable to load m_voxelsTriangles[x][y][z].arrayTriangles of the vucVoxelBoundingTreeMesh!"))
        return false;
  return true;
}

// ---------------------------------------------------------------- vucVoxelOBBTreeMesh

void vucVoxelOBBTreeMesh::Build(vucMesh3D* mesh) { Build(mesh, &AllocateAndBuildOBBTreeElement); }

// Sorts triangles into voxels by the cells of their vertices, then builds a tree for each
// non-empty voxel. It adds to the lists without clearing them, so it expects a grid that has not
// been built yet.
void vucVoxelOBBTreeMesh::Build(vucMesh3D* mesh, vucTreeBuilder builder) {
  if (!builder) builder = &AllocateAndBuildOBBTreeElement;
  m_mesh = mesh;
  if (!mesh || m_voxels.empty() || !UsableWorkspace(m_workspace)) return;
  const uint32_t nb[3] = {m_nbSubdX, m_nbSubdY, m_nbSubdZ};
  double lo[3], cellsPerUnit[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = m_workspace.min[a];
    // UsableWorkspace has already ruled out a zero size, so this division is sound.
    cellsPerUnit[a] = nb[a] / (static_cast<double>(m_workspace.max[a]) - m_workspace.min[a]);
  }
  const double* vertices = mesh->GetVertices();
  const int32_t* triangles = mesh->GetTriangles();
  const uint32_t nbVertices = mesh->GetNbVertices();
  const uint32_t nbTriangles = mesh->GetNbTriangles();
  uint32_t skipped = 0;

  for (uint32_t t = 0; t < nbTriangles; ++t) {
    int64_t cell[3][3];  // [vertex][axis], 1-based; 0 below, nb + 1 above
    // Two bits per axis: 1 and 2 for below and above on x, 4 and 8 on y, 16 and 32 on z.
    uint32_t code[3] = {0, 0, 0};
    bool valid = true;
    for (int c = 0; c < 3 && valid; ++c) {
      const int32_t index = triangles[3 * static_cast<size_t>(t) + c];
      if (index < 0 || static_cast<uint32_t>(index) >= nbVertices) {
        valid = false;
        break;
      }
      const double* v = &vertices[3 * static_cast<size_t>(index)];
      for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(v[a])) {
          valid = false;
          break;
        }
        int64_t g;
        // Cells count from 1 here, leaving 0 free for below the workspace. With lo = 0 and 2 cells
        // per unit, 1.3 gives 2.6, truncated to 2, plus 1 = cell 3. The min keeps a vertex on the
        // upper face in the last cell instead of one beyond it.
        if (v[a] < m_workspace.min[a])
          g = 0;
        else if (v[a] > m_workspace.max[a])
          g = static_cast<int64_t>(nb[a]) + 1;
        else
          g = std::min<int64_t>(static_cast<int64_t>((v[a] - lo[a]) * cellsPerUnit[a]) + 1, nb[a]);
        cell[c][a] = g;
        if (g < 1) code[c] |= 1u << (2 * a);
        if (g > static_cast<int64_t>(nb[a])) code[c] |= 2u << (2 * a);
      }
    }
    if (!valid) {
      ++skipped;
      continue;
    }
    // Wholly beyond one face, or partly outside the workspace: not entered.
    if (code[0] & code[1] & code[2]) continue;
    if (code[0] | code[1] | code[2]) continue;
    // A triangle with its three vertices in one cell has to be entered here, since the test in the
    // loop below asks for a vertex outside the cell and would leave it out.
    if (cell[0][0] == cell[1][0] && cell[0][0] == cell[2][0] && cell[0][1] == cell[1][1] &&
        cell[0][1] == cell[2][1] && cell[0][2] == cell[1][2] && cell[0][2] == cell[2][2]) {
      AddMeshTriangleToVoxelElement(static_cast<uint32_t>(cell[0][0] - 1),
                                    static_cast<uint32_t>(cell[0][1] - 1),
                                    static_cast<uint32_t>(cell[0][2] - 1), static_cast<int32_t>(t));
      continue;
    }
    int64_t from[3], to[3];
    // The block of cells spanned by the three vertices; cells outside it cannot touch the
    // triangle.
    for (int a = 0; a < 3; ++a) {
      from[a] = std::max<int64_t>(1, std::min({cell[0][a], cell[1][a], cell[2][a]}));
      to[a] = std::min<int64_t>(nb[a], std::max({cell[0][a], cell[1][a], cell[2][a]}));
    }
    for (int64_t x = from[0]; x <= to[0]; ++x)
      for (int64_t y = from[1]; y <= to[1]; ++y)
        for (int64_t z = from[2]; z <= to[2]; ++z) {
          const int64_t here[3] = {x, y, z};
          uint32_t c3[3] = {0, 0, 0};
          // The same two-bit code as above, now relative to the cell at hand instead of the whole
          // workspace.
          for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a) {
              if (cell[c][a] < here[a]) c3[c] |= 1u << (2 * a);
              if (cell[c][a] > here[a]) c3[c] |= 2u << (2 * a);
            }
          // Refuses a cell when the three vertices lie beyond one and the same face. The test is
          // coarse on purpose of no loss: vertices in cells (1,1,1), (3,1,1) and (1,3,1) have
          // codes 5, 4 and 1 against cell (3,3,1), whose AND is 0, so it is entered although the
          // triangle need not reach it.
          if ((c3[0] & c3[1] & c3[2]) == 0 && (c3[0] | c3[1] | c3[2]) != 0)
            AddMeshTriangleToVoxelElement(static_cast<uint32_t>(x - 1), static_cast<uint32_t>(y - 1),
                                          static_cast<uint32_t>(z - 1), static_cast<int32_t>(t));
        }
  }
  if (skipped)
    LogConsoleProgramError(kVoxelTreeTrianglesWithUnset, skipped);

  for (Voxel& voxel : m_voxels) {
    if (voxel.triangles.empty()) continue;
    // Must come before the builder runs, which receives the list in its final order.
    std::reverse(voxel.triangles.begin(), voxel.triangles.end());
    std::unique_ptr<vucOBBTree> tree =
        builder(mesh, static_cast<uint32_t>(voxel.triangles.size()), voxel.triangles.data());
    // A failed tree is reported and the voxel stays without one; QueryRay passes over such voxels,
    // and the remaining voxels are still built.
    VU_CHECK_AT(kVoxelAllocate, tree != nullptr, VU_CHECK_ALLOCATION,
                "Unable to allocate memory for m_voxelsBoundingTree[x][y][z] of the vucVoxelBoundingTreeMesh!");
    voxel.tree = std::move(tree);
  }
}

// Amanatides-Woo walk over the grid in grid coordinates (one unit per voxel),
// clipped to the grid. With nearestFirst a hit is only returned once the walk
// has passed the point where it lies: a triangle entered in an earlier voxel
// may be hit further along than a triangle of a later voxel.
int32_t vucVoxelOBBTreeMesh::QueryRay(double point[3], double& distance, const double a[3],
                                      const double b[3], bool nearestFirst) {
  // Returns the mesh triangle number or -1. On -1, point and distance keep whatever the caller had
  // in them.
  if (!m_mesh || m_voxels.empty() || !UsableWorkspace(m_workspace)) return -1;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(a[i]) || !std::isfinite(b[i])) return -1;
  const int64_t nb[3] = {m_nbSubdX, m_nbSubdY, m_nbSubdZ};
  // Grid coordinates, clipping and the walk are in floats; the exact
  // triangle tests and the voxel box test are in double.
  double lo[3], size[3];
  float g0[3], g1[3], d[3];
  for (int i = 0; i < 3; ++i) {
    lo[i] = m_workspace.min[i];
    size[i] = static_cast<double>(m_workspace.max[i]) - m_workspace.min[i];
    const float low = m_workspace.min[i], extent = m_workspace.max[i] - m_workspace.min[i];
    const float n = static_cast<float>(nb[i]);
    // One unit is one voxel: with low = 0, an extent of 10 and 20 cells, 2.5 becomes 5.0.
    g0[i] = (static_cast<float>(a[i]) - low) * n / extent;
    g1[i] = (static_cast<float>(b[i]) - low) * n / extent;
    d[i] = g1[i] - g0[i];
  }
  // Length in grid units. After the division below d is a unit vector in grid space, so entry,
  // exit, tMax and tDelta are grid distances and not world distances.
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(length > 0.0f) || !std::isfinite(length)) return -1;
  for (int i = 0; i < 3; ++i) d[i] /= length;

  float entry = 0.0f, exit = length;
  bool clipped = false;
  for (int i = 0; i < 3; ++i) {
    const float n = static_cast<float>(nb[i]);
    // Going down an axis, the segment comes in through the upper face n and leaves through 0. With
    // n = 10, g0 = 12 and d = -1, entry is (10 - 12) / -1 = 2. Segments that stay outside on this
    // axis are refused first.
    if (d[i] < 0.0f) {
      if (g1[i] >= n || g0[i] <= 0.0f) return -1;
      if (g0[i] > n) entry = std::max(entry, (n - g0[i]) / d[i]), clipped = true;
      if (g1[i] < 0.0f) exit = std::min(exit, -g0[i] / d[i]), clipped = true;
    } else {
      // A zero component also comes here but does not reach a division: g0 equals g1, so the
      // segment is either refused or inside the slab.
      if (g0[i] >= n || g1[i] <= 0.0f) return -1;
      if (g1[i] > n) exit = std::min(exit, (n - g0[i]) / d[i]), clipped = true;
      if (g0[i] < 0.0f) entry = std::max(entry, -g0[i] / d[i]), clipped = true;
    }
  }
  float s0[3], s1[3];
  if (clipped) {
    // The ranges inside the three slabs do not overlap, so the segment passes beside the grid.
    if (entry > exit) return -1;
    for (int i = 0; i < 3; ++i) {
      const float n = static_cast<float>(nb[i]);
      // Clamped because rounding can leave the clipped point slightly outside the grid.
      s0[i] = std::min(std::max(g0[i] + d[i] * entry, 0.0f), n);
      s1[i] = std::min(std::max(g0[i] + d[i] * exit, 0.0f), n);
    }
  } else {
    entry = 0.0f;
    exit = length;
    for (int i = 0; i < 3; ++i) {
      s0[i] = g0[i];
      s1[i] = g1[i];
    }
  }

  int64_t cell[3], end[3], step[3];
  float tMax[3], tDelta[3];
  for (int i = 0; i < 3; ++i) {
    // Cells count from 0 in this walk, unlike the 1-based cells in Build.
    cell[i] = static_cast<int64_t>(std::floor(s0[i]));
    end[i] = static_cast<int64_t>(std::floor(s1[i]));
    step[i] = 0;
    if (d[i] < 0.0f) {
      // A start exactly on a boundary while moving down belongs to the cell below it: 5.0 starts
      // in cell 4.
      if (s0[i] == std::floor(s0[i])) --cell[i];
      if (cell[i] != end[i]) step[i] = -1;
    } else if (d[i] > 0.0f) {
      // Likewise an end exactly on a boundary while moving up belongs to the cell before it: 7.0
      // ends in cell 6.
      if (s1[i] == std::floor(s1[i])) --end[i];
      if (cell[i] != end[i]) step[i] = 1;
    } else {
      end[i] = cell[i];
    }
    if (step[i] != 0) {
      // The next boundary is cell + 1 going up and cell itself going down: from cell 4 that is 5
      // or 4.
      const float boundary = static_cast<float>(cell[i] + (step[i] + 1) / 2);
      // Measured from the clipped start s0, not from a, which is why entry is added back where the
      // walk compares distances.
      tMax[i] = (boundary - s0[i]) / d[i];
      tDelta[i] = std::fabs(1.0f / d[i]);
    } else {
      // Large enough that an axis without steps is not picked while a stepping axis has a nearer
      // boundary.
      tMax[i] = 1e30f;
      tDelta[i] = 0.0f;
    }
  }

  // World direction and length of the segment; the exact test measures from a.
  double dir[3];
  Sub(dir, b, a);
  const double worldLength = std::sqrt(Dot3(dir, dir));
  for (int i = 0; i < 3; ++i) dir[i] /= worldLength;
  // Centre and half extents of the segment's bounding box, used to test it against voxel boxes.
  const double mid[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  const double half[3] = {std::fabs(b[0] - a[0]) / 2, std::fabs(b[1] - a[1]) / 2,
                          std::fabs(b[2] - a[2]) / 2};
  double voxelSize[3];
  for (int i = 0; i < 3; ++i) voxelSize[i] = size[i] / static_cast<double>(nb[i]);

  vusTriangleHit best;
  vusFirstTriangleSearch search;
  search.origin = a;
  search.direction = dir;
  search.nearestFirst = nearestFirst;
  // Tells FindFirstTriangle to read the hits as coordinates on the leaf's plane.
  search.parentFrame = false;
  std::vector<vusOBBHit> sorted;
  // Writes the outputs just when something was hit; a negative triangle number passes through as
  // the miss.
  auto answer = [&]() {
    if (best.triangle >= 0) {
      for (int i = 0; i < 3; ++i) point[i] = best.point[i];
      distance = best.distance;
    }
    return best.triangle;
  };

  // Examines one voxel; true when the query is answered (first hit without nearestFirst).
  auto examine = [&](const int64_t c[3]) -> bool {
    // Must precede the VoxelIndex lookup: a cell outside the grid holds nothing and is passed
    // over.
    for (int i = 0; i < 3; ++i)
      if (c[i] < 0 || c[i] >= nb[i]) return false;
    Voxel& voxel = m_voxels[VoxelIndex(static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]),
                                       static_cast<uint32_t>(c[2]))];
    if (!voxel.tree) return false;
    // Cheap refusal in world coordinates: the two boxes are apart if, on some axis, their centres
    // are further apart than the sum of their half extents.
    for (int i = 0; i < 3; ++i) {
      const double h = voxelSize[i] / 2.0;
      const double centre = lo[i] + (static_cast<double>(c[i]) + 0.5) * voxelSize[i];
      if (std::fabs(mid[i] - centre) > h + half[i]) return false;
    }
    vucOBBTree* tree = static_cast<vucOBBTree*>(voxel.tree.get());
    int32_t count = 0;
    const vusOBBHit* hits = tree->QuerySegment(b, a, count);
    if (count <= 0) return false;
    // Copied because the tree hands out read-only hits, while the order may have to change. The
    // vector lives outside the lambda, so its storage is reused from voxel to voxel.
    sorted.assign(hits, hits + count);
    if (nearestFirst && count > 1)
      std::stable_sort(sorted.begin(), sorted.end(), [](const vusOBBHit& l, const vusOBBHit& r) {
        // NaN (segment parallel to the leaf) sorts last.
        if (std::isnan(l.t)) return false;
        if (std::isnan(r.t)) return true;
        return l.t < r.t;
      });
    // Drops just the leading run of hits below -1. A NaN compares false and ends the run.
    size_t first = 0;
    while (first < sorted.size() && sorted[first].t < -1.0) ++first;
    return FindFirstTriangle(*tree, sorted.data() + first, sorted.size() - first, search, best);
  };

  // Upper bound on the steps, so rounding cannot keep the walk going. From cell (0,0,0) to (3,2,0)
  // it is 5 + 3 = 8.
  const int64_t maxCells = std::llabs(end[0] - cell[0]) + std::llabs(end[1] - cell[1]) +
                           std::llabs(end[2] - cell[2]) + 3;
  for (int64_t walked = 0; walked < maxCells; ++walked) {
    int axis;
    // Picks the axis whose boundary comes first, which is where the segment leaves the current
    // voxel.
    if (tMax[1] > tMax[0])
      axis = (tMax[2] < tMax[0]) ? 2 : 0;
    else
      axis = (tMax[1] < tMax[2]) ? 1 : 2;
    if (examine(cell)) return answer();
    if (nearestFirst && best.triangle >= 0) {
      // Answered once the walk has left the voxel beyond which the hit lies.
      const double cellExit = std::min(tMax[axis], exit - entry);
      if (best.distance / worldLength <= (static_cast<double>(entry) + cellExit) / length)
        return answer();
    }
    // Either test means the end cell on this axis has been reached, so the walk is over.
    if (step[axis] == 0) break;
    const int64_t next = cell[axis] + step[axis];
    if (step[axis] > 0 ? next > end[axis] : next < end[axis]) break;
    cell[axis] = next;
    tMax[axis] += tDelta[axis];
  }
  // Reached when the walk runs out: returns the best hit so far, or -1.
  return answer();
}

// Returns true just when the search may stop, that is at the first hit without nearestFirst. With
// nearestFirst it returns false even after a hit, so callers must look at found.triangle. found
// carries over between calls, which lets QueryRay keep the nearest hit across voxels.
bool FindFirstTriangle(const vucOBBTree& tree, const vusOBBHit* hits, size_t count,
                       const vusFirstTriangleSearch& search, vusTriangleHit& found) {
  for (size_t h = 0; h < count; ++h) {
    const vucOBB* leaf = hits[h].leaf;
    for (int32_t j = 0; j < leaf->triCount; ++j) {
      const int32_t k = leaf->triList[j];
      const double* v[3];
      tree.GetTriangleVertices(k, v);
      double t, u, w;
      // Both sides of a triangle count, since culling is off. The intersection accepts negative t,
      // so hits behind the origin are removed here.
      if (!IntersectRayTriangle(search.origin, search.direction, v[0], v[1], v[2], false, t, u,
                                w) ||
          t < 0.0)
        continue;
      // Strictly nearer is required, so on a tie the triangle found first stays.
      if (search.nearestFirst && found.triangle >= 0 && !(t < found.distance)) continue;
      // k numbers triangles within the tree; the caller is given the mesh's own number.
      found.triangle = tree.MeshTriangle(k);
      found.distance = t;
      // A leaf with one triangle reuses the crossing point from the tree query. With several
      // triangles that point does not belong to a particular one, so it is computed from t
      // instead.
      if (leaf->triCount == 1 && search.parentFrame) {
        found.point[0] = hits[h].x;
        found.point[1] = hits[h].y;
        found.point[2] = hits[h].z;
      } else if (leaf->triCount == 1) {
        // The crossing point on the leaf's plane, in mesh coordinates.
        const double local[3] = {hits[h].x, hits[h].y, 0.0};
        // The third coordinate on the leaf's plane is 0, so the third column of the rotation is
        // left out.
        for (int i = 0; i < 3; ++i)
          found.point[i] = leaf->rotation[3 * i] * local[0] + leaf->rotation[3 * i + 1] * local[1] +
                           leaf->center[i];
      } else {
        for (int i = 0; i < 3; ++i) found.point[i] = search.origin[i] + search.direction[i] * t;
      }
      if (!search.nearestFirst) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- ray / triangle

bool IntersectRayTriangle(const double origin[3], const double direction[3], const double v0[3],
                          const double v1[3], const double v2[3], bool cull, double& t,
                          double& u, double& v) {
  // Solves for the distance t and the weights u, v of v1 and v2. For origin (0.25, 0.25, 1),
  // direction (0, 0, -1) and the triangle (0,0,0), (1,0,0), (0,1,0), det is 1, u and v are 0.25
  // and t is 1. u and v may already be overwritten when the result is false, so read the outputs
  // just on true.
  double e1[3], e2[3], p[3], s[3], q[3];
  Sub(e1, v1, v0);
  Sub(e2, v2, v0);
  Cross(p, direction, e2);
  const double det = Dot3(e1, p);
  Sub(s, origin, v0);
  if (cull) {
    // det is positive when the ray runs against the normal e1 x e2, so this refuses back faces as
    // well as rays nearly parallel to the plane.
    if (det < 1e-6) return false;
    double n[3];
    Cross(n, e1, e2);
    Vec3dNormalize(n);
    // Refuses grazing hits: the angle between the reversed ray and the normal may be at most
    // 1.4835 radians, about 85 degrees. This needs a unit direction.
    if (-Dot3(direction, n) < std::cos(1.4835298641951802)) return false;
    u = Dot3(s, p);
    // u and v are still multiplied by det here, so they are compared with det and the division is
    // left to accepted hits.
    if (u < 0.0 || u > det) return false;
    Cross(q, s, e1);
    v = Dot3(direction, q);
    if (v < 0.0 || u + v > det) return false;
    const double inv = 1.0 / det;
    t = Dot3(e2, q) * inv;
    u *= inv;
    v *= inv;
    return true;
  }
  // Either sign of det is accepted without culling. Dividing first makes the bounds 0 to 1
  // whichever way the triangle faces.
  if (det > -1e-6 && det < 1e-6) return false;
  const double inv = 1.0 / det;
  u = Dot3(s, p) * inv;
  if (u < 0.0 || u > 1.0) return false;
  Cross(q, s, e1);
  v = Dot3(direction, q) * inv;
  if (v < 0.0 || u + v > 1.0) return false;
  t = Dot3(e2, q) * inv;
  return true;
}

bool IntersectRayTrianglePlane(const double origin[3], const double direction[3],
                               const double v0[3], const double v1[3], const double v2[3],
                               bool cull, double& t) {
  // Works as IntersectRayTriangle does but without the tests on u and v, so t is where the ray
  // meets the triangle's whole plane, inside the triangle or not.
  double e1[3], e2[3], p[3], s[3], q[3];
  Sub(e1, v1, v0);
  Sub(e2, v2, v0);
  Cross(p, direction, e2);
  const double det = Dot3(e1, p);
  if (cull) {
    if (det < 1e-6) return false;
    double n[3];
    Cross(n, e1, e2);
    Vec3dNormalize(n);
    if (-Dot3(direction, n) < std::cos(1.4835298641951802)) return false;
  } else if (det > -1e-6 && det < 1e-6) {
    return false;
  }
  Sub(s, origin, v0);
  Cross(q, s, e1);
  t = Dot3(q, e2) / det;
  return true;
}

// ---------------------------------------------------------------- cache

std::unique_ptr<vucVoxelOBBTreeMesh> LoadOrCreateVoxelOBBTreeMesh(const char* fileName,
                                                                  vucMesh3D* mesh,
                                                                  uint32_t subdivisions) {
  // Without a file name the cache is skipped both ways. A file that does not open is not reported;
  // the grid is simply built.
  if (fileName) {
    if (FILE* file = std::fopen(fileName, "rb")) {
      std::unique_ptr<vucVoxelOBBTreeMesh> cached(new (std::nothrow) vucVoxelOBBTreeMesh(file));
      // Can be closed at once, since the constructor has done its reading whether or not it
      // succeeded.
      std::fclose(file);
      // A cache that does not read, or that holds another mesh's tree (its
      // picks would answer for that mesh), is rebuilt.
      if (cached && !cached->HasLoadError() &&
          (!mesh || (cached->GetMesh() && cached->GetMesh()->IsEqual(*mesh))))
        return cached;
      // Reached for a cache that failed to load or whose mesh differs. The file is written again
      // below if a mesh was given.
      LogConsoleProgramError(kVoxelTreeCacheDoesNot, fileName);
    }
  }
  // Without a mesh a readable cache is the sole source, so there is nothing left to return.
  if (!mesh) return nullptr;
  vusBoundingBox box, workspace;
  mesh->GetBoundingBox(box);
  uint32_t counts[3];
  ComputeVoxelWorkspace(box, subdivisions, workspace, counts);
  std::unique_ptr<vucVoxelOBBTreeMesh> voxels(
      new (std::nothrow) vucVoxelOBBTreeMesh(workspace, counts[0], counts[1], counts[2]));
  if (!VU_CHECK_AT(kLoadOrCreate, voxels != nullptr, VU_CHECK_ALLOCATION,
                   "Unable to allocate memory for voxelized OBB Tree creation!"))
    return nullptr;
  voxels->Build(mesh);
  if (fileName) {
    // The cache is a convenience: if it cannot be written the problem is logged and the finished
    // grid is still returned.
    FILE* file = std::fopen(fileName, "wb");
    if (!file) {
      LogConsoleProgramError(kVoxelTreeCacheCannotBe, fileName, std::strerror(errno));
    } else {
      const bool written = voxels->save(file);
      // fclose comes first in the condition so that the file is closed even after a failed save.
      // Its result counts too, because buffered data may be written out just then.
      if (std::fclose(file) != 0 || !written)
        LogConsoleProgramError(kVoxelTreeCacheIsIncomplete, fileName);
    }
  }
  return voxels;
}
