/*
 * Checks the camera's lens arithmetic against closed formulas, against round trips and against
 * OpenCV, then its ties to viewports, configuration sections and the path manager. Most tests
 * build a model record, construct a vuCamera from its address and compare points, table values or
 * angles. The projection tests also need a viewport to exist before ComputeFrustum, whose near
 * extents feed the projection that DistortVertex works through. Cameras, viewports, sections and
 * g_PathManager are process-wide state, so a test that creates them also takes them down; the
 * registry test starts by requiring a camera count of zero.
 */
#include "apps/quillon/engine/vuCameraModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "apps/quillon/engine/vuDeviceSections.h"
#include "apps/quillon/engine/vuMatrix.h"
#include "core/Config/vuEngineBinders.h"
#include "core/Config/vuRenderConfig.h"
#include "core/Config/vuVideoModeConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuPathManager.h"
#include "apps/quillon/engine/vuStartupReport.h"
#include "tests/support/vuTestFiles.h"

namespace {

// Builds a 640 x 480 record with a centred principal point whose radial coefficients act on pixel
// radii, hence values as small as 1e-6. fovX is set on its own: a focal length of 800 would give 2
// * atan(320 / 800), about 0.761, not 0.8.
vusCameraModel Model0(double k1, double k2 = 0.0) {
  vusCameraModel r;
  r.width = 640;
  r.height = 480;
  r.principalX = 320;
  r.principalY = 240;
  r.modelId = 0;
  r.a1 = k1;
  r.a2 = k2;
  r.parameters[VU_CAMERA_FX] = r.parameters[VU_CAMERA_FY] = 800;
  r.fovX = 0.8f;
  r.frontClippingPlane = 1.0f;
  return r;
}

// Here the coefficients act on normalised coordinates, so -0.2 is a moderate value. Unequal focal
// lengths and an off-centre principal point make a mix-up of the x and y axes show in the results.
vusCameraModel Model8() {
  vusCameraModel r = Model0(-0.2, 0.05);
  r.modelId = 8;
  r.principalX = 330;
  r.principalY = 235;
  r.parameters[VU_CAMERA_FX] = 700;
  r.parameters[VU_CAMERA_FY] = 690;
  r.parameters[VU_CAMERA_P1] = 0.001;
  r.parameters[VU_CAMERA_P2] = -0.002;
  return r;
}

// The camera's projection on `viewport`: its near extents from 1 to 100, seen
// from the origin along the identity.
void ProjectThroughTheNearExtents(vuCamera& camera, vusViewport& viewport, const float* e) {
  camera.ProjectionSetViewport(viewport);
  // The near distance of 1 equals Model0's frontClippingPlane. Frustum extents are measured on the
  // near plane, so another distance here would change the viewing angles.
  camera.ProjectionSetFrustum(e[0], e[1], e[2], e[3], 1.0, 100.0);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, origin[3] = {0, 0, 0};
  camera.ProjectionSetView(identity, origin);
}

}  // namespace

TEST(vuCameraModelTest, RadialModelZero) {
  const vusCameraModel record = Model0(1e-6);
  vuCamera camera(&record);
  float x, y;
  // At 100 px from the centre the factor is 1 + 1e-6 * 100 * 100 = 1.01, so the offset becomes
  // 101. The point lies on the horizontal axis, so y must stay at 240.
  camera.DistortPoint(320 + 100, 240, x, y);
  EXPECT_NEAR(x - 320, 101.0f, 1e-3);
  EXPECT_NEAR(y, 240.0f, 1e-4);
  // Entry 2: the ideal radius whose distorted radius is 40.
  const double r = camera.GetRadialTable()[2];
  EXPECT_NEAR(r * (1 + 1e-6 * r * r), 40.0, 1e-4);
  EXPECT_FLOAT_EQ(camera.GetMaximumRadius(), 1200.0f);
  // Undistortion inverts distortion through the table.
  for (float px : {350.0f, 500.0f, 900.0f}) {
    camera.DistortPoint(px, 300.0f, x, y);
    double ux, uy;
    camera.UndistortPoint(x, y, ux, uy);
    EXPECT_NEAR(ux, px, 0.05) << px;
    EXPECT_NEAR(uy, 300.0, 0.05) << px;
  }
  // Beyond 1200 px from the centre the radial term is clamped: one factor.
  float x1, y1, x2, y2;
  camera.DistortPoint(320 + 1300, 240, x1, y1);
  camera.DistortPoint(320 + 2600, 240, x2, y2);
  // Compares the two scale factors rather than the positions: with the radius held at 1200, both
  // are 1 + 1e-6 * 1200 * 1200 = 2.44.
  EXPECT_NEAR((x2 - 320) / 2600.0, (x1 - 320) / 1300.0, 1e-6);
  // Radii past the table's last full sample set stay finite and increasing.
  double previous = 0.0;
  for (double rho = 1100; rho <= 1200; rho += 10) {
    const double v = camera.RadialTableValue(rho);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(v, previous);
    previous = v;
  }
}

TEST(vuCameraModelTest, DistortionFreeModelChangesNothing) {
  vusCameraModel record = Model0(0.0);
  // A tangential coefficient alone does not make a model 0 record count as distorted.
  record.parameters[VU_CAMERA_P1] = 0.01;
  vuCamera camera(&record);
  EXPECT_TRUE(camera.IsDistortionFree());
  // Entry i + 1 belongs to the distorted radius i * 40, so without distortion it holds that same
  // radius, from 40 in entry 2 to 1160 in entry 30.
  for (int i = 1; i < 30; ++i) EXPECT_EQ(camera.GetRadialTable()[i + 1], i * 40.0f);
  float x, y;
  double ux, uy;
  // The comparisons from here on are exact, so a distortion-free camera has to hand the input
  // through; a round trip through arithmetic could lose the last bits.
  camera.DistortPoint(12.5f, 99.0f, x, y);
  EXPECT_EQ(x, 12.5f);
  camera.distortion_camera_normalisee(12.5f, 99.0f, x, y);
  EXPECT_EQ(y, 99.0f);
  camera.UndistortPoint(12.5, 99.0, ux, uy);
  EXPECT_EQ(ux, 12.5);
  camera.UndistortPointNormalised(12.5, 99.0, ux, uy);
  EXPECT_EQ(uy, 99.0);
}

TEST(vuCameraModelTest, ModelEightAgainstOpenCV) {
  const vusCameraModel record = Model8();
  vuCamera camera(&record);
  const cv::Matx33d k(record.parameters[VU_CAMERA_FX], 0, record.principalX, 0, record.parameters[VU_CAMERA_FY], record.principalY, 0,
                      0, 1);
  // OpenCV expects the order k1, k2, p1, p2, k3. The trailing zero switches off the sixth-degree
  // radial term, which the record does not supply.
  const std::vector<double> coefficients = {record.a1, record.a2, record.parameters[VU_CAMERA_P1],
                                            record.parameters[VU_CAMERA_P2], 0.0};
  std::vector<cv::Point2f> ideal;
  for (float u = 40; u < 640; u += 75)
    for (float v = 30; v < 480; v += 70) ideal.emplace_back(u, v);
  // OpenCV projects the normalised rays of the ideal pixels through the lens.
  std::vector<cv::Point3f> rays;
  // Pixel u = 40 becomes (40 - 330) / 700, about -0.414, at depth 1. The zero rotation and
  // translation passed below keep these rays in the camera's own frame.
  for (const auto& p : ideal)
    rays.emplace_back(float((p.x - record.principalX) / record.parameters[VU_CAMERA_FX]),
                      float((p.y - record.principalY) / record.parameters[VU_CAMERA_FY]), 1.0f);
  std::vector<cv::Point2f> projected;
  cv::projectPoints(rays, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), k, coefficients, projected);
  std::vector<cv::Point2f> back;
  // Passing k again as the last argument makes OpenCV return pixels; without it the result would
  // be normalised coordinates and could not be compared with the ideal points.
  cv::undistortPoints(projected, back, k, coefficients, cv::noArray(), k);
  for (size_t i = 0; i < ideal.size(); ++i) {
    float x, y;
    camera.DistortPoint(ideal[i].x, ideal[i].y, x, y);
    EXPECT_NEAR(x, projected[i].x, 1e-3);
    EXPECT_NEAR(y, projected[i].y, 1e-3);
    EXPECT_NEAR(back[i].x, ideal[i].x, 0.05);  // the oracle inverts itself
  }
  // Model 8 derives its fields of view from the focal lengths.
  EXPECT_NEAR(camera.GetModel().fovX, FieldOfView(700, 330, 640), 1e-6);
  EXPECT_NEAR(camera.GetModel().fovY, FieldOfView(690, 235, 480), 1e-6);
}

TEST(vuCameraModelTest, LensGeometryAndSetters) {
  // The principal points 200 and 400 split the 640 pixels unevenly, so the inverse has to cope
  // with two different half angles. The tolerance is relative to the focal length.
  for (float f : {300.0f, 800.0f, 2000.0f})
    for (float c : {200.0f, 320.0f, 400.0f})
      EXPECT_NEAR(FocalFromFieldOfView(FieldOfView(f, c, 640), c, 640), f, f * 1e-4) << f << c;
  // A focal length of zero yields an angle of 0, not the limit of pi that the arctangents would
  // approach.
  EXPECT_EQ(FieldOfView(0, 320, 640), 0.0f);
  const vusCameraModel record = Model0(1e-7);
  vuCamera camera(&record);
  // A refused setter returns false and leaves the stored value alone, which the reads after the
  // first two calls confirm.
  EXPECT_FALSE(camera.SetFocalX(1e-8));
  EXPECT_EQ(camera.GetModel().parameters[VU_CAMERA_FX], 800.0);
  EXPECT_FALSE(camera.SetPrincipalPointX(100.0));
  EXPECT_EQ(camera.GetModel().principalX, 320.0);
  EXPECT_FALSE(camera.SetPrincipalPointY(-1.0));
  EXPECT_TRUE(camera.SetFocalX(500.0));
  // An accepted focal length also updates the field of view: 2 * atan(0.64) is about 1.139. The
  // vertical angle scales the tangent of the half angle, not the angle itself: 0.64 * 480 / 640 =
  // 0.48, so about 0.895.
  EXPECT_NEAR(camera.GetModel().fovX, 2 * std::atan(320.0 / 500.0), 1e-6);
  EXPECT_NEAR(camera.VerticalFieldOfView(camera.GetModel().fovX),
              2 * std::atan(std::tan(std::atan(320.0 / 500.0)) * 480 / 640), 1e-6);
}

TEST(vuCameraModelTest, DistortionErrorFile) {
  const vuTest::ScratchFolder scratch;
  // The file lies in the path manager's camera folder.
  vucPathManager paths;
  ASSERT_TRUE(paths.AddPath("CAMERA_PATH", "CAMERA_PATH", "", "", false));
  ASSERT_TRUE(paths.SetPath("CAMERA_PATH", scratch.Path() + "/"));
  g_PathManager = &paths;
  const vusCameraModel record = Model0(1e-6);
  vuCamera camera(&record);
  // The slash must not reach the file name, where it would mean a subfolder; it comes out as an
  // underscore.
  camera.SetName("cam/one");
  ASSERT_TRUE(camera.WriteDistortionErrorFile());
  std::ifstream file(scratch.File("cam_one_Dist_Error.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // One header line plus a row for each x from 0 to 479. The file's x is a distance from the
  // centre, so the first row maps 0 to 0.
  ASSERT_EQ(lines.size(), 481u);
  EXPECT_EQ(lines[0], "x          x distordu,          erreur d'interpolation");
  EXPECT_EQ(lines[1].rfind("0.000000e+00 0.000000e+00 ", 0), 0u);
  EXPECT_EQ(lines[480].rfind("4.790000e+02 ", 0), 0u);
  EXPECT_EQ(camera.GetModel().principalX, 320.0);  // restored
  // The path manager is a local of this test, so the global pointer must not outlive it.
  g_PathManager = nullptr;
}

TEST(vuCameraModelTest, RegistriesKeepTheirCurrentElement) {
  ASSERT_EQ(CameraGetCount(), 0);
  // The first camera made becomes current and a second one does not displace it. Raw pointers let
  // the test choose the order of destruction.
  auto* first = new vuCamera();
  auto* second = new vuCamera();
  EXPECT_EQ(CameraGetCurrent(), first);
  EXPECT_EQ(GetCurrentCamera(), first);
  delete first;  // the destroyed camera is no longer current
  EXPECT_EQ(CameraGetCurrent(), nullptr);
  EXPECT_EQ(CameraGetFirst(), second);
  CameraSetCurrent(second);
  delete second;
  EXPECT_EQ(CameraGetCurrent(), nullptr);
  EXPECT_EQ(CameraGetCount(), 0);

  vusViewport* a = ViewportCreate(640, 480);
  vusViewport* b = ViewportCreate(320, 240);
  // Unlike cameras, a newly created viewport takes over as current. Destroying the current one
  // names no successor, even though another viewport remains.
  EXPECT_EQ(ViewportGetCurrent(), b);
  ViewportSave();
  ViewportMakeCurrent(a);
  ViewportRestore();
  EXPECT_EQ(ViewportGetCurrent(), b);
  ViewportDestroyCurrent();
  EXPECT_EQ(ViewportGetCurrent(), nullptr);
  EXPECT_EQ(ViewportGetCount(), 1);
  ViewportDestroyAll();
  EXPECT_EQ(ViewportGetCount(), 0);
}

TEST(vuCameraModelTest, ProjectionChainAndDistortedVertex) {
  vusViewport* viewport = ViewportCreate(640, 480);
  const vusCameraModel record = Model0(0.0);
  vuCamera camera(&record);
  camera.ComputeFrustum();
  // The pointer refers to the camera's own storage, so it is valid only while the camera lives and
  // shows the values of the latest ComputeFrustum.
  const float* e = camera.GetNearExtents();
  ProjectThroughTheNearExtents(camera, *viewport, e);
  // Without distortion a vertex stays where it is.
  const double p[3] = {5.0, 0.3, -0.2};
  double out[3];
  float u, v, window[3];
  camera.DistortVertex(p, out, &u, &v, window);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], p[i], 1e-6);
  // A point whose projection has W = 0 comes back unchanged.
  const double behind[3] = {0.0, 1.0, 2.0};
  camera.DistortVertex(behind, out);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], behind[i]);
  ViewportDestroyAll();
}

TEST(vuCameraModelTest, WithoutARecordTheModelIsTheDefaultOne) {
  vuCamera camera;
  vusCameraModel expected;
  ASSERT_TRUE(vusCameraModel::Reset(&expected));
  EXPECT_TRUE(vusCameraModel::IsEqual(&camera.GetModel(), &expected));
  EXPECT_EQ(camera.GetModel().width, 320);
  EXPECT_EQ(camera.GetModel().principalX, 160.0);
  // A null record is accepted and means the default model, the same result as constructing without
  // one.
  ASSERT_TRUE(camera.SetParameters(nullptr));
  EXPECT_TRUE(vusCameraModel::IsEqual(&camera.GetModel(), &expected));
}

TEST(vuCameraModelTest, OverlaySizeIsTheSectionInForceWhenTheCameraWasMade) {
  // The binder registry comes first, then the manager, then the section; the tear-down below runs
  // in the opposite order.
  GenericBinderRegistryCreate();
  ConfigManagerCreate();
  CreateOverlayConfig();
  ASSERT_NE(GetOverlayConfig(), nullptr);
  GetOverlayConfig()->width = 640;
  GetOverlayConfig()->height = 480;
  vusViewport* viewport = ViewportCreate(640, 480);
  const vusCameraModel record = Model0(0.0);
  vuCamera camera(&record);
  // Pixel 0 lies at the window's left edge when the overlay is as wide as the model.
  float a, b;
  camera.PixelToWindowCentred(0.0f, 0.0f, a, b);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);
  // Once the section is gone its defaults (800 x 600) stand in.
  ConfigManagerDestroy();
  GenericBinderRegistryDestroy();
  EXPECT_EQ(GetOverlayConfig(), nullptr);
  // The same camera now gives -80 and -60, so the overlay size is looked up at the call and not
  // kept from construction.
  camera.PixelToWindowCentred(0.0f, 0.0f, a, b);
  EXPECT_EQ(a, 320.0f - 400.0f);
  EXPECT_EQ(b, 240.0f - 300.0f);
  (void)viewport;
  ViewportDestroyAll();
}

TEST(vuCameraModelTest, DegenerateLensGeometryFollowsTheFormulas) {
  const float pi = static_cast<float>(M_PI);
  struct Case {
    // The offset is half the field of view minus atan(c / f). For f = 0 and c = 100 that is 0 - pi
    // / 2; for a centred c the two terms cancel; 0 / 0 must give 0 rather than NaN.
    float f, c, offset;
  } cases[] = {{0.0f, 100.0f, -pi / 2}, {0.0f, 0.0f, 0.0f}, {400.0f, 320.0f, 0.0f}};
  for (const Case& k : cases) EXPECT_NEAR(OpticalAxisOffset(k.f, k.c, 640), k.offset, 1e-6) << k.f << " " << k.c;
  // A field of view of 0 has no focal length: the offset is theta/2 - atan(c / 0).
  EXPECT_NEAR(OffsetFromFieldOfView(0.0f, 100.0f, 640), -pi / 2, 1e-6);
  EXPECT_EQ(OffsetFromFieldOfView(0.0f, 0.0f, 640), 0.0f);
}

// A radial search that never converges leaves a table of zeros: the
// normalised scale is then 0, which moves every point onto the principal
// point, while the inverse, which divides by it, keeps its input.
TEST(vuCameraModelTest, ZeroNormalisedScaleScalesButNeverDivides) {
  // With a coefficient of -1, r * (1 - r * r) peaks at about 0.385 for positive r, so no positive
  // radius reaches even the first sample at 40.
  const vusCameraModel record = Model0(-1.0);
  vuCamera camera(&record);
  ASSERT_EQ(camera.RadialTableValue(320.0), 0.0);
  float x, y;
  camera.distortion_camera_normalisee(400.0f, 300.0f, x, y);
  EXPECT_EQ(x, 320.0f);
  EXPECT_EQ(y, 240.0f);
  double u, v;
  camera.UndistortPointNormalised(400.0, 300.0, u, v);
  EXPECT_TRUE(std::isfinite(u) && std::isfinite(v));
}

// The render section's DISTORTION decides whether vertices are distorted
// (1 and 2, also without the section) and the video-mode section's
// VIDEO_THROUGH whether the overlay frames the frustum.
TEST(vuCameraModelTest, RenderAndVideoModeSectionsSteerTheProjection) {
  vusViewport* viewport = ViewportCreate(640, 480);
  const vusCameraModel record = Model0(1e-6);
  vuCamera camera(&record);
  camera.ComputeFrustum();
  const float* e = camera.GetNearExtents();
  EXPECT_FLOAT_EQ(-e[0], e[1]);  // the viewport, symmetric
  ProjectThroughTheNearExtents(camera, *viewport, e);
  // The point lies off the optical axis, where the radial term has an effect; a point on the axis
  // would not move.
  const double p[3] = {5.0, 1.5, -1.0};
  double out[3];
  camera.DistortVertex(p, out);
  EXPECT_GT(std::fabs(out[1] - p[1]), 1e-3);  // distorted
  {
    vucRenderConfig render;
    render.distortion = VU_DISTORTION_NONE;
    g_RenderConfig = &render;
    camera.DistortVertex(p, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], p[i], 1e-6);
  }
  // The section has gone out of scope, and its destruction must have cleared the global pointer
  // that was set to it.
  EXPECT_EQ(g_RenderConfig, nullptr);

  GenericBinderRegistryCreate();
  ConfigManagerCreate();
  CreateVideoModeConfig();
  ASSERT_NE(GetVideoModeConfig(), nullptr);
  GetVideoModeConfig()->videoThrough = true;
  camera.ComputeFrustum();  // the overlay's 800 pixels, left-aligned in 640
  // e was not fetched again: it sees the new extents because it points into the camera. No overlay
  // section exists here, so the default width of 800 applies.
  EXPECT_GT(-e[0], e[1]);
  ConfigManagerDestroy();
  GenericBinderRegistryDestroy();
  ViewportDestroyAll();
}
