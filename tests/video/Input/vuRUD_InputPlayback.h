#pragma once
// Plays a movie file through the real capture path and input graph, as the
// tracking thread does: a capture channel on the file (read by position, so
// that every picture arrives once, in order), the device service's movie
// capture, and the graph's grey, rescale and flip modules. Each Next() gives
// the processing frame of the next picture, rows top-down. No test framework
// inside: the benchmarks play sequences with it too.

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <string>

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/System/vuClock.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuMovieCapture.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"

namespace vuTest {

class InputPlayback {
 public:
  /// Opens the movie; processing frames of width x height.
  InputPlayback(const std::string& movie, int width, int height) {
    ClockInit(1e-6, 1.0 / 50.0);
    vucMovieCapture::SetFirstFrameTimeout(3000);
    if (VideoCaptureBinderAcquire() != 0) return;
    m_binder = true;
    CreateVideoCaptureConfigs();
    VideoManagerRegisterService(vucVideoServiceV4L2::Instance());
    TrackingHostMode = 1;
    vucVideoCaptureConfig request;
    request.captureFile = movie;
    request.driver = -1;
    request.delay = 0;  // read by position
    request.frameBufferCount = 16;
    request.pixelFormat = 3;
    request.priority = 0;
    request.inverted = 1;  // the processing frame's rows top-down
    request.timecodeReinitPeriod = 0.0f;
    m_channel = VideoChannelOpen(&request);
    if (m_channel < 0) return;
    vusRUD_InputContext context;
    context.captureChannel = m_channel;
    context.preProcessing.processingWidth = width;
    context.preProcessing.processingHeight = height;
    context.preProcessing.videoLoop = false;
    m_graph.Build(context);
  }
  ~InputPlayback() {
    m_graph.Destroy();
    if (m_binder) {
      DeleteVideoCaptureConfigs();
      VideoManagerUnregisterService(vucVideoServiceV4L2::Instance());
      vucVideoServiceV4L2::DeleteInstance();
      VideoCaptureBinderRelease();
    }
    TrackingHostMode = 0;
  }
  InputPlayback(const InputPlayback&) = delete;
  InputPlayback& operator=(const InputPlayback&) = delete;

  bool IsOpen() const { return m_channel >= 0; }
  /// Pictures in the movie, as the capture counts them.
  int64_t FrameCount() const {
    return m_channel >= 0 ? VideoChannelGetConfig(m_channel)->frameCount : 0;
  }
  /// The next processing frame (8-bit grey, a view valid until the next
  /// call), or an empty matrix after the last picture.
  cv::Mat Next() {
    m_graph.Run(nullptr);
    if (m_graph.GetFrameTime() == -1 || !m_graph.GetProcessedImage()) return cv::Mat();
    return cv::cvarrToMat(m_graph.GetProcessedImage()->image);
  }
  vucRUD_GraphInputManager& Graph() { return m_graph; }

 private:
  vucRUD_GraphInputManager m_graph;
  int m_channel = -1;
  bool m_binder = false;
};

}  // namespace vuTest
