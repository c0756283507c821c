#pragma once
// Parameters a planar textured-target detector and its recogniser are built
// from, one record per keyframe (the keyframe description owns it). Filled by
// the auto-initialisation file or the keyframe's PLANAR_DETECTOR section.

#include <cstdint>
#include <string>

/// PLANAR_DETECTOR Method values.
enum : int32_t {
  VU_PLANAR_USE_IMAGE_FROM_KEYFRAME = 0,
  VU_PLANAR_USE_ONLY_KEYFRAME = 1,
  VU_PLANAR_USE_ONLY_IMAGE = 2,
};

/// Base of the detector parameter records, deleted through it.
class vucDetecParams {
 public:
  virtual ~vucDetecParams() = default;
};

/// Defaults of max_theta and max_phi: the floats one step below 2 pi and one
/// step above pi (the ranges of the training views' angles).
constexpr float VU_PLANAR_MAX_THETA = 6.283185f;
constexpr float VU_PLANAR_MAX_PHI = 3.141593f;

class vucPlanarDetectorParams : public vucDetecParams {
 public:
  /// Field by field, reals exactly, texts by content.
  bool operator==(const vucPlanarDetectorParams& other) const;
  bool operator!=(const vucPlanarDetectorParams& other) const { return !(*this == other); }

  bool IsAutoInitKeyframe = false;
  bool use_debug_keyframe = false;
  bool shareable = true;
  int32_t Method = VU_PLANAR_USE_ONLY_KEYFRAME;
  double orientationAngleLimit = -1.0;
  double projectedAreaRatioLimit = -1.0;
  uint32_t ModelImageWidth = 320;
  std::string ImageName;
  std::string Keyframe;
  float match_score_threshold = 0.03f;
  int32_t max_ransac_iterations = 800;
  float ransac_dist_threshold = 5.0f;
  uint32_t ransac_stop_support = 50;
  uint32_t min_support_affine = 10;
  uint32_t min_support_homography = 10;
  uint32_t nb_iter_estimate_homography = 2;
  float non_linear_refine_threshold = 4.0f;
  double min_view_rate = 0.1;
  int32_t views_number = 100;
  bool use_bins_when_creating_model = true;
  bool use_bins_when_detecting_pts = true;
  int32_t noise_level = 20;
  bool use_random_background = false;
  float min_theta = 0.0f;
  float max_theta = VU_PLANAR_MAX_THETA;
  float min_phi = 0.0f;
  float max_phi = VU_PLANAR_MAX_PHI;
  float min_scale1 = 0.5f;
  float max_scale1 = 1.5f;
  float min_scale2 = 0.5f;
  float max_scale2 = 1.5f;
  bool use_orientation_correction = true;
  int32_t sample_number_for_refining = 1000;
  int32_t max_keypoint_number = 400;
  int32_t patch_size = 32;
  int32_t yape_radius = 3;
  int32_t tree_number = 16;
  int32_t level_number_gausspyr = 3;
  std::string objectName;
  bool unboundFlag = false;  ///< set by no configuration key
};
