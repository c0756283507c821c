#pragma once
// What the planar textured-rectangle detector computes without its recogniser:
// its parameter record with the fields only its factories write, the names of
// its model images, the camera checks and keyframe adaptation, and the
// conversion of a recogniser pose (in model-image pixels) into a pose of the
// physical plane with the orientation, area and symmetry rules.

#include <cstdint>
#include <memory>
#include <string>

#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/ObjectDetection/vuObjectDetector.h"

namespace cv {
class Mat;
}
struct vusCameraParameterSet;

/// The planar detector's parameter record: the keyframe's PLANAR_DETECTOR
/// values and what the parameter factory adds. unboundFlag is the
/// rectifyObjectNormal flag.
class vucPlanarDetectorRecord : public vucPlanarDetectorParams {
 public:
  vucPlanarDetectorRecord();
  ~vucPlanarDetectorRecord() override;

  bool useGpu = false;
  bool GenerateTranslatedKeyframe = true;
  double planeWidth = 0.0, planeHeight = 0.0;  ///< plane size in object units
  std::unique_ptr<cv::Mat> keyframeImage;      ///< owned copy of the keyframe image
  /// x, y, z and the three Euler angles of the keyframe pose.
  double keyframePose[6] = {0, 0, 0, 0, 0, 0};
};

/// Writes the named parameters the record knows into it, each read in its
/// name's type (one of another type leaves the field as it was); unknown
/// names are ignored.
void ApplyPlanarParameters(vucPlanarDetectorRecord& record, const vusDetectorParameters& parameters);

/// The model image name of a keyframe: its last path component (after the last
/// '\' or '/') followed by "_model.jpg".
std::string PlanarModelName(const std::string& keyframe);
/// folder + '/' + name; no separator for an empty folder or one that ends with
/// one. Backslashes of the folder become '/'.
std::string PlanarJoinPath(const std::string& folder, const std::string& name);

/// Whether the keyframe camera is the tracking camera scaled: fx and cx ratios
/// within 0.0001 of the width ratio, fy and cy ratios of the height ratio.
bool CamerasProportional(const vusCameraParameterSet& keyframe, const vusCameraParameterSet& tracking);

/// The keyframe image as the tracking camera would see the plane head-on, at
/// the keyframe's angles and the same width in pixels; pose: x, y, z and three
/// angles. A proportional camera only resizes. Returns an 8-bit image of the
/// tracking camera's size (grey for a re-rendered plane).
cv::Mat AdaptKeyframeToCamera(const double pose[6], const cv::Mat& image,
                              const vusCameraParameterSet& keyframeCamera, double planeWidth,
                              double planeHeight, const vusCameraParameterSet& trackingCamera,
                              double newPose[6]);

/// Cells of the plane mesh along one side: trunc(0.4 size) clamped to 2..10.
int PlanarMeshCells(double size);

/// The rules of a planar pose.
struct vusPlanarPoseRules {
  double orientationAngleLimit = -1.0;    ///< degrees; 0 or below: off
  double projectedAreaRatioLimit = -1.0;  ///< of the render image; 0 or below: off
  bool rectify = false;                   ///< mirror a plane seen from behind about y = 0
  bool translated = true;                 ///< false: x = y = 0
};

/// The render camera used for the area rule and the debug picture.
struct vusPlanarRenderCamera {
  double fx = 0, fy = 0, cx = 0, cy = 0;
  int width = 0, height = 0;
  /// Projection of a plane point through K (R q + T).
  void Project(const double R[9], const double T[3], double x, double y, double& u, double& v) const;
};

/// Plane pose from the recogniser's: A, b map model-image pixels to the world,
/// C, t the world to the camera; w x h the model image, W x H the plane. False
/// when a rule refuses the pose. R is row-major with its third column negated.
/// debug (six points, or null): the projections of the plane corners (-W/2, H/2),
/// (W/2, H/2), (W/2, -H/2), (-W/2, -H/2), then of (-W/4, H/2) and (-W/2, H/4),
/// through the accepted pose before its last two steps.
bool PlanarPoseFromRecognizer(const double A[9], const double b[3], const double C[9],
                              const double t[3], int w, int h, double W, double H,
                              const vusPlanarPoseRules& rules, const vusPlanarRenderCamera& camera,
                              double R[9], double T[3], double (*debug)[2] = nullptr);
/// Area of the quadrilateral P0 P1 P2 P3 as the triangles P0P1P2 and P2P3P0 (Heron).
double PlanarQuadArea(const double P[4][2]);
