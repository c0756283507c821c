#pragma once
// The PREPROCESSING section of a tracking context: how captured frames become
// the processing frame (its size, lens correction, looping and skipping of a
// capture file) and the clock accuracy. The keys are bound to the section's
// vusRUD_PreProcessingRecord, a plain record that the video input reads
// without linking the tracker.

#include <cstdint>
#include <string>

#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuTypedBinder.h"

/// SubSamplingMode values.
enum : int32_t { VU_SUBSAMPLING_STANDARD = 0, VU_SUBSAMPLING_SMART = 1 };

struct vusRUD_PreProcessingRecord {
  double clockAccuracy = 0.000001;  ///< tick period of the process clock, seconds
  std::string videoCapFile;         ///< capture configuration file, empty: the context file
  bool videoLoop = true;            ///< a capture file restarts at its end
  int32_t frameSkip = 0;
  int32_t processingWidth = 320;  ///< size of the processing frame, pixels
  int32_t processingHeight = 240;
  int32_t subSamplingMode = VU_SUBSAMPLING_STANDARD;
  bool undistort = false;  ///< the input graph corrects lens distortion

  bool operator==(const vusRUD_PreProcessingRecord& o) const {
    return clockAccuracy == o.clockAccuracy && videoCapFile == o.videoCapFile &&
           videoLoop == o.videoLoop && frameSkip == o.frameSkip &&
           processingWidth == o.processingWidth && processingHeight == o.processingHeight &&
           subSamplingMode == o.subSamplingMode && undistort == o.undistort;
  }
  bool operator!=(const vusRUD_PreProcessingRecord& o) const { return !(*this == o); }
};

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
class vucPreProcessingBinder : public vucTypedBinder<vusRUD_PreProcessingRecord> {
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
