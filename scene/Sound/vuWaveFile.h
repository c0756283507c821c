#pragma once
// RIFF WAVE reader for the sounds: PCM (plain or extensible header), 8 or
// 16 bits per sample. Open parses the header and checks every chunk size
// against the file; the samples are then read from a data position that counts
// bytes from the start of the data chunk. Samples come out in host order.
//
// One reader is used by one thread at a time (its sound's lock guards it).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct vusWaveFormat {
  uint16_t formatTag = 0;  ///< 1 (PCM), also for an extensible header with PCM data
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t averageBytesPerSecond = 0;  ///< samplesPerSecond x blockAlign
  uint16_t blockAlign = 0;             ///< bytes per frame of all channels
  uint16_t bitsPerSample = 0;
};

class vucWaveFile {
 public:
  vucWaveFile() = default;
  ~vucWaveFile();
  vucWaveFile(const vucWaveFile&) = delete;
  vucWaveFile& operator=(const vucWaveFile&) = delete;

  /// Opens and parses a file; false with the reason in *error (file closed).
  bool Open(const std::string& path, std::string* error = nullptr);
  /// Parses a stream positioned at its RIFF header; owns it when own is set,
  /// also on failure.
  bool Attach(FILE* file, bool own, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

  const vusWaveFormat& GetFormat() const { return m_format; }
  /// Bytes of whole frames in the data chunk.
  uint64_t GetDataSize() const { return m_dataSize; }
  uint64_t GetDataPosition() const { return m_position; }
  /// Moves to a byte of the data, rounded down to a whole frame; false (and
  /// the position unchanged) beyond the data's end.
  bool SetDataPosition(uint64_t position);
  /// Reads up to size bytes of whole frames from the data position; the byte
  /// count read (0 at the end), or -1 when the file cannot be read.
  int64_t Read(void* buffer, size_t size);
  /// Every sample of the data chunk; false with the reason in *error.
  bool ReadAll(std::vector<uint8_t>& out, std::string* error = nullptr);

 private:
  bool Parse(std::string* error);
  bool Fail(const char* reason, std::string* error);

  FILE* m_file = nullptr;
  bool m_own = false;
  vusWaveFormat m_format;
  uint64_t m_dataOffset = 0;  ///< file offset of the first sample
  uint64_t m_dataSize = 0;
  uint64_t m_position = 0;
};
