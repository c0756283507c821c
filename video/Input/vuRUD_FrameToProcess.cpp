/*
 * Forwards the frame pointer without copying pixels, so the remembered frame lives only as long as
 * the upstream buffer.
 */
#include "video/Input/vuRUD_FrameToProcess.h"

void vucRUD_FrameToProcess::Process() {
  vusImageBuffer* frame = GetInputFrame(0);
  SetOutputFrame(frame);
  if (frame) m_last = frame;
}

void vucRUD_HighQualityFrame::Process() {
  vusImageBuffer* frame = GetInputFrame(0);
  SetOutputFrame(frame);
  if (frame) m_last = frame;
}
