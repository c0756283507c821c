/*
 * Opens a live device by its number in the device list and hands the capture a frame source: a
 * virtual camera's own source, or a vucV4L2Source that takes over a camera already streaming. For
 * a camera the steps run in a fixed order: input, picture layout and size, frame rate, streaming;
 * what the camera changes on the way is accepted when it can still be converted. The source lends
 * one camera buffer at a time: Next takes it, Convert reads it in place, Release gives it back.
 * JPEG pictures pass through an FFmpeg decoder first, raw ones go straight to the frame converter.
 */
#include "video/Video/vuV4L2Capture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/Base/vuPixelFormat.h"
#include "core/Base/vuString.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "video/Video/vuDeviceList.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuVirtualCamera.h"

namespace {

// Format fills the texts that have exactly two %s; those with a number or three strings are filled
// where they are used.
const char kNoDevice[] = "no video device #%d";
const char kVirtualYuv[] = "%s: delivers RGB and grey pictures only, not %s";
const char kNoLayout[] = "%s: pixel format %s cannot be delivered by a camera";
const char kNotOffered[] = "%s: the camera offers no picture layout that gives %s";
const char kLayoutInForce[] = "%s: the camera gives %s pictures, which do not give %s";
const char kCallFailed[] = "%s: %s failed: %s";
const char kShortPicture[] = "%s: picture of %zu bytes, %zu expected";

// The input VIDEO_CAPTURE_INPUT asks for: 1 the first S-Video socket, 2 the
// first composite one, by the names drivers give them ("S-Video",
// "Composite1", "SVIDEO 2"). -1 when none matches or nothing is asked.
int ConfiguredInput(const std::vector<vusV4L2Input>& inputs, int configured) {
  // A configured value other than 1 or 2 asks for nothing, so the device keeps the input it has.
  const char* wanted = configured == 1 ? "svideo" : configured == 2 ? "composite" : nullptr;
  if (!wanted) return -1;
  for (const vusV4L2Input& input : inputs) {
    std::string key;
    // Only letters and digits are kept, in lower case, so "S-Video" and "SVIDEO 2" become "svideo"
    // and "svideo2". The casts matter: std::isalnum and std::tolower are undefined for a negative
    // char.
    for (char c : input.name)
      if (std::isalnum(static_cast<unsigned char>(c)))
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A search inside the key, not a comparison, lets "composite1" match "composite"; with several
    // matches the first in the device's list wins.
    if (key.find(wanted) != std::string::npos) return input.index;
  }
  return -1;
}

// The format must hold exactly two %s. A result longer than 767 characters is cut by snprintf, not
// refused.
std::string Format(const char* format, const std::string& a, const std::string& b) {
  char text[768];
  std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
  return text;
}

// Gives the FFmpeg layout and the pixel size that Convert needs to work out row lengths. JPEG
// codes return false and leave both outputs untouched, so callers sort those out with IsJpeg
// first.
bool RawLayout(uint32_t fourcc, int* layout, int* bytesPerPixel) {
  switch (fourcc) {
    case vucV4L2Format_YUYV: *layout = AV_PIX_FMT_YUYV422; *bytesPerPixel = 2; return true;
    case vucV4L2Format_UYVY: *layout = AV_PIX_FMT_UYVY422; *bytesPerPixel = 2; return true;
    case vucV4L2Format_RGB24: *layout = AV_PIX_FMT_RGB24; *bytesPerPixel = 3; return true;
    case vucV4L2Format_BGR24: *layout = AV_PIX_FMT_BGR24; *bytesPerPixel = 3; return true;
    case vucV4L2Format_GREY: *layout = AV_PIX_FMT_GRAY8; *bytesPerPixel = 1; return true;
    default: return false;
  }
}

// Both codes take the same path through the MJPEG decoder.
bool IsJpeg(uint32_t fourcc) {
  return fourcc == vucV4L2Format_MJPEG || fourcc == vucV4L2Format_JPEG;
}

}  // namespace

// ---------------------------------------------------------------------------
// Camera source.

struct vucV4L2Source::Decoder {
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<uint8_t> padded;  // the decoder reads a little past the data
  vucFrameConverter converter;

  // FFmpeg's free functions accept a pointer to null, so this also cleans up after an Open that
  // stopped halfway.
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }
  // On failure the parts already allocated stay in place for the destructor; Convert then drops
  // the whole object.
  bool Open() {
    const AVCodec* mjpeg = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!mjpeg) return false;
    codec = avcodec_alloc_context3(mjpeg);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return codec && packet && frame && avcodec_open2(codec, mjpeg, nullptr) == 0;
  }
};

vucV4L2Source::vucV4L2Source(std::unique_ptr<vucPlatformV4L2Device> device,
                             const vusV4L2Format& format, const std::string& name)
    : m_device(std::move(device)), m_format(format), m_name(name) {}

vucV4L2Source::~vucV4L2Source() {
  // The buffer goes back while the device is still open; after Close there would be no stream to
  // return it to.
  Release();
  if (m_device) m_device->Close();
}

int vucV4L2Source::Next(int timeoutMilliseconds) {
  // The previous picture is given back before the wait, so the camera has all its buffers to fill.
  // Data taken from m_buffer is therefore valid only until the next Next or Release.
  Release();
  if (!m_device) return Next_Failed;
  const int result = m_device->WaitBuffer(timeoutMilliseconds, &m_buffer);
  if (result > 0) {
    m_holding = true;
    // The index starts at -1, so the first picture is 0; a timeout or a failure does not advance
    // it.
    ++m_index;
    return Next_Picture;
  }
  if (result == 0) return Next_NotYet;
  m_error = m_device->GetFailedCall() + ": " + m_device->GetErrorText();
  return Next_Failed;
}

// m_holding lets each buffer go back once only, however often Release is called. It is set only by
// Next, after the check for a device, so m_device is not null here.
void vucV4L2Source::Release() {
  if (!m_holding) return;
  m_holding = false;
  m_device->ReturnBuffer(m_buffer.index);
}

// Writes the held picture at the size in force. The buffer stays held afterwards, on success and
// on failure, until Release or the next Next.
bool vucV4L2Source::Convert(uint8_t* pixels, vuePixelFormat code) {
  if (!m_holding || !m_buffer.data) {
    m_error = m_name + ": no picture";
    return false;
  }
  const int width = m_format.width;
  const int height = m_format.height;
  if (IsJpeg(m_format.fourcc)) {
    // The decoder is made at the first JPEG picture, so a raw camera never needs one. A failed
    // Open leaves m_decoder empty, and the next picture tries again.
    if (!m_decoder) {
      m_decoder = std::make_unique<Decoder>();
      if (!m_decoder->Open()) {
        m_decoder.reset();
        m_error = m_name + ": no MJPEG decoder";
        return false;
      }
    }
    Decoder& d = *m_decoder;
    // The copy adds zeroed padding behind the picture, which FFmpeg requires of its input and a
    // camera buffer does not promise. The vector is kept between pictures, so its memory is
    // reused.
    d.padded.assign(m_buffer.data, m_buffer.data + m_buffer.bytes);
    d.padded.resize(m_buffer.bytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // The packet only borrows the vector's memory: it has no buffer reference of its own, so
    // freeing the packet does not free the data.
    d.packet->data = d.padded.data();
    d.packet->size = static_cast<int>(m_buffer.bytes);
    // Each JPEG picture is complete in itself, so one packet is expected to give its frame at
    // once; a decoder asking for more data counts as damage too.
    int result = avcodec_send_packet(d.codec, d.packet);
    if (result >= 0) result = avcodec_receive_frame(d.codec, d.frame);
    if (result < 0) {
      m_error = m_name + ": damaged MJPEG picture";
      return false;
    }
    const bool converted =
        d.converter.Convert(d.frame->data, d.frame->linesize, d.frame->format, d.frame->width,
                            d.frame->height, pixels, code, width, height);
    // The planes belong to the frame, so it is released only after the conversion, and before the
    // return so that a failed conversion releases it as well.
    av_frame_unref(d.frame);
    if (!converted) m_error = m_name + ": " + d.converter.GetError();
    return converted;
  }

  int layout = 0;
  int bytesPerPixel = 0;
  if (!RawLayout(m_format.fourcc, &layout, &bytesPerPixel)) {
    m_error = m_name + ": unknown picture layout " + V4L2FourCCText(m_format.fourcc);
    return false;
  }
  // The camera's row length counts only if it can hold a row. For YUYV at width 640 a row needs
  // 1280 bytes: a bytesPerLine of 1312 is used, a value of 0 gives 1280.
  const size_t stride = m_format.bytesPerLine >= static_cast<uint32_t>(width * bytesPerPixel)
                            ? m_format.bytesPerLine
                            : static_cast<size_t>(width) * bytesPerPixel;
  // The last row needs no padding behind it. YUYV at 640 x 480 with rows of 1312 bytes needs 1312
  // x 479 + 1280 = 629728 bytes; a shorter buffer would be read past its end.
  const size_t needed = stride * static_cast<size_t>(height - 1) +
                        static_cast<size_t>(width) * bytesPerPixel;
  if (m_buffer.bytes < needed) {
    char text[512];
    std::snprintf(text, sizeof text, kShortPicture, m_name.c_str(), m_buffer.bytes, needed);
    m_error = text;
    return false;
  }
  const uint8_t* planes[4] = {m_buffer.data, nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  if (!m_converter.Convert(planes, strides, layout, width, height, pixels, code, width, height)) {
    m_error = m_name + ": " + m_converter.GetError();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Capture.

std::vector<uint32_t> vucV4L2Capture::CameraLayoutsFor(int code) {
  switch (code) {
    case vuePixelFormat_YUYV422: case vuePixelFormat_YUY2:
      return {vucV4L2Format_YUYV,  vucV4L2Format_UYVY,  vucV4L2Format_RGB24, vucV4L2Format_BGR24,
              vucV4L2Format_MJPEG, vucV4L2Format_JPEG,  vucV4L2Format_GREY};
    case vuePixelFormat_UYVY422: case vuePixelFormat_YUV:
      return {vucV4L2Format_UYVY,  vucV4L2Format_YUYV,  vucV4L2Format_RGB24, vucV4L2Format_BGR24,
              vucV4L2Format_MJPEG, vucV4L2Format_JPEG,  vucV4L2Format_GREY};
    case vuePixelFormat_GRAY8:
      return {vucV4L2Format_GREY,  vucV4L2Format_YUYV,  vucV4L2Format_UYVY, vucV4L2Format_RGB24,
              vucV4L2Format_BGR24, vucV4L2Format_MJPEG, vucV4L2Format_JPEG};
    default:
      // The empty list makes OpenDevice fail before it creates a device object.
      if (!FrameFormatIsSupported(PixelFormatOf(code))) return {};
      return {vucV4L2Format_RGB24, vucV4L2Format_BGR24, vucV4L2Format_YUYV, vucV4L2Format_UYVY,
              vucV4L2Format_MJPEG, vucV4L2Format_JPEG,  vucV4L2Format_GREY};
  }
}

bool vucV4L2Capture::ChooseCameraFormat(const std::vector<vusV4L2FrameSize>& offered, int code,
                                        int width, int height, vusV4L2Format* chosen) {
  // The preference order drives the outer loop, so the order in which the camera lists its layouts
  // does not matter. An exact size outweighs preference: for RGB at 640 x 480, MJPEG offered at
  // that size wins over RGB24 offered only at 320 x 240. On false, `chosen` is left as it was.
  const std::vector<uint32_t> layouts = CameraLayoutsFor(code);
  auto pick = [&](bool exactSize) {
    for (uint32_t layout : layouts)
      for (const vusV4L2FrameSize& size : offered)
        if (size.fourcc == layout && (!exactSize || size.Offers(width, height))) {
          chosen->fourcc = layout;
          chosen->width = width;
          chosen->height = height;
          return true;
        }
    return false;
  };
  return pick(true) || pick(false);
}

bool vucV4L2Capture::OpenDevice(vucVideoCaptureConfig* config) {
  if (!config || config->driver < 0) return false;
  Close();
  // Failures below leave other formats open to trial; only the virtual camera branch marks a
  // failure final.
  SetOpenFailureFinal(false);
  const std::vector<vusVideoDevice> devices = ListVideoDevices();
  if (config->driver >= static_cast<int>(devices.size())) {
    char text[64];
    std::snprintf(text, sizeof text, kNoDevice, config->driver);
    return FailOpen(text);
  }
  const vusVideoDevice& device = devices[static_cast<size_t>(config->driver)];
  const std::string formatName = PixelFormatName(config->pixelFormat);

  if (device.isVirtual) {
    if (!VirtualCameraAccepts(config->pixelFormat)) {
      // One step of the format trial, not a fault: the next format is tried.
      SetErrorText(Format(kVirtualYuv, device.name, formatName));
      return false;
    }
    std::string error;
    std::unique_ptr<vucFrameSource> source =
        VirtualCameraCreateSource(device.path, config->rate, &error);
    // The pictures are the same whatever is asked for: when they cannot be
    // read, no other size or format will do.
    SetOpenFailureFinal(true);
    if (!source) return FailOpen(device.name + ": " + error);
    if (!OpenStream(config, std::move(source), true)) return false;
    SetOpenFailureFinal(false);
    return true;
  }

  const std::string name = device.name + " (" + device.path + ")";
  if (CameraLayoutsFor(config->pixelFormat).empty())
    return FailOpen(Format(kNoLayout, name, formatName));
  std::unique_ptr<vucPlatformV4L2Device> camera = PlatformV4L2().CreateDevice();
  auto callFailed = [&](const char* what) {
    // The device's own record of the failed call is more exact than the caller's guess, which
    // serves only when there is none.
    const std::string call = camera->GetFailedCall().empty() ? what : camera->GetFailedCall();
    char text[768];
    std::snprintf(text, sizeof text, kCallFailed, name.c_str(), call.c_str(),
                  camera->GetErrorText().c_str());
    return FailOpen(text);
  };
  if (!camera || !camera->Open(device.path)) {
    // callFailed reads the camera, so a missing device object has to be reported without it.
    if (!camera) return FailOpen(name + ": no device object");
    return callFailed("open");
  }
  // The input comes before the layouts are listed, since in V4L2 the formats on offer can depend
  // on the input selected.
  if (config->input == 1 || config->input == 2) {
    // A device without such an input keeps its own.
    const int input = ConfiguredInput(camera->ListInputs(), config->input);
    if (input >= 0 && !camera->SelectInput(input)) return callFailed("VIDIOC_S_INPUT");
  }
  vusV4L2Format format;
  if (!ChooseCameraFormat(camera->ListFrameSizes(), config->pixelFormat, config->width,
                          config->height, &format))
    return FailOpen(Format(kNotOffered, name, formatName));
  if (!camera->SetFormat(&format)) return callFailed("VIDIOC_S_FMT");
  // A driver may answer a format request with another layout or size, so the one in force is
  // tested again. It need not be the one asked for: YUYV in place of RGB24 passes, because it can
  // be converted.
  const std::vector<uint32_t> usable = CameraLayoutsFor(config->pixelFormat);
  if (std::find(usable.begin(), usable.end(), format.fourcc) == usable.end() ||
      format.width < 1 || format.height < 1) {
    char text[768];
    std::snprintf(text, sizeof text, kLayoutInForce, name.c_str(),
                  V4L2FourCCText(format.fourcc).c_str(), formatName.c_str());
    return FailOpen(text);
  }
  // The rate in force, like the size, goes back into the configuration: the
  // pacing counts frame periods at this rate (15 asked of a 30 Hz camera left
  // a third of its pictures unshown and the rest up to 190 ms late).
  const double rate = camera->SetFrameRate(config->rate);
  // A rate of 0 or less leaves the configured one alone. The tolerance ignores rounding, while
  // 29.97 in place of 30 is written back.
  if (rate > 0.0 && std::fabs(rate - config->rate) > 0.01) config->rate = static_cast<float>(rate);
  if (!camera->StartStreaming(kCameraBuffers)) return callFailed("VIDIOC_STREAMON");

  // The source owns the camera from here on; `camera` is null afterwards, so callFailed must not
  // be used below.
  auto source = std::make_unique<vucV4L2Source>(std::move(camera), format, name);
  return OpenStream(config, std::move(source), false);
}
