#pragma once
// The SUBIMAGE section of a tracking context: whether the tracker processes a
// window of the captured frame instead of the whole frame rescaled, and how
// that window is placed and scans the frame. The keys are bound to the
// section's vusRUD_SubImageRecord, a plain record that the video input's
// sub-image reads without linking the tracker.

#include <cstdint>

#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuTypedBinder.h"

/// SubImageScanningMode values.
enum : int32_t {
  VU_SUBIMAGE_FULL_FIXED = 0,  ///< the window stays at the upper-left corner
  VU_SUBIMAGE_INIT_FIXED = 1,  ///< at the corner until an object is tracked, then follows it
  VU_SUBIMAGE_FULL_SCAN = 2,   ///< scans the frame cell by cell until an object is tracked
};

struct vusRUD_SubImageRecord {
  bool useSubImageMode = false;
  int32_t scanningMode = VU_SUBIMAGE_FULL_SCAN;
  int32_t maxConvergenceIter = 3;
  bool adjustSubImageWithAI = false;  ///< auto-initialisation may move the window
  int32_t upperLeftCornerU = 0;       ///< fixed window corner, frame pixels
  int32_t upperLeftCornerV = 0;
  bool scanCenter = true;               ///< the scan revisits the centre cell
  float scanColumnRange[2] = {-1, -1};  ///< first and last cell column; -1: whole frame
  float scanLineRange[2] = {-1, -1};
  bool subCellScanAvailable = true;  ///< a half-cell pass follows each whole-cell pass

  bool operator==(const vusRUD_SubImageRecord& o) const {
    return useSubImageMode == o.useSubImageMode && scanningMode == o.scanningMode &&
           maxConvergenceIter == o.maxConvergenceIter &&
           adjustSubImageWithAI == o.adjustSubImageWithAI &&
           upperLeftCornerU == o.upperLeftCornerU && upperLeftCornerV == o.upperLeftCornerV &&
           scanCenter == o.scanCenter && scanColumnRange[0] == o.scanColumnRange[0] &&
           scanColumnRange[1] == o.scanColumnRange[1] && scanLineRange[0] == o.scanLineRange[0] &&
           scanLineRange[1] == o.scanLineRange[1] && subCellScanAvailable == o.subCellScanAvailable;
  }
  bool operator!=(const vusRUD_SubImageRecord& o) const { return !(*this == o); }
};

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
class vucSubImageBinder : public vucTypedBinder<vusRUD_SubImageRecord> {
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
