/*
 * Checks the feature point table against a scene small enough to work out by hand: a camera
 * looking straight at a square plane. The camera, mesh and picker helpers share one geometry, so
 * back-projected points, normals and bounds have known values. The remaining tests fill records
 * directly and cover compaction, copying between tables and the counting of points whose
 * reprojection lies near their match. Where a table is reused within a test, the later
 * expectations build on the state left by the earlier calls.
 */
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Tracker/vuRUD_MeshPicker.h"

namespace {

// With no rotation and the model origin 4 units ahead, a point at z = 0 projects to u = 160 + 400
// * X / 4, so one model unit is 100 pixels. The plane of half-side 0.5 therefore covers columns
// 110 to 210 and rows 70 to 170.
FptProjectionMatrix FrontoParallelCamera() {
  FptProjectionMatrix pose;
  pose.fx = pose.fy = 400.0;
  pose.cx = 160.0;
  pose.cy = 120.0;
  pose.width = 320;
  pose.height = 240;
  const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double T[3] = {0, 0, 4};
  pose.SetPose(R, T);
  return pose;
}

/// A square plane z = 0 of half-side 0.5 seen by the camera above: a pixel is
/// on triangle 0 (left of the diagonal) or 1, or on nothing.
class PlanePicker : public vucRUD_MeshPicker {
 public:
  int renders = 0;
  int picks = 0;
  bool lastUseRendered = false;

  void RenderMeshTriangleIds(vucMesh3D&, const FptProjectionMatrix&) override { ++renders; }
  // Inverts the projection in closed form, which holds only for an unrotated camera and the plane
  // z = 0. Pixel (140, 150) gives x = -0.2 and y = 0.3, hence triangle 0. A miss returns -1 and
  // leaves point unwritten.
  int PickMeshPoint(double point[3], double u, double v, vucMesh3D&,
                    const FptProjectionMatrix& pose, bool useRenderedBuffer, bool) override {
    ++picks;
    lastUseRendered = useRenderedBuffer;
    const double x = (u - pose.cx) / pose.fx * pose.T[2];
    const double y = (v - pose.cy) / pose.fy * pose.T[2];
    if (std::fabs(x) > 0.5 || std::fabs(y) > 0.5) return -1;
    point[0] = x;
    point[1] = y;
    point[2] = 0.0;
    return x < y ? 0 : 1;
  }
};

vucMesh3D PlaneMesh() {
  vucMesh3D mesh(4, 2, 1);
  mesh.SetVertex(0, -0.5, -0.5, 0);
  mesh.SetVertex(1, 0.5, -0.5, 0);
  mesh.SetVertex(2, 0.5, 0.5, 0);
  mesh.SetVertex(3, -0.5, 0.5, 0);
  mesh.SetTriangle(0, 0, 2, 3);
  mesh.SetTriangle(1, 0, 1, 2);
  // The normals are opposite although the triangles are coplanar, so a test can tell from the sign
  // which triangle a point took its normal from.
  mesh.SetFaceNormal(0, 0, 0, 1);
  mesh.SetFaceNormal(1, 0, 0, -1);
  return mesh;
}

void SetPoints(vucRUD_FeaturePointTable& table, const std::vector<std::pair<double, double>>& uv) {
  table.SetCount(int(uv.size()));
  for (size_t i = 0; i < uv.size(); ++i) {
    table[int(i)].u = uv[i].first;
    table[int(i)].v = uv[i].second;
  }
}

TEST(vucRUD_FeaturePointTable, BackProjectionFindsModelPointsNormalsAndBounds) {
  vucRUD_FeaturePointTable table;
  FptProjectionMatrix pose = FrontoParallelCamera();
  vucMesh3D mesh = PlaneMesh();
  PlanePicker picker;
  // Inside on either triangle, outside the plane (left, below), inside again.
  SetPoints(table, {{140.0, 150.0}, {180.5, 110.25}, {20.0, 120.0}, {160.0, 230.0}, {200.0, 79.0}});
  // Point 2 misses the plane (x = -1.4), so back-projection has to clear this flag rather than
  // only set flags on hits.
  table[2].valid = 1;  // stale flag from an earlier frame
  table.BackProject(picker, mesh, pose, true, false);

  EXPECT_EQ(picker.renders, 1);
  EXPECT_TRUE(picker.lastUseRendered);
  const int expectValid[5] = {1, 1, 0, 0, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(table[i].valid, expectValid[i]) << i;
  EXPECT_DOUBLE_EQ(table[0].X, -0.2);
  EXPECT_DOUBLE_EQ(table[0].Y, 0.3);
  EXPECT_EQ(table[0].normal[2], 1.0);   // triangle 0
  EXPECT_EQ(table[1].normal[2], -1.0);  // triangle 1
  // The point satisfies its plane.
  for (int i : {0, 1, 4}) {
    const auto& p = table[i];
    EXPECT_NEAR(p.normal[0] * p.X + p.normal[1] * p.Y + p.normal[2] * p.Z + p.planeOffset, 0.0,
                1e-12);
  }
  // Only the hits count: u runs from 140 to 200 and v from 79 to 150, giving 60 by 71. The misses
  // at u = 20 and v = 230 would have widened it.
  const vusRUD_Rect r = table.GetBoundingRect();
  EXPECT_EQ(r.x, 140);
  EXPECT_EQ(r.y, 79);
  EXPECT_EQ(r.width, 60);
  EXPECT_EQ(r.height, 71);

  // No point on the model: bounds stay empty and the rectangle is negative.
  SetPoints(table, {{0.0, 0.0}});
  table.BackProject(picker, mesh, pose, false, false);
  // Still 1 from the first call: without the rendered buffer no triangle ids are drawn.
  EXPECT_EQ(picker.renders, 1);
  const vusRUD_Rect none = table.GetBoundingRect();
  EXPECT_EQ(none.x, 100000);
  EXPECT_LT(none.width, 0);
  EXPECT_LT(none.height, 0);
}

TEST(vucRUD_FeaturePointTable, CompactKeepsValidRecordsInOrder) {
  vucRUD_FeaturePointTable table;
  table.SetCount(5);
  for (int i = 0; i < 5; ++i) {
    table[i].valid = (i % 2 == 0) ? 1 : 0;
    table[i].u = 10.0 * i;
    table[i].referenceIndex = i;
  }
  // The patch belongs to the last record, which compaction moves from index 4 to 2, so the check
  // below shows that the image travels with its record.
  ASSERT_NE(table[4].EnsurePatch(3, 3), nullptr);
  cvSet(table[4].GetPatch(), cvScalarAll(77));
  EXPECT_EQ(table.Compact(), 3);
  EXPECT_EQ(table.GetCount(), 3);
  const int expect[3] = {0, 2, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table[i].referenceIndex, expect[i]);
    EXPECT_EQ(table[i].u, 10.0 * expect[i]);
  }
  ASSERT_NE(table[2].GetPatch(), nullptr);
  EXPECT_EQ(cvGet2D(table[2].GetPatch(), 1, 1).val[0], 77.0);
}

TEST(vucRUD_FeaturePointTable, CopyPointsTruncatesBoundsAndAppendsWithinCapacity) {
  vucRUD_FeaturePointTable source, target;
  source.SetBounds(10.7, 20.2, 100.9, 200.5);
  source.SetCount(4);
  for (int i = 0; i < 4; ++i) {
    source[i].valid = (i != 1);
    source[i].referenceIndex = 100 + i;
  }
  target.SetCount(1);
  // With false, invalid records are skipped: the existing record stays at index 0 and source
  // records 0, 2 and 3 follow it. The bounds are taken over from the source with their fractions
  // cut off.
  target.CopyPoints(source, false);
  double a, b, c, d;
  target.GetBounds(a, b, c, d);
  EXPECT_EQ(a, 10.0);
  EXPECT_EQ(b, 20.0);
  EXPECT_EQ(c, 100.0);
  EXPECT_EQ(d, 200.0);
  ASSERT_EQ(target.GetCount(), 4);
  EXPECT_EQ(target[1].referenceIndex, 100);
  EXPECT_EQ(target[2].referenceIndex, 102);
  EXPECT_EQ(target[3].referenceIndex, 103);

  // With true, invalid records come along too, so source record 1 lands at index 4 + 1 = 5.
  target.CopyPoints(source, true);
  EXPECT_EQ(target.GetCount(), 8);
  EXPECT_EQ(target[5].referenceIndex, 101);

  // The table never grows past its capacity.
  target.SetCount(vucRUD_FeaturePointTable::kCapacity - 2);
  // Only two slots are free for four records, so the copy has to stop at the capacity.
  target.CopyPoints(source, true);
  EXPECT_EQ(target.GetCount(), vucRUD_FeaturePointTable::kCapacity);

  vucRUD_FeaturePointTable copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.GetCount(), 4);
  EXPECT_EQ(copy[3].referenceIndex, 103);
}

TEST(vucRUD_FeaturePointTable, ReprojectionChecksUseTheLimitInclusively) {
  const FptProjectionMatrix pose = FrontoParallelCamera();
  vucRUD_FeaturePointTable keyframe, frame;
  keyframe.SetCount(3);
  // Model points that project to (160, 120), (260, 120), (160, 20).
  const double model[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}};
  for (int i = 0; i < 3; ++i) {
    keyframe[i].valid = 1;
    keyframe[i].X = model[i][0];
    keyframe[i].Y = model[i][1];
    keyframe[i].Z = model[i][2];
  }
  keyframe[2].valid = 0;
  keyframe.ProjectAll(pose);
  EXPECT_DOUBLE_EQ(keyframe[1].projU, 260.0);
  EXPECT_DOUBLE_EQ(keyframe[1].projV, 120.0);

  frame.SetCount(4);
  struct {
    double u, v;
    int reference;
  } points[4] = {{163.0, 124.0, 0}, {266.0, 120.0, 1}, {160.0, 20.0, 2}, {0.0, 0.0, -1}};
  for (int i = 0; i < 4; ++i) {
    frame[i].u = points[i].u;
    frame[i].v = points[i].v;
    // Points into the keyframe table, so its records must stay in place while the frame is
    // checked. Both reference fields get the same record, which lets the two checks be compared on
    // equal data.
    vucRUD_FeaturePoint* ref = points[i].reference >= 0 ? &keyframe[points[i].reference] : nullptr;
    frame[i].secondReference = ref;
    frame[i].firstReference = ref;
  }
  // Distances squared: 25 (on the limit), 36 (beyond), reference 2 invalid.
  EXPECT_EQ(frame.CountMatchReprojections(pose, 25.0), 1);
  EXPECT_EQ(frame[0].matchConsistent, 1);
  EXPECT_EQ(frame[1].matchConsistent, 0);
  EXPECT_EQ(frame[2].matchConsistent, 0);
  EXPECT_EQ(keyframe[0].matchedBack, 1);
  EXPECT_EQ(keyframe[1].matchedBack, 0);
  // The reprojected position is stored even for a point that fails the limit.
  EXPECT_DOUBLE_EQ(frame[1].reprojU, 260.0);

  // The reference check takes invalid references too.
  EXPECT_EQ(frame.CountReferenceReprojections(pose, 25.0), 2);
  EXPECT_EQ(frame[2].referenceConsistent, 1);
}

}  // namespace
