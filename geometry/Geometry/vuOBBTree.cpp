/*
 * Builds a binary tree of oriented boxes over a mesh's triangles, finds the leaf boxes a segment
 * meets, and writes and reads the tree as a binary record. A tree is first bound to a mesh;
 * BuildTree then splits the triangle list recursively, and each box covers a contiguous run of
 * m_triIndex. Building leaves child boxes relative to their parent, so ToAbsoluteTransforms must
 * run once before a query, which compares every box directly with the segment. Vertices, and
 * without a selection the triangles too, are borrowed from the mesh, whose arrays must stay in
 * place while the tree uses them.
 */
#include "geometry/Geometry/vuOBBTree.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/Base/vuByteOrder.h"
#include "core/Base/vuMath.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuRotation.h"

namespace {

// Messages.
constexpr char kWarningSomeTrianglesHaveZero[] =
    "----\nWarning!  Some triangles have zero area!\n----\n";

// Standard error only.
constexpr char kTreeNullFile[] = "%s: File pointer shouldn't be NULL!\n";

}  // namespace

namespace {

const char* const kTreeRead = "vucOBBTree::initialize";
const char* const kTreeSave = "vucOBBTree::save";
const char* const kBuild = "vucOBBTree::BuildHierarchy";
const char* const kBoxRead = "vucOBB::vucOBB";
const char* const kBoxSave = "vucOBB::save";
const char* const kAllocate = "AllocateAndBuildOBBTreeElement";

// Recursion bound of building and reading, whatever the level option says:
// deep enough for any tree the default options build, shallow enough for a
// worker thread's stack.
const uint32_t kMaxDepth = 4096;

// Tolerance by which the boxes grow in a segment query.
const double kQueryTolerance = 2e-6;

inline double Dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

/// out = R^T v.
inline void TransposeTimes(double out[3], const double r[9], const double v[3]) {
  // The columns of a box rotation are the box's axes in the outer frame, so this yields v's
  // coordinates along those axes; Times goes the other way.
  for (int j = 0; j < 3; ++j) out[j] = r[j] * v[0] + r[3 + j] * v[1] + r[6 + j] * v[2];
}

/// out = R v.
inline void Times(double out[3], const double r[9], const double v[3]) {
  for (int i = 0; i < 3; ++i) out[i] = r[3 * i] * v[0] + r[3 * i + 1] * v[1] + r[3 * i + 2] * v[2];
}

/// out = A^T B.
inline void TransposeMultiply(double out[9], const double a[9], const double b[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[3 * i + j] = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
}

template <class T>
std::unique_ptr<T[]> TryAllocate(uint64_t count) {
  // Null stands for a zero count as well as for failure, so callers deal with empty input
  // beforehand. The division guards the byte size against overflow. Elements of plain types such
  // as int32_t come back uninitialised.
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

}  // namespace

// The mean is weighted by area here, whereas the second moment already carries its area factor
// from ComputeMoments.
void AccumulateMoment(vusMomentAccumulator& accumulator, const vusTriangleMoment& moment) {
  accumulator.area += moment.area;
  for (int i = 0; i < 3; ++i) accumulator.first[i] += moment.mean[i] * moment.area;
  for (int i = 0; i < 9; ++i) accumulator.second[i] += moment.second[i];
}

void MomentZero(vusMomentAccumulator& accumulator) { accumulator = vusMomentAccumulator(); }

// The accumulator is reset first, so earlier sums in it are discarded. The list holds tree
// triangle numbers, which index moments.
void MomentSumOfList(const vusTriangleMoment* moments, int32_t count,
                     vusMomentAccumulator& accumulator, const int32_t* list) {
  MomentZero(accumulator);
  for (int32_t i = 0; i < count; ++i) AccumulateMoment(accumulator, moments[list[i]]);
}

// Needs a non-zero total area. ComputeMoments ensures this by giving zero-area triangles a
// substitute area.
void MomentCentroid(const vusMomentAccumulator& accumulator, double centroid[3]) {
  for (int i = 0; i < 3; ++i) centroid[i] = accumulator.first[i] / accumulator.area;
}

namespace {

/// Mean point and covariance of the accumulated triangles.
void CovarianceFromAccumulator(const vusMomentAccumulator& m, double mean[3], double cov[9]) {
  // The covariance is left unnormalised (not divided by the area), which scales the eigenvalues
  // but not the axes. For the triangle (0,0), (3,0), (0,3) the xx entry is 6.75 - 4.5 * 4.5 / 4.5
  // = 2.25.
  MomentCentroid(m, mean);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      cov[3 * i + j] = m.second[3 * i + j] - m.first[i] * m.first[j] / m.area;
}

}  // namespace

// ---------------------------------------------------------------- vucOBB

bool vucOBB::save(FILE* file) const {
  using namespace vuByteOrder;
  // Each field is attempted even after a failure, since &= does not short-circuit; ok only
  // remembers that something went wrong.
  bool ok = true;
  ok &= VU_CHECK_AT(kBoxSave, WriteArray(file, rotation, 9), VU_CHECK_FILE_IO,
                    "Unable to save the box to parent space of the OBB!");
  ok &= VU_CHECK_AT(kBoxSave, WriteArray(file, center, 3), VU_CHECK_FILE_IO,
                    "Unable to save the parent to box space of the OBB!");
  ok &= VU_CHECK_AT(kBoxSave, WriteArray(file, halfSize, 3), VU_CHECK_FILE_IO,
                    "Unable to save the box half-dimensions of the OBB!");
  ok &= VU_CHECK_AT(kBoxSave, Write(file, triCount), VU_CHECK_FILE_IO,
                    "Unable to save the number of objs associated with the OBB!");
  // Only the first triangle of the run is written. The run is contiguous in m_triIndex, so the
  // reader recovers it from that triangle's position and the count.
  if (triCount != 0) {
    ok &= VU_CHECK_AT(kBoxSave, triList && Write(file, triList[0]), VU_CHECK_FILE_IO,
                      "Unable to save the objs index associated with the OBB!");
  }
  // The order is depth first: a flag, then the whole P subtree, then the N flag and its subtree.
  // ReadBox relies on exactly this order.
  ok &= VU_CHECK_AT(kBoxSave, Write(file, static_cast<uint8_t>(pChild ? 1 : 0)), VU_CHECK_FILE_IO,
                    "Unable to save the state of the P child of the OBB!");
  if (pChild) ok &= pChild->save(file);
  ok &= VU_CHECK_AT(kBoxSave, Write(file, static_cast<uint8_t>(nChild ? 1 : 0)), VU_CHECK_FILE_IO,
                    "Unable to save the state of the N child of the OBB!");
  if (nChild) ok &= nChild->save(file);
  return ok;
}

// ---------------------------------------------------------------- vucOBBTree

vucOBBTree::vucOBBTree() = default;
vucOBBTree::~vucOBBTree() = default;

// Drops the mesh binding, the boxes, the error and the hits, but keeps the two build options, so
// they can be set before or after a tree is bound. Raw pointers such as m_root and m_tris are
// cleared together with the storage they may point into.
void vucOBBTree::Clear() {
  m_mesh = nullptr;
  m_ownedMesh.reset();
  m_buildState = 0;
  m_boxes.reset();
  m_readBoxes.clear();
  m_root = nullptr;
  m_RAPID_boxes_inited = 0;
  m_nbTris = 0;
  m_tris = nullptr;
  m_ownedTris.reset();
  m_vertices = nullptr;
  m_nbVertices = 0;
  m_selectedTris = nullptr;
  m_ownedSelectedTris.reset();
  m_lastError = 0;
  m_triIndex.reset();
  m_hits.clear();
}

// Binds the tree to all or part of a mesh without building it. The selection array is not copied:
// m_selectedTris keeps the caller's pointer, and save reads through it, so the array must outlive
// that use. Duplicates in a selection are kept as separate tree triangles.
void vucOBBTree::initialize(vucMesh3D* mesh, uint32_t count, const int32_t* selection) {
  Clear();
  if (!mesh) return;
  m_mesh = mesh;
  m_vertices = mesh->GetVertices();
  m_nbVertices = mesh->GetNbVertices();
  if (!selection) {
    // No selection: the first count triangles of the mesh.
    m_nbTris = count < mesh->GetNbTriangles() ? count : mesh->GetNbTriangles();
    m_tris = mesh->GetTriangles();
    return;
  }
  m_selectedTris = selection;
  m_nbTris = count;
  if (count == 0) return;
  m_ownedTris = TryAllocate<int32_t>(3ull * count);
  if (!VU_CHECK_AT(kTreeRead, m_ownedTris != nullptr, VU_CHECK_ALLOCATION,
                   "Unable to allocate memory for m_tris index of the OBB Tree!")) {
    m_nbTris = 0;
    m_selectedTris = nullptr;
    return;
  }
  const int32_t* meshTris = mesh->GetTriangles();
  const uint32_t meshCount = mesh->GetNbTriangles();
  // Selected triangles are gathered so that tree triangle k is mesh triangle selection[k]. With
  // selection {5, 2}, tree triangle 0 takes the indices of mesh triangle 5. A number outside the
  // mesh becomes -1, -1, -1, which makes BuildTree refuse the tree.
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t t = selection[k];
    for (int c = 0; c < 3; ++c)
      m_ownedTris[3 * k + c] =
          (t >= 0 && static_cast<uint32_t>(t) < meshCount) ? meshTris[3 * static_cast<size_t>(t) + c]
                                                           : -1;
  }
  m_tris = m_ownedTris.get();
}

// Binds the whole mesh and shares its triangle array directly, so tree and mesh triangle numbers
// coincide.
void vucOBBTree::SetMesh(vucMesh3D* mesh) {
  Clear();
  if (!mesh) return;
  m_mesh = mesh;
  m_nbTris = mesh->GetNbTriangles();
  m_tris = mesh->GetTriangles();
  m_vertices = mesh->GetVertices();
  m_nbVertices = mesh->GetNbVertices();
}

// Returns pointers into the mesh's vertex array, not copies. No index is checked here, so
// TrianglesValid must have passed first.
void vucOBBTree::GetTriangleVertices(int32_t k, const double* v[3]) const {
  const int32_t* t = &m_tris[3 * static_cast<size_t>(k)];
  for (int c = 0; c < 3; ++c) v[c] = &m_vertices[3 * static_cast<size_t>(t[c])];
}

bool vucOBBTree::TrianglesValid() const {
  if (!m_tris || !m_vertices) return false;
  // The negative test comes before the cast, so an unset -1 is caught as such. The 64-bit counter
  // keeps 3 * m_nbTris from wrapping.
  for (uint64_t i = 0; i < 3ull * m_nbTris; ++i)
    if (m_tris[i] < 0 || static_cast<uint32_t>(m_tris[i]) >= m_nbVertices) return false;
  return true;
}

// Returns 0 on success, otherwise the error, which also stays in m_lastError. An error already
// recorded, for example by SetBuildOption, is passed through by BuildHierarchy and nothing is
// built.
int32_t vucOBBTree::BuildTree() {
  if (m_nbTris == 0) {
    m_lastError = vuOBBTree_NoTriangles;
    return m_lastError;
  }
  // Unset triangles (-1) or indices beyond the vertices cannot be boxed: the
  // tree has no usable triangles.
  if (m_lastError == 0 && !TrianglesValid()) m_lastError = vuOBBTree_NoTriangles;
  m_lastError = BuildHierarchy();
  // The build state is raised only after the whole hierarchy stands.
  if (m_lastError == 0) m_buildState = 1;
  return m_lastError;
}

// Fills one area, mean and second moment per triangle. These are computed once; the recursion
// merely sums them for each subset.
void vucOBBTree::ComputeMoments(vusTriangleMoment* moments) const {
  bool zeroArea = false;
  double smallest = 0.0;
  for (uint32_t k = 0; k < m_nbTris; ++k) {
    const double* v[3];
    GetTriangleVertices(static_cast<int32_t>(k), v);
    const double *p = v[0], *q = v[1], *r = v[2];
    vusTriangleMoment& m = moments[k];
    const double pq[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    const double rq[3] = {r[0] - q[0], r[1] - q[1], r[2] - q[2]};
    const double cross[3] = {pq[1] * rq[2] - pq[2] * rq[1], pq[2] * rq[0] - pq[0] * rq[2],
                             pq[0] * rq[1] - pq[1] * rq[0]};
    // Half the length of the cross product of two edges is the triangle's area.
    m.area = std::sqrt(Dot(cross, cross)) / 2.0;
    for (int i = 0; i < 3; ++i) m.mean[i] = (p[i] + q[i] + r[i]) / 3.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // This is the exact integral of x_i * x_j over the triangle. For (0,0), (3,0), (0,3) the
        // area is 4.5, the x mean 1 and s = 9, so the xx moment is 4.5 * (9 + 9) / 12 = 6.75. A
        // degenerate triangle keeps the plain corner sum, because the area factor would erase it.
        const double s = p[i] * p[j] + q[i] * q[j] + r[i] * r[j];
        m.second[3 * i + j] =
            (m.area != 0.0) ? m.area * (9.0 * m.mean[i] * m.mean[j] + s) / 12.0 : s;
      }
    if (m.area == 0.0)
      zeroArea = true;
    else if (smallest == 0.0 || m.area < smallest)
      smallest = m.area;
  }
  if (zeroArea) {
    LogConsole("%s", kWarningSomeTrianglesHaveZero);
    // Zero areas are replaced by the smallest real one, or by 1 if there is none, so that later
    // divisions by total area are defined. Areas 0, 2 and 5 become 2, 2 and 5.
    if (smallest == 0.0) smallest = 1.0;
    for (uint32_t k = 0; k < m_nbTris; ++k)
      if (moments[k].area == 0.0) moments[k].area = smallest;
  }
}

int32_t vucOBBTree::BuildHierarchy() {
  if (m_lastError != 0) return m_lastError;
  m_root = nullptr;
  // A binary tree with n single-triangle leaves has 2n - 1 boxes, so 2n is enough: 4 triangles
  // need at most 7 of 8. The array never grows during the build, which keeps the child pointers
  // into it valid.
  m_boxes = TryAllocate<vucOBB>(2ull * m_nbTris);
  if (!VU_CHECK_AT(kBuild, m_boxes != nullptr, VU_CHECK_ALLOCATION,
                   "Unable to allocate memory for array of Oriented Bounding Boxes!"))
    return -1;
  // Box 0 is the root; the counter is the index of the next free box.
  m_RAPID_boxes_inited = 1;
  std::unique_ptr<vusTriangleMoment[]> moments = TryAllocate<vusTriangleMoment>(m_nbTris);
  if (!VU_CHECK_AT(kBuild, moments != nullptr, VU_CHECK_ALLOCATION,
                   "Unable to allocate memory for array of momentum")) {
    m_boxes.reset();
    return -1;
  }
  m_triIndex = TryAllocate<int32_t>(m_nbTris);
  if (!VU_CHECK_AT(kBuild, m_triIndex != nullptr, VU_CHECK_ALLOCATION,
                   "Unable to allocate memory for array of triangles indexes!")) {
    m_boxes.reset();
    return -1;
  }

  ComputeMoments(moments.get());
  vusMomentAccumulator all;
  // m_triIndex starts as 0, 1, 2 and so on. The recursion then permutes it in place, so it remains
  // a permutation.
  for (uint32_t k = 0; k < m_nbTris; ++k) {
    AccumulateMoment(all, moments[k]);
    m_triIndex[k] = static_cast<int32_t>(k);
  }
  vucOBB* root = &m_boxes[0];
  double cov[9];
  // The root's centre temporarily holds the mean point, which SplitRecurse uses as its splitting
  // position before storing the real box centre.
  CovarianceFromAccumulator(all, root->center, cov);
  Matrix3dEigenLargestFirst(cov, root->rotation);
  SplitRecurse(root, m_triIndex.get(), static_cast<int32_t>(m_nbTris), 0, moments.get());
  // The root is published last, so a build that returned early leaves m_root null and queries on
  // the tree find nothing.
  m_root = root;
  return 0;
}

// Fits a box to one triangle: first axis along the longest edge, third along the normal, second
// perpendicular to both. The triangle lies in a plane of constant third coordinate, so halfSize[2]
// is zero up to rounding.
void vucOBBTree::MakeTriangleBox(vucOBB* box, int32_t* entry) const {
  box->triList = entry;
  box->triCount = 1;
  box->pChild = box->nChild = nullptr;
  const double* v[3];
  GetTriangleVertices(*entry, v);
  double e01[3], e12[3], e20[3];
  for (int i = 0; i < 3; ++i) {
    e01[i] = v[0][i] - v[1][i];
    e12[i] = v[1][i] - v[2][i];
    e20[i] = v[2][i] - v[0][i];
  }
  const double d01 = Dot(e01, e01), d12 = Dot(e12, e12), d20 = Dot(e20, e20);
  const double* longest;
  // Squared lengths suffice for comparing. With 9, 16 and 25 the first test fails, then 16 > 25
  // fails, and e20 is taken.
  if (d01 > d12)
    longest = (d01 > d20) ? e01 : e20;
  else
    longest = (d12 > d20) ? e12 : e20;
  double axis0[3] = {longest[0], longest[1], longest[2]};
  Vec3dNormalize(axis0);
  double axis2[3];
  Vec3dCross(axis2, e01, e12);
  Vec3dNormalize(axis2);
  double axis1[3];
  Vec3dCross(axis1, axis2, axis0);
  double* r = box->rotation;
  for (int i = 0; i < 3; ++i) {
    // The axes are stored as columns, the layout TransposeTimes and Times expect.
    r[3 * i] = axis0[i];
    r[3 * i + 1] = axis1[i];
    r[3 * i + 2] = axis2[i];
  }
  double mn[3], mx[3];
  for (int c = 0; c < 3; ++c) {
    double p[3];
    TransposeTimes(p, r, v[c]);
    for (int i = 0; i < 3; ++i) {
      if (c == 0 || p[i] < mn[i]) mn[i] = p[i];
      if (c == 0 || p[i] > mx[i]) mx[i] = p[i];
    }
  }
  double mid[3];
  for (int i = 0; i < 3; ++i) {
    mid[i] = (mn[i] + mx[i]) / 2.0;
    box->halfSize[i] = (mx[i] - mn[i]) / 2.0;
  }
  // The middle of the extents is in box coordinates, so it is rotated back to the frame of the
  // vertices.
  Times(box->center, r, mid);
}

// Fits the box to the n triangles of run, divides them in two and recurses. On entry box->rotation
// must hold the absolute axes and box->center the mean point. On return this box is still
// absolute, while its descendants are relative to their parents.
void vucOBBTree::SplitRecurse(vucOBB* box, int32_t* run, int32_t n, uint32_t depth,
                              const vusTriangleMoment* moments) {
  if (n == 1) {
    MakeTriangleBox(box, run);
    return;
  }
  box->pChild = box->nChild = nullptr;
  box->triList = run;
  box->triCount = n;
  const double* r = box->rotation;
  const double axis0[3] = {r[0], r[3], r[6]};
  // The split plane passes through the mean point, perpendicular to the first axis. It must be
  // computed now, because box->center is overwritten further down.
  const double split = Dot(axis0, box->center);

  vusMomentAccumulator m1, m2;
  int32_t n1 = 0;
  double mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
  bool first = true;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = run[i];
    const double* v[3];
    GetTriangleVertices(k, v);
    for (int c = 0; c < 3; ++c) {
      double p[3];
      TransposeTimes(p, r, v[c]);
      for (int a = 0; a < 3; ++a) {
        if (first || p[a] < mn[a]) mn[a] = p[a];
        if (first || p[a] > mx[a]) mx[a] = p[a];
      }
      first = false;
    }
    // Two triangles are always separated one to each side; larger runs are divided by the side on
    // which each triangle's mean lies.
    const bool toFirst = (n == 2) ? (i == 0) : (Dot(axis0, moments[k].mean) < split);
    if (toFirst) {
      // This swap keeps the first group at the front of the run. If 4 and 9 of {7, 4, 9} belong
      // there, the run becomes {4, 7, 9} and then {4, 9, 7}, with n1 = 2. Only this run is
      // reordered, so the runs of parent and sibling boxes keep their members.
      run[i] = run[n1];
      run[n1] = k;
      ++n1;
      AccumulateMoment(m1, moments[k]);
    } else {
      AccumulateMoment(m2, moments[k]);
    }
  }
  // A one-sided split would recurse on the same set without progress. The run is halved by
  // position instead, 5 into 2 and 3, and both sums are rebuilt because the groups have changed.
  if (n1 == 0 || n1 == n) {
    n1 = n / 2;
    MomentSumOfList(moments, n1, m1, run);
    MomentSumOfList(moments, n - n1, m2, run + n1);
  }
  double mid[3];
  for (int i = 0; i < 3; ++i) {
    mid[i] = (mn[i] + mx[i]) / 2.0;
    box->halfSize[i] = (mx[i] - mn[i]) / 2.0;
  }
  // From here the centre is the middle of the extents and no longer the mean point.
  Times(box->center, r, mid);

  const uint32_t maxLevels =
      m_build_opt_max_levels_deep < kMaxDepth ? m_build_opt_max_levels_deep : kMaxDepth;
  // The box stays a leaf holding all n triangles. A level limit of 1 stops at the root. With a
  // per-leaf option of 3, a run of 2 stays whole while a run of 3 is still split.
  if (depth + 1 >= maxLevels || static_cast<uint32_t>(n) < m_build_opt_num_tris_per_leaf) return;

  // Both children are taken from the array together, before either recursion takes more boxes.
  vucOBB* children[2] = {&m_boxes[m_RAPID_boxes_inited], &m_boxes[m_RAPID_boxes_inited + 1]};
  m_RAPID_boxes_inited += 2;
  box->pChild = children[0];
  box->nChild = children[1];
  int32_t* runs[2] = {run, run + n1};
  const int32_t counts[2] = {n1, n - n1};
  const vusMomentAccumulator* accumulators[2] = {&m1, &m2};
  for (int g = 0; g < 2; ++g) {
    vucOBB* child = children[g];
    if (counts[g] == 1) {
      MakeTriangleBox(child, runs[g]);
    } else {
      double cov[9];
      CovarianceFromAccumulator(*accumulators[g], child->center, cov);
      // A return value above 30 is treated as failure to find axes, and the child then uses the
      // axes of the vertex frame.
      if (Matrix3dEigenLargestFirst(cov, child->rotation) > 30) Matrix3dIdentity(child->rotation);
      SplitRecurse(child, runs[g], counts[g], depth + 1, moments);
    }
    // Relative to the parent box.
    double rc[9];
    // The child becomes relative only after its own recursion, which needs absolute axes to
    // project mesh vertices and to express the grandchildren. The parent is still absolute here,
    // because its caller converts it later.
    TransposeMultiply(rc, r, child->rotation);
    std::memcpy(child->rotation, rc, sizeof(rc));
    const double d[3] = {child->center[0] - box->center[0], child->center[1] - box->center[1],
                         child->center[2] - box->center[2]};
    // The offset between the centres is expressed along the parent's axes.
    TransposeTimes(child->center, r, d);
  }
}

// Converts the freshly built, parent-relative boxes in place to the frame of the mesh vertices.
// Run it once per build, as a second pass would compose the transforms again. A record stores the
// boxes as they stand, so a tree saved after this conversion is already absolute when read back.
void vucOBBTree::ToAbsoluteTransforms() {
  if (!m_root) return;
  double identity[9];
  Matrix3dIdentity(identity);
  const double zero[3] = {0, 0, 0};
  AbsoluteRecurse(m_root, identity, zero);
}

void vucOBBTree::AbsoluteRecurse(vucOBB* box, const double parentR[9], const double parentC[3]) {
  double r[9], c[3];
  Matrix3dMultiply(r, parentR, box->rotation);
  Times(c, parentR, box->center);
  for (int i = 0; i < 3; ++i) c[i] += parentC[i];
  // The box is updated before its children are visited, because they are composed with its
  // absolute transform.
  std::memcpy(box->rotation, r, sizeof(r));
  std::memcpy(box->center, c, sizeof(c));
  if (box->pChild) AbsoluteRecurse(box->pChild, box->rotation, box->center);
  if (box->nChild) AbsoluteRecurse(box->nChild, box->rotation, box->center);
}

// Returns the leaf boxes that the segment from a to b meets, in tree order rather than by
// distance. The array belongs to the tree and holds until the next query or Clear. Callers should
// go by count, since the pointer says nothing reliable when there are no hits.
const vusOBBHit* vucOBBTree::QuerySegment(const double a[3], const double b[3], int32_t& count) {
  m_hits.clear();
  count = 0;
  if (!m_root) return nullptr;
  for (int i = 0; i < 3; ++i) {
    // The segment is kept as mid + t * half, with t = 1 at a and t = -1 at b. For z running from 4
    // at a to 0 at b, mid and half are both 2.
    m_queryMid[i] = (a[i] + b[i]) / 2.0;
    m_queryHalf[i] = (a[i] - b[i]) / 2.0;
  }
  QueryRecurse(m_root);
  count = static_cast<int32_t>(m_hits.size());
  return m_hits.data();
}

// As QuerySegment, but with parentFrame set the hit points are moved from leaf coordinates to the
// frame the leaf is placed in.
const vusOBBHit* vucOBBTree::CollideSegment(const double a[3], const double b[3], int32_t& count,
                                            bool parentFrame) {
  const vusOBBHit* hits = QuerySegment(a, b, count);
  if (!parentFrame) return hits;
  // The hits are rewritten in place, so the pointer already obtained from QuerySegment shows the
  // converted points.
  for (vusOBBHit& hit : m_hits) {
    const double* r = hit.leaf->rotation;
    const double* c = hit.leaf->center;
    const double local[3] = {hit.x, hit.y, hit.z};
    hit.x = r[0] * local[0] + r[1] * local[1] + r[2] * local[2] + c[0];
    hit.y = r[3] * local[0] + r[4] * local[1] + r[5] * local[2] + c[1];
    hit.z = r[6] * local[0] + r[7] * local[1] + r[8] * local[2] + c[2];
  }
  return hits;
}

// Separating-axis test of the segment against one box, descending only when no axis separates
// them. The box must be in the same frame as the segment, hence the absolute transforms.
void vucOBBTree::QueryRecurse(const vucOBB* box) {
  const double md[3] = {m_queryMid[0] - box->center[0], m_queryMid[1] - box->center[1],
                        m_queryMid[2] - box->center[2]};
  double d[3], e[3];
  TransposeTimes(d, box->rotation, md);
  TransposeTimes(e, box->rotation, m_queryHalf);
  const double h0 = box->halfSize[0] + kQueryTolerance, h1 = box->halfSize[1] + kQueryTolerance,
               h2 = box->halfSize[2] + kQueryTolerance;
  const double ae0 = std::fabs(e[0]), ae1 = std::fabs(e[1]), ae2 = std::fabs(e[2]);
  // These are the box's three face axes. With a half size of 1, a segment half extent of 1.5 and a
  // centre distance of 3 along one axis, 2.5 < 3 and the box is rejected.
  if (ae0 + h0 < std::fabs(d[0]) || ae1 + h1 < std::fabs(d[1]) || ae2 + h2 < std::fabs(d[2]))
    return;
  // The remaining three axes are the cross products of the segment direction with each box axis.
  // They reject segments that pass an edge diagonally although all three face tests overlap.
  if (std::fabs(e[2] * d[1] - e[1] * d[2]) > h1 * ae2 + h2 * ae1) return;
  if (std::fabs(d[0] * e[2] - e[0] * d[2]) > h0 * ae2 + h2 * ae0) return;
  if (std::fabs(d[0] * e[1] - e[0] * d[1]) > h0 * ae1 + h1 * ae0) return;
  if (!box->IsLeaf()) {
    if (box->pChild) QueryRecurse(box->pChild);
    if (box->nChild) QueryRecurse(box->nChild);
    return;
  }
  vusOBBHit hit;
  // Solves d[2] + t * e[2] = 0, the crossing with the box's middle plane. For a single-triangle
  // leaf that is the plane of the triangle, so x and y are the point's coordinates within it.
  hit.t = -d[2] / e[2];
  hit.leaf = box;
  hit.x = d[0] + e[0] * hit.t;
  hit.y = d[1] + e[1] * hit.t;
  hit.z = 0.0;
  m_hits.push_back(hit);
}

// ---------------------------------------------------------------- record

bool vucOBBTree::save(FILE* file, bool saveMesh) const {
  using namespace vuByteOrder;
  if (!file) {
    LogConsoleProgramError(kTreeNullFile, kTreeSave);
    return false;
  }
  bool ok = true;
  const uint8_t hasMesh = m_mesh ? 1 : 0;
  ok &= VU_CHECK_AT(kTreeSave, Write(file, hasMesh), VU_CHECK_FILE_IO,
                    "Unable to save the state of the associated mesh of the OBB Tree!");
  // The second flag exists only when there is a mesh. If the mesh itself is left out, the reader
  // has to be given the same mesh by its caller.
  if (hasMesh) {
    ok &= VU_CHECK_AT(kTreeSave, Write(file, static_cast<uint8_t>(saveMesh ? 1 : 0)),
                      VU_CHECK_FILE_IO, "Unable to save the state of needSaveMesh of the OBB Tree!");
    // This writes the plain mesh record, which the reader loads as a vucMesh3D.
    if (saveMesh) ok &= m_mesh->save(file);
  }
  ok &= VU_CHECK_AT(kTreeSave, Write(file, m_buildState), VU_CHECK_FILE_IO,
                    "Unable to save the build state of the OBB Tree!");
  ok &= VU_CHECK_AT(kTreeSave, Write(file, m_build_opt_max_levels_deep), VU_CHECK_FILE_IO,
                    "Unable to save the m_build_opt_max_levels_deep state of the OBB Tree!");
  ok &= VU_CHECK_AT(kTreeSave, Write(file, m_build_opt_num_tris_per_leaf), VU_CHECK_FILE_IO,
                    "Unable to save the m_build_opt_num_tris_per_leaf state of the OBB Tree!");
  ok &= VU_CHECK_AT(kTreeSave, Write(file, m_RAPID_boxes_inited), VU_CHECK_FILE_IO,
                    "Unable to save the m_RAPID_boxes_inited state of the OBB Tree!");
  ok &= VU_CHECK_AT(kTreeSave, Write(file, m_nbTris), VU_CHECK_FILE_IO,
                    "Unable to save the m_nbTris state of the OBB Tree!");
  ok &= VU_CHECK_AT(kTreeSave, Write(file, static_cast<uint8_t>(m_selectedTris ? 1 : 0)),
                    VU_CHECK_FILE_IO, "Unable to save the state of the m_selectedTris of the OBB Tree!");
  // The selection has no count of its own; m_nbTris, written before it, gives the length.
  if (m_selectedTris) {
    ok &= VU_CHECK_AT(kTreeSave, WriteArray(file, m_selectedTris, m_nbTris), VU_CHECK_FILE_IO,
                      "Unable to save the list of selected m_tris of the OBB Tree!");
  }
  ok &= VU_CHECK_AT(kTreeSave, Write(file, m_lastError), VU_CHECK_FILE_IO,
                    "Unable to save the m_lastError state of the OBB Tree!");
  ok &= VU_CHECK_AT(kTreeSave, Write(file, static_cast<uint8_t>(m_triIndex ? 1 : 0)),
                    VU_CHECK_FILE_IO, "Unable to save the state of the m_triIndex of the OBB Tree!");
  if (m_triIndex) {
    ok &= VU_CHECK_AT(kTreeSave, WriteArray(file, m_triIndex.get(), m_nbTris), VU_CHECK_FILE_IO,
                      "Unable to save the list of tri index of the OBB Tree!");
  }
  ok &= VU_CHECK_AT(kTreeSave, Write(file, static_cast<uint8_t>(m_root ? 1 : 0)), VU_CHECK_FILE_IO,
                    "Unable to save the state of the vucOBB root pointer of the OBB Tree!");
  if (m_root) ok &= m_root->save(file);
  return ok;
}

// Reading checks every count and index against the mesh and the stream before
// it is used, stops at the first bad field (the stream cannot be
// resynchronised) and then leaves an empty tree.
bool vucOBBTree::initialize(FILE* file, vucMesh3D* mesh) {
  using namespace vuByteOrder;
  // Anything the tree held is dropped before the stream is touched, so a failed read does not
  // bring back the former tree.
  Clear();
  auto fail = [this]() {
    Clear();
    return false;
  };
  if (!file) {
    LogConsoleProgramError(kTreeNullFile, kTreeRead);
    return fail();
  }

  uint8_t hasMesh = 0, needLoadMesh = 0;
  if (!VU_CHECK_AT(kTreeRead, Read(file, hasMesh), VU_CHECK_FILE_IO,
                   "Unable to load the state of the associated mesh of the OBB Tree!"))
    return fail();
  // If the record says it has no mesh, the tree stays without one even when the caller passes a
  // mesh.
  if (hasMesh) {
    // Without a mesh in the stream, the caller's mesh is the tree's.
    if (!VU_CHECK_AT(kTreeRead, Read(file, needLoadMesh) && (needLoadMesh || mesh),
                     VU_CHECK_FILE_IO, "Unable to load the state of needLoadMesh of the OBB Tree!"))
      return fail();
    if (needLoadMesh) {
      m_ownedMesh.reset(new (std::nothrow) vucMesh3D(file));
      if (!VU_CHECK_AT(kTreeRead, m_ownedMesh != nullptr, VU_CHECK_ALLOCATION,
                       "Unable to allocate memory for the associated mesh of the OBB Tree!"))
        return fail();
      if (m_ownedMesh->HasLoadError()) return fail();
      // A mesh read from the record is owned by the tree and takes precedence over the caller's,
      // which is otherwise only borrowed.
      m_mesh = m_ownedMesh.get();
    } else {
      m_mesh = mesh;
    }
  }
  const uint32_t meshTriangles = m_mesh ? m_mesh->GetNbTriangles() : 0;

  // The count stays in a local until it has been checked; m_nbTris remains 0 in the meantime.
  uint32_t nbTris = 0;
  if (!VU_CHECK_AT(kTreeRead, Read(file, m_buildState), VU_CHECK_FILE_IO,
                   "Unable to load the build state of the OBB Tree!") ||
      !VU_CHECK_AT(kTreeRead, Read(file, m_build_opt_max_levels_deep), VU_CHECK_FILE_IO,
                   "Unable to load the m_build_opt_max_levels_deep state of the OBB Tree!") ||
      !VU_CHECK_AT(kTreeRead, Read(file, m_build_opt_num_tris_per_leaf), VU_CHECK_FILE_IO,
                   "Unable to load the m_build_opt_num_tris_per_leaf state of the OBB Tree!") ||
      !VU_CHECK_AT(kTreeRead, Read(file, m_RAPID_boxes_inited), VU_CHECK_FILE_IO,
                   "Unable to load the m_RAPID_boxes_inited state of the OBB Tree!"))
    return fail();
  // A tree without a mesh has no triangles; a selection holds at most what the stream holds.
  if (!VU_CHECK_AT(kTreeRead, Read(file, nbTris) && (m_mesh || nbTris == 0), VU_CHECK_FILE_IO,
                   "Unable to load the m_nbTris state of the OBB Tree!"))
    return fail();

  uint8_t selectionFlag = 0;
  // Without a selection the tree uses the mesh's own triangle array, so its count cannot exceed
  // the mesh's. A selection may be longer, because it can repeat triangles.
  if (!VU_CHECK_AT(kTreeRead, Read(file, selectionFlag) && (selectionFlag || nbTris <= meshTriangles),
                   VU_CHECK_FILE_IO, "Unable to load the state of the m_selectedTris of the OBB Tree!"))
    return fail();
  if (selectionFlag) {
    bool ok = CanRead(file, nbTris, sizeof(int32_t));
    if (ok && nbTris) {
      m_ownedSelectedTris = TryAllocate<int32_t>(nbTris);
      if (!VU_CHECK_AT(kTreeRead, m_ownedSelectedTris != nullptr, VU_CHECK_ALLOCATION,
                       "Unable to allocate memory for m_selectedTris index of the OBB Tree!"))
        return fail();
      ok = ReadArray(file, m_ownedSelectedTris.get(), nbTris);
      // Each number indexes the mesh's triangle array further down, so one outside the mesh fails
      // the record.
      for (uint32_t k = 0; ok && k < nbTris; ++k)
        ok = m_ownedSelectedTris[k] >= 0 &&
             static_cast<uint32_t>(m_ownedSelectedTris[k]) < meshTriangles;
    }
    if (!VU_CHECK_AT(kTreeRead, ok, VU_CHECK_FILE_IO,
                     "Unable to load the list of selected m_tris of the OBB Tree!"))
      return fail();
    m_selectedTris = m_ownedSelectedTris.get();
  }
  m_nbTris = nbTris;

  if (!VU_CHECK_AT(kTreeRead, Read(file, m_lastError), VU_CHECK_FILE_IO,
                   "Unable to load the m_lastError state of the OBB Tree!"))
    return fail();

  uint8_t indexFlag = 0;
  if (!VU_CHECK_AT(kTreeRead, Read(file, indexFlag), VU_CHECK_FILE_IO,
                   "Unable to load the state of the m_triIndex of the OBB Tree!"))
    return fail();
  // Position of each tree triangle in m_triIndex: boxes find their run by it.
  std::unique_ptr<int32_t[]> positions;
  if (indexFlag && nbTris) {
    bool ok = CanRead(file, nbTris, sizeof(int32_t));
    if (ok) {
      m_triIndex = TryAllocate<int32_t>(nbTris);
      positions = TryAllocate<int32_t>(nbTris);
      if (!VU_CHECK_AT(kTreeRead, m_triIndex && positions, VU_CHECK_ALLOCATION,
                       "Unable to allocate memory for m_triIndex of the OBB Tree!"))
        return fail();
      ok = ReadArray(file, m_triIndex.get(), nbTris);
      // Every position must start at -1, because the next loop recognises a repeated triangle by a
      // position already set.
      for (uint32_t k = 0; k < nbTris; ++k) positions[k] = -1;
      // Must be a permutation of 0 .. nbTris - 1.
      for (uint32_t k = 0; ok && k < nbTris; ++k) {
        const int32_t t = m_triIndex[k];
        // With nbTris = 3, the list {2, 0, 2} fails at its third entry, since triangle 2 already
        // has position 0. Passing all nbTris entries without a repeat means every triangle occurs
        // once.
        ok = t >= 0 && static_cast<uint32_t>(t) < nbTris && positions[t] < 0;
        if (ok) positions[t] = static_cast<int32_t>(k);
      }
    }
    if (!VU_CHECK_AT(kTreeRead, ok, VU_CHECK_FILE_IO,
                     "Unable to load the list of tri index of the OBB Tree!"))
      return fail();
  }

  // Triangles of the tree, taken again from the mesh.
  if (m_mesh) {
    m_vertices = m_mesh->GetVertices();
    m_nbVertices = m_mesh->GetNbVertices();
    if (m_selectedTris && nbTris) {
      m_ownedTris = TryAllocate<int32_t>(3ull * nbTris);
      if (!VU_CHECK_AT(kTreeRead, m_ownedTris != nullptr, VU_CHECK_ALLOCATION,
                       "Unable to allocate memory for m_tris index of the OBB Tree!"))
        return fail();
      const int32_t* meshTris = m_mesh->GetTriangles();
      // The gathered triangles are not in the record, so they are rebuilt as the mesh initialiser
      // does, this time from numbers already checked.
      for (uint32_t k = 0; k < nbTris; ++k)
        for (int c = 0; c < 3; ++c)
          m_ownedTris[3 * k + c] = meshTris[3 * static_cast<size_t>(m_selectedTris[k]) + c];
      m_tris = m_ownedTris.get();
    } else {
      m_tris = m_mesh->GetTriangles();
    }
  }

  uint8_t rootFlag = 0;
  // Boxes need the index list, and their triangles must name real vertices.
  if (!VU_CHECK_AT(kTreeRead,
                   Read(file, rootFlag) &&
                       (!rootFlag || (positions != nullptr && TrianglesValid())),
                   VU_CHECK_FILE_IO,
                   "Unable to load the state of the vucOBB root pointer of the OBB Tree!"))
    return fail();
  if (rootFlag) {
    m_root = ReadBox(file, positions.get(), 0, true);
    if (!m_root) return fail();
  }
  return true;
}

// Reads one box and its subtrees in the order vucOBB::save wrote them. Null means failure at any
// depth; the boxes read so far stay in m_readBoxes until the caller's Clear frees them.
vucOBB* vucOBBTree::ReadBox(FILE* file, const int32_t* positions, uint32_t depth, bool root) {
  using namespace vuByteOrder;
  // A built tree has at most 2 n - 1 boxes; more, or a deeper chain, is a corrupt record.
  if (!VU_CHECK_AT(kBoxRead, depth < kMaxDepth && m_readBoxes.size() < 2ull * m_nbTris,
                   VU_CHECK_FILE_IO, "Unable to load the state of the P child of the OBB!"))
    return nullptr;
  std::unique_ptr<vucOBB> owned(new (std::nothrow) vucOBB);
  if (root) {
    if (!VU_CHECK_AT(kTreeRead, owned != nullptr, VU_CHECK_ALLOCATION,
                     "Unable to allocate memory for the head of vucOBB of the OBB Tree!"))
      return nullptr;
  } else if (!VU_CHECK_AT(kBoxRead, owned != nullptr, VU_CHECK_ALLOCATION,
                          "Unable to allocate memory for new vucOBB!")) {
    return nullptr;
  }
  vucOBB* box = owned.get();
  // Ownership moves to the tree at once, so the early returns below leak nothing. Growing the
  // vector moves the owning pointers but not the boxes, so box and the child pointers stay valid.
  m_readBoxes.push_back(std::move(owned));

  if (!VU_CHECK_AT(kBoxRead, ReadArray(file, box->rotation, 9), VU_CHECK_FILE_IO,
                   "Unable to load the box to parent space of the OBB!") ||
      !VU_CHECK_AT(kBoxRead, ReadArray(file, box->center, 3), VU_CHECK_FILE_IO,
                   "Unable to load the parent to box space of the OBB!") ||
      !VU_CHECK_AT(kBoxRead, ReadArray(file, box->halfSize, 3), VU_CHECK_FILE_IO,
                   "Unable to load the box half-dimensions of the OBB!"))
    return nullptr;
  int32_t count = 0;
  if (!VU_CHECK_AT(kBoxRead,
                   Read(file, count) && count >= 0 && static_cast<uint32_t>(count) <= m_nbTris,
                   VU_CHECK_FILE_IO, "Unable to load the number of objs associated with the OBB!"))
    return nullptr;
  box->triCount = count;
  if (count != 0) {
    int32_t firstTri = -1;
    // The run must lie wholly inside m_triIndex. With m_triIndex {2, 0, 1}, a first triangle of 0
    // and a count of 2, the position is 1 and 1 + 2 <= 3, so the run is {0, 1}. A count of 3 would
    // be refused.
    const bool ok = Read(file, firstTri) && firstTri >= 0 &&
                    static_cast<uint32_t>(firstTri) < m_nbTris &&
                    static_cast<uint32_t>(positions[firstTri]) + count <= m_nbTris;
    if (!VU_CHECK_AT(kBoxRead, ok, VU_CHECK_FILE_IO,
                     "Unable to load the objs index associated with the OBB!"))
      return nullptr;
    box->triList = &m_triIndex[positions[firstTri]];
  }
  uint8_t flag = 0;
  if (!VU_CHECK_AT(kBoxRead, Read(file, flag), VU_CHECK_FILE_IO,
                   "Unable to load the state of the P child of the OBB!"))
    return nullptr;
  if (flag) {
    box->pChild = ReadBox(file, positions, depth + 1, false);
    if (!box->pChild) return nullptr;
  }
  if (!VU_CHECK_AT(kBoxRead, Read(file, flag), VU_CHECK_FILE_IO,
                   "Unable to load the state of the N child of the OBB!"))
    return nullptr;
  if (flag) {
    box->nChild = ReadBox(file, positions, depth + 1, false);
    if (!box->nChild) return nullptr;
  }
  return box;
}

// Returns a tree that is built and ready for queries. Null means only that the tree object could
// not be allocated: after a failed build the tree is still returned, without a root, so the
// conversion does nothing and queries report no hits.
std::unique_ptr<vucOBBTree> AllocateAndBuildOBBTreeElement(vucMesh3D* mesh, uint32_t count,
                                                           const int32_t* selection) {
  std::unique_ptr<vucOBBTree> tree(new (std::nothrow) vucOBBTree);
  if (!VU_CHECK_AT(kAllocate, tree != nullptr, VU_CHECK_ALLOCATION,
                   "Unable to allocate memory for an OBB tree!"))
    return nullptr;
  tree->initialize(mesh, count, selection);
  tree->BuildTree();
  tree->ToAbsoluteTransforms();
  return tree;
}

// Option 0 sets the triangles per leaf and option 1 the level limit, both used by the next build.
// An unknown option records error 3, which blocks BuildTree until a valid option or a new binding
// clears it. Loading a record replaces both values.
int32_t vucOBBTree::SetBuildOption(int32_t option, uint32_t value) {
  switch (option) {
    case 0: m_build_opt_num_tris_per_leaf = value; break;
    case 1: m_build_opt_max_levels_deep = value; break;
    default: m_lastError = 3; return 3;
  }
  m_lastError = 0;
  return 0;
}

// Writes one number per tree triangle, so out needs room for m_nbTris entries.
void vucOBBTree::CopySelectedTriangles(int32_t* out) const {
  if (!out) return;
  for (uint32_t k = 0; k < m_nbTris; ++k) out[k] = MeshTriangle(static_cast<int32_t>(k));
}

// Copies the order left by the build, in which the triangles of each box stand next to each other.
// Without an index list, out is left untouched.
void vucOBBTree::CopyTriangleIndices(int32_t* out) const {
  if (!out || !m_triIndex) return;
  for (uint32_t k = 0; k < m_nbTris; ++k) out[k] = m_triIndex[k];
}

// Needs room for three indices per tree triangle, written in tree order, which for a selection is
// the order of the selection.
void vucOBBTree::CopyTriangles(int32_t* out) const {
  if (!out || !m_tris) return;
  for (uint32_t k = 0; k < 3 * m_nbTris; ++k) out[k] = m_tris[k];
}

// Writes nine doubles per triangle, corner after corner: corner 1 of triangle 2 starts at element
// 9 * 2 + 3 * 1 = 21. One invalid index anywhere in the tree means nothing is written.
void vucOBBTree::CopyTriangleVertices(double* out) const {
  if (!out || !TrianglesValid()) return;
  for (uint32_t k = 0; k < m_nbTris; ++k) {
    const double* v[3];
    GetTriangleVertices(static_cast<int32_t>(k), v);
    for (int c = 0; c < 3; ++c)
      std::memcpy(out + 9 * static_cast<size_t>(k) + 3 * c, v[c], 3 * sizeof(double));
  }
}
