#pragma once
// A movie file read once from start to end, packet by packet in file order,
// through the shared decoder (vucMovieDecoder): every ReadNext hands out the
// picture of the next video packet that completes one (1) or the samples of
// the next audio packet (2), and -1 from the end on, for ever (no loop). The
// reader has no thread, and its decoder none either; one thread at a time
// uses it (the file capture's reading thread, or the caller of its direct
// grab).
//
// Streams: the later of several video streams and the later of several audio
// streams. Open reads the file's header only (and writes its format to
// FFmpeg's log), nothing is decoded: a video stream without a decoder fails
// the open; an audio stream without one is dropped (a file of audio alone
// then fails). The pictures the decoder holds back come after the last
// packet; a packet the decoder refuses gives -1 for that read, and the next
// read goes on with the next packet.
//
// Pictures: GetData gives the picture as packed BGR24, top row first,
// width x height x 3 bytes without padding; ConvertFrame writes it in the
// capture's frame layout instead (vuFrameConverter.h). Audio: GetData gives
// the packet's samples as interleaved signed 16-bit values, at most
// SampleBufferBytes at a time.
//
// -1 means the end of the file or a failure; EndedByError tells them apart
// (a failed decode says why on standard error).

#include <cstdint>
#include <string>
#include <vector>

#include "video/Video/vuMovieDecoder.h"

/// What a movie-file decoder answers to (the reader is the one there is).
class vucVideoDecoder {
 public:
  virtual ~vucVideoDecoder() = default;
  virtual bool Open() = 0;
  /// 1 a picture, 2 an audio block, -1 nothing more.
  virtual int ReadNext() = 0;
  /// 0 without a video stream.
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  /// Engine pixel-format code of the decoded pictures (FFmpeg's layout + 1).
  virtual int GetPixelFormat() const = 0;
  /// The last picture as BGR24 (null when it cannot be converted) or the last
  /// audio block; valid until the next ReadNext.
  virtual const uint8_t* GetData() = 0;
  virtual int GetDataSize() const = 0;
  /// Whole pictures per second, rounded down (29 for 30000/1001).
  virtual float GetFrameRate() const = 0;
  /// The chosen audio stream's rate, also when its decoder is missing or
  /// refused it; 0 without an audio stream.
  virtual int GetSampleRate() const = 0;
  virtual int GetChannelCount() const = 0;
};

class vucVideoFileReader : public vucVideoDecoder {
 public:
  enum : int { Read_Picture = 1, Read_Audio = 2, Read_End = -1 };
  /// Largest audio block handed out at once, in bytes; a longer decoded block
  /// comes over several reads.
  static constexpr int SampleBufferBytes = 192000;

  /// `flag` is kept for the callers and not used.
  explicit vucVideoFileReader(const std::string& fileName, int flag = 0);
  ~vucVideoFileReader() override;

  /// True when the file and at least one stream are ready; false after
  /// logging why ("VuVideoFileReader: ...").
  bool Open() override;
  int ReadNext() override;
  int GetWidth() const override;
  int GetHeight() const override;
  int GetPixelFormat() const override;
  const uint8_t* GetData() override;
  int GetDataSize() const override;
  float GetFrameRate() const override;
  int GetSampleRate() const override;
  int GetChannelCount() const override;

  /// The last picture in the capture's frame layout of `code` into a block of
  /// FrameBlockBytes(code, width, height) bytes; false when there is none or
  /// it cannot be converted.
  bool ConvertFrame(uint8_t* block, vuePixelFormat code);
  /// A read met a damaged file or a decoding error (-1 before the end).
  bool EndedByError() const { return m_failed; }
  const std::string& GetFileName() const { return m_fileName; }

 private:
  vucMovieDecoder m_decoder;
  std::string m_fileName;
  bool m_opened = false;
  bool m_ended = false;
  bool m_failed = false;
  bool m_lastWasVideo = false;
  std::vector<uint8_t> m_frame;  ///< picture in the frame layout (bottom-up rows)
  std::vector<uint8_t> m_image;  ///< picture as flat BGR24, top row first
  std::string m_audio;           ///< decoded block being handed out
  size_t m_audioAt = 0;          ///< bytes of m_audio handed out
  int m_sampleBytes = 0;         ///< bytes of the current audio read
};
