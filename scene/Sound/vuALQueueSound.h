#pragma once
// A sound fed with samples from memory rather than a file (the audio track
// of a movie texture): one OpenAL source of the process-wide renderer and a
// ring of buffers that the feeder refills as the source plays them.
//
// Threads: a feeding thread queues and reclaims, the owner's thread may
// pause, stop and query at the same time; every operation holds the sound's
// lock. OpenAL calls go to the renderer's context, current process-wide.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class vucALQueueSound {
 public:
  static constexpr int BufferCount = 8;

  /// Interleaved 16-bit samples of 1 or 2 channels at rate Hz. Without a ready
  /// renderer, or for another layout, the sound is not valid and plays nothing.
  vucALQueueSound(int channels, int rate);
  ~vucALQueueSound();
  vucALQueueSound(const vucALQueueSound&) = delete;
  vucALQueueSound& operator=(const vucALQueueSound&) = delete;

  bool IsValid() const { return m_source != 0; }
  /// Takes back the buffers the source has played; the number now free.
  int Reclaim();
  /// Queues `frames` sample frames in one free buffer; false when none is
  /// free (Reclaim first) or the sound is not valid.
  bool Queue(const int16_t* samples, size_t frames);
  /// Buffers queued and not yet played.
  int Pending();
  /// Starts or resumes the source when it has something queued (also after
  /// it ran dry); false otherwise.
  bool Play();
  void Pause();
  /// Stops and drops every queued buffer; the played count starts again at 0.
  void Stop();
  bool IsPlaying();
  void SetPitch(float pitch);
  /// Sample frames the source has played since construction or Stop.
  int64_t PlayedFrames();

 private:
  void UnqueueProcessedLocked();

  std::mutex m_lock;
  uint32_t m_source = 0;
  int32_t m_format = 0;
  int m_channels = 0;
  int m_rate = 0;
  std::vector<uint32_t> m_free;
  std::vector<uint32_t> m_all;
  std::vector<size_t> m_queuedFrames;  ///< frames of each queued buffer, oldest first
  int64_t m_playedFrames = 0;          ///< frames of buffers played and unqueued
};
