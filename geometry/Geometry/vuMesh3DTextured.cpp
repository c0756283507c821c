/*
 * Adds a (u, v) float pair per vertex to a mesh, and keeps those pairs in step with it through
 * construction, reading, saving and drawing. The base class handles the mesh first in each
 * constructor and in save, because the size of the coordinate array comes from the vertex count
 * the base ends up with. Drawing passes the base arrays and the coordinates to an installed
 * routine. The OpenGL routine at the end has that signature and checks the arrays and indices
 * itself, since it receives nothing but raw pointers and counts.
 */
#include "geometry/Geometry/vuMesh3DTextured.h"

#include <GL/gl.h>

#include <new>
#include <vector>

#include "core/Base/vuByteOrder.h"
#include "core/Error/vuErrorReporter.h"

namespace {
const char* const kConstruct = "vucMesh3DTextured::vucMesh3DTextured";
const char* const kTexturedSave = "vucMesh3DTextured::save";
const char* const kTexturedDraw = "vucMesh3DTextured::draw";
const char* const kDrawGL = "vuMesh3DTextured_drawGLDirect";
// The draw routine belongs to the keyframe mesh renderer: its checks name that source.
const char* const kDrawGLSource = "Tracker\\RUD\\Tracker\\KeyframeRenders\\vuKfRenderMesh3D";
}  // namespace

// VU_CHECK_AT reporting kDrawGLSource in place of this file.
#define VU_DRAW_CHECK(condition, sentence)                                                   \
  ([&]() -> bool {                                                                          \
    static bool vu_ignoreAlways_ = false;                                                   \
    const bool vu_ok_ = static_cast<bool>(condition);                                       \
    if (!vu_ok_ && !vu_ignoreAlways_ &&                                                     \
        ReportAssertion(&vu_ignoreAlways_, kDrawGLSource, __LINE__, kDrawGL,                \
                        VU_CHECK_SITE_FORMAT, VU_CHECK_PARAMETER, (sentence)))              \
      AssertionBreak();                                                                     \
    return vu_ok_;                                                                          \
  }())

vucMesh3DTextured::vucMesh3DTextured() = default;

vucMesh3DTextured::vucMesh3DTextured(uint32_t vertexCount, uint32_t triangleCount,
                                     uint32_t normalMode)
    : vucMesh3D(vertexCount, triangleCount, normalMode) {
  // The size comes from GetNbVertices rather than the vertexCount argument, so it matches the mesh
  // the base constructor really produced.
  AllocateTexCoords();
}

vucMesh3DTextured::vucMesh3DTextured(const vucMesh3D& mesh) : vucMesh3D(mesh) {
  AllocateTexCoords();
}

vucMesh3DTextured::vucMesh3DTextured(FILE* file) : vucMesh3D(file) {
  if (!VU_CHECK_AT(kConstruct, file != nullptr, VU_CHECK_PARAMETER,
                   "File pointeur shouldn't be NULL!")) {
    m_texCoordError = true;
    return;
  }
  if (HasLoadError()) {
    // The mesh part did not read, which its reader reported: the coordinates
    // after it are not read.
    m_texCoordError = true;
    return;
  }
  // The pair count is computed in 64 bits, because 2 * n can exceed 32 bits. With n = 3, six
  // floats or 24 bytes must follow the mesh record.
  const uint32_t n = GetNbVertices();
  const bool fits = vuByteOrder::CanRead(file, 2ull * n, sizeof(float));
  // When the stream is too short no array is made, so m_texCoords stays null and the coordinate
  // setters and getters do nothing.
  if (fits) AllocateTexCoords();
  const bool ok = fits && (n == 0 || (m_texCoords &&
                                      vuByteOrder::ReadArray(file, m_texCoords.get(), 2ull * n)));
  if (!ok) {
    m_texCoordError = true;
    VU_CHECK_AT(kConstruct, false, VU_CHECK_FILE_IO,
                "Unable to load the texture coordinates of the mesh!");
  }
}

void vucMesh3DTextured::AllocateTexCoords() {
  // An empty mesh still gets its (empty) array: the draw routine refuses a null one.
  const uint32_t n = GetNbVertices();
  // The trailing parentheses zero the floats; without them the coordinates would be indeterminate
  // until set.
  m_texCoords.reset(new (std::nothrow) float[2ull * n]());
  VU_CHECK_AT(kConstruct, m_texCoords != nullptr, VU_CHECK_ALLOCATION,
              "Unable to allocate memory for array of texture coordinates!");
}

// Not virtual: a call through a vucMesh3D pointer or reference writes the mesh record alone,
// without the coordinates.
bool vucMesh3DTextured::save(FILE* file) const {
  if (!VU_CHECK_AT(kTexturedSave, file != nullptr, VU_CHECK_PARAMETER, "File pointeur shouldn't be NULL!"))
    return false;
  bool ok = vucMesh3D::save(file);
  const uint32_t n = GetNbVertices();
  if (n > 0) {
    // A mesh whose coordinates could not be allocated writes zeros, so that
    // the file keeps its form.
    const std::vector<float> zeros(m_texCoords ? 0 : 2ull * n, 0.0f);
    const float* pairs = m_texCoords ? m_texCoords.get() : zeros.data();
    // The write stands to the left of && so that it is still attempted after the mesh part has
    // failed.
    ok = VU_CHECK_AT(kTexturedSave, vuByteOrder::WriteArray(file, pairs, 2ull * n), VU_CHECK_FILE_IO,
                     "Unable to save the texture coordinates of the mesh!") && ok;
  }
  return ok;
}

void vucMesh3DTextured::GetTexCoord(uint32_t index, float& u, float& v) const {
  if (!m_texCoords || index >= GetNbVertices()) return;
  // Pairs are interleaved: vertex 3 has u at element 6 and v at element 7.
  u = m_texCoords[2 * index];
  v = m_texCoords[2 * index + 1];
}

void vucMesh3DTextured::SetTexCoordPair(uint32_t index, const float pair[2]) {
  if (pair) SetTexCoord(index, pair[0], pair[1]);
}

void vucMesh3DTextured::GetTexCoordPair(uint32_t index, float pair[2]) const {
  if (pair) GetTexCoord(index, pair[0], pair[1]);
}

// The coordinates are released before the base destructor runs, so nothing called from there may
// use them.
vucMesh3DTextured::~vucMesh3DTextured() { m_texCoords.reset(); }

void vucMesh3DTextured::SetTexCoord(uint32_t index, float u, float v) {
  if (!m_texCoords || index >= GetNbVertices()) return;
  m_texCoords[2 * index] = u;
  m_texCoords[2 * index + 1] = v;
}

int32_t vucMesh3DTextured::draw(uint8_t wireframe, int32_t normalMode) {
  // This takes only the routine installed through the textured overload of SetDrawCallback; a
  // plain routine is not a fallback.
  vuMesh3DTexturedDrawFunction routine = GetTexturedDrawCallback();
  if (!VU_CHECK_AT(kTexturedDraw, routine != nullptr, VU_CHECK_PARAMETER, "No drawing function defined!"))
    return 0;
  return routine(wireframe, GetNbVertices(), GetVertices(), m_texCoords.get(),
                 wireframe ? 0 : normalMode, GetFaceNormals(), GetVertexNormals(),
                 GetNbTriangles(), GetTriangles());
}

int32_t vuMesh3DTextured_drawGLDirect(uint8_t wireframe, uint32_t vertexCount,
                                      const double* vertices, const float* texCoords,
                                      int32_t normalMode, const double* faceNormals,
                                      const double* vertexNormals, uint32_t triangleCount,
                                      const int32_t* triangles) {
  if (wireframe) normalMode = 0;
  // Every check reports; drawing stops only where a missing array would be read.
  bool ok = VU_DRAW_CHECK(vertices != nullptr, "vertexArray pointer shouldn't be NULL!");
  const bool haveTexCoords =
      VU_DRAW_CHECK(texCoords != nullptr, "vertexArray pointer shouldn't be NULL!");
  // Coordinates are read only in modes 1 and 2. In mode 0 a null array is reported but the
  // vertices are still drawn.
  if (normalMode == 1 || normalMode == 2) ok &= haveTexCoords;
  if (normalMode == 1)
    ok &= VU_DRAW_CHECK(faceNormals != nullptr,
                        "Normal mode can't be 1 if mesh has no face normal array!");
  if (normalMode == 2)
    ok &= VU_DRAW_CHECK(vertexNormals != nullptr,
                        "Normal mode can't be 2 if mesh has no vertex normal array!");
  ok &= VU_DRAW_CHECK(triangles != nullptr, "triArray pointer shouldn't be NULL!");
  if (!ok) return 0;

  // A line loop joins the third corner back to the first, which gives the triangle's three edges.
  const GLenum primitive = wireframe ? GL_LINE_LOOP : GL_TRIANGLES;
  for (uint32_t t = 0; t < triangleCount; ++t) {
    const int32_t* tri = triangles + 3 * static_cast<size_t>(t);
    // Unset (-1) or stray indices would read outside the vertex array.
    bool valid = true;
    // The sign is tested before the cast: -1 converted to unsigned would be 4294967295. With 8
    // vertices, indices 0 to 7 pass.
    for (int c = 0; c < 3; ++c)
      valid &= tri[c] >= 0 && static_cast<uint32_t>(tri[c]) < vertexCount;
    if (!valid) continue;
    // Begin and end enclose a single triangle, because a line loop spanning several would connect
    // their corners to each other.
    glBegin(primitive);
    if (normalMode == 1) {
      // The current normal persists in OpenGL, so one call serves all three corners.
      glNormal3dv(faceNormals + 3 * static_cast<size_t>(t));
      for (int c = 0; c < 3; ++c) {
        glTexCoord2fv(texCoords + 2 * static_cast<size_t>(tri[c]));
        glVertex3dv(vertices + 3 * static_cast<size_t>(tri[c]));
      }
    } else if (normalMode == 2) {
      for (int c = 0; c < 3; ++c) {
        // Normal and texture coordinate must precede glVertex3dv, which emits the vertex with the
        // attributes current at that moment.
        glNormal3dv(vertexNormals + 3 * static_cast<size_t>(tri[c]));
        glTexCoord2fv(texCoords + 2 * static_cast<size_t>(tri[c]));
        glVertex3dv(vertices + 3 * static_cast<size_t>(tri[c]));
      }
    } else {
      // Every mode other than 1 and 2 ends here, including 3 with both normal bits set.
      for (int c = 0; c < 3; ++c) glVertex3dv(vertices + 3 * static_cast<size_t>(tri[c]));
    }
    glEnd();
  }
  return 0;
}
