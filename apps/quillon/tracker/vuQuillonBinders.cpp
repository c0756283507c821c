#include "apps/quillon/tracker/vuQuillonBinders.h"

#include <string>

#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"

namespace {

constexpr double kDistortionLimit = 100000.0;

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
    default:
      return vucRUDBinderRegistry::CreateSharedBinder(index);
  }
}

const vusRUDBinderTable kTable = {VU_QBINDER_COUNT, VU_QBINDER_CAMERA, &CreateQuillonBinder};

}  // namespace

const vusRUDBinderTable* GetQuillonBinderTable() { return &kTable; }

bool UseQuillonBinderTable() { return vucRUDBinderRegistry::SetTable(&kTable); }

vucPanoramaBinder::vucPanoramaBinder() { DeclareParameters(); }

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

vucQuillonPreProcessingConfig::vucQuillonPreProcessingConfig(vucConfigBinder* binder)
    : vucPreProcessingConfig(binder) {
  ApplyDefaults();  // again: the distortion keys are bound only now
}

void vucQuillonPreProcessingConfig::CopyFrom(const vucQuillonPreProcessingConfig& other) {
  vucPreProcessingConfig::CopyFrom(other);
  for (int i = 0; i < 4; ++i) m_distortion[i] = other.m_distortion[i];
}

bool vucQuillonPreProcessingConfig::operator==(const vucQuillonPreProcessingConfig& other) const {
  for (int i = 0; i < 4; ++i)
    if (m_distortion[i] != other.m_distortion[i]) return false;
  return vucPreProcessingConfig::operator==(other);
}

vucQuillonPreProcessingBinder::vucQuillonPreProcessingBinder() { DeclareParameters(); }

bool vucQuillonPreProcessingBinder::DeclareParameters() {
  vucPreProcessingBinder::DeclareParameters();
  DeclareDistortion(nullptr);
  return true;
}

bool vucQuillonPreProcessingBinder::Bind(vucConfigSection* section) {
  if (!vucPreProcessingBinder::Bind(section)) return false;
  auto* config = dynamic_cast<vucQuillonPreProcessingConfig*>(section);
  DeclareDistortion(config ? config->GetDistortion() : nullptr);
  return true;
}

void vucQuillonPreProcessingBinder::DeclareDistortion(double* values) {
  for (int i = 0; i < 4; ++i) {
    const std::string name = "DistorsionPar" + std::to_string(i + 1);
    KeyRange(name.c_str(), values ? values + i : nullptr, 1.0, -kDistortionLimit, kDistortionLimit);
  }
}
