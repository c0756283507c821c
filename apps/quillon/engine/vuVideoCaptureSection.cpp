/*
 * Turns the older depth and mode keys of the capture section into one pixel format, which replaces
 * the section's own when either key was given.
 */
#include "apps/quillon/engine/vuVideoCaptureSection.h"

#include "core/Base/vuPixelFormat.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLog.h"

namespace {

// Messages.
const char kDeprecated[] =
    "\n** CONFIG : VIDEO_CAPTURE_BPP and VIDEO_CAPTURE_MODE are deprecated\nplease use "
    "VIDEO_CAPTURE_PIXEL_FORMAT instead **\n";
const char kUnknownPixelFormat[] = "[VIDEOCAP] Unknown Pixel format : forcing to BGR24!!";

}  // namespace

// A depth of -1 with mode 3 counts as 24 and 3 and gives BGR32; a depth of 12 gives BGR24 with
// `known` cleared. `known` may be null.
int32_t PixelFormatFromDepthAndMode(int32_t bitsPerPixel, int32_t mode, bool* known) {
  if (bitsPerPixel == -1) bitsPerPixel = 24;
  if (mode == -1) mode = 0;
  if (known) *known = true;
  switch (bitsPerPixel) {
    case 32: return mode != 0 ? vuePixelFormat_ARGB32 : vuePixelFormat_BGR32;
    case 16: return mode == 1 ? vuePixelFormat_UYVY422 : vuePixelFormat_RGB565;
    case 8: return vuePixelFormat_GRAY8;
    case 24: return mode == 3 ? vuePixelFormat_BGR32 : vuePixelFormat_BGR24;
    default:
      if (known) *known = false;
      return vuePixelFormat_BGR24;
  }
}

void MapDeprecatedCaptureKeys(vucVideoCaptureConfig& section) {
  // With neither key given, the pixel format already in the section stays and nothing is logged.
  if (section.bitsPerPixel == -1 && section.captureMode == -1) return;
  VU_LOG_WARNING(kDeprecated);
  bool known = true;
  section.pixelFormat = PixelFormatFromDepthAndMode(section.bitsPerPixel, section.captureMode, &known);
  if (!known) VU_LOG_WARNING(kUnknownPixelFormat);
}
