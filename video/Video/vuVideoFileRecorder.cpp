#include "video/Video/vuVideoFileRecorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/Log/vuLog.h"
#include "platform/vuPlatformSanitizer.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuImageBuffer.h"

namespace {

// The source name of this file's log records.
const char kRecorderSource[] = "vuVideoFileRecorder";

const char kNoCodec[] = "VuVideoFileRecorder: codec not found\n";
const char kCodecOpen[] = "VuVideoFileRecorder: could not open codec\n";
const char kRecorderNoPicture[] = "VuVideoFileRecorder: Could not allocate picture\n";
const char kSizeLimit[] =
    " (beyond the largest file the file system or the process's file size limit allows)";

constexpr int kAudioBitRate = 64000;
constexpr int kAudioSampleRate = 44100;
constexpr int kAudioChannels = 2;
constexpr int kGopSize = 12;
constexpr int kDefaultEncoderThreadCount = 4;
// The QuickTime family's layout that survives an abrupt end: an index without
// samples first, then self-describing fragments, cut at each key frame and
// whenever a picture comes at least the fragment duration after the
// fragment's first, each flushed to the file as it is cut. A player reads
// every whole fragment.
const char kFragmentedLayout[] = "frag_keyframe+empty_moov";
// What an abrupt end loses: the pictures of the fragment not yet cut, and
// the one being encoded (the encoder holds none back). A fragment of at
// least the duration D holds ceil(D x rate) pictures; with D a quarter of a
// second less two periods, the pictures lost span less than a quarter of a
// second.
constexpr double kLossSeconds = 0.25;

int64_t FragmentMicroseconds(int rate) {
  const double seconds = kLossSeconds - 2.0 / rate;
  return std::max<int64_t>(1, std::llround(seconds * 1e6));
}

// The codec headers go into the container's header (not before each key
// picture) for the QuickTime formats. The other QuickTime layouts and
// Matroska need them there too: without, a Matroska header cannot be
// written, and the others write movies that no reader opens.
bool NeedsGlobalHeader(const AVOutputFormat* format) {
  for (const char* name : {"mp4", "mov", "3gp", "ipod", "ismv", "f4v", "matroska"})
    if (std::strcmp(format->name, name) == 0) return true;
  return false;
}

std::string RecorderErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

// Encoder threads: see vuMovieDecoder.cpp for why sanitizer builds use one.
#ifdef VU_THREAD_SANITIZER
constexpr int kDefaultEncoderThreads = 1;
#else
constexpr int kDefaultEncoderThreads = 0;
#endif
std::atomic<int> s_encoderThreads{kDefaultEncoderThreads};

const char kEncodeDelayVariable[] = "VU_TEST_ENCODE_DELAY_MS";

int EncodeDelayMilliseconds() {
  const char* text = std::getenv(kEncodeDelayVariable);
  if (!text) return 0;
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp(value, 0L, 10000L));
}

}  // namespace

struct vucVideoFileRecorder::Format {
  const AVOutputFormat* format = nullptr;
  AVFormatContext* context = nullptr;
  ~Format() {
    if (context) {
      if (context->pb && !(format->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
      avformat_free_context(context);
    }
  }
};

struct vucVideoFileRecorder::Stream {
  AVStream* stream = nullptr;  // owned by the format context
  AVCodecContext* codec = nullptr;
  AVFrame* picture = nullptr;  // the encoder's input
  AVPacket* packet = nullptr;
  SwsContext* convert = nullptr;
  ~Stream() {
    sws_freeContext(convert);
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&codec);
  }
};

vucVideoFileRecorder::vucVideoFileRecorder(int width, int height, float frameRate,
                                           const std::string& fileName, int bitRate)
    : m_width(width),
      m_height(height),
      m_frameRate(frameRate),
      m_bitRate(bitRate),
      m_fileName(fileName.substr(0, 255)) {
  m_encodeDelayMilliseconds = EncodeDelayMilliseconds();
}

vucVideoFileRecorder::~vucVideoFileRecorder() { Close(); }

void vucVideoFileRecorder::SetEncoderThreads(int threads) {
  s_encoderThreads.store(threads < 0 ? 0 : threads);
}

std::string vucVideoFileRecorder::GetCodecName() const {
  return m_video && m_video->codec && m_video->codec->codec ? m_video->codec->codec->name
                                                            : std::string();
}

bool vucVideoFileRecorder::HasGlobalHeader() const {
  return m_video && m_video->codec && (m_video->codec->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
}

bool vucVideoFileRecorder::Fail(const std::string& text, int code) {
  // Kept for the caller (GetError), who says it: the log has the recorder's
  // three lines only, and the user's line is the recording's.
  if (!m_failed && code < 0 && code > -4096) m_errorNumber = AVUNERROR(code);  // a system errno
  m_failed = true;
  if (m_error.empty()) m_error = text;
  return false;
}

void vucVideoFileRecorder::NoteWritten(bool video) {
  AVIOContext* pb = m_format->context->pb;
  if (!pb) return;
  // The muxer wrote out: a fragment cut before the packet just given, or
  // (not fragmented) the packet itself. A fragment cut before a picture
  // plays its own last picture up to that one (however many periods were
  // left without a picture between them).
  const int64_t at = avio_tell(pb);
  if (at <= m_bytesKept) return;
  m_bytesKept = at;
  const bool itself = video && !m_fragmented;
  m_framesKept = m_packetsMuxed + (itself ? 1 : 0);
  m_periodsKept = itself ? m_periodsMuxed : video ? m_packetStart : m_periodsBefore;
}

void vucVideoFileRecorder::NoteFinished() {
  m_bytesKept = avio_tell(m_format->context->pb);
  m_framesKept = m_packetsMuxed;
  m_periodsKept = m_periodsMuxed;
}

std::string vucVideoFileRecorder::GetCause() const {
  if (m_errorNumber == 0) return m_error;
  const std::string system = std::strerror(m_errorNumber);
  return m_errorNumber == EFBIG ? system + kSizeLimit : system;
}

double vucVideoFileRecorder::GetSecondsKept() const {
  const int64_t periods = m_failed ? m_periodsKept : m_periodsMuxed;
  return static_cast<double>(periods) /
         std::max(1.0, std::floor(static_cast<double>(m_frameRate)));
}

bool vucVideoFileRecorder::Init() {
  Release();
  m_failed = false;
  m_error.clear();
  m_errorNumber = 0;
  m_framesWritten = m_packetsMuxed = m_framesKept = 0;
  m_bytesKept = 0;
  m_nextPosition = m_lastPosition = -1;
  m_periodsMuxed = m_periodsKept = m_periodsBefore = m_packetStart = 0;
  const AVOutputFormat* format = av_guess_format(nullptr, m_fileName.c_str(), nullptr);
  if (!format) {
    m_error = "no movie format for the file name";
    return false;
  }
  m_format = std::make_unique<Format>();
  m_format->format = format;
  if (avformat_alloc_output_context2(&m_format->context, format, nullptr, m_fileName.c_str()) <
          0 ||
      !m_format->context) {
    m_format.reset();
    m_error = "out of memory";
    return false;
  }
  return true;
}

bool vucVideoFileRecorder::Open(bool video, bool audio) {
  if (!m_format || m_fileOpen) return false;
  if (video && !AddVideoStream()) return false;
  if (audio && !AddAudioStream()) return false;
  if (!m_video && !m_audio) return false;
  AVFormatContext* context = m_format->context;
  av_dump_format(context, 0, m_fileName.c_str(), 1);
  if (!(m_format->format->flags & AVFMT_NOFILE)) {
    const int result = avio_open(&context->pb, m_fileName.c_str(), AVIO_FLAG_WRITE);
    if (result < 0)
      return Fail("could not open the file " + m_fileName + ": " + RecorderErrorText(result),
                  result);
    m_fileOpen = true;
  }
  AVDictionary* options = nullptr;
  m_fragmented = context->priv_data && av_opt_find(context->priv_data, "movflags", nullptr, 0, 0);
  if (m_fragmented) {
    av_dict_set(&options, "movflags", kFragmentedLayout, 0);
    const int rate = std::max(1, static_cast<int>(m_frameRate));
    av_dict_set_int(&options, "frag_duration", FragmentMicroseconds(rate), 0);
  }
  // What the muxer writes reaches the file at once, not when a buffer fills:
  // an abrupt end loses only what the muxer still holds.
  context->flush_packets = 1;
  int result = avformat_write_header(context, &options);
  av_dict_free(&options);
  if (result >= 0 && context->pb) {
    // A file that cannot take even its header (a full disk) fails now.
    avio_flush(context->pb);
    result = context->pb->error;
  }
  if (result < 0)
    return Fail("could not write the header of " + m_fileName + ": " + RecorderErrorText(result),
                result);
  m_headerWritten = true;
  m_bytesKept = context->pb ? avio_tell(context->pb) : 0;
  return true;
}

bool vucVideoFileRecorder::AddVideoStream() {
  const AVOutputFormat* format = m_format->format;
  if (format->video_codec == AV_CODEC_ID_NONE) return false;
  // Below 1 a second: a time base of 1/0, which the encoder refuses to open with.
  const int rate = static_cast<int>(m_frameRate);
  const AVCodec* encoder = avcodec_find_encoder(format->video_codec);
  if (!encoder) {
    VU_LOG_AT(vucLogLevel_Info, __LINE__, kRecorderSource, kNoCodec);
    m_error = "codec not found";
    return false;
  }
  m_video = std::make_unique<Stream>();
  Stream& s = *m_video;
  s.stream = avformat_new_stream(m_format->context, nullptr);
  s.codec = avcodec_alloc_context3(encoder);
  s.packet = av_packet_alloc();
  if (!s.stream || !s.codec || !s.packet) return false;
  AVCodecContext* c = s.codec;
  c->codec_id = format->video_codec;
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->bit_rate = m_bitRate;
  c->width = m_width;
  c->height = m_height;
  c->time_base = AVRational{1, rate};
  c->framerate = AVRational{rate, 1};
  c->gop_size = kGopSize;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // Each picture comes out of the encoder as it goes in (what an abrupt end
  // loses stays short): no B-frames, no look-ahead, and threads that share a
  // picture's slices rather than each holding a picture back.
  const int threads = s_encoderThreads.load();
  c->thread_count = threads > 0 ? threads : kDefaultEncoderThreadCount;
  c->thread_type = FF_THREAD_SLICE;
  c->max_b_frames = 0;
  if (av_opt_find(c->priv_data, "tune", nullptr, 0, 0))
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  if (c->codec_id == AV_CODEC_ID_MPEG2VIDEO) c->max_b_frames = 2;
  if (c->codec_id == AV_CODEC_ID_MPEG1VIDEO) c->mb_decision = 2;
  if (NeedsGlobalHeader(format)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, encoder, nullptr) < 0) {
    VU_LOG_AT(vucLogLevel_Info, __LINE__, kRecorderSource, kCodecOpen);
    m_error = "could not open codec";
    return false;
  }
  s.stream->time_base = c->time_base;
  s.stream->avg_frame_rate = c->framerate;
  if (avcodec_parameters_from_context(s.stream->codecpar, c) < 0) return false;
  s.picture = av_frame_alloc();
  if (!s.picture) {
    VU_LOG_AT(vucLogLevel_Info, __LINE__, kRecorderSource, kRecorderNoPicture);
    return false;
  }
  s.picture->format = c->pix_fmt;
  s.picture->width = m_width;
  s.picture->height = m_height;
  if (av_frame_get_buffer(s.picture, 0) < 0) {
    VU_LOG_AT(vucLogLevel_Info, __LINE__, kRecorderSource, kRecorderNoPicture);
    return false;
  }
  return true;
}

bool vucVideoFileRecorder::AddAudioStream() {
  const AVOutputFormat* format = m_format->format;
  if (format->audio_codec == AV_CODEC_ID_NONE) return false;
  const AVCodec* encoder = avcodec_find_encoder(format->audio_codec);
  if (!encoder) return false;
  m_audio = std::make_unique<Stream>();
  Stream& s = *m_audio;
  s.stream = avformat_new_stream(m_format->context, nullptr);
  s.codec = avcodec_alloc_context3(encoder);
  s.packet = av_packet_alloc();
  s.picture = av_frame_alloc();
  if (!s.stream || !s.codec || !s.packet || !s.picture) return false;
  AVCodecContext* c = s.codec;
  c->bit_rate = kAudioBitRate;
  c->sample_rate = kAudioSampleRate;
  c->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&c->ch_layout, kAudioChannels);
  c->time_base = AVRational{1, kAudioSampleRate};
  if (NeedsGlobalHeader(format)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, encoder, nullptr) < 0) return false;
  s.stream->time_base = c->time_base;
  if (avcodec_parameters_from_context(s.stream->codecpar, c) < 0) return false;
  // Nothing fills the samples: the audio track is silence.
  s.picture->format = c->sample_fmt;
  s.picture->sample_rate = c->sample_rate;
  s.picture->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
  if (av_channel_layout_copy(&s.picture->ch_layout, &c->ch_layout) < 0 ||
      av_frame_get_buffer(s.picture, 0) < 0)
    return false;
  av_samples_set_silence(s.picture->extended_data, 0, s.picture->nb_samples,
                         c->ch_layout.nb_channels, c->sample_fmt);
  return true;
}

bool vucVideoFileRecorder::SetFrame(const vusImageBuffer* image, int size) {
  if (!m_video || m_failed || !m_headerWritten) return false;
  m_pending = nullptr;
  if (!image || !image->GetData() || size < 0) return false;
  if (image->pixelFormat == vuePixelFormat_NONE || !FrameFormatIsSupported(image->pixelFormat))
    return false;
  if (image->GetWidth() != m_width || image->GetHeight() != m_height) return false;
  m_pending = image;
  return true;
}

bool vucVideoFileRecorder::WriteNext() {
  if (!m_video && !m_audio) return false;
  if (m_failed || !m_headerWritten) {
    m_pending = nullptr;
    return false;
  }
  const double audioTime = m_audio ? static_cast<double>(m_audioSamples) / kAudioSampleRate : 0.0;
  const double videoTime =
      m_video ? static_cast<double>(GetPositionEnd()) * av_q2d(m_video->codec->time_base) : 0.0;
  if (!m_video || (m_audio && videoTime > audioTime)) return WriteAudioFrame();
  return WriteVideoFrame();
}

bool vucVideoFileRecorder::WriteVideoFrame() {
  const vusImageBuffer* image = m_pending;
  m_pending = nullptr;
  if (!image) return false;
  Stream& s = *m_video;
  if (av_frame_make_writable(s.picture) < 0) return Fail("out of memory");
  const auto layout = static_cast<AVPixelFormat>(FrameFormatLayout(image->pixelFormat));
  s.convert = sws_getCachedContext(s.convert, m_width, m_height, layout, m_width, m_height,
                                   s.codec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s.convert) return Fail("no conversion from the picture's pixel format");
  // Bottom-up rows: start at the last one and step back.
  const int row = FrameRowBytes(image->pixelFormat, m_width);
  const uint8_t* planes[4] = {image->GetData() + static_cast<size_t>(m_height - 1) * row, nullptr,
                              nullptr, nullptr};
  const int strides[4] = {-row, 0, 0, 0};
  sws_scale(s.convert, planes, strides, 0, m_height, s.picture->data, s.picture->linesize);
  const int64_t position = std::max(m_nextPosition, m_lastPosition + 1);
  m_nextPosition = -1;
  s.picture->pts = position;
  s.picture->pict_type = AV_PICTURE_TYPE_NONE;
  if (m_encodeDelayMilliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(m_encodeDelayMilliseconds));
  m_lastPosition = position;
  if (!Encode(s, s.picture)) return false;
  ++m_framesWritten;
  return true;
}

bool vucVideoFileRecorder::WriteAudioFrame() {
  Stream& s = *m_audio;
  s.picture->pts = m_audioSamples;
  m_audioSamples += s.picture->nb_samples;
  return Encode(s, s.picture);
}

bool vucVideoFileRecorder::Encode(Stream& s, const void* frame) {
  int result = avcodec_send_frame(s.codec, static_cast<const AVFrame*>(frame));
  if (result < 0 && result != AVERROR_EOF) return Fail("could not encode: " + RecorderErrorText(result));
  for (;;) {
    result = avcodec_receive_packet(s.codec, s.packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) return Fail("could not encode: " + RecorderErrorText(result));
    const bool video = &s == m_video.get();
    if (video) {
      // A picture lasts until the next one; the last one, one period.
      if (s.packet->duration <= 0) s.packet->duration = 1;
      m_packetStart = s.packet->pts;
      m_periodsBefore = m_periodsMuxed;
      m_periodsMuxed = std::max(m_periodsMuxed, s.packet->pts + s.packet->duration);
    }
    av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
    s.packet->stream_index = s.stream->index;
    result = av_interleaved_write_frame(m_format->context, s.packet);
    av_packet_unref(s.packet);
    AVIOContext* pb = m_format->context->pb;
    if (result >= 0 && pb && pb->error < 0) result = pb->error;
    if (result < 0)
      return Fail("could not write " + m_fileName + ": " + RecorderErrorText(result), result);
    NoteWritten(video);
    if (video) ++m_packetsMuxed;
  }
  return true;
}

bool vucVideoFileRecorder::Close() {
  if (!m_format) return !m_failed;
  AVFormatContext* context = m_format->context;
  bool finished = false;
  if (m_headerWritten) {
    // The pictures the encoders hold back first.
    if (!m_failed && m_video) Encode(*m_video, nullptr);
    if (!m_failed && m_audio) Encode(*m_audio, nullptr);
    // The last fragment goes out on its own first: an index after it that
    // does not fit leaves it whole (and kept).
    if (!m_failed && m_fragmented && context->pb) {
      const int flushed = av_write_frame(context, nullptr);
      if (flushed < 0)
        Fail("could not write " + m_fileName + ": " + RecorderErrorText(flushed), flushed);
      else
        NoteFinished();
    }
    const int result = av_write_trailer(context);
    if (result < 0) Fail("could not finish " + m_fileName + ": " + RecorderErrorText(result), result);
    finished = result >= 0;
  }
  bool torn = false;
  if (m_fileOpen && context->pb) {
    avio_flush(context->pb);
    const int error = context->pb->error;
    if (error < 0) {
      Fail("could not write " + m_fileName + ": " + RecorderErrorText(error), error);
      torn = true;
    } else if (finished) {
      // Everything handed to the muxer is in the file (also after a failed encode).
      NoteFinished();
    }
    if (avio_closep(&context->pb) < 0) Fail("could not close " + m_fileName);
  }
  const bool wasOpen = m_fileOpen;
  const bool complete = m_headerWritten && !m_failed;
  const bool headerWritten = m_headerWritten;
  Release();
  if (!wasOpen) return !m_failed;
  if (complete) return true;
  if (headerWritten) {
    // A fragment torn by the failed write is taken off: the movie ends
    // cleanly after its last whole one.
    std::error_code error;
    if (torn && m_fragmented && m_bytesKept > 0 &&
        std::filesystem::file_size(m_fileName, error) > static_cast<uintmax_t>(m_bytesKept))
      std::filesystem::resize_file(m_fileName, static_cast<uintmax_t>(m_bytesKept), error);
  }
  return false;
}

void vucVideoFileRecorder::Release() {
  m_pending = nullptr;
  m_video.reset();
  m_audio.reset();
  m_format.reset();
  m_fileOpen = false;
  m_headerWritten = false;
  m_audioSamples = 0;
}
