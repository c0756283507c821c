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
  bool IsAutoInitKeyframe() const { return detectorParams->IsAutoInitKeyframe; }
  bool IsPointingKeyframe() const { return pointing->IsPointingDetectionKeyframe; }
  /// True when anything differs: names, images, cameras, meshes, activity,
  /// records, or a pose value by more than 1e-6.
  bool Differs(const vusKeyframeDesc& other) const;

  std::string name = "Keyframe";
  double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double translation[3] = {0, 0, 0};
  const vucMesh3D* mesh = nullptr;  ///< the target's shared mesh, not owned
  bool active = true;
  vusCameraParameterSet camera;
  std::unique_ptr<vucPlanarDetectorParams> detectorParams;
  std::unique_ptr<vusPointingPage> pointing;

 private:
  IplImage* image = nullptr;  // owned
};
