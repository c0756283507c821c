#pragma once
// Capture of streamed pictures: movie files (FFmpeg), and the live sources of
// the device service (the virtual camera, V4L2 cameras) that vucV4L2Capture
// opens through OpenStream.
//
// Frames of a movie file are numbered by presentation time (slots, see
// vuMovieDecoder.h); every read path follows that numbering.
//
// A movie file with VIDEO_CAPTURE_DELAY 0 is read by position: GrabFrame(f)
// answers the picture that holds slot f. When the file's slots fit in
// VIDEO_CAPTURE_NB_IMG frames its pictures are decoded once at open;
// otherwise each grab decodes the picture asked for (grabs in order never
// seek, a repeated grab decodes nothing) into a small ring of frames, so a
// frame handed out stays intact while the other readers make at most three
// grabs of other pictures.
//
// Every other source is streamed by a decoder thread of the capture: each
// picture is converted into a block of the capture and delivered to the
// capture base (stamped with the clock, queued or stored by frame index). A
// file or the virtual camera plays each picture at the time of its slot, and
// holds its first picture until Start; a camera paces itself. A streamed
// file's frames carry their slots as frame numbers. A file ends at its last
// picture (RewindAtEnd reports it and starts it again); the virtual camera
// starts again by itself.
//
// A stream that gives no picture within GetFirstFrameTimeout fails its open;
// Start waits for a picture at most that long, then starts without one and
// keeps the reason in the error text (and says it on standard error). Open
// failures are kept in the error text only.
//
// Recording (live sources with VIDEO_CAPTURE_SAVE_MODE 1, record and
// deliver, or 2, record only and deliver no frame): between StartRecording
// and StopRecording every picture of the started source also goes to a
// movie-file sender (vuVideoSenderFile.h) that encodes it on its own thread.
// The sender keeps every picture: the streaming thread waits while the
// picture before is still being written, so a source faster than the
// encoder is slowed rather than recorded with pictures repeated.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "video/Video/vuVideoCapture.h"

class vucFrameSource;
class vucMovieDecoder;
class vucThread;
class vucVideoSenderFile;

class vucMovieCapture : public vucVideoCapture {
 public:
  vucMovieCapture();
  ~vucMovieCapture() override;

  /// Opens VIDEO_CAPTURE_FILE. The configuration receives the file's size,
  /// its frame rate (the configured one stays when the file gives none), its
  /// picture count (frameCount) and the pixel format
  /// delivered (DeliveredPixelFormat of the one asked for). False, with the
  /// error text, for a file that cannot be decoded.
  bool OpenFile(vucVideoCaptureConfig* config) override;
  /// Live devices are opened by vucV4L2Capture: false here.
  bool OpenDevice(vucVideoCaptureConfig* config) override;
  /// Waits (bounded) for the stream's first picture; a file streamed with a
  /// delay goes to `position` (0..frame count - 1) first.
  void Start(int position) override;
  void Stop() override;
  /// Kept for a file read by position; refused (error text) with a delay.
  void SetSpeed(double rate) override;
  /// A streamed file that reached its end goes back to its first picture:
  /// true; false otherwise.
  bool RewindAtEnd() override;
  /// Live sources with VIDEO_CAPTURE_SAVE_MODE 1 or 2: every picture from now
  /// on is recorded into the movie file (its container from its extension);
  /// a failure is kept in the error text (its cause on standard error).
  /// Nothing while recording.
  void StartRecording(const char* fileName) override;
  /// Finishes the movie (its last pictures included).
  void StopRecording() override;
  bool IsRecording();
  void Close() override;
  /// True once the stream holds a picture while not started.
  bool IsPaused() override;
  /// Position reads for a file with delay 0 (null beyond the last picture);
  /// the base's answer otherwise.
  vusImageBuffer* GrabFrame(int64_t frameIndex) override;

  /// Pixel format of the frames of a movie file asked for `requested`:
  /// BGR32 (23) for RGB32 and BGR32, ARGB32 (38), BGR565 (24) for RGB565 and
  /// BGR565, BGR555 (25) for RGB555 and BGR555, UYVY422 (21) for UYVY422 and
  /// YUV, YUY2 (39), and BGR24 (4) for every other code.
  static vuePixelFormat DeliveredPixelFormat(int requested);
  /// Longest wait for a stream's first picture, at open and at Start (ms).
  static int GetFirstFrameTimeout();
  static void SetFirstFrameTimeout(int milliseconds);

  bool IsReadByPosition() const { return m_byPosition; }
  /// The whole file was decoded at open.
  bool IsPreloaded() const { return m_preloaded; }
  /// A streamed file delivered its last picture.
  bool IsAtEnd() const;
  /// Seeks made in the file since open.
  int GetSeekCount() const;

 protected:
  /// Streams `source` as a live device: OpenDevice of the base with the
  /// configuration's size set to the source's (the size in force) and its
  /// rate set to the source's when it has one, then the
  /// decoder thread, then a bounded wait for the first picture. `loop`: the
  /// source starts again after its last picture. The source must deliver the
  /// configuration's pixel format. False, with the error text, on failure.
  bool OpenStream(vucVideoCaptureConfig* config, std::unique_ptr<vucFrameSource> source,
                  bool loop);
  /// Keeps an open failure in the error text; always false.
  bool FailOpen(const std::string& text);

 private:
  bool StartStreaming(const std::string& name);
  void StopStreaming();
  static int StreamRoutine(void* self);
  void StreamLoop();
  bool WaitForPicture(int milliseconds);
  bool Preload();
  bool MakeRecord(vusImageBuffer& record, uint8_t** block);
  void RecordPicture(const vusImageBuffer* stored);
  void ReleaseRecords();

  // Stream state: the source is used under m_sourceLock (the stream thread
  // keeps it while a live source waits for its device, so only files are
  // sought); the flags below under m_stateLock (taken after m_sourceLock when
  // both are held).
  std::unique_ptr<vucFrameSource> m_source;
  std::unique_ptr<vucThread> m_thread;
  mutable std::mutex m_sourceLock;
  mutable std::mutex m_stateLock;
  std::condition_variable m_wake;
  bool m_live = false;
  bool m_loop = false;
  bool m_quit = false;
  bool m_ready = false;    ///< a picture arrived while not started
  bool m_paused = false;   ///< a file holds its next picture until Start
  bool m_atEnd = false;
  bool m_failed = false;
  bool m_pending = false;  ///< the source holds a picture not yet delivered
  int64_t m_pendingSlot = 0;  ///< its slot in the source
  bool m_paceReset = true;
  bool m_deliver = true;   ///< false: VIDEO_CAPTURE_SAVE_MODE 2, no frame for the engine
  int m_saveMode = 0;      ///< 1 or 2: the source may be recorded
  double m_rate = 0.0;     ///< pictures per second, 0: the device paces
  int m_pause = 1;         ///< VIDEO_CAPTURE_PAUSE
  vuePixelFormat m_code = vuePixelFormat_NONE;  ///< pixel format delivered
  size_t m_blockBytes = 0;
  std::string m_name;
  std::string m_failure;   ///< why the source stopped (under m_stateLock)

  // Recording (StartRecording .. StopRecording), under m_recordLock.
  std::mutex m_recordLock;
  std::unique_ptr<vucVideoSenderFile> m_recorder;
  std::vector<uint8_t> m_recordPixels;  ///< a record-only picture
  vusImageBuffer m_recordFrame;         ///< over m_recordPixels

  // Position reads (delay 0), under m_positionLock.
  std::mutex m_positionLock;
  vucMovieDecoder* m_reader = nullptr;  ///< the file when read by position (owned by m_source)
  bool m_byPosition = false;
  bool m_preloaded = false;
  int64_t m_fileFrames = 0;
  int64_t m_lastFileFrame = -1;
  int m_ringNext = 0;
  int m_ringCurrent = -1;
  double m_speed = 1.0;
  std::vector<vusImageBuffer> m_records;
  std::vector<int64_t> m_recordSlots;  ///< preloaded: first slot of each record's picture
  std::vector<uint8_t*> m_blocks;
};
