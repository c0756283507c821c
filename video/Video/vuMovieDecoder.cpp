#include "video/Video/vuMovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cmath>

#include "video/Video/vuFrameConverter.h"

namespace {

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

// Damaged packets in a row before the file counts as unreadable.
constexpr int kMaxBadPackets = 64;

}  // namespace

struct vucMovieDecoder::State {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int stream = -1;
  int width = 0;
  int height = 0;
  double rate = 25.0;
  double timeBase = 0.0;  // seconds per stream time unit
  int64_t startTime = 0;  // stream units
  int64_t frameCount = -1;
  int64_t index = -1;     // current picture, -1 when none
  int64_t skipTo = -1;    // after a seek: pictures before this one are dropped
  int64_t seekFrom = 0;   // picture the demuxer was last sent to
  int64_t backoff = 16;   // pictures to go back when a seek lands too late
  bool checkLanding = false;
  bool inputEnded = false;
  bool hasPicture = false;
  int seeks = 0;
  vucFrameConverter converter;

  ~State() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format) avformat_close_input(&format);
  }
};

vucMovieDecoder::vucMovieDecoder() = default;
vucMovieDecoder::~vucMovieDecoder() { Close(); }

bool vucMovieDecoder::IsOpen() const { return m != nullptr; }
int vucMovieDecoder::GetWidth() const { return m ? m->width : 0; }
int vucMovieDecoder::GetHeight() const { return m ? m->height : 0; }
double vucMovieDecoder::GetFrameRate() const { return m ? m->rate : 0.0; }
int64_t vucMovieDecoder::GetFrameCount() const { return m ? m->frameCount : -1; }
int64_t vucMovieDecoder::GetIndex() const { return m && m->hasPicture ? m->index : -1; }
int vucMovieDecoder::GetSeekCount() const { return m ? m->seeks : 0; }
std::string vucMovieDecoder::GetName() const { return m ? m->path : std::string(); }

void vucMovieDecoder::Close() { m.reset(); }

bool vucMovieDecoder::Open(const std::string& path) {
  Close();
  m_error.clear();
  if (!OpenState(path, -1)) {
    m.reset();
    return false;
  }
  return true;
}

bool vucMovieDecoder::OpenState(const std::string& path, int64_t knownCount) {
  m = std::make_unique<State>();
  m->path = path;
  auto fail = [&](const std::string& why) {
    m_error = path + ": " + why;
    return false;
  };
  int result = avformat_open_input(&m->format, path.c_str(), nullptr, nullptr);
  if (result < 0) return fail(ErrorText(result));
  result = avformat_find_stream_info(m->format, nullptr);
  if (result < 0) return fail(ErrorText(result));
  const AVCodec* decoder = nullptr;
  m->stream = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (m->stream < 0 || !decoder) return fail("no video stream that can be decoded");
  AVStream* stream = m->format->streams[m->stream];
  m->codec = avcodec_alloc_context3(decoder);
  m->frame = av_frame_alloc();
  m->packet = av_packet_alloc();
  if (!m->codec || !m->frame || !m->packet) return fail("out of memory");
  result = avcodec_parameters_to_context(m->codec, stream->codecpar);
  if (result < 0) return fail(ErrorText(result));
  m->codec->thread_count = 0;  // as many as the machine has
  result = avcodec_open2(m->codec, decoder, nullptr);
  if (result < 0) return fail(ErrorText(result));
  m->width = m->codec->width;
  m->height = m->codec->height;
  if (m->width < 1 || m->height < 1 || m->width > 16384 || m->height > 16384)
    return fail("the video has no usable picture size");

  const AVRational rate = av_guess_frame_rate(m->format, stream, nullptr);
  if (rate.num > 0 && rate.den > 0) m->rate = av_q2d(rate);
  if (!(m->rate > 0.0) || m->rate > 1000.0) m->rate = 25.0;
  m->timeBase = av_q2d(stream->time_base);
  m->startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  if (stream->nb_frames > 0)
    m->frameCount = stream->nb_frames;
  else if (knownCount > 0)
    m->frameCount = knownCount;
  else {
    const int64_t counted = CountPackets();  // may open the file again
    if (!m) return false;
    m->frameCount = counted;
  }
  // An edit list can cut pictures that the container still counts: the
  // stream's duration tells how many are shown.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && m->timeBase > 0.0) {
    const int64_t shown =
        std::llround(static_cast<double>(stream->duration) * m->timeBase * m->rate);
    if (shown > 0 && shown < m->frameCount) m->frameCount = shown;
  }
  if (m->frameCount <= 0) return fail("the video holds no picture");
  return true;
}

int64_t vucMovieDecoder::CountPackets() {
  int64_t count = 0;
  while (av_read_frame(m->format, m->packet) >= 0) {
    if (m->packet->stream_index == m->stream) ++count;
    av_packet_unref(m->packet);
  }
  if (count <= 0) return count;
  // Back to the start for the first picture; a file that cannot seek is
  // opened again.
  if (av_seek_frame(m->format, m->stream, m->startTime, AVSEEK_FLAG_BACKWARD) < 0) {
    const std::string path = m->path;
    m.reset();
    if (!OpenState(path, count)) m.reset();
    return count;
  }
  avcodec_flush_buffers(m->codec);
  return count;
}

int64_t vucMovieDecoder::IndexOfPicture() const {
  const int64_t pts = m->frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE || !(m->timeBase > 0.0)) return m->index + 1;
  return std::llround(static_cast<double>(pts - m->startTime) * m->timeBase * m->rate);
}

int vucMovieDecoder::Next(int /*timeoutMilliseconds*/) {
  if (!m) return Next_Failed;
  int badPackets = 0;
  for (;;) {
    int result = avcodec_receive_frame(m->codec, m->frame);
    if (result == 0) {
      const int64_t index = IndexOfPicture();
      // Time stamps never go back within a stream of pictures.
      m->index = m->hasPicture && index <= m->index ? m->index + 1 : index;
      m->hasPicture = true;
      if (m->checkLanding) {
        m->checkLanding = false;
        // Some demuxers land on a key picture after the one asked for (time
        // stamps of reordered pictures): go further back and decode forward.
        if (m->skipTo >= 0 && m->index > m->skipTo && m->seekFrom > 0) {
          const int64_t from = m->seekFrom - m->backoff;
          m->backoff *= 2;
          if (!SeekDemuxer(from)) return Next_Failed;
          continue;
        }
      }
      if (m->skipTo >= 0 && m->index < m->skipTo) continue;
      m->skipTo = -1;
      return Next_Picture;
    }
    if (result == AVERROR_EOF) {
      m->hasPicture = false;
      return Next_End;
    }
    if (result != AVERROR(EAGAIN)) {
      m_error = m->path + ": " + ErrorText(result);
      return Next_Failed;
    }
    if (m->inputEnded) {
      m->hasPicture = false;
      return Next_End;
    }
    result = av_read_frame(m->format, m->packet);
    if (result < 0) {
      // End of the file (or a read error, which ends it the same way):
      // drain the pictures the decoder still holds.
      m->inputEnded = true;
      avcodec_send_packet(m->codec, nullptr);
      continue;
    }
    if (m->packet->stream_index != m->stream) {
      av_packet_unref(m->packet);
      continue;
    }
    result = avcodec_send_packet(m->codec, m->packet);
    av_packet_unref(m->packet);
    if (result < 0 && result != AVERROR(EAGAIN) && ++badPackets > kMaxBadPackets) {
      m_error = m->path + ": " + ErrorText(result);
      return Next_Failed;
    }
  }
}

bool vucMovieDecoder::SeekDemuxer(int64_t index) {
  index = std::max<int64_t>(index, 0);
  const double seconds = static_cast<double>(index) / m->rate;
  const int64_t target =
      m->startTime + (m->timeBase > 0.0 ? std::llround(seconds / m->timeBase) : 0);
  if (av_seek_frame(m->format, m->stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
    // A file that cannot seek is read again from its start.
    const std::string path = m->path;
    const int seeks = m->seeks;
    const int64_t count = m->frameCount;
    m.reset();
    if (!OpenState(path, count)) {
      m.reset();
      return false;
    }
    m->seeks = seeks;
    index = 0;
  } else {
    avcodec_flush_buffers(m->codec);
  }
  m->inputEnded = false;
  m->hasPicture = false;
  m->index = -1;
  m->seekFrom = index;
  m->checkLanding = true;
  return true;
}

bool vucMovieDecoder::Seek(int64_t index) {
  if (!m || index < 0 || index >= m->frameCount) return false;
  ++m->seeks;
  m->backoff = 16;
  if (!SeekDemuxer(index)) return false;
  m->skipTo = index;
  return true;
}

bool vucMovieDecoder::ReadAt(int64_t index) {
  if (!m || index < 0 || index >= m->frameCount) return false;
  if (m->hasPicture && m->index == index) return true;
  const bool follows = m->skipTo < 0 && (m->hasPicture ? index == m->index + 1
                                                       : index == 0 && m->index < 0);
  if (!follows && !Seek(index)) return false;
  if (Next(0) != Next_Picture) return false;
  return true;
}

bool vucMovieDecoder::Convert(uint8_t* pixels, int code) {
  if (!m || !m->hasPicture) {
    m_error = "no picture decoded";
    return false;
  }
  if (!m->converter.Convert(m->frame->data, m->frame->linesize, m->frame->format,
                            m->frame->width, m->frame->height, pixels, code, m->width,
                            m->height)) {
    m_error = m->path + ": " + m->converter.GetError();
    return false;
  }
  return true;
}
