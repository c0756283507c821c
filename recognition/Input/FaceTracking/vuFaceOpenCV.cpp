/*
 * Places the head from the face rectangle alone. DetectLandmarks leaves the rectangle in m_face;
 * FitMesh then has ComputeHeadPose turn it into a position and angles in the projection, and
 * counts how long the face has kept still. A detection therefore has to come before a fit. The
 * mesh passed in is not touched here.
 */
#include "recognition/Input/FaceTracking/vuFaceOpenCV.h"

#include <cmath>

#include "geometry/Geometry/FptProjectionMatrix.h"

namespace {

// Stability limits of the cascade engines, pixels: position, then size.
constexpr int32_t kOpenCVStablePosition = 19;
constexpr int32_t kOpenCVStableSize = 39;

}  // namespace

bool vucFaceOpenCV::DetectLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) {
  return DetectFace(frame, excluded);
}

void vucFaceOpenCV::ComputeHeadPose(FptProjectionMatrix& projection) const {
  double fx, fy, cx, cy;
  TurnedIntrinsics(projection, fx, fy, cx, cy);
  const vusFaceRect& f = m_face;
  // Pinhole relation: with fy 800, a real width of 150 and a face 200 pixels wide, Z is 600. An
  // empty rectangle gives Z 0, and with it X and Y 0.
  const double Z = f.width > 0 ? fy * m_realFaceWidth / f.width : 0.0;
  const double X = fx != 0.0 ? Z * (f.x + f.width / 2.0 - cx) / fx : 0.0;
  const double Y = fy != 0.0 ? Z * (f.y + f.height / 2.0 - cy) / fy : 0.0;

  double yaw, pitch;
  HeadAngles(X, Y, Z, yaw, pitch);

  const double v = m_verticalAdjustment;
  double t[3] = {X, Y - v, Z};
  double alpha[3] = {0.0, 0.0, 0.0};
  // X and Y belong to the turned image, so position and angles are turned back to the frame: code
  // 1 maps (X, Y) to (Y, -X) and adds a quarter turn. The vertical adjustment is taken off before
  // the turn, along the face's own vertical.
  switch (m_rotationCode) {
    case 0:
      alpha[0] = Y < 0 ? -pitch : pitch;
      alpha[1] = X > 0 ? -yaw : yaw;
      break;
    case 1:
      t[0] = Y - v;
      t[1] = -X;
      alpha[0] = X < 0 ? -yaw : yaw;
      alpha[1] = Y < 0 ? -pitch : pitch;
      alpha[2] = M_PI / 2.0;
      break;
    case 2:
      t[0] = -X;
      t[1] = -(Y - v);
      alpha[0] = Y > 0 ? -pitch : pitch;
      alpha[1] = X < 0 ? -yaw : yaw;
      alpha[2] = M_PI;
      break;
    case 3:
      t[0] = -(Y - v);
      t[1] = X;
      alpha[0] = X > 0 ? -yaw : yaw;
      alpha[1] = Y > 0 ? -pitch : pitch;
      alpha[2] = -M_PI / 2.0;
      break;
    default:
      break;
  }
  // The position passes through single precision, as the pose output does.
  projection.SetPoseEuler(static_cast<float>(t[0]), static_cast<float>(t[1]),
                          static_cast<float>(t[2]), m_baseAngles[0] + alpha[0],
                          m_baseAngles[1] + alpha[1], m_baseAngles[2] + alpha[2]);
}

bool vucFaceOpenCV::FitMesh(FptProjectionMatrix* projection, vucMesh3D* mesh) {
  if (!projection) return false;
  ComputeHeadPose(*projection);
  return UpdateStability(kOpenCVStablePosition, kOpenCVStableSize);
}
