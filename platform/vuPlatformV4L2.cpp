/*
 * Finds video capture nodes and streams frames from them through V4L2 ioctls, behind a backend
 * that can be swapped at run time. The backend probes the nodes and creates devices; a device is
 * opened, set up, and then streams through buffers mapped from the driver. WaitBuffer lends a
 * filled buffer to the caller, and ReturnBuffer queues it again for the driver to fill. Teardown
 * goes in the order stop, unmap, free, close. The backend pointer is atomic, but a device has no
 * lock of its own.
 */
#include "platform/vuPlatformV4L2.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Repeats a call that a signal interrupted; other failures return at once with errno intact for
// SetFailure.
int RetryIoctl(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Stops at the first zero or at the field's size, so text that fills its field without a
// terminator is not read past the end.
std::string FixedText(const uint8_t* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length]) ++length;
  return std::string(reinterpret_cast<const char*>(text), length);
}

// The capabilities of the node itself (a camera has several nodes).
uint32_t NodeCapabilities(const v4l2_capability& capability) {
  // capabilities describes the whole physical device, device_caps the opened node. Without this
  // choice a camera's metadata node would pass for a capture node.
  return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                          : capability.capabilities;
}

bool CapturesByStreaming(const v4l2_capability& capability) {
  const uint32_t caps = NodeCapabilities(capability);
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// One video node and its mapped buffers. m_fd is -1 while closed, m_requested says that the driver
// granted buffers, and m_streaming that VIDIOC_STREAMON succeeded. StopStreaming undoes what these
// and m_buffers record, so a failing step can call it from a half-built state.
class KernelDevice : public vucPlatformV4L2Device {
 public:
  ~KernelDevice() override { Close(); }

  bool Open(const std::string& path) override {
    Close();
    // O_NONBLOCK makes VIDIOC_DQBUF in WaitBuffer answer EAGAIN instead of blocking.
    m_fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
      SetFailure("open", errno);
      return false;
    }
    v4l2_capability capability;
    std::memset(&capability, 0, sizeof capability);
    if (RetryIoctl(m_fd, VIDIOC_QUERYCAP, &capability) < 0) {
      // The failure is recorded before Close, whose own calls could change errno.
      SetFailure("VIDIOC_QUERYCAP", errno);
      Close();
      return false;
    }
    if (!CapturesByStreaming(capability)) {
      SetFailure("VIDIOC_QUERYCAP", 0, "the device does not capture video by streaming");
      Close();
      return false;
    }
    return true;
  }

  void Close() override {
    // Must come before close: the ioctls need the descriptor, and StopStreaming does nothing once
    // m_fd is -1, which would leave the buffers mapped.
    StopStreaming();
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

  std::vector<vusV4L2FrameSize> ListFrameSizes() override {
    std::vector<vusV4L2FrameSize> sizes;
    if (m_fd < 0) return sizes;
    for (uint32_t f = 0;; ++f) {
      v4l2_fmtdesc description;
      std::memset(&description, 0, sizeof description);
      description.index = f;
      description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // The driver refuses the index after its last entry, so a failure here is the normal end of
      // the list and is not recorded.
      if (RetryIoctl(m_fd, VIDIOC_ENUM_FMT, &description) < 0) break;
      for (uint32_t s = 0;; ++s) {
        v4l2_frmsizeenum size;
        std::memset(&size, 0, sizeof size);
        size.index = s;
        size.pixel_format = description.pixelformat;
        if (RetryIoctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
        vusV4L2FrameSize entry;
        entry.fourcc = description.pixelformat;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          // A single size is stored as a range of one: 640x480 has 640 as both widths and 480 as
          // both heights.
          entry.minWidth = entry.maxWidth = static_cast<int>(size.discrete.width);
          entry.minHeight = entry.maxHeight = static_cast<int>(size.discrete.height);
          sizes.push_back(entry);
          continue;
        }
        entry.minWidth = static_cast<int>(size.stepwise.min_width);
        entry.maxWidth = static_cast<int>(size.stepwise.max_width);
        // A step of 0 is stored as 1, because Offers takes the remainder by the step.
        entry.stepWidth = std::max(1, static_cast<int>(size.stepwise.step_width));
        entry.minHeight = static_cast<int>(size.stepwise.min_height);
        entry.maxHeight = static_cast<int>(size.stepwise.max_height);
        entry.stepHeight = std::max(1, static_cast<int>(size.stepwise.step_height));
        sizes.push_back(entry);
        break;  // a range is the only entry
      }
    }
    return sizes;
  }

  std::vector<vusV4L2Input> ListInputs() override {
    std::vector<vusV4L2Input> inputs;
    for (uint32_t i = 0; m_fd >= 0; ++i) {
      v4l2_input input;
      std::memset(&input, 0, sizeof input);
      input.index = i;
      if (RetryIoctl(m_fd, VIDIOC_ENUMINPUT, &input) < 0) break;
      vusV4L2Input entry;
      entry.index = static_cast<int>(i);
      entry.name.assign(reinterpret_cast<const char*>(input.name),
                        strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name));
      inputs.push_back(entry);
    }
    return inputs;
  }

  bool SelectInput(int index) override {
    if (m_fd < 0) return false;
    int value = index;
    if (RetryIoctl(m_fd, VIDIOC_S_INPUT, &value) < 0) {
      SetFailure("VIDIOC_S_INPUT", errno);
      return false;
    }
    return true;
  }

  // Works in both directions: the driver may change the request instead of refusing it, so the
  // caller must use the values written back to read frames. It belongs before StartStreaming,
  // since drivers commonly refuse a new format while buffers are allocated.
  bool SetFormat(vusV4L2Format* format) override {
    if (m_fd < 0 || !format) return false;
    v4l2_format f;
    std::memset(&f, 0, sizeof f);
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Starting from the current format keeps the driver's values in the fields not set below.
    if (RetryIoctl(m_fd, VIDIOC_G_FMT, &f) < 0) {
      SetFailure("VIDIOC_G_FMT", errno);
      return false;
    }
    f.fmt.pix.width = static_cast<uint32_t>(std::max(format->width, 1));
    f.fmt.pix.height = static_cast<uint32_t>(std::max(format->height, 1));
    f.fmt.pix.pixelformat = format->fourcc;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    // 0 lets the driver choose the line length; the value just read belongs to the old width.
    f.fmt.pix.bytesperline = 0;
    if (RetryIoctl(m_fd, VIDIOC_S_FMT, &f) < 0) {
      SetFailure("VIDIOC_S_FMT", errno);
      return false;
    }
    format->fourcc = f.fmt.pix.pixelformat;
    format->width = static_cast<int>(f.fmt.pix.width);
    format->height = static_cast<int>(f.fmt.pix.height);
    format->bytesPerLine = f.fmt.pix.bytesperline;
    format->imageBytes = f.fmt.pix.sizeimage;
    return true;
  }

  // Returns the rate the driver settled on, or 0 when the rate cannot be set. The failure fields
  // are left untouched, so they may still describe an earlier call. The negated test also turns
  // away NaN.
  double SetFrameRate(double rate) override {
    if (m_fd < 0 || !(rate > 0.0)) return 0.0;
    v4l2_streamparm parameters;
    std::memset(&parameters, 0, sizeof parameters);
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (RetryIoctl(m_fd, VIDIOC_G_PARM, &parameters) < 0 ||
        !(parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
      return 0.0;
    // V4L2 takes the time per frame, not the rate. The numerator 1000 keeps three decimals: 29.97
    // becomes 1000/29970 s.
    parameters.parm.capture.timeperframe.numerator = 1000;
    parameters.parm.capture.timeperframe.denominator =
        static_cast<uint32_t>(std::lround(rate * 1000.0));
    if (RetryIoctl(m_fd, VIDIOC_S_PARM, &parameters) < 0) return 0.0;
    const v4l2_fract& period = parameters.parm.capture.timeperframe;
    // Turns the period back into a rate: 1/30 s gives 30. A numerator of 0 would divide by zero.
    return period.numerator ? static_cast<double>(period.denominator) / period.numerator : 0.0;
  }

  // Requests buffers, maps and queues them one by one, then starts the stream, so the driver has
  // somewhere to write from the first frame on. A failure after the request is undone by
  // StopStreaming.
  bool StartStreaming(int bufferCount) override {
    if (m_fd < 0) return false;
    StopStreaming();
    v4l2_requestbuffers request;
    std::memset(&request, 0, sizeof request);
    // With two buffers the driver can fill one while the caller holds the other.
    request.count = static_cast<uint32_t>(std::max(bufferCount, 2));
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (RetryIoctl(m_fd, VIDIOC_REQBUFS, &request) < 0) {
      SetFailure("VIDIOC_REQBUFS", errno);
      return false;
    }
    // Set before the count is checked, so that StopStreaming also frees a single granted buffer.
    m_requested = true;
    // The driver writes back the number it grants, which can differ from the number asked for; the
    // loop below runs over that.
    if (request.count < 2) {
      SetFailure("VIDIOC_REQBUFS", 0, "the device grants fewer than 2 buffers");
      StopStreaming();
      return false;
    }
    for (uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer;
      std::memset(&buffer, 0, sizeof buffer);
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (RetryIoctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0) {
        SetFailure("VIDIOC_QUERYBUF", errno);
        StopStreaming();
        return false;
      }
      void* data = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd,
                        buffer.m.offset);
      if (data == MAP_FAILED) {
        SetFailure("mmap", errno);
        StopStreaming();
        return false;
      }
      // Stored before queueing, so that StopStreaming unmaps it if VIDIOC_QBUF fails. The position
      // in m_buffers equals the driver's buffer index, which WaitBuffer relies on.
      m_buffers.push_back(Mapping{static_cast<uint8_t*>(data), buffer.length});
      if (RetryIoctl(m_fd, VIDIOC_QBUF, &buffer) < 0) {
        SetFailure("VIDIOC_QBUF", errno);
        StopStreaming();
        return false;
      }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (RetryIoctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
      SetFailure("VIDIOC_STREAMON", errno);
      StopStreaming();
      return false;
    }
    m_streaming = true;
    return true;
  }

  // Answers 1 with a frame, 0 when there is none to use yet and -1 on failure; *out is written
  // just for 1. Its data points into the mapping, so it must not be used after ReturnBuffer or
  // StopStreaming. Buffers that are not returned leave the driver with fewer to fill.
  int WaitBuffer(int timeoutMilliseconds, vusV4L2Buffer* out) override {
    if (m_fd < 0 || !m_streaming || !out) return -1;
    pollfd p;
    p.fd = m_fd;
    p.events = POLLIN;
    p.revents = 0;
    // poll would wait without limit on a negative timeout, so it counts as 0.
    const int ready = poll(&p, 1, std::max(timeoutMilliseconds, 0));
    if (ready < 0) {
      if (errno == EINTR) return 0;
      SetFailure("poll", errno);
      return -1;
    }
    if (ready == 0) return 0;
    // poll also wakes for an error or a hang-up, with no frame to take.
    if (!(p.revents & POLLIN)) {
      SetFailure("poll", 0, "the device reported an error or went away");
      return -1;
    }
    v4l2_buffer buffer;
    std::memset(&buffer, 0, sizeof buffer);
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (RetryIoctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
      if (errno == EAGAIN) return 0;
      SetFailure("VIDIOC_DQBUF", errno);
      return -1;
    }
    if (buffer.index >= m_buffers.size()) {
      SetFailure("VIDIOC_DQBUF", 0, "the device returned an unknown buffer");
      return -1;
    }
    const Mapping& mapping = m_buffers[buffer.index];
    // A damaged or empty frame goes straight back to the driver, or its buffer would be lost to
    // the stream. The caller sees 0, possibly before the timeout has passed.
    if ((buffer.flags & V4L2_BUF_FLAG_ERROR) || buffer.bytesused == 0) {
      ReturnBuffer(static_cast<int>(buffer.index));
      return 0;
    }
    out->data = mapping.data;
    // Keeps the size within the mapping even if the driver reports more.
    out->bytes = std::min<size_t>(buffer.bytesused, mapping.length);
    out->index = static_cast<int>(buffer.index);
    return 1;
  }

  bool ReturnBuffer(int index) override {
    // After StopStreaming a late return is refused here, as its index no longer names a mapped
    // buffer.
    if (m_fd < 0 || !m_streaming || index < 0 || index >= static_cast<int>(m_buffers.size()))
      return false;
    v4l2_buffer buffer;
    std::memset(&buffer, 0, sizeof buffer);
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = static_cast<uint32_t>(index);
    if (RetryIoctl(m_fd, VIDIOC_QBUF, &buffer) < 0) {
      SetFailure("VIDIOC_QBUF", errno);
      return false;
    }
    return true;
  }

  // Undoes StartStreaming from whatever stage it reached, and may be called again without effect.
  // The stream stops first, which takes the buffers away from the driver; they are unmapped before
  // being freed because a driver may refuse to free mapped ones. Errors are ignored, so the
  // failure recorded by the caller survives.
  void StopStreaming() override {
    if (m_fd < 0) return;
    if (m_streaming) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      RetryIoctl(m_fd, VIDIOC_STREAMOFF, &type);
      m_streaming = false;
    }
    for (const Mapping& mapping : m_buffers) munmap(mapping.data, mapping.length);
    m_buffers.clear();
    if (m_requested) {
      v4l2_requestbuffers request;
      std::memset(&request, 0, sizeof request);
      request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      request.memory = V4L2_MEMORY_MMAP;
      RetryIoctl(m_fd, VIDIOC_REQBUFS, &request);  // count 0 frees them
      m_requested = false;
    }
  }

 private:
  // munmap needs the length as well as the address, and WaitBuffer limits frame sizes by it.
  struct Mapping {
    uint8_t* data;
    size_t length;
  };

  int m_fd = -1;
  bool m_streaming = false;
  bool m_requested = false;
  std::vector<Mapping> m_buffers;
};

// "video12" -> 12; -1 for any other name.
int VideoNodeNumber(const char* name) {
  if (std::strncmp(name, "video", 5) != 0 || !name[5]) return -1;
  int number = 0;
  for (const char* c = name + 5; *c; ++c) {
    // The limit is tested before each new digit, so number cannot pass 1000009 and int does not
    // overflow.
    if (*c < '0' || *c > '9' || number > 100000) return -1;
    number = number * 10 + (*c - '0');
  }
  return number;
}

class KernelBackend : public vucPlatformV4L2Backend {
 public:
  std::vector<vusV4L2DeviceInfo> ListDevices() override {
    // The number comes first in the pair so that sorting puts video2 before video10, which sorting
    // by path would reverse.
    std::vector<std::pair<int, std::string>> nodes;
    if (DIR* dir = opendir("/dev")) {
      while (dirent* entry = readdir(dir)) {
        const int number = VideoNodeNumber(entry->d_name);
        if (number >= 0) nodes.emplace_back(number, std::string("/dev/") + entry->d_name);
      }
      closedir(dir);
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<vusV4L2DeviceInfo> devices;
    for (const auto& node : nodes) {
      const int fd = open(node.second.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      // A node that cannot be opened, for lack of permission for instance, is left out of the
      // list.
      if (fd < 0) continue;
      v4l2_capability capability;
      std::memset(&capability, 0, sizeof capability);
      const bool known = RetryIoctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
      close(fd);
      if (!known || !CapturesByStreaming(capability)) continue;  // metadata and output nodes
      vusV4L2DeviceInfo info;
      info.path = node.second;
      info.card = FixedText(capability.card, sizeof capability.card);
      info.driver = FixedText(capability.driver, sizeof capability.driver);
      info.busInfo = FixedText(capability.bus_info, sizeof capability.bus_info);
      if (info.card.empty()) info.card = info.path;
      devices.push_back(info);
    }
    return devices;
  }

  // The new device is still closed; the caller owns it and calls Open with a path from
  // ListDevices.
  std::unique_ptr<vucPlatformV4L2Device> CreateDevice() override {
    return std::make_unique<KernelDevice>();
  }
};

KernelBackend s_kernel;
// Null stands for s_kernel.
std::atomic<vucPlatformV4L2Backend*> s_backend{nullptr};

}  // namespace

// The first character is in the lowest byte: 0x56595559 gives "YUYV". Unprintable bytes stay '.',
// so the text has four characters in every case.
std::string V4L2FourCCText(uint32_t fourcc) {
  std::string text(4, '.');
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
    if (c >= 0x20 && c < 0x7f) text[i] = c;
  }
  return text;
}

// Sizes count in steps from the minimum: with minimum 160 and step 16, width 176 fits and 170 does
// not, as 10 is left over. The range test comes first, so the differences are not negative.
bool vusV4L2FrameSize::Offers(int width, int height) const {
  if (width < minWidth || width > maxWidth || height < minHeight || height > maxHeight)
    return false;
  return (width - minWidth) % std::max(stepWidth, 1) == 0 &&
         (height - minHeight) % std::max(stepHeight, 1) == 0;
}

// Text given by the caller wins over the system's message for the number; with neither, the error
// text is empty. A new failure replaces the previous one.
void vucPlatformV4L2Device::SetFailure(const char* call, int errorNumber, const std::string& text) {
  m_failedCall = call ? call : "";
  m_errorNumber = errorNumber;
  m_errorText = !text.empty() ? text : errorNumber ? std::strerror(errorNumber) : "";
}

vucPlatformV4L2Backend& PlatformV4L2() {
  // Acquire pairs with the release in PlatformV4L2SetBackend, so a thread that sees the pointer
  // also sees the backend's contents.
  vucPlatformV4L2Backend* backend = s_backend.load(std::memory_order_acquire);
  return backend ? *backend : s_kernel;
}

// Null brings the kernel backend back. The pointer is not owned: the backend must outlive its
// installation and the references PlatformV4L2 has handed out.
void PlatformV4L2SetBackend(vucPlatformV4L2Backend* backend) {
  s_backend.store(backend, std::memory_order_release);
}
