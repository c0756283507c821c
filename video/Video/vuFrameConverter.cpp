/*
 * Converts decoded pictures of FFmpeg layouts into bottom-up frames of the engine's pixel-format
 * codes, scaling on the way, and computes the memory such frames need. Codes and layouts are
 * matched through a table filled from FFmpeg's layout names on first use. Convert checks the
 * target, the picture and the source layout in that order, then reuses or rebuilds its swscale
 * context; each failure leaves a text for GetError. FFmpeg's log is redirected for the whole
 * process, which Convert sees to unless told not to.
 */
#include "video/Video/vuFrameConverter.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "core/Base/vuPixelFormat.h"
#include "core/Log/vuLog.h"
#include "video/Video/vuImageBuffer.h"

namespace {

// Full-range ("J") layouts are deprecated in swscale: their plain twin with
// the range given separately converts the same.
AVPixelFormat PlainLayout(AVPixelFormat layout, bool* fullRange) {
  *fullRange = true;
  switch (layout) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: *fullRange = false; return layout;
  }
}

}  // namespace

namespace {

// FFmpeg's numbers of the table's layouts, looked up by name once.
const std::array<int, vuePixelFormat_Count>& Layouts() {
  // A local static is initialised once even when several threads arrive together, so reading the
  // table needs no lock.
  static const std::array<int, vuePixelFormat_Count> layouts = [] {
    std::array<int, vuePixelFormat_Count> table{};
    for (int i = 0; i < vuePixelFormat_Count; ++i) {
      const char* name = PixelFormatFFmpegName(static_cast<vuePixelFormat>(i));
      // A code without an FFmpeg name, or with a name FFmpeg does not know, gets AV_PIX_FMT_NONE
      // and so counts as unsupported.
      table[i] = name ? av_get_pix_fmt(name) : AV_PIX_FMT_NONE;
    }
    return table;
  }();
  return layouts;
}

}  // namespace

// Movie-only codes are looked up by name at each call. For the others the table entry counts only
// if the code is a stored one, so a code can have a layout in the table and still be refused here.
int FrameFormatLayout(vuePixelFormat code) {
  if (PixelFormatIsMovieOnly(code)) return av_get_pix_fmt(PixelFormatFFmpegName(code));
  return PixelFormatIsStored(code) ? Layouts()[code] : AV_PIX_FMT_NONE;
}

// AV_PIX_FMT_NONE has to be answered before the search: codes without a layout hold that same
// value in the table, and the first of them would be returned.
vuePixelFormat PixelFormatFromLayout(int layout) {
  // The first code of that layout: the stored codes come before their twins
  // (YUYV422 before YUY2, RGB32 before ARGB32).
  if (layout == AV_PIX_FMT_NONE) return vuePixelFormat_NONE;
  for (int code = 0; code < vuePixelFormat_Count; ++code)
    if (Layouts()[code] == layout) return static_cast<vuePixelFormat>(code);
  return vuePixelFormat_NONE;
}

bool FrameFormatIsSupported(vuePixelFormat code) { return FrameFormatLayout(code) != AV_PIX_FMT_NONE; }

// Adding 3 and clearing the two low bits rounds up to a multiple of 4: at 3 bytes a pixel, width 5
// gives 15, then 18, then 16. The width limit keeps the product within an int.
int FrameRowBytes(vuePixelFormat code, int width) {
  const int bytes = PixelFormatStoredBytes(code);
  if (bytes == 0 || width < 1 || width > (1 << 24)) return 0;
  return (width * bytes + 3) & ~3;
}

size_t FrameBlockBytes(vuePixelFormat code, int width, int height) {
  const int row = FrameRowBytes(code, width);
  if (row == 0 || height < 1 || height > (1 << 24)) return 0;
  // Widened before multiplying, because a row size times a height within the limits can exceed 32
  // bits.
  const int64_t rows = static_cast<int64_t>(row) * height;
  return static_cast<size_t>(std::max(rows, PixelFormatFrameBytes(code, width, height)));
}

namespace {

// FFmpeg's lines go to the log, never to the terminal (a movie that goes bad
// half-way says so on every loop). Any thread: FFmpeg's decoder threads call it.
void FFmpegLogLine(void* context, int level, const char* format, va_list arguments) {
  // FFmpeg hands a callback messages of any level, so the filter has to be here; larger numbers
  // are less severe.
  if (level > av_log_get_level()) return;
  // Remembers whether the previous piece ended its line. One per thread, so that threads logging
  // at the same time do not disturb each other's prefixes.
  thread_local int printPrefix = 1;
  char line[1024];
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
  // The line ends are cut off, and a message made of nothing else is dropped.
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  if (length == 0) return;
  if (level <= AV_LOG_ERROR)
    VU_LOG_ERROR("FFmpeg: %s", line);
  else
    VU_LOG_WARNING("FFmpeg: %s", line);
}

}  // namespace

void QuietFFmpegLog() {
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    // Only lowers the level: a program that already set a quieter one keeps it.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(&FFmpegLogLine);
  });
}

// sws_freeContext accepts null, so a converter that never converted needs no test.
vucFrameConverter::~vucFrameConverter() { sws_freeContext(m_context); }

bool vucFrameConverter::Convert(const uint8_t* const planes[4], const int strides[4],
                                int sourceLayout, int sourceWidth, int sourceHeight,
                                uint8_t* destination, vuePixelFormat code, int width,
                                int height) {
  if (m_quietLog) QuietFFmpegLog();

  const AVPixelFormat target = static_cast<AVPixelFormat>(FrameFormatLayout(code));
  const int row = FrameRowBytes(code, width);
  if (target == AV_PIX_FMT_NONE || row == 0) {
    m_error = "pixel format " + std::to_string(code) + " cannot be delivered";
    return false;
  }
  if (!planes || !strides || !destination || sourceWidth < 1 || sourceHeight < 1 || height < 1 ||
      height > (1 << 24)) {
    m_error = "no picture to convert";
    return false;
  }
  bool fullRange = false;
  const AVPixelFormat source =
      PlainLayout(static_cast<AVPixelFormat>(sourceLayout), &fullRange);
  // An unknown layout number has no descriptor and is refused here, before swscale gets it.
  if (!av_pix_fmt_desc_get(source) || !sws_isSupportedInput(source)) {
    m_error = "picture layout " + std::to_string(sourceLayout) + " cannot be converted";
    return false;
  }
  // Returns the same context while sizes and layouts stay the same, and otherwise frees it and
  // makes a new one. The result must replace m_context even when it is null, since the old context
  // is gone by then.
  m_context = sws_getCachedContext(m_context, sourceWidth, sourceHeight, source, width, height,
                                   target, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
  if (!m_context) {
    m_error = "no conversion from the picture layout";
    return false;
  }
  // The cached context may come from a source of the other range.
  int* inverse;
  int* table;
  int sourceRange, targetRange, brightness, contrast, saturation;
  // PlainLayout maps YUVJ420P and YUV420P to one layout, so the cache cannot tell them apart. If
  // the first is followed by the second, the context still says range 1 while 0 is wanted, and is
  // corrected here.
  if (sws_getColorspaceDetails(m_context, &inverse, &sourceRange, &table, &targetRange,
                               &brightness, &contrast, &saturation) >= 0 &&
      sourceRange != (fullRange ? 1 : 0))
    sws_setColorspaceDetails(m_context, inverse, fullRange ? 1 : 0, table, targetRange,
                             brightness, contrast, saturation);
  // Bottom-up: start at the last row and step backwards.
  uint8_t* rows[4] = {destination + static_cast<size_t>(height - 1) * row, nullptr, nullptr,
                      nullptr};
  // With 3 rows of 16 bytes, writing starts at byte 32 and goes on at 16 and 0, so the top picture
  // row ends up last.
  const int steps[4] = {-row, 0, 0, 0};
  // The whole picture is passed as one slice; the result is the number of rows written.
  const int written = sws_scale(m_context, planes, strides, 0, sourceHeight, rows, steps);
  if (written <= 0) {
    m_error = "conversion failed";
    return false;
  }
  return true;
}
