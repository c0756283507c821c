#pragma once
// Writes small movie clips with FFmpeg's encoders for the capture tests, and
// a scratch folder that the test removes again. Picture k of a default clip
// is one grey level, ClipLevel(k), on its lower half, and white on its upper
// quarter (so that the row order can be seen).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace vuTest {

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
  std::function<void(int, cv::Mat&)> paint = PaintClipPicture;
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
    ctx->time_base = AVRational{1, settings.rate};
    ctx->framerate = AVRational{settings.rate, 1};
    if (settings.gop > 0) ctx->gop_size = settings.gop;
    ctx->max_b_frames = settings.bFrames;
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2;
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
      if (packet->duration <= 0) packet->duration = 1;  // the muxer cuts a last picture without
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(out, packet) < 0) ok = false;
    }
  };
  cv::Mat bgr(settings.height, settings.width, CV_8UC3);
  for (int k = 0; ok && k < settings.frames; ++k) {
    settings.paint(k, bgr);
    ok = av_frame_make_writable(frame) >= 0;
    const uint8_t* planes[1] = {bgr.data};
    const int strides[1] = {static_cast<int>(bgr.step)};
    sws_scale(sws, planes, strides, 0, settings.height, frame->data, frame->linesize);
    frame->pts = k;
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

/// A fresh folder under the temporary folder, removed with everything in it
/// at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      const fs::path candidate =
          base / ("vu_cams_" + std::to_string(std::rand()) + "_" + std::to_string(attempt));
      if (fs::create_directory(candidate, error)) m_path = candidate.string() + "/";
    }
  }
  ~ScratchFolder() {
    std::error_code error;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
  }
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + name; }

 private:
  std::string m_path;
};

}  // namespace vuTest
