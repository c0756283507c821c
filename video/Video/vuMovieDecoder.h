#pragma once
// A movie file decoded with FFmpeg (demuxer, decoder by the send/receive
// calls, swscale for the frame layout). Pictures are numbered from 0 by their
// presentation time at the file's frame rate; a file without time stamps is
// numbered in decoding order.

#include <cstdint>
#include <memory>
#include <string>

#include "video/Video/vuFrameSource.h"

class vucMovieDecoder : public vucFrameSource {
 public:
  vucMovieDecoder();
  ~vucMovieDecoder() override;
  vucMovieDecoder(const vucMovieDecoder&) = delete;
  vucMovieDecoder& operator=(const vucMovieDecoder&) = delete;

  /// Opens the file's best video stream; false with GetError ("<path>: ...").
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;

  int GetWidth() const override;
  int GetHeight() const override;
  /// The stream's frame rate (25 when the file gives none).
  double GetFrameRate() const override;
  /// Pictures in the file: the container's count, else the video packets
  /// counted once at open.
  int64_t GetFrameCount() const override;
  /// Decodes the next picture; Next_End after the last one.
  int Next(int timeoutMilliseconds) override;
  int64_t GetIndex() const override;
  bool Seek(int64_t index) override;
  bool Convert(uint8_t* pixels, int code) override;
  std::string GetName() const override;

  /// Makes picture `index` current: nothing when it already is, the next
  /// decoded picture when it follows the current one, else a seek. False when
  /// the file has no such picture.
  bool ReadAt(int64_t index);
  /// Seeks made since open (sequential reads make none).
  int GetSeekCount() const;

 private:
  struct State;
  bool OpenState(const std::string& path, int64_t knownCount);
  int64_t CountPackets();
  bool SeekDemuxer(int64_t index);
  int64_t IndexOfPicture() const;

  std::unique_ptr<State> m;
};
