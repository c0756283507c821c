#pragma once
// The picking services back-projection asks for: which model point lies under
// a pixel when the mesh is seen from a pose. The tracking application provides
// them (GPU index rendering, or a CPU ray cast on the voxel tree).

class FptProjectionMatrix;
class vucMesh3D;

class vucRUD_MeshPicker {
 public:
  virtual ~vucRUD_MeshPicker() = default;
  /// Renders each triangle of the mesh, seen from the pose, in the colour of its
  /// index + 1 and keeps the picture for the picks that use the rendered buffer.
  virtual void RenderMeshTriangleIds(vucMesh3D& mesh, const FptProjectionMatrix& pose) = 0;
  /// Model point under pixel (u, v) seen from the pose, written to point; the
  /// index of its triangle, -1 when no triangle lies under the pixel.
  virtual int PickMeshPoint(double point[3], double u, double v, vucMesh3D& mesh,
                            const FptProjectionMatrix& pose, bool useRenderedBuffer,
                            bool pickNearestFacet) = 0;
};
