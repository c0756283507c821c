#include "tracker/RUD/App/vuPickMeshPoints.h"

#include <gtest/gtest.h>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Tracker/vuRUD_MeshPicker.h"

namespace {

// A picker whose "mesh" covers the left half of the view: triangle = column / 10,
// point = (u, v, 1); counts renders and remembers the modes it was asked for.
class HalfViewPicker : public vucRUD_MeshPicker {
 public:
  void RenderMeshTriangleIds(vucMesh3D&, const FptProjectionMatrix&) override {
    ++renders;
    rendered = true;
  }
  int PickMeshPoint(double point[3], double u, double v, vucMesh3D&, const FptProjectionMatrix&,
                    bool useRenderedBuffer, bool pickNearestFacet) override {
    ++picks;
    if (useRenderedBuffer && !rendered) return -2;  // a pick before the render
    nearestSeen = pickNearestFacet;
    if (u >= 320) return -1;
    point[0] = u;
    point[1] = v;
    point[2] = 1;
    return static_cast<int>(u) / 10;
  }
  int renders = 0, picks = 0;
  bool rendered = false, nearestSeen = false;
};

TEST(PickMeshPoints, OneRenderServesTheBatchAndMissesStayUnwritten) {
  vucMesh3D mesh;
  FptProjectionMatrix pose;
  for (bool useBuffer : {true, false}) {
    HalfViewPicker picker;
    vusMeshPick picks[3];
    picks[0].u = 25, picks[0].v = 7;
    picks[1].u = 400, picks[1].v = 7;  // right half: nothing
    picks[2].u = 0, picks[2].v = 479;
    PickMeshPoints(picker, picks, 3, mesh, pose, useBuffer, true);
    EXPECT_EQ(useBuffer ? 1 : 0, picker.renders);
    EXPECT_EQ(3, picker.picks);
    EXPECT_TRUE(picker.nearestSeen);
    EXPECT_EQ(2, picks[0].triangle);
    EXPECT_EQ(25, picks[0].point[0]);
    EXPECT_EQ(7, picks[0].point[1]);
    EXPECT_EQ(-1, picks[1].triangle);
    EXPECT_EQ(0, picks[1].point[0]);
    EXPECT_EQ(0, picks[2].triangle);
    EXPECT_EQ(479, picks[2].point[1]);
  }
}

// The render comes first whatever the batch holds; a batch that is not
// there picks nothing.
TEST(PickMeshPoints, AnEmptyBatchStillRendersAndPicksNothing) {
  vucMesh3D mesh;
  FptProjectionMatrix pose;
  HalfViewPicker picker;
  PickMeshPoints(picker, nullptr, 4, mesh, pose, true, false);
  vusMeshPick pick;
  PickMeshPoints(picker, &pick, 0, mesh, pose, true, false);
  PickMeshPoints(picker, &pick, 0, mesh, pose, false, false);
  EXPECT_EQ(2, picker.renders);
  EXPECT_EQ(0, picker.picks);
}

}  // namespace
