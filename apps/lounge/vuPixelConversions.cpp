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

void ConvertYuy2ToBgr32(int width, uint8_t* destination, const uint8_t* source, int height) {
  if (width < 2 || height < 1) return;
  const int even = width & ~1;  // the conversion takes whole 2-pixel units
  const cv::Mat in(height, even, CV_8UC2, const_cast<uint8_t*>(source), static_cast<size_t>(width) * 2);
  cv::Mat out(height, even, CV_8UC4, destination, static_cast<size_t>(width) * 4);
  cv::cvtColor(in, out, cv::COLOR_YUV2BGRA_YUY2);
}

bool ConvertFrameToBgrx(vuePixelFormat format, const uint8_t* frame, int width, int height,
                        size_t step, uint8_t* destination, size_t destinationStep) {
  const int bytes = PackedBytes(format);
  if (!frame || !destination || bytes == 0 || width <= 0 || height <= 0) return false;
  if (step < static_cast<size_t>(width) * bytes || destinationStep < static_cast<size_t>(width) * 4)
    return false;
  if (format == vuePixelFormat_YUY2 && width % 2) return false;
  // Each stored row converted straight into its upright place.
  const int code = format == vuePixelFormat_YUY2 ? cv::COLOR_YUV2BGRA_YUY2
                   : bytes == 3                  ? cv::COLOR_RGB2BGRA
                                                 : cv::COLOR_RGBA2BGRA;
  for (int r = 0; r < height; ++r) {
    cv::Mat out(1, width, CV_8UC4, destination + static_cast<size_t>(r) * destinationStep);
    cv::cvtColor(StoredRow(bytes, PictureRow(frame, height, step, r), width), out, code);
  }
  return true;
}

void TrackingProcessingSize(int32_t width, int32_t height, int32_t& processingWidth,
                            int32_t& processingHeight) {
  processingWidth = vucTrackingFramePreparer::kTrackingWidth;
  processingHeight = vucTrackingFramePreparer::kTrackingHeight;
  if (width <= 0 || height <= 0) return;
  const double longer = vucTrackingFramePreparer::kTrackingWidth;
  const double scale = longer / std::max(width, height);
  processingWidth = std::max(1, static_cast<int32_t>(std::lround(width * scale)));
  processingHeight = std::max(1, static_cast<int32_t>(std::lround(height * scale)));
}

struct vucTrackingFramePreparer::Buffers {
  cv::Mat grey;  // the full-size grey picture when the frame is resized
  cv::Mat tracking = cv::Mat(kTrackingHeight, kTrackingWidth, CV_8UC1);
  IplImage header;
};

vucTrackingFramePreparer::vucTrackingFramePreparer() : m_buffers(std::make_unique<Buffers>()) {}
vucTrackingFramePreparer::~vucTrackingFramePreparer() = default;

void vucTrackingFramePreparer::SetTrackingSize(int width, int height) {
  if (width < 1 || height < 1 || (width == m_width && height == m_height)) return;
  m_width = width;
  m_height = height;
  m_buffers->tracking.create(height, width, CV_8UC1);
}

const IplImage* vucTrackingFramePreparer::Prepare(vuePixelFormat format, const uint8_t* frame,
                                                  int width, int height, size_t step,
                                                  IplImage* target) {
  const int bytes = PackedBytes(format);
  if (!frame || bytes == 0 || width <= 0 || height <= 0) return nullptr;
  if (step == 0) step = static_cast<size_t>(width) * bytes;
  if (step < static_cast<size_t>(width) * bytes) return nullptr;
  Buffers& b = *m_buffers;
  if (target && (target->width != m_width || target->height != m_height ||
                 target->nChannels != 1 || target->depth != IPL_DEPTH_8U))
    target = nullptr;
  cv::Mat tracking = target ? cv::cvarrToMat(target) : b.tracking;
  const bool resized = width != m_width || height != m_height;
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
