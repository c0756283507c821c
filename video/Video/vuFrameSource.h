#pragma once
// A stream of pictures that a streamed capture (vucMovieCapture) turns into
// frames: a movie file, the virtual camera's image folder, a V4L2 camera.
// Used by one thread at a time (the capture serialises its streaming thread
// and its callers).

#include <cstdint>
#include <string>

#include "core/Base/vuPixelFormat.h"

class vucFrameSource {
 public:
  /// Answers of Next.
  enum : int {
    Next_Failed = -1,  ///< the source broke down (GetError says why)
    Next_End = 0,      ///< no picture after the last one
    Next_Picture = 1,  ///< a new current picture
    Next_NotYet = 2,   ///< nothing within the wait (live sources)
  };

  virtual ~vucFrameSource() = default;

  /// Size of the pictures, in pixels.
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  /// Pictures per second at which the source is played; 0 when the device
  /// paces itself (a camera).
  virtual double GetFrameRate() const = 0;
  /// Pictures in the stream; -1 when unknown or endless.
  virtual int64_t GetFrameCount() const = 0;
  /// Makes the next picture current, waiting at most `timeoutMilliseconds`
  /// for a live source.
  virtual int Next(int timeoutMilliseconds) = 0;
  /// Index of the current picture from the start of the stream; -1 when none.
  virtual int64_t GetIndex() const = 0;
  /// The next Next makes picture `index` current; false when the source
  /// cannot go there (live sources, an index outside the stream).
  virtual bool Seek(int64_t index) { return false; }
  /// Writes the current picture as a frame of the pixel-format code, at the
  /// source's size (layout of vuFrameConverter.h) into a block of
  /// FrameBlockBytes bytes; false when there is no picture or it cannot.
  virtual bool Convert(uint8_t* pixels, vuePixelFormat code) = 0;
  /// Done with the current picture (a camera gets its buffer back).
  virtual void Release() {}
  /// Name for messages: a file name, a device name.
  virtual std::string GetName() const = 0;

  const std::string& GetError() const { return m_error; }

 protected:
  std::string m_error;
};
