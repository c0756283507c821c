#pragma once
// The VRML TimeSensor of the engine, registered with Coin in place of the
// stock one so that every TimeSensor read from a file is one of these. It
// adds the fields pauseTime, resumeTime, numLoops and the events isPaused,
// elapsedTime (accepted in files and written back; nothing reads them). A
// sensor named "TimeSourceSpeech" is driven by the microphone: its fraction
// follows the loudness of the captured sound instead of the clock, and its
// cycleInterval is the loudness threshold.
//
// Coin objects are used from one thread (the one that updates the scene).

#include <Inventor/VRMLnodes/SoVRMLTimeSensor.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFTime.h>

#include <cstdint>
#include <memory>

class vucPlatformAudioCapture;

/// Name of the sensor driven by the microphone.
#define VU_VRML_SPEECH_SENSOR_NAME "TimeSourceSpeech"

class vucVRMLTimeSensor : public SoVRMLTimeSensor {
  typedef SoVRMLTimeSensor inherited;
  SO_NODEENGINE_HEADER(vucVRMLTimeSensor);

 public:
  /// Registers the class and puts it in place of SoVRMLTimeSensor (once;
  /// SoDB must be initialised).
  static void initClass();
  vucVRMLTimeSensor();

  SoSFTime pauseTime;
  SoSFTime resumeTime;
  SoSFFloat numLoops;
  SoEngineOutput isPaused;     // (SoSFBool)
  SoEngineOutput elapsedTime;  // (SoSFTime)

  /// Written as a TimeSensor, so that a saved scene reads back anywhere.
  const char* getFileFormatName() const override;

  /// Initialisation when the scene graph that holds the sensor is set up: the
  /// speech sensor starts the microphone with a 100 ms buffer unless it is
  /// already capturing.
  void Initialize();
  bool IsSpeechSensor() const;

  /// Starts the capture: 16-bit mono at 11025 Hz, one buffer of
  /// (milliseconds / 1000) x 22050 bytes. Nothing when already capturing; a
  /// device that does not open leaves the capturing flag clear.
  void StartMicrophoneCapture(int milliseconds);
  /// When a full buffer has been captured: measures it and sets the speaking
  /// flag (loudness above cycleInterval); otherwise changes nothing.
  void PollMicrophone();
  /// The loudness-driven fraction at time now (seconds): polls, then follows
  /// the mouth ramps; 0.01 in silence.
  double ComputeSpeechFraction(double now);

  bool IsCapturing() const { return m_capturing != 0; }
  bool IsSpeaking() const { return m_speaking != 0; }
  /// Last fraction sent by the speech sensor (0.01 before any).
  double GetSpeechFraction() const { return m_mouthValue; }

  /// Loudness of a 16-bit little-endian capture buffer: the largest sum of
  /// |high byte| over blocks of 10 samples among the first (bytes - 51) / 2 + 1,
  /// a block counting only when a further sample follows it.
  static int32_t MeasureLoudness(const uint8_t* buffer, uint32_t bytes);

 protected:
  ~vucVRMLTimeSensor() override;
  void inputChanged(SoField* whichInput) override;

 private:
  void SendSpeechFraction(double now);
  bool IsActiveAt(double now) const;

  uint8_t m_capturing = 0;
  uint8_t m_speaking = 0;
  std::unique_ptr<vucPlatformAudioCapture> m_capture;
  std::unique_ptr<uint8_t[]> m_buffer;
  uint32_t m_bufferBytes = 0;
  double m_mouthValue = 0.01;
  double m_rampStart = 0.0;
  double m_rampDuration = 1.0;
  double m_rampAmplitude = 0.0;
};
