#pragma once
// Test doubles of the capture layer: a clock the test moves by hand, a
// synthetic capture whose "device" is the test itself (each Feed is one
// sample, written into a block of the capture and tagged with its number),
// and a video service that makes such captures.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/Config/vuVideoCaptureConfig.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoCapture.h"
#include "video/Video/vuVideoClock.h"
#include "video/Video/vuVideoService.h"

namespace vuTest {

/// Microsecond ticks and 50 Hz clock frames unless told otherwise. Installs
/// itself as the video clock for its lifetime.
class ManualVideoClock : public vucVideoClock {
 public:
  explicit ManualVideoClock(double tickPeriod = 1e-6, double framePeriod = 1.0 / 50.0)
      : m_tickPeriod(tickPeriod), m_framePeriod(framePeriod) {
    SetVideoClock(this);
  }
  ~ManualVideoClock() override { SetVideoClock(nullptr); }

  int64_t GetTick() const override { return m_tick.load(); }
  double GetSeconds() const override { return static_cast<double>(m_tick.load()) * m_tickPeriod; }
  double GetTickPeriod() const override { return m_tickPeriod; }
  double GetFramePeriod() const override { return m_framePeriod; }
  int64_t GetLastFrameIndex() const override { return m_lastFrameIndex.load(); }

  void SetTick(int64_t tick) { m_tick = tick; }
  void SetMilliseconds(double ms) { m_tick = static_cast<int64_t>(ms * 1e-3 / m_tickPeriod + 0.5); }
  void SetLastFrameIndex(int64_t index) { m_lastFrameIndex = index; }
  int64_t Ms(double ms) const { return static_cast<int64_t>(ms * 1e-3 / m_tickPeriod + 0.5); }

 private:
  double m_tickPeriod;
  double m_framePeriod;
  std::atomic<int64_t> m_tick{0};
  std::atomic<int64_t> m_lastFrameIndex{0};
};

/// The sample number written at the start of every fed sample's pixels.
inline int64_t SampleTag(const vusImageBuffer* frame) {
  int64_t tag = -1;
  if (frame && frame->GetData()) std::memcpy(&tag, frame->GetData(), sizeof tag);
  return tag;
}

class SyntheticCapture : public vucVideoCapture {
 public:
  bool OpenDevice(vucVideoCaptureConfig* config) override {
    ++opens;
    return !failOpen && vucVideoCapture::OpenDevice(config);
  }
  bool OpenFile(vucVideoCaptureConfig* config) override {
    ++opens;
    openedFile = config ? config->captureFile : std::string();
    return !failOpen && vucVideoCapture::OpenFile(config);
  }
  void Start(int position) override {
    ++starts;
    lastStartArgument = position;
    if (onStart) onStart();  // a test may hold the start here (a slow device)
    vucVideoCapture::Start(position);
  }
  vusImageBuffer* GrabFrame(int64_t frameIndex) override {
    if (onGrab) onGrab();
    return vucVideoCapture::GrabFrame(frameIndex);
  }
  void Stop() override {
    ++stops;
    vucVideoCapture::Stop();
  }
  void Close() override {
    if (IsOpen()) ++closes;
    vucVideoCapture::Close();
  }
  bool RewindAtEnd() override { return rewinds; }
  ~SyntheticCapture() override {
    ++*destroyedCounter;
  }

  /// One sample: a block of the capture holding the sample number, then
  /// `fill` bytes. The stored frame, or null.
  const vusImageBuffer* Feed(uint8_t fill = 0x40) {
    const vucVideoCaptureConfig& c = GetConfig();
    const int64_t frame = PixelFormatFrameBytes(PixelFormatOf(c.pixelFormat), c.width, c.height);
    const size_t bytes = static_cast<size_t>(std::max<int64_t>(frame, 16));
    uint8_t* block = AcquireSampleBlock(bytes);
    if (!block) return nullptr;
    const int64_t tag = GetSampleIndex() + 1;
    std::memset(block, fill, bytes);
    std::memcpy(block, &tag, sizeof tag);
    return DeliverSample(block);
  }
  /// A sample with the given pixels (owned by the test).
  const vusImageBuffer* FeedPixels(uint8_t* pixels) { return DeliverSample(pixels); }

  bool failOpen = false;
  bool rewinds = false;
  std::function<void()> onStart, onGrab;
  int opens = 0, starts = 0, stops = 0, closes = 0, firstSamples = 0;
  int lastStartArgument = -1000;
  std::string openedFile;
  int dummy = 0;
  int* destroyedCounter = &dummy;

 protected:
  // The test thread keeps its own priority and processors unless a test asks
  // for the capture's own first-sample step.
  void OnFirstSample() override {
    ++firstSamples;
    if (baseFirstSample) vucVideoCapture::OnFirstSample();
  }

 public:
  bool baseFirstSample = false;
};

class SyntheticService : public vucVideoService {
 public:
  explicit SyntheticService(int type = 3) : vucVideoService("Video synthetic", "1.0", type) {}

  vucVideoCapture* CreateCapture() override {
    auto* capture = new SyntheticCapture;
    capture->failOpen = failOpen;
    capture->destroyedCounter = &destroyed;
    created.push_back(capture);
    return capture;
  }
  bool IsAvailable() override { return available; }
  void EnumerateDevices() override { ++enumerations; }
  bool SelectDevice(vucVideoCaptureConfig* config) override {
    ++selections;
    return true;
  }
  void Prepare(int argument) override { ++preparations; }

  SyntheticCapture* Last() const { return created.empty() ? nullptr : created.back(); }

  bool available = true;
  bool failOpen = false;
  int enumerations = 0, selections = 0, preparations = 0, destroyed = 0;
  std::vector<SyntheticCapture*> created;  ///< owned by the channel table
};

/// A live-device configuration of the synthetic service: 64 x 48 RGB24,
/// 25 Hz, queue mode, no regularisation of stamps.
inline void MakeLiveConfig(vucVideoCaptureConfig& c, int driver = 0) {
  c.driver = driver;
  c.type = 3;
  c.width = 64;
  c.height = 48;
  c.pixelFormat = 3;  // RGB24
  c.rate = 25.0f;
  c.delay = 1;
  c.frameBufferCount = 6;
  c.interlaced = 0;
  c.priority = 0;
  c.timecodeReinitPeriod = 0.0f;
}

}  // namespace vuTest
