#pragma once
// A keyframe as configured: name, image, the pose at which the image shows the
// target (object to camera, R row-major), the camera, the target's shared
// mesh, and the keyframe's planar-detector and pointing records (owned).

#include <cstdint>
#include <memory>
#include <string>

#include "core/Config/vuCameraParameters.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/Config/vuPointingPage.h"

struct _IplImage;
typedef struct _IplImage IplImage;
class vucMesh3D;

/// Two images are equal when both are absent, or when their layouts (channels,
/// depth, size, origin, data order, alignment), regions of interest when asked,
/// and the bytes of every row's pixels are equal.
bool ImagesEqual(const IplImage* a, const IplImage* b, bool compareROI);

/// The pose of a planar target of plane width x height (centred, z = 0) seen
/// in the mirrored image: its corners are projected with the camera and pose,
/// mirrored (u := width - u when horizontal, else v := height - v) and the
/// pose solved again by P3P. False, pose untouched, when P3P finds none.
bool FlipPlanarPose(const vusCameraParameterSet& camera, double rotation[9], double translation[3],
                    bool horizontal, double planeWidth, double planeHeight);
namespace vuRUD {
/// Writes the image in the format of the path's extension; false when it has
/// no image, the format is unknown or the file could not be written.
bool WriteImageFile(const IplImage* image, const std::string& path);
/// Mirrors the image in place: around the vertical axis when horizontal,
/// else around the horizontal axis. Nothing for none.
void FlipImageInPlace(IplImage* image, bool horizontal);
}  // namespace vuRUD

struct vusKeyframeDesc {
  vusKeyframeDesc();
  vusKeyframeDesc(const vusKeyframeDesc& other);
  /// Everything, records deep; the records keep their addresses.
  vusKeyframeDesc& operator=(const vusKeyframeDesc& other);
  ~vusKeyframeDesc();

  /// Name, image (cloned), pose, mesh pointer, activity and camera; not the records.
  void CopyValues(const vusKeyframeDesc& other);
  /// Releases the current image, then keeps a clone of image (none stays none).
  void SetImage(const IplImage* image);
  void ReleaseImage();
  IplImage* GetImage() const { return image; }
  void SetRotation(const double values[9]);
  void SetTranslation(const double values[3]);
  void SetCamera(const vusCameraParameterSet& set) { camera = set; }
  /// Copy a record into the description's own.
  void SetDetectorParams(const vucPlanarDetectorParams& params) { *detectorParams = params; }
  void SetPointingRecord(const vusPointingPage& page) { *pointing = page; }
  bool IsAutoInitKeyframe() const { return detectorParams->IsAutoInitKeyframe; }
  bool IsPointingKeyframe() const { return pointing->IsPointingDetectionKeyframe; }
  /// True when anything differs: names, images, cameras, meshes, activity,
  /// records, or a pose value by more than 1e-6.
  bool Differs(const vusKeyframeDesc& other) const;
  /// The translation, then the angles of the rotation (R = Rz Ry Rx) with
  /// their signs inverted, x angle first.
  void GetPoseEuler(double& x, double& y, double& z, double& a, double& b, double& c) const;
  /// The keyframe as its mirror image: pose (FlipPlanarPose) and image
  /// mirrored the way asked, the zones sideways whichever way (they keep
  /// their page content). False, nothing changed, when no pose is found.
  bool Flip(bool horizontal, double planeWidth, double planeHeight);

  std::string name = "Keyframe";
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double translation[3] = {0, 0, 0};
  const vucMesh3D* mesh = nullptr;  ///< the target's shared mesh, not owned
  bool active = true;
  bool computeIpOnRoi = false;  ///< interest points only inside the model's outline
  vusCameraParameterSet camera;
  std::unique_ptr<vucPlanarDetectorParams> detectorParams;
  std::unique_ptr<vusPointingPage> pointing;

 private:
  IplImage* image = nullptr;  // owned
};
