#pragma once
// The generic binder registry: 23 process-wide binders, created once, each the
// schema of one kind of engine section (camera, tracker devices, animation
// loaders, rendering, system sections...). This header also holds the eight
// binders whose sections belong to the program that creates them (camera,
// Fastrak, LaserBird, VISCA pan-tilt camera, viewport, video overlay, scene,
// curved space): such a section derives from vucConfigSection and from the
// fields record of its binder (vusCameraFields...), which Bind finds by
// dynamic_cast; Bind refuses (false) a section without the record.
// Not locked: configuration is moved by one thread.

#include <cstdint>
#include <string>

#include "core/Configuration/vuConfigBinder.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuTypedBinder.h"

/// Registry indices.
enum vueGenericBinder : int32_t {
  VU_BINDER_CAMERA = 0,
  VU_BINDER_FASTRAK = 1,
  VU_BINDER_FILTER_POS = 2,
  VU_BINDER_FILTER_ORIENT = 3,
  VU_BINDER_FILTER_PARAM = 4,
  VU_BINDER_ORIENTATION = 5,
  VU_BINDER_POSITION = 6,
  VU_BINDER_POST_ORIENTATION = 7,
  VU_BINDER_MPARAM = 8,
  VU_BINDER_FILES = 9,
  VU_BINDER_LASERBIRD = 10,
  VU_BINDER_OVERLAY = 11,
  VU_BINDER_RENDER = 12,
  VU_BINDER_RENDER_STATES_LOAD = 13,
  VU_BINDER_FONT = 14,
  VU_BINDER_SYSTEM = 15,
  VU_BINDER_DEBUG = 16,
  VU_BINDER_PROCESS = 17,
  VU_BINDER_NETWORK = 18,
  VU_BINDER_SCENE = 19,
  VU_BINDER_CURVSPACE = 20,
  VU_BINDER_VIEWPORT = 21,
  VU_BINDER_VISCA_SONY = 22,
  VU_GENERIC_BINDER_COUNT = 23
};

/// Creates the registry and its 23 binders in index order; nothing when it exists.
void GenericBinderRegistryCreate();
/// Deletes every binder and the registry. Sections of the process-wide
/// configuration and loader managers that use them are left without binder.
void GenericBinderRegistryDestroy();
/// Null without a registry and for an index outside 0 .. 22.
vucConfigBinder* GetGenericBinder(int32_t index);

class vucConfigSection;

/// Hands a new section to the process-wide configuration manager, which owns
/// it from then on. Returns the section registered under its name afterwards:
/// the new one, or the one registered before (the new one is then deleted).
/// Without a manager the new section is deleted, the fault said on standard
/// error, and null returned.
vucConfigSection* OfferSectionToConfigManager(vucConfigSection* section);

/// Degrees to radians as the configuration converts angles.
constexpr double VU_DEGREES_TO_RADIANS = 0.017453292;

/// Base of the registry binders. INI entries without parentheses reach SetValue
/// with index -1, which stands for element 0 of an ordinary key.
class vucEngineBinder : public vucConfigBinder {
 public:
  bool SetValue(const char* name, const char* text, int32_t index) override;
};

// ---------------------------------------------------------------------------
// Fields records of the binders without an engine section.

/// CAMERA keys. parameters[] holds P1, P2, FX, FY, ROT, then five more (CPARAM).
/// The four fields of view and ROT are in radians; files give them in degrees.
struct vusCameraFields {
  std::string name;
  int32_t model = 8;  ///< camera model (OPENCV_0)
  int32_t captureId = 0;
  int32_t width = 768;
  int32_t height = 576;
  float fovX = 1.0471976f;
  float fovY = 0.0f;
  float fovXOffset = 0.0f;
  float fovYOffset = 0.0f;
  double a1 = 0.0;
  double a2 = 0.0;
  double ppX = 384.0;
  double ppY = 288.0;
  double parameters[10] = {};
  float zoom = 1.0f;
  float focus = 1.0f;
  float frontClippingPlane = 0.1f;
  float backClippingPlane = 800.0f;
  virtual ~vusCameraFields() = default;
};

struct vusFastrakFields {
  bool continuousMode = true;
  bool hemisphereTracking = false;
  bool externalSync = true;
  float initHemisphere[3] = {};
  bool attitudeFilter = false;
  float attitudeFilterCoeff[4] = {};
  bool positionFilter = false;
  float positionFilterCoeff[4] = {};
  float alignmentReferenceFrame[9] = {};
  bool syncMode = false;
  int32_t baudRate = 115200;
  virtual ~vusFastrakFields() = default;
};

struct vusLaserBirdFields {
  int32_t baudRate = 34800;
  float wScaling = 36.0f;
  float anglesAlign[3] = {};
  float referenceFrame[6] = {};
  float paramsFrame[6] = {};
  int32_t cpu = 0;
  int32_t priority = 3;
  virtual ~vusLaserBirdFields() = default;
};

struct vusViscaSonyFields {
  float panMinDeg = -100.0f;
  float panMaxDeg = 100.0f;
  float tiltMinDeg = -25.0f;
  float tiltMaxDeg = 25.0f;
  float panStepPerDeg = 14.4f;
  float tiltStepPerDeg = 14.4f;
  int32_t panSpeed = 19;
  int32_t tiltSpeed = 19;
  float minFov = 6.6f;
  float maxFov = 60.32f;
  int32_t maxZoomIndex = 16384;
  int32_t zoomSpeed = 7;
  int32_t baudRate = 9600;
  virtual ~vusViscaSonyFields() = default;
};

struct vusViewportFields {
  int32_t blackWidth = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 800;
  int32_t height = 600;
  float backgroundRed = 0.0f;
  float backgroundGreen = 0.0f;
  float backgroundBlue = 0.0f;
  float backgroundAlpha = 1.0f;
  virtual ~vusViewportFields() = default;
};

struct vusOverlayFields {
  int32_t width = 800;  ///< VIDEO_OVERLAY_TX
  int32_t height = 600;  ///< VIDEO_OVERLAY_TY
  int32_t x = 0;
  int32_t y = 0;
  float red = 0.6f;
  float green = 0.0f;
  float blue = 0.6f;
  bool centered = true;
  virtual ~vusOverlayFields() = default;
};

struct vusSceneFields {
  std::string sceneFileName = "scene.txt";
  bool useM4Preprocessor = false;
  std::string m4PreprocessorOptions = " ";
  int32_t m4PreprocessorTimeout = 10000;  ///< milliseconds
  virtual ~vusSceneFields() = default;
};

struct vusCurvSpaceFields {
  std::string keysIn = "CurvSpaceIn";
  std::string keysOut = "CurvSpaceOut";
  virtual ~vusCurvSpaceFields() = default;
};

// ---------------------------------------------------------------------------

/// CAMERA keys. MAXX and MAXY default to the default capture configuration's
/// size when it exists and is not 0 (else 768 by 576), PP_X, PP_Y, FX and FY
/// follow from them; all computed once, when the binder is constructed.
/// Read takes the four fields of view and ROT in degrees and stores radians;
/// Write gives them back in degrees, so a saved section reads back unchanged.
class vucCameraBinder : public vucTypedBinder<vusCameraFields, vucEngineBinder> {
 public:
  vucCameraBinder();
  ~vucCameraBinder() override;
  /// Computes the size and focal defaults, then declares the keys.
  bool DeclareParameters() override;
  bool Write(vucXMLParser& parser) override;

  const vucEnumNames& GetModelNames() const { return m_models; }

 protected:
  bool ReadValue(vucConfigParameter& parameter, const char* text, int32_t index) override;

 private:
  void DeclareKeys(vusCameraFields* fields) override;

  vucEnumNames m_models;
  int32_t m_defaultWidth = 768;
  int32_t m_defaultHeight = 576;
  double m_defaultFocal = 0.0;
};

class vucFastrakBinder : public vucTypedBinder<vusFastrakFields, vucEngineBinder> {
 public:
  vucFastrakBinder();

 private:
  void DeclareKeys(vusFastrakFields* fields) override;
};

class vucLaserBirdBinder : public vucTypedBinder<vusLaserBirdFields, vucEngineBinder> {
 public:
  vucLaserBirdBinder();

 private:
  void DeclareKeys(vusLaserBirdFields* fields) override;
};

class vucViscaSonyBinder : public vucTypedBinder<vusViscaSonyFields, vucEngineBinder> {
 public:
  vucViscaSonyBinder();

 private:
  void DeclareKeys(vusViscaSonyFields* fields) override;
};

class vucViewportBinder : public vucTypedBinder<vusViewportFields, vucEngineBinder> {
 public:
  vucViewportBinder();

 private:
  void DeclareKeys(vusViewportFields* fields) override;
};

class vucOverlayBinder : public vucTypedBinder<vusOverlayFields, vucEngineBinder> {
 public:
  vucOverlayBinder();

 private:
  void DeclareKeys(vusOverlayFields* fields) override;
};

class vucSceneBinder : public vucTypedBinder<vusSceneFields, vucEngineBinder> {
 public:
  vucSceneBinder();

 private:
  void DeclareKeys(vusSceneFields* fields) override;
};

class vucCurvSpaceBinder : public vucTypedBinder<vusCurvSpaceFields, vucEngineBinder> {
 public:
  vucCurvSpaceBinder();

 private:
  void DeclareKeys(vusCurvSpaceFields* fields) override;
};

/// Address of a member of a fields record, null without a record (declaration time).
template <class Record, class Member>
void* vuFieldOf(Record* record, Member Record::*member) {
  return record ? static_cast<void*>(&(record->*member)) : nullptr;
}
