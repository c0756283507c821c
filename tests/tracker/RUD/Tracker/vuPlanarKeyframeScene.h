#pragma once
// Test helper: a printed target on a 0.4 x 0.3 plane (z = 0) seen by a
// 320 x 240 camera (f 400, principal point at the centre); frames and
// keyframes of it rendered from given poses, with their interest points.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tests/tracker/RUD/KeyframeRenders/vuKfRenderTestImages.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/Tracker/vuRUD_CorrelationsDetector.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_InterestPointDetector.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_MeshPicker.h"
#include "vuTestCamera.h"

namespace vuTest {

constexpr double kPlaneW = 0.4, kPlaneH = 0.3;

inline vusCameraParameters TrackingCamera() {
  return Pinhole(320, 240, 400.0, 400.0, 160.0, 120.0);
}

/// A camera of focal length f (pixels) and principal point (cx, cy) on the
/// object's z axis at `distance`, axes along the object's: (x, y, 0) lands on
/// (cx + f x / distance, cy + f y / distance).
inline FptProjectionMatrix FrontalPose(double f, double cx, double cy, double distance) {
  FptProjectionMatrix pose;
  pose.fx = pose.fy = f;
  pose.cx = cx;
  pose.cy = cy;
  const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {0, 0, distance};
  pose.SetPose(R, T);
  return pose;
}

/// Camera at (x, y, -z) looking at the plane along +z of the object, image y
/// along -y.
inline void FacingPose(double x, double y, double z, double R[9], double T[3]) {
  const double r[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  std::copy(r, r + 9, R);
  T[0] = -x;
  T[1] = y;
  T[2] = z;
}

/// The facing pose turned by ax and ay (radians) about the camera's x and y axes.
inline FptProjectionMatrix PlanePose(double x, double y, double z, double ax, double ay) {
  FptProjectionMatrix pose;
  pose.fx = pose.fy = 400.0;
  pose.cx = 160.0;
  pose.cy = 120.0;
  double R[9], T[3];
  FacingPose(x, y, z, R, T);
  pose.SetPose(R, T);
  pose.RotateX(ax);
  pose.RotateY(ay);
  return pose;
}

/// The plane as two triangles, normals along +z.
inline std::unique_ptr<vucMesh3D> PlaneMesh() {
  auto mesh = std::make_unique<vucMesh3D>(4, 2, 1);
  mesh->SetVertex(0, -kPlaneW / 2, -kPlaneH / 2, 0);
  mesh->SetVertex(1, kPlaneW / 2, -kPlaneH / 2, 0);
  mesh->SetVertex(2, kPlaneW / 2, kPlaneH / 2, 0);
  mesh->SetVertex(3, -kPlaneW / 2, kPlaneH / 2, 0);
  mesh->SetTriangle(0, 0, 1, 2);
  mesh->SetTriangle(1, 0, 2, 3);
  mesh->ComputeFaceNormals();
  return mesh;
}

/// Casts the viewing ray onto the plane z = 0.
class PlanePicker : public vucRUD_MeshPicker {
 public:
  void RenderMeshTriangleIds(vucMesh3D&, const FptProjectionMatrix&) override {}
  int PickMeshPoint(double point[3], double u, double v, vucMesh3D&,
                    const FptProjectionMatrix& pose, bool, bool) override {
    const double ray[3] = {(u - pose.cx) / pose.fx, (v - pose.cy) / pose.fy, 1.0};
    double c[3], d[3];
    for (int i = 0; i < 3; ++i) {
      c[i] = -(pose.R[i] * pose.T[0] + pose.R[3 + i] * pose.T[1] + pose.R[6 + i] * pose.T[2]);
      d[i] = pose.R[i] * ray[0] + pose.R[3 + i] * ray[1] + pose.R[6 + i] * ray[2];
    }
    if (std::fabs(d[2]) < 1e-12) return -1;
    const double t = -c[2] / d[2];
    for (int i = 0; i < 3; ++i) point[i] = c[i] + t * d[i];
    if (std::fabs(point[0]) > kPlaneW / 2 || std::fabs(point[1]) > kPlaneH / 2) return -1;
    return point[0] > point[1] * kPlaneW / kPlaneH ? 0 : 1;
  }
};

inline std::unique_ptr<vucTargetConfig> PlanarTarget(const std::string& onlineMode,
                                                     int maxOnline) {
  auto target = std::make_unique<vucTargetConfig>();
  vusRUD_TargetTrackingRecord& tracking = target->GetTargetTracking()->GetRecord();
  tracking.targetType = VU_TARGET_PLANAR;
  tracking.planeWidth = kPlaneW;
  tracking.planeHeight = kPlaneH;
  tracking.onlineKeyframesEnabled = onlineMode;
  tracking.maxNumberOfOnlineKeyframes = maxOnline;
  tracking.integralPlanarReprojection = 1;
  return target;
}

/// Frames of a printed target (a photograph-like picture on the plane) seen
/// from the given poses, and the measurement set-up of a tracked object.
struct PlanarSequence {
  vuIplImagePtr texture = MakeTargetImage(256, 192, 1, 21);
  vucKfRenderPlaneCPU renderer;
  vucRUD_InterestPointDetector detector;
  vucRUD_CorrelationsDetector correlations;
  std::unique_ptr<vucMesh3D> mesh = PlaneMesh();
  PlanePicker picker;

  PlanarSequence() {
    renderer.SetCamera(TrackingCamera());
    renderer.SetOutputSize(320, 240);
    renderer.SetFrontalKeyframe(texture.get(), kPlaneW, kPlaneH);
    vusRUD_InterestPointsRecord points;
    points.interestPointsMaxNumber = 300;
    points.steps = 4;
    EXPECT_TRUE(detector.Configure(points, 320, 240));
    vusRUD_CorrelationRecord correlation;
    EXPECT_TRUE(correlations.Configure(correlation, 320, 240));
  }

  /// A frame at the pose with its interest points (image positions only).
  std::unique_ptr<vucRUD_Keyframe> Frame(const FptProjectionMatrix& pose) {
    renderer.SetPose(pose.R, pose.T);
    renderer.Render(true);
    auto frame = std::make_unique<vucRUD_Keyframe>(320, 240, renderer.GetRenderedImage());
    frame->SetPose(TrackingCamera(), pose.R, pose.T);
    detector.Detect(frame->GetImage(), nullptr, frame->GetPoints(), false);
    return frame;
  }
  /// A keyframe at the pose: its points placed on the plane.
  std::unique_ptr<vucRUD_Keyframe> Keyframe(const FptProjectionMatrix& pose) {
    auto keyframe = Frame(pose);
    keyframe->GetPoints().BackProject(picker, *mesh, keyframe->GetPose(), false, false);
    keyframe->GetPoints().Compact();
    keyframe->kind = VU_KEYFRAME_OFFLINE;
    return keyframe;
  }
};

}  // namespace vuTest
