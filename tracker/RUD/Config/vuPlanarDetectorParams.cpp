/*
 * Decides whether two detector parameter records are the same, which vusKeyframeDesc::Differs
 * relies on to notice a changed keyframe.
 */
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"

// Each field of the class takes part, so a field added to the header must be added here too, or a
// change to it goes unnoticed by Differs. Reals are compared without a tolerance, unlike the pose
// values of the keyframe: a min_view_rate of 0.1 and one of 0.1000001 make the records unequal.
// The comparison stops at the first field that differs, and the order of the fields has no effect
// on the result.
bool vucPlanarDetectorParams::operator==(const vucPlanarDetectorParams& o) const {
  return IsAutoInitKeyframe == o.IsAutoInitKeyframe && use_debug_keyframe == o.use_debug_keyframe &&
         shareable == o.shareable && Method == o.Method &&
         orientationAngleLimit == o.orientationAngleLimit &&
         projectedAreaRatioLimit == o.projectedAreaRatioLimit &&
         ModelImageWidth == o.ModelImageWidth && ImageName == o.ImageName &&
         Keyframe == o.Keyframe && match_score_threshold == o.match_score_threshold &&
         max_ransac_iterations == o.max_ransac_iterations &&
         ransac_dist_threshold == o.ransac_dist_threshold &&
         ransac_stop_support == o.ransac_stop_support &&
         min_support_affine == o.min_support_affine &&
         min_support_homography == o.min_support_homography &&
         nb_iter_estimate_homography == o.nb_iter_estimate_homography &&
         non_linear_refine_threshold == o.non_linear_refine_threshold &&
         min_view_rate == o.min_view_rate && views_number == o.views_number &&
         use_bins_when_creating_model == o.use_bins_when_creating_model &&
         use_bins_when_detecting_pts == o.use_bins_when_detecting_pts &&
         noise_level == o.noise_level && use_random_background == o.use_random_background &&
         min_theta == o.min_theta && max_theta == o.max_theta && min_phi == o.min_phi &&
         max_phi == o.max_phi && min_scale1 == o.min_scale1 && max_scale1 == o.max_scale1 &&
         min_scale2 == o.min_scale2 && max_scale2 == o.max_scale2 &&
         use_orientation_correction == o.use_orientation_correction &&
         sample_number_for_refining == o.sample_number_for_refining &&
         max_keypoint_number == o.max_keypoint_number && patch_size == o.patch_size &&
         yape_radius == o.yape_radius && tree_number == o.tree_number &&
         level_number_gausspyr == o.level_number_gausspyr && objectName == o.objectName &&
         unboundFlag == o.unboundFlag;
}
