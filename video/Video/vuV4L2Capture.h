#pragma once
// The capture of the device service: live devices by device number (the
// device list of vuDeviceList.h: the virtual camera first when there is one,
// then the V4L2 cameras), movie files through vucMovieCapture.
//
// A camera is opened at the requested size and pixel format: the camera
// layout is chosen among those that can give the format (RGB, BGR, YUYV,
// UYVY, grey or MJPEG pictures, MJPEG decoded; the YUV formats prefer their
// own layout, grey prefers grey), preferring one offered at exactly the
// requested size. A camera that adjusts the size
// gives the size in force to the configuration, the slots and every frame;
// a frame rate it adjusts goes into the configuration the same way.
// The camera streams through memory-mapped buffers on the capture's stream
// thread; each picture is converted into a frame of the capture and stamped
// with the clock when it is stored.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vuPlatformV4L2.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuFrameSource.h"
#include "video/Video/vuMovieCapture.h"

class vucV4L2Capture : public vucMovieCapture {
 public:
  /// Memory-mapped buffers a camera streams through.
  static constexpr int kCameraBuffers = 4;

  /// Opens device VIDEO_CAPTURE_NUM_DRIVER of the device list. False, with
  /// the error text, when there is no such device, it cannot give the pixel
  /// format, it refuses to stream, or it gives no picture within
  /// GetFirstFrameTimeout.
  bool OpenDevice(vucVideoCaptureConfig* config) override;

  /// The camera layouts that can give frames in the pixel-format code, in
  /// order of preference; empty when none can.
  static std::vector<uint32_t> CameraLayoutsFor(int code);
  /// The layout and size to ask for: the first preferred layout offered at
  /// exactly width x height, else the first preferred layout offered at all
  /// with the requested size (the camera then adjusts it). False when the
  /// camera offers none of the layouts.
  static bool ChooseCameraFormat(const std::vector<vusV4L2FrameSize>& offered, int code,
                                 int width, int height, vusV4L2Format* chosen);
};

/// A streaming V4L2 camera as a frame source. Next waits for a filled
/// buffer; Release gives it back to the camera.
class vucV4L2Source : public vucFrameSource {
 public:
  /// Takes a device that streams in `format` (the format in force).
  vucV4L2Source(std::unique_ptr<vucPlatformV4L2Device> device, const vusV4L2Format& format,
                const std::string& name);
  ~vucV4L2Source() override;
  vucV4L2Source(const vucV4L2Source&) = delete;
  vucV4L2Source& operator=(const vucV4L2Source&) = delete;

  int GetWidth() const override { return m_format.width; }
  int GetHeight() const override { return m_format.height; }
  double GetFrameRate() const override { return 0.0; }
  int64_t GetFrameCount() const override { return -1; }
  int Next(int timeoutMilliseconds) override;
  int64_t GetIndex() const override { return m_index; }
  bool Convert(uint8_t* pixels, vuePixelFormat code) override;
  void Release() override;
  std::string GetName() const override { return m_name; }

 private:
  struct Decoder;

  std::unique_ptr<vucPlatformV4L2Device> m_device;
  vusV4L2Format m_format;
  std::string m_name;
  vusV4L2Buffer m_buffer;
  bool m_holding = false;
  int64_t m_index = -1;
  std::unique_ptr<Decoder> m_decoder;  ///< MJPEG pictures
  vucFrameConverter m_converter;       ///< raw pictures
};
