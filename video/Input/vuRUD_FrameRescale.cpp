/*
 * Brings input 0's frame to the configured size in a buffer that is kept from frame to frame, and
 * hands that buffer on as output 0. A missing frame or a buffer that cannot be made puts null
 * there instead.
 */
#include "video/Input/vuRUD_FrameRescale.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "video/Input/vuRUD_InputContext.h"

void vucRUD_FrameRescale::Configure(const vusRUD_InputContext& context) {
  m_buffer.reset();
  m_width = context.preProcessing.processingWidth;
  m_height = context.preProcessing.processingHeight;
}

void vucRUD_FrameRescale::Process() {
  vusImageBuffer* source = GetInputFrame(0);
  if (!source || !source->image) {
    SetOutputFrame(nullptr);
    return;
  }
  const IplImage* in = source->image;
  vusImageBuffer* buffer = EnsureBuffer(m_buffer, m_width, m_height, in->nChannels);
  if (!buffer) {
    SetOutputFrame(nullptr);
    return;
  }
  if (in->width == m_width && in->height == m_height)
    cvCopy(in, buffer->image, nullptr);
  else
    cvResize(in, buffer->image, CV_INTER_LINEAR);
  buffer->timeStamp = source->timeStamp;
  SetOutputFrame(buffer);
}

bool vucRUD_FrameRescale::CopyImage(IplImage* destination) const {
  // m_buffer survives a run without an input frame, so the copy may be of an earlier one.
  if (!destination || !m_buffer || !m_buffer->image) return false;
  cvCopy(m_buffer->image, destination, nullptr);
  return true;
}
