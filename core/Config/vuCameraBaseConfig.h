#pragma once
// The section "CAMERABASE": the process-wide default camera intrinsics, made by
// the core start-up and loaded and saved with every registered section. Its
// binder is a use-counted process-wide singleton.

#include <cstdint>

#include "core/Config/vuCameraParameters.h"
#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuEnumNames.h"

/// Tangent of a single-precision angle, taken in double precision and rounded
/// to float. Not the float tangent: the two differ by a rounding step at 30
/// degrees.
float RoundedTangent(float angle);
/// Focal length of a 60 degree horizontal field of view over width pixels:
/// width / (2 tan 30 degrees), the tangent of 30 degrees as a float rounded to
/// float (RoundedTangent), the division in double precision.
double SixtyDegreeFocal(double width);
/// Default focal length: SixtyDegreeFocal(768), about 665.1075220.
double CameraBaseDefaultFocal();

class vucCameraBaseConfig : public vucConfigSection {
 public:
  /// Takes the process-wide camera base binder and its defaults; without that
  /// binder the section holds the same defaults and moves no values.
  vucCameraBaseConfig();
  /// The two parameter sets compare equal (vusCameraParameters::IsEqual).
  bool IsEqual(const vucCameraBaseConfig& other) const;

  vusCameraParameterSet parameters;
};

/// Keys MODELE (model names, unless the program's camera records hold no
/// model), MAXX, MAXY, PX, PY, FX, FY, A1, A2, P1, P2.
class vucCameraBaseBinder : public vucConfigBinder {
 public:
  /// Fills the model name table; the keys are declared by DeclareParameters,
  /// which CameraBaseBinderAcquire calls.
  vucCameraBaseBinder();
  ~vucCameraBaseBinder() override;
  bool DeclareParameters() override;
  bool Bind(vucConfigSection* section) override;
  const vucEnumNames& GetModelNames() const { return m_models; }

 private:
  vucEnumNames m_models;
};

/// Whether CAMERABASE has the key MODELE (true by default). Set before the
/// core starts: the binder declares its keys at its first use. Without it the
/// section reads and writes ten keys and the model stays the default one.
void CameraBaseSetModelKey(bool declared);
bool CameraBaseHasModelKey();

/// First use: creates the binder and declares its keys (-6 when it cannot be
/// allocated); each call adds a use. 0.
int CameraBaseBinderAcquire();
/// Takes a use away; the last one deletes the binder. 0.
int CameraBaseBinderRelease();
/// The process-wide binder, or null.
vucCameraBaseBinder* GetCameraBaseBinder();

/// Makes a CAMERABASE section, keeps it as the process-wide one and hands it
/// to the configuration manager. When the manager refuses it (one is
/// registered, or there is no manager) the section is kept by this module and
/// deleted with the next one made or at CameraBaseConfigRelease.
void CreateCameraBaseConfig();
/// The process-wide section, or null.
vucCameraBaseConfig* GetCameraBaseConfig();
/// Forgets the process-wide section (deleting it when the manager did not take
/// it). The core shut-down calls it before destroying the manager.
void CameraBaseConfigRelease();
