#pragma once
// Batch picking: the model points under many pixels of one view. With the
// rendered buffer the mesh's triangle identifiers are drawn once for the whole
// batch and each pick reads one pixel and intersects one triangle.

#include <cstddef>

class FptProjectionMatrix;
class vucMesh3D;
class vucRUD_MeshPicker;

struct vusMeshPick {
  double u = 0, v = 0;             ///< pixel, column and row from the top-left
  double point[3] = {0, 0, 0};     ///< model point; unwritten when triangle is -1
  int triangle = -1;               ///< triangle under the pixel, -1 none
};

/// Picks every entry of picks[0..count) through the picker (one render first
/// when useRenderedBuffer is set, also for an empty batch; null picks: none).
void PickMeshPoints(vucRUD_MeshPicker& picker, vusMeshPick* picks, size_t count, vucMesh3D& mesh,
                    const FptProjectionMatrix& pose, bool useRenderedBuffer, bool pickNearestFacet);
