#pragma once
// Camera frames in the forms their consumers need: the tracker's upright
// 8-bit grey image of its processing size (320 x 240 unless set), and 32-bit
// B, G, R, X rows, top row first, for the video background. Frames are read
// in the layout the capture stores them (bottom row first whatever the
// format, video/Video/vuFrameConverter.h; RGB24 and RGB32 with R, G, B
// bytes, YUY2 as Y0, U, Y1, V) through their row step: one conversion pass,
// and for the tracker one resize, never an upright copy first.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Base/vuPixelFormat.h"

struct _IplImage;

/// YUY2 to B, G, R, A (BT.601, video range) for `height` rows of `width`
/// pixels; rows keep their order. Source and destination are packed.
void ConvertYuy2ToBgr32(int width, uint8_t* destination, const uint8_t* source, int height);

/// One pass from a stored frame (`step` bytes a source row) to B, G, R, X
/// rows top row first, `destinationStep` bytes apart. False for a format
/// other than RGB24, RGB32 and YUY2 or a step too short for the width.
bool ConvertFrameToBgrx(vuePixelFormat format, const uint8_t* frame, int width, int height,
                        size_t step, uint8_t* destination, size_t destinationStep);

/// The tracker's processing size for pictures of `width` x `height`: their
/// aspect, the longer side 320 pixels (320 x 240 for 4:3, 320 x 180 for
/// 16:9); 320 x 240 for a size that is not positive.
void TrackingProcessingSize(int32_t width, int32_t height, int32_t& processingWidth,
                            int32_t& processingHeight);

/// The tracking thread's frame preparation, with its buffer kept between frames.
class vucTrackingFramePreparer {
 public:
  static constexpr int kTrackingWidth = 320;
  static constexpr int kTrackingHeight = 240;

  vucTrackingFramePreparer();
  ~vucTrackingFramePreparer();
  vucTrackingFramePreparer(const vucTrackingFramePreparer&) = delete;
  vucTrackingFramePreparer& operator=(const vucTrackingFramePreparer&) = delete;

  /// The processing size of the images Prepare makes (sizes below 1 are
  /// ignored); 320 x 240 until set.
  void SetTrackingSize(int width, int height);
  int GetTrackingWidth() const { return m_width; }
  int GetTrackingHeight() const { return m_height; }

  /// The upright grey image of the frame at the processing size (`step` bytes a row; 0:
  /// packed), written into `target` when one of that size is given (the
  /// tracker's own frame), else into a buffer owned here, valid until the next
  /// call. Null for another format, a size that is not positive or a step too
  /// short for the width.
  const _IplImage* Prepare(vuePixelFormat format, const uint8_t* frame, int width, int height,
                           size_t step = 0, _IplImage* target = nullptr);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> m_buffers;
  int m_width = kTrackingWidth;
  int m_height = kTrackingHeight;
};
