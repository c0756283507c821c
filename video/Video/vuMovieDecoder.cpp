#include "video/Video/vuMovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>

#include <cstring>

#include "platform/vuPlatformSanitizer.h"
#include "video/Video/vuFrameConverter.h"

namespace {

const char kOutOfMemory[] = "out of memory";
const char kNoStream[] = "no video stream that can be decoded";
const char kNoSize[] = "the video has no usable picture size";
const char kNoPicture[] = "the video holds no picture";
const char kNotDecoded[] = "no picture decoded";
const char kNoAudioDecoder[] = "no decoder for the audio stream";

// Decoded audio blocks kept while no one takes them (the oldest go first).
constexpr size_t kMaxAudioBlocks = 512;

// One sample of any FFmpeg sample layout as a signed 16-bit value.
int16_t SampleAsInt16(const uint8_t* at, AVSampleFormat packed) {
  auto clamp = [](double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 32767.0 / 32768.0) * 32768.0));
  };
  switch (packed) {
    case AV_SAMPLE_FMT_U8: return static_cast<int16_t>((static_cast<int>(*at) - 128) << 8);
    case AV_SAMPLE_FMT_S16: { int16_t v; std::memcpy(&v, at, 2); return v; }
    case AV_SAMPLE_FMT_S32: { int32_t v; std::memcpy(&v, at, 4); return static_cast<int16_t>(v >> 16); }
    case AV_SAMPLE_FMT_S64: { int64_t v; std::memcpy(&v, at, 8); return static_cast<int16_t>(v >> 48); }
    case AV_SAMPLE_FMT_FLT: { float v; std::memcpy(&v, at, 4); return clamp(v); }
    case AV_SAMPLE_FMT_DBL: { double v; std::memcpy(&v, at, 8); return clamp(v); }
    default: return 0;
  }
}

// Interleaved signed 16-bit samples of a decoded audio frame.
std::string InterleavedInt16(const AVFrame* frame) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int bytes = av_get_bytes_per_sample(format);
  const int channels = frame->ch_layout.nb_channels;
  if (bytes <= 0 || channels <= 0 || frame->nb_samples <= 0) return std::string();
  std::string block(static_cast<size_t>(frame->nb_samples) * channels * 2, '\0');
  auto* out = reinterpret_cast<uint8_t*>(block.data());
  for (int i = 0; i < frame->nb_samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      const uint8_t* at = planar ? frame->extended_data[c] + static_cast<size_t>(i) * bytes
                                 : frame->extended_data[0] +
                                       (static_cast<size_t>(i) * channels + c) * bytes;
      const int16_t v = SampleAsInt16(at, packed);
      *out++ = static_cast<uint8_t>(v & 0xFF);
      *out++ = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
  }
  return block;
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

// Damaged packets in a row before the file counts as unreadable.
constexpr int kMaxBadPackets = 64;
// A read this many seconds ahead decodes forward rather than seeking.
constexpr double kForwardSeconds = 2.0;
constexpr int64_t kMinForwardSlots = 50;

// FFmpeg's frame threads hand pictures back through atomics that a
// thread-sanitizer build cannot see (FFmpeg is not built with it): every
// flush would look like a race inside FFmpeg. Such builds decode on the
// calling thread.
#ifdef VU_THREAD_SANITIZER
constexpr int kDefaultDecoderThreads = 1;
#else
constexpr int kDefaultDecoderThreads = 0;
#endif
std::atomic<int> s_decoderThreads{kDefaultDecoderThreads};

}  // namespace

struct vucMovieDecoder::State {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* current = nullptr;  // the picture shown
  AVFrame* ahead = nullptr;    // the next picture decoded, not yet shown
  AVPacket* packet = nullptr;
  int stream = -1;
  int width = 0;
  int height = 0;
  int delay = 0;          // pictures the decoder holds back for reordering
  double rate = 25.0;
  AVRational rateFraction{25, 1};
  AVRational fileRate{0, 1};  // as the file gives it (0/1: none)
  double timeBase = 0.0;  // seconds per stream time unit
  int64_t firstTs = AV_NOPTS_VALUE;  // time of slot 0, stream units
  int64_t startTs = AV_NOPTS_VALUE;  // earliest time of the stream: the seek back to its start
  int64_t frameCount = -1;
  int64_t currentSlot = -1;
  bool hasPicture = false;
  int64_t aheadRaw = -1;  // slot of `ahead` by its time stamp
  bool hasAhead = false;
  int64_t lastRaw = -1;   // slot of the last picture decoded
  bool inputEnded = false;
  bool readError = false;  // the input ended on a read error, not at the end of the file
  bool decoderEnded = false;
  bool failPending = false;  // a failed read ahead, reported after the picture before it
  bool atStart = false;   // nothing shown since open or a rewind
  bool numberFromFirst = false;  // opened without decoding: the first picture is slot 0
  int64_t packetsRead = 0;
  int64_t skipTo = -1;    // after a seek: the slot whose picture the next Next shows
  int64_t seekFrom = 0;   // slot the demuxer was last sent to
  int64_t backoff = 16;   // slots to go back when a seek lands too late
  bool checkLanding = false;
  int seeks = 0;
  vucFrameConverter converter;

  // Audio, decoded as it comes once audioActive (set when the open is done).
  AVCodecContext* audio = nullptr;
  AVFrame* audioFrame = nullptr;
  int audioStream = -1;
  int audioStreamRate = 0;  // as the file gives it, kept when the stream is dropped
  AudioFailure audioFailure = Audio_Ok;
  bool audioActive = false;
  std::deque<std::string> audioBlocks;

  ~State() {
    av_frame_free(&audioFrame);
    avcodec_free_context(&audio);
    av_frame_free(&current);
    av_frame_free(&ahead);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format) avformat_close_input(&format);
  }

  // Slot of a time stamp; -1 when there is none to go by.
  int64_t SlotOf(int64_t ts) const {
    if (ts == AV_NOPTS_VALUE || firstTs == AV_NOPTS_VALUE || !(timeBase > 0.0)) return -1;
    return std::llround(static_cast<double>(ts - firstTs) * timeBase * rate);
  }
  // Slot of a decoded picture; one after the previous without a time stamp.
  int64_t RawSlot(const AVFrame* frame) const {
    const int64_t ts = frame->best_effort_timestamp;
    return ts == AV_NOPTS_VALUE || firstTs == AV_NOPTS_VALUE || !(timeBase > 0.0) ? lastRaw + 1
                                                                                  : SlotOf(ts);
  }
  int64_t SlotTime(int64_t slot) const {
    if (slot <= 0 && startTs != AV_NOPTS_VALUE) return startTs;
    const int64_t base = firstTs != AV_NOPTS_VALUE ? firstTs : 0;
    if (!(timeBase > 0.0)) return base;
    return base + std::llround(static_cast<double>(slot) / rate / timeBase);
  }
  void ResetDecoding() {
    if (codec) avcodec_flush_buffers(codec);
    if (audio) avcodec_flush_buffers(audio);
    audioBlocks.clear();
    inputEnded = decoderEnded = readError = failPending = false;
    hasAhead = hasPicture = false;
    currentSlot = -1;
  }
};

vucMovieDecoder::vucMovieDecoder() = default;
vucMovieDecoder::~vucMovieDecoder() { Close(); }

void vucMovieDecoder::SetDecoderThreads(int threads) {
  s_decoderThreads.store(std::max(threads, 0));
}

bool vucMovieDecoder::IsOpen() const { return m != nullptr; }
int vucMovieDecoder::GetWidth() const { return m ? m->width : 0; }
int vucMovieDecoder::GetHeight() const { return m ? m->height : 0; }
double vucMovieDecoder::GetFrameRate() const { return m ? m->rate : 0.0; }
int64_t vucMovieDecoder::GetFrameCount() const { return m ? m->frameCount : -1; }
bool vucMovieDecoder::HasVideo() const { return m && m->codec; }
int vucMovieDecoder::GetPictureLayout() const { return HasVideo() ? m->codec->pix_fmt : -1; }
bool vucMovieDecoder::EndedByError() const { return m && m->readError; }
bool vucMovieDecoder::HasAudio() const { return m && m->audio; }

void vucMovieDecoder::GetFrameRateFraction(int* numerator, int* denominator) const {
  const bool video = HasVideo();
  if (numerator) *numerator = video ? m->rateFraction.num : 0;
  if (denominator) *denominator = video ? m->rateFraction.den : 1;
}

void vucMovieDecoder::GetFileRateFraction(int* numerator, int* denominator) const {
  const bool video = HasVideo();
  if (numerator) *numerator = video ? m->fileRate.num : 0;
  if (denominator) *denominator = video ? m->fileRate.den : 1;
}

vucMovieDecoder::AudioFailure vucMovieDecoder::GetAudioFailure() const {
  return m ? m->audioFailure : m_openAudioFailure;
}
int vucMovieDecoder::GetSampleRate() const { return HasAudio() ? m->audio->sample_rate : 0; }
int vucMovieDecoder::GetStreamSampleRate() const { return m ? m->audioStreamRate : 0; }
int vucMovieDecoder::GetChannelCount() const {
  return HasAudio() ? m->audio->ch_layout.nb_channels : 0;
}

bool vucMovieDecoder::TakeAudio(std::string& block) {
  if (!m || m->audioBlocks.empty()) return false;
  block = std::move(m->audioBlocks.front());
  m->audioBlocks.pop_front();
  return true;
}

bool vucMovieDecoder::ReadAudio() {
  if (!m || !m->audio) return false;
  // With a video stream, audio read on its own only after the last packet:
  // the pictures' packets are read by Next.
  while (m->audioBlocks.empty() && !m->inputEnded && !m->codec) {
    const int result = av_read_frame(m->format, m->packet);
    if (result < 0) {
      m->inputEnded = true;
      if (result != AVERROR_EOF) {
        m->readError = true;
        m_error = m->path + ": " + ErrorText(result);
      }
      DecodeAudio(true);
      break;
    }
    if (m->packet->stream_index == m->audioStream) DecodeAudio(false);
    av_packet_unref(m->packet);
  }
  return !m->audioBlocks.empty();
}

// Sends the packet held in m->packet (or the end, `flush`) to the audio
// decoder and queues what comes out. A damaged packet loses its samples only.
void vucMovieDecoder::DecodeAudio(bool flush) {
  if (!m->audio || !m->audioActive) return;
  if (avcodec_send_packet(m->audio, flush ? nullptr : m->packet) < 0 && !flush) return;
  while (avcodec_receive_frame(m->audio, m->audioFrame) == 0) {
    std::string block = InterleavedInt16(m->audioFrame);
    av_frame_unref(m->audioFrame);
    if (block.empty()) continue;
    if (m->audioBlocks.size() >= kMaxAudioBlocks) m->audioBlocks.pop_front();
    m->audioBlocks.push_back(std::move(block));
  }
}
// One result per packet, in the file's order: a picture of the video stream,
// the samples of an audio packet, or the end. The pictures the decoder held
// back come out after the last packet.
int vucMovieDecoder::ReadPacket(std::string& audio) {
  audio.clear();
  if (!m) return Packet_Failed;
  auto fail = [&](int code) {
    m_error = m->path + ": " + ErrorText(code);
    return Packet_Failed;
  };
  for (;;) {
    if (m->codec && !m->decoderEnded) {
      // A picture ready first: one held back for reordering, or the second
      // of a packet that carried two.
      const int result = avcodec_receive_frame(m->codec, m->ahead);
      if (result == 0) {
        std::swap(m->current, m->ahead);
        m->currentSlot = m->hasPicture ? m->currentSlot + 1 : 0;
        m->hasPicture = true;
        return Packet_Picture;
      }
      if (result == AVERROR_EOF || (result == AVERROR(EAGAIN) && m->inputEnded))
        m->decoderEnded = true;
      else if (result != AVERROR(EAGAIN))
        return fail(result);
    }
    if (m->inputEnded) {
      // The samples the audio decoder held back, once.
      if (m->audio && m->audioActive) {
        m->audioActive = false;
        avcodec_send_packet(m->audio, nullptr);
        while (avcodec_receive_frame(m->audio, m->audioFrame) == 0) {
          audio += InterleavedInt16(m->audioFrame);
          av_frame_unref(m->audioFrame);
        }
        if (!audio.empty()) return Packet_Audio;
      }
      return Packet_End;
    }
    int result = av_read_frame(m->format, m->packet);
    if (result < 0) {
      // The end of the file, or a read error that ends it the same way.
      m->inputEnded = true;
      if (result != AVERROR_EOF) {
        m->readError = true;
        m_error = m->path + ": " + ErrorText(result);
      }
      if (m->codec) avcodec_send_packet(m->codec, nullptr);
      continue;
    }
    if (m->codec && m->packet->stream_index == m->stream) {
      ++m->packetsRead;
      result = avcodec_send_packet(m->codec, m->packet);
      av_packet_unref(m->packet);
      if (result < 0) return fail(result);
      continue;  // its picture, when it has one, comes at the top
    }
    if (m->audio && m->packet->stream_index == m->audioStream) {
      result = avcodec_send_packet(m->audio, m->packet);
      av_packet_unref(m->packet);
      if (result < 0) return fail(result);
      for (;;) {
        result = avcodec_receive_frame(m->audio, m->audioFrame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
        if (result < 0) return fail(result);
        audio += InterleavedInt16(m->audioFrame);
        av_frame_unref(m->audioFrame);
      }
      return Packet_Audio;
    }
    av_packet_unref(m->packet);
  }
}

int64_t vucMovieDecoder::GetIndex() const { return m && m->hasPicture ? m->currentSlot : -1; }
int vucMovieDecoder::GetSeekCount() const { return m ? m->seeks : 0; }
std::string vucMovieDecoder::GetName() const { return m ? m->path : std::string(); }

void vucMovieDecoder::Close() {
  m.reset();
  m_openAudioFailure = Audio_Ok;
}

bool vucMovieDecoder::Open(const std::string& path) { return Open(path, Options()); }

bool vucMovieDecoder::Open(const std::string& path, const Options& options) {
  Close();
  m_error.clear();
  m_failure = Failure_None;
  m_options = options;
  if (!OpenState(path)) {
    if (m_failure == Failure_None) m_failure = Failure_Picture;
    // Why an audio stream was refused outlives the failed open: it is the cause
    // of a file of audio alone.
    if (m) m_openAudioFailure = m->audioFailure;
    m.reset();
    return false;
  }
  // A file of audio alone is read from where it stands (nothing decoded yet),
  // and so is one opened without decoding.
  if (m->codec && options.decodeAtOpen && (!FindLastSlot() || !Rewind())) {
    if (m_failure == Failure_None) m_failure = Failure_Picture;
    m.reset();
    return false;
  }
  if (m->audio) {
    avcodec_flush_buffers(m->audio);
    m->audioActive = true;
  }
  return true;
}

bool vucMovieDecoder::OpenState(const std::string& path) {
  if (!m_options.dumpFormat) QuietFFmpegLog();
  m = std::make_unique<State>();
  m->path = path;
  // A file whose format goes to FFmpeg's log leaves that log as it stands.
  m->converter.SetQuietLog(!m_options.dumpFormat);
  auto fail = [&](Failure kind, const std::string& why) {
    m_failure = kind;
    m_error = path + ": " + why;
    return false;
  };
  int result = avformat_open_input(&m->format, path.c_str(), nullptr, nullptr);
  if (result < 0) return fail(Failure_File, ErrorText(result));
  result = avformat_find_stream_info(m->format, nullptr);
  if (result < 0) return fail(Failure_StreamInfo, ErrorText(result));
  if (m_options.dumpFormat) av_dump_format(m->format, 0, path.c_str(), 0);
  const AVCodec* decoder = nullptr;
  if (m_options.lastVideoStream || m_options.audio) {
    // The later stream of each kind; a cover picture is no video.
    for (unsigned i = 0; i < m->format->nb_streams; ++i) {
      const AVStream* stream = m->format->streams[i];
      const AVMediaType kind = stream->codecpar->codec_type;
      if (kind == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
          (m_options.lastVideoStream || m->stream < 0))
        m->stream = static_cast<int>(i);
      if (kind == AVMEDIA_TYPE_AUDIO && m_options.audio) m->audioStream = static_cast<int>(i);
    }
    if (m->stream >= 0) {
      decoder = avcodec_find_decoder(m->format->streams[m->stream]->codecpar->codec_id);
      if (!decoder) return fail(Failure_VideoDecoder, kNoStream);
    }
  } else {
    m->stream = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m->stream < 0 || !decoder) return fail(Failure_NoStream, kNoStream);
  }
  if (m->stream < 0 && m->audioStream < 0) return fail(Failure_NoStream, kNoStream);
  m->packet = av_packet_alloc();
  if (!m->packet) return fail(Failure_Memory, kOutOfMemory);
  if (m->stream < 0) {
    // Audio alone: it must decode.
    if (!OpenAudio()) return fail(Failure_NoStream, kNoAudioDecoder);
    m->decoderEnded = true;
    m->frameCount = 0;
    return true;
  }
  if (m->audioStream >= 0) OpenAudio();
  AVStream* stream = m->format->streams[m->stream];
  m->codec = avcodec_alloc_context3(decoder);
  m->current = av_frame_alloc();
  m->ahead = av_frame_alloc();
  if (!m->codec || !m->current || !m->ahead) return fail(Failure_Memory, kOutOfMemory);
  result = avcodec_parameters_to_context(m->codec, stream->codecpar);
  if (result < 0) return fail(Failure_VideoOpen, ErrorText(result));
  m->codec->thread_count = m_options.threads >= 0 ? m_options.threads : s_decoderThreads.load();
  result = avcodec_open2(m->codec, decoder, nullptr);
  if (result < 0) return fail(Failure_VideoOpen, ErrorText(result));
  m->width = m->codec->width;
  m->height = m->codec->height;
  if (m->width < 1 || m->height < 1) return fail(Failure_Picture, kNoSize);  // nothing to hold
  m->delay = std::clamp(stream->codecpar->video_delay, 0, 16);

  const AVRational rate = av_guess_frame_rate(m->format, stream, nullptr);
  if (rate.num > 0 && rate.den > 0) {
    m->rate = av_q2d(rate);
    m->rateFraction = m->fileRate = rate;
  }
  if (!(m->rate > 0.0) || m->rate > 1000.0) {
    m->rate = 25.0;
    m->rateFraction = AVRational{25, 1};
  }
  m->timeBase = av_q2d(stream->time_base);

  m->atStart = true;
  if (!m_options.decodeAtOpen) {
    // The first picture read numbers the others (FillAhead).
    m->numberFromFirst = true;
    return true;
  }
  // Slot 0 is the first picture shown (pictures an edit list cuts are not).
  const int first = DecodeRaw();
  if (first < 0) return false;
  if (first == 0) return fail(Failure_Picture, kNoPicture);
  NumberFromFirst();
  return true;
}

// The first picture decoded (in `ahead`) becomes slot 0.
void vucMovieDecoder::NumberFromFirst() {
  AVStream* stream = m->format->streams[m->stream];
  m->firstTs = m->ahead->best_effort_timestamp;
  // The first picture's time may lie after the first packet's (reordered
  // pictures numbered from decoding times): the start is the earliest known.
  m->startTs = m->firstTs;
  auto earlier = [&](int64_t ts) {
    if (ts != AV_NOPTS_VALUE && (m->startTs == AV_NOPTS_VALUE || ts < m->startTs)) m->startTs = ts;
  };
  earlier(stream->start_time);
  if (avformat_index_get_entries_count(stream) > 0)
    earlier(avformat_index_get_entry(stream, 0)->timestamp);
  m->aheadRaw = m->lastRaw = 0;
  m->hasAhead = true;
  m->atStart = true;
}

// The audio decoder of m->audioStream; false (the stream dropped, the
// reason kept) when there is none or it refuses the stream.
bool vucMovieDecoder::OpenAudio() {
  const AVCodecParameters* parameters = m->format->streams[m->audioStream]->codecpar;
  m->audioStreamRate = parameters->sample_rate;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  m->audioFailure = Audio_NoDecoder;
  if (decoder) {
    m->audioFailure = Audio_OpenFailed;
    m->audio = avcodec_alloc_context3(decoder);
    m->audioFrame = av_frame_alloc();
    if (m->audio && m->audioFrame && avcodec_parameters_to_context(m->audio, parameters) >= 0 &&
        avcodec_open2(m->audio, decoder, nullptr) >= 0) {
      m->audioFailure = Audio_Ok;
      return true;
    }
  }
  avcodec_free_context(&m->audio);
  av_frame_free(&m->audioFrame);
  m->audioStream = -1;
  return false;
}

// Finds the last slot from the last pictures of the file: a container's
// count or duration may be wrong, and a sparse stream has fewer pictures
// than slots.
bool vucMovieDecoder::FindLastSlot() {
  if (m->firstTs == AV_NOPTS_VALUE) return ScanPackets();
  AVStream* stream = m->format->streams[m->stream];
  int64_t target = AV_NOPTS_VALUE;
  const int entries = avformat_index_get_entries_count(stream);
  if (entries > 0) {
    target = avformat_index_get_entry(stream, entries - 1)->timestamp;
  } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    target = (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : m->firstTs) +
             stream->duration;
  }
  if (target == AV_NOPTS_VALUE ||
      av_seek_frame(m->format, m->stream, target, AVSEEK_FLAG_BACKWARD) < 0)
    return ScanPackets();
  // Packets that all carry presentation times give the last slot without
  // decoding; reordered pictures without them (AVI) are decoded.
  int64_t last = -1;
  bool timed = true;
  while (av_read_frame(m->format, m->packet) >= 0) {
    if (m->packet->stream_index == m->stream && !(m->packet->flags & AV_PKT_FLAG_DISCARD)) {
      if (m->packet->pts == AV_NOPTS_VALUE) timed = false;
      last = std::max(last, m->SlotOf(m->packet->pts));
    }
    av_packet_unref(m->packet);
  }
  if (timed && last >= 0) {
    m->frameCount = last + 1;
    return true;
  }
  if (av_seek_frame(m->format, m->stream, target, AVSEEK_FLAG_BACKWARD) < 0)
    return Rewind() && ScanPackets();
  m->ResetDecoding();
  m->lastRaw = -1;
  last = -1;
  for (;;) {
    const int result = DecodeRaw();
    if (result < 0) return false;
    if (result == 0) break;
    // A picture without a time stamp before the first with one cannot be placed.
    if (last < 0 && m->ahead->best_effort_timestamp == AV_NOPTS_VALUE) {
      m->lastRaw = -1;
      continue;
    }
    last = std::max(last, m->lastRaw);
  }
  // Nothing decoded from there: count from the start instead.
  if (last < 0) return Rewind() && ScanPackets();
  m->frameCount = last + 1;
  return true;
}

// Reads every remaining packet: the last slot from their time stamps, or,
// without time stamps, one picture per packet.
bool vucMovieDecoder::ScanPackets() {
  int64_t last = m->lastRaw;
  while (av_read_frame(m->format, m->packet) >= 0) {
    if (m->packet->stream_index == m->stream) {
      ++m->packetsRead;
      const int64_t ts = m->packet->pts != AV_NOPTS_VALUE ? m->packet->pts : m->packet->dts;
      if (!(m->packet->flags & AV_PKT_FLAG_DISCARD)) last = std::max(last, m->SlotOf(ts));
    }
    av_packet_unref(m->packet);
  }
  if (m->firstTs == AV_NOPTS_VALUE) last = std::max(last, m->packetsRead - 1);
  m->frameCount = std::max<int64_t>(last + 1, 1);
  return true;
}

// Decodes the next picture into `ahead` and gives it its raw slot: 1 a
// picture, 0 the end, -1 a failure.
int vucMovieDecoder::DecodeRaw() {
  if (m->decoderEnded || !m->codec) return 0;
  int badPackets = 0;
  for (;;) {
    int result = avcodec_receive_frame(m->codec, m->ahead);
    if (result == 0) {
      m->aheadRaw = m->RawSlot(m->ahead);
      m->lastRaw = m->aheadRaw;
      return 1;
    }
    if (result == AVERROR_EOF || (result == AVERROR(EAGAIN) && m->inputEnded)) {
      m->decoderEnded = true;
      return 0;
    }
    if (result != AVERROR(EAGAIN)) {
      m_error = m->path + ": " + ErrorText(result);
      return -1;
    }
    result = av_read_frame(m->format, m->packet);
    if (result < 0) {
      // End of the file (or a read error, which ends it the same way):
      // drain the pictures the decoder still holds.
      m->inputEnded = true;
      if (result != AVERROR_EOF) {
        m->readError = true;
        m_error = m->path + ": " + ErrorText(result);
      }
      avcodec_send_packet(m->codec, nullptr);
      DecodeAudio(true);
      continue;
    }
    if (m->packet->stream_index != m->stream) {
      if (m->packet->stream_index == m->audioStream) DecodeAudio(false);
      av_packet_unref(m->packet);
      continue;
    }
    ++m->packetsRead;
    result = avcodec_send_packet(m->codec, m->packet);
    av_packet_unref(m->packet);
    if (result < 0 && result != AVERROR(EAGAIN) &&
        ++badPackets > (m_options.skipBadPackets ? kMaxBadPackets : 0)) {
      m_error = m->path + ": " + ErrorText(result);
      return -1;
    }
  }
}

bool vucMovieDecoder::FillAhead() {
  if (m->failPending) {
    m->failPending = false;
    return false;
  }
  if (m->hasAhead || m->decoderEnded) return true;
  const int result = DecodeRaw();
  if (result < 0) return false;
  m->hasAhead = result > 0;
  if (m->hasAhead && m->numberFromFirst) {
    m->numberFromFirst = false;
    NumberFromFirst();
  }
  return true;
}

// Makes the next picture shown current: of two pictures in one slot the
// later, and never a slot at or before the current one.
int vucMovieDecoder::Advance() {
  if (!FillAhead()) return Next_Failed;
  if (!m->hasAhead) {
    m->hasPicture = false;
    return Next_End;
  }
  const int64_t previous = m->hasPicture ? m->currentSlot : -1;
  int64_t raw;
  do {
    std::swap(m->current, m->ahead);
    raw = m->aheadRaw;
    m->hasAhead = false;
    // The picture just taken is shown; the failure comes with the next read.
    if (!FillAhead()) {
      m->failPending = true;
      break;
    }
  } while (m->hasAhead && m->aheadRaw == raw && !m_options.everyPicture);
  m->currentSlot = std::max(raw, previous + 1);
  m->hasPicture = true;
  m->atStart = false;
  return Next_Picture;
}

int vucMovieDecoder::Next(int /*timeoutMilliseconds*/) {
  if (!m) return Next_Failed;
  if (m->skipTo < 0) return Advance();
  for (;;) {
    int result = Advance();
    if (result != Next_Picture) {
      m->skipTo = -1;
      return result;
    }
    if (m->checkLanding) {
      m->checkLanding = false;
      // Landed on a key picture after the slot asked for (reordered
      // pictures, a coarse index): go further back and decode forward.
      if (m->currentSlot > m->skipTo && m->seekFrom > 0) {
        const int64_t from = m->seekFrom - m->backoff;
        m->backoff *= 2;
        if (!SeekDemuxer(from)) return Next_Failed;
        continue;
      }
    }
    for (;;) {
      if (!FillAhead()) return Next_Failed;
      if (!m->hasAhead || std::max(m->aheadRaw, m->currentSlot + 1) > m->skipTo) break;
      result = Advance();
      if (result != Next_Picture) {
        m->skipTo = -1;
        return result;
      }
    }
    m->currentSlot = std::max(m->currentSlot, m->skipTo);
    m->skipTo = -1;
    return Next_Picture;
  }
}

bool vucMovieDecoder::SeekDemuxer(int64_t index) {
  index = std::max<int64_t>(index, 0);
  if (av_seek_frame(m->format, m->stream, m->SlotTime(index), AVSEEK_FLAG_BACKWARD) < 0) {
    // A file that cannot seek is read again from its start.
    const std::string path = m->path;
    const int seeks = m->seeks;
    const int64_t count = m->frameCount;
    const int64_t skipTo = m->skipTo;
    const bool audioActive = m->audioActive;
    if (!OpenState(path)) {
      m.reset();
      return false;
    }
    m->audioActive = audioActive;
    m->frameCount = count;
    m->seeks = seeks;
    m->skipTo = skipTo;
    m->atStart = true;
    m->seekFrom = 0;
    m->checkLanding = false;
    return true;
  }
  m->ResetDecoding();
  m->atStart = index == 0;
  m->lastRaw = index - 1;
  m->seekFrom = index;
  m->checkLanding = true;
  return true;
}

bool vucMovieDecoder::Rewind() {
  m->skipTo = -1;
  if (!SeekDemuxer(0)) return false;
  m->checkLanding = false;
  m->atStart = true;
  return true;
}

bool vucMovieDecoder::Seek(int64_t index) {
  if (!m || index < 0 || index >= m->frameCount) return false;
  ++m->seeks;
  m->backoff = 16;
  m->skipTo = index;
  // Start a little before: the key picture of the slot may be shown after
  // the pictures the decoder reorders.
  return SeekDemuxer(index - m->delay - 1);
}

bool vucMovieDecoder::ReadAt(int64_t index) {
  if (!m || index < 0 || index >= m->frameCount) return false;
  const int64_t limit =
      std::max<int64_t>(kMinForwardSlots, std::llround(kForwardSeconds * m->rate));
  const bool forward =
      m->skipTo < 0 && (m->hasPicture ? m->currentSlot <= index && index - m->currentSlot <= limit
                                      : m->atStart && index <= limit);
  if (forward) {
    if (!m->hasPicture && Advance() != Next_Picture) return false;
    for (;;) {
      if (!FillAhead()) return false;
      if (!m->hasAhead || std::max(m->aheadRaw, m->currentSlot + 1) > index) return true;
      if (Advance() != Next_Picture) return false;
    }
  }
  if (!Seek(index)) return false;
  return Next(0) == Next_Picture;
}

bool vucMovieDecoder::Convert(uint8_t* pixels, vuePixelFormat code) {
  if (!m || !m->hasPicture) {
    m_error = kNotDecoded;
    return false;
  }
  if (!m->converter.Convert(m->current->data, m->current->linesize, m->current->format,
                            m->current->width, m->current->height, pixels, code, m->width,
                            m->height)) {
    m_error = m->path + ": " + m->converter.GetError();
    return false;
  }
  return true;
}
