#pragma once
// The keyframes of one tracked object and the decisions made over them: which
// keyframe to track against, when the camera has moved far enough from it (or
// the tracking got weak enough) for a new online keyframe, and how a keyframe
// description is fitted to the tracking camera. Tracking thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Config/vuCameraParameters.h"

class FptProjectionMatrix;
struct vusKeyframeDesc;

/// Keyframe kinds.
enum : int32_t {
  VU_KEYFRAME_HANDMADE = 0,  ///< made on request from the current frame
  VU_KEYFRAME_OFFLINE = 1,   ///< loaded from the context or made by auto-initialisation
  VU_KEYFRAME_ONLINE = 2,    ///< made automatically while tracking
};

/// A keyframe as the selection sees it.
struct vusRUD_KeyframeView {
  double centre[3] = {0, 0, 0};  ///< camera centre of its pose, object coordinates
  int32_t kind = VU_KEYFRAME_OFFLINE;
  bool active = true;
};

/// The keyframe indices a keyframes manager keeps (-1: none) and the choice
/// of the keyframe to track against.
class vucRUD_KeyframeSelection {
 public:
  /// Squared-distance units by which the selected keyframe is preferred.
  void SetSwitchBias(int32_t bias) { m_switchBias = bias; }

  /// The active keyframe whose camera centre lies nearest to `centre`, among
  /// the offline ones and among the others; the other kinds' one is taken
  /// when strictly nearer. A single keyframe is selected whatever it is.
  /// Ties keep the earlier keyframe.
  void SelectNearest(const std::vector<vusRUD_KeyframeView>& keyframes, const double centre[3]);
  /// After keyframe `index` left the list: indices above it move down by one,
  /// an index equal to it becomes -1.
  void Removed(int32_t index);
  /// Every index -1.
  void Clear();

  int32_t selected = -1;
  int32_t previousSelected = -1;  ///< selected index of the last tracked frame
  int32_t bestOther = -1;         ///< nearest keyframe of kinds 0 and 2 at the last selection
  int32_t bestOffline = -1;       ///< nearest of kind 1
  int32_t autoInitIndex = -1;

 private:
  int32_t m_switchBias = 0;
};

/// When the keyframe step calls for a new online keyframe (TARGET_TRACKING
/// OnlineKeyframesEnabled and its thresholds).
class vucRUD_OnlineKeyframeRule {
 public:
  static constexpr const char* ModeRotation = "MODE_ROTATION";
  static constexpr const char* ModeInliers = "MODE_INLIERS";
  /// Pose steps since the target was lost before a keyframe may be made.
  static constexpr int32_t MinPoseSteps = 10;

  /// `mode`: "MODE_ROTATION", "MODE_INLIERS", any other text makes none;
  /// `angleDegrees` and `distance` bound the rotation mode's moves.
  void Configure(const std::string& mode, int32_t creationThreshold, double angleDegrees,
                 int32_t distance);
  bool IsEnabled() const { return m_mode != Mode::None; }

  /// Rotation mode: the selected keyframe's pose becomes the reference.
  void SetReference(const FptProjectionMatrix& keyframePose);
  /// After a keyframe step with `inliers` at `currentPose`: true when a
  /// keyframe is to be made now. Never two steps in a row, never before
  /// MinPoseSteps steps, never right after a step that tracked from the
  /// previous frame only (`previousOnlyBefore`).
  bool Decide(int32_t inliers, const FptProjectionMatrix& currentPose, int32_t poseSteps,
              bool previousOnlyBefore);

  bool JustCreated() const { return m_justCreated; }
  double GetCreationAngle() const { return m_creationAngle; }  ///< radians
  double GetReferenceZ() const { return m_refZ; }

 private:
  enum class Mode { None, Rotation, Inliers };
  bool IsDue(int32_t inliers, const FptProjectionMatrix& currentPose) const;

  Mode m_mode = Mode::None;
  int32_t m_creationThreshold = 0;
  double m_creationAngle = 0.0;
  int32_t m_creationDistance = 0;
  double m_refAngle0 = 0.0, m_refAngle1 = 0.0, m_refAngle2 = 0.0, m_refZ = 0.0;
  bool m_justCreated = false;
};

/// True when `camera` is `described` rescaled to its size: the cx and fx
/// ratios within 1e-4 of the width ratio, the cy and fy ratios of the height ratio.
bool KeyframeCameraMatches(const vusCameraParameterSet& camera,
                           const vusCameraParameterSet& described);

/// Fits a planar keyframe taken with `described`'s camera to the tracking
/// camera held by `copy`: a matching camera only resizes the image; another
/// one renders the keyframe anew, moved to the distance at which the plane
/// spans as many pixels as in the description, centred on the image. False
/// (copy unchanged) when `described` has no image.
bool FitKeyframeToCamera(vusKeyframeDesc& copy, const vusKeyframeDesc& described,
                         double planeWidth, double planeHeight);
