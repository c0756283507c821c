#pragma once
// The SUBIMAGE section of a tracking context: whether the tracker processes a
// window of the captured frame instead of the whole frame rescaled, and how
// that window is placed and scans the frame. The keys are bound to the
// section's vusRUD_SubImageRecord, the plain record the video input's
// sub-image reads.

#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuTypedBinder.h"
#include "tracker/RUD/Config/vuRUDBinder.h"
#include "video/Config/vuRUD_SubImageRecord.h"

class vucSubImageConfig : public vucConfigSection {
 public:
  /// binder: the tracking binder registry's SUBIMAGE binder; null takes the
  /// process-wide vucSubImageBinder::Shared. Applies the defaults.
  explicit vucSubImageConfig(vucConfigBinder* binder = nullptr);

  vusRUD_SubImageRecord& GetRecord() { return m_record; }
  const vusRUD_SubImageRecord& GetRecord() const { return m_record; }

  /// Every bound value equal (floats exactly), comments included.
  bool operator==(const vucSubImageConfig& other) const;
  bool operator!=(const vucSubImageConfig& other) const { return !(*this == other); }
  /// The loaded flag, the binder and every bound value.
  void CopyFrom(const vucSubImageConfig& other);

 private:
  vusRUD_SubImageRecord m_record;
};

/// Keys, in declaration order: UseSubImageMode, SubImageScanningMode
/// ("FULL_FIXED", "INIT_FIXED", "FULL_SCAN"), MaxConvergenceIter,
/// AdjustSubImageWithAI, UpperLeftCornerU, UpperLeftCornerV, ScanCenter,
/// ScanColumnRange and ScanLineRange (two floats each), SubCellScanAvailable.
class vucSubImageBinder : public vucTypedBinder<vusRUD_SubImageRecord, vucRUDBinder> {
 public:
  vucSubImageBinder();
  const vucEnumNames& GetScanningModeNames() const { return m_scanningModes; }

  /// The process-wide binder used while no tracking binder registry provides one.
  static vucSubImageBinder* Shared();

 private:
  /// The section's record; null for a section that is not a vucSubImageConfig.
  vusRUD_SubImageRecord* TargetOf(vucConfigSection* section) override;
  void DeclareKeys(vusRUD_SubImageRecord* record) override;

  vucEnumNames m_scanningModes;
};
