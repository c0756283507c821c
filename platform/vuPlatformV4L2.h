#pragma once
// Video4Linux2 capture devices: the list of /dev/video* nodes that capture
// video, and one device opened for memory-mapped streaming. Everything goes
// through a backend object, the kernel's by default, so that tests can put a
// scripted device in its place.
//
// A device object is used by one thread at a time (its owner serialises the
// streaming thread and the open/close thread).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// A four-character code of a V4L2 pixel layout ('Y','U','Y','V' -> "YUYV").
constexpr uint32_t V4L2FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

/// The layouts the engine reads from cameras.
enum : uint32_t {
  vucV4L2Format_YUYV = V4L2FourCC('Y', 'U', 'Y', 'V'),
  vucV4L2Format_UYVY = V4L2FourCC('U', 'Y', 'V', 'Y'),
  vucV4L2Format_MJPEG = V4L2FourCC('M', 'J', 'P', 'G'),
  vucV4L2Format_JPEG = V4L2FourCC('J', 'P', 'E', 'G'),
  vucV4L2Format_RGB24 = V4L2FourCC('R', 'G', 'B', '3'),  ///< bytes R, G, B
  vucV4L2Format_BGR24 = V4L2FourCC('B', 'G', 'R', '3'),  ///< bytes B, G, R
  vucV4L2Format_GREY = V4L2FourCC('G', 'R', 'E', 'Y'),
};

/// The four characters of a code ("YUYV"); unprintable bytes become '.'.
std::string V4L2FourCCText(uint32_t fourcc);

struct vusV4L2DeviceInfo {
  std::string path;     ///< "/dev/video0"
  std::string card;     ///< VIDIOC_QUERYCAP card name, the name shown to users
  std::string driver;   ///< kernel driver ("uvcvideo")
  std::string busInfo;  ///< "usb-0000:00:14.0-1"
};

/// Frame sizes of one layout: a single size (min = max), or a range with steps.
struct vusV4L2FrameSize {
  uint32_t fourcc = 0;
  int minWidth = 0, maxWidth = 0, stepWidth = 1;
  int minHeight = 0, maxHeight = 0, stepHeight = 1;

  /// True when width x height is one of the sizes.
  bool Offers(int width, int height) const;
};

/// A format asked for and, after SetFormat, the one in force.
struct vusV4L2Format {
  uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
  uint32_t bytesPerLine = 0;  ///< 0 for compressed layouts
  uint32_t imageBytes = 0;    ///< largest buffer the device fills
};

/// A video input of a device (a tuner, a composite or S-Video socket, a camera).
struct vusV4L2Input {
  int index = 0;
  std::string name;  ///< VIDIOC_ENUMINPUT name ("Composite1", "S-Video")
};

/// A filled buffer, valid until ReturnBuffer (or StopStreaming).
struct vusV4L2Buffer {
  const uint8_t* data = nullptr;
  size_t bytes = 0;  ///< bytes the device wrote
  int index = -1;
};

class vucPlatformV4L2Device {
 public:
  virtual ~vucPlatformV4L2Device() = default;

  /// Opens the node and checks that it captures video by streaming.
  virtual bool Open(const std::string& path) = 0;
  /// Stops streaming and closes; nothing when not open.
  virtual void Close() = 0;
  /// Every layout the device offers with its sizes, in the device's order.
  virtual std::vector<vusV4L2FrameSize> ListFrameSizes() = 0;
  /// The device's video inputs in its order; devices without a choice list one or none.
  virtual std::vector<vusV4L2Input> ListInputs() { return {}; }
  /// VIDIOC_S_INPUT.
  virtual bool SelectInput(int index) {
    (void)index;
    SetFailure("VIDIOC_S_INPUT", 0, "the device has no input to choose");
    return false;
  }
  /// VIDIOC_S_FMT with the layout and size; the device may adjust them:
  /// *format receives what is in force.
  virtual bool SetFormat(vusV4L2Format* format) = 0;
  /// Frames per second asked with VIDIOC_S_PARM; the rate in force, or 0 when
  /// the device does not let its rate be set.
  virtual double SetFrameRate(double rate) = 0;
  /// Maps `bufferCount` buffers, queues them and starts the stream.
  virtual bool StartStreaming(int bufferCount) = 0;
  /// Waits at most `timeoutMilliseconds` for a filled buffer: 1 with *buffer,
  /// 0 when none came (or the device flagged a damaged one), -1 when the
  /// device failed or went away.
  virtual int WaitBuffer(int timeoutMilliseconds, vusV4L2Buffer* buffer) = 0;
  /// Hands a buffer from WaitBuffer back to the device.
  virtual bool ReturnBuffer(int index) = 0;
  /// Stops the stream and unmaps the buffers; nothing when not streaming.
  virtual void StopStreaming() = 0;

  /// The call that failed last ("open", "VIDIOC_S_FMT", ...) and its errno
  /// (0 for a refusal that is no system error, with the reason in the text).
  const std::string& GetFailedCall() const { return m_failedCall; }
  int GetErrorNumber() const { return m_errorNumber; }
  const std::string& GetErrorText() const { return m_errorText; }

 protected:
  void SetFailure(const char* call, int errorNumber, const std::string& text = std::string());

  std::string m_failedCall;
  int m_errorNumber = 0;
  std::string m_errorText;
};

class vucPlatformV4L2Backend {
 public:
  virtual ~vucPlatformV4L2Backend() = default;
  /// The capture devices in node-number order (/dev/video0 before /dev/video2).
  virtual std::vector<vusV4L2DeviceInfo> ListDevices() = 0;
  virtual std::unique_ptr<vucPlatformV4L2Device> CreateDevice() = 0;
};

/// The backend in use: the kernel's, or the one a test installed.
vucPlatformV4L2Backend& PlatformV4L2();
/// Installs a backend (not owned) for every thread; null restores the kernel's.
void PlatformV4L2SetBackend(vucPlatformV4L2Backend* backend);
