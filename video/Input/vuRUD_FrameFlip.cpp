/*
 * Mirrors or copies each frame into a buffer of its own, leaving the source image unchanged.
 * Configure picks the mode from the capture configuration, Process applies it and passes on the
 * time stamp, and CopyImage hands out the latest result.
 */
#include "video/Input/vuRUD_FrameFlip.h"

#include <opencv2/core/core_c.h>

#include "core/Config/vuVideoCaptureConfig.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Video/vuVideoChannel.h"

void vucRUD_FrameFlip::Configure(const vusRUD_InputContext& context) {
  m_buffer.reset();
  const vucVideoCaptureConfig* capture = VideoChannelGetConfig(context.captureChannel);
  if (!capture) return;
  switch (capture->inverted) {
    case 0:
      m_mode = RUD_FlipNone;
      break;
    case 1:
      m_mode = 0;
      break;
    case 2:
      m_mode = 1;
      break;
    case 3:
      m_mode = -1;
      break;
    default:
      break;
  }
}

void vucRUD_FrameFlip::Process() {
  vusImageBuffer* source = GetInputFrame(0);
  if (!source || !source->image) {
    SetOutputFrame(nullptr);
    return;
  }
  const IplImage* in = source->image;
  vusImageBuffer* buffer = EnsureBuffer(m_buffer, in->width, in->height, in->nChannels);
  if (!buffer) {
    SetOutputFrame(nullptr);
    return;
  }
  // This mode must be caught before cvFlip, which takes any negative code as a flip around both
  // axes, so -1234 would act like -1.
  if (m_mode == RUD_FlipNone)
    cvCopy(in, buffer->image, nullptr);
  else
    cvFlip(in, buffer->image, m_mode);
  buffer->timeStamp = source->timeStamp;
  SetOutputFrame(buffer);
}

bool vucRUD_FrameFlip::CopyImage(IplImage* destination) const {
  // After Configure there is no buffer until Process has handled a frame.
  if (!destination || !m_buffer || !m_buffer->image) return false;
  cvCopy(m_buffer->image, destination, nullptr);
  return true;
}
