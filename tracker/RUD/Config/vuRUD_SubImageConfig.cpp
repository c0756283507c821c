/*
 * Binds the keys of the SUBIMAGE section to the fields of one plain record, with a default for
 * each key. The config object holds the values and the binder holds the description of the keys,
 * so several sections can use the shared binder. Comparing and copying work on the record as a
 * whole and do not go through the keys.
 */
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"

#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigTypes.h"

namespace {

/// Address of a member of the record; null while declaring without a record.
template <class T>
T* FieldOf(vusRUD_SubImageRecord* record, T vusRUD_SubImageRecord::*member) {
  // Applying a member pointer to a null record would be undefined behaviour, so null is passed on
  // instead.
  return record ? &(record->*member) : nullptr;
}

}  // namespace

vucSubImageConfig::vucSubImageConfig(vucConfigBinder* binder) : vucConfigSection("SUBIMAGE", "") {
  SetBinder(binder ? binder : vucSubImageBinder::Shared());
  ApplyDefaults();
}

bool vucSubImageConfig::operator==(const vucSubImageConfig& other) const {
  return m_record == other.m_record && GetComment() == other.GetComment();
}

void vucSubImageConfig::CopyFrom(const vucSubImageConfig& other) {
  if (&other == this) return;
  SetLoaded(other.IsLoaded());
  SetBinder(other.GetBinder());
  m_record = other.m_record;
  GetComment() = other.GetComment();
}

// ---------------------------------------------------------------------------

vucSubImageBinder::vucSubImageBinder() {
  // The order has to match the VU_SUBIMAGE constants, as the record keeps the mode's number and
  // not its name.
  m_scanningModes.Add("FULL_FIXED");
  m_scanningModes.Add("INIT_FIXED");
  m_scanningModes.Add("FULL_SCAN");
  DeclareParameters();
}

vusRUD_SubImageRecord* vucSubImageBinder::TargetOf(vucConfigSection* section) {
  auto* config = dynamic_cast<vucSubImageConfig*>(section);
  return config ? &config->GetRecord() : nullptr;
}

vucSubImageBinder* vucSubImageBinder::Shared() {
  // A function-local static is built on the first call, so its use does not depend on the
  // initialization order of other files.
  static vucSubImageBinder binder;
  return &binder;
}

void vucSubImageBinder::DeclareKeys(vusRUD_SubImageRecord* r) {
  using R = vusRUD_SubImageRecord;
  SetParameterDefault(Declare("UseSubImageMode", VU_CONFIG_BOOL, FieldOf(r, &R::useSubImageMode), 1, 0), false);
  SetParameterDefault(DeclareEnum("SubImageScanningMode", FieldOf(r, &R::scanningMode), &m_scanningModes),
          int32_t{VU_SUBIMAGE_FULL_SCAN});
  SetParameterDefault(Declare("MaxConvergenceIter", VU_CONFIG_INT, FieldOf(r, &R::maxConvergenceIter), 1, 0),
          int32_t{3});
  SetParameterDefault(
      Declare("AdjustSubImageWithAI", VU_CONFIG_BOOL, FieldOf(r, &R::adjustSubImageWithAI), 1, 0),
      false);
  SetParameterDefault(Declare("UpperLeftCornerU", VU_CONFIG_INT, FieldOf(r, &R::upperLeftCornerU), 1, 0),
          int32_t{0});
  SetParameterDefault(Declare("UpperLeftCornerV", VU_CONFIG_INT, FieldOf(r, &R::upperLeftCornerV), 1, 0),
          int32_t{0});
  SetParameterDefault(Declare("ScanCenter", VU_CONFIG_BOOL, FieldOf(r, &R::scanCenter), 1, 0), true);
  // FieldOf would give the address of the whole two-float array; the plain array name gives the
  // pointer to its first float.
  SetParameterDefault(
      Declare("ScanColumnRange", VU_CONFIG_FLOAT_VECTOR, r ? r->scanColumnRange : nullptr, 2, 0),
      -1.0f);
  SetParameterDefault(Declare("ScanLineRange", VU_CONFIG_FLOAT_VECTOR, r ? r->scanLineRange : nullptr, 2, 0),
          -1.0f);
  SetParameterDefault(
      Declare("SubCellScanAvailable", VU_CONFIG_BOOL, FieldOf(r, &R::subCellScanAvailable), 1, 0),
      true);
}
