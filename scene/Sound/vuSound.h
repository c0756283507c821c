#pragma once
// A sound as the scene sees it: one playing file with gain and looping.
// Implementations are safe to drive from one thread while the sound
// renderer's thread updates them.

class vucSound {
 public:
  virtual ~vucSound() = default;
  /// Starts from the beginning, also when already playing; false when the
  /// sound cannot be loaded.
  virtual bool Play() = 0;
  virtual bool Stop() = 0;
  virtual void Pause() = 0;
  virtual bool IsPlaying() = 0;
  virtual bool IsPaused() = 0;
  virtual void SetGain(float gain) = 0;
  virtual float GetGain() const = 0;
  virtual void SetLoop(bool loop) = 0;
  virtual bool GetLoop() const = 0;
};
