#pragma once
// Batch picking: the model points under many pixels of one view. With the
// rendered buffer the mesh's triangle identifiers are drawn once for the whole
// batch and each pick reads one pixel and intersects one triangle.

#include <cstddef>

class FptProjectionMatrix;
class vucMesh3D;
class vucRUD_MeshPicker;

/// The batch's arrays, each stepped by its own stride in bytes (pick i of an
/// array is at its start + i x stride), so that the fields of an array of
/// records can be given in place.
struct vusMeshPickArrays {
  double* x = nullptr;  ///< model point, written for a hit only
  size_t xStride = sizeof(double);
  double* y = nullptr;
  size_t yStride = sizeof(double);
  double* z = nullptr;
  size_t zStride = sizeof(double);
  const double* u = nullptr;  ///< pixel column from the left
  size_t uStride = sizeof(double);
  const double* v = nullptr;  ///< pixel row from the top
  size_t vStride = sizeof(double);
  int* triangles = nullptr;  ///< triangle under each pixel, -1 none
  size_t triangleStride = sizeof(int);
};

/// Picks count pixels through the picker (one render first when
/// useRenderedBuffer is set, also for an empty batch). A batch with an array
/// missing picks nothing.
void PickMeshPoints(vucRUD_MeshPicker& picker, const vusMeshPickArrays& arrays, size_t count,
                    vucMesh3D& mesh, const FptProjectionMatrix& pose, bool useRenderedBuffer,
                    bool pickNearestFacet);
