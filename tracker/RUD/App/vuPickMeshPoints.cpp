/*
 * Runs a batch of pixels through the mesh picker and writes each result into the caller's strided
 * arrays, after one identifier render when the picks are to read the rendered buffer.
 */
#include "tracker/RUD/App/vuPickMeshPoints.h"

#include <type_traits>

#include "tracker/RUD/Tracker/vuRUD_MeshPicker.h"

namespace {

template <typename T>
T& At(T* array, size_t stride, size_t i) {
  using Byte = std::conditional_t<std::is_const<T>::value, const char, char>;
  // The stride counts bytes, so the step is taken on a char pointer: with 40-byte records, pick 2
  // lies 80 bytes after the start.
  return *reinterpret_cast<T*>(reinterpret_cast<Byte*>(array) + i * stride);
}

}  // namespace

void PickMeshPoints(vucRUD_MeshPicker& picker, const vusMeshPickArrays& arrays, size_t count,
                    vucMesh3D& mesh, const FptProjectionMatrix& pose, bool useRenderedBuffer,
                    bool pickNearestFacet) {
  if (useRenderedBuffer) picker.RenderMeshTriangleIds(mesh, pose);
  if (!arrays.x || !arrays.y || !arrays.z || !arrays.u || !arrays.v || !arrays.triangles) return;
  for (size_t i = 0; i < count; ++i) {
    double point[3];
    const int triangle = picker.PickMeshPoint(point, At(arrays.u, arrays.uStride, i),
                                              At(arrays.v, arrays.vStride, i), mesh, pose,
                                              useRenderedBuffer, pickNearestFacet);
    At(arrays.triangles, arrays.triangleStride, i) = triangle;
    // On a miss the point keeps its former values, so callers must check the triangle first.
    if (triangle < 0) continue;
    At(arrays.x, arrays.xStride, i) = point[0];
    At(arrays.y, arrays.yStride, i) = point[1];
    At(arrays.z, arrays.zStride, i) = point[2];
  }
}
