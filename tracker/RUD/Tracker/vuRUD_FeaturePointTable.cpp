/*
 * Works in place on the points at the front of a fixed array. Back-projection onto the mesh sets
 * their valid flags, model positions and the stored bounds; projection, compaction and the match
 * check then go by those flags. The two reprojection counts project a referenced point's model
 * position with a pose and compare it with where the point was seen. Compact, CopyFrom and
 * SetCount leave the stored bounds alone, so these can differ from the points now in use.
 */
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

#include <algorithm>
#include <cmath>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Tracker/vuRUD_MeshPicker.h"

namespace {

// Start value of the minima; the first valid point with a smaller coordinate replaces it.
constexpr double kNoBoundMin = 100000.0;

}  // namespace

vucRUD_FeaturePointTable::vucRUD_FeaturePointTable() : m_points(kCapacity) {}

void vucRUD_FeaturePointTable::SetCount(int count) {
  m_count = std::clamp(count, 0, kCapacity);
}

void vucRUD_FeaturePointTable::BackProject(vucRUD_MeshPicker& picker, vucMesh3D& mesh,
                                           const FptProjectionMatrix& pose, bool renderFirst,
                                           bool pickNearestFacet) {
  // Rendered once ahead of the loop, with the same mesh and pose that the picks use.
  if (renderFirst) picker.RenderMeshTriangleIds(mesh, pose);
  m_minU = m_minV = kNoBoundMin;
  m_maxU = m_maxV = 0.0;
  const double* normals = mesh.GetFaceNormals();
  const int triangles = static_cast<int>(mesh.GetNbTriangles());
  for (int i = 0; i < m_count; ++i) {
    vucRUD_FeaturePoint& p = m_points[i];
    double X[3] = {0.0, 0.0, 0.0};
    const int triangle = picker.PickMeshPoint(X, p.u, p.v, mesh, pose, renderFirst,
                                              pickNearestFacet);
    // An index the mesh does not hold has no normal: the point is not on the model.
    if (triangle < 0 || triangle >= triangles || !normals) {
      // Only the flag is cleared: model position, normal and plane offset keep their former
      // values, so readers must test valid first.
      p.valid = 0;
      continue;
    }
    p.valid = 1;
    p.X = X[0];
    p.Y = X[1];
    p.Z = X[2];
    const double* n = normals + 3 * triangle;
    for (int k = 0; k < 3; ++k) p.normal[k] = n[k];
    // A normal of (0, 0, 1) at X = (2, 3, 5) gives an offset of -5.
    p.planeOffset = -(n[0] * X[0] + n[1] * X[1] + n[2] * X[2]);
    m_minU = std::min(m_minU, p.u);
    m_minV = std::min(m_minV, p.v);
    m_maxU = std::max(m_maxU, p.u);
    m_maxV = std::max(m_maxV, p.v);
  }
}

vusRUD_Rect vucRUD_FeaturePointTable::GetBoundingRect() const {
  vusRUD_Rect r;
  r.x = static_cast<int>(m_minU);
  r.y = static_cast<int>(m_minV);
  // The difference is truncated, not the two ends: bounds 10.6 to 20.4 give x = 10 and width 9.
  r.width = static_cast<int>(m_maxU - m_minU);
  r.height = static_cast<int>(m_maxV - m_minV);
  return r;
}

bool vucRUD_FeaturePointTable::MeasureValidBounds(double& minU, double& minV, double& maxU,
                                                  double& maxV) const {
  bool any = false;
  for (int i = 0; i < m_count; ++i) {
    const vucRUD_FeaturePoint& p = m_points[i];
    if (!p.valid) continue;
    // The first valid point sets all four outputs, so what the caller passed in has no influence.
    minU = any ? std::min(minU, p.u) : p.u;
    minV = any ? std::min(minV, p.v) : p.v;
    maxU = any ? std::max(maxU, p.u) : p.u;
    maxV = any ? std::max(maxV, p.v) : p.v;
    any = true;
  }
  return any;
}

void vucRUD_FeaturePointTable::GetBounds(double& minU, double& minV, double& maxU,
                                         double& maxV) const {
  minU = m_minU;
  minV = m_minV;
  maxU = m_maxU;
  maxV = m_maxV;
}

void vucRUD_FeaturePointTable::SetBounds(double minU, double minV, double maxU, double maxV) {
  m_minU = minU;
  m_minV = minV;
  m_maxU = maxU;
  m_maxV = maxV;
}

void vucRUD_FeaturePointTable::ProjectAll(const FptProjectionMatrix& pose) {
  for (int i = 0; i < m_count; ++i) {
    vucRUD_FeaturePoint& p = m_points[i];
    if (p.valid) pose.Project(p.projU, p.projV, p.X, p.Y, p.Z);
  }
}

int vucRUD_FeaturePointTable::Compact() {
  int kept = 0;
  for (int i = 0; i < m_count; ++i) {
    if (!m_points[i].valid) continue;
    // kept never exceeds i, so no record is overwritten before it has been read. With valid flags
    // 1, 0, 1, record 2 is copied to slot 1 and the count becomes 2. Pointers held elsewhere are
    // not redirected: they still name the slot, whatever point it now holds.
    if (kept != i) m_points[kept].Assign(m_points[i]);
    ++kept;
  }
  m_count = kept;
  return kept;
}

void vucRUD_FeaturePointTable::CopyFrom(const vucRUD_FeaturePointTable& other) {
  if (&other == this) return;
  m_count = other.m_count;
  for (int i = 0; i < m_count; ++i) m_points[i].Assign(other.m_points[i]);
}

void vucRUD_FeaturePointTable::CopyPoints(const vucRUD_FeaturePointTable& other, bool all) {
  // The bounds are replaced rather than merged, even when points are appended to existing ones;
  // 12.9 becomes 12.
  m_minU = std::trunc(other.m_minU);
  m_minV = std::trunc(other.m_minV);
  m_maxU = std::trunc(other.m_maxU);
  m_maxV = std::trunc(other.m_maxV);
  // Appending a table to itself reads only the records that were in use before.
  const int sourceCount = other.m_count;
  // Once the table is full, the remaining source points are dropped without notice.
  for (int i = 0; i < sourceCount && m_count < kCapacity; ++i) {
    const vucRUD_FeaturePoint& p = other.m_points[i];
    if (all || p.valid) m_points[m_count++].Assign(p);
  }
}

namespace {

/// Projects the reference into p's reprojected position; consistent when the
/// squared distance to p's image position is at most limit.
bool Reproject(vucRUD_FeaturePoint& p, const vucRUD_FeaturePoint& reference,
               const FptProjectionMatrix& pose, double limit) {
  pose.Project(p.reprojU, p.reprojV, reference.X, reference.Y, reference.Z);
  const double du = p.reprojU - p.u;
  const double dv = p.reprojV - p.v;
  // Both sides are squared: a limit of 25 means 5 pixels, and du = 3, dv = 4 just passes.
  return du * du + dv * dv <= limit;
}

}  // namespace

int vucRUD_FeaturePointTable::CountMatchReprojections(const FptProjectionMatrix& pose,
                                                      double limit) {
  int consistent = 0;
  for (int i = 0; i < m_count; ++i) {
    vucRUD_FeaturePoint& p = m_points[i];
    vucRUD_FeaturePoint* reference = p.secondReference;
    // A skipped point is not counted and keeps the matchConsistent value it had before the call.
    if (!reference || !reference->valid) continue;
    const bool ok = Reproject(p, *reference, pose, limit);
    p.matchConsistent = ok ? 1 : 0;
    // When several points share a reference, the last one visited decides this flag.
    reference->matchedBack = ok ? 1 : 0;
    consistent += ok ? 1 : 0;
  }
  return consistent;
}

// Leaves the referenced point unchanged. It writes the same reprojU and reprojV as the match
// check, so after both calls the later projection remains.
int vucRUD_FeaturePointTable::CountReferenceReprojections(const FptProjectionMatrix& pose,
                                                          double limit) {
  int consistent = 0;
  for (int i = 0; i < m_count; ++i) {
    vucRUD_FeaturePoint& p = m_points[i];
    if (!p.firstReference) continue;
    const bool ok = Reproject(p, *p.firstReference, pose, limit);
    p.referenceConsistent = ok ? 1 : 0;
    consistent += ok ? 1 : 0;
  }
  return consistent;
}
