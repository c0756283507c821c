#pragma once
// The audio track of a movie texture: one audio stream of the movie file,
// decoded with FFmpeg into interleaved signed 16-bit samples at the stream's
// own rate, mono or stereo (more channels are mixed down to two).
//
// Threads: one owner thread (the movie source's audio thread) calls every
// operation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class vucOgreMovieAudio {
 public:
  vucOgreMovieAudio();
  ~vucOgreMovieAudio();
  vucOgreMovieAudio(const vucOgreMovieAudio&) = delete;
  vucOgreMovieAudio& operator=(const vucOgreMovieAudio&) = delete;

  /// Opens the stream-th audio stream of the file (0: the first one). False,
  /// with the reason in GetError, when the file has no such stream or its
  /// decoder does not open; a movie without audio answers false here.
  bool Open(const std::string& path, uint32_t stream);
  void Close();
  bool IsOpen() const;

  int GetChannels() const { return m_channels; }
  int GetRate() const { return m_rate; }
  /// Seconds of the next sample Read answers.
  double GetPosition() const;
  bool AtEnd() const { return m_ended; }

  /// Moves to the time in seconds (0 or more); the first samples read are
  /// those at that time. False when the file cannot seek.
  bool Seek(double seconds);
  /// Appends up to `frames` sample frames (channels samples each) to out;
  /// the number appended, 0 at the end of the stream or after a read failure.
  size_t Read(std::vector<int16_t>& out, size_t frames);

  const std::string& GetError() const { return m_error; }

 private:
  /// Decodes the next packet's samples into the pending buffer; false at the end.
  bool DecodeMore();

  struct Codec;
  std::unique_ptr<Codec> m_codec;
  int m_channels = 0;
  int m_rate = 0;
  int64_t m_nextFrame = 0;   ///< sample frame of the first pending sample
  int64_t m_skipFrames = 0;  ///< frames still to drop after a seek
  std::vector<int16_t> m_pending;
  size_t m_pendingAt = 0;  ///< samples of m_pending already read
  bool m_ended = false;
  std::string m_error;
};
