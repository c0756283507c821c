#include "video/Input/vuRUD_FrameModule.h"

#include <opencv2/core/core_c.h>

vusImageBuffer* vucRUD_FrameModule::EnsureBuffer(vucRUD_OwnedImageBuffer& buffer, int width,
                                                 int height, int channels) {
  if (buffer && buffer->image && buffer->image->width == width && buffer->image->height == height &&
      buffer->image->nChannels == channels)
    return buffer.get();
  // The former buffer lives until its successor exists: a pass-through end
  // of the chain may still point at it.
  vucRUD_OwnedImageBuffer made(new vusImageBuffer);
  if (!made->CreateWithChannels(width, height, channels)) return nullptr;
  buffer = std::move(made);
  return buffer.get();
}
