#pragma once
// What the video input reads of its tracking context: the capture channel the
// application opened for it, the PREPROCESSING and SUBIMAGE values and the
// RENDERING key HighQuality. The tracking application fills it from its
// context's sections.

#include <cstdint>

#include "video/Config/vuRUD_PreProcessingRecord.h"
#include "video/Config/vuRUD_SubImageRecord.h"

struct vusRUD_InputContext {
  int32_t captureChannel = 0;  ///< 0..63
  vusRUD_PreProcessingRecord preProcessing;
  vusRUD_SubImageRecord subImage;
  bool highQuality = false;  ///< RENDERING HighQuality: keep the full-size colour frame too
};

/// Text of tracking message 101, reported when the context's capture channel
/// cannot be read or gives no frame size.
constexpr char RUD_MessageUnableToOpenVideoCapture[] = "Unable to open video capture\n";
