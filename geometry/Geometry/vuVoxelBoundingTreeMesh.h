#pragma once
// Regular grid of voxels around a mesh; each voxel keeps the mesh triangles
// that may touch it and a bounding tree over them. Picking asks it for the
// first triangle along a view ray. Built once per mesh (or read from its
// cache record) and never updated; the mesh must outlive it. One query at a
// time (the voxel trees share their query workspace).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "geometry/Geometry/vuMesh3D.h"

class vucBoundingTree;
class vucOBBTree;
struct vusOBBHit;

class vucVoxelBoundingTreeMesh {
 public:
  /// Grid over the workspace (thickened along insignificant axes) with the
  /// given voxel counts (at least 1 each); no triangles yet.
  vucVoxelBoundingTreeMesh(const vusBoundingBox& workspace, uint32_t nbSubdX, uint32_t nbSubdY,
                           uint32_t nbSubdZ);
  /// Reads the voxel-tree record; on a short or inconsistent record the
  /// failure is reported and HasLoadError is set (the structure is then empty).
  explicit vucVoxelBoundingTreeMesh(FILE* file);
  virtual ~vucVoxelBoundingTreeMesh();
  vucVoxelBoundingTreeMesh(const vucVoxelBoundingTreeMesh&) = delete;
  vucVoxelBoundingTreeMesh& operator=(const vucVoxelBoundingTreeMesh&) = delete;

  /// (Re)allocates the per-voxel lists and trees for the current counts.
  bool Allocate_3D_Array();
  /// Writes the voxel-tree record; false after a short write.
  bool save(FILE* file) const;
  /// Puts a mesh triangle at the head of a voxel's list.
  void AddMeshTriangleToVoxelElement(uint32_t x, uint32_t y, uint32_t z, int32_t triangle);

  bool HasLoadError() const { return m_loadError; }
  const vusBoundingBox& GetWorkspace() const { return m_workspace; }
  uint32_t GetNbSubdX() const { return m_nbSubdX; }
  uint32_t GetNbSubdY() const { return m_nbSubdY; }
  uint32_t GetNbSubdZ() const { return m_nbSubdZ; }
  vucMesh3D* GetMesh() const { return m_mesh; }
  /// Triangles of a voxel (mesh triangle numbers) and their count.
  const int32_t* GetVoxelTriangles(uint32_t x, uint32_t y, uint32_t z, int32_t& count) const;
  const vucBoundingTree* GetVoxelTree(uint32_t x, uint32_t y, uint32_t z) const;
  /// Per axis: -1 below the workspace, floor((v - min) n / (max - min)) inside
  /// it (at most n), n above it, with n the axis's subdivision count.
  void GetCellOfPoint(const double point[3], int32_t cell[3]) const;
  /// A cell's triangle list; 0 and null when an index is outside 0..n-1.
  void GetCellTriangles(const int32_t cell[3], int32_t& count, const int32_t*& list) const;
  /// The triangle list of the cell that holds the point.
  void GetPointTriangles(const double point[3], int32_t& count, const int32_t*& list) const;

 protected:
  struct Voxel {
    std::vector<int32_t> triangles;  ///< newest first while building
    std::unique_ptr<vucBoundingTree> tree;
  };
  size_t VoxelIndex(uint32_t x, uint32_t y, uint32_t z) const {
    return (static_cast<size_t>(x) * m_nbSubdY + y) * m_nbSubdZ + z;
  }
  bool Load(FILE* file);

  vusBoundingBox m_workspace;
  uint32_t m_nbSubdX = 1, m_nbSubdY = 1, m_nbSubdZ = 1;
  vucMesh3D* m_mesh = nullptr;
  std::vector<Voxel> m_voxels;  ///< [x][y][z], z fastest
  bool m_loadError = false;
};

class vucVoxelOBBTreeMesh : public vucVoxelBoundingTreeMesh {
 public:
  using vucVoxelBoundingTreeMesh::vucVoxelBoundingTreeMesh;

  /// Makes the tree of one voxel: (mesh, triangle count, mesh triangle numbers).
  using vucTreeBuilder = std::unique_ptr<vucOBBTree> (*)(vucMesh3D* mesh, uint32_t count,
                                                         const int32_t* selection);
  /// Enters every mesh triangle in the voxels it may touch and builds one OBB
  /// tree per voxel that has triangles, with AllocateAndBuildOBBTreeElement.
  void Build(vucMesh3D* mesh);
  /// The same with the per-voxel builder given (null: the default one).
  void Build(vucMesh3D* mesh, vucTreeBuilder builder);
  /// Mesh triangle number of the first triangle hit along the segment from a
  /// towards b, or -1; on a hit point (mesh coordinates) and distance from a
  /// are set. With nearestFirst the nearest hit along the segment is returned;
  /// without it, the first one found.
  int32_t QueryRay(double point[3], double& distance, const double a[3], const double b[3],
                   bool nearestFirst);
};

/// A triangle found along a ray: mesh triangle number (-1: none), hit point
/// and distance from the ray's start.
struct vusTriangleHit {
  int32_t triangle = -1;
  double point[3] = {0, 0, 0};
  double distance = 0.0;
};

/// How the first-triangle search runs: the ray (start, unit direction), and
/// its two flags.
struct vusFirstTriangleSearch {
  const double* origin = nullptr;
  const double* direction = nullptr;
  /// Every hit is tested and the nearest kept (else the first one answers).
  bool nearestFirst = false;
  /// The segment query recorded its points in the tree's frame
  /// (CollideSegment with the flag set).
  bool parentFrame = false;
};

/// The ray query's first-triangle search over the leaf boxes a segment query
/// of `tree` met, in the order given: each leaf's triangles are tested with
/// the ray, and a hit at a non-negative distance is taken into `found` (with
/// nearestFirst only when nearer). The point of a one-triangle leaf is the
/// segment's crossing of the leaf's plane: as the query recorded it with
/// parentFrame, else turned from the leaf's frame into the tree's; the point
/// of a larger leaf is the ray's at the hit. True when answered (a hit
/// without nearestFirst).
bool FindFirstTriangle(const vucOBBTree& tree, const vusOBBHit* hits, size_t count,
                       const vusFirstTriangleSearch& search, vusTriangleHit& found);

/// Workspace of a mesh's voxel tree: the mesh box grown by 20 percent of its
/// size on each side, thickened along axes less than 1/1000 of the next
/// larger one; counts: subdivisions along the largest axis, proportional
/// (at least 1) along the others.
void ComputeVoxelWorkspace(const vusBoundingBox& meshBox, uint32_t subdivisions,
                           vusBoundingBox& workspace, uint32_t counts[3]);

/// The voxel OBB tree of a mesh: read from the cache file when it opens, reads
/// and holds this mesh's tree (any tree when mesh is null), otherwise built
/// (and written to the file when one is named). Null when it cannot be
/// allocated, or with a null mesh and no usable cache.
std::unique_ptr<vucVoxelOBBTreeMesh> LoadOrCreateVoxelOBBTreeMesh(const char* fileName,
                                                                  vucMesh3D* mesh,
                                                                  uint32_t subdivisions);

/// Moeller-Trumbore ray/triangle test; t along the (unit) direction, (u, v)
/// barycentric. With cull, back faces and faces seen at more than 85 degrees
/// from their normal are refused.
bool IntersectRayTriangle(const double origin[3], const double direction[3], const double v0[3],
                          const double v1[3], const double v2[3], bool cull, double& t,
                          double& u, double& v);
/// Same determinant and culling verdicts without the barycentric bounds: t
/// to the triangle's plane.
bool IntersectRayTrianglePlane(const double origin[3], const double direction[3],
                               const double v0[3], const double v1[3], const double v2[3],
                               bool cull, double& t);
