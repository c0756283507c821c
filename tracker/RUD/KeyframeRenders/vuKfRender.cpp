/*
 * Keeps the cameras, poses and images from which a view of a keyframe is rendered, and the small
 * camera and region helpers this needs. The base class owns the output image and its projection;
 * the plane class adds a copy of the keyframe image with a projection of its own. Setters record
 * in the shared m_flags what is known, and later steps such as sizing a projection or creating the
 * output depend on those bits. Order matters: the plane size comes before the render size, and the
 * keyframe camera before the keyframe image.
 */
#include "tracker/RUD/KeyframeRenders/vuKfRender.h"

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/Config/vuCameraParameters.h"
#include "geometry/Geometry/vuRotation.h"

namespace {

// Flips the signs of a and c before building the matrix. The output and keyframe setters both go
// through here, so equal angles mean the same orientation in both projections.
void EulerPose(FptProjectionMatrix& projection, double x, double y, double z, double a, double b,
               double c) {
  double R[9];
  AnglesToRotation3d(-a, b, -c, R);
  const double T[3] = {x, y, z};
  projection.SetPose(R, T);
}

// Process-wide switch read each time a region is set; changing it does not alter regions already
// stored in an image.
std::atomic<bool> g_regionsCorrected{true};

/// Stores the region and clamps it to the image: negative corners move to 0,
/// a region reaching the right or bottom edge ends one pixel before it. Not
/// corrected, the region is the part of it the image holds. A region left
/// past the image keeps one pixel of it and no size: the library refuses a
/// region outside its image or of negative size.
void SetClampedROI(IplImage* image, int x, int y, int w, int h) {
  if (!g_regionsCorrected.load()) {
    // The far edges are taken before the corner is clamped, so the part cut off on the left also
    // shortens the region: x = -10, w = 50 becomes x = 0, w = 40. The 64-bit sum keeps a large x +
    // w from overflowing.
    const long long right = std::min<long long>(static_cast<long long>(x) + w, image->width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + h, image->height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    w = static_cast<int>(std::max<long long>(right - x, 0));
    h = static_cast<int>(std::max<long long>(bottom - y, 0));
    cvSetImageROI(image, cvRect(std::min(x, image->width - 1), std::min(y, image->height - 1),
                                w, h));
    return;
  }
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x >= image->width) x = image->width - 1;
  if (y >= image->height) y = image->height - 1;
  // Uses the corner clamped above, without shortening the region for a corner that was negative.
  // On a 100 pixel wide image, x = -10, w = 50 becomes x = 0, w = 50, while x = 60, w = 40 becomes
  // w = 39.
  if (x + w >= image->width) w = image->width - x - 1;
  if (y + h >= image->height) h = image->height - y - 1;
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  cvSetImageROI(image, cvRect(x, y, w, h));
}

}  // namespace

void SetKfRegionsCorrected(bool on) { g_regionsCorrected.store(on); }

void KfSetCamera(FptProjectionMatrix& p, const vusCameraParameterSet& set) {
  // As set and current alike, so that a later rescale starts from this set.
  vusCameraParameters camera;
  camera.SetCurrent(set);
  p.SetCamera(camera);
}

void KfCameraSetOf(const FptProjectionMatrix& p, vusCameraParameterSet& set) {
  set.width = p.width;
  set.height = p.height;
  set.px = p.cx;
  set.py = p.cy;
  set.fx = p.fx;
  set.fy = p.fy;
}

// Builds H = A [r1 r2 T], which takes a plane point (X, Y, 1) to homogeneous pixels; divide by the
// third component to get the position. Subtracting (ox, oy) from the principal point makes the
// result relative to that image offset. H is not normalised: its last element is T[2].
void KfPlaneHomography(const FptProjectionMatrix& p, double ox, double oy, double H[9]) {
  const double A[9] = {p.fx, 0.0, p.cx - ox, 0.0, p.fy, p.cy - oy, 0.0, 0.0, 1.0};
  // [r1 r2 T]: the plane z = 0 drops the third column of R.
  const double G[9] = {p.R[0], p.R[1], p.T[0], p.R[3], p.R[4], p.T[1], p.R[6], p.R[7], p.T[2]};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      H[3 * r + c] = A[3 * r] * G[c] + A[3 * r + 1] * G[3 + c] + A[3 * r + 2] * G[6 + c];
}

void KfFrontalCamera(vusCameraParameters& camera, int width, int height, double planeWidth,
                     double planeHeight) {
  vusCameraParameterSet set;
  set.width = width;
  set.height = height;
  // Together with KfFrontalPose this fits the plane to the image's outer pixel borders. For width
  // 640 and planeWidth 2, fx is 320 and px 319.5, so X = -1 falls on -0.5 and X = 1 on 639.5. The
  // plane sizes are divisors and must not be zero.
  set.px = (width - 1) / 2.0;
  set.py = (height - 1) / 2.0;
  set.fx = width / planeWidth;
  set.fy = height / planeHeight;
  camera.SetCurrent(set);
}

bool KfDepthRange(int depth, double& low, double& high) {
  // The signed IPL depth constants have the top bit set and are unsigned values, hence the cast.
  // An unlisted depth, such as a floating-point one, returns false and leaves low and high
  // untouched.
  switch (static_cast<unsigned>(depth)) {
    case IPL_DEPTH_8U: low = 0.0, high = 255.0; return true;
    case IPL_DEPTH_16U: low = 0.0, high = 65535.0; return true;
    case IPL_DEPTH_8S: low = -128.0, high = 127.0; return true;
    case IPL_DEPTH_16S: low = -32768.0, high = 32767.0; return true;
    case IPL_DEPTH_32S: low = -2147483648.0, high = 2147483647.0; return true;
    default: return false;
  }
}

void KfFrontalPose(double R[9], double T[3]) {
  for (int i = 0; i < 9; ++i) R[i] = 0.0;
  R[0] = 1.0;
  // Plane y points up while image rows run down, so y is mirrored; the matrix has determinant -1
  // and is not a pure rotation. The distance of 1 below makes the focal lengths pixels per plane
  // unit.
  R[4] = -1.0;
  R[8] = 1.0;
  T[0] = 0.0;
  T[1] = 0.0;
  T[2] = 1.0;
}

// ---------------------------------------------------------------------------

vucKfRender::vucKfRender() = default;

vucKfRender::~vucKfRender() {
  ReleaseOutput();
  m_flags = 0;
}

void vucKfRender::ReleaseOutput() {
  if (m_output) cvReleaseImage(&m_output);
  m_output = nullptr;
}

void vucKfRender::AssignProjection(const FptProjectionMatrix& projection) {
  m_projection = projection;
  m_flags |= kCameraKnown | kPoseKnown;
}

void vucKfRender::SetProjection(const FptProjectionMatrix& projection) {
  // The qualified name runs this class's version even if a derived class has its own.
  vucKfRender::AssignProjection(projection);
}

void vucKfRender::SetCameraFromRecord(const vusCameraParameterSet& set) {
  KfSetCamera(m_projection, set);
  m_flags |= kCameraKnown;
}

void vucKfRender::SetCamera(const vusCameraParameters& camera) {
  m_projection.SetCamera(camera);
  m_flags |= kCameraKnown;
}

void vucKfRender::SetPoseEuler(double x, double y, double z, double a, double b, double c) {
  EulerPose(m_projection, x, y, z, a, b, c);
  m_flags |= kPoseKnown;
}

void vucKfRender::SetPose(const double R[9], const double T[3]) {
  m_projection.SetPose(R, T);
  m_flags |= kPoseKnown;
}

void vucKfRender::SetOutputSize(int width, int height) {
  m_width = width;
  m_height = height;
  m_flags |= kOutputSizeKnown;
  // Only a camera that is already known is rescaled; one set afterwards is taken with its own
  // size. The output image itself changes no earlier than the next EnsureOutputImage.
  if (m_flags & kCameraKnown) m_projection.SetImageSize(width, height);
}

// Null until an output was created. The renderer keeps ownership, and the pointer dies when
// EnsureOutputImage replaces the image for another size or format.
IplImage* vucKfRender::GetRenderedImage() { return m_output; }

FptProjectionMatrix* vucKfRender::GetProjection() { return &m_projection; }

IplImage* vucKfRender::EnsureOutputImage(int channels, int depth) {
  if (!(m_flags & kOutputSizeKnown)) return nullptr;
  if (m_width <= 0 || m_height <= 0 || channels < 1 || channels > 4) return nullptr;
  // A matching image is reused with its pixels and region; any difference in size, channels or
  // depth drops it, and the new image starts with undefined pixels.
  if (m_output && (m_output->width != m_width || m_output->height != m_height ||
                   m_output->nChannels != channels || m_output->depth != depth))
    ReleaseOutput();
  if (!m_output) m_output = cvCreateImage(cvSize(m_width, m_height), depth, channels);
  m_flags |= kOutputCreated;
  return m_output;
}

// ---------------------------------------------------------------------------

vucKfRenderPlane::vucKfRenderPlane() = default;

vucKfRenderPlane::~vucKfRenderPlane() {
  ReleaseKeyframeImage();
  m_flags &= ~(kKeyframeCameraKnown | kKeyframePoseKnown | kKeyframeImageSet | kPlaneSizeKnown);
}

void vucKfRenderPlane::ReleaseKeyframeImage() {
  if (m_keyframeImage) cvReleaseImage(&m_keyframeImage);
  m_keyframeImage = nullptr;
}

void vucKfRenderPlane::AssignKeyframeProjection(const FptProjectionMatrix& projection) {
  m_keyframeProjection = projection;
  m_flags |= kKeyframeCameraKnown | kKeyframePoseKnown;
  // The image has to be set again after a camera change, because SetKeyframeImage is what fits the
  // keyframe projection to the image size. The pixel buffer stays allocated for reuse, and pose
  // setters leave this bit alone.
  m_flags &= ~kKeyframeImageSet;
}

void vucKfRenderPlane::SetKeyframeProjection(const FptProjectionMatrix& projection) {
  vucKfRenderPlane::AssignKeyframeProjection(projection);
}

void vucKfRenderPlane::SetKeyframeCameraFromRecord(const vusCameraParameterSet& set) {
  KfSetCamera(m_keyframeProjection, set);
  m_flags |= kKeyframeCameraKnown;
  m_flags &= ~kKeyframeImageSet;
}

void vucKfRenderPlane::SetKeyframeCamera(const vusCameraParameters& camera) {
  m_keyframeProjection.SetCamera(camera);
  m_flags |= kKeyframeCameraKnown;
  m_flags &= ~kKeyframeImageSet;
}

void vucKfRenderPlane::SetKeyframePoseEuler(double x, double y, double z, double a, double b,
                                            double c) {
  EulerPose(m_keyframeProjection, x, y, z, a, b, c);
  m_flags |= kKeyframePoseKnown;
}

void vucKfRenderPlane::SetKeyframePose(const double R[9], const double T[3]) {
  m_keyframeProjection.SetPose(R, T);
  m_flags |= kKeyframePoseKnown;
}

void vucKfRenderPlane::SetKeyframeImage(const IplImage* image) {
  if (!image) return;
  if (m_keyframeImage &&
      (m_keyframeImage->nChannels != image->nChannels || m_keyframeImage->depth != image->depth ||
       m_keyframeImage->width != image->width || m_keyframeImage->height != image->height))
    ReleaseKeyframeImage();
  if (!m_keyframeImage)
    m_keyframeImage =
        cvCreateImage(cvSize(image->width, image->height), image->depth, image->nChannels);
  // The whole image is copied, whatever region the caller's copy or ours carries.
  IplImage source = *image;
  // The local header shares the caller's pixels, so clearing its region leaves the caller's image
  // unchanged. Both regions are cleared because cvCopy works on regions and needs them equal in
  // size.
  source.roi = nullptr;
  cvResetImageROI(m_keyframeImage);
  cvCopy(&source, m_keyframeImage);
  m_flags |= kKeyframeImageSet;
  if (m_flags & kKeyframeCameraKnown)
    m_keyframeProjection.SetImageSize(image->width, image->height);
  // Gives the output the keyframe's format. Without an output size this creates nothing, and
  // SetOutputROI tries again through Prepare.
  EnsureOutputImage(image->nChannels, image->depth);
}

void vucKfRenderPlane::SetPlaneSize(double planeWidth, double planeHeight) {
  m_planeWidth = planeWidth;
  m_planeHeight = planeHeight;
  m_flags |= kPlaneSizeKnown;
}

void vucKfRenderPlane::SetRenderSize(int width, int height) {
  SetOutputSize(width, height);
  vusCameraParameters camera;
  // The focal lengths come from the plane size stored at this moment; a later SetPlaneSize does
  // not update them until this method runs again.
  KfFrontalCamera(camera, width, height, m_planeWidth, m_planeHeight);
  SetCamera(camera);
  double R[9], T[3];
  KfFrontalPose(R, T);
  SetPose(R, T);
}

void vucKfRenderPlane::SetKeyframeROI(int x, int y, int w, int h) {
  // The region lasts only until the next SetKeyframeImage, which resets it.
  if (!m_keyframeImage) return;
  SetClampedROI(m_keyframeImage, x, y, w, h);
}

void vucKfRenderPlane::SetOutputROI(int x, int y, int w, int h) {
  if (!m_output) Prepare();
  // Prepare may still leave no output, and then the region is dropped, not remembered.
  if (!m_output) return;
  SetClampedROI(m_output, x, y, w, h);
}

void vucKfRenderPlane::ClearKeyframeROI() {
  if (m_keyframeImage) cvResetImageROI(m_keyframeImage);
}

void vucKfRenderPlane::ClearOutputROI() {
  if (m_output) cvResetImageROI(m_output);
}
