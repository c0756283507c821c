#pragma once
// Plays a movie file through the real capture path and input graph, as the
// tracking thread does: a capture channel on the file (read by position, so
// that every picture arrives once, in order; MovieChannel alone for a test
// that builds its own graph), the device service's movie capture, and the
// graph's grey, rescale and flip modules. Each Next() gives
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

/// A capture channel on a movie file read by position (every picture once, in
/// order, rows top-down), with the video module's binder, configurations and
/// device service held while it lives.
class MovieChannel {
 public:
  explicit MovieChannel(const std::string& movie) {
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
  }
  ~MovieChannel() {
    if (m_binder) {
      DeleteVideoCaptureConfigs();
      VideoManagerUnregisterService(vucVideoServiceV4L2::Instance());
      vucVideoServiceV4L2::DeleteInstance();
      VideoCaptureBinderRelease();
    }
    TrackingHostMode = 0;
  }
  MovieChannel(const MovieChannel&) = delete;
  MovieChannel& operator=(const MovieChannel&) = delete;

  bool IsOpen() const { return m_channel >= 0; }
  /// The channel number, -1 when the movie did not open.
  int Channel() const { return m_channel; }
  /// Pictures in the movie, as the capture counts them.
  int64_t FrameCount() const {
    return m_channel >= 0 ? VideoChannelGetConfig(m_channel)->frameCount : 0;
  }

 private:
  int m_channel = -1;
  bool m_binder = false;
};

class InputPlayback {
 public:
  /// Opens the movie; processing frames of width x height.
  InputPlayback(const std::string& movie, int width, int height) : m_movie(movie) {
    if (!m_movie.IsOpen()) return;
    vusRUD_InputContext context;
    context.captureChannel = m_movie.Channel();
    context.preProcessing.processingWidth = width;
    context.preProcessing.processingHeight = height;
    context.preProcessing.videoLoop = false;
    m_graph.Build(context);
  }
  ~InputPlayback() { m_graph.Destroy(); }
  InputPlayback(const InputPlayback&) = delete;
  InputPlayback& operator=(const InputPlayback&) = delete;

  bool IsOpen() const { return m_movie.IsOpen(); }
  int64_t FrameCount() const { return m_movie.FrameCount(); }
  /// The next processing frame (8-bit grey, a view valid until the next
  /// call), or an empty matrix after the last picture.
  cv::Mat Next() {
    m_graph.Run(nullptr);
    if (m_graph.GetFrameTime() == -1 || !m_graph.GetProcessedImage()) return cv::Mat();
    return cv::cvarrToMat(m_graph.GetProcessedImage()->image);
  }
  vucRUD_GraphInputManager& Graph() { return m_graph; }

 private:
  MovieChannel m_movie;  // declared first: the graph goes before the channel
  vucRUD_GraphInputManager m_graph;
};

}  // namespace vuTest
