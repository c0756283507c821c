#include "tracker/RUD/Config/vuKeyframeDesc.h"

#include <opencv2/core/core_c.h>

#include <cmath>
#include <cstring>

#include "geometry/Geometry/vuMesh3D.h"

namespace {

constexpr double kPoseTolerance = 1e-6;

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
  const size_t rowBytes =
      static_cast<size_t>(a->width) * a->nChannels * ((a->depth & 255) / 8);
  for (int y = 0; y < a->height; ++y) {
    if (std::memcmp(a->imageData + static_cast<size_t>(y) * a->widthStep,
                    b->imageData + static_cast<size_t>(y) * b->widthStep, rowBytes) != 0)
      return false;
  }
  return true;
}

vusKeyframeDesc::vusKeyframeDesc()
    : detectorParams(std::make_unique<vucPlanarDetectorParams>()),
      pointing(std::make_unique<vusPointingPage>()) {}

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
  mesh = other.mesh;
  active = other.active;
  camera = other.camera;
}

void vusKeyframeDesc::SetImage(const IplImage* source) {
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
  if (mesh != o.mesh && (!mesh || !o.mesh || !mesh->IsEqual(*o.mesh))) return true;
  if (active != o.active || *detectorParams != *o.detectorParams || *pointing != *o.pointing)
    return true;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(translation[i] - o.translation[i]) > kPoseTolerance) return true;
  for (int i = 0; i < 9; ++i)
    if (std::fabs(rotation[i] - o.rotation[i]) > kPoseTolerance) return true;
  return false;
}
