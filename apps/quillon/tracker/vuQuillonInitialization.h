#pragma once
// The start pose of quillon's initialisation from a keyframe: the selected
// keyframe's pose corrected by where its matched points were seen in the
// frame (mean point, a random point, the median point, a rotation along the
// dominant direction, or a shift of the sub-image).

#include <vector>

class FptProjectionMatrix;
class vucRUD_FeaturePointTable;
class vucRUD_SubImage;

/// Start-pose corrections (INITIALIZATION InitTranslationMode).
enum vueQuillonInitTranslation : int {
  VU_QINIT_MEAN_POINT = 0,
  VU_QINIT_RANDOM_POINT = 1,
  VU_QINIT_MEDIAN_POINT = 2,
  VU_QINIT_ROTATION = 3,
  VU_QINIT_SUBIMAGE = 4,
};

/// One frame point matched with a keyframe point.
struct vusQuillonInitMatch {
  double u = 0.0, v = 0.0;        ///< frame position
  double keyU = 0.0, keyV = 0.0;  ///< keyframe position
  double X = 0.0, Y = 0.0, Z = 0.0;
  double direction = 0.0;  ///< of the displacement, degrees (the matcher's)
  int index = -1;          ///< of the frame point in its table
};

/// The frame points with a keyframe match (first reference), in table order.
std::vector<vusQuillonInitMatch> CollectInitMatches(const vucRUD_FeaturePointTable& points);

/// Change of the pose's translation x and y that moves the projection of
/// (X, Y, Z) onto (u, v) at the point's depth.
void ComputeTranslationOffset(const FptProjectionMatrix& pose, double u, double v, double X,
                              double Y, double Z, double& dx, double& dy);

/// What a correction works with besides the matches.
struct vusQuillonStartPoseInput {
  int mode = VU_QINIT_MEDIAN_POINT;
  double frameFx = 0.0, frameFy = 0.0;  ///< of the frame pose
  int dominantDirection = 0;             ///< of the last correlation, degrees
  int pointCount = 0;                    ///< frame points the random pick draws from
  vucRUD_SubImage* subImage = nullptr;   ///< mode 4
  int processingWidth = 0, processingHeight = 0;
};

/// `start` becomes the keyframe pose corrected as the mode says. False, start
/// unchanged, when the mode has nothing to go on: no match for modes 0 and 3,
/// a frame focal length of 0 or not a number for mode 3, no match among the
/// points for mode 1 (where picking would never end).
bool ComputeStartPoseCorrection(const vusQuillonStartPoseInput& input,
                                const std::vector<vusQuillonInitMatch>& matches,
                                const FptProjectionMatrix& keyframePose,
                                FptProjectionMatrix& start);

/// Fewest consistent matches for the sub-image shift.
constexpr int kQuillonSubImageMinMatches = 6;
