#pragma once
// A scripted V4L2 backend: cameras with names, offered sizes, a size they put
// in force, and pictures made on demand (solid YUYV, RGB or MJPEG), which can
// fall silent or fail after a number of pictures. Installs itself as the
// platform's backend for its lifetime.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vuPlatformV4L2.h"

namespace vuTest {

struct FakeCamera {
  std::string path;
  std::string card;
  std::vector<vusV4L2FrameSize> sizes;
  int forcedWidth = 0;   ///< SetFormat puts this size in force when > 0
  int forcedHeight = 0;
  int openError = 0;     ///< errno of a refused open
  int pictures = -1;     ///< pictures before it falls silent (-1: endless)
  double rateInForce = 0.0;  ///< SetFrameRate puts this rate in force when > 0
  /// Pictures given so far in this stream, at most (-1: no limit): the test
  /// hands them out one by one.
  std::atomic<int> allowed{-1};
  bool failWhenDone = false;  ///< after `pictures`, WaitBuffer fails instead
  // Colour of every picture: B, G, R (RGB and MJPEG layouts) and Y, U, V (YUYV).
  uint8_t bgr[3] = {0, 0, 255};
  uint8_t yuv[3] = {81, 90, 240};
  /// Rows of the upper half get this colour instead (B, G, R) when set.
  bool twoTone = false;
  uint8_t upperBgr[3] = {255, 255, 255};

  std::atomic<int> opens{0};
  std::atomic<int> streams{0};
  std::atomic<int> delivered{0};
  std::atomic<int> returned{0};
  std::atomic<int> failures{0};
  std::mutex lock;
  std::vector<vusV4L2Format> asked;  ///< formats asked with SetFormat
  std::vector<std::string> inputs;   ///< names of the device's inputs
  int selectedInput = -1;            ///< the input chosen with SelectInput

  /// One discrete size of a layout.
  void Offer(uint32_t fourcc, int width, int height) {
    vusV4L2FrameSize s;
    s.fourcc = fourcc;
    s.minWidth = s.maxWidth = width;
    s.minHeight = s.maxHeight = height;
    sizes.push_back(s);
  }
};

class FakeV4L2Device : public vucPlatformV4L2Device {
 public:
  explicit FakeV4L2Device(std::vector<std::shared_ptr<FakeCamera>> cameras)
      : m_cameras(std::move(cameras)) {}

  bool Open(const std::string& path) override {
    for (auto& c : m_cameras)
      if (c->path == path) m_camera = c;
    if (!m_camera) {
      SetFailure("open", ENOENT);
      return false;
    }
    ++m_camera->opens;
    if (m_camera->openError) {
      SetFailure("open", m_camera->openError);
      return false;
    }
    return true;
  }
  void Close() override { StopStreaming(); }
  std::vector<vusV4L2Input> ListInputs() override {
    std::vector<vusV4L2Input> list;
    for (size_t i = 0; m_camera && i < m_camera->inputs.size(); ++i)
      list.push_back({static_cast<int>(i), m_camera->inputs[i]});
    return list;
  }
  bool SelectInput(int index) override {
    if (!m_camera || index < 0 || index >= static_cast<int>(m_camera->inputs.size())) {
      SetFailure("VIDIOC_S_INPUT", EINVAL);
      return false;
    }
    m_camera->selectedInput = index;
    return true;
  }
  std::vector<vusV4L2FrameSize> ListFrameSizes() override {
    return m_camera ? m_camera->sizes : std::vector<vusV4L2FrameSize>{};
  }
  bool SetFormat(vusV4L2Format* format) override {
    {
      std::lock_guard<std::mutex> guard(m_camera->lock);
      m_camera->asked.push_back(*format);
    }
    if (m_camera->forcedWidth > 0) {
      format->width = m_camera->forcedWidth;
      format->height = m_camera->forcedHeight;
    }
    const int bytes = format->fourcc == vucV4L2Format_YUYV ? 2 : 3;
    format->bytesPerLine = format->fourcc == vucV4L2Format_MJPEG ? 0 : format->width * bytes;
    m_format = *format;
    m_picture = MakePicture();  // made here: the stream thread only copies it
    return true;
  }
  double SetFrameRate(double rate) override {
    return m_camera->rateInForce > 0.0 ? m_camera->rateInForce : rate;
  }
  bool StartStreaming(int bufferCount) override {
    ++m_camera->streams;
    m_streaming = true;
    m_made = 0;
    return true;
  }
  int WaitBuffer(int timeoutMilliseconds, vusV4L2Buffer* buffer) override {
    if (!m_streaming) return -1;
    const int allowed = m_camera->allowed.load();
    if (allowed >= 0 && m_made >= allowed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMilliseconds, 2)));
      return 0;
    }
    const int limit = m_camera->pictures;
    if (limit >= 0 && m_made >= limit) {
      if (m_camera->failWhenDone) {
        SetFailure("VIDIOC_DQBUF", ENODEV);
        ++m_camera->failures;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMilliseconds));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMilliseconds, 5)));
    m_buffer = m_picture;
    ++m_made;
    ++m_camera->delivered;
    buffer->data = m_buffer.data();
    buffer->bytes = m_buffer.size();
    buffer->index = static_cast<int>(m_made % 4);
    return 1;
  }
  bool ReturnBuffer(int index) override {
    ++m_camera->returned;
    return true;
  }
  void StopStreaming() override { m_streaming = false; }

 private:
  std::vector<uint8_t> MakePicture() const {
    const int w = m_format.width, h = m_format.height;
    const FakeCamera& c = *m_camera;
    auto bgrAt = [&](int y) { return c.twoTone && y < h / 2 ? c.upperBgr : c.bgr; };
    if (m_format.fourcc == vucV4L2Format_YUYV) {
      std::vector<uint8_t> p(static_cast<size_t>(w) * h * 2);
      for (size_t i = 0; i + 3 < p.size(); i += 4) {
        p[i] = c.yuv[0];
        p[i + 1] = c.yuv[1];
        p[i + 2] = c.yuv[0];
        p[i + 3] = c.yuv[2];
      }
      return p;
    }
    cv::Mat image(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
      const uint8_t* colour = bgrAt(y);
      image.row(y).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
    }
    if (m_format.fourcc == vucV4L2Format_MJPEG) {
      std::vector<uint8_t> jpeg;
      cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
      return jpeg;
    }
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const cv::Vec3b px = image.at<cv::Vec3b>(y, x);
        uint8_t* out = &p[(static_cast<size_t>(y) * w + x) * 3];
        const bool rgb = m_format.fourcc == vucV4L2Format_RGB24;
        out[0] = rgb ? px[2] : px[0];
        out[1] = px[1];
        out[2] = rgb ? px[0] : px[2];
      }
    return p;
  }

  std::vector<std::shared_ptr<FakeCamera>> m_cameras;
  std::shared_ptr<FakeCamera> m_camera;
  vusV4L2Format m_format;
  bool m_streaming = false;
  int m_made = 0;
  std::vector<uint8_t> m_picture;
  std::vector<uint8_t> m_buffer;
};

class FakeV4L2Backend : public vucPlatformV4L2Backend {
 public:
  FakeV4L2Backend() { PlatformV4L2SetBackend(this); }
  ~FakeV4L2Backend() override { PlatformV4L2SetBackend(nullptr); }

  /// A camera named `card` at /dev/video<2 x its position>.
  std::shared_ptr<FakeCamera> Add(const std::string& card) {
    auto camera = std::make_shared<FakeCamera>();
    camera->path = "/dev/video" + std::to_string(2 * cameras.size());
    camera->card = card;
    camera->Offer(vucV4L2Format_YUYV, 640, 480);
    cameras.push_back(camera);
    return camera;
  }

  std::vector<vusV4L2DeviceInfo> ListDevices() override {
    ++lists;
    std::vector<vusV4L2DeviceInfo> devices;
    for (auto& c : cameras) devices.push_back(vusV4L2DeviceInfo{c->path, c->card, "fake", "test"});
    return devices;
  }
  std::unique_ptr<vucPlatformV4L2Device> CreateDevice() override {
    return std::make_unique<FakeV4L2Device>(cameras);
  }

  std::vector<std::shared_ptr<FakeCamera>> cameras;
  std::atomic<int> lists{0};
};

}  // namespace vuTest
