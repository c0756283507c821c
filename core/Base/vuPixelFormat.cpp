#include "core/Base/vuPixelFormat.h"

namespace {

struct PixelFormatEntry {
  const char* word;    // configuration word
  int16_t bits;        // bits per pixel
  int8_t storedBytes;  // bytes per stored pixel of a packed layout, 0 planar
  int8_t channels;     // channels of an image header
  const char* ffmpeg;  // FFmpeg layout of the stored frames, null for none
};

// In code order; the one place formats are described.
const PixelFormatEntry kPixelFormats[vuePixelFormat_Count] = {
    {"NONE", 0, 0, 3, nullptr},
    {"YUV420P", 12, 0, 3, nullptr},
    {"YUYV422", 16, 2, 2, "yuyv422"},
    {"RGB24", 24, 3, 3, "rgb24"},
    {"BGR24", 24, 3, 3, "bgr24"},
    {"YUV422P", 16, 0, 3, nullptr},
    {"YUV444P", 24, 0, 3, nullptr},
    {"RGB32", 32, 4, 4, "rgba"},
    {"YUV410P", 9, 0, 3, nullptr},
    {"YUV411P", 12, 0, 3, nullptr},
    {"RGB565", 16, 2, 2, "rgb565le"},
    {"RGB555", 15, 2, 3, "rgb555le"},
    {"GRAY8", 8, 1, 1, "gray"},
    {"MONOWHITE", 1, 0, 3, nullptr},
    {"MONOBLACK", 1, 0, 3, nullptr},
    {"PAL8", 8, 0, 3, nullptr},
    {"YUVJ420P", 12, 0, 3, nullptr},
    {"YUVJ422P", 16, 0, 3, nullptr},
    {"YUVJ444P", 24, 0, 3, nullptr},
    {"XVMC_MPEG2_MC", 0, 0, 3, nullptr},
    {"XVMC_MPEG2_IDCT", 0, 0, 3, nullptr},
    {"UYVY422", 16, 2, 2, "uyvy422"},
    {"UYYVYY411", 12, 0, 3, nullptr},
    {"BGR32", 32, 4, 3, "bgra"},
    {"BGR565", 16, 2, 3, "bgr565le"},
    {"BGR555", 15, 2, 3, "bgr555le"},
    {"BGR8", 8, 0, 3, nullptr},
    {"BGR4", 4, 0, 3, nullptr},
    {"BGR4_BYTE", 8, 0, 3, nullptr},
    {"RGB8", 8, 0, 3, nullptr},
    {"RGB4", 4, 0, 3, nullptr},
    {"RGB4_BYTE", 8, 0, 3, nullptr},
    {"NV12", 12, 0, 3, nullptr},
    {"NV21", 12, 0, 3, nullptr},
    {"RGB32_1", 32, 0, 3, nullptr},
    {"BGR32_1", 32, 0, 3, nullptr},
    {"GRAY16BE", 16, 0, 3, nullptr},
    {"GRAY16LE", 16, 0, 3, nullptr},
    {"ARGB32", 32, 4, 4, "rgba"},
    {"YUY2", 16, 2, 2, "yuyv422"},
    {"YV12", 12, 0, 3, nullptr},
    {"YUV", 16, 2, 2, "uyvy422"},
};

}  // namespace

const char* PixelFormatWord(int32_t code) {
  return IsPixelFormat(code) ? kPixelFormats[code].word : nullptr;
}

int PixelFormatBits(int32_t code) { return IsPixelFormat(code) ? kPixelFormats[code].bits : 0; }

int PixelFormatStoredBytes(int32_t code) {
  return IsPixelFormat(code) ? kPixelFormats[code].storedBytes : 0;
}

int PixelFormatHeaderChannels(int32_t code) {
  return IsPixelFormat(code) ? kPixelFormats[code].channels : 3;
}

const char* PixelFormatFFmpegName(int32_t code) {
  return IsPixelFormat(code) ? kPixelFormats[code].ffmpeg : nullptr;
}
