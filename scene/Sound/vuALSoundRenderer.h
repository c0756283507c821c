#pragma once
// The OpenAL sound renderer: device, context, listener, the EFX effect slot
// and the list of sounds, which its thread "vuALSoundRenderer Process" updates
// every 10 ms (streamed sounds refill there; unnamed where the program says).
//
// Threads: the owner's thread calls every operation; the loop thread walks the
// sound list. The list lock guards every change of the list and a whole pass
// of the loop; a sound's own lock is taken inside it, never the other way.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "core/System/vuThread.h"
#include "scene/Sound/vuALSound.h"
#include "scene/Sound/vuSoundRenderer.h"

struct ALCdevice_struct;

class vucALSoundRenderer : public vucSoundRenderer, public vucThreadLoop {
 public:
  /// Opens the default device (Init); a renderer without one is not ready.
  /// `threadNamed` false: the loop thread has no name.
  explicit vucALSoundRenderer(bool threadNamed = true);
  ~vucALSoundRenderer() override;

  const char* GetName() const override;
  vucALSound* CreateSound(const std::string& name, const std::string& fileName,
                          bool streaming) override;
  vucALSound* AddSound(std::unique_ptr<vucALSound> sound) override;
  void RemoveSound(vucSound* sound) override;
  int DestroyAllSounds() override;
  std::unique_ptr<vucSound> DetachSound(vucSound* sound) override;
  bool IsCaptureAvailable() const override;
  vucALSound* GetSound(int index) override;
  int GetSoundCount() override;
  void SetListenerPosition(double x, double y, double z) override;
  void SetListenerVelocity(double x, double y, double z) override;
  void SetListenerOrientation(const float forward[3], const float up[3]) override;
  void SetListener(double px, double py, double pz, double vx, double vy, double vz,
                   const float forward[3], const float up[3]) override;
  void SetListenerGain(float gain) override;
  void SetDistanceModel(int32_t model) override;
  void SetReverbEffect(uint32_t effect) override;
  void SetSourceReverbSend(uint32_t source) override;
  /// Opens the device and starts the loop thread; nothing when ready already.
  void Init() override;
  /// Stops the loop thread, deletes every sound, closes the device; nothing
  /// when not ready.
  void Shutdown() override;
  bool IsReady() const override { return m_context != nullptr; }
  ALCcontext_struct* GetContext() const override { return m_context; }

  /// One loop pass: every sound's Update, then a 10 ms sleep. 0.
  int Process() override;

  /// The longest time between the starts of two loop passes since the last
  /// call, in seconds: how long the loop thread was held (streams refill only
  /// in a pass). Resets the measure.
  double TakeLongestPassGap();

  /// Holds the sound list (and so the loop thread) while the guard lives.
  std::unique_lock<std::mutex> LockSounds();
  void SetThreadPriority(int code);

  int32_t GetDistanceModel() const { return m_distanceModel; }
  float GetListenerGain() const { return m_listenerGain; }
  const double* GetListenerPosition() const { return m_listenerPosition; }
  const double* GetListenerVelocity() const { return m_listenerVelocity; }
  bool IsEAXPresent() const { return m_eaxPresent; }
  bool IsEFXPresent() const { return m_efxPresent; }
  uint32_t GetEffectSlot() const { return m_effectSlot; }

 private:
  ALCdevice_struct* m_device = nullptr;
  ALCcontext_struct* m_context = nullptr;
  uint32_t m_effectSlot = 0;
  int32_t m_lastError = 0;
  bool m_eaxPresent = false;
  bool m_efxPresent = false;
  std::list<std::unique_ptr<vucALSound>> m_sounds;
  double m_listenerPosition[3] = {0, 0, 0};
  double m_listenerVelocity[3] = {0, 0, 0};
  int32_t m_distanceModel = 0;
  float m_listenerGain = 1.0f;
  std::mutex m_busy;  ///< guards m_sounds
  bool m_threadNamed;
  int64_t m_lastPassStart = 0;                ///< loop thread only, ns
  std::atomic<int64_t> m_longestPassGap{0};  ///< ns
};
