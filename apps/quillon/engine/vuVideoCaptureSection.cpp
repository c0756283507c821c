#include "apps/quillon/engine/vuVideoCaptureSection.h"

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLog.h"

namespace {

// Messages.
const char kDeprecated[] =
    "\n** CONFIG : VIDEO_CAPTURE_BPP and VIDEO_CAPTURE_MODE are deprecated\nplease use "
    "VIDEO_CAPTURE_PIXEL_FORMAT instead **\n";
const char kUnknownPixelFormat[] = "[VIDEOCAP] Unknown Pixel format : forcing to BGR24!!";

// Engine pixel-format codes (the names table of the capture section).
enum : int32_t {
  kBGR24 = 4,
  kRGB565 = 10,
  kGRAY8 = 12,
  kUYVY422 = 21,
  kBGR32 = 23,
  kARGB32 = 38,
};

int32_t ReadKey(vucXMLParser& parser, const char* name) {
  int value = -1;
  const char* text = parser.GetValue(name, -1);
  if (!text || !StringToInt(text, value, false)) return -1;
  return value;
}

}  // namespace

int32_t PixelFormatFromDepthAndMode(int32_t bitsPerPixel, int32_t mode, bool* known) {
  if (bitsPerPixel == -1) bitsPerPixel = 24;
  if (mode == -1) mode = 0;
  if (known) *known = true;
  switch (bitsPerPixel) {
    case 32: return mode != 0 ? kARGB32 : kBGR32;
    case 16: return mode == 1 ? kUYVY422 : kRGB565;
    case 8: return kGRAY8;
    case 24: return mode == 3 ? kBGR32 : kBGR24;
    default:
      if (known) *known = false;
      return kBGR24;
  }
}

void LoadDeprecatedCaptureKeys(vucVideoCaptureConfig& section, vucXMLParser& parser) {
  const int32_t depth = ReadKey(parser, "VIDEO_CAPTURE_BPP");
  const int32_t mode = ReadKey(parser, "VIDEO_CAPTURE_MODE");
  if (depth == -1 && mode == -1) return;
  VU_LOG_WARNING(kDeprecated);
  bool known = true;
  section.pixelFormat = PixelFormatFromDepthAndMode(depth, mode, &known);
  if (!known) VU_LOG_WARNING(kUnknownPixelFormat);
}
