/*
 * Checks the FptProjectionMatrix pose and camera record, together with the free Euler and 4x4
 * inverse functions, against results worked out independently. Small row-major helpers build
 * reference rotations, and Camera320 supplies the camera that many of the tests share. Poses go in
 * as Euler angles, text or a first-person pose and are read back as angles, pixels, rays or GL
 * matrices. Two conventions meet here: the record holds the transposed XYZ product, while
 * EulerToRotationMatrix gives ZYX untransposed. The tests that draw or read back GL state need a
 * context and are skipped without one.
 */
#include "geometry/Geometry/FptProjectionMatrix.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "geometry/Geometry/vuRotation.h"
#include "tests/geometry/Geometry/vuGLTestContext.h"
#include "vuTestCamera.h"

namespace {


// The three helpers write right-handed rotations row by row, so element (r, c) is m[3 * r + c].
// They are the reference for both Euler conventions, so a sign changed here would shift the
// expected values of both.
void Rx(double a, double m[9]) {
  const double r[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}
void Ry(double a, double m[9]) {
  const double r[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}
void Rz(double a, double m[9]) {
  const double r[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}
// out must be a different array from a and b: entries are stored while later ones still have to be
// read from the inputs.
void Mul(const double a[9], const double b[9], double out[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

TEST(FptProjectionMatrix, EulerFormIsTheTransposedXYZProduct) {
  const double ax = 0.3, ay = -0.6, az = 1.1;
  double x[9], y[9], z[9], xy[9], xyz[9];
  Rx(ax, x);
  Ry(ay, y);
  Rz(az, z);
  Mul(x, y, xy);
  Mul(xy, z, xyz);
  FptProjectionMatrix p;
  p.SetPoseEuler(1, 2, 3, ax, ay, az);
  // The swapped index is the transpose: R[1] is compared with xyz[3], for example. Comparing equal
  // indices would test the inverse rotation.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.R[3 * r + c], xyz[3 * c + r], 1e-15);
  EXPECT_EQ(p.T[2], 3.0);

  double X, Y, Z, a, b, c;
  p.GetPositionEuler(X, Y, Z, a, b, c);
  EXPECT_EQ(X, 1.0);
  EXPECT_NEAR(a, ax, 1e-14);
  EXPECT_NEAR(b, ay, 1e-14);
  EXPECT_NEAR(c, az, 1e-14);

  // The output pose puts the three angles first and the translation after them, so out[5] is T[2],
  // here 3.
  float out[6];
  p.GetOutputPose(out);
  EXPECT_FLOAT_EQ(out[0], float(ax));
  EXPECT_FLOAT_EQ(out[2], float(az));
  EXPECT_FLOAT_EQ(out[5], 3.0f);
}

// At ay = +/-pi/2 the x and z turns share one axis, so only their sum or difference is fixed. With
// az reported as 0, ax must carry both: 0.4 + 0.25 = 0.65 at +pi/2 and 0.4 - 0.25 = 0.15 at -pi/2.
// The angles therefore differ from those set, and the test compares the rebuilt matrices instead.
TEST(FptProjectionMatrix, SingularPosePutsTheTurnIntoAx) {
  for (double ay : {M_PI / 2, -M_PI / 2}) {
    FptProjectionMatrix p;
    p.SetPoseEuler(0, 0, 0, 0.4, ay, 0.25);
    double x, y, z, a, b, c;
    p.GetPositionEuler(x, y, z, a, b, c);
    EXPECT_EQ(c, 0.0);
    EXPECT_DOUBLE_EQ(b, ay);
    FptProjectionMatrix q;
    q.SetPoseEuler(0, 0, 0, a, b, c);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(q.R[i], p.R[i], 1e-12) << "ay " << ay;
  }
}

TEST(FptProjectionMatrix, ProjectionAndCameraCentre) {
  FptProjectionMatrix p;
  for (double v : p.R) EXPECT_EQ(v, 0.0);  // zero until a pose is set
  EXPECT_EQ(p.nearPlane, 0.1);
  EXPECT_EQ(p.farPlane, 800.0);
  p.fx = 500;
  p.fy = 480;
  p.cx = 160;
  p.cy = 120;
  p.ResetRotation();
  // The object origin now lies on the optical axis at depth 5, so it must project exactly onto
  // (cx, cy), whatever the focal lengths.
  p.SetPosition(0, 0, 5);
  double u, v;
  p.Project(u, v, 0, 0, 0);
  EXPECT_EQ(u, 160.0);
  EXPECT_EQ(v, 120.0);

  p.SetPoseEuler(0.5, -0.2, 4, 0.2, 0.1, -0.3);
  p.UpdateCameraCenter();
  // The centre maps to the camera origin.
  for (int i = 0; i < 3; ++i) {
    // This is R C + T for one row. It vanishes when C = -R^T T, which is what UpdateCameraCenter
    // has to leave in C for the current pose.
    const double xc = p.R[3 * i] * p.C[0] + p.R[3 * i + 1] * p.C[1] + p.R[3 * i + 2] * p.C[2] + p.T[i];
    EXPECT_NEAR(xc, 0.0, 1e-15);
  }

  FptProjectionMatrix q;
  q.CopyPose(p);
  // The turn adds to the third angle, -0.3 + 0.1 = -0.2, and leaves the first at 0.2.
  q.RotateZ(0.1);
  double a[3], t[3];
  q.GetEuler(a, t);
  EXPECT_NEAR(a[2], -0.2, 1e-14);
  EXPECT_NEAR(a[0], 0.2, 1e-14);
  EXPECT_EQ(t[2], 4.0);

  double m[16], angles[3], trans[3];
  const double in[3] = {0.1, 0.2, 0.3}, tin[3] = {4, 5, 6};
  FptProjectionMatrix::EulerToPoseMatrix(in, tin, m);
  FptProjectionMatrix::PoseMatrixToEuler(m, angles, trans);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(angles[i], in[i], 1e-15);
    EXPECT_EQ(trans[i], tin[i]);
  }
  EXPECT_EQ(m[15], 1.0);
}

TEST(EulerToRotationMatrix, IsZYXAndRoundTrips) {
  const float phi = 0.3f, theta = -0.4f, psi = 1.2f;
  double R[9], x[9], y[9], z[9], zy[9], zyx[9];
  EulerToRotationMatrix(phi, theta, psi, R);
  Rx(phi, x);
  Ry(theta, y);
  Rz(psi, z);
  // The order is z, then y, then x, with no transpose in the comparison below, unlike the record's
  // own Euler form.
  Mul(z, y, zy);
  Mul(zy, x, zyx);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], zyx[i], 1e-15);
  double a, b, c;
  RotationMatrixToEuler(R, a, b, c);
  EXPECT_NEAR(a, phi, 1e-7);
  EXPECT_NEAR(b, theta, 1e-7);
  EXPECT_NEAR(c, psi, 1e-7);

  EulerToRotationMatrix(0.0f, -1.5707964f, 0.5f, R);  // r6 = 1
  RotationMatrixToEuler(R, a, b, c);
  EXPECT_EQ(a, 0.0);
  EXPECT_DOUBLE_EQ(b, -M_PI / 2);
  EXPECT_NEAR(c, 0.5, 1e-6);  // not 0.5 - pi
}

TEST(EulerToRotationMatrix, PolesRebuildTheSameRotation) {
  // At theta = -/+pi/2 phi is folded into psi (psi + phi, psi - phi); the angles
  // found must give back the rotation they came from.
  struct Case {
    float phi, theta, psi;
    // psi after phi has been folded in: the second case gives 0.5 + 0.3 = 0.8 at the negative
    // pole, the fourth 0.5 - 0.3 = 0.2 at the positive one.
    double expectedPsi;
  } cases[] = {{0.0f, -1.5707964f, 0.5f, 0.5},   {0.3f, -1.5707964f, 0.5f, 0.8},
               {0.0f, 1.5707964f, -2.0f, -2.0},  {0.3f, 1.5707964f, 0.5f, 0.2},
               {-0.4f, -1.5707964f, 2.9f, 2.5}};
  for (const Case& k : cases) {
    double R[9], back[9], a, b, c;
    EulerToRotationMatrix(k.phi, k.theta, k.psi, R);
    RotationMatrixToEuler(R, a, b, c);
    EXPECT_EQ(a, 0.0);
    // The float theta is only close to pi/2, yet the pole branch must return the double value of
    // +/-pi/2 with the right sign.
    EXPECT_DOUBLE_EQ(b, k.theta < 0 ? -M_PI / 2 : M_PI / 2);
    EXPECT_NEAR(c, k.expectedPsi, 1e-6) << k.phi << " " << k.theta << " " << k.psi;
    EulerToRotationMatrix(float(a), float(b), float(c), back);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], R[i], 1e-6) << "element " << i;
  }
}

vusCameraParameters Camera320() {
  // The focal lengths differ and the principal point is one pixel off the centre (160, 120) on
  // each axis, so swapped axes or an assumed central point change the results.
  return vuTest::Pinhole(320, 240, 400, 410, 161, 119);
}

TEST(FptProjectionMatrix, CameraAndImageSize) {
  FptProjectionMatrix p;
  p.SetCamera(Camera320());
  EXPECT_EQ(p.cx, 161.0);
  EXPECT_EQ(p.fy0, 410.0);
  EXPECT_EQ(p.width0, 320);
  p.ResetRotation();
  p.SetPosition(0, 0, 5);
  double u, v;
  p.Project(u, v, 0, 0, 0);
  EXPECT_EQ(u, 161.0);
  EXPECT_EQ(v, 119.0);

  // Twice the calibrated size doubles the current values: cx 161 becomes 322 and fy 410 becomes
  // 820. The fields ending in 0 keep the calibration.
  const vusCameraParameterSet& current = p.SetImageSize(640, 480);
  EXPECT_EQ(current.width, 640);
  EXPECT_EQ(p.cx, 322.0);
  EXPECT_EQ(p.cy, 238.0);
  EXPECT_EQ(p.fx, 800.0);
  EXPECT_EQ(p.fy, 820.0);
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  // The values as set stay.
  EXPECT_EQ(p.cx0, 161.0);
  EXPECT_EQ(p.fx0, 400.0);
  EXPECT_EQ(p.width0, 320);
  EXPECT_EQ(p.height0, 240);
  // Rescaling goes from the values as set, not from the last size.
  p.SetImageSize(160, 120);
  EXPECT_EQ(p.fx, 200.0);

  // A copy takes both parameter sets: the current one at width 160 and the calibrated one still at
  // 320.
  FptProjectionMatrix copy(p);
  EXPECT_EQ(copy.GetCurrentCamera().width, 160);
  EXPECT_EQ(copy.camera.calibrated.width, 320);

  vusCameraParameterSet other = Camera320().current;
  other.fx = 1000;
  // A camera set from a record replaces the calibration as well as the current values, so fx and
  // fx0 both become 1000.
  copy.SetCameraFromRecord(other);
  EXPECT_EQ(copy.fx, 1000.0);
  EXPECT_EQ(copy.fx0, 1000.0);
}

TEST(FptProjectionMatrix, GLMatricesMatchTheClosedForm) {
  FptProjectionMatrix p;
  p.SetCamera(Camera320());
  p.SetPoseEuler(0.3, -0.2, 7, 0.1, -0.4, 0.7);
  p.nearPlane = 1.0;
  p.farPlane = 100.0;
  double mv[16], pr[16];
  p.GetGLMatrices(mv, pr);
  const double w = 320, h = 240, n = 1, f = 100;
  // Written row by row, while the GL array is column-major, hence pr[4 * c + r] below. The second
  // row is negated because image rows grow downwards. The last row makes clip w equal to camera z,
  // so the camera looks along +z. With n = 1 and f = 100, z = 1 gives (101 - 200) / 99 = -1 and z
  // = 100 gives 9900 / 99 / 100 = 1.
  const double rows[4][4] = {{2 * 400 / w, 0, 2 * 161 / w - 1, 0},
                             {0, -2 * 410 / h, 1 - 2 * 119 / h, 0},
                             {0, 0, (f + n) / (f - n), -2 * f * n / (f - n)},
                             {0, 0, 1, 0}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(pr[4 * c + r], rows[r][c], 1e-12) << r << "," << c;

  // The model-view maps an object point like R X + T.
  const double X[3] = {0.4, -1.2, 2.5};
  for (int r = 0; r < 3; ++r) {
    const double gl = mv[r] * X[0] + mv[4 + r] * X[1] + mv[8 + r] * X[2] + mv[12 + r];
    const double rec = p.R[3 * r] * X[0] + p.R[3 * r + 1] * X[1] + p.R[3 * r + 2] * X[2] + p.T[r];
    EXPECT_NEAR(gl, rec, 1e-12);
  }
  // Projected through both, a point lands on the pixel Project gives.
  double clip[4];
  double eye[4];
  for (int r = 0; r < 4; ++r)
    eye[r] = mv[r] * X[0] + mv[4 + r] * X[1] + mv[8 + r] * X[2] + mv[12 + r];
  for (int r = 0; r < 4; ++r)
    clip[r] = pr[r] * eye[0] + pr[4 + r] * eye[1] + pr[8 + r] * eye[2] + pr[12 + r] * eye[3];
  double u, v;
  p.Project(u, v, X[0], X[1], X[2]);
  // Device coordinates -1..1 are mapped to pixels, with y flipped. A point on the optical axis has
  // device x = 2 * 161 / 320 - 1 = 0.00625, and 1.00625 * 160 = 161 is cx again.
  EXPECT_NEAR((clip[0] / clip[3] + 1) * w / 2, u, 1e-9);
  EXPECT_NEAR((1 - clip[1] / clip[3]) * h / 2, v, 1e-9);
  EXPECT_GT(clip[3], 0.0);
}

// Device depth (clip z / clip w) of a point straight ahead at camera depth z.
double DeviceDepth(const FptProjectionMatrix& p, double z) {
  // GetGLMatrices fills both arrays, but just the projection is used, so the record's pose has no
  // effect on the result.
  double mv[16], pr[16];
  p.GetGLMatrices(mv, pr);
  const double eye[4] = {0.0, 0.0, z, 1.0};  // identity pose: object = camera coordinates
  double clipZ = 0.0, clipW = 0.0;
  for (int c = 0; c < 4; ++c) {
    clipZ += pr[4 * c + 2] * eye[c];
    clipW += pr[4 * c + 3] * eye[c];
  }
  // clipW equals z because of the projection's last row, so z must not be zero.
  return clipZ / clipW;
}

TEST(FptProjectionMatrix, DepthRunsFromTheNearPlaneToTheFarPlane) {
  FptProjectionMatrix p;
  p.SetCamera(Camera320());
  p.ResetRotation();
  p.ResetTranslation();
  struct Case {
    double nearPlane, farPlane, z, depth;  // depth: the expected device depth (side 0), or
    int side;                              // -1 / +1: clipped in front / behind; -2: inside
  } cases[] = {
      {0.1, 800, 0.1, -1, 0},  {0.1, 800, 800, 1, 0},   {0.1, 800, 0.5, 0, -2},
      {0.1, 800, 0.09, 0, -1}, {0.1, 800, 801, 0, 1},   {0.1, 800, 5000, 0, 1},
      {2, 50, 2, -1, 0},       {2, 50, 50, 1, 0},       {2, 50, 1.5, 0, -1},
      {2, 50, 60, 0, 1},       {2, 50, 26, 0, -2},
      // Planes that cannot be used give way to the defaults (0.1, 800).
      {0, 800, 0.1, -1, 0},    {5, 5, 800, 1, 0},       {10, 1, 0.1, -1, 0},
  };
  for (const Case& c : cases) {
    // The planes are plain fields that the next GetGLMatrices call picks up. Both are set for each
    // case because the same record serves them all.
    p.nearPlane = c.nearPlane;
    p.farPlane = c.farPlane;
    const double depth = DeviceDepth(p, c.z);
    const std::string where = std::to_string(c.nearPlane) + ".." + std::to_string(c.farPlane) +
                              " at " + std::to_string(c.z);
    // A point at a plane is compared with a tolerance, one outside by a bare inequality. At 801
    // with planes 0.1 and 800 the depth is only about 1.0000003, so a tolerance there would hide
    // the clipping. For planes 2 and 50, z = 26 gives 52/48 - 200/(48 * 26), about 0.92.
    switch (c.side) {
      case 0: EXPECT_NEAR(depth, c.depth, 1e-9) << where; break;
      case -1: EXPECT_LT(depth, -1.0) << where; break;
      case 1: EXPECT_GT(depth, 1.0) << where; break;
      default: EXPECT_TRUE(depth > -1.0 && depth < 1.0) << where; break;
    }
  }
  // Nearer points stay in front all the way.
  p.nearPlane = 0.1;
  p.farPlane = 800;
  // Depth varies with -1/z: with these planes it is already about 0 at z = 0.2, so half the range
  // is used up there. The strict comparison shows that far points still differ. The last pair is
  // 409.6 and 614.4, both inside the planes.
  for (double z = 0.2; z < 800; z *= 2) EXPECT_LT(DeviceDepth(p, z), DeviceDepth(p, z * 1.5)) << z;
}

// A square straight ahead at camera depth z, as OpenGL draws it with the
// record's matrices: drawn only between the planes.
TEST(FptProjectionMatrix, OpenGLDrawsOnlyBetweenThePlanes) {
  vuGLTestContext gl(320, 240);
  if (!gl.Ok()) GTEST_SKIP() << gl.Error();
  FptProjectionMatrix p;
  p.SetCamera(Camera320());
  p.ResetRotation();
  p.ResetTranslation();
  const struct {
    double z;
    bool drawn;
  } cases[] = {{0.05, false}, {0.5, true}, {700, true}, {900, false}};
  for (const auto& c : cases) {
    glViewport(0, 0, 320, 240);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    p.LoadGLProjection(320, 240, 0.1, 800);
    p.LoadGLModelView();
    // The size grows with depth, so the square covers the same pixels in each case: 400 * 0.1 = 40
    // to either side and 41 up and down. Only the planes can then decide whether the tested pixel
    // is white.
    const double half = c.z * 0.1;  // a few dozen pixels around the principal point
    glColor3ub(255, 255, 255);
    glBegin(GL_QUADS);
    glVertex3d(-half, -half, c.z);
    glVertex3d(half, -half, c.z);
    glVertex3d(half, half, c.z);
    glVertex3d(-half, half, c.z);
    glEnd();
    glFinish();
    gl.Read();
    const int u = static_cast<int>(p.cx), v = static_cast<int>(p.cy);
    EXPECT_EQ(c.drawn, gl.IsColour(u, v, 255, 255, 255)) << "z " << c.z;
  }
}

TEST(FptProjectionMatrix, LoadGLProjectionKeepsThePlanes) {
  vuGLTestContext gl(64, 64);
  if (!gl.Ok()) GTEST_SKIP() << gl.Error();
  FptProjectionMatrix p;
  p.SetCamera(Camera320());
  p.ResetRotation();
  // The planes passed in are also stored in the record. GetGLMatrices below relies on that to
  // rebuild the same projection that was loaded.
  p.LoadGLProjection(320, 240, 2.0, 50.0);
  EXPECT_EQ(p.nearPlane, 2.0);
  EXPECT_EQ(p.farPlane, 50.0);
  float loaded[16];
  glGetFloatv(GL_PROJECTION_MATRIX, loaded);
  double mv[16], pr[16];
  p.GetGLMatrices(mv, pr);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(loaded[i], static_cast<float>(pr[i])) << i;
  p.LoadGLModelView();
  glGetFloatv(GL_MODELVIEW_MATRIX, loaded);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(loaded[i], static_cast<float>(mv[i])) << i;
}

TEST(FptProjectionMatrix, ViewRayAtThePrincipalPointIsTheOpticalAxis) {
  FptProjectionMatrix p;
  p.SetCamera(Camera320());
  p.SetPoseEuler(0.5, -1, 9, 0.2, 0.3, -0.1);
  p.UpdateCameraCenter();
  double origin[3], direction[3];
  p.GetViewRay(origin, direction, p.cx, p.cy);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(origin[i], p.C[i], 1e-9);
    // The third row of R is the camera's z axis. Matching it to 1e-12 also requires the direction
    // to have unit length.
    EXPECT_NEAR(direction[i], p.R[6 + i], 1e-12);  // camera z in object coordinates
  }
  // A singular camera writes nothing.
  FptProjectionMatrix zero;
  // 42 is a marker: the new record has an all-zero R, so no ray can be solved and origin must keep
  // its old value.
  origin[0] = 42;
  zero.GetViewRay(origin, direction, 0, 0);
  EXPECT_EQ(origin[0], 42.0);
}

TEST(FptProjectionMatrix, PoseTextRoundTrips) {
  FptProjectionMatrix p;
  p.SetPoseEuler(1.25, -3.5, 12, 0.3, -0.2, 0.9);
  p.UpdateCameraCenter();
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  p.WritePoseText(file, "front");
  std::rewind(file);
  FptProjectionMatrix q;
  ASSERT_TRUE(q.ReadPoseText(file));
  std::fclose(file);
  EXPECT_EQ(q.name, "front");
  // The values pass through decimal text, so they are compared to 1e-6 and not for equality.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(q.R[i], p.R[i], 1e-6);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(q.T[i], p.T[i], 1e-6);
    EXPECT_NEAR(q.C[i], p.C[i], 1e-6);
  }

  struct Case {
    const char* text;
    // After the name and the leading integers come the centre, nine rotation values and the
    // translation, so T[0] is 4. The next case has one integer fewer and must be read too.
    bool ok;
  } cases[] = {{"n 0 -1 1 2 3 1 0 0 0 1 0 0 0 1 4 5 6", true},
               {"n -1 1 2 3 1 0 0 0 1 0 0 0 1 4 5 6", true},
               {"n 0 -1 1 2 3 1 0 0 0 1 0 0 0 1 4 5", false},
               {"n 0 -1 1 2 x 1 0 0 0 1 0 0 0 1 4 5 6", false},
               {"", false}};
  for (const Case& c : cases) {
    FILE* f = std::tmpfile();
    std::fputs(c.text, f);
    std::rewind(f);
    FptProjectionMatrix r;
    // The marker 99 shows that a failed read leaves the pose untouched, even when it stops at the
    // last number.
    r.T[0] = 99;
    EXPECT_EQ(r.ReadPoseText(f), c.ok) << c.text;
    EXPECT_EQ(r.T[0], c.ok ? 4.0 : 99.0) << c.text;
    std::fclose(f);
  }
  // An over-long name is cut at the buffer, never overruns it.
  FILE* f = std::tmpfile();
  std::fputs((std::string(600, 'a') + " 0 -1 1 2 3 1 0 0 0 1 0 0 0 1 4 5 6").c_str(), f);
  std::rewind(f);
  FptProjectionMatrix r;
  // The read fails because the letters left over from the cut name stand where a number is
  // expected.
  EXPECT_FALSE(r.ReadPoseText(f));
  std::fclose(f);

  FptProjectionMatrix line;
  // This form has no name or integers, just 15 numbers: centre, rotation, translation. With 14 it
  // is refused.
  EXPECT_TRUE(line.ParsePoseLine("1 2 3 1 0 0 0 1 0 0 0 1 4 5 6"));
  EXPECT_EQ(line.C[2], 3.0);
  EXPECT_EQ(line.T[2], 6.0);
  EXPECT_FALSE(line.ParsePoseLine("1 2 3 1 0 0 0 1 0 0 0 1 4 5"));
}

TEST(FptProjectionMatrix, InverseAndFirstPersonPose) {
  double m[16], inv[16], product[16];
  const double angles[3] = {0.2, -0.5, 1.0}, t[3] = {1, 2, 3};
  FptProjectionMatrix::EulerToPoseMatrix(angles, t, m);
  m[3] += 0.5;  // not rigid any more
  ASSERT_EQ(Matrix4dInverse(inv, m), 1);
  MatrixMultiplyd(product, m, inv, 4, 4, 4);
  // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 identity.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-12);
  // The second row is twice the first, so the determinant is zero. The inverse must return 0 and
  // leave its output alone, which the 7 stored in inv[0] shows.
  const double singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
  inv[0] = 7;
  EXPECT_EQ(Matrix4dInverse(inv, singular), 0);
  EXPECT_EQ(inv[0], 7.0);

  // The first-person pose stored is read back as the inverse pose.
  FptProjectionMatrix p;
  const double fps[6] = {0.5, -1.5, 4, 0.1, 0.2, -0.3};
  ASSERT_EQ(p.SetFpsPose(fps), 1);
  double back[6];
  p.GetInversePoseEuler(back);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], fps[i], 1e-12) << i;

  float out[6];
  p.GetOutputPose(out);
  // The output pose reports the stored translation, which belongs to the inverse of the
  // first-person pose passed in.
  EXPECT_FLOAT_EQ(out[3], static_cast<float>(p.T[0]));
}

}  // namespace
