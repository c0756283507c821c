#pragma once
// quillon's reading of VIDEOCAP sections: the deprecated keys
// VIDEO_CAPTURE_BPP and VIDEO_CAPTURE_MODE still choose the pixel format, with
// a warning (installed through SetVideoCaptureLoadHook by the configuration
// module). The interlacing and channel rules are the shared section's.

#include <cstdint>

class vucVideoCaptureConfig;
class vucXMLParser;

/// Engine pixel-format code of a bits-per-pixel and mode pair (-1: not given,
/// counted as 24 and 0); `known` is cleared for a depth other than 8, 16, 24, 32.
int32_t PixelFormatFromDepthAndMode(int32_t bitsPerPixel, int32_t mode, bool* known);

/// The load hook: reads the two keys from the section's element and, when
/// either is given, logs the deprecation and sets the pixel format.
void LoadDeprecatedCaptureKeys(vucVideoCaptureConfig& section, vucXMLParser& parser);
