#pragma once
// Frame module that makes the one-channel grey frame the tracker works on,
// straight out of the capture's pixels: the luma of YUV frames, a grey
// conversion of RGB ones, a copy of grey ones. Of an interlaced frame it takes
// one field (even rows, or odd rows when the capture delivers the same frame
// again), and with the sub-image enabled only the sub-image window.
//
// The view is a header without pixels of its own that is pointed at the
// source's pixels every frame: a field is the view of the frame as an image of
// twice the width and half the height, with a region of interest on the left
// (even rows) or right (odd rows) half. Nothing is allocated after the first
// frame unless the frame's layout changes.
//
// Inputs: 0 the frame; 1 the address of the sub-image record (a holder word
// the owner sets with SetSubImage); 2 the address of the capture module's
// repeat flag (a bool).

#include <cstdint>

#include "video/Input/vuRUD_FrameModule.h"

struct vusRUD_InputContext;
class vucRUD_SubImage;

class vucRUD_FrameGrayConversion : public vucRUD_FrameModule {
 public:
  vucRUD_FrameGrayConversion() : vucRUD_FrameModule(3) {}

  /// Frees the view and the output; the processing size := PREPROCESSING
  /// ProcessingWidth x ProcessingHeight.
  void Configure(const vusRUD_InputContext& context);
  /// Frees the view and the output; the next frame makes them again.
  void ReleaseImages();
  /// Input 1's holder word := the record (the holder is made, owned by the
  /// module, on the first call). Null: no sub-image.
  void SetSubImage(vucRUD_SubImage* subImage);
  void Process() override;

  /// The grey output image (the module's first image), or null.
  IplImage* GetImage() const { return m_output ? m_output->image : nullptr; }
  const vusImageBuffer* GetView() const { return m_view.get(); }
  int GetProcessingWidth() const { return m_processingWidth; }
  int GetProcessingHeight() const { return m_processingHeight; }

 private:
  /// The layout the view and the output were made for.
  struct Layout {
    int width = -1, height = -1;
    int32_t pixelFormat = -1;
    bool single = false, subImage = false;
    bool operator==(const Layout& o) const {
      return width == o.width && height == o.height && pixelFormat == o.pixelFormat &&
             single == o.single && subImage == o.subImage;
    }
  };

  bool MakeImages(const Layout& layout);
  /// One warning per kind until the next configuration.
  void WarnOnce(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

  vucRUD_OwnedImageBuffer m_output;
  vucRUD_OwnedImageBuffer m_view;
  int m_processingWidth = 0;
  int m_processingHeight = 0;
  Layout m_layout;
  uint32_t m_warned = 0;  ///< bit per warning kind already logged
};
