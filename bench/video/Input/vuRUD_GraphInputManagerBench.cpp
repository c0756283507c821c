// Per-frame cost of the video input graph: a 640 x 480 BGR24 camera frame to
// the 320 x 240 grey processing frame (grey, rescale, flip copy, lens
// correction or copy), with RENDERING HighQuality off and on, next to the
// plain image-library calls that do the same pixel work. The capture hands a
// new frame over fixed pixels at every run, so nothing waits.
//
// Arguments of BM_InputGraph: HighQuality (0/1), Undistort (0/1).

#include "video/Input/vuRUD_GraphInputManager.h"

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

#include "core/Config/vuCameraBaseConfig.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoCapture.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVideoService.h"

namespace {

// Times one pass of the input graph over a synthetic camera, then the same pixel work done with
// plain calls on matrices allocated beforehand. InputBench has to exist before the graph is built:
// it registers the service, opens and starts the channel and fills the camera parameters, and its
// channel number goes into the graph's context. Being declared first in the benchmark, it is also
// torn down last, after the graph manager.
constexpr int kSourceWidth = 640, kSourceHeight = 480;
constexpr vuePixelFormat kSourceBgr24 = vuePixelFormat_BGR24;
constexpr int kServiceType = 6;

/// A camera whose newest frame is always a new one, over the same pixels.
class EndlessCapture : public vucVideoCapture {
 public:
  EndlessCapture() : m_pixels(kSourceWidth * kSourceHeight * 3) {
    // The byte cast wraps the pattern modulo 256, and i / 640 shifts it along the rows: byte 640
    // gets 4480 + 1 = 4481, stored as 129.
    for (size_t i = 0; i < m_pixels.size(); ++i)
      m_pixels[i] = static_cast<uint8_t>(i * 7 + i / 640);
    m_frame.pixelFormat = kSourceBgr24;
    m_frame.ResetHeader(kSourceWidth, kSourceHeight);
    m_frame.SetData(m_pixels.data());
    m_frame.fieldCode = FieldCode_Frame;
  }
  // Runs before the members are destroyed, so the pixels still exist while the frame is released.
  ~EndlessCapture() override { m_frame.Release(); }
  // Every call returns the same frame object with a higher number and time stamp, so a pointer
  // from an earlier call shows the newer values too.
  vusImageBuffer* GetCurrentFrame() override {
    ++m_frame.frameNumber;
    m_frame.timeStamp += 40000;
    return &m_frame;
  }
  uint8_t* Pixels() { return m_pixels.data(); }

 private:
  std::vector<uint8_t> m_pixels;
  vusImageBuffer m_frame;
};

class EndlessService : public vucVideoService {
 public:
  EndlessService() : vucVideoService("Video bench", "1.0", kServiceType) {}
  // The service keeps no pointer to the capture it creates, so it never deletes it.
  vucVideoCapture* CreateCapture() override { return new EndlessCapture; }
  bool IsAvailable() override { return true; }
};

/// The channel table with one endless camera, and CAMERABASE intrinsics.
class InputBench {
 public:
  InputBench() {
    VideoCaptureBinderAcquire();
    CreateVideoCaptureConfigs();
    // Registered before the channel is opened, because the configuration below selects this
    // service by kServiceType.
    VideoManagerRegisterService(&m_service);
    CameraBaseBinderAcquire();
    CreateCameraBaseConfig();
    vusCameraParameterSet& p = GetCameraBaseConfig()->parameters;
    p.width = kSourceWidth;
    p.height = kSourceHeight;
    p.px = 320;
    p.py = 240;
    p.fx = p.fy = 600;
    p.a1 = 0.2;
    p.a2 = -0.1;
    vucVideoCaptureConfig c;
    c.type = kServiceType;
    c.driver = 0;
    c.width = kSourceWidth;
    c.height = kSourceHeight;
    c.pixelFormat = kSourceBgr24;
    c.inverted = 0;
    c.frameBufferCount = 6;
    channel = VideoChannelOpen(&c);
    VideoChannelStart(channel, 0);
    TrackingHostMode = 1;
  }
  // The service is a member and outlives this body, so it is unregistered while its address is
  // still valid.
  ~InputBench() {
    DeleteVideoCaptureConfigs();
    VideoManagerUnregisterService(&m_service);
    VideoCaptureBinderRelease();
    CameraBaseConfigRelease();
    CameraBaseBinderRelease();
    TrackingHostMode = 0;
  }
  int channel = -1;

 private:
  EndlessService m_service;
};

void BM_InputGraph(benchmark::State& state) {
  InputBench bench;
  // A negative channel number marks a failed open; returning here still runs InputBench's
  // destructor.
  if (bench.channel < 0) {
    state.SkipWithError("no channel");
    return;
  }
  vusRUD_InputContext context;
  context.captureChannel = bench.channel;
  context.highQuality = state.range(0) != 0;
  context.preProcessing.undistort = state.range(1) != 0;
  vucRUD_GraphInputManager manager;
  // Built once outside the loop, so the set-up cost stays out of the per-frame time.
  manager.Build(context);
  vusImageBuffer current;
  current.Create(320, 240);
  for (auto _ : state) {
    manager.Run(nullptr);
    // The copy out is part of the measured time, matched by the last copy to current in
    // BM_PlainOpenCV.
    manager.CopyProcessedFrame(&current);
    benchmark::DoNotOptimize(current.GetData());
  }
  current.Release();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InputGraph)
    ->ArgNames({"HighQuality", "Undistort"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

/// The same pixel work with plain calls: grey, resize, (remap), copy out;
/// with HighQuality also a copy of the colour frame.
void BM_PlainOpenCV(benchmark::State& state) {
  const bool highQuality = state.range(0) != 0;
  const bool undistort = state.range(1) != 0;
  cv::Mat frame(kSourceHeight, kSourceWidth, CV_8UC3);
  cv::randu(frame, 0, 255);
  // All targets have their final size and type here, so the calls in the loop reuse them and no
  // allocation is timed.
  cv::Mat grey(kSourceHeight, kSourceWidth, CV_8UC1), small(240, 320, CV_8UC1), flipped(240, 320, CV_8UC1),
      corrected(240, 320, CV_8UC1), current(240, 320, CV_8UC1), colour(kSourceHeight, kSourceWidth, CV_8UC3);
  // The 640 x 480 intrinsics of InputBench halved for the 320 x 240 picture: focal length 600
  // becomes 300, centre (320, 240) becomes (160, 120). The distortion coefficients apply to
  // normalised coordinates and stay unchanged.
  const cv::Matx33d camera(300, 0, 160, 0, 300, 120, 0, 0, 1);
  cv::Mat mapX, mapY;
  // For each corrected pixel the maps hold the position to read from. Pixel (310, 120) has x = 150
  // / 300 = 0.5 and r² = 0.25, so the factor is 1 + 0.05 - 0.00625 = 1.04375 and the source column
  // 316.56.
  cv::initUndistortRectifyMap(camera, cv::Vec4d(0.2, -0.1, 0, 0), cv::noArray(), camera,
                              cv::Size(320, 240), CV_32FC1, mapX, mapY);
  for (auto _ : state) {
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    // At exactly half size each output pixel lies midway between source pixels, so it is the mean
    // of a 2 x 2 block.
    cv::resize(grey, small, small.size(), 0, 0, cv::INTER_LINEAR);
    // A straight copy takes the place of the graph's flip copy and moves the same 76800 bytes.
    small.copyTo(flipped);
    // remap cannot work in place, hence the separate target. Positions outside the picture give 0:
    // column 319 of row 120 would read column 326.7.
    if (undistort)
      cv::remap(flipped, corrected, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
    else
      flipped.copyTo(corrected);
    corrected.copyTo(current);
    if (highQuality) frame.copyTo(colour);
    benchmark::DoNotOptimize(current.data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainOpenCV)
    ->ArgNames({"HighQuality", "Undistort"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// This and the two benchmarks below time single steps of BM_PlainOpenCV, to show where its time
// goes.
void BM_PlainCvtColor(benchmark::State& state) {
  cv::Mat frame(kSourceHeight, kSourceWidth, CV_8UC3), grey(kSourceHeight, kSourceWidth, CV_8UC1);
  cv::randu(frame, 0, 255);
  for (auto _ : state) {
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    benchmark::DoNotOptimize(grey.data);
  }
}
BENCHMARK(BM_PlainCvtColor)->Unit(benchmark::kMicrosecond);

void BM_PlainResize(benchmark::State& state) {
  cv::Mat grey(kSourceHeight, kSourceWidth, CV_8UC1), small(240, 320, CV_8UC1);
  cv::randu(grey, 0, 255);
  for (auto _ : state) {
    cv::resize(grey, small, small.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(small.data);
  }
}
BENCHMARK(BM_PlainResize)->Unit(benchmark::kMicrosecond);

void BM_PlainRemap(benchmark::State& state) {
  cv::Mat small(240, 320, CV_8UC1), corrected(240, 320, CV_8UC1), mapX, mapY;
  cv::randu(small, 0, 255);
  const cv::Matx33d camera(300, 0, 160, 0, 300, 120, 0, 0, 1);
  cv::initUndistortRectifyMap(camera, cv::Vec4d(0.2, -0.1, 0, 0), cv::noArray(), camera,
                              cv::Size(320, 240), CV_32FC1, mapX, mapY);
  for (auto _ : state) {
    cv::remap(small, corrected, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
    benchmark::DoNotOptimize(corrected.data);
  }
}
BENCHMARK(BM_PlainRemap)->Unit(benchmark::kMicrosecond);

}  // namespace
