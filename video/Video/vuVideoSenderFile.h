#pragma once
// The movie-file video sender (VIDEO_SENDER_TYPE 1, made by the file video
// service): keeps its own copy of the latest picture handed over, and writes
// one movie frame per picture on a thread of its own through
// vucVideoFileRecorder into VIDEO_SENDER_FILE.
//
// Threads. The caller (the main thread's frame end, or a capture's streaming
// thread) calls SendFrame and IsFrameDue; the writing thread encodes. The
// picture handed over is copied under the sender's lock into the sender's
// copy, where it waits for the writing thread, which takes it (the two copies
// change places) and encodes it without the lock: a SendFrame never waits for
// an encode. A picture still waiting when the next comes is replaced by it
// (dropped): when the encoder is behind, pictures are dropped, never queued,
// and the frame before a dropped one lasts until the next one written.
// A sender that keeps every picture (SetKeepEveryPicture) makes SendFrame
// wait instead until the writing thread took the picture before, so each
// picture is written: the caller goes at the encoder's pace.
// The thread pauses and stops only between two frames; Close writes the
// picture waiting, then finishes the movie.
//
// Recorded time. IsFrameDue answers true at most once per frame period (a
// period after the last true answer). From each Start the movie has one slot
// per frame period of the sender's clock (the moments start, start + period,
// ...); a picture handed over after a true answer takes every slot whose
// moment has come since the picture before, and is written once, at the
// first of them, lasting until the next picture. A caller that asks at other
// moments than the periods' (a frame loop at 60 a second gives a picture
// every 50 ms at 25 a second) thus still gives a movie as long as the time
// recorded. Other pictures take one slot each.
//
// Failures. A recorder that fails (a full disk, an encoder error) stops the
// recording: later pictures are ignored, HasFailed and GetError report the
// failure, DescribeFailure says it for the user
// ("<file>: No space left on device; recording stopped, 11.7 s kept"), and
// the movie keeps its name and plays up to its last whole fragment (see
// vuVideoFileRecorder.h).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/Threads/vuThreadUtil.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoSender.h"

class vucVideoFileRecorder;

/// Shrinks a picture of three-byte pixels (sw x sh, rows of `sourceRowBytes`)
/// into dw x dh (rows of `destinationRowBytes`) with steps dx = sw / dw and
/// dy = sh / dh: each output pixel blends the source pixels between the
/// previous and the current sample position (x starts at 0.5 for a whole
/// step, else 0; the same vertically) with the fractions of the current
/// position; the last column and row copy pixels. -1, with nothing written,
/// when the output would be larger than the source in either direction or a
/// size is empty; 1 otherwise.
int ResampleFrame24(int sw, int sh, int dh, const uint8_t* source, int sourceRowBytes,
                    uint8_t* destination, int dw, int destinationRowBytes);

class vucVideoSenderFile : public vucVideoSender, private vucThreadUtil {
 public:
  vucVideoSenderFile();
  /// Closes the sender (finishing the movie).
  ~vucVideoSenderFile() override;

  /// Copies the configuration and opens the recorder on VIDEO_SENDER_FILE at
  /// VIDEO_SENDER_WIDTH x HEIGHT, RATE and BIT_RATE; false (logged) when it
  /// cannot. Once only.
  bool Init(const vucVideoSenderConfig& config) override;
  /// Active; the writing thread runs.
  void Start(int argument) override;
  /// Inactive: pictures are ignored, the file stays open.
  void Stop() override;
  /// Inactive; the thread writes what was handed over and ends; the movie is
  /// finished and the recorder deleted. Nothing when not initialised.
  void Close() override;
  /// Copies (or shrinks) the picture for the slots IsFrameDue found due,
  /// else for one, replacing a picture that still waits for the writing
  /// thread; nothing when inactive or after a failure. Pictures come in the
  /// frame layout of vuFrameConverter.h with a format of up to four bytes per
  /// pixel. Keeping every picture, it first waits until the picture before
  /// was taken.
  void SendFrame(const vusImageBuffer* image) override;
  /// True: no picture handed over is replaced by a later one before it is
  /// written (a capture's recording, whose source may wait); false (the
  /// default): a picture the encoder could not take in time is dropped.
  void SetKeepEveryPicture(bool keep);
  /// True when `offsetSeconds` from now is at least a frame period after the
  /// last true answer (which it becomes), active or not. Recording, it also
  /// counts the slots come since the last picture, for the next SendFrame.
  bool IsFrameDue(double offsetSeconds) override;
  /// The clock IsFrameDue and the slots are timed by, in seconds (the
  /// process's steady clock unless set); set before Start. Set after Init,
  /// the last true answer is taken to be now.
  void SetClock(std::function<double()> clock);
  bool HasFailed() const override;
  std::string GetError() const override;
  /// "<file>: <cause>; recording stopped, <s> s kept" after a failure while
  /// recording, "<file>: <cause>; recording not started" after a failed Init.
  std::string DescribeFailure() const override;

  /// Frames written into the movie so far.
  int GetFramesWritten() const;
  /// Pictures handed over and neither written nor dropped yet.
  int GetFramesPending() const;

 protected:
  void Run() override;

 private:
  /// One frame of the writing: takes the waiting picture and writes it at
  /// its slot (without the lock, held by `lock` before and after); false
  /// when there is nothing to write.
  bool WriteStep(std::unique_lock<std::mutex>& lock);
  bool HasWork() const;
  /// Under m_lock: keeps the recorder's failure for DescribeFailure.
  void KeepFailure(bool started);
  double Now() const;
  /// Now, under m_lock.
  double ClockNow() const;

  mutable std::mutex m_lock;  ///< the picture copy, the count, the recorder
  std::condition_variable m_handed;
  std::condition_variable m_taken;  ///< a frame was written, or the sender stops taking pictures
  bool m_waiting = false;     ///< m_frame holds a picture not yet taken
  int64_t m_waitingSlot = 0;  ///< its slot
  vusImageBuffer m_encoding;  ///< the writing thread's picture (taken from m_frame)
  int m_encodingDataSize = 0;
  bool m_encoderBusy = false;     ///< the writing thread writes without the lock
  bool m_keepEveryPicture = false;
  bool m_writing = false;     ///< the writing thread was let run (without one, Close writes)
  std::unique_ptr<vucVideoFileRecorder> m_recorder;
  vusImageBuffer m_frame;     ///< the sender's copy of the latest picture handed over
  int m_frameDataSize = 0;
  bool m_initialised = false;
  bool m_closing = false;     ///< Close asked the thread to write what is left and end
  bool m_failed = false;
  std::atomic<int> m_active{0};  ///< VIDEO_SENDER_ACTIVE, read by SendFrame's thread
  std::string m_error;
  std::string m_failure;  ///< DescribeFailure's line
  int m_written = 0;
  std::function<double()> m_clock;
  double m_slotOrigin = 0.0;   ///< clock seconds of slot 0 of the recorded time
  int64_t m_slotsFilled = 0;   ///< slots handed over since Init
  double m_lastAccepted = 0.0; ///< clock seconds of IsFrameDue's last true answer
  int64_t m_slotsDue = 0;      ///< slots the last IsFrameDue found come
  bool m_slotsStarted = false;
  double m_period = 0.04;       ///< seconds per frame
};
