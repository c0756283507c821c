#pragma once
// Ogg Vorbis decoding for the sounds: 16-bit signed little-endian samples,
// six-channel frames reordered for OpenAL. One stream is used by one thread
// at a time (its sound's lock guards it).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct OggVorbis_File;

class vucOggStream {
 public:
  vucOggStream();
  ~vucOggStream();
  vucOggStream(const vucOggStream&) = delete;
  vucOggStream& operator=(const vucOggStream&) = delete;

  /// Opens a file and gives its rate in Hz, the bytes of a streamed (quarter
  /// second) buffer and the OpenAL format; false (closed) when the file is not
  /// Ogg Vorbis or has a channel count other than 1, 2, 4 or 6.
  bool Open(const std::string& fileName, int32_t& frequency, uint32_t& bufferSize,
            int32_t& format);
  void Close();
  bool IsOpen() const;
  int GetChannels() const { return m_channels; }

  /// Decodes up to size bytes; the byte count decoded (0 at the end).
  int Read(char* buffer, int size);
  /// Seeks to a byte of the compressed file or to a time in seconds; false on
  /// a stream that cannot seek or a failed seek.
  bool SeekRaw(int64_t position);
  bool SeekTime(double seconds);
  int64_t TellRaw() const;
  double TellTime() const;

  /// Decodes a whole file into an OpenAL buffer; true when OpenAL took it.
  bool LoadToBuffer(const std::string& fileName, uint32_t buffer);

 private:
  std::unique_ptr<OggVorbis_File> m_file;
  bool m_open = false;
  int m_channels = 0;
};
