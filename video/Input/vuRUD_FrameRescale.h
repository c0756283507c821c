#pragma once
// Frame module that brings the frame to the processing size: a frame of that
// size is copied, any other is resized bilinearly. Its buffer has the
// processing size and the source's channels.

#include "video/Input/vuRUD_FrameModule.h"

struct vusRUD_InputContext;

class vucRUD_FrameRescale : public vucRUD_FrameModule {
 public:
  vucRUD_FrameRescale() : vucRUD_FrameModule(1) {}

  /// Frees the buffer; the size := PREPROCESSING ProcessingWidth x ProcessingHeight.
  void Configure(const vusRUD_InputContext& context);
  void Process() override;

  /// The output size, pixels.
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  /// Copies the buffer's image into the caller's image of the same layout; false when either is
  /// missing.
  bool CopyImage(IplImage* destination) const;

 private:
  vucRUD_OwnedImageBuffer m_buffer;
  int m_width = 320;
  int m_height = 240;
};
