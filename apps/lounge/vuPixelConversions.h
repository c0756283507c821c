#pragma once
// Camera frames in the forms their consumers need: the tracker's upright
// 8-bit grey image of 320 x 240, and 32-bit
// B, G, R, X rows, top row first, for the video background. Frames are read
// in the layout the capture stores them (bottom row first whatever the
// format, video/Video/vuFrameConverter.h; RGB24 and RGB32 with R, G, B
// bytes, YUY2 as Y0, U, Y1, V) through their row step: one conversion pass,
// and for the tracker one resize, never an upright copy first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Base/vuPixelFormat.h"

struct _IplImage;

/// Copies a packed frame of `height` rows of width x bitsPerPixel / 8 bytes
/// into a buffer of the same size, source row r becoming row height - 1 - r.
void CopyRowsReversed(const uint8_t* source, uint8_t* destination, int width, int height,
                      int bitsPerPixel);
/// Grey pixel i = source byte i x step + 1, for the width x height pixels.
void GreyFromByte1(uint8_t* grey, const uint8_t* source, int width, int height, int step);
/// Grey pixel i = source byte i x step, for the width x height pixels.
void GreyFromByte0(uint8_t* grey, const uint8_t* source, int width, int height, int step);

/// YUY2 to B, G, R, A (BT.601, video range) for `height` rows of `width`
/// pixels; rows keep their order. Source and destination are packed.
void ConvertYuy2ToBgr32(int width, uint8_t* destination, const uint8_t* source, int height);

/// One pass from a stored frame (`step` bytes a source row) to B, G, R, X
/// rows top row first, `destinationStep` bytes apart. False for a format
/// other than RGB24, RGB32 and YUY2 or a step too short for the width.
bool ConvertFrameToBgrx(vuePixelFormat format, const uint8_t* frame, int width, int height,
                        size_t step, uint8_t* destination, size_t destinationStep);

/// Why ConvertFrameToBgrx refuses a frame of a format it takes ("" when it
/// does not, or for another format): an odd YUY2 width or a short row step.
std::string FrameToBgrxLayoutFault(vuePixelFormat format, int width, size_t step);

/// The tracking thread's frame preparation, with its buffer kept between frames.
class vucTrackingFramePreparer {
 public:
  static constexpr int kTrackingWidth = 320;
  static constexpr int kTrackingHeight = 240;

  vucTrackingFramePreparer();
  ~vucTrackingFramePreparer();
  vucTrackingFramePreparer(const vucTrackingFramePreparer&) = delete;
  vucTrackingFramePreparer& operator=(const vucTrackingFramePreparer&) = delete;

  /// The upright grey image of the frame at 320 x 240 (`step` bytes a row; 0:
  /// packed), written into `target` when one of that size is given (the
  /// tracker's own frame), else into a buffer owned here, valid until the next
  /// call. Null for another format, a size that is not positive or a step too
  /// short for the width.
  const _IplImage* Prepare(vuePixelFormat format, const uint8_t* frame, int width, int height,
                           size_t step = 0, _IplImage* target = nullptr);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> m_buffers;
};
