#pragma once
// What the video input reads of its tracking context: the capture channel the
// application opened for it, the context's own capture section when it has
// one, the PREPROCESSING and SUBIMAGE values and the RENDERING key
// HighQuality. The tracking application fills it from its context's sections.

#include <cstdint>

#include "video/Config/vuRUD_PreProcessingRecord.h"
#include "video/Config/vuRUD_SubImageRecord.h"

class vucVideoCaptureConfig;

struct vusRUD_InputContext {
  int32_t captureChannel = 0;  ///< 0..63
  /// The context's own VIDEOCAP section, owned by the context; null when it has none.
  vucVideoCaptureConfig* captureSection = nullptr;
  vusRUD_PreProcessingRecord preProcessing;
  vusRUD_SubImageRecord subImage;
  bool highQuality = false;  ///< RENDERING HighQuality: keep the full-size colour frame too
};

/// Tracking message (vucRUD_MessageManager) reported when the context's
/// capture channel cannot be read or gives no frame size.
constexpr int32_t RUD_MessageUnableToOpenVideoCapture = 101;
