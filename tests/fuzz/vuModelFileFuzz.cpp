// libFuzzer target: an input is a vertex file or, when its first byte is odd,
// a triangle file of a tracking model; what parses is built into a mesh.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Config/vuTrackingModels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::vector<int32_t> triangles;
    if (ParseTriangleText(text, "fuzz.tri", triangles) && triangles.size() % 3 != 0)
      __builtin_trap();
    return 0;
  }
  std::vector<double> vertices;
  if (!ParseVertexText(text, "fuzz.pts", vertices)) return 0;
  if (vertices.size() % 3 != 0) __builtin_trap();
  // Ear clipping of the vertices as one polygon.
  std::vector<float> polygon(vertices.begin(), vertices.end());
  const float normal[3] = {0, 0, 1};
  CTriDC out;
  const int count = static_cast<int>(polygon.size() / 3);
  const int triangles = CPolyTri().Triangulate(polygon.data(), normal, count, out);
  if (triangles < 0 || (count >= 3 && triangles > count - 2)) __builtin_trap();
  return 0;
}
