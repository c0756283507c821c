#pragma once
// A movie file played on the movie decoder of the video library, paced by its
// own OGRE frame-time clock. A streaming thread decodes the slot that is due,
// turns it into the asked OGRE format (rows top first by default) and
// dispatches it; it runs from construction to destruction.
//
// With audio mode external, or mode on while the process-wide OpenAL renderer
// is ready, the file must have an audio stream of that index: an audio thread
// decodes it a little ahead of the pictures and dispatches it (audio events:
// 16-bit interleaved samples); mode on also plays it through the renderer. The audio follows the
// pictures' status, rate, looping and end, and starts over at the pictures'
// time when it drifts from them (rendering stalled or raced).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Base/vuPixelFormat.h"
#include "scene/OgreVideo/vuOgreVideoClock.h"
#include "scene/OgreVideo/vuOgreVideoSource.h"

class vucALQueueSound;
class vucMovieDecoder;
class vucOgreMovieAudio;

class vucOgreMovieSource : public vucOgreVideoSource {
 public:
  /// Opens the movie; throws vucOgreVideoException with the failing step.
  explicit vucOgreMovieSource(const vusOgreVideoSourceParams& params);
  ~vucOgreMovieSource() override;

  void setStatus(int32_t status) override;
  int32_t getStatus() override;
  void setRate(float rate) override;
  float getRate() override;
  uint32_t getWidth() const override { return m_width; }
  uint32_t getHeight() const override { return m_height; }
  int getFormat() const override { return m_format; }
  uint32_t getFlags() const override { return m_flags; }
  void frameStarted(double elapsedSeconds) override;

  vucOgreVideoClock& getClock() { return m_clock; }
  /// Next slot of the movie to show (its frame count at the end).
  int64_t getPosition();

  /// Audio read ahead of the pictures, in movie seconds.
  static constexpr double kAudioLead = 0.3;
  /// Distance between what is heard and the pictures' time at which the
  /// audio starts over at the pictures' time, in seconds.
  static constexpr double kAudioDrift = 0.25;

 private:
  enum class State { Stopped, Paused, Running };
  void Stream();
  /// Decodes the slot into the sample buffer (streaming thread).
  bool Decode(int64_t slot);
  void Anchor();
  void AudioStream();
  /// The pictures' time in movie seconds (state lock held).
  double MovieSecondsLocked();

  vucOgreVideoClock m_clock;
  std::unique_ptr<vucMovieDecoder> m_decoder;
  uint32_t m_width = 0, m_height = 0;
  int m_format = 0;
  vuePixelFormat m_code = vuePixelFormat_NONE;  // frame code the decoder converts to
  uint32_t m_pixelBytes = 4;                     // of a sample pixel
  bool m_flipHorizontal = false, m_flipVertical = false;
  double m_frameRate = 25.0;
  int64_t m_frameCount = 0;
  uint32_t m_flags = 0;
  uint32_t m_audioStream = 0;
  std::unique_ptr<vucOgreMovieAudio> m_audio;  // audio thread only, after construction
  std::unique_ptr<vucALQueueSound> m_sound;    // null unless audio mode on plays
  std::vector<uint8_t> m_block, m_sample;  // streaming thread only

  std::mutex m_stateLock;  // guards the fields below
  std::condition_variable m_wake;
  State m_state = State::Stopped;
  bool m_loop = false;
  float m_rate = 1.0f;
  int64_t m_position = 0;
  int64_t m_shown = -1;  // slot delivered while paused
  double m_anchorTime = 0.0;
  int64_t m_anchorSlot = 0;
  uint64_t m_generation = 0;  // bumped by every status, rate or position change
  bool m_quit = false;
  vucOgreVideoClock::Signal m_due;
  std::thread m_thread;
  std::thread m_audioThread;
};
