#pragma once
// Writes small movie clips with FFmpeg's encoders for the capture tests.
// Picture k of a default clip
// is one grey level, ClipLevel(k), on its lower half, and white on its upper
// quarter (so that the row order can be seen). Numbered clips show their
// picture number as large blocks over a moving texture, so that a picture
// can be recognised after lossy coding; the ffmpeg program decodes them
// independently for comparison.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <chrono>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <mutex>
#include <vector>

#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoSender.h"
#include "tests/support/vuRunProgram.h"
#include "tests/support/vuTestFiles.h"

extern char** environ;

namespace vuTest {

// How long a test waits for playback to reach what it looks for. Only a guard
// against a hang: the loops end as soon as the frames are there, and a loaded
// machine (a whole suite in parallel) can take several times the movie's length.
constexpr std::chrono::seconds kPlaybackGuard{60};
// Stamps and the test's reading of the clock may differ by the clock's
// granularity and the time between the reading and the call it precedes.
constexpr double kStampMargin = 0.005;

/// Grey level of picture k of a default clip.
inline int ClipLevel(int64_t k) { return 16 + 12 * static_cast<int>(k % 20); }

/// The default picture k: white upper quarter, grey ClipLevel(k) elsewhere.
inline void PaintClipPicture(int k, cv::Mat& bgr) {
  bgr.setTo(cv::Scalar::all(ClipLevel(k)));
  bgr.rowRange(0, bgr.rows / 4).setTo(cv::Scalar::all(255));
}

struct ClipSpec {
  const char* encoder = "ffv1";  ///< lossless unless said otherwise
  AVPixelFormat layout = AV_PIX_FMT_BGR0;
  int width = 64;
  int height = 48;
  int frames = 10;
  int rate = 50;
  int gop = 0;       ///< 0: the encoder's default
  int bFrames = 0;
  int quality = 2;   ///< quantiser (mpeg4), constant rate factor (libx264)
  std::function<void(int, cv::Mat&)> paint = PaintClipPicture;
  /// Presentation time of each picture in seconds; empty: k / rate. More
  /// than `frames` entries write that many pictures.
  std::vector<double> times;
  /// Time unit of the encoder and stream; {0, 0}: 1 / rate.
  AVRational timeBase{0, 0};
};

/// A lossy clip with key frames every 8 pictures and B pictures.
inline ClipSpec LossyClipSpec(int frames) {
  ClipSpec settings;
  settings.encoder = "mpeg4";
  settings.layout = AV_PIX_FMT_YUV420P;
  settings.frames = frames;
  settings.gop = 8;
  settings.bFrames = 2;
  return settings;
}

inline bool WriteClip(const std::string& path, const ClipSpec& settings) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0 || !out)
    return false;
  const AVCodec* codec = avcodec_find_encoder_by_name(settings.encoder);
  AVStream* stream = codec ? avformat_new_stream(out, nullptr) : nullptr;
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* sws = nullptr;
  bool ok = stream && ctx && frame && packet;
  if (ok) {
    ctx->width = settings.width;
    ctx->height = settings.height;
    ctx->pix_fmt = settings.layout;
    ctx->time_base = settings.timeBase.den > 0 ? settings.timeBase : AVRational{1, settings.rate};
    ctx->framerate = AVRational{settings.rate, 1};
    if (settings.gop > 0) ctx->gop_size = settings.gop;
    ctx->max_b_frames = settings.bFrames;
    if (std::strcmp(settings.encoder, "libx264") == 0) {
      av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
      av_opt_set_double(ctx->priv_data, "crf", settings.quality, 0);
    } else {
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      ctx->global_quality = FF_QP2LAMBDA * settings.quality;
    }
    if (out->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(ctx, codec, nullptr) == 0 &&
         avcodec_parameters_from_context(stream->codecpar, ctx) >= 0;
  }
  if (ok) {
    stream->time_base = ctx->time_base;
    ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(out, nullptr) >= 0;
  }
  frame->format = settings.layout;
  frame->width = settings.width;
  frame->height = settings.height;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  sws = sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGR24, settings.width, settings.height,
                       settings.layout, SWS_POINT, nullptr, nullptr, nullptr);
  ok = ok && sws;
  auto drain = [&]() {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      if (packet->duration <= 0)  // the muxer cuts a last picture without
        packet->duration = std::max<int64_t>(
            av_rescale_q(1, AVRational{1, settings.rate}, ctx->time_base), 1);
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(out, packet) < 0) ok = false;
    }
  };
  cv::Mat bgr(settings.height, settings.width, CV_8UC3);
  const int frames =
      settings.times.empty() ? settings.frames : static_cast<int>(settings.times.size());
  for (int k = 0; ok && k < frames; ++k) {
    settings.paint(k, bgr);
    ok = av_frame_make_writable(frame) >= 0;
    const uint8_t* planes[1] = {bgr.data};
    const int strides[1] = {static_cast<int>(bgr.step)};
    sws_scale(sws, planes, strides, 0, settings.height, frame->data, frame->linesize);
    frame->pts = settings.times.empty()
                     ? av_rescale_q(k, AVRational{1, settings.rate}, ctx->time_base)
                     : std::llround(settings.times[k] / av_q2d(ctx->time_base));
    ok = ok && avcodec_send_frame(ctx, frame) >= 0;
    drain();
  }
  if (ok) {
    avcodec_send_frame(ctx, nullptr);
    drain();
    ok = av_write_trailer(out) >= 0;
  }
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  if (out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

/// Numbered picture k: bit i of k as a black or white block (left to right,
/// most significant first) on a band across the middle, over a texture that
/// moves from picture to picture.
inline void PaintNumberedPicture(int k, cv::Mat& bgr) {
  for (int y = 0; y < bgr.rows; ++y) {
    auto* row = bgr.ptr<uint8_t>(y);
    for (int x = 0; x < bgr.cols; ++x) {
      const double wave = std::sin((x + 3.0 * k) * 0.21) * std::cos((y - 2.0 * k) * 0.17);
      const int grain = static_cast<int>((x * 7919u + y * 104729u + k * 31u) % 17u) - 8;
      row[3 * x + 0] = cv::saturate_cast<uint8_t>(120 + 60 * wave + grain);
      row[3 * x + 1] = cv::saturate_cast<uint8_t>(110 + 40 * wave + 2 * k);
      row[3 * x + 2] = cv::saturate_cast<uint8_t>(90 + x / 2 - grain);
    }
  }
  const int band = bgr.cols / 8;
  for (int bit = 0; bit < 8; ++bit) {
    const bool set = (k >> (7 - bit)) & 1;
    bgr(cv::Rect(bit * band + 2, bgr.rows / 3, band - 4, bgr.rows / 3))
        .setTo(cv::Scalar::all(set ? 235 : 20));
  }
}

/// The number of a numbered picture given as BGR rows (top row first when
/// `rowStep` is positive); -1 when a block is neither dark nor bright.
inline int ReadPictureNumber(const uint8_t* top, ptrdiff_t rowStep, int width, int height) {
  const int band = width / 8;
  int number = 0;
  for (int bit = 0; bit < 8; ++bit) {
    int sum = 0, count = 0;
    for (int y = height / 2 - 4; y < height / 2 + 4; ++y)
      for (int x = bit * band + band / 2 - 4; x < bit * band + band / 2 + 4; ++x, ++count)
        sum += top[y * rowStep + 3 * x + 1];
    const int level = sum / count;
    if (level > 60 && level < 190) return -1;
    number = number * 2 + (level >= 190 ? 1 : 0);
  }
  return number;
}

/// Every picture of the file's first video stream in presentation order, as
/// the ffmpeg program decodes it (BGR24, top row first), written through
/// `scratch`; empty when the program fails.
inline std::vector<cv::Mat> DecodeWithFfmpeg(const std::string& path, const std::string& scratch,
                                             int width, int height) {
  std::vector<cv::Mat> pictures;
  if (!RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-i", path,
                   "-map", "0:v:0", "-fps_mode", "passthrough", "-sws_flags",
                   "bilinear+accurate_rnd", "-pix_fmt", "bgr24", "-f", "rawvideo", scratch}))
    return pictures;
  std::ifstream in(scratch, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  const size_t size = static_cast<size_t>(width) * height * 3;
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    cv::Mat picture(height, width, CV_8UC3);
    std::memcpy(picture.data, bytes.data() + at, size);
    pictures.push_back(picture);
  }
  return pictures;
}

/// Writes `frames` into the total-frames field of an AVI file's main header
/// and the length of its first stream header, as a careless writer does.
inline bool PatchAviFrameCount(const std::string& path, uint32_t frames) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<char> head(4096);
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  const std::string text(head.data(), static_cast<size_t>(file.gcount()));
  const size_t main = text.find("avih");
  const size_t stream = text.find("strh");
  if (main == std::string::npos || stream == std::string::npos) return false;
  const char value[4] = {static_cast<char>(frames & 0xFF), static_cast<char>((frames >> 8) & 0xFF),
                         static_cast<char>((frames >> 16) & 0xFF), static_cast<char>(frames >> 24)};
  file.clear();
  file.seekp(static_cast<std::streamoff>(main + 8 + 16));  // dwTotalFrames
  file.write(value, 4);
  file.seekp(static_cast<std::streamoff>(stream + 8 + 32));  // dwLength
  file.write(value, 4);
  return static_cast<bool>(file);
}

/// Keeps what `look` reads from every frame a capture stores (on its
/// streaming thread), with the frame's time stamp.
template <typename T>
class FrameRecorder : public vucVideoSender {
 public:
  explicit FrameRecorder(std::function<T(const vusImageBuffer*)> look) : m_look(std::move(look)) {}
  void SendFrame(const vusImageBuffer* frame) override {
    T seen = m_look(frame);
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.push_back(std::move(seen));
    m_stamps.push_back(frame->timeStamp);
  }
  std::vector<T> Frames() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
  }
  std::vector<int64_t> Stamps() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stamps;
  }

 private:
  std::function<T(const vusImageBuffer*)> m_look;
  std::mutex m_lock;
  std::vector<T> m_frames;
  std::vector<int64_t> m_stamps;
};

/// Median, over consecutive frames, of the time between their stamps (clock
/// microseconds) over the time between their slots on the file's time line
/// (seconds): about 1 when the capture paces by the file. The median, not the
/// whole pass, so that a few frames held up on a loaded machine do not count.
inline double MedianPace(const std::vector<int64_t>& stamps, const std::vector<double>& due) {
  std::vector<double> ratios;
  for (size_t i = 1; i < stamps.size() && i < due.size(); ++i)
    if (due[i] > due[i - 1])
      ratios.push_back((stamps[i] - stamps[i - 1]) * 1e-6 / (due[i] - due[i - 1]));
  if (ratios.empty()) return 0.0;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace vuTest
