#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

#include <algorithm>
#include <cmath>

#include "core/Log/vuLog.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"

namespace {

constexpr char kMsgBadModelScale[] = "Model scale %g refused for axis %c: a scale must be a positive number\n";
constexpr char kMsgNoVoxelTree[] = "Unable to build the voxel tree of the target's model\n";

/// Subdivision argument of the voxel tree of a tracked model.
constexpr uint32_t kVoxelSubdivisions = 1;

}  // namespace

vucRUD_ObjectTracking::vucRUD_ObjectTracking() : m_mask(std::make_unique<vucRUD_ExclusionMask>()) {}

vucRUD_ObjectTracking::~vucRUD_ObjectTracking() = default;

void vucRUD_ObjectTracking::SetTrackingMethod(int method) {
  switch (method) {
    case 0: m_trackingMode = 0; break;
    case 1: m_trackingMode = 2; break;
    case 2: m_trackingMode = 4; break;
    case 3: m_trackingMode = 5; break;
    default: m_trackingMode = 4; break;
  }
  // The minimiser weights (uses the previous matches) unless the method is 5.
  m_minimiserSettings.trackingMethod = method;
  if (m_minimiser) m_minimiser->Configure(m_minimiserSettings);
}

void vucRUD_ObjectTracking::CreateMinimiser(const FptProjectionMatrix& camera,
                                            const vusPoseProblemSettings& settings) {
  m_minimiser = std::make_unique<vucRUD_PoseProblem>(camera);
  m_minimiserSettings = settings;
  m_minimiser->Configure(m_minimiserSettings);
}

void vucRUD_ObjectTracking::SetMesh(std::unique_ptr<vucMesh3D> mesh) {
  if (!mesh) return;
  m_voxelTree.reset();
  m_mesh = std::move(mesh);
  m_scale[0] = m_scale[1] = m_scale[2] = 1.0;
  RebuildVoxelTree();
}

void vucRUD_ObjectTracking::RebuildVoxelTree() {
  m_voxelTree.reset();
  if (!m_mesh) return;
  m_mesh->ComputeBoundingBox();
  m_voxelTree = LoadOrCreateVoxelOBBTreeMesh(nullptr, m_mesh.get(), kVoxelSubdivisions);
  if (!m_voxelTree) VU_LOG_ERROR(kMsgNoVoxelTree);
}

void vucRUD_ObjectTracking::ScaleAxis(int axis, double s) {
  if (!std::isfinite(s) || s <= 0.0) {
    VU_LOG_WARNING(kMsgBadModelScale, s, "xyz"[axis]);
    return;
  }
  const double factor = static_cast<float>(s / m_scale[axis]);
  m_scale[axis] = s;
  if (!m_mesh) return;
  if (axis == 0) m_mesh->ScaleX(factor);
  if (axis == 1) m_mesh->ScaleY(factor);
  if (axis == 2) m_mesh->ScaleZ(factor);
  // Back-projection reads the tree: it must follow the scaled vertices.
  if (factor != 1.0) RebuildVoxelTree();
}

void vucRUD_ObjectTracking::SetModelScaleX(double s) { ScaleAxis(0, s); }
void vucRUD_ObjectTracking::SetModelScaleY(double s) { ScaleAxis(1, s); }
void vucRUD_ObjectTracking::SetModelScaleZ(double s) { ScaleAxis(2, s); }

std::vector<std::array<int, 4>> vucRUD_ObjectTracking::ParseExclusionRectangles(
    const float (&values)[kExclusionValues]) {
  int end = -1;
  for (int i = 0; i < kExclusionValues && end < 0; ++i)
    if (static_cast<int>(values[i]) == -1) end = i;
  std::vector<std::array<int, 4>> rectangles;
  if (end < 0 || end % 4 != 0) return rectangles;
  for (int i = 0; i < end; i += 4)
    rectangles.push_back({static_cast<int>(values[i]), static_cast<int>(values[i + 1]),
                          static_cast<int>(values[i + 2]), static_cast<int>(values[i + 3])});
  return rectangles;
}

bool vucRUD_ObjectTracking::CreateObjectMask(int width, int height,
                                             const float (&values)[kExclusionValues]) {
  auto mask = std::make_unique<vucRUD_ExclusionMask>();
  if (!mask->Create(width, height, false)) return false;
  for (const std::array<int, 4>& r : ParseExclusionRectangles(values))
    mask->ExcludeRect(r[0], r[1], r[2], r[3]);
  m_mask = std::move(mask);
  return true;
}

IplImage* vucRUD_ObjectTracking::GetSearchRegion() const { return m_mask->GetMask(); }

vusRUD_Region vucRUD_ObjectTracking::PlaneRegion(const FptProjectionMatrix& pose,
                                                 double planeWidth, double planeHeight,
                                                 int width, int height, double corners[8]) {
  const double w = planeWidth / 2, h = planeHeight / 2;
  const double object[4][2] = {{w, h}, {-w, h}, {-w, -h}, {w, -h}};
  for (int i = 0; i < 4; ++i) pose.Project(corners[2 * i], corners[2 * i + 1], object[i][0], object[i][1], 0.0);
  double x0 = corners[0], x1 = corners[0], y0 = corners[1], y1 = corners[1];
  for (int i = 1; i < 4; ++i) {
    x0 = std::min(x0, corners[2 * i]);
    x1 = std::max(x1, corners[2 * i]);
    y0 = std::min(y0, corners[2 * i + 1]);
    y1 = std::max(y1, corners[2 * i + 1]);
  }
  // Truncated; x0, y0 raised to 0 and x1, y1 lowered to the last column and
  // row. A box that lies wholly outside keeps x0 > x1 (or y0 > y1), which
  // callers read as "beyond the image". Values past the int range (or not
  // finite) are held at a large bound rather than overflowing.
  constexpr double kFar = 1 << 28;
  auto trunc = [&](double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -kFar, kFar));
  };
  vusRUD_Region r;
  r.x0 = std::max(0, trunc(x0));
  r.y0 = std::max(0, trunc(y0));
  r.x1 = std::min(width - 1, trunc(x1));
  r.y1 = std::min(height - 1, trunc(y1));
  return r;
}
