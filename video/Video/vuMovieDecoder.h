#pragma once
// A movie file decoded with FFmpeg (demuxer, decoder by the send/receive
// calls, swscale for the frame layout).
//
// Numbering. The pictures are numbered by presentation time at the stream's
// frame rate: the slot of a picture is round((t - t0) x rate), t0 being the
// time of the first picture shown, so the first picture is always 0. A
// picture holds its slot until the next picture's slot; two pictures that
// fall in one slot show the later one. The frame count is the number of
// slots (last picture's slot + 1), so that slot k is the picture on show at
// k / rate seconds. A picture without a time stamp follows the previous one;
// a file without time stamps is numbered in decoding order.
//
// Audio (Options::audio): the last audio stream is decoded too, as it comes
// in the file, into blocks of interleaved signed 16-bit samples that wait in
// a queue (TakeAudio) while the pictures are read; ReadAudio reads on for
// audio alone (after the last picture, or in a file without video).

#include <cstdint>
#include <memory>
#include <string>

#include "video/Video/vuFrameSource.h"

class vucMovieDecoder : public vucFrameSource {
 public:
  /// What Open failed on (GetFailure).
  enum Failure : int {
    Failure_None = 0,
    Failure_File,          ///< the file cannot be opened as a movie
    Failure_StreamInfo,    ///< its streams cannot be read
    Failure_NoStream,      ///< no video stream (nor audio stream when asked for)
    Failure_VideoDecoder,  ///< no decoder for the video codec
    Failure_VideoOpen,     ///< the video decoder refused the stream
    Failure_Memory,
    Failure_Picture,       ///< no usable picture (size, first picture)
  };
  /// Why the audio stream was dropped while the video opened.
  enum AudioFailure : int { Audio_Ok = 0, Audio_NoDecoder, Audio_OpenFailed };

  struct Options {
    /// The later of several video streams (else FFmpeg's best one).
    bool lastVideoStream = false;
    /// Decode the last audio stream too; a file without video then opens.
    bool audio = false;
    /// Decode the first picture and find the last slot at Open (false: Open
    /// reads only the file's header; the frame count is then unknown, 0).
    bool decodeAtOpen = true;
    /// Every picture decoded is made current, also the earlier of two in
    /// one slot (false: the later only).
    bool everyPicture = false;
    /// Packets the decoder refuses are skipped (up to 64 in a row) rather
    /// than ending the reading at the first.
    bool skipBadPackets = true;
    /// Decoder threads; -1 the process's setting (SetDecoderThreads).
    int threads = -1;
    /// The input's format is written to FFmpeg's own log (av_dump_format),
    /// and that log is left as it stands.
    bool dumpFormat = false;
  };
  /// What ReadPacket found.
  enum PacketResult : int { Packet_Picture = 1, Packet_Audio = 2, Packet_End = 0, Packet_Failed = -1 };

  vucMovieDecoder();
  ~vucMovieDecoder() override;
  vucMovieDecoder(const vucMovieDecoder&) = delete;
  vucMovieDecoder& operator=(const vucMovieDecoder&) = delete;

  /// Opens the file's best video stream and finds its last slot (which may
  /// differ from what the container's header claims); false with GetError
  /// ("<path>: ...").
  bool Open(const std::string& path);
  bool Open(const std::string& path, const Options& options);
  void Close();
  Failure GetFailure() const { return m_failure; }
  bool HasVideo() const;
  /// The video decoder's picture layout (AVPixelFormat value); -1 without video.
  int GetPictureLayout() const;
  /// The input ended on a read error (a damaged or cut file; GetError says
  /// which) rather than at the end of the file.
  bool EndedByError() const;
  /// The frame rate as FFmpeg gives it (numerator, denominator); 0/1 without video.
  void GetFrameRateFraction(int* numerator, int* denominator) const;
  /// The same without the 25 a second that numbers a file giving no usable
  /// rate: 0/1 for such a file.
  void GetFileRateFraction(int* numerator, int* denominator) const;

  // Audio (Options::audio).
  bool HasAudio() const;
  AudioFailure GetAudioFailure() const;
  int GetSampleRate() const;
  /// The sample rate the file gives for the chosen audio stream, also when
  /// its decoder is missing or refused it; 0 when none was chosen.
  int GetStreamSampleRate() const;
  int GetChannelCount() const;
  /// Moves the oldest decoded block (interleaved signed 16-bit samples) into
  /// `block`; false when none waits.
  bool TakeAudio(std::string& block);
  /// Reads packets until an audio block waits (true) or the file ends or
  /// fails (false; GetError tells a failure).
  bool ReadAudio();
  /// One result per packet in the file's order (opened without decodeAtOpen):
  /// a picture of the video stream made current, the samples an audio packet
  /// decoded to (`audio`, possibly empty), the end, or a packet the decoder
  /// refused (GetError). The pictures the decoder holds back come after the
  /// last packet. Not to be mixed with Next.
  int ReadPacket(std::string& audio);
  bool IsOpen() const;

  int GetWidth() const override;
  int GetHeight() const override;
  /// The stream's frame rate (25 when the file gives none).
  double GetFrameRate() const override;
  /// Slots of the file (see above).
  int64_t GetFrameCount() const override;
  /// Makes the next picture current; Next_End after the last one.
  int Next(int timeoutMilliseconds) override;
  /// Slot from which the current picture is shown.
  int64_t GetIndex() const override;
  /// The next Next makes the picture that holds slot `index` current.
  bool Seek(int64_t index) override;
  bool Convert(uint8_t* pixels, vuePixelFormat code) override;
  std::string GetName() const override;

  /// Makes the picture that holds slot `index` current: nothing when it
  /// already is, decoding forward when the slot lies a little ahead, else a
  /// seek. False when the file has no such slot or the picture cannot be
  /// decoded.
  bool ReadAt(int64_t index);
  /// Seeks made since open (reads in order make none).
  int GetSeekCount() const;

  /// Decoder threads of the files opened from now on: 0 (the default) lets
  /// FFmpeg choose, 1 decodes on the calling thread (the default of
  /// thread-sanitizer builds).
  static void SetDecoderThreads(int threads);

 private:
  struct State;
  bool OpenState(const std::string& path);
  bool OpenAudio();
  void DecodeAudio(bool flush);
  bool FindLastSlot();
  void NumberFromFirst();
  bool ScanPackets();
  int DecodeRaw();
  bool FillAhead();
  int Advance();
  bool SeekDemuxer(int64_t index);
  bool Rewind();

  std::unique_ptr<State> m;
  Options m_options;
  Failure m_failure = Failure_None;
  AudioFailure m_openAudioFailure = Audio_Ok;  ///< the audio stream's, after a failed open
};
