#pragma once
// Microphone capture through OpenAL's capture device: 16-bit signed mono PCM,
// polled (no callback). A test feed can stand in for the device: while one is
// installed, Open binds to it and reads the samples the test pushed.
//
// One capture object is used from one thread; the feed may be filled from any.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

/// Samples that captures read instead of a microphone's while installed.
class vucAudioCaptureFeed {
 public:
  void Push(const int16_t* samples, size_t count);
  /// Samples pushed and not yet read.
  size_t Pending() const;
  /// Moves up to count samples into out; returns how many.
  size_t Pop(int16_t* out, size_t count);

 private:
  mutable std::mutex m_lock;
  std::deque<int16_t> m_samples;
};

/// Installs the feed for captures opened from now on (null: real devices again).
/// The caller keeps the feed alive while captures bound to it exist.
void PlatformSetAudioCaptureFeed(vucAudioCaptureFeed* feed);

class vucPlatformAudioCapture {
 public:
  vucPlatformAudioCapture();
  ~vucPlatformAudioCapture();
  vucPlatformAudioCapture(const vucPlatformAudioCapture&) = delete;
  vucPlatformAudioCapture& operator=(const vucPlatformAudioCapture&) = delete;

  /// Opens the default capture device (or the installed feed) for 16-bit mono
  /// at sampleRate samples per second, holding up to bufferSamples. False with
  /// the reason in *error when no device opens.
  bool Open(uint32_t sampleRate, uint32_t bufferSamples, std::string* error = nullptr);
  bool Start();
  void Close();
  bool IsOpen() const;
  /// Samples captured and not yet read (0 when closed).
  size_t Available() const;
  /// Reads exactly count samples; false (nothing read) when fewer are available.
  bool Read(int16_t* out, size_t count);

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
