/*
 * Makes quillon's typed configuration sections and keeps one non-owning, process-wide pointer for
 * each class. A Create call offers a new section to the configuration manager and points at the
 * one the manager kept; a section's destructor clears the pointer again, so the getters follow its
 * lifetime. When a load ends, values cross between fields and sections: the camera's focal lengths
 * come from its parameters, the viewport's background from the overlay, and a centred overlay's
 * position from the viewport.
 */
#include "apps/quillon/engine/vuDeviceSections.h"

#include "core/Configuration/vuConfigManager.h"

namespace {

vucFastrakConfig* s_fastrak = nullptr;
vucLaserBirdConfig* s_laserBird = nullptr;
vucViscaSonyConfig* s_viscaSony = nullptr;
vucCameraConfig* s_camera = nullptr;
vucViewportConfig* s_viewport = nullptr;
vucOverlayConfig* s_overlay = nullptr;
vucSceneConfig* s_scene = nullptr;
vucCurvSpaceConfig* s_curvSpace = nullptr;

// The comparison matters when a second section of the class is destroyed: the pointer to the
// registered one must survive that.
template <class Section>
void Forget(Section*& current, Section* section) {
  if (current == section) current = nullptr;
}

// The manager keeps the first section of a name; the process-wide pointer
// follows the one it kept when that is of the kind.
template <class Section>
void Create(Section*& current) {
  // Only the returned section may be used afterwards. A second CreateCameraConfig gets the first
  // CAMERA section back, so s_camera stays as it was.
  vucConfigSection* kept = OfferSectionToConfigManager(new Section);
  // Null, or a section of another class under the same name, fails the cast and leaves the pointer
  // alone.
  if (auto* section = dynamic_cast<Section*>(kept)) current = section;
}

}  // namespace

vucFastrakConfig::vucFastrakConfig()
    : vucDeviceSection("POLHEMUS_FASTRAK", VU_BINDER_FASTRAK, "FASTRAK") {}
vucFastrakConfig::~vucFastrakConfig() { Forget(s_fastrak, this); }

vucLaserBirdConfig::vucLaserBirdConfig() : vucDeviceSection("LASERBIRD", VU_BINDER_LASERBIRD) {}
vucLaserBirdConfig::~vucLaserBirdConfig() { Forget(s_laserBird, this); }

vucViscaSonyConfig::vucViscaSonyConfig()
    : vucDeviceSection("VISCA_SONY", VU_BINDER_VISCA_SONY, "VISCA_EVID100") {}
vucViscaSonyConfig::~vucViscaSonyConfig() { Forget(s_viscaSony, this); }

vucCameraConfig::vucCameraConfig() : vucDeviceSection("CAMERA", VU_BINDER_CAMERA) {
  // The base constructor has applied the binder's defaults by now, so the focal lengths start from
  // the default FX and FY instead of 0.
  focalX = parameters[VU_CAMERA_FX];
  focalY = parameters[VU_CAMERA_FY];
}
vucCameraConfig::~vucCameraConfig() { Forget(s_camera, this); }

void vucCameraConfig::EndLoad() {
  vucConfigSection::EndLoad();
  // Replaces focal lengths that SetModel may have set apart from the parameters.
  focalX = parameters[VU_CAMERA_FX];
  focalY = parameters[VU_CAMERA_FY];
}

// Must list the same fields as SetModel: Assign copies through this pair, so a field missing from
// either is not carried over.
void vucCameraConfig::GetModel(vusCameraModel& model) const {
  model.width = width;
  model.height = height;
  model.principalX = ppX;
  model.principalY = ppY;
  model.focalX = focalX;
  model.focalY = focalY;
  model.modelId = this->model;
  model.a1 = a1;
  model.a2 = a2;
  for (int32_t i = 0; i < VU_CAMERA_PARAMETER_COUNT; ++i) model.parameters[i] = parameters[i];
  model.fovX = fovX;
  model.fovY = fovY;
  model.fovXOffset = fovXOffset;
  model.fovYOffset = fovYOffset;
  model.frontClippingPlane = frontClippingPlane;
  model.backClippingPlane = backClippingPlane;
  model.zoom = zoom;
  model.focus = focus;
  model.flags = flags;
}

void vucCameraConfig::SetModel(const vusCameraModel& model) {
  width = model.width;
  height = model.height;
  ppX = model.principalX;
  ppY = model.principalY;
  focalX = model.focalX;
  focalY = model.focalY;
  this->model = model.modelId;
  a1 = model.a1;
  a2 = model.a2;
  for (int32_t i = 0; i < VU_CAMERA_PARAMETER_COUNT; ++i) parameters[i] = model.parameters[i];
  fovX = model.fovX;
  fovY = model.fovY;
  fovXOffset = model.fovXOffset;
  fovYOffset = model.fovYOffset;
  frontClippingPlane = model.frontClippingPlane;
  backClippingPlane = model.backClippingPlane;
  zoom = model.zoom;
  focus = model.focus;
  flags = model.flags;
}

void vucCameraConfig::Assign(const vucCameraConfig& other) {
  vusCameraModel record;
  other.GetModel(record);
  SetModel(record);
  name = other.name;
}

bool vucCameraConfig::IsEqual(const vucCameraConfig& other) const {
  vusCameraModel a, b;
  GetModel(a);
  other.GetModel(b);
  return vusCameraModel::IsEqual(&a, &b) && name == other.name;
}

vucViewportConfig::vucViewportConfig() : vucDeviceSection("VIEWPORT", VU_BINDER_VIEWPORT) {}
vucViewportConfig::~vucViewportConfig() { Forget(s_viewport, this); }

void vucViewportConfig::EndLoad() {
  vucConfigSection::EndLoad();
  // Reads the overlay's colour as it stands now. An overlay that ends its load later does not
  // update the viewport, which then keeps the earlier colour.
  if (!s_overlay) return;
  backgroundRed = s_overlay->red;
  backgroundGreen = s_overlay->green;
  backgroundBlue = s_overlay->blue;
}

vucOverlayConfig::vucOverlayConfig() : vucDeviceSection("OVERLAY", VU_BINDER_OVERLAY) {}
vucOverlayConfig::~vucOverlayConfig() { Forget(s_overlay, this); }

void vucOverlayConfig::EndLoad() {
  vucConfigSection::EndLoad();
  if (!s_viewport || !centered) return;
  // In 64 bits: sizes come from files and may be extreme.
  x = static_cast<int32_t>((static_cast<int64_t>(s_viewport->width) - width) / 2);
  // A viewport height of 480 and an overlay height of 601 give -121 / 2 = -60. For 32-bit sizes
  // the widest difference, 4294967295, halves to 2147483647, so the cast back loses nothing.
  y = static_cast<int32_t>((static_cast<int64_t>(s_viewport->height) - height) / 2);
}

vucSceneConfig::vucSceneConfig() : vucDeviceSection("SCENE", VU_BINDER_SCENE) {}
vucSceneConfig::~vucSceneConfig() { Forget(s_scene, this); }

vucCurvSpaceConfig::vucCurvSpaceConfig() : vucDeviceSection("CURVSPACE", VU_BINDER_CURVSPACE) {}
vucCurvSpaceConfig::~vucCurvSpaceConfig() { Forget(s_curvSpace, this); }

void CreateFastrakConfig() { Create(s_fastrak); }
void CreateLaserBirdConfig() { Create(s_laserBird); }
void CreateViscaSonyConfig() { Create(s_viscaSony); }
void CreateCameraConfig() { Create(s_camera); }
void CreateViewportConfig() { Create(s_viewport); }
void CreateOverlayConfig() { Create(s_overlay); }
void CreateSceneConfig() { Create(s_scene); }
void CreateCurvSpaceConfig() { Create(s_curvSpace); }

void CreateDeviceSections() {
  // INTERTRAX2 has no class here, so the manager makes a plain section and no getter exists for
  // it.
  if (g_ConfigManager) g_ConfigManager->GetOrCreateSection("INTERTRAX2");
  CreateSceneConfig();
  CreateCurvSpaceConfig();
}

vucFastrakConfig* GetFastrakConfig() { return s_fastrak; }
vucLaserBirdConfig* GetLaserBirdConfig() { return s_laserBird; }
vucViscaSonyConfig* GetViscaSonyConfig() { return s_viscaSony; }
vucCameraConfig* GetCameraConfig() { return s_camera; }
vucViewportConfig* GetViewportConfig() { return s_viewport; }
vucOverlayConfig* GetOverlayConfig() { return s_overlay; }
vucSceneConfig* GetSceneConfig() { return s_scene; }
vucCurvSpaceConfig* GetCurvSpaceConfig() { return s_curvSpace; }
