#pragma once
// Turns decoded pictures (any FFmpeg pixel layout, any size) into frames of
// the engine's pixel-format codes, the layout every capture stores:
// - rows bottom-up (the last picture row first), the row order of the
//   Windows capture frames that the default VIDEO_CAPTURE_INVERTED 1 turns
//   upright in the frame modules;
// - each row padded to a multiple of 4 bytes (the row step of an 8-bit
//   OpenCV header of 1, 2, 3 or 4 channels of that width);
// - byte orders as the frame modules read them: RGB24 R,G,B; BGR24 B,G,R;
//   RGB32 and ARGB32 R,G,B,A; BGR32 B,G,R,A; YUYV422 and YUY2 Y0,U,Y1,V;
//   UYVY422 and YUV U,Y0,V,Y1; 16-bit formats as little-endian words.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Base/vuPixelFormat.h"

struct SwsContext;

/// Keeps FFmpeg's own lines out of the standard error stream: its errors go to
/// the log, its chatter (statistics, hints) nowhere. Once per process; any thread.
void QuietFFmpegLog();

/// True for the codes a capture can deliver: YUYV422 (2), RGB24 (3), BGR24
/// (4), RGB32 (7), RGB565 (10), RGB555 (11), GRAY8 (12), UYVY422 (21), BGR32
/// (23), BGR565 (24), BGR555 (25), ARGB32 (38), YUY2 (39), YUV (41).
bool FrameFormatIsSupported(vuePixelFormat code);
/// Bytes of one stored row; 0 for an unsupported code or a width below 1.
int FrameRowBytes(vuePixelFormat code, int width);
/// Bytes of the block one frame needs: rows x height, and never less than the
/// pixel-format table's width x height x bits / 8 that readers may assume.
/// 0 for an unsupported code or a bad size.
size_t FrameBlockBytes(vuePixelFormat code, int width, int height);

class vucFrameConverter {
 public:
  vucFrameConverter() = default;
  ~vucFrameConverter();
  vucFrameConverter(const vucFrameConverter&) = delete;
  vucFrameConverter& operator=(const vucFrameConverter&) = delete;

  /// Converts (and scales) a source picture given as FFmpeg planes in the
  /// layout `sourceLayout` (an AVPixelFormat value) into `destination`
  /// (FrameBlockBytes(code, width, height) bytes). False, with GetError, for
  /// an unsupported code or layout or a bad size.
  bool Convert(const uint8_t* const planes[4], const int strides[4], int sourceLayout,
               int sourceWidth, int sourceHeight, uint8_t* destination, vuePixelFormat code,
               int width, int height);
  const std::string& GetError() const { return m_error; }
  /// Convert quiets FFmpeg's log first (QuietFFmpegLog) unless told not to.
  void SetQuietLog(bool quiet) { m_quietLog = quiet; }

 private:
  SwsContext* m_context = nullptr;
  bool m_quietLog = true;
  std::string m_error;
};

/// The FFmpeg layout (AVPixelFormat value) of frames stored in the code; -1
/// (AV_PIX_FMT_NONE) when unsupported.
int FrameFormatLayout(vuePixelFormat code);
/// The engine code of an FFmpeg layout (the codes follow FFmpeg's first
/// numbering plus one: YUV420P 1, YUYV422 2, RGB24 3, BGR24 4, ...); NONE
/// for a layout without a code.
vuePixelFormat PixelFormatFromLayout(int layout);
