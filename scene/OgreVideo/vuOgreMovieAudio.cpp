/*
 * Demuxes and decodes one audio stream of a movie into interleaved 16-bit samples, one decoded
 * frame at a time. Open builds the whole FFmpeg chain in a local Codec and stores it only once
 * each step has succeeded. Read then drains m_pending and calls DecodeMore whenever that block is
 * used up. Seek only repositions the demuxer and records a target; the next DecodeMore finds out
 * where it landed and drops the samples before the target. Offsets into m_pending count single
 * samples, while m_nextFrame and m_skipFrames count sample frames, so conversions go through
 * m_channels.
 */
#include "scene/OgreVideo/vuOgreMovieAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
const char kNoAudioStream[] = "no audio stream %u";
}  // namespace

// Owns the FFmpeg objects of one open stream. Open can return at any step, because the destructor
// frees whatever was allocated so far and FFmpeg's free functions accept members that are still
// null.
struct vucOgreMovieAudio::Codec {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // Index among all streams of the container, not the audio-only number passed to Open; -1 until
  // found.
  int stream = -1;
  // Set once the decoder has been sent the null packet; after that no more packets are read, until
  // a seek clears it.
  bool draining = false;

  ~Codec() {
    swr_free(&resampler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
};

vucOgreMovieAudio::vucOgreMovieAudio() = default;
// Defaulted here rather than in the header because unique_ptr needs the complete Codec to delete
// it.
vucOgreMovieAudio::~vucOgreMovieAudio() = default;

bool vucOgreMovieAudio::IsOpen() const { return m_codec != nullptr; }

void vucOgreMovieAudio::Close() {
  m_codec.reset();
  m_channels = m_rate = 0;
  m_pending.clear();
  m_pendingAt = 0;
  m_nextFrame = m_skipFrames = 0;
  m_ended = false;
}

// A failure leaves the object closed, with the reason in m_error, since m_codec is assigned only
// at the end.
bool vucOgreMovieAudio::Open(const std::string& path, uint32_t stream) {
  Close();
  auto codec = std::make_unique<Codec>();
  if (avformat_open_input(&codec->format, path.c_str(), nullptr, nullptr) < 0) {
    m_error = "cannot open " + path;
    return false;
  }
  if (avformat_find_stream_info(codec->format, nullptr) < 0) {
    m_error = "no stream information";
    return false;
  }
  // The stream-th audio stream, counting audio streams only.
  uint32_t seen = 0;
  for (unsigned i = 0; i < codec->format->nb_streams; ++i) {
    if (codec->format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    // With streams video, audio, audio and stream = 1, index 1 is passed over and index 2 is
    // chosen.
    if (seen++ == stream) {
      codec->stream = static_cast<int>(i);
      break;
    }
  }
  if (codec->stream < 0) {
    char text[64];
    std::snprintf(text, sizeof text, kNoAudioStream, stream);
    m_error = text;
    return false;
  }
  const AVCodecParameters* parameters = codec->format->streams[codec->stream]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  codec->decoder = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  if (!codec->decoder || avcodec_parameters_to_context(codec->decoder, parameters) < 0 ||
      avcodec_open2(codec->decoder, decoder, nullptr) < 0) {
    m_error = "no audio decoder";
    return false;
  }
  const int inputChannels = codec->decoder->ch_layout.nb_channels;
  m_rate = codec->decoder->sample_rate;
  if (inputChannels < 1 || m_rate < 1) {
    m_error = "audio stream without channels or rate";
    return false;
  }
  m_channels = std::min(inputChannels, 2);
  AVChannelLayout out;
  av_channel_layout_default(&out, m_channels);
  AVChannelLayout in;
  // A layout that gives only a channel count cannot be mixed down, so the default layout for that
  // count stands in.
  if (codec->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, inputChannels);
  else
    av_channel_layout_copy(&in, &codec->decoder->ch_layout);
  // Input and output rates are equal: only sample format and channel layout change, which
  // DecodeMore relies on when sizing its buffer.
  const int made = swr_alloc_set_opts2(&codec->resampler, &out, AV_SAMPLE_FMT_S16, m_rate, &in,
                                       codec->decoder->sample_fmt, m_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (made < 0 || swr_init(codec->resampler) < 0) {
    m_error = "no sample conversion";
    return false;
  }
  codec->packet = av_packet_alloc();
  codec->frame = av_frame_alloc();
  if (!codec->packet || !codec->frame) {
    m_error = "out of memory";
    return false;
  }
  m_codec = std::move(codec);
  m_error.clear();
  return true;
}

// Example: at 48000 Hz stereo, a block starting at frame 96000 with 960 samples read gives (96000
// + 480) / 48000 = 2.01 seconds.
double vucOgreMovieAudio::GetPosition() const {
  if (m_rate <= 0 || m_channels <= 0) return 0.0;
  if (m_nextFrame < 0) return static_cast<double>(m_skipFrames) / m_rate;  // right after a seek
  const int64_t pendingFrames =
      static_cast<int64_t>(m_pendingAt) / m_channels;  // already read of the pending block
  return static_cast<double>(m_nextFrame + pendingFrames + m_skipFrames) / m_rate;
}

bool vucOgreMovieAudio::Seek(double seconds) {
  if (!m_codec) return false;
  seconds = std::max(seconds, 0.0);
  const AVStream* stream = m_codec->format->streams[m_codec->stream];
  const int64_t target = static_cast<int64_t>(std::llround(seconds * m_rate));
  const int64_t timestamp = av_rescale_q(target, AVRational{1, m_rate}, stream->time_base);
  // Seeks to a point at or before the target, as the surplus can be dropped by decoding; if that
  // fails, it goes back to the start and drops everything up to the target.
  if (av_seek_frame(m_codec->format, m_codec->stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(m_codec->format, m_codec->stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  // Discards frames buffered from the old position and also takes the decoder out of draining, so
  // it accepts packets again after the end was reached.
  avcodec_flush_buffers(m_codec->decoder);
  m_codec->draining = false;
  m_pending.clear();
  m_pendingAt = 0;
  m_ended = false;
  // The first frame decoded tells where the seek landed; the samples before
  // the target are dropped.
  m_nextFrame = -1;
  m_skipFrames = target;
  return true;
}

// Asks the decoder for a frame first and feeds it a packet only when it answers EAGAIN, since one
// packet may yield several frames or none.
bool vucOgreMovieAudio::DecodeMore() {
  Codec& c = *m_codec;
  while (true) {
    const int received = avcodec_receive_frame(c.decoder, c.frame);
    if (received == 0) break;
    if (received == AVERROR_EOF) return false;
    if (received != AVERROR(EAGAIN)) return false;
    if (c.draining) return false;
    const int read = av_read_frame(c.format, c.packet);
    if (read < 0) {
      c.draining = true;
      // The null packet makes the decoder hand out the frames it still holds; the loop then ends
      // with AVERROR_EOF.
      avcodec_send_packet(c.decoder, nullptr);
      continue;
    }
    if (c.packet->stream_index == c.stream) avcodec_send_packet(c.decoder, c.packet);
    av_packet_unref(c.packet);
  }
  const AVFrame* frame = c.frame;
  std::vector<int16_t> samples(static_cast<size_t>(frame->nb_samples) * m_channels);
  uint8_t* outputs[1] = {reinterpret_cast<uint8_t*>(samples.data())};
  const int converted =
      swr_convert(c.resampler, outputs, frame->nb_samples,
                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  // Where the frame starts, in sample frames: its time stamp after a seek,
  // else right after the previous one.
  int64_t start = m_nextFrame;
  if (start < 0) {
    const AVStream* stream = c.format->streams[c.stream];
    const int64_t pts = frame->best_effort_timestamp;
    // Example: a seek to frame 48000 lands on a 1024-frame block starting at 47104. m_skipFrames
    // becomes 896, so in stereo m_pendingAt starts at 1792 and GetPosition still answers frame
    // 48000.
    start = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, stream->time_base, AVRational{1, m_rate});
    // The target was counted from 0; what lies before it in this frame is dropped.
    m_skipFrames = std::max<int64_t>(m_skipFrames - start, 0);
  }
  av_frame_unref(c.frame);
  if (converted < 0) return false;
  samples.resize(static_cast<size_t>(converted) * m_channels);
  m_pending.swap(samples);
  m_pendingAt = 0;
  m_nextFrame = start;
  // Drop what precedes a seek's target.
  const size_t skip = std::min<size_t>(static_cast<size_t>(m_skipFrames) * m_channels,
                                       m_pending.size());
  m_pendingAt = skip;
  // A target beyond this block leaves a remainder, which the following blocks go on dropping.
  m_skipFrames -= static_cast<int64_t>(skip / m_channels);
  return true;
}

size_t vucOgreMovieAudio::Read(std::vector<int16_t>& out, size_t frames) {
  if (!m_codec) return 0;
  size_t done = 0;
  while (done < frames) {
    if (m_pendingAt >= m_pending.size()) {
      // Moves the start past the finished block, so that the next one is placed right behind it
      // without using its time stamp.
      if (m_pendingAt > 0 && !m_pending.empty())
        m_nextFrame += static_cast<int64_t>(m_pending.size()) / m_channels;
      m_pending.clear();
      m_pendingAt = 0;
      if (m_ended || !DecodeMore()) {
        // Stays set until Seek or Close, so later reads return at once without touching the
        // decoder.
        m_ended = true;
        break;
      }
      // Checks again, because the new block may be empty or skipped entirely.
      continue;
    }
    const size_t available = (m_pending.size() - m_pendingAt) / m_channels;
    const size_t take = std::min(available, frames - done);
    out.insert(out.end(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingAt),
               m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingAt + take * m_channels));
    m_pendingAt += take * m_channels;
    done += take;
  }
  return done;
}
