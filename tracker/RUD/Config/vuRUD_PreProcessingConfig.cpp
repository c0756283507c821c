/*
 * Binds the keys of the PREPROCESSING section to the fields of one plain record and gives each key
 * its default. The config object owns the record and points at a binder; the binder finds a
 * section's record with TargetOf and lists key, type, address and default in DeclareKeys. One
 * binder can serve several sections, because the values live in the record and not in the binder.
 */
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"

#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigTypes.h"

namespace {

/// Address of a member of the record; null while declaring without a record.
template <class T>
T* FieldOf(vusRUD_PreProcessingRecord* record, T vusRUD_PreProcessingRecord::*member) {
  return record ? &(record->*member) : nullptr;
}

}  // namespace

vucPreProcessingConfig::vucPreProcessingConfig(vucConfigBinder* binder)
    : vucConfigSection("PREPROCESSING", "") {
  // The binder has to be set before ApplyDefaults, since the defaults belong to the keys that the
  // binder declares.
  SetBinder(binder ? binder : vucPreProcessingBinder::Shared());
  ApplyDefaults();
}

bool vucPreProcessingConfig::operator==(const vucPreProcessingConfig& other) const {
  return m_record == other.m_record && GetComment() == other.GetComment();
}

void vucPreProcessingConfig::CopyFrom(const vucPreProcessingConfig& other) {
  if (&other == this) return;
  SetLoaded(other.IsLoaded());
  // The binder is shared by pointer, not duplicated, so it has to outlive both sections.
  SetBinder(other.GetBinder());
  m_record = other.m_record;
  GetComment() = other.GetComment();
}

// ---------------------------------------------------------------------------

vucPreProcessingBinder::vucPreProcessingBinder() {
  // The names go in before DeclareParameters, and their order has to match the VU_SUBSAMPLING
  // constants, because SubSamplingMode is stored as a number.
  m_subSampling.Add("STANDARD");
  m_subSampling.Add("SMART");
  DeclareParameters();
}

vusRUD_PreProcessingRecord* vucPreProcessingBinder::TargetOf(vucConfigSection* section) {
  auto* config = dynamic_cast<vucPreProcessingConfig*>(section);
  return config ? &config->GetRecord() : nullptr;
}

vucPreProcessingBinder* vucPreProcessingBinder::Shared() {
  static vucPreProcessingBinder binder;
  return &binder;
}

void vucPreProcessingBinder::DeclareKeys(vusRUD_PreProcessingRecord* r) {
  using R = vusRUD_PreProcessingRecord;
  SetParameterDefault(Declare("ClockAccuracy", VU_CONFIG_DOUBLE, FieldOf(r, &R::clockAccuracy), 1, 0),
          0.000001);
  SetParameterDefault(Declare("VideoCapFile", VU_CONFIG_STRING, FieldOf(r, &R::videoCapFile), 1, 0), "");
  SetParameterDefault(Declare("VideoLoop", VU_CONFIG_BOOL, FieldOf(r, &R::videoLoop), 1, 0), true);
  SetParameterDefault(Declare("FrameSkip", VU_CONFIG_INT, FieldOf(r, &R::frameSkip), 1, 0), int32_t{0});
  SetParameterDefault(Declare("ProcessingWidth", VU_CONFIG_INT, FieldOf(r, &R::processingWidth), 1, 0),
          int32_t{320});
  SetParameterDefault(Declare("ProcessingHeight", VU_CONFIG_INT, FieldOf(r, &R::processingHeight), 1, 0),
          int32_t{240});
  SetParameterDefault(DeclareEnum("SubSamplingMode", FieldOf(r, &R::subSamplingMode), &m_subSampling),
          int32_t{VU_SUBSAMPLING_STANDARD});
  SetParameterDefault(Declare("Undistort", VU_CONFIG_BOOL, FieldOf(r, &R::undistort), 1, 0), false);
}
