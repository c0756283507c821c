#include "apps/lounge/vuPixelConversions.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "core/Base/vuPixelFormat.h"

namespace {

// Bytes a pixel of the packed formats handled here; 0 for others.
int PackedBytes(vuePixelFormat format) {
  switch (format) {
    case vuePixelFormat_RGB24:
    case vuePixelFormat_RGB32:
    case vuePixelFormat_YUY2:
      return PixelFormatStoredBytes(format);
    default:
      return 0;
  }
}

// Row r of the picture, top row first, in a stored frame (bottom row first,
// whatever the format: video/Video/vuFrameConverter.h).
const uint8_t* PictureRow(const uint8_t* frame, int height, size_t step, int r) {
  return frame + static_cast<size_t>(height - 1 - r) * step;
}

// A stored row of `width` pixels as an OpenCV row of the format's bytes.
cv::Mat StoredRow(int bytes, const uint8_t* row, int width) {
  return cv::Mat(1, width, CV_8UC(bytes), const_cast<uint8_t*>(row));
}

}  // namespace

namespace {

uint8_t Clamped(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// `units` 2-pixel units Y0, U, Y1, V to B, G, R bytes in integers (BT.601,
// video range, shifted without rounding); the fourth byte of each pixel is
// left as it is.
void Yuy2UnitsToBgrx(const uint8_t* source, uint8_t* destination, size_t units) {
  for (size_t u = 0; u < units; ++u, source += 4, destination += 8) {
    const int32_t d = source[1] - 128, e = source[3] - 128;
    for (int half = 0; half < 2; ++half) {
      const int32_t c = source[half * 2] - 16;
      uint8_t* pixel = destination + half * 4;
      pixel[0] = Clamped((298 * c + 516 * d) >> 8);
      pixel[1] = Clamped((298 * c - 100 * d - 208 * e) >> 8);
      pixel[2] = Clamped((298 * c + 409 * e) >> 8);
    }
  }
}

}  // namespace

void CopyRowsReversed(const uint8_t* source, uint8_t* destination, int width, int height,
                      int bitsPerPixel) {
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0) return;
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) / 8;
  for (int r = 0; r < height; ++r)
    std::copy_n(source + static_cast<size_t>(r) * row, row,
                destination + static_cast<size_t>(height - 1 - r) * row);
}

namespace {

void GreyFromByte(uint8_t* grey, const uint8_t* source, int width, int height, int step,
                  int byte) {
  if (width <= 0 || height <= 0) return;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t stride = static_cast<size_t>(step);
  for (size_t i = 0; i < count; ++i) grey[i] = source[i * stride + byte];
}

}  // namespace

void GreyFromByte1(uint8_t* grey, const uint8_t* source, int width, int height, int step) {
  GreyFromByte(grey, source, width, height, step, 1);
}

void GreyFromByte0(uint8_t* grey, const uint8_t* source, int width, int height, int step) {
  GreyFromByte(grey, source, width, height, step, 0);
}

void ConvertYuy2ToBgr32(int width, uint8_t* destination, const uint8_t* source, int height) {
  if (width < 1 || height < 1) return;
  Yuy2UnitsToBgrx(source, destination,
                  static_cast<size_t>(width) * static_cast<size_t>(height) / 2);
}

bool ConvertFrameToBgrx(vuePixelFormat format, const uint8_t* frame, int width, int height,
                        size_t step, uint8_t* destination, size_t destinationStep) {
  const int bytes = PackedBytes(format);
  if (!frame || !destination || bytes == 0 || width <= 0 || height <= 0) return false;
  if (step < static_cast<size_t>(width) * bytes || destinationStep < static_cast<size_t>(width) * 4)
    return false;
  // Each stored row converted straight into its upright place. A YUY2 row of
  // odd width ends with a pixel of no whole unit: it is left as it is.
  for (int r = 0; r < height; ++r) {
    uint8_t* row = destination + static_cast<size_t>(r) * destinationStep;
    const uint8_t* stored = PictureRow(frame, height, step, r);
    if (format == vuePixelFormat_YUY2) {
      Yuy2UnitsToBgrx(stored, row, static_cast<size_t>(width) / 2);
      continue;
    }
    cv::Mat out(1, width, CV_8UC4, row);
    cv::cvtColor(StoredRow(bytes, stored, width), out,
                 bytes == 3 ? cv::COLOR_RGB2BGRA : cv::COLOR_RGBA2BGRA);
    // Three bytes of a pixel become four with a zero after them.
    if (bytes == 3)
      for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0;
  }
  return true;
}

std::string FrameToBgrxLayoutFault(vuePixelFormat format, int width, size_t step) {
  const int bytes = PackedBytes(format);
  if (bytes == 0 || width <= 0) return "";
  const size_t row = static_cast<size_t>(width) * bytes;
  if (step < row)
    return "its row step, " + std::to_string(step) + " bytes, is shorter than its row of " +
           std::to_string(row) + " bytes";
  return "";
}

struct vucTrackingFramePreparer::Buffers {
  cv::Mat grey;  // the full-size grey picture when the frame is resized
  cv::Mat tracking = cv::Mat(kTrackingHeight, kTrackingWidth, CV_8UC1);
  IplImage header;
};

vucTrackingFramePreparer::vucTrackingFramePreparer() : m_buffers(std::make_unique<Buffers>()) {}
vucTrackingFramePreparer::~vucTrackingFramePreparer() = default;

const IplImage* vucTrackingFramePreparer::Prepare(vuePixelFormat format, const uint8_t* frame,
                                                  int width, int height, size_t step,
                                                  IplImage* target) {
  const int bytes = PackedBytes(format);
  if (!frame || bytes == 0 || width <= 0 || height <= 0) return nullptr;
  if (step == 0) step = static_cast<size_t>(width) * bytes;
  if (step < static_cast<size_t>(width) * bytes) return nullptr;
  Buffers& b = *m_buffers;
  if (target && (target->width != kTrackingWidth || target->height != kTrackingHeight ||
                 target->nChannels != 1 || target->depth != IPL_DEPTH_8U))
    target = nullptr;
  cv::Mat tracking = target ? cv::cvarrToMat(target) : b.tracking;
  const bool resized = width != kTrackingWidth || height != kTrackingHeight;
  if (resized && (b.grey.rows != height || b.grey.cols != width)) b.grey.create(height, width, CV_8UC1);
  cv::Mat grey = resized ? b.grey : tracking;

  // Pass 1: the grey of the picture, upright (the green of R, G, B; the luma of YUY2).
  const int channel = format == vuePixelFormat_YUY2 ? 0 : 1;
  for (int r = 0; r < height; ++r) {
    cv::Mat out = grey.row(r);
    cv::extractChannel(StoredRow(bytes, PictureRow(frame, height, step, r), width), out, channel);
  }
  // Pass 2: the tracker's size.
  if (resized) cv::resize(grey, tracking, tracking.size(), 0, 0, cv::INTER_LINEAR);
  if (target) return target;
  b.header = cvIplImage(b.tracking);
  return &b.header;
}
