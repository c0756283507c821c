#pragma once
// quillon's tracking binder table: the shared tracking binders (with the key
// lists of quillon's AUTO_INITIALIZATION, INITIALIZATION, KEYFRAME,
// PLANAR_DETECTOR and both TARGET_TRACKING forms), with quillon's
// PANORAMA section at 14, the CAMERAMLT binder (focal 544, sections equal
// within 1e-5) at 28, its FILE_INFO version stamp and a PREPROCESSING binder
// that adds the four lens-distortion coefficients. UseQuillonBinderTable
// selects it before the first tracking context takes the registry.

#include <cstdint>
#include <memory>

#include "tracker/RUD/Config/vuPointingPage.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_RecordConfig.h"

/// TARGET_TRACKING TargetType values of quillon's six-name table (0 to 3 as
/// the shared ones).
enum : int32_t {
  VU_QTARGET_PANORAMA = 4,
  VU_QTARGET_UNDEFINED = 5,
};

enum vueQuillonBinder : int32_t {
  VU_QBINDER_PANORAMA = 14,
  VU_QBINDER_CAMERA = 28,
  VU_QBINDER_COUNT = 29,
};

/// FILE_INFO version that quillon writes.
constexpr char VU_QUILLON_FILE_INFO_VERSION[] = "2.00.4946";
/// FX and FY default of a CAMERAMLT section, pixels.
constexpr double VU_QUILLON_CAMERA_FOCAL = 544.0;
/// CAMERAMLT sections are equal when their six values are within this.
constexpr double VU_QUILLON_CAMERA_TOLERANCE = 0.00001;

/// A default of quillon's build that differs from the shared binder's.
struct vusQuillonKeyDefault {
  int32_t binder;
  const char* key;
  double value;
};

/// The table (with quillon's PREPROCESSING and PATH sections, and PANORAMA as
/// a child of every TARGET); UseQuillonBinderTable is false while a registry
/// exists.
const vusRUDBinderTable* GetQuillonBinderTable();
bool UseQuillonBinderTable();

/// Automatic keyframe learning and panorama mode. Angles in degrees.
struct vusPanoramaRecord {
  int32_t automaticLearningMode = 0;
  int32_t keyframesMapMode = 0;
  double minimalYaw = 0.0;
  double minimalPitch = 0.0;
  double maximalYaw = 10000.0;
  double maximalPitch = 10000.0;
  bool useXSens = false;
  int32_t xsensPort = 3;
  double xsensKeyframes = 5.0;  ///< keyframes used to compute the sensor's factors
};

class vucPanoramaConfig : public vucRUD_RecordConfig<vusPanoramaRecord> {
 public:
  vucPanoramaConfig() : vucRUD_RecordConfig("PANORAMA", VU_QBINDER_PANORAMA) {}
};

class vucTargetConfig;
/// The target's PANORAMA section; null for a target made under another table.
vucPanoramaConfig* GetTargetPanorama(const vucTargetConfig& target);

class vucPanoramaBinder : public vucRUD_RecordBinder<vusPanoramaRecord> {
 public:
  vucPanoramaBinder();

 private:
  void DeclareKeys(vusPanoramaRecord* record) override;
};

/// KF_POINTING_DETECTION of quillon: MaxMoveThreshold is a real (default
/// 10), which the page's int field takes truncated toward zero (held at the
/// int's limits); the thresholds default to 1000, 90 and 90.
class vucQuillonKfPointingDetectionBinder : public vucRUD_RecordBinder<vusPointingPage> {
 public:
  vucQuillonKfPointingDetectionBinder();
  bool Read(vucXMLParser& parser) override;
  bool SetValue(const char* name, const char* text, int32_t index) override;
  void ResetToDefaults() override;

 private:
  /// At a Bind the real follows the int field where something else set it.
  void DeclareKeys(vusPointingPage* page) override;
  void Truncate();

  vusPointingPage* m_page = nullptr;  ///< the page bound last
};

/// PREPROCESSING with the lens-distortion coefficients DistorsionPar1..4.
class vucQuillonPreProcessingConfig : public vucPreProcessingConfig {
 public:
  explicit vucQuillonPreProcessingConfig(vucConfigBinder* binder);
  double* GetDistortion() { return m_distortion; }
  const double* GetDistortion() const { return m_distortion; }
  void CopyFrom(const vucQuillonPreProcessingConfig& other);
  bool operator==(const vucQuillonPreProcessingConfig& other) const;

 private:
  double m_distortion[4] = {1.0, 1.0, 1.0, 1.0};
};

class vucQuillonPreProcessingBinder : public vucPreProcessingBinder {
 public:
  vucQuillonPreProcessingBinder();
  bool DeclareParameters() override;
  bool Bind(vucConfigSection* section) override;

 private:
  void DeclareDistortion(double* values);
};
