#pragma once
// quillon's VIDEOCAP: the deprecated keys VIDEO_CAPTURE_BPP and
// VIDEO_CAPTURE_MODE, declared by the capture binder once the configuration
// module has asked for them, still choose the pixel format at the end of a
// load, with a warning. The interlacing and channel rules are the shared
// section's.

#include <cstdint>

class vucVideoCaptureConfig;

/// Engine pixel-format code of a bits-per-pixel and mode pair (-1: not given,
/// counted as 24 and 0); `known` is cleared for a depth other than 8, 16, 24, 32.
int32_t PixelFormatFromDepthAndMode(int32_t bitsPerPixel, int32_t mode, bool* known);

/// First step of the end of load: when either key is given (not -1), logs the
/// deprecation and sets the pixel format from them.
void MapDeprecatedCaptureKeys(vucVideoCaptureConfig& section);
