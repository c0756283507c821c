#pragma once
// Hierarchy of oriented bounding boxes over the triangles of a mesh (or a
// chosen subset), built by covariance fitting and mean splits; asked which
// leaf boxes a segment passes through. The record form (tree fields, the mesh
// optionally, then the boxes depth first; little-endian) lives inside the
// voxel-tree cache.
//
// Tree triangle k is mesh triangle m_selectedTris[k] with a selection,
// otherwise mesh triangle k. The mesh and its arrays must outlive the tree.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class vucMesh3D;

/// One box. Its rotation's columns are the box axes (row-major 3x3); in a
/// finished tree rotation and centre are in mesh coordinates.
struct vucOBB {
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double center[3] = {0, 0, 0};
  double halfSize[3] = {0, 0, 0};
  vucOBB* pChild = nullptr;
  vucOBB* nChild = nullptr;
  /// First of this box's entries in the tree's triangle index list.
  int32_t* triList = nullptr;
  int32_t triCount = 0;

  bool IsLeaf() const { return !pChild && !nChild; }
  /// Writes this box and its subtrees; false after a short write.
  bool save(FILE* file) const;
};

/// A leaf box met by a segment query: t is the segment parameter where the
/// segment crosses the leaf's plane (normal to its axis 2, through its centre),
/// (x, y, z) that point in the leaf's frame (z = 0).
struct vusOBBHit {
  double t;
  const vucOBB* leaf;
  double x, y, z;
};

/// Area, centroid and second moments of one triangle.
struct vusTriangleMoment {
  double area;
  double mean[3];
  double second[9];
};

/// Triangle moments summed for the covariance fit: the areas, the centroids
/// weighted by their areas, and the second moments.
struct vusMomentAccumulator {
  double area = 0.0;
  double first[3] = {0, 0, 0};
  double second[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

void AccumulateMoment(vusMomentAccumulator& accumulator, const vusTriangleMoment& moment);
void MomentZero(vusMomentAccumulator& accumulator);
/// Clears the accumulator and adds moments[list[i]] for the count entries of list.
void MomentSumOfList(const vusTriangleMoment* moments, int32_t count,
                     vusMomentAccumulator& accumulator, const int32_t* list);
/// The accumulated first moments divided by the accumulated area.
void MomentCentroid(const vusMomentAccumulator& accumulator, double centroid[3]);

/// Abstract bounding tree over a mesh.
class vucBoundingTree {
 public:
  virtual ~vucBoundingTree() = default;
  /// Reads the tree record; false (tree left empty) on a short or inconsistent record.
  virtual bool initialize(FILE* file, vucMesh3D* mesh) = 0;
  /// Takes count triangles of the mesh named by selection (not owned).
  virtual void initialize(vucMesh3D* mesh, uint32_t count, const int32_t* selection) = 0;
  /// Takes every triangle of the mesh.
  virtual void SetMesh(vucMesh3D* mesh) = 0;
  /// Writes the tree record; false after a short write.
  virtual bool save(FILE* file, bool saveMesh) const = 0;
};

enum : int32_t {
  vuOBBTree_NoError = 0,
  /// No triangles, or (as no usable ones) a triangle that names a vertex or
  /// mesh triangle that does not exist.
  vuOBBTree_NoTriangles = 2,
};

class vucOBBTree : public vucBoundingTree {
 public:
  vucOBBTree();
  ~vucOBBTree() override;
  vucOBBTree(const vucOBBTree&) = delete;
  vucOBBTree& operator=(const vucOBBTree&) = delete;

  bool initialize(FILE* file, vucMesh3D* mesh) override;
  void initialize(vucMesh3D* mesh, uint32_t count, const int32_t* selection) override;
  void SetMesh(vucMesh3D* mesh) override;
  bool save(FILE* file, bool saveMesh) const override;

  /// Builds the boxes (relative transforms); returns m_lastError.
  int32_t BuildTree();
  /// 0 after a build; m_lastError when it was already set.
  int32_t BuildHierarchy();
  /// Turns every box's parent-relative transform into mesh coordinates.
  void ToAbsoluteTransforms();

  /// Every leaf box met by the segment A-B (t = 1 at A, -1 at B); count 0 and
  /// null without a root. The table belongs to the tree and is reused by the
  /// next query (one query at a time).
  const vusOBBHit* QuerySegment(const double a[3], const double b[3], int32_t& count);
  /// QuerySegment; with parentFrame set each hit point is given in the tree's
  /// frame (the leaf's rotation applied, its centre added) instead of the leaf's.
  const vusOBBHit* CollideSegment(const double a[3], const double b[3], int32_t& count,
                                  bool parentFrame);

  const vucOBB* GetRoot() const { return m_root; }
  vucMesh3D* GetMesh() const { return m_mesh; }
  uint32_t GetNbTris() const { return m_nbTris; }
  const int32_t* GetTris() const { return m_tris; }
  const double* GetVertices() const { return m_vertices; }
  const int32_t* GetSelectedTris() const { return m_selectedTris; }
  const int32_t* GetTriIndex() const { return m_triIndex.get(); }
  int32_t GetLastError() const { return m_lastError; }
  /// Option 0: triangles per leaf; option 1: maximum depth. Another option
  /// sets the last error to 3 and returns it; success clears it and returns 0.
  int32_t SetBuildOption(int32_t option, uint32_t value);
  /// Copy the selected-triangle list (the identity when there is none), the
  /// triangle-index list and the triangles (three indices each) into out,
  /// which holds GetNbTris() entries (three times as many for CopyTriangles).
  void CopySelectedTriangles(int32_t* out) const;
  void CopyTriangleIndices(int32_t* out) const;
  void CopyTriangles(int32_t* out) const;
  /// The vertices (three doubles each, mesh coordinates) of every tree
  /// triangle in tree order into out, which holds 9 x GetNbTris() doubles;
  /// nothing when a triangle names a vertex the mesh does not have.
  void CopyTriangleVertices(double* out) const;
  int32_t GetBuildState() const { return m_buildState; }
  int32_t GetBoxesInited() const { return m_RAPID_boxes_inited; }
  /// Mesh triangle number of tree triangle k.
  int32_t MeshTriangle(int32_t k) const { return m_selectedTris ? m_selectedTris[k] : k; }
  /// The three vertices (mesh coordinates) of tree triangle k.
  void GetTriangleVertices(int32_t k, const double* v[3]) const;

  uint32_t m_build_opt_max_levels_deep = 1000;
  uint32_t m_build_opt_num_tris_per_leaf = 1;

 private:
  void Clear();
  bool TrianglesValid() const;
  void ComputeMoments(vusTriangleMoment* moments) const;
  void SplitRecurse(vucOBB* box, int32_t* run, int32_t n, uint32_t depth,
                    const vusTriangleMoment* moments);
  void MakeTriangleBox(vucOBB* box, int32_t* entry) const;
  void AbsoluteRecurse(vucOBB* box, const double parentR[9], const double parentC[3]);
  void QueryRecurse(const vucOBB* box);
  vucOBB* ReadBox(FILE* file, const int32_t* positions, uint32_t depth, bool root);

  vucMesh3D* m_mesh = nullptr;
  std::unique_ptr<vucMesh3D> m_ownedMesh;  ///< mesh read with the tree
  int32_t m_buildState = 0;
  std::unique_ptr<vucOBB[]> m_boxes;  ///< built boxes, 2 x m_nbTris; the root is box 0
  std::vector<std::unique_ptr<vucOBB>> m_readBoxes;  ///< boxes read from a stream
  vucOBB* m_root = nullptr;
  int32_t m_RAPID_boxes_inited = 0;
  uint32_t m_nbTris = 0;
  const int32_t* m_tris = nullptr;
  std::unique_ptr<int32_t[]> m_ownedTris;
  const double* m_vertices = nullptr;
  uint32_t m_nbVertices = 0;
  const int32_t* m_selectedTris = nullptr;
  std::unique_ptr<int32_t[]> m_ownedSelectedTris;
  int32_t m_lastError = 0;
  std::unique_ptr<int32_t[]> m_triIndex;

  // Segment query workspace; grows with the number of leaves met.
  std::vector<vusOBBHit> m_hits;
  double m_queryMid[3] = {0, 0, 0};
  double m_queryHalf[3] = {0, 0, 0};
};

/// A tree over count mesh triangles named by selection (not owned), built and
/// turned into mesh coordinates; null when it cannot be allocated.
std::unique_ptr<vucOBBTree> AllocateAndBuildOBBTreeElement(vucMesh3D* mesh, uint32_t count,
                                                           const int32_t* selection);
