#pragma once
// The values of a tracking context's PREPROCESSING section: how captured
// frames become the processing frame (its size, lens correction, looping and
// skipping of a capture file) and the clock accuracy. The tracker's section
// binds its keys to this record; the video input reads it.

#include <cstdint>
#include <string>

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
