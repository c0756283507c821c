#include "tracker/RUD/Tracker/vuRUD_Picking.h"

#include <GL/gl.h>

#include <cmath>
#include <memory>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuVoxelBoundingTreeMesh.h"
#include "platform/vuPlatformGL.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderMesh3D.h"

namespace {

std::unique_ptr<uint8_t[]> g_pickingBuffer;  // PickingBufferPixels x 4 bytes, or none

constexpr size_t kPixelBytes = 4;

/// Triangle named by an RGBA element: its red, green and blue bytes (red
/// lowest) minus 1, so -1 for the background; the alpha byte is not read.
int ElementTriangle(const uint8_t* e) {
  return e ? static_cast<int>(e[0] | (e[1] << 8) | (e[2] << 16)) - 1 : -1;
}

void Vertex(const vucMesh3D& mesh, int32_t index, double out[3]) {
  mesh.GetVertex(out, static_cast<uint32_t>(index));
}

bool TriangleCorners(const vucMesh3D& mesh, int32_t t, double a[3], double b[3], double c[3]) {
  if (t < 0 || static_cast<uint32_t>(t) >= mesh.GetNbTriangles()) return false;
  int32_t i, j, k;
  mesh.GetTriangle(static_cast<uint32_t>(t), i, j, k);
  const int32_t n = static_cast<int32_t>(mesh.GetNbVertices());
  if (i < 0 || j < 0 || k < 0 || i >= n || j >= n || k >= n) return false;
  Vertex(mesh, i, a);
  Vertex(mesh, j, b);
  Vertex(mesh, k, c);
  return true;
}

}  // namespace

bool PickingViewRay(const FptProjectionMatrix& pose, double u, double v, double origin[3],
                    double direction[3]) {
  if (pose.fx == 0.0 || pose.fy == 0.0) return false;
  for (int i = 0; i < 3; ++i) origin[i] = direction[i] = 0.0;
  pose.GetViewRay(origin, direction, u, v);  // left alone for a singular camera
  const double length = direction[0] * direction[0] + direction[1] * direction[1] +
                        direction[2] * direction[2];
  return length > 0.5 && std::isfinite(length);
}

int PickMeshPointCPU(double point[3], double u, double v, vucMesh3D& mesh,
                     const FptProjectionMatrix& pose, vucVoxelOBBTreeMesh* tree, bool nearest) {
  double origin[3], direction[3];
  if (mesh.GetNbTriangles() == 0 || !PickingViewRay(pose, u, v, origin, direction)) return -1;
  if (tree && mesh.GetNbTriangles() >= PickingMinTreeTriangles) {
    // A segment from the camera past the far side of the mesh's bounding sphere.
    vusBoundingBox box;
    mesh.GetBoundingBox(box);
    float centre[3];
    box.GetCenter(centre);
    double along = 0.0;
    for (int i = 0; i < 3; ++i) along += (centre[i] - origin[i]) * direction[i];
    const double reach = 1.1 * (std::fabs(along) + box.GetRadius());
    const double end[3] = {origin[0] + reach * direction[0], origin[1] + reach * direction[1],
                           origin[2] + reach * direction[2]};
    double distance = 0.0;
    return tree->QueryRay(point, distance, origin, end, nearest);
  }
  int best = -1;
  double bestT = PickingMaxDistance;  // nearest: hits this far or farther are ignored
  for (uint32_t t = 0; t < mesh.GetNbTriangles(); ++t) {
    double a[3], b[3], c[3], hit, bu, bv;
    if (!TriangleCorners(mesh, static_cast<int32_t>(t), a, b, c)) continue;
    if (!IntersectRayTriangle(origin, direction, a, b, c, false, hit, bu, bv) || hit < 0.0)
      continue;
    if (!nearest) {
      bestT = hit;
      best = static_cast<int>(t);
      break;
    }
    if (hit < bestT) {
      bestT = hit;
      best = static_cast<int>(t);
    }
  }
  if (best < 0) return -1;
  for (int i = 0; i < 3; ++i) point[i] = origin[i] + bestT * direction[i];
  return best;
}

int PickMeshPointFlow(double point[3], double u, double v, const FptProjectionMatrix& pose,
                      vucMesh3D* mesh, vucVoxelOBBTreeMesh* tree, int option) {
  if (!mesh) return -1;
  return PickMeshPointCPU(point, u, v, *mesh, pose, tree, option != 0);
}

void AllocPickingBuffer() {
  if (!g_pickingBuffer)
    g_pickingBuffer = std::make_unique<uint8_t[]>(PickingBufferPixels * kPixelBytes);
}

void FreePickingBuffer() { g_pickingBuffer.reset(); }

uint8_t* PickingBuffer() { return g_pickingBuffer.get(); }

uint32_t PickingTriangleColour(uint32_t t) {
  const uint32_t id = t + 1;
  return id > 0xFFFFFFu ? 0u : id;
}

void vucRUD_Picking::RenderMeshTriangleIds(vucMesh3D& mesh, const FptProjectionMatrix& pose) {
  // A picture that cannot be made leaves none: picks from the buffer then find nothing.
  m_width = m_height = 0;
  const int w = pose.width, h = pose.height;
  if (w <= 0 || h <= 0 || !PlatformGLGetProcAddress("glReadPixels")) return;

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // A texture left on in the context (the VRML view's box of a selected
  // shape leaves it on, a texture bound) would tint the index colours: it is
  // off for the render and given back. The rest of the picking state stays set
  // for the caller.
  const GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
  KfGLBeginOpaqueDrawing(w, h);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_TEXTURE_2D);

  // The record's own GL projection (image row 0 at the top of the view,
  // pixel (x, y) covering the image point (x + 0.5, y + 0.5)) and its pose.
  double projection[16], modelView[16], unused[16];
  BuildGLProjection(projection, pose.fx, pose.fy, pose.cx, pose.cy, w, h, PickingNearPlane,
                    PickingFarPlane, pose.depthRow);
  pose.GetGLMatrices(modelView, unused);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixd(projection);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixd(modelView);
  glBegin(GL_TRIANGLES);
  for (uint32_t t = 0; t < mesh.GetNbTriangles(); ++t) {
    double a[3], b[3], c[3];
    if (!TriangleCorners(mesh, static_cast<int32_t>(t), a, b, c)) continue;
    const uint32_t id = PickingTriangleColour(t);
    glColor4ub(static_cast<GLubyte>(id & 0xFF), static_cast<GLubyte>((id >> 8) & 0xFF),
               static_cast<GLubyte>((id >> 16) & 0xFF), static_cast<GLubyte>((id >> 24) & 0xFF));
    glVertex3dv(a);
    glVertex3dv(b);
    glVertex3dv(c);
  }
  glEnd();
  glFinish();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);

  // The process-wide buffer when it holds the view, else one sized to it.
  const size_t pixels = static_cast<size_t>(w) * h;
  m_shared = PickingBuffer() && pixels <= PickingBufferPixels;
  if (m_shared)
    std::vector<uint8_t>().swap(m_own);
  else
    m_own.resize(pixels * kPixelBytes);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_shared ? PickingBuffer() : m_own.data());
  if (textured) glEnable(GL_TEXTURE_2D);
  // The view's own drawing expects these on after a pick render.
  glEnable(GL_LIGHTING);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  m_width = w;
  m_height = h;
}

const uint8_t* vucRUD_Picking::Pixels() const {
  if (m_width <= 0 || m_height <= 0) return nullptr;
  return m_shared ? PickingBuffer() : m_own.data();
}

const uint8_t* vucRUD_Picking::Element(int u, int v) const {
  const uint8_t* pixels = Pixels();
  if (!pixels || u < 0 || v < 0 || u >= m_width || v >= m_height) return nullptr;
  // The read-back runs bottom-up: row v from the top is row height - v - 1.
  return pixels + (static_cast<size_t>(m_height - v - 1) * m_width + u) * kPixelBytes;
}

int vucRUD_Picking::PickTriangle(int u, int v) {
  // The element lies in a buffer this picker may write: its own or the process's.
  uint8_t* e = const_cast<uint8_t*>(Element(u, v));
  if (e) e[3] = 0;
  return ElementTriangle(e);
}

int vucRUD_Picking::PickTriangleVertices(int u, int v, const vucMesh3D& mesh, double a[3],
                                         double b[3], double c[3]) const {
  const int t = ElementTriangle(Element(u, v));
  return TriangleCorners(mesh, t, a, b, c) ? t : -1;
}

int vucRUD_Picking::PickMeshPoint(double point[3], double u, double v, vucMesh3D& mesh,
                                  const FptProjectionMatrix& pose, bool useRenderedBuffer,
                                  bool pickNearestFacet) {
  if (!useRenderedBuffer) return PickMeshPointCPU(point, u, v, mesh, pose, m_tree, pickNearestFacet);
  // The pixel holding the point: its coordinates truncated (only points
  // inside the picture have one).
  if (!(u > -1.0 && u < m_width && v > -1.0 && v < m_height)) return -1;
  double a[3], b[3], c[3], origin[3], direction[3], hit, bu, bv;
  const int t = PickTriangleVertices(static_cast<int>(u), static_cast<int>(v), mesh, a, b, c);
  if (t < 0 || !PickingViewRay(pose, u, v, origin, direction) ||
      !IntersectRayTriangle(origin, direction, a, b, c, false, hit, bu, bv))
    return -1;
  for (int i = 0; i < 3; ++i) point[i] = origin[i] + hit * direction[i];
  return t;
}
