/*
 * Feeds samples from memory to one OpenAL source through a fixed set of buffers that move between
 * m_free and the source's queue. Queue fills a free buffer and hands it over;
 * UnqueueProcessedLocked brings played ones back and adds their frames to the running count.
 * m_queuedFrames mirrors the source's queue, so the two must change together.
 */
#include "scene/Sound/vuALQueueSound.h"

#include <AL/al.h>

#include "scene/Sound/vuALFormat.h"
#include "scene/Sound/vuSoundRenderer.h"

// m_source is set near the end, once the buffers exist and the source is configured. An early
// return therefore leaves it 0, which the other methods take as the sign to do nothing.
vucALQueueSound::vucALQueueSound(int channels, int rate) : m_channels(channels), m_rate(rate) {
  if (!SoundRendererInstance || !SoundRendererInstance->IsReady() || rate <= 0) return;
  m_format = ALFormatForLayout(channels, 16);
  if (m_format == 0) return;
  alGetError();
  ALuint source = 0;
  alGenSources(1, &source);
  if (alGetError() != AL_NO_ERROR) return;
  m_all.assign(BufferCount, 0);
  alGenBuffers(BufferCount, m_all.data());
  if (alGetError() != AL_NO_ERROR) {
    alDeleteSources(1, &source);
    m_all.clear();
    return;
  }
  // Plays as recorded: at the listener, unattenuated.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  m_source = source;
  m_free = m_all;
}

vucALQueueSound::~vucALQueueSound() {
  if (!m_source) return;
  alSourceStop(m_source);
  alSourcei(m_source, AL_BUFFER, 0);
  alDeleteSources(1, &m_source);
  alDeleteBuffers(static_cast<ALsizei>(m_all.size()), m_all.data());
}

// The caller must hold m_lock, which is not recursive. OpenAL unqueues in queue order, so the
// front of m_queuedFrames belongs to the buffer just returned.
void vucALQueueSound::UnqueueProcessedLocked() {
  ALint state = 0, processed = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed && !m_queuedFrames.empty(); ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(m_source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) break;
    m_playedFrames += static_cast<int64_t>(m_queuedFrames.front());
    m_queuedFrames.erase(m_queuedFrames.begin());
    m_free.push_back(buffer);
  }
  // A stopped source (it ran dry) counts every buffer queued to it as played,
  // new ones too: back to its initial state, so the next buffers are heard.
  if (state == AL_STOPPED) alSourceRewind(m_source);
}

int vucALQueueSound::Reclaim() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_source) return 0;
  UnqueueProcessedLocked();
  return static_cast<int>(m_free.size());
}

bool vucALQueueSound::Queue(const int16_t* samples, size_t frames) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_source || !samples || frames == 0) return false;
  UnqueueProcessedLocked();
  if (m_free.empty()) return false;
  // The buffer leaves m_free only after OpenAL has accepted it, so a refused upload keeps it for
  // the next call.
  const ALuint buffer = m_free.back();
  alGetError();
  alBufferData(buffer, m_format, samples,
               static_cast<ALsizei>(frames * static_cast<size_t>(m_channels) * sizeof(int16_t)),
               m_rate);
  alSourceQueueBuffers(m_source, 1, &buffer);
  if (alGetError() != AL_NO_ERROR) return false;
  m_free.pop_back();
  m_queuedFrames.push_back(frames);
  return true;
}

int vucALQueueSound::Pending() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_source) return 0;
  ALint queued = 0, processed = 0;
  alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
  // Played buffers not yet taken back count in both numbers: 6 queued with 2 processed leaves 4
  // pending.
  return queued - processed;
}

bool vucALQueueSound::Play() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_source || m_queuedFrames.empty()) return false;
  ALint state = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING) alSourcePlay(m_source);
  return true;
}

void vucALQueueSound::Pause() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_source) alSourcePause(m_source);
}

void vucALQueueSound::Stop() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_source) return;
  alSourceStop(m_source);
  // A stopped source counts every queued buffer as processed.
  alSourcei(m_source, AL_BUFFER, 0);
  alSourceRewind(m_source);
  m_queuedFrames.clear();
  // Detaching released the whole queue, so all buffers are free again, heard or not.
  m_free = m_all;
  m_playedFrames = 0;
}

bool vucALQueueSound::IsPlaying() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_source) return false;
  ALint state = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void vucALQueueSound::SetPitch(float pitch) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_source) alSourcef(m_source, AL_PITCH, pitch);
}

int64_t vucALQueueSound::PlayedFrames() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_source) return 0;
  UnqueueProcessedLocked();
  ALint offset = 0;  // frames into the buffer playing now
  alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
  // After unqueueing, the offset counts from the oldest buffer left. Two buffers of 1024 frames
  // taken back and an offset of 300 give 2348.
  return m_playedFrames + (m_queuedFrames.empty() ? 0 : offset);
}
