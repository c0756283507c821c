#pragma once
// vucMesh3DTextured: a vucMesh3D with one (u, v) float pair per vertex. The
// keyframe renderer of a textured model wraps the tracked object's mesh in
// one, sets the coordinates and draws it through vuMesh3DTextured_drawGLDirect.

#include <cstdint>
#include <memory>

#include "geometry/Geometry/vuMesh3D.h"

class vucMesh3DTextured : public vucMesh3D {
 public:
  /// Deep copy of the mesh plus a zeroed coordinate array of its vertex count.
  explicit vucMesh3DTextured(const vucMesh3D& mesh);
  ~vucMesh3DTextured() override;
  vucMesh3DTextured(const vucMesh3DTextured&) = delete;
  vucMesh3DTextured& operator=(const vucMesh3DTextured&) = delete;

  /// Sets vertex index's coordinates; an index past the vertices is ignored.
  void SetTexCoord(uint32_t index, float u, float v);
  /// The array itself: two floats per vertex (null when it could not be allocated).
  float* GetTexCoords() { return m_texCoords.get(); }
  const float* GetTexCoords() const { return m_texCoords.get(); }

  /// Calls the installed textured draw routine (normal mode 0 when wireframe
  /// is set) and returns its result; without one reports and returns 0.
  int32_t draw(uint8_t wireframe, int32_t normalMode) override;

 private:
  std::unique_ptr<float[]> m_texCoords;
};

/// Draws every triangle with immediate-mode OpenGL in the current context:
/// a line loop when wireframe is set, else a triangle; normal mode 1 sends the
/// face normal once, 2 each corner's vertex normal, both with texture
/// coordinates; 0 only the vertices. Missing arrays are reported and nothing
/// is drawn; a triangle with an index outside the vertices is skipped.
int32_t vuMesh3DTextured_drawGLDirect(uint8_t wireframe, uint32_t vertexCount,
                                      const double* vertices, const float* texCoords,
                                      int32_t normalMode, const double* faceNormals,
                                      const double* vertexNormals, uint32_t triangleCount,
                                      const int32_t* triangles);
