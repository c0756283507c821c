/*
 * Keeps an image, the pose it was seen from and the interest points found in it. ComputePoints is
 * the main path: it masks the area where the mesh's box projects, lets the detector fill the
 * table, places the points on the mesh, attaches facet normals and compacts the table.
 * SelectFacingPoints then copies points from another table by those normals. The pose must be set
 * before points or facets are computed, since both project or pick through it. The image buffer is
 * either owned or borrowed, and m_ownsImage decides whether it is deleted.
 */
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/KeyframeRenders/vuKfRender.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframeFile.h"
#include "tracker/RUD/Tracker/vuRUD_MeshPicker.h"
#include "video/Video/vuImageBuffer.h"

vucRUD_Keyframe::vucRUD_Keyframe()
    : m_image(new vusImageBuffer), m_ownsImage(true),
      m_points(std::make_unique<vucRUD_FeaturePointTable>()) {
  m_image->InitEmpty();
}

vucRUD_Keyframe::vucRUD_Keyframe(int width, int height) : vucRUD_Keyframe() {
  // The delegated constructor has already allocated the buffer, so only its contents are replaced
  // here.
  m_image->Release();
  m_image->Create(width, height);
  CreateMask(width, height);
}

vucRUD_Keyframe::vucRUD_Keyframe(int width, int height, const IplImage* image)
    : vucRUD_Keyframe() {
  m_image->Release();
  m_image->CreateCopy(width, height, image);
  CreateMask(width, height);
}

vucRUD_Keyframe::~vucRUD_Keyframe() { ReleaseOwnImage(); }

// A borrowed buffer is merely forgotten. Both fields are reset, so a second call does nothing and
// GetImage answers null until another buffer is set.
void vucRUD_Keyframe::ReleaseOwnImage() {
  if (m_ownsImage && m_image) {
    m_image->Release();
    delete m_image;
  }
  m_image = nullptr;
  m_ownsImage = false;
}

bool vucRUD_Keyframe::CreateMask(int width, int height) {
  if (!m_mask) m_mask = std::make_unique<vucRUD_ExclusionMask>();
  return m_mask->Create(width, height, false);
}

IplImage* vucRUD_Keyframe::GetImage() const { return m_image ? m_image->image : nullptr; }

bool vucRUD_Keyframe::InitFromDesc(const vusKeyframeDesc& desc) {
  const IplImage* source = desc.GetImage();
  // A borrowed frame belongs to someone else, so a new buffer replaces it before the Release below
  // can touch it.
  if (!m_ownsImage) {
    m_image = new vusImageBuffer;
    m_image->InitEmpty();
    m_ownsImage = true;
  }
  m_image->Release();
  // A missing image does not stop the rest: pose, activity and name are still taken, an existing
  // mask keeps its former size, and only the return value tells.
  const bool ok = source && m_image->SetGrayFrom(source);
  if (ok) CreateMask(source->width, source->height);
  KfSetCamera(m_pose, desc.camera);
  m_pose.SetPose(desc.rotation, desc.translation);
  m_pose.UpdateCameraCenter();
  active = desc.active;
  name = desc.name;
  kind = VU_KEYFRAME_OFFLINE;
  boundsX = boundsY = boundsWidth = boundsHeight = -1;
  return ok;
}

void vucRUD_Keyframe::ExportDesc(vusKeyframeDesc& desc) const {
  desc.active = active;
  desc.name = name;
  vusCameraParameterSet camera = desc.camera;
  KfCameraSetOf(m_pose, camera);
  desc.SetCamera(camera);
  desc.SetRotation(m_pose.R);
  desc.SetTranslation(m_pose.T);
  desc.SetImage(GetImage());
}

// The frame must stay alive while it is used here, and must not be the buffer this keyframe
// already owns, because that one is deleted first.
void vucRUD_Keyframe::SetImage(vusImageBuffer* frame) {
  ReleaseOwnImage();
  m_image = frame;
}

void vucRUD_Keyframe::SetCameraFromRecord(const vusCameraParameterSet& set) {
  KfSetCamera(m_pose, set);
}

void vucRUD_Keyframe::SetCamera(const vusCameraParameters& camera) { m_pose.SetCamera(camera); }

void vucRUD_Keyframe::SetPose(const vusCameraParameters& camera, const double R[9],
                              const double T[3]) {
  m_pose.SetCamera(camera);
  m_pose.SetPose(R, T);
  const IplImage* image = GetImage();
  // Applied after the camera, so the image's size has the last word; without an image the camera
  // stays as given.
  if (image && image->width > 0 && image->height > 0)
    m_pose.SetImageSize(image->width, image->height);
  m_pose.UpdateCameraCenter();
}

void vucRUD_Keyframe::ComputeFacets(vucRUD_MeshPicker& picker, vucMesh3D& mesh, bool useGPU,
                                    bool pickNearestFacet) {
  if (useGPU) picker.RenderMeshTriangleIds(mesh, m_pose);
  vucRUD_FeaturePointTable& table = *m_points;
  const int32_t vertexCount = static_cast<int32_t>(mesh.GetNbVertices());
  for (int i = 0; i < table.GetCount(); ++i) {
    vucRUD_FeaturePoint& p = table[i];
    double point[3];
    const int t = picker.PickMeshPoint(point, p.u, p.v, mesh, m_pose, useGPU, pickNearestFacet);
    int32_t a = -1, b = -1, c = -1;
    if (t >= 0 && static_cast<uint32_t>(t) < mesh.GetNbTriangles())
      mesh.GetTriangle(static_cast<uint32_t>(t), a, b, c);
    // The indices stay -1 when no triangle was picked. One beyond the vertices is treated alike,
    // so GetVertex never gets a bad index. Only normal[0] is marked; the other components and
    // planeOffset keep their old values.
    if (a < 0 || b < 0 || c < 0 || a >= vertexCount || b >= vertexCount || c >= vertexCount) {
      p.normal[0] = VU_KEYFRAME_NO_FACET;
      continue;
    }
    // Normal of (B - A) x (C - A), whether or not the mesh keeps face normals.
    double A[3], B[3], C[3];
    mesh.GetVertex(A, static_cast<uint32_t>(a));
    mesh.GetVertex(B, static_cast<uint32_t>(b));
    mesh.GetVertex(C, static_cast<uint32_t>(c));
    const double e1[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double e2[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A facet with no area has length 0; its normal stays zero instead of being divided into NaN.
    if (length > 0.0)
      for (double& x : n) x /= length;
    for (int k = 0; k < 3; ++k) p.normal[k] = n[k];
    // The sign makes n . v + planeOffset zero on the facet's plane: with normal (0, 0, 1) and A at
    // z = 2 the offset is -2.
    p.planeOffset = -(n[0] * A[0] + n[1] * A[1] + n[2] * A[2]);
  }
}

void vucRUD_Keyframe::SelectFacingPoints(const vucRUD_FeaturePointTable& source, double angle,
                                         const double d[3]) {
  // For 60 degrees the limit is about 0.5. A facing of -0.7 passes as well, since its absolute
  // value is compared and the winding of the facet does not matter.
  const double limit = std::cos(angle * 3.14159 / 180.0);
  vucRUD_FeaturePointTable& table = *m_points;
  for (int i = 0; i < source.GetCount(); ++i) {
    const vucRUD_FeaturePoint& p = source[i];
    if (!p.valid) continue;
    const double facing = p.normal[0] * d[0] + p.normal[1] * d[1] + p.normal[2] * d[2];
    if (std::fabs(facing) < limit) continue;
    const int n = table.GetCount();
    // Points are appended behind those already held, so several sources can be gathered by
    // repeated calls; once the table is full the remaining ones are dropped without notice.
    if (n >= vucRUD_FeaturePointTable::kCapacity) break;
    table.SetCount(n + 1);
    table[n].Assign(p);
  }
}

bool vucRUD_Keyframe::ComputePoints(vucRUD_InterestPointDetector& detector, vucMesh3D& mesh,
                                    vucRUD_MeshPicker& picker, const IplImage* mask, bool useGPU,
                                    bool pickNearestFacet) {
  vucRUD_FeaturePointTable& table = *m_points;
  IplImage* image = GetImage();
  if (!image || image->width <= 0 || image->height <= 0) {
    table.SetCount(0);
    return true;
  }
  const int W = image->width, H = image->height;
  const IplImage* own = m_mask ? m_mask->GetMask() : nullptr;
  // A keyframe built without a size has no mask yet, so this also guarantees that m_mask exists
  // for the calls below.
  if (!own || own->width != W || own->height != H) CreateMask(W, H);
  m_mask->Fill(0);

  // Where the mesh's box projects, truncated to pixels and kept in the image.
  vusBoundingBox box;
  mesh.GetBoundingBox(box);
  float lo[3], hi[3];
  box.GetMin(lo);
  box.GetMax(hi);
  double minU = std::numeric_limits<double>::infinity(), minV = minU;
  double maxU = -minU, maxV = -minU;
  for (int corner = 0; corner < 8; ++corner) {
    double u, v;
    // Each bit of corner picks the low or high side of one axis: 5 (binary 101) takes high x, low
    // y, high z.
    m_pose.Project(u, v, (corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                   (corner & 4) ? hi[2] : lo[2]);
    minU = std::min(minU, u), maxU = std::max(maxU, u);
    minV = std::min(minV, v), maxV = std::max(maxV, v);
  }
  auto truncate = [](double value) {
    // NaN fails both comparisons and gives -1 too. Converting such values to int directly would be
    // undefined.
    if (!(value > -1e9 && value < 1e9)) return -1;  // not finite or far outside: out of the image
    return static_cast<int>(value);
  };
  int x0 = truncate(minU), y0 = truncate(minV), x1 = truncate(maxU), y1 = truncate(maxV);
  // An edge outside the image falls back to the image border. With W = 640, a span of -30 to 700
  // becomes 0 to 639, and so does 700 to 800, so a box wholly off to one side searches the full
  // width.
  if (x0 < 0 || x0 >= W) x0 = 0;
  if (y0 < 0 || y0 >= H) y0 = 0;
  if (x1 <= x0 || x1 >= W) x1 = W - 1;
  if (y1 <= y0 || y1 >= H) y1 = H - 1;
  if (computeIpOnRoi)
    m_mask->IncludeRect(x0, y0, x1, y1);
  else
    m_mask->IncludeRect(0, 0, W - 1, H - 1);
  if (mask) m_mask->Intersect(mask);

  // Detect writes from the first record, so earlier points are replaced. Compact comes last, once
  // the points are placed and have their facets, and closes the gaps left by invalid ones.
  detector.Detect(image, m_mask->GetMask(), table, false);
  table.BackProject(picker, mesh, m_pose, useGPU, pickNearestFacet);
  ComputeFacets(picker, mesh, useGPU, pickNearestFacet);
  table.Compact();
  return true;
}


bool vucRUD_Keyframe::Save(const std::string& keyframeFile, const std::string& imageFile,
                           const std::string& folder) const {
  return WriteKeyframeFile(m_pose, GetImage(), keyframeFile, imageFile, folder);
}

bool vucRUD_Keyframe::Flip(bool horizontal, double planeWidth, double planeHeight) {
  vusCameraParameterSet camera;
  KfCameraSetOf(m_pose, camera);
  double R[9], T[3];
  m_pose.GetPose(R, T);
  // R and T are copies, so a failed solution leaves the keyframe unchanged; the image is flipped
  // only after the new pose is stored, which keeps the two in step.
  if (!FlipPlanarPose(camera, R, T, horizontal, planeWidth, planeHeight)) return false;
  m_pose.SetPose(R, T);
  m_pose.UpdateCameraCenter();
  vuRUD::FlipImageInPlace(GetImage(), horizontal);
  return true;
}
