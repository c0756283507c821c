#include "core/Base/vuPixelFormat.h"

namespace {

struct PixelFormatEntry {
  const char* word;    // configuration word
  int16_t bits;        // bits per pixel
  int8_t storedBytes;  // bytes per stored pixel of a packed layout, 0 planar
  int8_t channels;     // channels of an image header
  const char* ffmpeg;  // FFmpeg's name of the layout, null for none
  bool stored;         // captures store frames of it, in that layout
};

// In code order; the one place formats are described. A header over stored
// frames has as many channels as a stored pixel has bytes, so that it never
// reaches past the frame: the 16-bit packed layouts (YUYV422, the 565 and 555
// words, UYVY422, YUY2, YUV) get 2.
const PixelFormatEntry kPixelFormats[vuePixelFormat_Count] = {
    {"NONE", 0, 0, 3, nullptr, false},
    {"YUV420P", 12, 0, 3, "yuv420p", false},
    {"YUYV422", 16, 2, 2, "yuyv422", true},
    {"RGB24", 24, 3, 3, "rgb24", true},
    {"BGR24", 24, 3, 3, "bgr24", true},
    {"YUV422P", 16, 0, 3, "yuv422p", false},
    {"YUV444P", 24, 0, 3, "yuv444p", false},
    {"RGB32", 32, 4, 4, "rgba", true},
    {"YUV410P", 9, 0, 3, "yuv410p", false},
    {"YUV411P", 12, 0, 3, "yuv411p", false},
    {"RGB565", 16, 2, 2, "rgb565le", true},
    {"RGB555", 15, 2, 2, "rgb555le", true},
    {"GRAY8", 8, 1, 1, "gray", true},
    {"MONOWHITE", 1, 0, 3, "monow", false},
    {"MONOBLACK", 1, 0, 3, "monob", false},
    {"PAL8", 8, 0, 3, "pal8", false},
    {"YUVJ420P", 12, 0, 3, "yuvj420p", false},
    {"YUVJ422P", 16, 0, 3, "yuvj422p", false},
    {"YUVJ444P", 24, 0, 3, "yuvj444p", false},
    {"XVMC_MPEG2_MC", 0, 0, 3, nullptr, false},
    {"XVMC_MPEG2_IDCT", 0, 0, 3, nullptr, false},
    {"UYVY422", 16, 2, 2, "uyvy422", true},
    {"UYYVYY411", 12, 0, 3, "uyyvyy411", false},
    {"BGR32", 32, 4, 3, "bgra", true},
    {"BGR565", 16, 2, 2, "bgr565le", true},
    {"BGR555", 15, 2, 2, "bgr555le", true},
    {"BGR8", 8, 0, 3, "bgr8", false},
    {"BGR4", 4, 0, 3, "bgr4", false},
    {"BGR4_BYTE", 8, 0, 3, "bgr4_byte", false},
    {"RGB8", 8, 0, 3, "rgb8", false},
    {"RGB4", 4, 0, 3, "rgb4", false},
    {"RGB4_BYTE", 8, 0, 3, "rgb4_byte", false},
    {"NV12", 12, 0, 3, "nv12", false},
    {"NV21", 12, 0, 3, "nv21", false},
    {"RGB32_1", 32, 0, 3, nullptr, false},
    {"BGR32_1", 32, 0, 3, nullptr, false},
    {"GRAY16BE", 16, 0, 3, "gray16be", false},
    {"GRAY16LE", 16, 0, 3, "gray16le", false},
    {"ARGB32", 32, 4, 4, "rgba", true},
    {"YUY2", 16, 2, 2, "yuyv422", true},
    {"YV12", 12, 0, 3, nullptr, false},
    {"YUV", 16, 2, 2, "uyvy422", true},
};

// The movie-only codes, from vuePixelFormat_RGB444 on: only their stored bytes
// and FFmpeg layouts are answered (no configuration names them).
const PixelFormatEntry kMovieOnlyFormats[] = {
    {nullptr, 16, 2, 2, "rgb444le", false},
    {nullptr, 32, 4, 4, "x2rgb10le", false},
    {nullptr, 32, 4, 4, "x2bgr10le", false},
};
constexpr int kMovieOnlyCount = sizeof(kMovieOnlyFormats) / sizeof(kMovieOnlyFormats[0]);

const PixelFormatEntry* EntryOf(vuePixelFormat code) {
  if (IsPixelFormat(code)) return &kPixelFormats[code];
  if (PixelFormatIsMovieOnly(code)) return &kMovieOnlyFormats[code - vuePixelFormat_RGB444];
  return nullptr;
}

}  // namespace

bool PixelFormatIsMovieOnly(vuePixelFormat code) {
  return code >= vuePixelFormat_RGB444 && code < vuePixelFormat_RGB444 + kMovieOnlyCount;
}

const char* PixelFormatWord(vuePixelFormat code) {
  return IsPixelFormat(code) ? kPixelFormats[code].word : nullptr;
}

int PixelFormatBits(vuePixelFormat code) {
  return IsPixelFormat(code) ? kPixelFormats[code].bits : 0;
}

int PixelFormatStoredBytes(vuePixelFormat code) {
  const PixelFormatEntry* entry = EntryOf(code);
  return entry ? entry->storedBytes : 0;
}

int PixelFormatHeaderChannels(vuePixelFormat code) {
  return IsPixelFormat(code) ? kPixelFormats[code].channels : 3;
}

const char* PixelFormatFFmpegName(vuePixelFormat code) {
  const PixelFormatEntry* entry = EntryOf(code);
  return entry ? entry->ffmpeg : nullptr;
}

bool PixelFormatIsStored(vuePixelFormat code) {
  return IsPixelFormat(code) && kPixelFormats[code].stored;
}
