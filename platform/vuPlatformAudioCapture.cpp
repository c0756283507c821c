/*
 * Reads 16-bit mono samples from an OpenAL capture device or from an installed feed, behind one
 * polled interface. Open binds the object to whichever source is present at that moment, Start
 * makes its samples visible, and Read drains them after asking Available; Close puts the object
 * back in its unopened state. The feed pointer is atomic and the feed's queue has its own mutex,
 * so samples can arrive from another thread.
 */
#include "platform/vuPlatformAudioCapture.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<vucAudioCaptureFeed*> g_feed{nullptr};
}

void vucAudioCaptureFeed::Push(const int16_t* samples, size_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_samples.insert(m_samples.end(), samples, samples + count);
}

size_t vucAudioCaptureFeed::Pending() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_samples.size();
}

size_t vucAudioCaptureFeed::Pop(int16_t* out, size_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  const size_t n = std::min(count, m_samples.size());
  std::copy(m_samples.begin(), m_samples.begin() + n, out);
  m_samples.erase(m_samples.begin(), m_samples.begin() + n);
  return n;
}

void PlatformSetAudioCaptureFeed(vucAudioCaptureFeed* feed) { g_feed.store(feed); }

struct vucPlatformAudioCapture::Impl {
  ALCdevice* device = nullptr;
  vucAudioCaptureFeed* feed = nullptr;
  bool started = false;
};

vucPlatformAudioCapture::vucPlatformAudioCapture() : m_impl(std::make_unique<Impl>()) {}

vucPlatformAudioCapture::~vucPlatformAudioCapture() { Close(); }

bool vucPlatformAudioCapture::Open(uint32_t sampleRate, uint32_t bufferSamples,
                                   std::string* error) {
  Close();
  // An installed feed is taken before the format is checked, so sampleRate and bufferSamples have
  // no effect then, and 0 is accepted.
  if (vucAudioCaptureFeed* feed = g_feed.load()) {
    m_impl->feed = feed;
    return true;
  }
  if (sampleRate == 0 || bufferSamples == 0) {
    if (error) *error = "alcCaptureOpenDevice: empty format";
    return false;
  }
  m_impl->device = alcCaptureOpenDevice(nullptr, sampleRate, AL_FORMAT_MONO16,
                                        static_cast<ALCsizei>(bufferSamples));
  if (!m_impl->device) {
    if (error) *error = "alcCaptureOpenDevice: no capture device";
    return false;
  }
  return true;
}

bool vucPlatformAudioCapture::Start() {
  if (m_impl->feed) return m_impl->started = true;
  if (!m_impl->device) return false;
  // Clears an error left by an earlier call, so that the check below reports only on
  // alcCaptureStart.
  alcGetError(m_impl->device);
  alcCaptureStart(m_impl->device);
  m_impl->started = alcGetError(m_impl->device) == ALC_NO_ERROR;
  return m_impl->started;
}

void vucPlatformAudioCapture::Close() {
  if (m_impl->device) {
    if (m_impl->started) alcCaptureStop(m_impl->device);
    alcCaptureCloseDevice(m_impl->device);
  }
  m_impl->device = nullptr;
  m_impl->feed = nullptr;
  m_impl->started = false;
}

bool vucPlatformAudioCapture::IsOpen() const { return m_impl->device || m_impl->feed; }

size_t vucPlatformAudioCapture::Available() const {
  // Before Start even a feed with pushed samples reports 0, so Read fails for a positive count.
  if (!m_impl->started) return 0;
  if (m_impl->feed) return m_impl->feed->Pending();
  ALCint samples = 0;
  alcGetIntegerv(m_impl->device, ALC_CAPTURE_SAMPLES, 1, &samples);
  return samples > 0 ? static_cast<size_t>(samples) : 0;
}

bool vucPlatformAudioCapture::Read(int16_t* out, size_t count) {
  // All or nothing: with 300 samples waiting, a request for 480 returns false and the 300 stay
  // queued.
  if (!out || Available() < count) return false;
  if (m_impl->feed) return m_impl->feed->Pop(out, count) == count;
  alcCaptureSamples(m_impl->device, out, static_cast<ALCsizei>(count));
  return alcGetError(m_impl->device) == ALC_NO_ERROR;
}
