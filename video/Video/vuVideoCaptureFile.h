#pragma once
// The capture of a movie file read in file order (the file video service's
// capture, VIDEO_CAPTURE_TYPE 5): a reading thread decodes the movie with
// vucVideoFileReader at the movie's own rate and delivers every picture to
// the capture base as BGR24 frames, as a camera's streaming thread does (one
// that cannot be converted as a frame without data); the channel readers
// take them through the base. The movie plays once: at its end, or at a
// decoding error, the thread ends ("VideoCaptureFile: End of file reached")
// and the channel keeps the last picture.
//
// With VIDEO_CAPTURE_DELAY 0 the thread is not used: GrabFrame decodes the
// next picture on the caller's thread (successive pictures, then null).
//
// Threads. The reading thread starts paused; Start lets it run, Stop pauses
// it between two pictures, Close stops it cooperatively and joins it (it
// finishes the picture under way). The reader is used under the capture's
// reader lock, by the reading thread or by the direct grab.
//
// Pacing: a period of round(1000 / rate) ms from the start of one picture's
// read to the next (a vucDelay per picture), the rate being the movie's when
// it is at most 60 per second, else VIDEO_CAPTURE_RATE. Audio blocks are read
// without waiting.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Threads/vuThreadUtil.h"
#include "video/Video/vuVideoCapture.h"

class vucVideoFileReader;

class vucVideoCaptureFile : public vucVideoCapture, private vucThreadUtil {
 public:
  /// Highest movie rate taken as the capture's rate (pictures per second).
  static constexpr float MaxMovieRate = 60.0f;

  vucVideoCaptureFile();
  ~vucVideoCaptureFile() override;

  /// Opens VIDEO_CAPTURE_FILE (as given: a relative name is taken from the
  /// current directory). The configuration receives BGR24, the movie's size
  /// and, up to MaxMovieRate, its rate. False, logged, when the movie cannot
  /// be read or the frames cannot be held. After the reading thread has
  /// returned, a new open reads nothing on Start (the thread is gone).
  bool OpenFile(vucVideoCaptureConfig* config) override;
  /// The same as OpenFile (a movie is this capture's only device).
  bool OpenDevice(vucVideoCaptureConfig* config) override;
  void Start(int position) override;
  void Stop() override;
  void Close() override;
  /// Delay 0: the next picture of the movie, decoded now (null after the
  /// last one); otherwise the base's answer.
  vusImageBuffer* GrabFrame(int64_t frameIndex) override;

  /// Milliseconds between two pictures of the reading thread.
  int GetPeriodMilliseconds() const { return m_period; }
  /// The reading thread has returned (end of the movie, a failure, a close).
  bool HasFinished() const { return !IsRunning(); }

 protected:
  void Run() override;

 private:
  enum ReadResult { Read_End, Read_Picture, Read_NoData };
  /// The next picture of the reader converted into `block`: Read_Picture,
  /// Read_NoData when it could not be converted, Read_End at the end of the
  /// movie or on a decoding error.
  int ReadPicture(uint8_t* block);

  std::mutex m_readerLock;
  std::unique_ptr<vucVideoFileReader> m_reader;
  vusImageBuffer m_frame;            ///< the direct grab's record
  std::vector<uint8_t> m_frameData;  ///< its pixels
  int64_t m_grabbed = 0;             ///< pictures of the direct grab
  int m_period = 40;
  bool m_threadUsed = false;
};
