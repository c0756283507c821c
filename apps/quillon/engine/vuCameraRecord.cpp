/*
 * Resets, copies, compares and converts camera records, and rescales a configured model to a frame
 * size. A model holds each focal length twice, in focalX/focalY and in the FX/FY parameters, and
 * the functions that write one write the other too. A pinhole record becomes a full model by
 * overwriting a freshly reset one, and the projection record is filled by that same route.
 * Equality between records rests on one absolute tolerance. Nothing is kept between calls.
 */
#include "apps/quillon/engine/vuCameraRecord.h"

#include <cmath>

#include "core/Config/vuCameraParameters.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "geometry/Geometry/FptProjectionMatrix.h"

// The tolerance is absolute, whatever the magnitude: 0.1 and 0.100005 match, 500 and 500.001 do
// not. A NaN on either side makes the comparison false, so a record holding one is not even equal
// to itself.
bool CameraValuesEqual(double a, double b) { return std::fabs(a - b) <= VU_CAMERA_RECORD_TOLERANCE; }

double vusCameraModel::DefaultFocal(int32_t width) {
  // Single precision on purpose: stored focal lengths match the historic files.
  const float tangent = static_cast<float>(std::tan(0.5235987901687622));
  // For a width of 320 this is 320 / (2 * 0.57735), about 277.13. Doing the division in double
  // would change the low digits.
  return static_cast<double>(static_cast<float>(width) / (2.0f * tangent));
}

// The whole record is cleared first, so lens terms, model id, flags and vertical field of view end
// at 0. The size has to be settled before the principal point and focal lengths, which are derived
// from it.
bool vusCameraModel::Reset(vusCameraModel* model) {
  if (!model) return false;
  *model = vusCameraModel();
  model->width = 320;
  model->height = 240;
  // Each side is taken separately: a section with width 640 and height 0 gives 640 by 240.
  if (const vucVideoCaptureConfig* capture = GetDefaultVideoCaptureConfig()) {
    if (capture->width != 0) model->width = capture->width;
    if (capture->height != 0) model->height = capture->height;
  }
  // Dividing by 2.0 keeps the half pixel of an odd size: 321 gives 160.5.
  model->principalX = model->width / 2.0;
  model->principalY = model->height / 2.0;
  const double focal = DefaultFocal(model->width);
  model->focalX = model->focalY = focal;
  model->parameters[VU_CAMERA_FX] = model->parameters[VU_CAMERA_FY] = focal;
  model->fovX = 1.0471976f;
  model->frontClippingPlane = 0.1f;
  model->backClippingPlane = 800.0f;
  model->zoom = model->focus = 1.0f;
  return true;
}

bool vusCameraModel::Copy(vusCameraModel* destination, const vusCameraModel* source) {
  if (!destination || !source) return false;
  *destination = *source;
  return true;
}

bool vusCameraModel::IsEqual(const vusCameraModel* a, const vusCameraModel* b) {
  if (!a || !b) return false;
  if (!CameraValuesEqual(a->width, b->width) || !CameraValuesEqual(a->height, b->height))
    return false;
  // Model id and flags are discrete, so they must match exactly.
  if (a->modelId != b->modelId || a->flags != b->flags) return false;
  if (!CameraValuesEqual(a->a1, b->a1) || !CameraValuesEqual(a->a2, b->a2)) return false;
  for (int32_t i = 0; i < VU_CAMERA_PARAMETER_COUNT; ++i)
    if (!CameraValuesEqual(a->parameters[i], b->parameters[i])) return false;
  const float fa[] = {a->fovX, a->fovY, a->fovXOffset, a->fovYOffset,
                      a->frontClippingPlane, a->backClippingPlane, a->zoom, a->focus};
  const float fb[] = {b->fovX, b->fovY, b->fovXOffset, b->fovYOffset,
                      b->frontClippingPlane, b->backClippingPlane, b->zoom, b->focus};
  for (int i = 0; i < 8; ++i)
    if (!CameraValuesEqual(fa[i], fb[i])) return false;
  return CameraValuesEqual(a->principalX, b->principalX) &&
         CameraValuesEqual(a->principalY, b->principalY) &&
         CameraValuesEqual(a->focalX, b->focalX) && CameraValuesEqual(a->focalY, b->focalY);
}

// Focal lengths come from FX and FY, whereas IsEqualToModel compares against focalX and focalY;
// the two agree as long as the model keeps both copies in step.
bool vusPinholeCamera::FromModel(vusPinholeCamera* camera, const vusCameraModel* model) {
  if (!camera || !model) return false;
  camera->width = model->width;
  camera->height = model->height;
  camera->principalX = model->principalX;
  camera->principalY = model->principalY;
  camera->focalX = model->parameters[VU_CAMERA_FX];
  camera->focalY = model->parameters[VU_CAMERA_FY];
  return true;
}

bool vusPinholeCamera::SetModel(vusCameraModel* model, const vusPinholeCamera* camera) {
  if (!model || !camera) return false;
  // Clears whatever the model held, so earlier distortion and clipping planes do not survive; the
  // default size and intrinsics set here are then overwritten.
  vusCameraModel::Reset(model);
  model->width = camera->width;
  model->height = camera->height;
  model->principalX = camera->principalX;
  model->principalY = camera->principalY;
  model->focalX = model->parameters[VU_CAMERA_FX] = camera->focalX;
  model->focalY = model->parameters[VU_CAMERA_FY] = camera->focalY;
  return true;
}

bool vusPinholeCamera::Copy(vusPinholeCamera* destination, const vusPinholeCamera* source) {
  if (!destination || !source) return false;
  *destination = *source;
  return true;
}

bool vusPinholeCamera::IsEqual(const vusPinholeCamera* a, const vusPinholeCamera* b) {
  if (!a || !b) return false;
  return CameraValuesEqual(a->width, b->width) && CameraValuesEqual(a->height, b->height) &&
         CameraValuesEqual(a->principalX, b->principalX) &&
         CameraValuesEqual(a->principalY, b->principalY) &&
         CameraValuesEqual(a->focalX, b->focalX) && CameraValuesEqual(a->focalY, b->focalY);
}

bool vusPinholeCamera::IsEqualToModel(const vusPinholeCamera* camera,
                                      const vusCameraModel* model) {
  if (!camera || !model) return false;
  return CameraValuesEqual(camera->width, model->width) &&
         CameraValuesEqual(camera->height, model->height) &&
         CameraValuesEqual(camera->focalX, model->focalX) &&
         CameraValuesEqual(camera->focalY, model->focalY) &&
         CameraValuesEqual(camera->principalX, model->principalX) &&
         CameraValuesEqual(camera->principalY, model->principalY);
}

void vusCameraModelPair::Set(const vusCameraModel& model) { configured = current = model; }

void vusCameraModelPair::Copy(const vusCameraModelPair& other) {
  configured = other.configured;
  current = other.current;
}

void vusCameraModelPair::Rescale(int32_t width, int32_t height) {
  // Starting from configured each time keeps repeated calls from compounding their scale factors
  // or rounding.
  current = configured;
  current.width = width;
  current.height = height;
  if (configured.width != 0) {
    // The cast avoids integer division, which would give 0 for 320 / 640. With that 0.5, a
    // principal x of 320 becomes 160 and an FX of 600 becomes 300.
    const double sx = static_cast<double>(width) / configured.width;
    current.principalX *= sx;
    current.parameters[VU_CAMERA_FX] *= sx;
  }
  if (configured.height != 0) {
    const double sy = static_cast<double>(height) / configured.height;
    current.principalY *= sy;
    current.parameters[VU_CAMERA_FY] *= sy;
  }
  // Copied after the scaling and also when an axis was left unscaled, so the current focal lengths
  // follow FX and FY, not the configured focalX and focalY.
  current.focalX = current.parameters[VU_CAMERA_FX];
  current.focalY = current.parameters[VU_CAMERA_FY];
}

// Configured models are ignored: two pairs configured differently but rescaled to matching current
// records count as the same.
bool vusCameraModelPair::IsDifferentCurrent(const vusCameraModelPair& other) const {
  return !vusCameraModel::IsEqual(&current, &other.current);
}

void SetProjectionCameraFromPinhole(FptProjectionMatrix& record, const vusPinholeCamera& camera) {
  // Through the camera model, as the record's pair of models would hold it.
  vusCameraModel model;
  vusPinholeCamera::SetModel(&model, &camera);
  vusCameraParameterSet set;
  set.width = model.width;
  set.height = model.height;
  set.px = model.principalX;
  set.py = model.principalY;
  set.fx = model.parameters[VU_CAMERA_FX];
  set.fy = model.parameters[VU_CAMERA_FY];
  vusCameraParameters parameters;
  parameters.SetCurrent(set);
  record.SetCamera(parameters);
}
