#pragma once
// The sound renderer interface, the process-wide renderer and the functions
// through which the scene creates and removes its sounds.

#include <cstdint>
#include <memory>
#include <string>

class vucSound;
class vucALSound;
struct ALCcontext_struct;

class vucSoundRenderer {
 public:
  virtual ~vucSoundRenderer() = default;
  virtual const char* GetName() const = 0;
  /// A new sound owned by the renderer (file not read yet); null when not ready.
  virtual vucSound* CreateSound(const std::string& name, const std::string& fileName,
                                bool streaming) = 0;
  /// Takes a sound over and returns it; null (nothing added) for no sound.
  virtual vucSound* AddSound(std::unique_ptr<vucALSound> sound) = 0;
  /// Deletes a sound of the renderer; the pointer is dead afterwards.
  virtual void RemoveSound(vucSound* sound) = 0;
  /// 0.
  virtual int DestroyAllSounds() = 0;
  /// Hands a sound back to the caller; null when the renderer does not hold it.
  virtual std::unique_ptr<vucSound> DetachSound(vucSound* sound) = 0;
  virtual bool IsCaptureAvailable() const = 0;
  /// The sound at an index of the list; null out of range.
  virtual vucSound* GetSound(int index) = 0;
  virtual int GetSoundCount() = 0;
  virtual void SetListenerPosition(double x, double y, double z) = 0;
  virtual void SetListenerVelocity(double x, double y, double z) = 0;
  /// Forward vector, then up vector.
  virtual void SetListenerOrientation(const float forward[3], const float up[3]) = 0;
  virtual void SetListener(double px, double py, double pz, double vx, double vy, double vz,
                           const float forward[3], const float up[3]) = 0;
  virtual void SetListenerGain(float gain) = 0;
  /// An OpenAL distance model.
  virtual void SetDistanceModel(int32_t model) = 0;
  /// Loads an EFX effect into the renderer's effect slot.
  virtual void SetReverbEffect(uint32_t effect) = 0;
  /// Routes an OpenAL source's first auxiliary send to the effect slot.
  virtual void SetSourceReverbSend(uint32_t source) = 0;
  virtual void Init() = 0;
  virtual void Shutdown() = 0;
  virtual bool IsReady() const = 0;
  virtual ALCcontext_struct* GetContext() const = 0;
};

/// The process-wide renderer, set by the application after creating it and
/// cleared before deleting it; null when there is none.
extern vucSoundRenderer* SoundRendererInstance;

// Forward to SoundRendererInstance; without one they do nothing and answer
// null or false.
vucSound* SoundRendererCreateSound(const std::string& name, const std::string& fileName,
                                   bool streaming);
void SoundRendererRemoveSound(vucSound* sound);
bool SoundRendererIsCaptureAvailable();
void SoundRendererSetReverbEffect(uint32_t effect);
void SoundRendererSetSourceReverbSend(uint32_t source);
