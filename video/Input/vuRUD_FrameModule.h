#pragma once
// Base of the video input's frame modules. Every input slot that carries a
// frame, and output 0, hold one word: a pointer to a vusImageBuffer, null
// when there is no frame. Output 0's word is allocated here (null at first);
// a data link points the next module's input slot at it.

#include <memory>

#include "video/Module/vuModule.h"
#include "video/Video/vuImageBuffer.h"

/// Releases the buffer's image, then deletes the buffer.
struct vusRUD_ImageBufferDeleter {
  void operator()(vusImageBuffer* buffer) const {
    buffer->Release();
    delete buffer;
  }
};
/// A working buffer that a frame module owns.
using vucRUD_OwnedImageBuffer = std::unique_ptr<vusImageBuffer, vusRUD_ImageBufferDeleter>;

class vucRUD_FrameModule : public vucModule {
 public:
  /// The frame of output 0, or null.
  vusImageBuffer* GetOutputFrame() const { return *m_output; }

 protected:
  explicit vucRUD_FrameModule(int inputCount) {
    SetInputCount(inputCount);
    SetOutputCount(1);
    m_output = CreateOutput<vusImageBuffer*>(0, nullptr);
  }

  /// The frame behind an input slot; null when the slot is unlinked or empty.
  vusImageBuffer* GetInputFrame(int input) const {
    vusImageBuffer** word = Input<vusImageBuffer*>(input);
    return word ? *word : nullptr;
  }
  void SetOutputFrame(vusImageBuffer* frame) { *m_output = frame; }

  /// The buffer, made (or made again) when it is missing or differs from the
  /// wanted size or channel count; null when the image cannot be made. Only
  /// the first frame, or a frame of another layout, allocates.
  static vusImageBuffer* EnsureBuffer(vucRUD_OwnedImageBuffer& buffer, int width, int height,
                                      int channels);

 private:
  vusImageBuffer** m_output = nullptr;  ///< owned by the module base
};
