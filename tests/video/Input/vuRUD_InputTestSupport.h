#pragma once
// Shared set-up of the video input tests: the channel table with the
// synthetic capture service and a hand-moved clock, a context on an opened
// channel, frames of known pixels, and a capture of a file read by position.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Config/vuVideoCaptureConfig.h"
#include "tests/video/Video/vuVideoTestSupport.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"

namespace vuTest {

/// Pixel-format codes used by the tests.
enum : int32_t {
  Format_RGB24 = 3,
  Format_BGR24 = 4,
  Format_RGB32 = 7,
  Format_RGB565 = 10,
  Format_GRAY8 = 12,
  Format_UYVY422 = 21,
  Format_Code23 = 23,
};

/// Bytes of a frame whose every byte tells its row and column:
/// byte (r, b) = (r * 7 + b * 3) & 255, rows of width x channels bytes.
inline std::vector<uint8_t> PatternPixels(int width, int height, int channels) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
  const size_t row = static_cast<size_t>(width) * channels;
  for (int r = 0; r < height; ++r)
    for (size_t b = 0; b < row; ++b)
      pixels[r * row + b] = static_cast<uint8_t>((r * 7 + b * 3) & 255);
  return pixels;
}

/// A frame record over the caller's pixels (rows packed, 4-byte multiples in the tests).
struct FrameOver {
  vusImageBuffer buffer;
  FrameOver(uint8_t* pixels, int width, int height, int32_t pixelFormat, int32_t fieldCode,
            int64_t time = 1000) {
    buffer.pixelFormat = PixelFormatOf(pixelFormat);
    buffer.ResetHeader(width, height);
    buffer.SetData(pixels);
    buffer.fieldCode = fieldCode;
    buffer.timeStamp = time;
    buffer.frameNumber = 0;
  }
  ~FrameOver() { buffer.Release(); }
  cv::Mat Mat() const { return cv::cvarrToMat(buffer.image); }
};

/// A capture file of `count` frames read by position, as a movie file
/// without delay is: GrabFrame(f) answers frame f (pixels filled with f).
class PositionCapture : public vucVideoCapture {
 public:
  explicit PositionCapture(int64_t count) : m_count(count) {}
  ~PositionCapture() override {
    for (auto& frame : m_frames) frame.Release();
  }
  bool OpenFile(vucVideoCaptureConfig* config) override {
    if (!vucVideoCapture::OpenFile(config)) return false;
    GetConfig().frameCount = m_count;
    const vucVideoCaptureConfig& c = GetConfig();
    m_pixels.assign(static_cast<size_t>(m_count),
                    std::vector<uint8_t>(static_cast<size_t>(
                        PixelFormatFrameBytes(PixelFormatOf(c.pixelFormat), c.width, c.height))));
    m_frames.assign(static_cast<size_t>(m_count), vusImageBuffer{});
    for (int64_t f = 0; f < m_count; ++f) {
      std::memset(m_pixels[f].data(), static_cast<int>(f * 10 + 5), m_pixels[f].size());
      vusImageBuffer& frame = m_frames[f];
      frame.pixelFormat = PixelFormatOf(c.pixelFormat);
      frame.ResetHeader(c.width, c.height);
      frame.SetData(m_pixels[f].data());
      frame.fieldCode = FieldCode_Frame;
      frame.frameNumber = f;
      frame.timeStamp = 1000 + f;
    }
    return true;
  }
  vusImageBuffer* GrabFrame(int64_t frameIndex) override {
    grabs.push_back(frameIndex);
    if (m_count == 1) frameIndex = 0;
    if (frameIndex < 0 || frameIndex >= m_count) return nullptr;
    return &m_frames[frameIndex];
  }
  void Start(int position) override {
    ++starts;
    vucVideoCapture::Start(position);
  }
  void Stop() override {
    ++stops;
    vucVideoCapture::Stop();
  }

  std::vector<int64_t> grabs;
  int starts = 0, stops = 0;

 private:
  int64_t m_count;
  std::vector<std::vector<uint8_t>> m_pixels;
  std::vector<vusImageBuffer> m_frames;
};

class PositionService : public vucVideoService {
 public:
  PositionService(int type, int64_t count)
      : vucVideoService("Video by position", "1.0", type), m_count(count) {}
  vucVideoCapture* CreateCapture() override {
    last = new PositionCapture(m_count);
    return last;
  }
  bool IsAvailable() override { return true; }
  PositionCapture* last = nullptr;  ///< owned by the channel table

 private:
  int64_t m_count;
};

/// The channel table with the synthetic live service (type 3) and a manual
/// clock; TrackingHostMode 1 unless a test changes it.
class InputChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
    CreateVideoCaptureConfigs();
    VideoManagerRegisterService(&service);
    TrackingHostMode = 1;
  }
  void TearDown() override {
    DeleteVideoCaptureConfigs();
    VideoManagerUnregisterService(&service);
    VideoCaptureBinderRelease();
    TrackingHostMode = 0;
  }

  /// Opens and starts a live channel; its number (asserted valid by the caller).
  int OpenLive(int width, int height, int32_t pixelFormat, int interlaced = 0, int inverted = 0) {
    vucVideoCaptureConfig c;
    MakeLiveConfig(c);
    c.width = width;
    c.height = height;
    c.pixelFormat = pixelFormat;
    c.interlaced = interlaced;
    c.inverted = inverted;
    const int channel = VideoChannelOpen(&c);
    if (channel >= 0) VideoChannelStart(channel, 0);
    return channel;
  }
  SyntheticCapture* CaptureOf(int channel) {
    return static_cast<SyntheticCapture*>(VideoChannelGetCapture(channel));
  }
  /// One sample of the given pixels at the next 20 ms of the clock.
  void Deliver(int channel, uint8_t* pixels) {
    m_ms += 20;
    clock.SetMilliseconds(m_ms);
    CaptureOf(channel)->FeedPixels(pixels);
  }
  static vusRUD_InputContext Context(int channel, int processingWidth = 320,
                                     int processingHeight = 240) {
    vusRUD_InputContext context;
    context.captureChannel = channel;
    context.preProcessing.processingWidth = processingWidth;
    context.preProcessing.processingHeight = processingHeight;
    return context;
  }

  ManualVideoClock clock;
  SyntheticService service{3};
  double m_ms = 0;
};

}  // namespace vuTest
