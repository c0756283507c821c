/*
 * Turns camera frames into grey images for tracking and into colour pixels for display. Prepare
 * picks the path by format: RGB frames are first turned upright and then reduced to one byte a
 * pixel, YUY2 frames are read directly, and the result is scaled when its size differs from the
 * tracking size.
 */
#include "apps/marbrel/vuPixelConversions.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

inline uint8_t Clamp(int value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Fixed-point arithmetic with 8 fraction bits. A luma of 235 without colour gives c = 219 and 298
// * 219 >> 8 = 254. Strong colours leave the byte range, for instance 510 for c = 219 and d = 127,
// and would wrap without Clamp.
inline void WriteBgr(uint8_t* out, int c, int d, int e) {
  out[0] = Clamp((298 * c + 516 * d) >> 8);
  out[1] = Clamp((298 * c - 100 * d - 208 * e) >> 8);
  out[2] = Clamp((298 * c + 409 * e) >> 8);
}

}  // namespace

// Source and destination must not overlap, because the rows are copied with memcpy.
void CopyRowsReversed(const uint8_t* source, uint8_t* destination, int width, int height,
                      int bitsPerPixel) {
  const size_t row = static_cast<size_t>(width) * (bitsPerPixel / 8);
  for (int r = 0; r < height; ++r)
    std::memcpy(destination + static_cast<size_t>(height - 1 - r) * row,
                source + static_cast<size_t>(r) * row, row);
}

void GreyFromByte1(uint8_t* grey, const uint8_t* pixels, int width, int height, int step) {
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) grey[i] = pixels[i * step + 1];
}

void GreyFromByte0(uint8_t* grey, const uint8_t* pixels, int width, int height, int step) {
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) grey[i] = pixels[i * step];
}

void ConvertYuy2ToBgr32(int width, uint8_t* destination, const uint8_t* source, int height) {
  // Rounds down, so the last pixel of an odd total is not written.
  const size_t units = static_cast<size_t>(width) * height / 2;
  for (size_t u = 0; u < units; ++u, source += 4, destination += 8) {
    const int d = source[1] - 128, e = source[3] - 128;
    WriteBgr(destination, source[0] - 16, d, e);
    WriteBgr(destination + 4, source[2] - 16, d, e);
  }
}

struct vucTrackingFramePreparer::Buffers {
  std::vector<uint8_t> upright;
  cv::Mat grey;
  cv::Mat tracking = cv::Mat(kTrackingHeight, kTrackingWidth, CV_8UC1);
  // Holds no pixels of its own but points into `grey` or `tracking`, which must therefore live as
  // long as it does.
  IplImage header;
};

vucTrackingFramePreparer::vucTrackingFramePreparer() : m_buffers(std::make_unique<Buffers>()) {}
vucTrackingFramePreparer::~vucTrackingFramePreparer() = default;

const IplImage* vucTrackingFramePreparer::Prepare(int32_t format, const uint8_t* frame, int width,
                                                  int height) {
  if (!frame || width <= 0 || height <= 0) return nullptr;
  Buffers& b = *m_buffers;
  if (b.grey.rows != height || b.grey.cols != width) b.grey.create(height, width, CV_8UC1);
  const size_t pixels = static_cast<size_t>(width) * height;
  switch (format) {
    case VU_APP_PIXEL_RGB24:
    case VU_APP_PIXEL_RGB32: {
      const int step = format == VU_APP_PIXEL_RGB24 ? 3 : 4;
      b.upright.resize(pixels * step);
      CopyRowsReversed(frame, b.upright.data(), width, height, step * 8);
      GreyFromByte1(b.grey.data, b.upright.data(), width, height, step);
      break;
    }
    case VU_APP_PIXEL_YUY2:
      // These rows already run from the top, so no upright copy is needed.
      GreyFromByte0(b.grey.data, frame, width, height, 2);
      break;
    default:
      return nullptr;
  }
  if (width == kTrackingWidth && height == kTrackingHeight) {
    b.header = cvIplImage(b.grey);
  } else {
    // `tracking` already has the target size and type, so its memory is reused. Width and height
    // scale separately: 640 x 480 is halved, other proportions are stretched.
    cv::resize(b.grey, b.tracking, b.tracking.size(), 0, 0, cv::INTER_LINEAR);
    b.header = cvIplImage(b.tracking);
  }
  return &b.header;
}
