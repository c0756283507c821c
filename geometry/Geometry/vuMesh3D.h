#pragma once
// Triangle mesh of the tracker: double vertices, indexed triangles (three
// signed 32-bit vertex indices, -1 until set), optional face normals with
// their dominant axes and vertex normals, and a float axis-aligned box that
// is refreshed lazily. The mesh knows no graphics interface: drawing goes
// through a routine its user installs. Its record (little-endian, no header)
// lives inside the OBB-tree and voxel-tree records.

#include <cstdint>
#include <cstdio>
#include <memory>

/// Float axis-aligned box shared by meshes, voxel trees and picking.
struct vusBoundingBox {
  uint8_t defined = 0;  ///< 0 while the box holds no point
  float min[3] = {0.0f, 0.0f, 0.0f};
  float max[3] = {0.0f, 0.0f, 0.0f};

  /// Clears the defined flag; min and max stay as they are.
  void Reset() { defined = 0; }
  void Extend(float x, float y, float z);
  void SetMin(const float p[3]);
  void SetMax(const float p[3]);
  bool IsDefined() const { return defined != 0; }
  void GetMin(float out[3]) const;
  void GetMax(float out[3]) const;
  void GetCenter(float out[3]) const;
  /// Half the length of the diagonal.
  float GetRadius() const;
};

class vucMesh3D;

/// Draw routine of a plain mesh: (wireframe, vertex count, vertices, normal
/// mode, face normals, vertex normals, triangle count, triangles).
typedef int32_t (*vuMesh3DDrawFunction)(uint8_t wireframe, uint32_t vertexCount,
                                        const double* vertices, int32_t normalMode,
                                        const double* faceNormals, const double* vertexNormals,
                                        uint32_t triangleCount, const int32_t* triangles);
/// Draw routine of a textured mesh: the texture coordinates (two floats per
/// vertex) follow the vertices.
typedef int32_t (*vuMesh3DTexturedDrawFunction)(uint8_t wireframe, uint32_t vertexCount,
                                                const double* vertices, const float* texCoords,
                                                int32_t normalMode, const double* faceNormals,
                                                const double* vertexNormals,
                                                uint32_t triangleCount, const int32_t* triangles);
/// Called with the mesh just before its arrays are freed (destruction, assignment).
typedef void (*vuMesh3DReleaseFunction)(vucMesh3D* mesh);

/// Normal-mode bits.
enum : uint32_t {
  vuMesh3D_FaceNormals = 1,    ///< face normals and their dominant axes
  vuMesh3D_VertexNormals = 2,  ///< vertex normals
};

/// 0 = x, 1 = y, 2 = z: the axis of the largest |component|, ties to the lower axis.
int32_t DominantAxis(double x, double y, double z);

class vucMesh3D {
 public:
  vucMesh3D();
  vucMesh3D(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalMode);
  /// Reads the mesh record at the stream's position (binary stream, owned by
  /// the caller). A failed read is reported, leaves an empty mesh and sets
  /// HasLoadError.
  explicit vucMesh3D(FILE* file);
  vucMesh3D(const vucMesh3D& other);
  vucMesh3D& operator=(const vucMesh3D& other);
  virtual ~vucMesh3D();

  /// Allocates the arrays for the counts (vertices undefined, triangles -1),
  /// clears routines, user word and the box valid flag. A failed allocation is
  /// reported and leaves an empty mesh.
  void init(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalMode);
  /// Writes the mesh record at the stream's position; false after a short write
  /// (every field is still attempted).
  bool save(FILE* file) const;
  /// True when the stream constructor failed (the mesh is then empty).
  bool HasLoadError() const { return m_loadError; }

  uint32_t GetNbVertices() const { return m_nbVertices; }
  uint32_t GetNbTriangles() const { return m_nbTriangles; }
  uint32_t GetNormalMode() const { return m_normalMode; }
  /// The arrays themselves (null when absent): 3 doubles per vertex, 3 indices per triangle.
  double* GetVertices() { return m_vertices.get(); }
  const double* GetVertices() const { return m_vertices.get(); }
  int32_t* GetTriangles() { return m_triangles.get(); }
  const int32_t* GetTriangles() const { return m_triangles.get(); }
  double* GetFaceNormals() { return m_faceNormals.get(); }
  const double* GetFaceNormals() const { return m_faceNormals.get(); }
  const int32_t* GetDominantAxes() const { return m_dominantAxes.get(); }
  double* GetVertexNormals() { return m_vertexNormals.get(); }
  const double* GetVertexNormals() const { return m_vertexNormals.get(); }

  void SetVertex(uint32_t i, double x, double y, double z);
  void GetVertex(double out[3], uint32_t i) const;
  void SetTriangle(uint32_t i, int32_t a, int32_t b, int32_t c);
  void GetTriangle(uint32_t i, int32_t& a, int32_t& b, int32_t& c) const;
  /// Stores the normal and its dominant axis; needs face normals (bit 0).
  void SetFaceNormal(uint32_t i, double x, double y, double z);
  void GetFaceNormal(double out[3], uint32_t i) const;

  /// Multiply coordinates; flags and box are left alone.
  void Scale(double sx, double sy, double sz);
  void ScaleX(double s);
  void ScaleY(double s);
  void ScaleZ(double s);

  void ComputeBoundingBox();
  /// Recomputes the box when it is not valid, then copies it out.
  void GetBoundingBox(vusBoundingBox& out);
  /// Unit normals of (B - A) x (C - A) and dominant axes, when flagged for update.
  void ComputeFaceNormals();

  bool IsEqual(const vucMesh3D& other) const;

  void SetDrawCallback(vuMesh3DDrawFunction routine) { m_draw = routine; }
  void SetDrawCallback(vuMesh3DTexturedDrawFunction routine) { m_texturedDraw = routine; }
  void SetReleaseCallback(vuMesh3DReleaseFunction routine) { m_release = routine; }
  /// Calls the draw routine (normal mode 0 when wireframe is set) and returns
  /// its result; without one reports and draws nothing (returns 0).
  virtual int32_t draw(uint8_t wireframe, int32_t normalMode);

  uint32_t GetUserWord() const { return m_userWord; }
  void SetUserWord(uint32_t word) { m_userWord = word; }
  bool IsBoundingBoxValid() const { return m_boxValid != 0; }
  uint8_t GetFaceNormalUpdateFlag() const { return m_updateFaceNormals; }
  uint8_t GetVertexNormalUpdateFlag() const { return m_updateVertexNormals; }

 protected:
  vuMesh3DTexturedDrawFunction GetTexturedDrawCallback() const { return m_texturedDraw; }
  vuMesh3DDrawFunction GetDrawCallback() const { return m_draw; }

 private:
  void Free();
  /// site: the operation named in allocation failure reports.
  void CopyFrom(const vucMesh3D& other, const char* site);
  bool Load(FILE* file);

  uint32_t m_userWord = 0;
  uint32_t m_nbVertices = 0;
  std::unique_ptr<double[]> m_vertices;
  uint32_t m_normalMode = 0;
  std::unique_ptr<double[]> m_faceNormals;
  std::unique_ptr<int32_t[]> m_dominantAxes;
  std::unique_ptr<double[]> m_vertexNormals;
  uint8_t m_updateFaceNormals = 0;
  uint8_t m_updateVertexNormals = 0;
  uint32_t m_nbTriangles = 0;
  std::unique_ptr<int32_t[]> m_triangles;
  uint8_t m_boxValid = 0;
  vusBoundingBox m_box;
  vuMesh3DDrawFunction m_draw = nullptr;
  vuMesh3DTexturedDrawFunction m_texturedDraw = nullptr;
  vuMesh3DReleaseFunction m_release = nullptr;
  bool m_loadError = false;
};
