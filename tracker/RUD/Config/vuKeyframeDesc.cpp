/*
 * Holds one configured keyframe as a value that can be copied, compared and mirrored. A
 * description owns a clone of its image and two records; assignment runs CopyValues and then
 * copies the record contents into the existing records, so pointers to those records stay valid.
 * Differs uses ImagesEqual for the pictures and a small tolerance for the pose. Flip solves the
 * new pose through FlipPlanarPose first and touches image and zones once that has succeeded.
 */
#include "tracker/RUD/Config/vuKeyframeDesc.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstring>

#include "geometry/Geometry/FptProjectionMatrix.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "geometry/Geometry/vuP3PSolver.h"
#include "geometry/Geometry/vuRotation.h"

namespace {

// Absolute limit for each rotation element and translation component; a difference of exactly this
// size still counts as equal.
constexpr double kPoseTolerance = 1e-6;

// Two absent regions are equal, but an absent region differs from a present one even if that one
// covers the whole image.
bool SameRect(const IplROI* a, const IplROI* b) {
  if (!a || !b) return a == b;
  return a->coi == b->coi && a->xOffset == b->xOffset && a->yOffset == b->yOffset &&
         a->width == b->width && a->height == b->height;
}

}  // namespace

bool ImagesEqual(const IplImage* a, const IplImage* b, bool compareROI) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->nChannels != b->nChannels || a->depth != b->depth || a->width != b->width ||
      a->height != b->height || a->origin != b->origin || a->dataOrder != b->dataOrder ||
      a->align != b->align)
    return false;
  if (compareROI && !SameRect(a->roi, b->roi)) return false;
  // Masking with 255 drops the sign flag of signed depths and leaves the bits per channel: 640
  // pixels of 3 channels at 8 bits give 640 * 3 * 1 = 1920 bytes. Padding up to widthStep is not
  // compared, since it carries no pixels.
  const size_t rowBytes =
      static_cast<size_t>(a->width) * a->nChannels * ((a->depth & 255) / 8);
  for (int y = 0; y < a->height; ++y) {
    if (std::memcmp(a->imageData + static_cast<size_t>(y) * a->widthStep,
                    b->imageData + static_cast<size_t>(y) * b->widthStep, rowBytes) != 0)
      return false;
  }
  return true;
}

// Other methods dereference both records without a null check, so they have to exist from
// construction on.
vusKeyframeDesc::vusKeyframeDesc()
    : detectorParams(std::make_unique<vucPlanarDetectorParams>()),
      pointing(std::make_unique<vusPointingPage>()) {}

// Delegates to the default constructor first, because the assignment writes into records that must
// already be there.
vusKeyframeDesc::vusKeyframeDesc(const vusKeyframeDesc& other) : vusKeyframeDesc() {
  *this = other;
}

vusKeyframeDesc& vusKeyframeDesc::operator=(const vusKeyframeDesc& other) {
  if (&other == this) return *this;
  CopyValues(other);
  *detectorParams = *other.detectorParams;
  *pointing = *other.pointing;
  return *this;
}

vusKeyframeDesc::~vusKeyframeDesc() { ReleaseImage(); }

void vusKeyframeDesc::CopyValues(const vusKeyframeDesc& other) {
  if (&other == this) return;
  name = other.name;
  SetImage(other.image);
  SetRotation(other.rotation);
  SetTranslation(other.translation);
  // Unlike the image, the mesh is copied as a pointer, so both descriptions refer to the same one
  // and neither releases it.
  mesh = other.mesh;
  active = other.active;
  computeIpOnRoi = other.computeIpOnRoi;
  camera = other.camera;
}

void vusKeyframeDesc::SetImage(const IplImage* source) {
  // Without this test, passing the image already held would free it before it could be cloned.
  if (source == image) return;
  ReleaseImage();
  if (source) image = cvCloneImage(source);
}

void vusKeyframeDesc::ReleaseImage() {
  if (image) cvReleaseImage(&image);
  image = nullptr;
}

void vusKeyframeDesc::SetRotation(const double values[9]) {
  for (int i = 0; i < 9; ++i) rotation[i] = values[i];
}

void vusKeyframeDesc::SetTranslation(const double values[3]) {
  for (int i = 0; i < 3; ++i) translation[i] = values[i];
}

bool vusKeyframeDesc::Differs(const vusKeyframeDesc& o) const {
  if (name != o.name || !ImagesEqual(image, o.image, true)) return true;
  if (!vusCameraParameters::IsEqual(camera, o.camera)) return true;
  // Different mesh pointers alone are no difference: two meshes of equal content pass, while a
  // mesh on one side only counts as one.
  if (mesh != o.mesh && (!mesh || !o.mesh || !mesh->IsEqual(*o.mesh))) return true;
  if (active != o.active || computeIpOnRoi != o.computeIpOnRoi ||
      *detectorParams != *o.detectorParams || *pointing != *o.pointing)
    return true;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(translation[i] - o.translation[i]) > kPoseTolerance) return true;
  for (int i = 0; i < 9; ++i)
    if (std::fabs(rotation[i] - o.rotation[i]) > kPoseTolerance) return true;
  return false;
}

void vusKeyframeDesc::GetPoseEuler(double& x, double& y, double& z, double& a, double& b,
                                   double& c) const {
  x = translation[0];
  y = translation[1];
  z = translation[2];
  double ax, ay, az;
  // The angles come out in the unit RotationMatrixToEuler uses; only their signs change here.
  RotationMatrixToEuler(rotation, ax, ay, az);
  a = -ax;
  b = -ay;
  c = -az;
}

bool vusKeyframeDesc::Flip(bool horizontal, double planeWidth, double planeHeight) {
  if (!FlipPlanarPose(camera, rotation, translation, horizontal, planeWidth, planeHeight))
    return false;
  // With no image this does nothing, and the pose and zones are mirrored all the same.
  vuRUD::FlipImageInPlace(image, horizontal);
  // Either way the new pose shows the page mirrored sideways (the corners
  // swap along x), and the zones lie in the page's front view.
  if (!pointing->zones.empty()) pointing->MirrorZones();
  return true;
}

// Reflecting the rotation matrix itself would give determinant -1, which is no rotation. The
// mirrored corner positions are therefore paired with the plane points they now show, and a proper
// pose is solved from those four pairs.
bool FlipPlanarPose(const vusCameraParameterSet& camera, double rotation[9], double translation[3],
                    bool horizontal, double w, double h) {
  FptProjectionMatrix pose;
  pose.SetCameraFromRecord(camera);
  pose.SetPose(rotation, translation);
  const double corners[4][3] = {{w / 2, h / 2, 0}, {w / 2, -h / 2, 0}, {-w / 2, -h / 2, 0},
                                {-w / 2, h / 2, 0}};
  double u[4], v[4];
  for (int i = 0; i < 4; ++i) {
    pose.Project(u[i], v[i], corners[i][0], corners[i][1], corners[i][2]);
    // With a camera width of 640, a corner projected at u = 200 moves to 440 and keeps its v.
    // Corner 0, at (w/2, h/2), is then given to the solver as (-w/2, h/2).
    if (horizontal)
      u[i] = camera.width - u[i];
    else
      v[i] = camera.height - v[i];
  }
  // Mirrored, corner i shows the corner across the mirror axis.
  const double mirrored[4][3] = {{-w / 2, h / 2, 0}, {-w / 2, -h / 2, 0}, {w / 2, -h / 2, 0},
                                 {w / 2, h / 2, 0}};
  vusCameraIntrinsics intrinsics;
  intrinsics.Set(camera.fx, camera.fy, camera.px, camera.py);
  // The solver writes into locals, so a failed solve leaves the caller's pose as it was.
  double r[9], t[3];
  if (!vucP3PSolver(intrinsics)
           .ComputePoses(r, t, u[0], v[0], mirrored[0][0], mirrored[0][1], mirrored[0][2], u[1],
                         v[1], mirrored[1][0], mirrored[1][1], mirrored[1][2], u[2], v[2],
                         mirrored[2][0], mirrored[2][1], mirrored[2][2], u[3], v[3],
                         mirrored[3][0], mirrored[3][1], mirrored[3][2]))
    return false;
  for (int i = 0; i < 9; ++i) rotation[i] = r[i];
  for (int i = 0; i < 3; ++i) translation[i] = t[i];
  return true;
}

void vuRUD::FlipImageInPlace(IplImage* image, bool horizontal) {
  if (image) cvFlip(image, image, horizontal ? 1 : 0);
}

bool vuRUD::WriteImageFile(const IplImage* image, const std::string& path) {
  if (!image || path.empty()) return false;
  try {
    // cvarrToMat wraps the pixels without copying them. imwrite throws when it has no encoder for
    // the extension, and the catch turns that into the same false as a failed write.
    return cv::imwrite(path, cv::cvarrToMat(image));
  } catch (const cv::Exception&) {
    return false;
  }
}
