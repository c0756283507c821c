#pragma once
// A sound on one OpenAL source. The whole file sits in one buffer, or it
// streams through four buffers of a quarter second that the renderer's thread
// refills (Update, every 10 ms). Files are RIFF WAV or Ogg Vorbis (any name
// containing ".ogg"). The sound can also play the microphone (capture mode).
// It carries one EFX effect, sent to the renderer's effect slot.
//
// Threads: the owner's thread drives the sound, the renderer's thread calls
// Update; every operation on the queue or the cached state holds the sound's
// recursive lock. Lock order: the renderer's sound list, then this lock.

#include <AL/efx-presets.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scene/Sound/vuSound.h"

class vucOggStream;
class vucWaveFile;
class vucPlatformAudioCapture;

class vucALSound : public vucSound {
 public:
  /// Streamed buffers queued at a time.
  static constexpr int StreamBufferCount = 4;
  /// Microphone monitoring: rate in Hz, samples per block, ring of the device.
  static constexpr int CaptureFrequency = 22050;
  static constexpr int CaptureBlockSamples = 1365;
  static constexpr int CaptureRingSamples = 4095;

  vucALSound(const std::string& fileName, const std::string& name, bool streaming);
  ~vucALSound() override;
  vucALSound(const vucALSound&) = delete;
  vucALSound& operator=(const vucALSound&) = delete;

  // vucSound
  bool Play() override { return PlayFrom(-1.0f); }
  bool Stop() override { return StopAt(-1.0f); }
  void Pause() override;
  bool IsPlaying() override;
  bool IsPaused() override;
  void SetGain(float gain) override;
  float GetGain() const override;
  void SetLoop(bool loop) override;
  bool GetLoop() const override;

  /// One pass of the renderer's thread: refills a playing stream, feeds a
  /// playing capture.
  virtual void Update();
  /// A sound that must read its file again (a WAV stream) opens the new one at
  /// its next Load; any other keeps what it loaded.
  virtual void SetFileName(const std::string& fileName);

  /// Reads the file (whole, or the first four streamed buffers); true when
  /// loaded already. Problems are logged and answered false.
  bool Load();
  /// Plays from a start offset in seconds (negative: from the beginning, or
  /// the stream's position); restarts a playing sound.
  bool PlayFrom(float startOffset);
  /// A negative time stops and rewinds; 0 or more leaves the sound playing.
  bool StopAt(float time);
  /// Frees what was loaded, loads again and resumes a playing sound.
  bool Reload();
  /// Load for WAV files only: false (logged) for an Ogg Vorbis file name.
  bool LoadWav();
  /// Opens the file with a new WAV loader and reads its layout (format,
  /// frequency, buffer size); false for an empty name or a file that is not a
  /// WAV of a supported layout. Loads no samples.
  bool OpenWav();

  // Source properties.
  void SetPitch(float pitch);
  void SetMinGain(float gain);
  void SetMaxGain(float gain);
  /// Degrees.
  void SetCone(float innerAngle, float outerAngle);
  void SetConeOuterGain(float gain);
  void SetReferenceDistance(float distance);
  void SetMaxDistance(float distance);
  void SetRolloffFactor(float factor);
  /// Ignored while the sound is not positioned.
  void SetPosition(double x, double y, double z);
  void SetVelocity(double x, double y, double z);
  void SetDirection(double x, double y, double z);
  /// False: the sound follows the listener at 0, 0, 0.
  void SetPositioned(bool positioned);
  /// Pitch, loop (whole-file sounds), gain, minimum and maximum gain again.
  void ApplyProperties();

  // Queries.
  int GetBufferFrequency(int index);
  int GetBufferBits(int index);
  int GetBufferChannels(int index);
  int GetProcessedCount();
  /// Reads the source state into the cached state and answers it.
  int32_t RefreshState();
  /// Reads the pending OpenAL error into the last error and answers it.
  int32_t ReadError();

  // Queue operations.
  bool BufferData(uint32_t buffer, const void* data, int length);
  void QueueBuffer(uint32_t buffer);
  uint32_t UnqueueBuffer();
  void DetachBuffers();
  void RequeueProcessed();
  bool ResumeIfQueued();

  // Seeking; true when no OpenAL error is pending at the end.
  bool SetSecondOffset(float seconds);
  /// Bytes of decoded audio for WAV and whole-file sounds, of the compressed
  /// file for an Ogg stream.
  bool SetOffset(int64_t bytes);
  bool Skip(float seconds);
  bool SkipBack(float seconds) { return Skip(-seconds); }

  // Effects; without EFX they do nothing and answer false.
  bool SetEffectType(int32_t type);
  bool SetReverbProperties(const EFXEAXREVERBPROPERTIES& properties);
  bool SetReverbPreset(const EFXEAXREVERBPROPERTIES& preset);
  /// "NULL", "REVERB", "CHORUS" ... selects a type; "REVERB_PRESET_<name>" a
  /// reverb preset too. True only for a preset; an unknown type changes nothing.
  bool SetEffectByName(const std::string& name);
  void ClearEffect();

  // Microphone monitoring.
  bool StartCapture();
  bool UpdateCapture();
  bool StopCapture();

  const std::string& GetName() const { return m_name; }
  const std::string& GetFileName() const { return m_fileName; }
  uint32_t GetSource() const { return m_source; }
  uint32_t GetEffect() const { return m_effect; }
  bool IsStreaming() const { return m_streaming; }
  bool IsLoaded() const;
  bool IsOgg() const { return m_ogg; }
  uint32_t GetBufferSize() const { return m_bufferSize; }
  int32_t GetFormat() const { return m_format; }
  int32_t GetFrequency() const { return m_frequency; }
  int32_t GetLastError() const { return m_lastError; }

 private:
  int32_t SourceState() const;
  bool LoadStream();
  bool LoadWhole();
  bool OpenWave(std::string* error);
  /// Decodes up to one buffer of the stream; bytes decoded, -1 on a read failure.
  int DecodeNext(char* block);
  void RewindStream();
  void FillBuffers();
  void Refill();
  void FreeStreams();

  std::string m_name;
  std::string m_fileName;
  uint32_t m_source = 0;
  std::vector<uint32_t> m_buffers;
  uint32_t m_effect = 0;
  bool m_streaming = false;
  bool m_loaded = false;
  bool m_finished = false;  ///< a stream that is not looping has run out
  bool m_refilling = false;  ///< Refill is restarting a stream that ran dry
  uint32_t m_bufferSize = 0;
  int m_bufferCount = StreamBufferCount;
  int m_queued = 0;
  int m_processed = 0;
  std::unique_ptr<vucWaveFile> m_wave;
  int32_t m_frequency = 0;
  int32_t m_format = 0;
  bool m_ogg = false;
  std::unique_ptr<vucOggStream> m_oggStream;
  std::unique_ptr<vucPlatformAudioCapture> m_capture;
  bool m_captureMode = false;
  int m_captureBlock = 0;
  /// Capture buffers heard and taken off the queue, waiting for samples.
  std::vector<uint32_t> m_spareBuffers;
  int32_t m_state;
  bool m_loop = false;
  float m_pitch = 1.0f, m_gain = 1.0f, m_minGain = 1.0f, m_maxGain = 1.0f;
  bool m_positioned = true;
  double m_position[3] = {0, 0, 0};
  double m_velocity[3] = {0, 0, 0};
  double m_direction[3] = {0, 0, 0};
  float m_referenceDistance = 0.0f;
  float m_rolloffFactor = 1.0f, m_coneOuterGain = 1.0f;
  int32_t m_lastError = 0;
  mutable std::recursive_mutex m_lock;
};

/// Effect-type names and the EFX type each selects, in list order.
struct vusEffectName {
  const char* name;
  int32_t type;
};
const vusEffectName* EffectTypeNames(int& count);
/// Reverb preset names ("REVERB_PRESET_HANGAR" ...), in list order.
const char* const* ReverbPresetNames(int& count);
