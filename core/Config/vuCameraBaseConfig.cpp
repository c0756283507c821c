/*
 * Keeps one shared binder and one shared section that hold the default camera intrinsics. The
 * section's constructor fills its fields, takes the shared binder if there is one and applies the
 * defaults, so the binder has to be acquired before the section is created if its values are to
 * move. The binder lists its keys twice: DeclareParameters gives them defaults without a target,
 * and Bind gives them the addresses of one section's fields. The model key flag steers both lists.
 */
#include "core/Config/vuCameraBaseConfig.h"

#include <cmath>

#include "core/Config/vuConfigSingleton.h"
#include "core/Configuration/vuConfigParameter.h"

namespace {

constexpr int32_t kDefaultWidth = 768;
constexpr int32_t kDefaultHeight = 576;

// Declared before the section holder and so destroyed after it: a section still kept by that
// holder goes first, while the binder it may point to exists.
vucSharedBinder<vucCameraBaseBinder> s_binder;
vucSharedSection<vucCameraBaseConfig> s_section;
// Read by DeclareParameters and again by Bind, so a change between the two would make their key
// lists differ.
bool s_modelKey = true;

void Default(vucConfigParameter* parameter, double value) {
  if (parameter) parameter->SetDefault(value);
}

void Default(vucConfigParameter* parameter, int32_t value) {
  if (parameter) parameter->SetDefault(value);
}

}  // namespace

float RoundedTangent(float angle) {
  return static_cast<float>(std::tan(static_cast<double>(angle)));
}

double SixtyDegreeFocal(double width) {
  // 30 degrees as a float, its tangent rounded to float, doubled.
  return width / (2.0 * static_cast<double>(RoundedTangent(0.5235987901687622f)));
}

double CameraBaseDefaultFocal() { return SixtyDegreeFocal(768.0); }

// ---------------------------------------------------------------------------

vucCameraBaseConfig::vucCameraBaseConfig() : vucConfigSection("CAMERABASE", "") {
  // Filled directly because ApplyDefaults moves no values when there is no binder; a1, a2, p1 and
  // p2 are already 0 from their initialisers.
  parameters.model = VU_CAMERA_MODEL_OPENCV_0;
  parameters.width = kDefaultWidth;
  parameters.height = kDefaultHeight;
  // The centre of the default image: 768 / 2 = 384 and 576 / 2 = 288.
  parameters.px = 384.0;
  parameters.py = 288.0;
  parameters.fx = parameters.fy = CameraBaseDefaultFocal();
  SetBinder(GetCameraBaseBinder());
  ApplyDefaults();
}

bool vucCameraBaseConfig::IsEqual(const vucCameraBaseConfig& other) const {
  return vusCameraParameters::IsEqual(parameters, other.parameters);
}

// ---------------------------------------------------------------------------

vucCameraBaseBinder::vucCameraBaseBinder() {
  for (int32_t code = 0; code < VU_CAMERA_MODEL_COUNT; ++code) m_models.Add(CameraModelName(code));
}

vucCameraBaseBinder::~vucCameraBaseBinder() = default;

bool vucCameraBaseBinder::DeclareParameters() {
  vucConfigBinder::DeclareParameters();
  const double focal = CameraBaseDefaultFocal();
  if (s_modelKey)
    Default(DeclareEnum("MODELE", nullptr, &m_models), int32_t{VU_CAMERA_MODEL_OPENCV_0});
  Default(Declare("MAXX", VU_CONFIG_INT, nullptr, 1, 0), kDefaultWidth);
  Default(Declare("MAXY", VU_CONFIG_INT, nullptr, 1, 0), kDefaultHeight);
  Default(Declare("PX", VU_CONFIG_DOUBLE, nullptr, 1, 0), 384.0);
  Default(Declare("PY", VU_CONFIG_DOUBLE, nullptr, 1, 0), 288.0);
  Default(Declare("FX", VU_CONFIG_DOUBLE, nullptr, 1, 0), focal);
  Default(Declare("FY", VU_CONFIG_DOUBLE, nullptr, 1, 0), focal);
  Default(Declare("A1", VU_CONFIG_DOUBLE, nullptr, 1, 0), 0.0);
  Default(Declare("A2", VU_CONFIG_DOUBLE, nullptr, 1, 0), 0.0);
  Default(Declare("P1", VU_CONFIG_DOUBLE, nullptr, 1, 0), 0.0);
  Default(Declare("P2", VU_CONFIG_DOUBLE, nullptr, 1, 0), 0.0);
  return true;
}

bool vucCameraBaseBinder::Bind(vucConfigSection* section) {
  vucConfigBinder::Bind(section);
  auto* camera = dynamic_cast<vucCameraBaseConfig*>(section);
  // A null section or one of another class ends here, after the base Bind has already run.
  if (!camera) return false;
  vusCameraParameterSet& p = camera->parameters;
  if (s_modelKey) DeclareEnum("MODELE", &p.model, &m_models);
  // Names, types and counts repeat those of DeclareParameters and must stay in step with them;
  // only the targets are new.
  Declare("MAXX", VU_CONFIG_INT, &p.width, 1, 0);
  Declare("MAXY", VU_CONFIG_INT, &p.height, 1, 0);
  Declare("PX", VU_CONFIG_DOUBLE, &p.px, 1, 0);
  Declare("PY", VU_CONFIG_DOUBLE, &p.py, 1, 0);
  Declare("FX", VU_CONFIG_DOUBLE, &p.fx, 1, 0);
  Declare("FY", VU_CONFIG_DOUBLE, &p.fy, 1, 0);
  Declare("A1", VU_CONFIG_DOUBLE, &p.a1, 1, 0);
  Declare("A2", VU_CONFIG_DOUBLE, &p.a2, 1, 0);
  Declare("P1", VU_CONFIG_DOUBLE, &p.p1, 1, 0);
  Declare("P2", VU_CONFIG_DOUBLE, &p.p2, 1, 0);
  return true;
}

// ---------------------------------------------------------------------------

void CameraBaseSetModelKey(bool declared) { s_modelKey = declared; }

bool CameraBaseHasModelKey() { return s_modelKey; }

int CameraBaseBinderAcquire() { return s_binder.Acquire(); }

// A section the manager refused is kept by the holder: it loses the binder too.
int CameraBaseBinderRelease() { return s_binder.Release(s_section.Get()); }

vucCameraBaseBinder* GetCameraBaseBinder() { return s_binder.Get(); }

void CreateCameraBaseConfig() { s_section.Create(); }

vucCameraBaseConfig* GetCameraBaseConfig() { return s_section.Get(); }

void CameraBaseConfigRelease() { s_section.Release(); }
