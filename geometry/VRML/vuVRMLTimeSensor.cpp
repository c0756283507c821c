#include "geometry/VRML/vuVRMLTimeSensor.h"

#include <Inventor/VRMLnodes/SoVRMLMacros.h>
#include <Inventor/engines/SoSubNodeEngine.h>
#include <Inventor/fields/SoSFBool.h>
#include <Inventor/lists/SoFieldList.h>

#include <cstdlib>
#include <cstring>

#include "core/Base/vuRandom.h"
#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformAudioCapture.h"

namespace {

// Messages, on standard error.
constexpr char kTimeSourceSpeechNoMicrophone[] = "TimeSourceSpeech: no microphone (%s)\n";
constexpr char kTimeSourceSpeechMicrophoneDoesNotStart[] =
    "TimeSourceSpeech: the microphone does not start\n";

}  // namespace

SO_NODEENGINE_SOURCE(vucVRMLTimeSensor);

namespace {
const uint32_t kSampleRate = 11025;
const uint32_t kBytesPerSample = 2;
const double kSilentFraction = 0.01;

void* CreateEngineSensor() { return new vucVRMLTimeSensor; }

/// Sets every field of the type connected from the output.
template <class Field, class Value>
void Send(SoEngineOutput& output, const Value& value) {
  SoFieldList targets;
  const int count = output.getForwardConnections(targets);
  for (int i = 0; i < count; ++i) {
    SoField* f = targets[i];
    if (f->isOfType(Field::getClassTypeId())) static_cast<Field*>(f)->setValue(value);
  }
}
}  // namespace

void vucVRMLTimeSensor::initClass() {
  if (classTypeId != SoType::badType()) return;
  SO_NODEENGINE_INIT_CLASS(vucVRMLTimeSensor, SoVRMLTimeSensor, "VRMLTimeSensor");
  // The node-engine class macro leaves the outputs' parent list unset: without
  // it cycleTime, fraction_changed, isActive and time would not be found by name.
  parentoutputdata = SoVRMLTimeSensor::getOutputDataPtr();
  SoType::overrideType(SoVRMLTimeSensor::getClassTypeId(), &CreateEngineSensor);
}

vucVRMLTimeSensor::vucVRMLTimeSensor() {
  SO_NODEENGINE_CONSTRUCTOR(vucVRMLTimeSensor);
  SO_VRMLNODE_ADD_EXPOSED_FIELD(pauseTime, (0.0));
  SO_VRMLNODE_ADD_EXPOSED_FIELD(resumeTime, (0.0));
  SO_VRMLNODE_ADD_EXPOSED_FIELD(numLoops, (1.0f));
  SO_NODEENGINE_ADD_OUTPUT(isPaused, SoSFBool);
  SO_NODEENGINE_ADD_OUTPUT(elapsedTime, SoSFTime);
  // Stands in for a built-in node: written without a field declaration.
  isBuiltIn = TRUE;
}

vucVRMLTimeSensor::~vucVRMLTimeSensor() = default;

const char* vucVRMLTimeSensor::getFileFormatName() const { return "TimeSensor"; }

bool vucVRMLTimeSensor::IsSpeechSensor() const {
  return std::strcmp(getName().getString(), VU_VRML_SPEECH_SENSOR_NAME) == 0;
}

void vucVRMLTimeSensor::Initialize() {
  // Sent to the connected fields at once: the stock outputs write only while
  // the stock update evaluates the sensor.
  Send<SoSFTime>(cycleTime, SbTime(-1.0));
  Send<SoSFBool>(isActive, FALSE);
  if (!IsSpeechSensor()) return;
  // The speech sensor's fraction is its own: the clock-driven one is not sent.
  fraction_changed.enable(FALSE);
  // A capture that did not start is tried again at the next initialisation.
  StartMicrophoneCapture(100);
}

void vucVRMLTimeSensor::StartMicrophoneCapture(int milliseconds) {
  if (m_capturing) return;
  const float seconds = static_cast<float>(milliseconds) / 1000.0f;
  m_bufferBytes = seconds > 0.0f ? static_cast<uint32_t>(seconds * kSampleRate * kBytesPerSample * 1)
                                 : 0;
  m_buffer.reset(new uint8_t[m_bufferBytes + 1]());
  m_speaking = 0;
  m_capturing = 1;
  m_capture = std::make_unique<vucPlatformAudioCapture>();
  std::string error;
  const uint32_t samples = m_bufferBytes / kBytesPerSample;
  // The device keeps a few buffers of room; only the first full one is read.
  if (samples == 0 || !m_capture->Open(kSampleRate, samples * 4, &error)) {
    LogConsoleError(kTimeSourceSpeechNoMicrophone, error.c_str());
    m_capturing = 0;
  }
  if (m_capturing && !m_capture->Start()) {
    LogConsoleError(kTimeSourceSpeechMicrophoneDoesNotStart);
    m_capturing = 0;
  }
  if (!m_capturing) m_capture.reset();
}

void vucVRMLTimeSensor::PollMicrophone() {
  if (!m_capturing) return;
  const size_t samples = m_bufferBytes / kBytesPerSample;
  if (m_capture->Available() < samples) return;  // buffer still filling
  std::unique_ptr<int16_t[]> pcm(new int16_t[samples]);
  if (!m_capture->Read(pcm.get(), samples)) return;
  for (size_t i = 0; i < samples; ++i) {
    const uint16_t v = static_cast<uint16_t>(pcm[i]);
    m_buffer[2 * i] = static_cast<uint8_t>(v & 0xff);
    m_buffer[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  const int32_t loudness = MeasureLoudness(m_buffer.get(), m_bufferBytes);
  m_speaking = loudness > cycleInterval.getValue().getValue() ? 1 : 0;
  // One buffer at a time: what was captured while it waited to be read is
  // dropped, and the next buffer starts now.
  std::unique_ptr<int16_t[]> drop(new int16_t[1024]);
  for (size_t left = m_capture->Available(); left > 0; left = m_capture->Available()) {
    const size_t n = left < 1024 ? left : 1024;
    if (!m_capture->Read(drop.get(), n)) break;
  }
}

int32_t vucVRMLTimeSensor::MeasureLoudness(const uint8_t* buffer, uint32_t bytes) {
  if (!buffer || bytes < 51) return 0;
  const uint32_t examined = (bytes - 51) / 2 + 1;
  int32_t loudest = 0;
  for (uint32_t block = 0; 10 * block + 10 < examined; ++block) {
    int32_t sum = 0;
    for (uint32_t i = 10 * block; i < 10 * block + 10; ++i)
      sum += std::abs(static_cast<int32_t>(static_cast<int8_t>(buffer[2 * i + 1])));
    if (sum > loudest) loudest = sum;
  }
  return loudest;
}

double vucVRMLTimeSensor::ComputeSpeechFraction(double now) {
  const bool wasSpeaking = m_speaking != 0;
  PollMicrophone();
  double value = kSilentFraction;
  if (m_speaking) {
    if (!wasSpeaking) {
      const double r = vuRand() / 32767.0;
      m_rampAmplitude = 1.0;
      m_rampStart = now;
      m_rampDuration = (r * 0.9 + 0.1) / 2.5;
    }
    value = (now - m_rampStart) / m_rampDuration * m_rampAmplitude;
    if (value > m_rampAmplitude) {
      const double r = vuRand() / 32767.0;
      m_rampAmplitude = 0.7;
      m_rampStart = now;
      m_rampDuration = (r * 0.5 + 0.5) / 2.5;
      value = (now - m_rampStart) / m_rampDuration * m_rampAmplitude;
    }
  }
  if (value < kSilentFraction) value = kSilentFraction;
  m_mouthValue = value;
  return value;
}

bool vucVRMLTimeSensor::IsActiveAt(double now) const {
  if (!enabled.getValue()) return false;
  const double start = startTime.getValue().getValue();
  const double stop = stopTime.getValue().getValue();
  if (now < start) return false;
  const bool stopSet = stop > start;
  if (stopSet && now >= stop) return false;
  return loop.getValue() || now < start + cycleInterval.getValue().getValue();
}

void vucVRMLTimeSensor::SendSpeechFraction(double now) {
  const float value = static_cast<float>(ComputeSpeechFraction(now));
  SoFieldList targets;
  const int count = fraction_changed.getForwardConnections(targets);
  for (int i = 0; i < count; ++i) {
    SoField* f = targets[i];
    if (f->isOfType(SoSFFloat::getClassTypeId())) static_cast<SoSFFloat*>(f)->setValue(value);
  }
}

void vucVRMLTimeSensor::inputChanged(SoField* whichInput) {
  inherited::inputChanged(whichInput);
  if (!IsSpeechSensor()) return;
  // The stock update switches its outputs on and off as events are due; the
  // speech sensor's fraction stays its own.
  fraction_changed.enable(FALSE);
  SbName name;
  if (!getFieldName(whichInput, name) || name != "timeIn") return;
  const double now = static_cast<SoSFTime*>(whichInput)->getValue().getValue();
  if (IsActiveAt(now)) SendSpeechFraction(now);
}
