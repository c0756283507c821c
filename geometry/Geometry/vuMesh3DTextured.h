#pragma once
// vucMesh3DTextured: a vucMesh3D with one (u, v) float pair per vertex. The
// keyframe renderer of a textured model wraps the tracked object's mesh in
// one, sets the coordinates and draws it through vuMesh3DTextured_drawGLDirect.
//
// File form: the mesh record (vucMesh3D::save) followed directly by the
// vertex count's pairs of little-endian floats, u then v (8 bytes a vertex),
// with no header and no count of its own.

#include <cstdint>
#include <memory>

#include "geometry/Geometry/vuMesh3D.h"

class vucMesh3DTextured : public vucMesh3D {
 public:
  /// An empty mesh without a coordinate array.
  vucMesh3DTextured();
  /// As vucMesh3D's, plus a zeroed coordinate array of the vertex count.
  vucMesh3DTextured(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalMode);
  /// Deep copy of the mesh plus a zeroed coordinate array of its vertex count.
  explicit vucMesh3DTextured(const vucMesh3D& mesh);
  /// Reads the file form at the stream's position (binary stream, owned by
  /// the caller). A null stream or a short read is reported: the mesh keeps
  /// what was read and HasTexCoordError tells it.
  explicit vucMesh3DTextured(FILE* file);
  ~vucMesh3DTextured() override;
  vucMesh3DTextured(const vucMesh3DTextured&) = delete;
  vucMesh3DTextured& operator=(const vucMesh3DTextured&) = delete;

  /// Sets vertex index's coordinates; an index past the vertices is ignored.
  void SetTexCoord(uint32_t index, float u, float v);
  /// Writes the file form; false for a null stream or a short write (reported).
  bool save(FILE* file) const;
  /// True when the stream constructor could not read the coordinates.
  bool HasTexCoordError() const { return m_texCoordError; }

  /// Pair access by vertex index; an index past the vertices is ignored (the
  /// getters then leave their outputs alone).
  void GetTexCoord(uint32_t index, float& u, float& v) const;
  void SetTexCoordPair(uint32_t index, const float pair[2]);
  void GetTexCoordPair(uint32_t index, float pair[2]) const;
  /// The array itself: two floats per vertex (null when it could not be allocated).
  float* GetTexCoords() { return m_texCoords.get(); }
  const float* GetTexCoords() const { return m_texCoords.get(); }

  /// Calls the installed textured draw routine (normal mode 0 when wireframe
  /// is set) and returns its result; without one reports and returns 0.
  int32_t draw(uint8_t wireframe, int32_t normalMode) override;

 private:
  void AllocateTexCoords();

  std::unique_ptr<float[]> m_texCoords;
  bool m_texCoordError = false;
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
