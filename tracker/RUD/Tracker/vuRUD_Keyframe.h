#pragma once
// A frame at run time: a grey image, the pose at which it shows the target and
// the interest points found in it, each point placed on the target's mesh.
// The same class serves for the two working frames of a tracked object and
// for every keyframe of a keyframes manager.

#include <cstdint>
#include <memory>
#include <string>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"

typedef struct _IplImage IplImage;
struct vusImageBuffer;
struct vusKeyframeDesc;
struct vusCameraParameters;
struct vusCameraParameterSet;
class vucMesh3D;
class vucRUD_ExclusionMask;
class vucRUD_MeshPicker;
class vucRUD_InterestPointDetector;

/// Normal x of a point that lies on no facet.
constexpr double VU_KEYFRAME_NO_FACET = 999999999.0;

class vucRUD_Keyframe {
 public:
  /// Empty image buffer of its own, no mask (the working frames).
  vucRUD_Keyframe();
  /// Own grey image of that size; mask of that size filled with 255.
  vucRUD_Keyframe(int width, int height);
  /// Own grey copy of the image at that size; mask of that size filled with 255.
  vucRUD_Keyframe(int width, int height, const IplImage* image);
  ~vucRUD_Keyframe();
  vucRUD_Keyframe(const vucRUD_Keyframe&) = delete;
  vucRUD_Keyframe& operator=(const vucRUD_Keyframe&) = delete;

  /// Own grey copy of the description's image and a mask of its size; pose
  /// (camera, R, T, centre), activity and name from the description; offline
  /// kind; bounds unknown. False when the description has no usable image.
  bool InitFromDesc(const vusKeyframeDesc& desc);
  /// Writes activity, name, camera (current values), R, T and a copy of the image back.
  void ExportDesc(vusKeyframeDesc& desc) const;

  /// Points at an outside frame buffer, not owned (an own image is released).
  void SetImage(vusImageBuffer* frame);
  void CopyPose(const FptProjectionMatrix& pose) { m_pose = pose; }
  void SetCameraFromRecord(const vusCameraParameterSet& set);
  void SetCamera(const vusCameraParameters& camera);
  /// Camera, R and T; the camera follows the image's size when there is an
  /// image; the camera centre is recomputed.
  void SetPose(const vusCameraParameters& camera, const double R[9], const double T[3]);

  /// Facet of every point in use, seen from the keyframe's pose: its normal and
  /// plane offset -(n . v) for the facet's first vertex v; a point on no facet
  /// gets the normal x VU_KEYFRAME_NO_FACET. With useGPU the triangle-index
  /// picture is rendered first and read per point.
  void ComputeFacets(vucRUD_MeshPicker& picker, vucMesh3D& mesh, bool useGPU,
                     bool pickNearestFacet);
  /// Detects the points of the image where the mesh's box projects (the whole
  /// image without computeIpOnRoi) and the given mask, 8-bit one-channel of
  /// the image's size, allows; places them on the mesh and keeps the valid
  /// ones, in order. Always true.
  bool ComputePoints(vucRUD_InterestPointDetector& detector, vucMesh3D& mesh,
                     vucRUD_MeshPicker& picker, const IplImage* mask, bool useGPU,
                     bool pickNearestFacet);
  /// Writes the keyframe file and its image (under the folder unless it is
  /// empty, " " or "./"); false, reported, when a path or file fails.
  bool Save(const std::string& keyframeFile, const std::string& imageFile,
            const std::string& folder) const;
  /// The keyframe as its mirror image (plane of planeWidth x planeHeight):
  /// image flipped in place, pose solved again. False, pose and image
  /// untouched, when no pose is found.
  bool Flip(bool horizontal, double planeWidth, double planeHeight);
  /// Appends a copy of every valid source point whose facet normal n has
  /// |n . direction| >= cos(angle) (angle in degrees), while there is room.
  void SelectFacingPoints(const vucRUD_FeaturePointTable& source, double angle,
                          const double direction[3]);

  vusImageBuffer* GetImageBuffer() const { return m_image; }
  IplImage* GetImage() const;
  bool OwnsImage() const { return m_ownsImage; }
  FptProjectionMatrix& GetPose() { return m_pose; }
  const FptProjectionMatrix& GetPose() const { return m_pose; }
  vucRUD_FeaturePointTable& GetPoints() { return *m_points; }
  const vucRUD_FeaturePointTable& GetPoints() const { return *m_points; }
  vucRUD_ExclusionMask* GetMask() const { return m_mask.get(); }

  int32_t kind = VU_KEYFRAME_HANDMADE;  ///< VU_KEYFRAME_HANDMADE, _OFFLINE or _ONLINE
  bool active = true;
  /// ComputePoints looks only where the model projects.
  bool computeIpOnRoi = true;
  std::string name;
  /// Bounding rectangle of the valid points for planar reprojection; -1 until computed.
  int boundsX = -1, boundsY = -1, boundsWidth = -1, boundsHeight = -1;

 private:
  void ReleaseOwnImage();
  bool CreateMask(int width, int height);

  vusImageBuffer* m_image = nullptr;
  bool m_ownsImage = false;
  FptProjectionMatrix m_pose;
  std::unique_ptr<vucRUD_FeaturePointTable> m_points;
  std::unique_ptr<vucRUD_ExclusionMask> m_mask;
};
