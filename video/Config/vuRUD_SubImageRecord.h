#pragma once
// The values of a tracking context's SUBIMAGE section: whether the tracker
// processes a window of the captured frame instead of the whole frame
// rescaled, and how that window is placed and scans the frame. The tracker's
// section binds its keys to this record; the video input's sub-image reads it.

#include <cstdint>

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
