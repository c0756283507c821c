#include "recognition/Input/FaceTracking/vuFaceOpenCV.h"

#include <cmath>

#include "geometry/Geometry/FptProjectionMatrix.h"

namespace {

// Stability limits of the cascade engines, pixels: position, then size.
constexpr int32_t kStablePosition = 19;
constexpr int32_t kStableSize = 39;

// Angle between the optical axis and the line of sight in one plane.
double SightAngle(double offset, double depth) {
  const double length = std::sqrt(offset * offset + depth * depth);
  return length > 0.0 ? std::acos(depth / length) : 0.0;
}

}  // namespace

bool vucFaceOpenCV::DetectLandmarks(const IplImage* frame, vucFaceExcludedList& excluded) {
  return DetectFace(frame, excluded);
}

void vucFaceOpenCV::ComputeHeadPose(FptProjectionMatrix& projection) const {
  const double W = projection.width, H = projection.height;
  double fx = projection.fx, fy = projection.fy, cx = projection.cx, cy = projection.cy;
  switch (m_rotationCode) {
    case 1:
      fx = projection.fy;
      fy = projection.fx;
      cx = H - projection.cy;
      cy = projection.cx;
      break;
    case 2:
      cx = W - projection.cx;
      cy = H - projection.cy;
      break;
    case 3:
      fx = projection.fy;
      fy = projection.fx;
      cx = projection.cy;
      cy = W - projection.cx;
      break;
    default:
      break;
  }
  const vusFaceRect& f = m_face;
  const double Z = f.width > 0 ? fy * m_realFaceWidth / f.width : 0.0;
  const double X = fx != 0.0 ? Z * (f.x + f.width / 2.0 - cx) / fx : 0.0;
  const double Y = fy != 0.0 ? Z * (f.y + f.height / 2.0 - cy) / fy : 0.0;

  double yaw = 0.0, pitch = 0.0;
  if (m_orientationMode == 0 || m_orientationMode == 1) {
    yaw = SightAngle(X, Z);
    pitch = SightAngle(Y, Z);
  } else if (m_orientationMode == 2) {
    pitch = m_fixedPitch * M_PI / 180.0;
  }

  const double v = m_verticalAdjustment;
  double t[3] = {X, Y - v, Z};
  double alpha[3] = {0.0, 0.0, 0.0};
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
  return UpdateStability(kStablePosition, kStableSize);
}
