#pragma once
// quillon's global sections for tracking devices, the camera, the view and the
// scene: FASTRAK, LASERBIRD, VISCA_SONY, INTERTRAX2, CAMERA, VIEWPORT, OVERLAY,
// SCENE and CURVSPACE. Each holds its generic binder's fields record, becomes
// the process-wide section of its kind and belongs to the configuration
// manager once created. OVERLAY centres itself in VIEWPORT and VIEWPORT takes
// its background from OVERLAY at the end of each load.
// Made and read on the configuration thread; not locked.

#include <cstdint>
#include <string>

#include "apps/quillon/engine/vuCameraRecord.h"
#include "core/Config/vuEngineBinders.h"
#include "core/Configuration/vuConfigSection.h"

/// A section whose members are its binder's fields record.
template <class Fields>
class vucDeviceSection : public vucConfigSection, public Fields {
 public:
  /// The binder from the generic registry and its defaults, then the alias.
  vucDeviceSection(const char* name, int32_t binderIndex, const char* alias = nullptr)
      : vucConfigSection(name, "") {
    SetBinder(GetGenericBinder(binderIndex));
    ApplyDefaults();
    if (alias) AddAlias(alias);
  }
};

class vucFastrakConfig : public vucDeviceSection<vusFastrakFields> {
 public:
  vucFastrakConfig();
  ~vucFastrakConfig() override;
};

class vucLaserBirdConfig : public vucDeviceSection<vusLaserBirdFields> {
 public:
  vucLaserBirdConfig();
  ~vucLaserBirdConfig() override;
};

class vucViscaSonyConfig : public vucDeviceSection<vusViscaSonyFields> {
 public:
  vucViscaSonyConfig();
  ~vucViscaSonyConfig() override;
  bool flag = false;  ///< no key binds it
};

/// CAMERA: the camera-model record's keyed fields (vusCameraFields) plus the
/// current focal lengths and flags, which no key binds.
class vucCameraConfig : public vucDeviceSection<vusCameraFields> {
 public:
  vucCameraConfig();
  ~vucCameraConfig() override;
  /// The current focal lengths take FX and FY.
  void EndLoad() override;

  /// The section's values as a camera-model record, and back.
  void GetModel(vusCameraModel& model) const;
  void SetModel(const vusCameraModel& model);
  /// Record and name.
  void Assign(const vucCameraConfig& other);
  bool IsEqual(const vucCameraConfig& other) const;

  double focalX = 0.0;
  double focalY = 0.0;
  int32_t flags = 0;
};

class vucViewportConfig : public vucDeviceSection<vusViewportFields> {
 public:
  vucViewportConfig();
  ~vucViewportConfig() override;
  /// With an OVERLAY section, the background takes the overlay's colour.
  void EndLoad() override;
};

class vucOverlayConfig : public vucDeviceSection<vusOverlayFields> {
 public:
  vucOverlayConfig();
  ~vucOverlayConfig() override;
  /// Centred in a VIEWPORT section: X, Y := (viewport size - overlay size) / 2,
  /// truncated toward zero (negative when the viewport is the smaller).
  void EndLoad() override;
};

class vucSceneConfig : public vucDeviceSection<vusSceneFields> {
 public:
  vucSceneConfig();
  ~vucSceneConfig() override;
};

class vucCurvSpaceConfig : public vucDeviceSection<vusCurvSpaceFields> {
 public:
  vucCurvSpaceConfig();
  ~vucCurvSpaceConfig() override;
};

// Creation: the section is made, becomes the process-wide one of its kind and
// is handed to the configuration manager (a kind registered already keeps its
// first section). The getters answer null before creation and once the
// manager has deleted the section.
void CreateFastrakConfig();
void CreateLaserBirdConfig();
void CreateViscaSonyConfig();
void CreateCameraConfig();
void CreateViewportConfig();
void CreateOverlayConfig();
void CreateSceneConfig();
void CreateCurvSpaceConfig();
/// The plain section INTERTRAX2, then SCENE and CURVSPACE.
void CreateDeviceSections();

vucFastrakConfig* GetFastrakConfig();
vucLaserBirdConfig* GetLaserBirdConfig();
vucViscaSonyConfig* GetViscaSonyConfig();
vucCameraConfig* GetCameraConfig();
vucViewportConfig* GetViewportConfig();
vucOverlayConfig* GetOverlayConfig();
vucSceneConfig* GetSceneConfig();
vucCurvSpaceConfig* GetCurvSpaceConfig();
