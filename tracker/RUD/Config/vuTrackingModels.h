#pragma once
// The geometry of a target: a flat grid for planar targets, or a triangle mesh
// read from its model file, either a vertex file with its "%s.tri" triangle
// file or a VRML97 file (".wrl" / ".WRL"). Every mesh has one normal per face.
// The caller owns the mesh it receives. Loaders answer null on any failure; a
// malformed file is also logged as a warning naming the file and the line.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class vucMesh3D;

/// Grid of width x height centred on the origin in the z = 0 plane, nx
/// columns and ny rows of cells, two triangles per cell (the last cell split
/// along its other diagonal). Null for a count below 1.
std::unique_ptr<vucMesh3D> CreatePlaneMesh(double width, double height, int32_t nx, int32_t ny);
/// The VRML loader for names ending in ".wrl" or ".WRL", else LoadVertexTriangleMesh.
std::unique_ptr<vucMesh3D> LoadMesh(const std::string& fileName);
/// Vertices from the file, triangles from fileName + ".tri".
std::unique_ptr<vucMesh3D> LoadVertexTriangleMesh(const std::string& fileName);
/// The IndexedFaceSets of every Shape, transformed, polygons ear-clipped;
/// vertices are not shared between triangles.
std::unique_ptr<vucMesh3D> LoadVrmlMesh(const std::string& fileName);

/// Whitespace-separated triples (x y z as floats) up to the end of the
/// numbers; false for a file that cannot be read. A word that is not a number
/// ends the reading and an incomplete last triple is left out, each with a
/// warning naming the file and line.
bool ReadVertexFile(const std::string& fileName, std::vector<double>& vertices);
/// Triples of vertex indices counted from 0, read the same way.
bool ReadTriangleFile(const std::string& fileName, std::vector<int32_t>& triangles);
/// Parses the text of such a file (name is used in the warnings).
bool ParseVertexText(const std::string& text, const std::string& name,
                     std::vector<double>& vertices);
bool ParseTriangleText(const std::string& text, const std::string& name,
                       std::vector<int32_t>& triangles);
bool FileCanBeOpened(const std::string& fileName);

/// Receives the triangles of a triangulation.
class CTriDC {
 public:
  virtual ~CTriDC() = default;
  /// Stores the three corners.
  virtual void OnTriangle(const float a[3], const float b[3], const float c[3]);
  std::vector<float> corners;  ///< nine floats per triangle
};

/// Ear clipping of one planar polygon.
class CPolyTri {
 public:
  /// vertices: count x 3 floats; normal: the polygon's normal. Degenerate
  /// corners are dropped, reflex corners and ears holding another vertex are
  /// passed over. The number of triangles reported (count - 2 for a simple
  /// polygon without degenerate corners); 0 for fewer than three vertices.
  int Triangulate(const float* vertices, const float normal[3], int count, CTriDC& out);
  /// X strictly inside the triangle a-b-c (on an edge is outside).
  static bool IsInside(const float x[3], const float a[3], const float b[3], const float c[3]);
};
