/*
 * Turns the shared decoder's packets into a simple pull sequence: Open prepares the decoder and
 * the picture buffers, ReadNext advances by one picture or one piece of audio, and GetData or
 * ConvertFrame then fetches what that read produced. ReadNext records the kind of the last read in
 * m_lastWasVideo, and the data methods choose their source by it. Pictures are converted only on
 * request, while audio is copied out of a decoded block that may last for several reads.
 */
#include "video/Video/vuVideoFileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "video/Video/vuFrameConverter.h"

namespace {

// The source name of this file's log records.
const char kReaderSource[] = "vuVideoFileReader";

const char kFileNotFound[] = "VuVideoFileReader: file not found";
const char kNoStreamInfo[] = "VuVideoFileReader: could not find stream info";
const char kReaderNoStream[] = "VuVideoFileReader: Didn't find any audio/video stream";
const char kNoVideoCodec[] = "VuVideoFileReader: Video Codec not found";
const char kVideoCodecOpen[] = "VuVideoFileReader: Could not open video codec";
const char kNoAudioCodec[] = "VuVideoFileReader: Audio Codec not found";
const char kAudioCodecOpen[] = "VuVideoFileReaderCould not open audio codec";
const char kNoFrame[] = "VuVideoFileReader: Could not allocate frame";
// The two messages with a placeholder go to standard error through LogConsoleError; the others are
// log records.
const char kReaderNoPicture[] = "VuVideoFileReader: no picture can be decoded: %s\n";
const char kReaderReadFailed[] = "VuVideoFileReader: reading stopped on an error: %s\n";

constexpr vuePixelFormat kReaderBgr24 = vuePixelFormat_BGR24;

}  // namespace

// Keeps at most the first 255 bytes of the name; the file is not touched until Open.
vucVideoFileReader::vucVideoFileReader(const std::string& fileName, int /*flag*/)
    : m_fileName(fileName.substr(0, 255)) {}

vucVideoFileReader::~vucVideoFileReader() = default;

bool vucVideoFileReader::Open() {
  // m_opened stays false until the last step, so after a failed Open ReadNext answers Read_End and
  // GetData null.
  m_opened = m_ended = m_failed = m_lastWasVideo = false;
  vucMovieDecoder::Options options;
  options.lastVideoStream = true;
  options.audio = true;
  options.decodeAtOpen = false;
  options.everyPicture = true;
  options.skipBadPackets = false;
  // No threads of the reader's own: everything runs on the caller's thread.
  options.threads = 1;
  options.dumpFormat = true;
  if (!m_decoder.Open(m_fileName, options)) {
    switch (m_decoder.GetFailure()) {
      case vucMovieDecoder::Failure_File: VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kFileNotFound); break;
      case vucMovieDecoder::Failure_StreamInfo: VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kNoStreamInfo); break;
      case vucMovieDecoder::Failure_VideoDecoder: VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kNoVideoCodec); break;
      case vucMovieDecoder::Failure_VideoOpen: VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kVideoCodecOpen); break;
      case vucMovieDecoder::Failure_Memory: VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kNoFrame); break;
      case vucMovieDecoder::Failure_Picture:
        // A cause of this build's own (a picture without size): standard error only.
        LogConsoleError(kReaderNoPicture, m_decoder.GetError().c_str());
        break;
      default:
        // No stream, or audio alone that cannot be decoded.
        if (m_decoder.GetAudioFailure() == vucMovieDecoder::Audio_NoDecoder)
          VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kNoAudioCodec);
        else if (m_decoder.GetAudioFailure() == vucMovieDecoder::Audio_OpenFailed)
          VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kAudioCodecOpen);
        else
          VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kReaderNoStream);
        break;
    }
    return false;
  }
  // The open has succeeded here, so an audio failure is only logged and the file is read without
  // sound.
  if (m_decoder.GetAudioFailure() == vucMovieDecoder::Audio_NoDecoder) VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kNoAudioCodec);
  if (m_decoder.GetAudioFailure() == vucMovieDecoder::Audio_OpenFailed)
    VU_LOG_AT(vucLogLevel_Info, __LINE__, kReaderSource, kAudioCodecOpen);
  if (m_decoder.HasVideo()) {
    // Two buffers, because the converter writes its own row layout and GetData hands out a flat
    // copy. Both are sized once here and reused for each picture.
    m_frame.assign(FrameBlockBytes(kReaderBgr24, GetWidth(), GetHeight()), 0);
    m_image.assign(static_cast<size_t>(GetWidth()) * GetHeight() * 3, 0);
  }
  m_audio.clear();
  m_audioAt = 0;
  m_opened = true;
  return true;
}

// Hands out what is left of the current audio block before it asks the decoder for another packet.
// A block of 500000 bytes goes out as 192000, 192000 and 116000 bytes over three calls.
int vucVideoFileReader::ReadNext() {
  if (!m_opened || m_ended) return Read_End;
  // The rest of an audio block larger than the sample buffer.
  if (m_audioAt >= m_audio.size()) {
    m_audio.clear();
    m_audioAt = 0;
    switch (m_decoder.ReadPacket(m_audio)) {
      case vucMovieDecoder::Packet_Picture:
        m_lastWasVideo = true;
        return Read_Picture;
      case vucMovieDecoder::Packet_Audio:
        // Leaves only the switch: the new block is handed out by the code below, like the rest of
        // an old one.
        break;
      case vucMovieDecoder::Packet_Failed:
        // The cause, for whoever runs the program; the caller sees -1 for
        // this packet and the next call reads on from the next one.
        LogConsoleError(kReaderReadFailed, m_decoder.GetError().c_str());
        // m_ended stays false, which lets reading continue, but m_failed is kept until the next
        // Open, so EndedByError remains true even when later packets decode well.
        m_failed = true;
        return Read_End;
      default:
        // An earlier failure must survive a normal end of the file, hence the OR with the old
        // value.
        m_failed = m_failed || m_decoder.EndedByError();
        m_ended = true;
        return Read_End;
    }
  }
  m_sampleBytes = static_cast<int>(
      std::min<size_t>(m_audio.size() - m_audioAt, static_cast<size_t>(SampleBufferBytes)));
  // The position moves past the piece at once; GetData steps back by m_sampleBytes to find where
  // it starts.
  m_audioAt += m_sampleBytes;
  m_lastWasVideo = false;
  return Read_Audio;
}

int vucVideoFileReader::GetWidth() const { return m_decoder.HasVideo() ? m_decoder.GetWidth() : 0; }
int vucVideoFileReader::GetHeight() const {
  return m_decoder.HasVideo() ? m_decoder.GetHeight() : 0;
}

int vucVideoFileReader::GetPixelFormat() const {
  return m_decoder.HasVideo() ? PixelFormatFromLayout(m_decoder.GetPictureLayout())
                              : vuePixelFormat_NONE;
}

float vucVideoFileReader::GetFrameRate() const {
  int numerator = 0, denominator = 1;
  m_decoder.GetFileRateFraction(&numerator, &denominator);
  // The division is done in integers before the cast: 24000/1001 gives 23, and a rate below one
  // picture per second gives 0, the same as no rate.
  return numerator > 0 && denominator > 0 ? static_cast<float>(numerator / denominator) : 0.0f;
}

int vucVideoFileReader::GetSampleRate() const { return m_decoder.GetStreamSampleRate(); }
int vucVideoFileReader::GetChannelCount() const { return m_decoder.GetChannelCount(); }

bool vucVideoFileReader::ConvertFrame(uint8_t* block, vuePixelFormat code) {
  // After an audio read there is no current picture to convert, so the call fails without reaching
  // the decoder.
  return m_opened && m_lastWasVideo && block && m_decoder.Convert(block, code);
}

// The pointer leads into a member buffer that later reads overwrite or clear, so the caller copies
// what it wants to keep. Each call after a picture converts it again.
const uint8_t* vucVideoFileReader::GetData() {
  if (!m_opened) return nullptr;
  if (!m_lastWasVideo) {
    return reinterpret_cast<const uint8_t*>(m_audio.data()) + (m_audioAt - m_sampleBytes);
  }
  if (!ConvertFrame(m_frame.data(), kReaderBgr24)) return nullptr;
  // The frame layout runs bottom-up with padded rows: lay it out flat, top first.
  const int width = GetWidth(), height = GetHeight();
  const size_t row = static_cast<size_t>(width) * 3;
  const size_t stride = static_cast<size_t>(FrameRowBytes(kReaderBgr24, width));
  // Output row 0 comes from the last stored row; with a height of 4, the rows are taken in the
  // order 3, 2, 1, 0. Only the pixel bytes are copied, which drops the padding.
  for (int y = 0; y < height; ++y)
    std::memcpy(m_image.data() + y * row, m_frame.data() + (height - 1 - y) * stride, row);
  return m_image.data();
}

int vucVideoFileReader::GetDataSize() const {
  if (!m_opened) return 0;
  // A picture's size is that of the flat copy, 6220800 bytes for 1920 x 1080, and is known before
  // GetData is called.
  return m_lastWasVideo ? static_cast<int>(m_image.size()) : m_sampleBytes;
}
