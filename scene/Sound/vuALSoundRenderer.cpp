/*
 * Keeps one OpenAL device, context, listener and effect slot, plus an owned list of sounds that a
 * background thread updates pass by pass. Init opens these and Shutdown takes them down; a
 * non-null m_context marks the renderer as ready, and CreateSound and the listener setters do
 * nothing without it. Changes to the list and loop passes exclude each other through m_busy. The
 * free functions at the end forward to whichever renderer SoundRendererInstance points at.
 */
#include "scene/Sound/vuALSoundRenderer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>

#include <chrono>

#include "core/Log/vuLog.h"
#include "scene/Sound/vuALSound.h"
#include "scene/Sound/vuEFX.h"

namespace {

const char kRendererName[] = "AL Sound Renderer";
const char kThreadName[] = "vuALSoundRenderer Process";
const char kSoundSourceName[] = ".\\Src\\vuALSoundRenderer";
const char kNoDevice[] = "OpenAL API could not initialize, sound will not work correctly";
const char kNoEFX[] = "OpenAL EFX extension not available. sounds effects are now disabled";

// A stream queues four buffers of a quarter second, so about 25 passes fit into the playing of one
// buffer, and the loop can stall for most of a second before a full queue runs dry.
const uint32_t kPassMilliseconds = 10;

void LogWarning(int line, const char* text) {
  if (LogLevelEnabled(vucLogLevel_Warning))
    LogPrint(g_LogManager, 0, vucLogLevel_Warning, line, kSoundSourceName, "%s", text);
}

}  // namespace

vucALSoundRenderer::vucALSoundRenderer(bool threadNamed) : m_threadNamed(threadNamed) { Init(); }

vucALSoundRenderer::~vucALSoundRenderer() {
  Shutdown();
  // Sounds added while not ready.
  std::lock_guard<std::mutex> guard(m_busy);
  m_sounds.clear();
}

const char* vucALSoundRenderer::GetName() const { return kRendererName; }

void vucALSoundRenderer::Init() {
  if (m_context) return;
  m_device = nullptr;
  m_effectSlot = 0;
  m_lastError = 0;
  m_eaxPresent = m_efxPresent = false;
  m_distanceModel = 0;
  for (int i = 0; i < 3; ++i) m_listenerPosition[i] = m_listenerVelocity[i] = 0.0;
  m_listenerGain = 1.0f;

  m_device = alcOpenDevice(nullptr);
  if (m_device) {
    m_context = alcCreateContext(m_device, nullptr);
    // A context that cannot be made current is destroyed and the device closed with it, so
    // m_context is never left set without a usable device behind it.
    if (m_context && !alcMakeContextCurrent(m_context)) {
      alcDestroyContext(m_context);
      m_context = nullptr;
    }
    if (!m_context) {
      alcCloseDevice(m_device);
      m_device = nullptr;
    }
  }
  if (!m_context) {
    LogWarning(144, kNoDevice);
    return;
  }
  m_eaxPresent = alIsExtensionPresent("EAX2.0") == AL_TRUE;
  // OpenAL holds an error until it is read. One left over from here would be taken for a failure
  // of the slot creation below and would zero m_effectSlot.
  alGetError();
  // Needs the context made current above, because the lookup takes its device from the current
  // context.
  m_efxPresent = EFXLoad();
  Start(m_threadNamed ? kThreadName : nullptr, nullptr);
  SetDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  if (m_efxPresent) {
    EFXFunctions()->GenAuxiliaryEffectSlots(1, &m_effectSlot);
    if (alGetError() != AL_NO_ERROR) m_effectSlot = 0;
  } else {
    LogWarning(174, kNoEFX);
  }
}

void vucALSoundRenderer::Shutdown() {
  if (!m_context) return;
  // The loop stops first: it may be waiting for the list at this moment.
  StopAndWait(nullptr);
  {
    // The sounds go while the context is current and EFXFunctions still answers, and before the
    // slot, since OpenAL refuses to delete a slot that a source still feeds.
    std::lock_guard<std::mutex> guard(m_busy);
    m_sounds.clear();
  }
  if (m_efxPresent && m_effectSlot)
    if (const vusEFXFunctions* efx = EFXFunctions()) efx->DeleteAuxiliaryEffectSlots(1, &m_effectSlot);
  m_effectSlot = 0;
  EFXRelease();
  m_efxPresent = false;
  // OpenAL wants this order: a context is released before it is destroyed, and a device does not
  // close while it still has contexts.
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(m_context);
  m_context = nullptr;
  alcCloseDevice(m_device);
  m_device = nullptr;
}

int vucALSoundRenderer::Process() {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  // Zero means no pass has started yet, so the first pass has nothing to measure against.
  if (m_lastPassStart != 0) {
    const int64_t gap = now - m_lastPassStart;
    int64_t longest = m_longestPassGap.load();
    // Raises the maximum without a lock while TakeLongestPassGap may reset it from another thread;
    // a failed exchange reloads `longest` and compares again. Passes starting at 0, 10 and 45 ms
    // give gaps of 10 and 35 ms, so 0.035 s is reported.
    while (gap > longest && !m_longestPassGap.compare_exchange_weak(longest, gap)) {
    }
  }
  m_lastPassStart = now;
  if (m_context) {
    // The guard ends with this block, before the sleep, so other threads can reach the list
    // between passes.
    std::lock_guard<std::mutex> guard(m_busy);
    for (const auto& sound : m_sounds) sound->Update();
  }
  vucThread::Sleep(kPassMilliseconds);
  return 0;
}

double vucALSoundRenderer::TakeLongestPassGap() {
  return static_cast<double>(m_longestPassGap.exchange(0)) * 1e-9;
}

// m_busy is not recursive: a thread holding this guard must not call the list operations, which
// would lock it a second time.
std::unique_lock<std::mutex> vucALSoundRenderer::LockSounds() {
  return std::unique_lock<std::mutex>(m_busy);
}

void vucALSoundRenderer::SetThreadPriority(int code) { SetPriority(code); }

// --- the list ------------------------------------------------------------------

vucALSound* vucALSoundRenderer::CreateSound(const std::string& name, const std::string& fileName,
                                            bool streaming) {
  if (!m_context) return nullptr;
  // Built before the lock is taken, so construction does not hold up the loop thread. The
  // constructor takes the file name first, the reverse of this method's order.
  auto sound = std::make_unique<vucALSound>(fileName, name, streaming);
  vucALSound* created = sound.get();
  std::lock_guard<std::mutex> guard(m_busy);
  m_sounds.push_back(std::move(sound));
  return created;
}

// Unlike CreateSound, accepts a sound while the renderer is not ready. The list becomes the owner;
// the returned pointer is valid until the sound is removed or destroyed.
vucALSound* vucALSoundRenderer::AddSound(std::unique_ptr<vucALSound> sound) {
  if (!sound) return nullptr;
  vucALSound* added = sound.get();
  std::lock_guard<std::mutex> guard(m_busy);
  m_sounds.push_back(std::move(sound));
  return added;
}

// Deletes the sound under the lock, so never in the middle of its Update. A pointer that is not in
// the list is ignored.
void vucALSoundRenderer::RemoveSound(vucSound* sound) {
  std::lock_guard<std::mutex> guard(m_busy);
  for (auto entry = m_sounds.begin(); entry != m_sounds.end(); ++entry) {
    if (entry->get() == sound) {
      m_sounds.erase(entry);
      return;
    }
  }
}

std::unique_ptr<vucSound> vucALSoundRenderer::DetachSound(vucSound* sound) {
  std::lock_guard<std::mutex> guard(m_busy);
  for (auto entry = m_sounds.begin(); entry != m_sounds.end(); ++entry) {
    if (entry->get() == sound) {
      // Releasing leaves a null entry until the erase; both happen under one lock, so the loop
      // never meets it.
      std::unique_ptr<vucSound> detached(entry->release());
      m_sounds.erase(entry);
      return detached;
    }
  }
  return nullptr;
}

int vucALSoundRenderer::DestroyAllSounds() {
  std::lock_guard<std::mutex> guard(m_busy);
  m_sounds.clear();
  return 0;
}

vucALSound* vucALSoundRenderer::GetSound(int index) {
  std::lock_guard<std::mutex> guard(m_busy);
  if (index < 0) return nullptr;
  // Walks the list counting down: index 2 passes two sounds and answers the third, and an index
  // past the end answers null.
  for (const auto& sound : m_sounds)
    if (index-- == 0) return sound.get();
  return nullptr;
}

int vucALSoundRenderer::GetSoundCount() {
  std::lock_guard<std::mutex> guard(m_busy);
  return static_cast<int>(m_sounds.size());
}

bool vucALSoundRenderer::IsCaptureAvailable() const {
  return alcIsExtensionPresent(m_device, "ALC_EXT_CAPTURE") == ALC_TRUE;
}

// --- listener and effects ------------------------------------------------------------

void vucALSoundRenderer::SetListenerPosition(double x, double y, double z) {
  if (!m_context) return;
  // The cached values stay double while OpenAL receives floats: 16777217 is kept as it is here but
  // arrives there as 16777216.
  m_listenerPosition[0] = x;
  m_listenerPosition[1] = y;
  m_listenerPosition[2] = z;
  alListener3f(AL_POSITION, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void vucALSoundRenderer::SetListenerVelocity(double x, double y, double z) {
  if (!m_context) return;
  m_listenerVelocity[0] = x;
  m_listenerVelocity[1] = y;
  m_listenerVelocity[2] = z;
  alListener3f(AL_VELOCITY, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void vucALSoundRenderer::SetListenerOrientation(const float forward[3], const float up[3]) {
  if (!m_context || !forward || !up) return;
  const ALfloat orientation[6] = {forward[0], forward[1], forward[2], up[0], up[1], up[2]};
  alListenerfv(AL_ORIENTATION, orientation);
}

void vucALSoundRenderer::SetListener(double px, double py, double pz, double vx, double vy,
                                     double vz, const float forward[3], const float up[3]) {
  if (!m_context) return;
  // With a null forward or up vector, position and velocity still change and the orientation stays
  // as it was.
  SetListenerPosition(px, py, pz);
  SetListenerVelocity(vx, vy, vz);
  SetListenerOrientation(forward, up);
}

void vucALSoundRenderer::SetListenerGain(float gain) {
  if (!m_context) return;
  m_listenerGain = gain;
  alListenerf(AL_GAIN, gain);
}

void vucALSoundRenderer::SetDistanceModel(int32_t model) {
  m_distanceModel = model;
  alDistanceModel(model);
}

void vucALSoundRenderer::SetReverbEffect(uint32_t effect) {
  const vusEFXFunctions* efx = EFXFunctions();
  if (!m_efxPresent || !efx || !m_effectSlot) return;
  // The slot copies the effect's parameters at this call, so an effect changed later must be sent
  // again. All sources feeding the slot share the last one sent.
  efx->AuxiliaryEffectSloti(m_effectSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
}

void vucALSoundRenderer::SetSourceReverbSend(uint32_t source) {
  if (!m_efxPresent || !m_effectSlot) return;
  // Routes the source's send 0 into the slot, unfiltered.
  alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_effectSlot), 0, AL_FILTER_NULL);
}

// --- the process-wide renderer ------------------------------------------------------

vucSoundRenderer* SoundRendererInstance = nullptr;

vucSound* SoundRendererCreateSound(const std::string& name, const std::string& fileName,
                                   bool streaming) {
  return SoundRendererInstance ? SoundRendererInstance->CreateSound(name, fileName, streaming)
                               : nullptr;
}

void SoundRendererRemoveSound(vucSound* sound) {
  if (SoundRendererInstance) SoundRendererInstance->RemoveSound(sound);
}

bool SoundRendererIsCaptureAvailable() {
  return SoundRendererInstance && SoundRendererInstance->IsCaptureAvailable();
}

void SoundRendererSetReverbEffect(uint32_t effect) {
  if (SoundRendererInstance) SoundRendererInstance->SetReverbEffect(effect);
}

void SoundRendererSetSourceReverbSend(uint32_t source) {
  if (SoundRendererInstance) SoundRendererInstance->SetSourceReverbSend(source);
}
