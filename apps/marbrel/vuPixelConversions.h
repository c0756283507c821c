#pragma once
// Camera frames in the forms their consumers need: an upright 8-bit grey
// image of 320 x 240 for tracking, and 32-bit B, G, R, X pixels from YUY2
// frames for the video background. Buffers are packed (no row padding).

#include <cstdint>
#include <memory>

struct _IplImage;

/// Pixel-format codes of the video library that the application handles.
enum : int32_t {
  VU_APP_PIXEL_RGB24 = 3,  ///< 3 bytes a pixel, bottom row first
  VU_APP_PIXEL_RGB32 = 7,  ///< 4 bytes a pixel, bottom row first
  VU_APP_PIXEL_YUY2 = 39,  ///< Y0 U Y1 V for 2 pixels, top row first
};

/// Copies the frame so that row r becomes row height - 1 - r.
void CopyRowsReversed(const uint8_t* source, uint8_t* destination, int width, int height,
                      int bitsPerPixel);
/// grey[i] = pixels[i * step + 1] for every pixel (the green of B, G, R).
void GreyFromByte1(uint8_t* grey, const uint8_t* pixels, int width, int height, int step);
/// grey[i] = pixels[i * step] for every pixel (the luma of YUY2 with step 2).
void GreyFromByte0(uint8_t* grey, const uint8_t* pixels, int width, int height, int step);
/// Integer BT.601 conversion of whole 2-pixel units; the fourth byte of each
/// destination pixel is left as it was; rows are not turned over.
void ConvertYuy2ToBgr32(int width, uint8_t* destination, const uint8_t* source, int height);

/// The tracking thread's frame preparation, with buffers kept between frames.
class vucTrackingFramePreparer {
 public:
  static constexpr int kTrackingWidth = 320;
  static constexpr int kTrackingHeight = 240;

  vucTrackingFramePreparer();
  ~vucTrackingFramePreparer();
  vucTrackingFramePreparer(const vucTrackingFramePreparer&) = delete;
  vucTrackingFramePreparer& operator=(const vucTrackingFramePreparer&) = delete;

  /// The upright 320 x 240 grey image of the frame (owned here, valid until the
  /// next call); null for another format or a size that is not positive.
  const _IplImage* Prepare(int32_t format, const uint8_t* frame, int width, int height);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> m_buffers;
};
