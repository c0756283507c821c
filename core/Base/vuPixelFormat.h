#pragma once
// Pixel formats of frames, the one enumeration every layer uses. The codes are
// the stored values of VIDEO_CAPTURE_PIXEL_FORMAT (0 "NONE" .. 41 "YUV"),
// integers in files; the table in the .cpp maps each to its configuration
// word, its size and the FFmpeg layout its frames are stored in. Captures
// store frames (of the codes PixelFormatIsStored answers) with their rows
// bottom-up, the last picture row first (video/Video/vuFrameConverter.h); the
// byte orders below are those stored.

#include <cstdint>

enum vuePixelFormat : int32_t {
  vuePixelFormat_NONE = 0,
  vuePixelFormat_YUV420P = 1,
  vuePixelFormat_YUYV422 = 2,
  vuePixelFormat_RGB24 = 3,   ///< 3 bytes a pixel, R, G, B
  vuePixelFormat_BGR24 = 4,   ///< 3 bytes a pixel, B, G, R
  vuePixelFormat_YUV422P = 5,
  vuePixelFormat_YUV444P = 6,
  vuePixelFormat_RGB32 = 7,   ///< 4 bytes a pixel, R, G, B, A
  vuePixelFormat_YUV410P = 8,
  vuePixelFormat_YUV411P = 9,
  vuePixelFormat_RGB565 = 10,
  vuePixelFormat_RGB555 = 11,
  vuePixelFormat_GRAY8 = 12,
  vuePixelFormat_MONOWHITE = 13,
  vuePixelFormat_MONOBLACK = 14,
  vuePixelFormat_PAL8 = 15,
  vuePixelFormat_YUVJ420P = 16,
  vuePixelFormat_YUVJ422P = 17,
  vuePixelFormat_YUVJ444P = 18,
  vuePixelFormat_XVMC_MPEG2_MC = 19,
  vuePixelFormat_XVMC_MPEG2_IDCT = 20,
  vuePixelFormat_UYVY422 = 21,
  vuePixelFormat_UYYVYY411 = 22,
  vuePixelFormat_BGR32 = 23,  ///< 4 bytes a pixel, B, G, R, A
  vuePixelFormat_BGR565 = 24,
  vuePixelFormat_BGR555 = 25,
  vuePixelFormat_BGR8 = 26,
  vuePixelFormat_BGR4 = 27,
  vuePixelFormat_BGR4_BYTE = 28,
  vuePixelFormat_RGB8 = 29,
  vuePixelFormat_RGB4 = 30,
  vuePixelFormat_RGB4_BYTE = 31,
  vuePixelFormat_NV12 = 32,
  vuePixelFormat_NV21 = 33,
  vuePixelFormat_RGB32_1 = 34,
  vuePixelFormat_BGR32_1 = 35,
  vuePixelFormat_GRAY16BE = 36,
  vuePixelFormat_GRAY16LE = 37,
  vuePixelFormat_ARGB32 = 38, ///< stored as RGB32: R, G, B, A
  vuePixelFormat_YUY2 = 39,   ///< Y0 U Y1 V for 2 pixels
  vuePixelFormat_YV12 = 40,
  vuePixelFormat_YUV = 41,
  vuePixelFormat_Count = 42,  ///< "NB"
  // Layouts only a movie texture asks its decoder for, outside the table
  // above: no configuration word, never stored by a capture.
  vuePixelFormat_RGB444 = 64,   ///< 16-bit words, x4 r4 g4 b4 ("rgb444le")
  vuePixelFormat_X2RGB10 = 65,  ///< 32-bit words, x2 r10 g10 b10 ("x2rgb10le")
  vuePixelFormat_X2BGR10 = 66,  ///< 32-bit words, x2 b10 g10 r10 ("x2bgr10le")
};

/// True for a code of the table (0 .. 41).
inline bool IsPixelFormat(int32_t code) { return code >= 0 && code < vuePixelFormat_Count; }
/// The code of a stored integer (a configuration value, a file's field), as
/// it stands: one outside the table stays outside and every function below
/// answers it as such.
inline vuePixelFormat PixelFormatOf(int32_t stored) { return static_cast<vuePixelFormat>(stored); }

/// The configuration word of a code; null outside the table.
const char* PixelFormatWord(vuePixelFormat code);
/// Bits per pixel; 0 outside the table.
int PixelFormatBits(vuePixelFormat code);
/// Bytes of one stored pixel of a packed layout (15-bit formats are 16-bit
/// words); 0 for a planar layout or a code outside the table.
int PixelFormatStoredBytes(vuePixelFormat code);
/// Channels of an image header made for the code: 4 for RGB32 and ARGB32,
/// 2 for the packed 16-bit layouts (565 and 555 words included), 1 for
/// GRAY8, 3 otherwise.
int PixelFormatHeaderChannels(vuePixelFormat code);
/// FFmpeg's name of the code's layout ("bgr24"; for RGB32 the layout its
/// frames are stored in); null when FFmpeg has none.
const char* PixelFormatFFmpegName(vuePixelFormat code);
/// True when captures store frames of the code (in its FFmpeg layout).
bool PixelFormatIsStored(vuePixelFormat code);
/// True for the layouts only a movie texture asks its decoder for; of the
/// functions above, only PixelFormatStoredBytes and PixelFormatFFmpegName
/// answer them.
bool PixelFormatIsMovieOnly(vuePixelFormat code);
