#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuRotation.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/KeyframeRenders/vuKfRenderPlaneCPU.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePoint.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kCameraRatioTolerance = 0.0001;
constexpr float kPi = 3.14159265358979f;

/// |a / b - ratio| within the tolerance (a zero b never matches).
bool RatioMatches(double a, double b, double ratio) {
  return b != 0.0 && std::fabs(a / b - ratio) <= kCameraRatioTolerance;
}

}  // namespace

// ---------------------------------------------------------------------------
// Selection

void vucRUD_KeyframeSelection::SelectNearest(const std::vector<vusRUD_KeyframeView>& keyframes,
                                             const double centre[3]) {
  bestOther = bestOffline = -1;
  if (keyframes.size() == 1) {
    selected = 0;
    return;
  }
  double dOther = 2147483647.0, dOffline = 2147483647.0;
  for (size_t k = 0; k < keyframes.size(); ++k) {
    const vusRUD_KeyframeView& keyframe = keyframes[k];
    if (!keyframe.active) continue;
    const int32_t i = static_cast<int32_t>(k);
    double d = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
      double delta = keyframe.centre[axis] - centre[axis];
      d += delta * delta;
    }
    const double bias = i == selected ? m_switchBias : 0.0;
    // The stored distance is the unbiased one.
    if (keyframe.kind == VU_KEYFRAME_OFFLINE) {
      if (d - bias < dOffline) {
        bestOffline = i;
        dOffline = d;
      }
    } else if (d - bias < dOther) {
      bestOther = i;
      dOther = d;
    }
  }
  selected = bestOther >= 0 && dOther < dOffline ? bestOther : bestOffline;
}

void vucRUD_KeyframeSelection::Removed(int32_t index) {
  for (int32_t* kept : {&selected, &previousSelected, &bestOther, &bestOffline, &autoInitIndex}) {
    if (*kept == index)
      *kept = -1;
    else if (*kept > index)
      --*kept;
  }
}

void vucRUD_KeyframeSelection::Clear() {
  selected = previousSelected = bestOther = bestOffline = autoInitIndex = -1;
}

// ---------------------------------------------------------------------------
// Online keyframes

void vucRUD_OnlineKeyframeRule::Configure(const std::string& mode, int32_t creationThreshold,
                                          double angleDegrees, int32_t distance) {
  m_mode = mode == ModeRotation ? Mode::Rotation
                                : mode == ModeInliers ? Mode::Inliers : Mode::None;
  m_creationThreshold = creationThreshold;
  m_creationAngle = angleDegrees * kDegreesToRadians;
  m_creationDistance = distance;
  m_justCreated = false;
}

void vucRUD_OnlineKeyframeRule::SetReference(const FptProjectionMatrix& keyframePose) {
  double angles[3], translation[3];
  keyframePose.GetEuler(angles, translation);
  m_refZ = translation[2];
  m_refAngle0 = std::fabs(angles[0]);
  m_refAngle1 = angles[1];
  m_refAngle2 = std::fabs(angles[2]);
}

bool vucRUD_OnlineKeyframeRule::IsDue(int32_t inliers, const FptProjectionMatrix& pose) const {
  if (m_mode == Mode::Inliers) return inliers < m_creationThreshold;
  // The moves away from the reference are kept apart from it, so that the
  // reference holds until the next keyframe step resets it.
  double angles[3], translation[3];
  pose.GetEuler(angles, translation);
  double dz = std::fabs(translation[2] - m_refZ);
  double d0 = std::fabs(std::fabs(angles[0]) - m_refAngle0);
  double d1 = std::fabs(angles[1] - m_refAngle1);
  return inliers > m_creationThreshold &&
         (dz > m_creationDistance || d0 > m_creationAngle || d1 > m_creationAngle);
}

bool vucRUD_OnlineKeyframeRule::Decide(int32_t inliers, const FptProjectionMatrix& currentPose,
                                       int32_t poseSteps, bool previousOnlyBefore) {
  if (m_mode == Mode::None) return false;
  if (!IsDue(inliers, currentPose)) {
    m_justCreated = false;
    return false;
  }
  if (m_justCreated || poseSteps < MinPoseSteps) {
    m_justCreated = false;
    return false;
  }
  if (previousOnlyBefore) return false;
  m_justCreated = true;
  return true;
}

// ---------------------------------------------------------------------------
// Fitting keyframe descriptions to the tracking camera

bool KeyframeCameraMatches(const vusCameraParameterSet& c1, const vusCameraParameterSet& c0) {
  if (c0.width == 0 || c0.height == 0) return false;
  double sx = static_cast<double>(c1.width) / c0.width;
  double sy = static_cast<double>(c1.height) / c0.height;
  return RatioMatches(c1.px, c0.px, sx) && RatioMatches(c1.fx, c0.fx, sx) &&
         RatioMatches(c1.py, c0.py, sy) && RatioMatches(c1.fy, c0.fy, sy);
}

bool FitKeyframeToCamera(vusKeyframeDesc& copy, const vusKeyframeDesc& described,
                         double planeWidth, double planeHeight) {
  const IplImage* image = described.GetImage();
  const vusCameraParameterSet& c0 = described.camera;
  const vusCameraParameterSet& c1 = copy.camera;
  if (!image || c1.width <= 0 || c1.height <= 0) return false;

  // Width in pixels of the plane seen face on from the description's distance.
  double w = 0.0;
  if (!KeyframeCameraMatches(c1, c0)) {
    double facing[9];
    EulerToRotationMatrix(kPi, 0.0f, kPi, facing);
    FptProjectionMatrix projection;
    projection.fx = c0.fx;
    projection.fy = c0.fy;
    projection.cx = c0.px;
    projection.cy = c0.py;
    projection.SetPose(facing, described.translation);
    double maxX = 0.0, minX = 10000.0;
    for (int corner = 0; corner < 4; ++corner) {
      double u, v;
      projection.Project(u, v, (corner & 1 ? 0.5 : -0.5) * planeWidth,
                         (corner & 2 ? 0.5 : -0.5) * planeHeight, 0.0);
      maxX = std::max(maxX, u);
      minX = std::min(minX, u);
    }
    w = maxX - std::fabs(minX);
  }

  double f = (c1.fx + c1.fy) / 2.0;
  if (w <= 0.0 || f <= 0.0 || planeWidth <= 0.0 || planeHeight <= 0.0) {
    // Same camera at another size (or nothing to render with): resize.
    vuRUD_OwnedImage resized(
        cvCreateImage(cvSize(c1.width, c1.height), image->depth, image->nChannels));
    cv::Mat target = cv::cvarrToMat(resized.get());
    cv::resize(cv::cvarrToMat(image), target, target.size(), 0, 0, cv::INTER_LINEAR);
    copy.SetImage(resized.get());
    return true;
  }

  double K = f * planeWidth / w;
  double translation[3] = {K * (c1.width / 2.0 - c1.px) / f, K * (c1.height / 2.0 - c1.py) / f,
                           K};
  vucKfRenderPlaneCPU renderer;
  vusCameraParameters target;
  target.SetCurrent(c1);
  renderer.SetCamera(target);
  renderer.SetOutputSize(c1.width, c1.height);
  renderer.SetKeyframeCameraFromRecord(c0);
  renderer.SetKeyframePose(described.rotation, described.translation);
  renderer.SetPlaneSize(planeWidth, planeHeight);
  renderer.SetKeyframeImage(image);
  renderer.SetPose(described.rotation, translation);
  renderer.Render(true);
  const IplImage* rendered = renderer.GetRenderedImage();
  if (!rendered) return false;
  copy.SetTranslation(translation);
  copy.SetImage(rendered);
  return true;
}
