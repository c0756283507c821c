#include "tracker/RUD/App/vuPickMeshPoints.h"

#include <gtest/gtest.h>

#include <vector>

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

// One pick's fields in a record: the arrays step by the record's size.
struct PickRecord {
  float weight = 0;
  double u = 0, v = 0;
  int triangle = 7;
  double point[3] = {-5, -5, -5};
};

TEST(PickMeshPoints, OneRenderServesTheBatchAndMissesStayUnwritten) {
  vucMesh3D mesh;
  FptProjectionMatrix pose;
  for (bool useBuffer : {true, false}) {
    SCOPED_TRACE(useBuffer);
    HalfViewPicker picker;
    PickRecord picks[3];
    picks[0].u = 25, picks[0].v = 7;
    picks[1].u = 400, picks[1].v = 7;  // right half: nothing
    picks[2].u = 0, picks[2].v = 479;
    vusMeshPickArrays arrays;
    arrays.x = &picks[0].point[0];
    arrays.y = &picks[0].point[1];
    arrays.z = &picks[0].point[2];
    arrays.u = &picks[0].u;
    arrays.v = &picks[0].v;
    arrays.triangles = &picks[0].triangle;
    arrays.xStride = arrays.yStride = arrays.zStride = arrays.uStride = arrays.vStride =
        arrays.triangleStride = sizeof(PickRecord);
    PickMeshPoints(picker, arrays, 3, mesh, pose, useBuffer, true);
    EXPECT_EQ(useBuffer ? 1 : 0, picker.renders);
    EXPECT_EQ(3, picker.picks);
    EXPECT_TRUE(picker.nearestSeen);
    EXPECT_EQ(2, picks[0].triangle);
    EXPECT_EQ(25, picks[0].point[0]);
    EXPECT_EQ(7, picks[0].point[1]);
    EXPECT_EQ(1, picks[0].point[2]);
    EXPECT_EQ(-1, picks[1].triangle);
    EXPECT_EQ(-5, picks[1].point[0]);
    EXPECT_EQ(-5, picks[1].point[2]);
    EXPECT_EQ(0, picks[2].triangle);
    EXPECT_EQ(479, picks[2].point[1]);
    EXPECT_EQ(0, picks[2].weight);
  }
}

// Each array has its own stride: inputs packed, outputs spread over wider
// arrays (every second or third element written).
TEST(PickMeshPoints, EachArrayStepsByItsOwnStride) {
  vucMesh3D mesh;
  FptProjectionMatrix pose;
  HalfViewPicker picker;
  const double u[2] = {15, 300};
  const double v[2] = {4, 9};
  double x[4] = {0, 0, 0, 0}, y[6] = {0, 0, 0, 0, 0, 0}, z[2] = {0, 0};
  int triangles[4] = {9, 9, 9, 9};
  vusMeshPickArrays arrays;
  arrays.u = u;
  arrays.v = v;
  arrays.x = x;
  arrays.xStride = 2 * sizeof(double);
  arrays.y = y;
  arrays.yStride = 3 * sizeof(double);
  arrays.z = z;
  arrays.triangles = triangles;
  arrays.triangleStride = 2 * sizeof(int);
  PickMeshPoints(picker, arrays, 2, mesh, pose, false, false);
  EXPECT_EQ((std::vector<int>{1, 9, 30, 9}), std::vector<int>(triangles, triangles + 4));
  EXPECT_EQ((std::vector<double>{15, 0, 300, 0}), std::vector<double>(x, x + 4));
  EXPECT_EQ((std::vector<double>{4, 0, 0, 9, 0, 0}), std::vector<double>(y, y + 6));
  EXPECT_EQ((std::vector<double>{1, 1}), std::vector<double>(z, z + 2));
}

// The render comes first whatever the batch holds; a batch without its
// arrays picks nothing.
TEST(PickMeshPoints, AnEmptyBatchStillRendersAndPicksNothing) {
  vucMesh3D mesh;
  FptProjectionMatrix pose;
  HalfViewPicker picker;
  PickMeshPoints(picker, vusMeshPickArrays(), 4, mesh, pose, true, false);
  double value = 0;
  int triangle = 0;
  vusMeshPickArrays arrays;
  arrays.x = arrays.y = arrays.z = &value;
  arrays.u = arrays.v = &value;
  arrays.triangles = &triangle;
  PickMeshPoints(picker, arrays, 0, mesh, pose, true, false);
  PickMeshPoints(picker, arrays, 0, mesh, pose, false, false);
  EXPECT_EQ(2, picker.renders);
  EXPECT_EQ(0, picker.picks);
}

}  // namespace
