#pragma once
// The PREPROCESSING section of a tracking context: how captured frames become
// the processing frame (its size, lens correction, looping and skipping of a
// capture file) and the clock accuracy. The keys are bound to the section's
// vusRUD_PreProcessingRecord, the plain record the video input reads.

#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuTypedBinder.h"
#include "tracker/RUD/Config/vuRUDBinder.h"
#include "video/Config/vuRUD_PreProcessingRecord.h"

class vucPreProcessingConfig : public vucConfigSection {
 public:
  /// binder: the tracking binder registry's PREPROCESSING binder; null takes
  /// the process-wide vucPreProcessingBinder::Shared. Applies the defaults.
  explicit vucPreProcessingConfig(vucConfigBinder* binder = nullptr);

  vusRUD_PreProcessingRecord& GetRecord() { return m_record; }
  const vusRUD_PreProcessingRecord& GetRecord() const { return m_record; }

  /// Every bound value equal (doubles exactly), comments included.
  bool operator==(const vucPreProcessingConfig& other) const;
  bool operator!=(const vucPreProcessingConfig& other) const { return !(*this == other); }
  /// The loaded flag, the binder and every bound value.
  void CopyFrom(const vucPreProcessingConfig& other);

 private:
  vusRUD_PreProcessingRecord m_record;
};

/// Keys, in declaration order: ClockAccuracy, VideoCapFile, VideoLoop,
/// FrameSkip, ProcessingWidth, ProcessingHeight, SubSamplingMode ("STANDARD",
/// "SMART"), Undistort.
class vucPreProcessingBinder : public vucTypedBinder<vusRUD_PreProcessingRecord, vucRUDBinder> {
 public:
  vucPreProcessingBinder();
  const vucEnumNames& GetSubSamplingNames() const { return m_subSampling; }

  /// The process-wide binder used while no tracking binder registry provides one.
  static vucPreProcessingBinder* Shared();

 private:
  /// The section's record; null for a section that is not a vucPreProcessingConfig.
  vusRUD_PreProcessingRecord* TargetOf(vucConfigSection* section) override;
  void DeclareKeys(vusRUD_PreProcessingRecord* record) override;

  vucEnumNames m_subSampling;
};
