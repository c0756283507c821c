/*
 * Supplies the binders, sections and path manager by which quillon's tracking configuration
 * differs from the shared one, as a table of factory functions for the registry. For a given index
 * the binder factory returns a quillon binder, a shared binder wrapped so that it takes quillon's
 * defaults, or the registry's shared binder unchanged. The defaults are laid over the keys again
 * after each declaration and each bind. Two binders also tie extra storage to their keys: one
 * keeps a real and an int threshold in step, the other points four distortion keys into the
 * section being bound.
 */
#include "apps/quillon/tracker/vuQuillonBinders.h"

#include <cmath>
#include <limits>
#include <string>

#include "apps/quillon/tracker/vuRUDPathManager.h"
#include "core/Configuration/vuConfigParameter.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"
#include "tracker/RUD/Config/vuRUD_TargetSections.h"

namespace {

// Bound of the distortion coefficients in both directions.
constexpr double kDistortionLimit = 100000.0;

// Defaults in which quillon's build differs from the shared binders (numbers
// and bools; a bool default is 0 or 1).
const vusQuillonKeyDefault kDefaults[] = {
    {VU_RUD_BINDER_CORRELATION, "CorrelationThreshold", 0.9},
    {VU_RUD_BINDER_GLOBAL, "LogWindow", 1},
    {VU_RUD_BINDER_INITIALIZATION, "RansacInlierThreshold", 2.0},
    {VU_RUD_BINDER_INITIALIZATION, "MaxRansacIterations", 50},
    {VU_RUD_BINDER_INTEREST_POINTS, "InterestPointsQuality", 0.001},
    {VU_RUD_BINDER_INTEREST_POINTS, "InterestPointsInitMultiplier", 1.0},
    {VU_RUD_BINDER_MINIMIZATION, "TrackingMethod", 2},
    {VU_RUD_BINDER_NETWORK, "MS", 1000.0 / 59.94},
    {VU_RUD_BINDER_NETWORK, "NetworkOutputFormat", -1},
    {VU_RUD_BINDER_POINTING_DETECTION, "PtDetFilterNbOfSameIdxMin", 25},
    {VU_RUD_BINDER_POINTING_DETECTION, "PtDetFilterNbOfSameIdxConsecutive", 1},
    {VU_RUD_BINDER_POINTING_DETECTION, "UseOptimizedCPU", 0},
    {VU_RUD_BINDER_TARGET_TRACKING, "MaxIterNbPreviousOnly", 3},
    {VU_RUD_BINDER_TARGET_TRACKING, "FailureThresholdP", 1},
    {VU_RUD_BINDER_TARGET_TRACKING, "FailureThresholdKMatch", 6},
    {VU_RUD_BINDER_TARGET_TRACKING, "FailureThresholdKPoseEst", 6},
    {VU_RUD_BINDER_TARGET_TRACKING, "UseP3PRansacKFPoseEst", 0},
    {VU_RUD_BINDER_TARGET_TRACKING, "UseP3PRansacPKFPoseEst", 0},
    {VU_RUD_BINDER_TARGET_TRACKING, "UseKLTRecursiveTracking", 0},
};

// Walks the whole table and takes the rows of this binder, so rows may stand in any order. A key
// the binder does not declare is passed over without a message; a misspelt name in the table
// therefore has no effect.
void ApplyQuillonDefaults(vucConfigBinder& binder, int32_t index) {
  for (const vusQuillonKeyDefault& row : kDefaults) {
    if (row.binder != index) continue;
    vucConfigParameter* parameter = binder.FindParameter(row.key);
    if (!parameter) continue;
    // The table holds doubles only, so a bool key needs its value turned into a real bool:
    // UseOptimizedCPU's 0 becomes false.
    if (parameter->GetType() == VU_CONFIG_BOOL)
      parameter->SetDefault(row.value != 0.0);
    else
      parameter->SetDefault(row.value);
  }
  // quillon's output matrices reset to the identity.
  if (index == VU_RUD_BINDER_NETWORK) {
    static const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Sixteen components do not fit the table's single number per row, so these two keys are set
    // apart from it.
    for (const char* key : {"MatOutputTrans", "MatOutputRot"})
      if (vucConfigParameter* parameter = binder.FindParameter(key))
        parameter->SetDefaultComponents(kIdentity);
  }
}

// A shared binder whose declarations (made again at every Bind) take quillon's
// defaults.
template <class Base>
class vucQuillonDefaultsBinder : public Base {
 public:
  /// options: the shared binder's key-list options.
  template <class... Options>
  explicit vucQuillonDefaultsBinder(int32_t index, Options... options)
      : Base(options...), m_index(index) {
    // A virtual call made in the base constructor does not reach this class's override, so keys
    // declared there still have the shared defaults at this point.
    ApplyQuillonDefaults(*this, m_index);
  }
  bool DeclareParameters() override {
    Base::DeclareParameters();
    ApplyQuillonDefaults(*this, m_index);
    return true;
  }
  bool Bind(vucConfigSection* section) override {
    // The defaults go on only after the base has bound the section, because binding declares the
    // keys again and would undo them. A refused section leaves nothing to adjust.
    if (!Base::Bind(section)) return false;
    ApplyQuillonDefaults(*this, m_index);
    return true;
  }

 private:
  int32_t m_index;
};

// For shared binders whose constructor needs no key-list options; those with options are made
// directly in the switch.
template <class Base>
std::unique_ptr<vucConfigBinder> WithDefaults(int32_t index) {
  return std::make_unique<vucQuillonDefaultsBinder<Base>>(index);
}

// An index with its own case is built here, and the rest fall through to the shared factory. A row
// added to kDefaults works only if its index is built as a vucQuillonDefaultsBinder here.
std::unique_ptr<vucConfigBinder> CreateQuillonBinder(int32_t index) {
  switch (index) {
    case VU_QBINDER_PANORAMA:
      return std::make_unique<vucPanoramaBinder>();
    case VU_QBINDER_CAMERA:
      return std::make_unique<vucCameraRUDBinder>(VU_QUILLON_CAMERA_FOCAL,
                                                  VU_QUILLON_CAMERA_TOLERANCE);
    case VU_RUD_BINDER_FILE_INFO:
      return std::make_unique<vucFileInfoBinder>(VU_QUILLON_FILE_INFO_VERSION);
    case VU_RUD_BINDER_PREPROCESSING:
      return std::make_unique<vucQuillonPreProcessingBinder>();
    case VU_RUD_BINDER_CORRELATION:
      return WithDefaults<vucCorrelationBinder>(index);
    case VU_RUD_BINDER_GLOBAL:
      return WithDefaults<vucGlobalBinder>(index);
    case VU_RUD_BINDER_INITIALIZATION:
      return std::make_unique<vucQuillonDefaultsBinder<vucInitializationBinder>>(index, true);
    case VU_RUD_BINDER_INTEREST_POINTS:
      return WithDefaults<vucInterestPointsBinder>(index);
    case VU_RUD_BINDER_KF_POINTING_DETECTION:
      return std::make_unique<vucQuillonKfPointingDetectionBinder>();
    case VU_RUD_BINDER_MINIMIZATION:
      return WithDefaults<vucMinimizationBinder>(index);
    case VU_RUD_BINDER_NETWORK:
      return WithDefaults<vucRUD_NetworkBinder>(index);
    case VU_RUD_BINDER_POINTING_DETECTION:
      return WithDefaults<vucPointingDetectionBinder>(index);
    case VU_RUD_BINDER_TARGET_TRACKING:
      return std::make_unique<vucQuillonDefaultsBinder<vucTargetTrackingBinder>>(index, true, false, true);
    case VU_RUD_BINDER_TARGET_TRACKING_INI:
      return std::make_unique<vucTargetTrackingIniBinder>(true, true);
    case VU_RUD_BINDER_AUTO_INITIALIZATION:
      return std::make_unique<vucAutoInitializationBinder>(true);
    case VU_RUD_BINDER_KEYFRAME:
      return std::make_unique<vucKeyFrameBinder>(true);
    case VU_RUD_BINDER_PLANAR_DETECTOR:
      return std::make_unique<vucPlanarDetectorBinder>(false);
    default:
      return vucRUDBinderRegistry::CreateSharedBinder(index);
  }
}

// quillon's own sections of the shared tracking files: PREPROCESSING with the
// distortion coefficients, and PANORAMA (a TARGET child).
vucConfigSection* CreateQuillonSection(int32_t index) {
  switch (index) {
    case VU_RUD_BINDER_PREPROCESSING:
      // The section gets the registry's binder for the same index, so that binder has to be
      // available before the section is made.
      return new vucQuillonPreProcessingConfig(
          vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_PREPROCESSING));
    case VU_QBINDER_PANORAMA:
      return new vucPanoramaConfig();
    default:
      // Null says that quillon has no section class of its own for this index.
      return nullptr;
  }
}

std::unique_ptr<vucPathManager> CreateQuillonPaths() { return std::make_unique<vucRUDPathManager>(); }

// The count is one more than the highest index, the camera's 28. The last entry names the section
// added to each target.
const vusRUDBinderTable kTable = {VU_QBINDER_COUNT,     VU_QBINDER_CAMERA,   &CreateQuillonBinder,
                                  &CreateQuillonSection, &CreateQuillonPaths, VU_QBINDER_PANORAMA};

}  // namespace

const vusRUDBinderTable* GetQuillonBinderTable() { return &kTable; }

bool UseQuillonBinderTable() { return vucRUDBinderRegistry::SetTable(&kTable); }

vucPanoramaConfig* GetTargetPanorama(const vucTargetConfig& target) {
  // Null both when the child is absent and when it is of another class.
  return dynamic_cast<vucPanoramaConfig*>(target.FindChild("PANORAMA"));
}

// Called here and not left to a base constructor, from which virtual calls would not yet reach
// this class's DeclareKeys.
vucPanoramaBinder::vucPanoramaBinder() { DeclareParameters(); }

// The three numbers of a KeyRange are default, lowest and highest: the keyframe count starts at 5
// and lies within 2 to 255. The defaults repeat the initial values of vusPanoramaRecord, so change
// both together.
void vucPanoramaBinder::DeclareKeys(vusPanoramaRecord* r) {
  using R = vusPanoramaRecord;
  Key("AutomaticLearningMode", RUD_Field(r, &R::automaticLearningMode), 0);
  Key("UseKeyframesMapMode", RUD_Field(r, &R::keyframesMapMode), 0);
  KeyRange("AutomaticLearningMinimalYawBetweenKfs", RUD_Field(r, &R::minimalYaw), 0.0, 0.0, 10000.0);
  KeyRange("AutomaticLearningMinimalPitchBetweenKfs", RUD_Field(r, &R::minimalPitch), 0.0, 0.0,
           10000.0);
  KeyRange("AutomaticLearningMaximalYawBetweenKfs", RUD_Field(r, &R::maximalYaw), 10000.0, 0.0,
           10000.0);
  KeyRange("AutomaticLearningMaximalPitchBetweenKfs", RUD_Field(r, &R::maximalPitch), 10000.0,
           0.0, 10000.0);
  KeyRange("NbOfKeyframesToComputeXsensFactors", RUD_Field(r, &R::xsensKeyframes), 5.0, 2.0, 255.0);
  Key("UseXSens", RUD_Field(r, &R::useXSens), false);
  Key("XsensPortNumber", RUD_Field(r, &R::xsensPort), 3);
}

vucQuillonKfPointingDetectionBinder::vucQuillonKfPointingDetectionBinder() { DeclareParameters(); }

// Remembers the page for Truncate, which may be null when the keys are declared without a record.
void vucQuillonKfPointingDetectionBinder::DeclareKeys(vusPointingPage* p) {
  using P = vusPointingPage;
  m_page = p;
  // The real is replaced only when the int no longer matches its whole part. With real 10.7 and
  // int 10 the fraction is kept; if other code set the int to 12, the real becomes 12.0.
  if (p && static_cast<double>(p->MaxMoveThreshold) != std::trunc(p->MaxMoveThresholdReal))
    p->MaxMoveThresholdReal = p->MaxMoveThreshold;
  Key("IsPointingDetectionKeyframe", RUD_Field(p, &P::IsPointingDetectionKeyframe), false);
  Key("Keyframe", RUD_Field(p, &P::Keyframe), "");
  Key("MaxMoveThreshold", RUD_Field(p, &P::MaxMoveThresholdReal), 10.0);
  Key("MaxZThreshold", RUD_Field(p, &P::MaxZThreshold), 1000.0);
  Key("YawThreshold", RUD_Field(p, &P::YawThreshold), 90.0);
  Key("PitchThreshold", RUD_Field(p, &P::PitchThreshold), 90.0);
}

// Carries the real into the int field: 10.7 gives 10, -10.7 gives -10, 3e9 gives the int's maximum
// and NaN gives 0. Every way of changing the key through this binder must end here, or the int
// would keep its old value.
void vucQuillonKfPointingDetectionBinder::Truncate() {
  if (!m_page) return;
  const double value = m_page->MaxMoveThresholdReal;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  // A real the int cannot hold would make the conversion undefined.
  m_page->MaxMoveThreshold = std::isnan(value) ? 0
                             : value <= kLow   ? std::numeric_limits<int32_t>::min()
                             : value >= kHigh  ? std::numeric_limits<int32_t>::max()
                                               : static_cast<int32_t>(value);
}

bool vucQuillonKfPointingDetectionBinder::Read(vucXMLParser& parser) {
  const bool read = vucRUD_RecordBinder::Read(parser);
  // Done even when the read fails, since keys read before the failure may already have changed the
  // real.
  Truncate();
  return read;
}

bool vucQuillonKfPointingDetectionBinder::SetValue(const char* name, const char* text,
                                                   int32_t index) {
  const bool set = vucRUD_RecordBinder::SetValue(name, text, index);
  Truncate();
  return set;
}

void vucQuillonKfPointingDetectionBinder::ResetToDefaults() {
  vucRUD_RecordBinder::ResetToDefaults();
  Truncate();
}

vucQuillonPreProcessingConfig::vucQuillonPreProcessingConfig(vucConfigBinder* binder)
    : vucPreProcessingConfig(binder) {
  ApplyDefaults();  // again: the distortion keys are bound only now
}

void vucQuillonPreProcessingConfig::CopyFrom(const vucQuillonPreProcessingConfig& other) {
  vucPreProcessingConfig::CopyFrom(other);
  for (int i = 0; i < 4; ++i) m_distortion[i] = other.m_distortion[i];
}

// Compares the coefficients exactly, without a tolerance, so a NaN coefficient makes a section
// unequal even to itself.
bool vucQuillonPreProcessingConfig::operator==(const vucQuillonPreProcessingConfig& other) const {
  for (int i = 0; i < 4; ++i)
    if (m_distortion[i] != other.m_distortion[i]) return false;
  return vucPreProcessingConfig::operator==(other);
}

vucQuillonPreProcessingBinder::vucQuillonPreProcessingBinder() { DeclareParameters(); }

bool vucQuillonPreProcessingBinder::DeclareParameters() {
  vucPreProcessingBinder::DeclareParameters();
  // No section is bound yet, so the four keys are declared without storage behind them.
  DeclareDistortion(nullptr);
  return true;
}

bool vucQuillonPreProcessingBinder::Bind(vucConfigSection* section) {
  if (!vucPreProcessingBinder::Bind(section)) return false;
  // A preprocessing section of another class still binds; its distortion keys then have no
  // storage.
  auto* config = dynamic_cast<vucQuillonPreProcessingConfig*>(section);
  DeclareDistortion(config ? config->GetDistortion() : nullptr);
  return true;
}

// The index shifts by one: DistorsionPar1 goes to values[0] and DistorsionPar4 to values[3]. The
// keys point straight into the caller's array, which must outlive the binding.
void vucQuillonPreProcessingBinder::DeclareDistortion(double* values) {
  for (int i = 0; i < 4; ++i) {
    const std::string name = "DistorsionPar" + std::to_string(i + 1);
    KeyRange(name.c_str(), values ? values + i : nullptr, 1.0, -kDistortionLimit, kDistortionLimit);
  }
}
