#pragma once
// Frame module that turns the frame of a camera mounted upside down or
// mirrored. Modes are the image library's flip codes plus one of its own:
// -1234 no flip (a copy), 0 around the horizontal axis, 1 around the
// vertical axis, -1 both. Its buffer has the source's size and channels.

#include "video/Input/vuRUD_FrameModule.h"

struct vusRUD_InputContext;

/// The flip mode that copies the frame unchanged.
constexpr int RUD_FlipNone = -1234;

class vucRUD_FrameFlip : public vucRUD_FrameModule {
 public:
  vucRUD_FrameFlip() : vucRUD_FrameModule(1) {}

  /// Frees the buffer; the mode follows the channel's VIDEO_CAPTURE_INVERTED
  /// (0 -> -1234, 1 -> 0, 2 -> 1, 3 -> -1). Any other value, or a channel
  /// that is not open, keeps the mode.
  void Configure(const vusRUD_InputContext& context);
  void Process() override;

  int GetMode() const { return m_mode; }
  void SetMode(int mode) { m_mode = mode; }
  /// Copies the buffer's image into the caller's image of the same layout; false when either is
  /// missing.
  bool CopyImage(IplImage* destination) const;

 private:
  vucRUD_OwnedImageBuffer m_buffer;
  int m_mode = RUD_FlipNone;
};
