#include "tracker/RUD/App/vuPickMeshPoints.h"

#include "tracker/RUD/Tracker/vuRUD_MeshPicker.h"

void PickMeshPoints(vucRUD_MeshPicker& picker, vusMeshPick* picks, size_t count, vucMesh3D& mesh,
                    const FptProjectionMatrix& pose, bool useRenderedBuffer, bool pickNearestFacet) {
  if (useRenderedBuffer) picker.RenderMeshTriangleIds(mesh, pose);
  if (!picks) return;
  for (size_t i = 0; i < count; ++i) {
    vusMeshPick& pick = picks[i];
    pick.triangle = picker.PickMeshPoint(pick.point, pick.u, pick.v, mesh, pose,
                                         useRenderedBuffer, pickNearestFacet);
  }
}
