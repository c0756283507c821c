#pragma once
// The movie encoder of the engine: writes pictures into a movie file with
// FFmpeg (libavcodec, libavformat). The container comes from the file name's
// extension (".mov" for recordings), the video codec is that container's
// default one (H.264 for ".mov" with this FFmpeg build), coded as YUV420P at
// the recorder's size, with a time base of 1 / whole frames per second: each
// picture written is one frame of the movie, in the next frame period unless
// SetFramePosition places it later (the frame before then lasts until it).
// A key picture every 12 pictures.
//
// An abrupt end of the program (a kill, a crash) keeps what was recorded up to
// a quarter of a second before the last picture written: the QuickTime family
// of containers (".mov", ".mp4") is written fragmented, an index without
// samples first and then short fragments, each written out as it is cut (as
// the next picture after it is written), and the encoder holds no picture
// back (no B-frames, no look-ahead, threads on slices of a picture). Pictures
// that come slower than the frame rate (a loaded machine) lose besides the
// time since the last one.
// A movie closed normally is the same container, codec, size and rate, its
// fragments followed by their index.
//
// Pictures arrive in the capture's frame layout (vuFrameConverter.h: rows
// bottom-up, each padded to 4 bytes) in one of the codes that layout has
// (BGR24 usually), at the recorder's size, and are written upright.
//
// Failures. The codec's three set-up failures are logged (information);
// every other failure is told to the caller only. Each is kept
// (HasFailed, GetError, GetErrorNumber): after a failed encode or write
// nothing more is written, and Close reports false and leaves the movie under
// its name, cut after its last whole fragment (a torn one is taken off), so
// that it plays up to there (GetFramesKept). Close drains the encoder first,
// so the last pictures are kept, and writes the last fragment before the
// index that ends the movie: a disk that fills in the index keeps it.
//
// One thread at a time (the file sender's writing thread).
//
// Option (off unless set, README): VU_TEST_ENCODE_DELAY_MS in the environment
// adds that many milliseconds to each picture's encoding (an encoder slower
// than the pictures come; read when the recorder is made).

#include <cstdint>
#include <memory>
#include <string>

struct vusImageBuffer;

/// What a movie encoder answers to (the recorder is the one there is).
class vucVideoEncoder {
 public:
  virtual ~vucVideoEncoder() = default;
  virtual bool Init() = 0;
  virtual bool Close() = 0;
  virtual bool Open(bool video, bool audio) = 0;
  virtual bool SetFrame(const vusImageBuffer* image, int size) = 0;
  virtual bool HasAudio() const = 0;
  virtual bool WriteNext() = 0;
  virtual bool HasPendingFrame() const = 0;
};

class vucVideoFileRecorder : public vucVideoEncoder {
 public:
  /// `frameRate` in pictures per second (its whole part is the movie's rate);
  /// `bitRate` in bits per second. The name is cut to 255 characters.
  vucVideoFileRecorder(int width, int height, float frameRate, const std::string& fileName,
                       int bitRate);
  /// Closes a file still open.
  ~vucVideoFileRecorder() override;

  /// The container from the file name; false (logged) when none matches.
  bool Init() override;
  /// Adds the streams, opens the encoders and the file and writes the header;
  /// false (logged) on any failure, with nothing left open but the context.
  bool Open(bool video, bool audio) override;
  /// Takes the image (not copied: it must stay until WriteNext) as the next
  /// picture; false without a video stream, after a failure, or for an image
  /// without a format the frame layout has, or of another size.
  bool SetFrame(const vusImageBuffer* image, int size) override;
  /// The frame period (0 the first) the next picture written starts at;
  /// one not after the last picture's is the period after it.
  void SetFramePosition(int64_t period) { m_nextPosition = period; }
  /// The frame period after the last picture written (the movie's length in
  /// periods); 0 before the first.
  int64_t GetPositionEnd() const { return m_lastPosition + 1; }
  bool HasAudio() const override { return m_audio != nullptr; }
  /// Encodes and writes one frame (audio when the audio lags the video);
  /// false when it failed (logged, and the recording stops there).
  bool WriteNext() override;
  bool HasPendingFrame() const override { return m_pending != nullptr; }
  /// Drains the encoders, writes the trailer and closes the file. False when
  /// anything failed during the recording or now (the file then ends after
  /// its last whole fragment). Nothing when not open.
  bool Close() override;

  bool HasFailed() const { return m_failed; }
  const std::string& GetError() const { return m_error; }
  /// The system's error number of the failure (ENOSPC, EFBIG, ...), 0 when
  /// it was none of the system's.
  int GetErrorNumber() const { return m_errorNumber; }
  /// Why the recording failed, in the system's words for its error number
  /// (GetError without one); empty before a failure.
  std::string GetCause() const;
  /// Pictures the file plays: all written, or after a failure those of the
  /// fragments written whole before it.
  int GetFramesKept() const { return m_failed ? m_framesKept : m_framesWritten; }
  /// The seconds of movie the file plays (after a failure those of the
  /// fragments written whole before it).
  double GetSecondsKept() const;
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  float GetFrameRate() const { return m_frameRate; }
  int GetBitRate() const { return m_bitRate; }
  /// Pictures encoded so far.
  int GetFramesWritten() const { return m_framesWritten; }
  const std::string& GetFileName() const { return m_fileName; }
  /// The video encoder's name (e.g. "libx264"); empty before Open.
  std::string GetCodecName() const;
  /// The video stream asks for a global header (containers that keep codec
  /// set-up in their header: mov, mp4, 3gp).
  bool HasGlobalHeader() const;

  /// Encoder threads of the recorders opened from now on, each coding slices
  /// of every picture: 0 (the default) takes four, 1 encodes on the calling
  /// thread (the default of thread-sanitizer builds).
  static void SetEncoderThreads(int threads);

 private:
  struct Stream;
  bool AddVideoStream();
  bool AddAudioStream();
  bool WriteVideoFrame();
  bool WriteAudioFrame();
  /// Sends a frame (null: the end) to the stream's encoder and writes what
  /// comes out.
  bool Encode(Stream& stream, const void* frame);
  /// Logs and keeps the first failure; `code` is FFmpeg's error code (0: none).
  bool Fail(const std::string& text, int code = 0);
  /// After a packet (`video`: a picture's) went to the muxer: what the file
  /// now holds whole.
  void NoteWritten(bool video);
  /// Everything muxed is in the file, whole.
  void NoteFinished();
  void Release();

  struct Format;
  std::unique_ptr<Format> m_format;
  std::unique_ptr<Stream> m_video;
  std::unique_ptr<Stream> m_audio;
  const vusImageBuffer* m_pending = nullptr;
  int m_width;
  int m_height;
  float m_frameRate;
  int m_bitRate;
  int m_framesWritten = 0;
  int64_t m_nextPosition = -1;  ///< SetFramePosition's, -1: the next period
  int64_t m_lastPosition = -1;  ///< the period of the last picture written
  int64_t m_periodsMuxed = 0;   ///< periods up to the end of the last video packet muxed
  int64_t m_periodsKept = 0;    ///< periods of the fragments written whole
  int64_t m_periodsBefore = 0;  ///< m_periodsMuxed before the last video packet
  int64_t m_packetStart = 0;    ///< the period the last video packet muxed starts at
  int m_encodeDelayMilliseconds = 0;
  int m_packetsMuxed = 0;    ///< video packets handed to the muxer
  int m_framesKept = 0;      ///< video pictures in the fragments written whole
  int64_t m_bytesKept = 0;   ///< file bytes up to the end of the last whole fragment
  bool m_fragmented = false;
  int m_errorNumber = 0;
  int64_t m_audioSamples = 0;
  bool m_fileOpen = false;
  bool m_headerWritten = false;
  bool m_failed = false;
  std::string m_error;
  std::string m_fileName;
};
