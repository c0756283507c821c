#pragma once
// Keyframe renderers: images of a known object as a camera at a given pose
// sees it, made by re-projecting keyframes (images taken with a known camera
// and pose). vucKfRender owns the render camera and pose, the output size and
// the output image; vucKfRenderPlane adds what a planar target needs (the
// keyframe's projection and image, the physical plane size, regions of
// interest and the frontal view).
//
// The plane of a planar target is z = 0 of the object frame, centred on the
// origin: x over [-planeWidth/2, planeWidth/2], y over [-planeHeight/2,
// planeHeight/2]. Images are OpenCV IplImage records, owned by the renderer.

#include <cstdint>

#include "geometry/Geometry/FptProjectionMatrix.h"

typedef struct _IplImage IplImage;
struct vusCameraParameters;
struct vusCameraParameterSet;

class vucKfRender {
 public:
  /// State bits.
  enum : uint32_t {
    kCameraKnown = 1,
    kPoseKnown = 2,
    kOutputSizeKnown = 4,
    kOutputCreated = 8,
  };

  vucKfRender();
  virtual ~vucKfRender();
  vucKfRender(const vucKfRender&) = delete;
  vucKfRender& operator=(const vucKfRender&) = delete;

  /// Render camera and pose := copy of the record.
  virtual void AssignProjection(const FptProjectionMatrix& projection);
  virtual void SetProjection(const FptProjectionMatrix& projection);
  virtual void SetCameraFromRecord(const vusCameraParameterSet& set);
  virtual void SetCamera(const vusCameraParameters& camera);
  /// T = (x, y, z), R = Rz(-c) Ry(b) Rx(-a); angles in radians.
  virtual void SetPoseEuler(double x, double y, double z, double a, double b, double c);
  /// R row-major, object to render camera.
  virtual void SetPose(const double R[9], const double T[3]);
  /// Stores the size; a known render camera is rescaled to it.
  virtual void SetOutputSize(int width, int height);
  /// Makes the output image (and whatever derives from it) ready.
  virtual void Prepare() = 0;
  /// Renders into the output image; the flag's meaning is the renderer's.
  virtual void Render(bool flag) = 0;
  /// The output image, owned by the renderer; null before it exists. Valid
  /// until the next call that re-creates it.
  virtual IplImage* GetRenderedImage();
  virtual FptProjectionMatrix* GetProjection();

  /// Creates (or re-creates on another size or format) the output image;
  /// null while the output size is not set. Depth is an IPL depth code.
  IplImage* EnsureOutputImage(int channels, int depth);

  uint32_t GetFlags() const { return m_flags; }
  int GetOutputWidth() const { return m_width; }
  int GetOutputHeight() const { return m_height; }

 protected:
  void ReleaseOutput();

  uint32_t m_flags = 0;
  FptProjectionMatrix m_projection;
  int32_t m_width = 0;
  int32_t m_height = 0;
  IplImage* m_output = nullptr;  // owned
};

class vucKfRenderPlane : public vucKfRender {
 public:
  /// State bits added to those of vucKfRender.
  enum : uint32_t {
    kKeyframeCameraKnown = 16,
    kKeyframePoseKnown = 32,
    kKeyframeImageSet = 64,  ///< set and fitted to the keyframe camera
    kPlaneSizeKnown = 128,
  };

  vucKfRenderPlane();
  ~vucKfRenderPlane() override;

  virtual void AssignKeyframeProjection(const FptProjectionMatrix& projection);
  virtual void SetKeyframeProjection(const FptProjectionMatrix& projection);
  virtual void SetKeyframeCameraFromRecord(const vusCameraParameterSet& set);
  virtual void SetKeyframeCamera(const vusCameraParameters& camera);
  virtual void SetKeyframePoseEuler(double x, double y, double z, double a, double b, double c);
  virtual void SetKeyframePose(const double R[9], const double T[3]);
  /// Private copy of the image; the keyframe camera (when known) is fitted to
  /// its size and the output takes its pixel format.
  virtual void SetKeyframeImage(const IplImage* image);
  /// Physical plane size in object units.
  virtual void SetPlaneSize(double planeWidth, double planeHeight);
  /// Makes an image that shows the plane frontally the keyframe.
  virtual void SetFrontalKeyframe(const IplImage* image, double planeWidth,
                                  double planeHeight) = 0;
  /// Output size, and the frontal render camera and pose: the plane fills the
  /// w x h image, +x to the right, +y upwards (row 0 shows y = planeHeight/2).
  virtual void SetRenderSize(int width, int height);
  /// Regions of interest, clamped to the image (a keyframe region needs a
  /// keyframe image; the output region makes the output first when needed).
  virtual void SetKeyframeROI(int x, int y, int w, int h);
  virtual void SetOutputROI(int x, int y, int w, int h);
  virtual void ClearKeyframeROI();
  virtual void ClearOutputROI();
  /// H := homography from keyframe pixels to output pixels.
  virtual void ComputeHomography() = 0;
  /// ComputeHomography, then its inverse.
  virtual void ComputeHomographies() = 0;
  virtual void MapRenderedToKeyframe(const double in[2], double out[2]) = 0;
  virtual void MapRenderedToKeyframe(double x, double y, double& outX, double& outY) = 0;
  virtual void MapKeyframeToRendered(const double in[2], double out[2]) = 0;
  virtual void MapKeyframeToRendered(double x, double y, double& outX, double& outY) = 0;

  FptProjectionMatrix* GetKeyframeProjection() { return &m_keyframeProjection; }
  const IplImage* GetKeyframeImage() const { return m_keyframeImage; }
  double GetPlaneWidth() const { return m_planeWidth; }
  double GetPlaneHeight() const { return m_planeHeight; }

 protected:
  void ReleaseKeyframeImage();

  FptProjectionMatrix m_keyframeProjection;
  IplImage* m_keyframeImage = nullptr;  // owned
  double m_planeWidth = 0.0;
  double m_planeHeight = 0.0;
};

/// Plane homography of a projection: A [r1 r2 T] with A the intrinsics moved
/// by a region-of-interest offset (ox, oy); maps (x, y) of the plane z = 0 to
/// pixels of that image. Row-major.
void KfPlaneHomography(const FptProjectionMatrix& projection, double ox, double oy, double H[9]);
/// Camera record of the frontal view of a w x h image over a plane of the
/// given size: cx = (w - 1)/2, cy = (h - 1)/2, fx = w / planeWidth, fy = h / planeHeight.
void KfFrontalCamera(vusCameraParameters& camera, int width, int height, double planeWidth,
                     double planeHeight);
/// R = diag(1, -1, 1), T = (0, 0, 1): the frontal pose (a reflection).
void KfFrontalPose(double R[9], double T[3]);

/// Whether the renderers' regions of interest are corrected against their
/// image (on by default: a region reaching the right or bottom edge ends one
/// pixel before it); off, a region is only cut to the image.
void SetKfRegionsCorrected(bool on);

/// Value range of an 8-bit to 32-bit integer IPL depth; false for other depths.
bool KfDepthRange(int depth, double& low, double& high);

/// The record's camera becomes the set, both as set and current (so that a
/// later SetImageSize rescales from it).
void KfSetCamera(FptProjectionMatrix& projection, const vusCameraParameterSet& set);
/// The record's current intrinsics and size into a camera set (other fields kept).
void KfCameraSetOf(const FptProjectionMatrix& projection, vusCameraParameterSet& set);
