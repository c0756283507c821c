/*
 * Plays a sound through one OpenAL source that is fed in one of three ways: a whole file in one
 * buffer, a file streamed through a queue of buffers, or blocks from the microphone. Load chooses
 * between the first two, StartCapture sets up the third, and Update must be called repeatedly to
 * refill the queue of a playing stream or capture. m_state caches the source state and may lag
 * behind it on purpose, which is how Update notices a stream that stopped by itself. m_lock is
 * recursive because methods holding it call each other.
 */
#include "scene/Sound/vuALSound.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformAudioCapture.h"
#include "scene/Sound/vuALFormat.h"
#include "scene/Sound/vuEFX.h"
#include "scene/Sound/vuOggStream.h"
#include "scene/Sound/vuSoundRenderer.h"
#include "scene/Sound/vuWaveFile.h"

namespace {

// Causes beside the failures, on standard error only.
const char kCannotLoad[] = "vucALSound '%s': cannot load '%s': %s\n";
const char kNoFileName[] = "no file name";
const char kNotOgg[] = "not an Ogg Vorbis file with 1, 2, 4 or 6 channels";
const char kUnsupportedLayout[] = "unsupported channel layout";
const char kNoSamples[] = "OpenAL refused the samples";
const char kNotWav[] = "not a WAV file";
const char kReverbFailed[] = "Failed to set Reverb Parameters\n";
const char kCaptureFailed[] = "vucALSound '%s': microphone capture failed: %s\n";
const char kCaptureStalled[] = "the capture device delivers no samples";

// Longest wait for one block of microphone samples while capture starts.
const uint32_t kCaptureWaitMilliseconds = 2000;

// SetEffectByName looks names up here. REVERB stands for the EAX reverb, the type whose parameters
// SetReverbProperties sets.
const vusEffectName kEffectTypes[] = {
    {"NULL", AL_EFFECT_NULL},
    {"REVERB", AL_EFFECT_EAXREVERB},
    {"CHORUS", AL_EFFECT_CHORUS},
    {"DISTORTION", AL_EFFECT_DISTORTION},
    {"ECHO", AL_EFFECT_ECHO},
    {"FLANGER", AL_EFFECT_FLANGER},
    {"FREQUENCY_SHIFTER", AL_EFFECT_FREQUENCY_SHIFTER},
    {"VOCAL_MORPHER", AL_EFFECT_VOCAL_MORPHER},
    {"PITCH_SHIFTER", AL_EFFECT_PITCH_SHIFTER},
    {"RING_MODULATOR", AL_EFFECT_RING_MODULATOR},
    {"AUTOWAH", AL_EFFECT_AUTOWAH},
    {"COMPRESSOR", AL_EFFECT_COMPRESSOR},
    {"EQUALIZER", AL_EFFECT_EQUALIZER},
};

// Parallel to kReverbPresets: the index of a name selects the preset. The assertion below compares
// the lengths alone, so a new entry must go to the same place in both tables.
const char* const kReverbPresetNames[] = {
    "REVERB_PRESET_BATHROOM",         "REVERB_PRESET_LIVINGROOM",
    "REVERB_PRESET_CONCERTHALL",      "REVERB_PRESET_HANGAR",
    "REVERB_PRESET_FOREST",           "REVERB_PRESET_SPORT_SQUASHCOURT",
    "REVERB_PRESET_SPORT_GYMNASIUM",  "REVERB_PRESET_OUTDOORS_VALLEY",
    "REVERB_PRESET_CHAPEL",
};
const EFXEAXREVERBPROPERTIES kReverbPresets[] = {
    EFX_REVERB_PRESET_BATHROOM,        EFX_REVERB_PRESET_LIVINGROOM,
    EFX_REVERB_PRESET_CONCERTHALL,     EFX_REVERB_PRESET_HANGAR,
    EFX_REVERB_PRESET_FOREST,          EFX_REVERB_PRESET_SPORT_SQUASHCOURT,
    EFX_REVERB_PRESET_SPORT_GYMNASIUM, EFX_REVERB_PRESET_OUTDOORS_VALLEY,
    EFX_REVERB_PRESET_CHAPEL,
};
static_assert(sizeof(kReverbPresetNames) / sizeof(kReverbPresetNames[0]) ==
                  sizeof(kReverbPresets) / sizeof(kReverbPresets[0]),
              "one preset per name");

// Case matters: a name ending in ".OGG" is opened as a WAV file.
bool IsOggName(const std::string& fileName) { return fileName.find(".ogg") != std::string::npos; }

void LogLoadFailure(const std::string& name, const std::string& fileName, const std::string& why) {
  LogConsoleError(kCannotLoad, name.c_str(), fileName.c_str(), why.c_str());
}

}  // namespace

const vusEffectName* EffectTypeNames(int& count) {
  count = static_cast<int>(sizeof(kEffectTypes) / sizeof(kEffectTypes[0]));
  return kEffectTypes;
}

const char* const* ReverbPresetNames(int& count) {
  count = static_cast<int>(sizeof(kReverbPresetNames) / sizeof(kReverbPresetNames[0]));
  return kReverbPresetNames;
}

// --- life ----------------------------------------------------------------------

vucALSound::vucALSound(const std::string& fileName, const std::string& name, bool streaming)
    : m_name(name), m_fileName(fileName), m_streaming(streaming), m_state(AL_STOPPED) {
  // Clears an error left by earlier calls, so that the check below speaks for alGenSources alone.
  alGetError();
  alGenSources(1, &m_source);
  if (alGetError() != AL_NO_ERROR) m_source = 0;
  if (IsOggName(fileName)) {
    m_oggStream = std::make_unique<vucOggStream>();
    m_ogg = true;
  }
  // Without the EFX extension, or when the device refuses the reverb type, m_effect ends as 0 and
  // the effect methods return without doing anything.
  if (const vusEFXFunctions* efx = EFXFunctions()) {
    alGetError();
    efx->GenEffects(1, &m_effect);
    if (alGetError() == AL_NO_ERROR) efx->Effecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    if (alGetError() != AL_NO_ERROR) {
      if (m_effect) efx->DeleteEffects(1, &m_effect);
      m_effect = 0;
    }
  }
}

// The order matters: OpenAL refuses to delete a buffer that a source still holds, so the source is
// stopped, emptied and deleted before the buffers go.
vucALSound::~vucALSound() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_capture) m_capture->Close();
  if (m_source) {
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
  }
  if (!m_buffers.empty()) alDeleteBuffers(static_cast<ALsizei>(m_buffers.size()), m_buffers.data());
  if (m_effect)
    if (const vusEFXFunctions* efx = EFXFunctions()) efx->DeleteEffects(1, &m_effect);
}

// Drops the readers but not the queued audio. The next load creates the one it needs again, the
// Ogg reader in Load and the WAV reader in OpenWave.
void vucALSound::FreeStreams() {
  m_wave.reset();
  m_oggStream.reset();
}

bool vucALSound::IsLoaded() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_loaded;
}

// --- loading -------------------------------------------------------------------

bool vucALSound::Load() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A second call leaves the queue and the position alone. Reload has to clear m_loaded first to
  // get past this.
  if (m_loaded) return true;
  // A microphone sound has no file to load; StartCapture fills its queue and sets m_loaded itself.
  if (m_captureMode) return false;
  // The reader is missing here after FreeStreams, or when the Ogg name was given after
  // construction.
  if (!m_fileName.empty() && !m_oggStream && IsOggName(m_fileName)) {
    m_oggStream = std::make_unique<vucOggStream>();
    m_ogg = true;
  }
  if (m_fileName.empty()) {
    LogLoadFailure(m_name, m_fileName, kNoFileName);
    return false;
  }
  return m_streaming ? LoadStream() : LoadWhole();
}

bool vucALSound::LoadWav() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_fileName.empty() && IsOggName(m_fileName)) {
    LogLoadFailure(m_name, m_fileName, kNotWav);
    return false;
  }
  return Load();
}

// Opens the file and sets the format fields without filling buffers or setting m_loaded; a later
// Load still has to do that.
bool vucALSound::OpenWav() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_fileName.empty()) return false;
  m_wave = std::make_unique<vucWaveFile>();
  std::string error;
  if (OpenWave(&error)) return true;
  LogLoadFailure(m_name, m_fileName, error);
  m_wave.reset();
  return false;
}

bool vucALSound::OpenWave(std::string* error) {
  if (!m_wave) m_wave = std::make_unique<vucWaveFile>();
  if (!m_wave->Open(m_fileName, error)) return false;
  const vusWaveFormat& format = m_wave->GetFormat();
  m_format = ALFormatForLayout(format.channels, format.bitsPerSample);
  // 16-bit stereo at 44100 Hz has 176400 bytes per second and frames of 4 bytes, so one block is
  // 44100 bytes.
  m_bufferSize = QuarterSecondBytes(format.averageBytesPerSecond, format.blockAlign);
  m_frequency = static_cast<int32_t>(format.samplesPerSecond);
  // A block size of 0 would make each read of the stream come back empty, so such a file is
  // refused along with layouts that have no OpenAL format.
  if (m_format == 0 || m_bufferSize == 0) {
    m_wave->Close();
    if (error) *error = kUnsupportedLayout;
    return false;
  }
  return m_wave->SetDataPosition(0);
}

// Load holds m_lock when it calls this. The buffers are generated once and reused by later loads,
// whichever file they held before.
bool vucALSound::LoadStream() {
  if (m_buffers.empty()) {
    m_buffers.assign(StreamBufferCount, 0);
    alGenBuffers(StreamBufferCount, m_buffers.data());
    m_bufferCount = StreamBufferCount;
  }
  // A sound given a new file may still hold the old file's queue.
  alSourceStop(m_source);
  // Must follow the stop, because OpenAL does not let the buffers of a playing source be detached.
  DetachBuffers();
  std::string error;
  if (m_ogg) {
    if (!m_oggStream->Open(m_fileName, m_frequency, m_bufferSize, m_format)) {
      LogLoadFailure(m_name, m_fileName, kNotOgg);
      return false;
    }
  } else if (!OpenWave(&error)) {
    LogLoadFailure(m_name, m_fileName, error);
    return false;
  }
  m_processed = 0;
  m_queued = 0;
  FillBuffers();
  return true;
}

bool vucALSound::LoadWhole() {
  if (m_buffers.empty()) {
    m_buffers.assign(1, 0);
    alGenBuffers(1, m_buffers.data());
  }
  m_bufferCount = 1;
  const ALuint buffer = m_buffers[0];
  bool loaded = false;
  // Starts as the text for a refused upload; the other failures below replace it with their own
  // cause.
  std::string error = kNoSamples;
  if (m_ogg) {
    loaded = m_oggStream->LoadToBuffer(m_fileName, buffer);
    if (!loaded) error = kNotOgg;
  } else {
    // A local reader is enough, since the samples are copied in one go and m_wave serves streaming
    // only.
    vucWaveFile wave;
    std::vector<uint8_t> samples;
    if (!wave.Open(m_fileName, &error) || !wave.ReadAll(samples, &error)) {
      loaded = false;
    } else {
      const vusWaveFormat& format = wave.GetFormat();
      m_format = ALFormatForLayout(format.channels, format.bitsPerSample);
      m_frequency = static_cast<int32_t>(format.samplesPerSecond);
      if (m_format == 0) {
        error = kUnsupportedLayout;
      } else {
        alGetError();
        alBufferData(buffer, m_format, samples.data(), static_cast<ALsizei>(samples.size()),
                     m_frequency);
        loaded = alGetError() == AL_NO_ERROR;
      }
    }
  }
  if (!loaded) {
    LogLoadFailure(m_name, m_fileName, error);
    return false;
  }
  // The buffer is attached directly rather than queued, so the source itself can loop it and seek
  // in it, which SetLoop and SetSecondOffset rely on.
  alSourcei(m_source, AL_BUFFER, static_cast<ALint>(buffer));
  m_loaded = true;
  return true;
}

// Loads the file again and, if the sound was playing, starts it anew. The buffers are detached
// first because OpenAL refuses new data for a buffer that a source holds.
bool vucALSound::Reload() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const bool wasPlaying = RefreshState() == AL_PLAYING;
  if (wasPlaying) alSourceStop(m_source);
  DetachBuffers();
  FreeStreams();
  m_loaded = false;
  const bool loaded = Load();
  if (loaded && wasPlaying) Play();
  return loaded;
}

void vucALSound::SetFileName(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // With the old WAV reader gone, m_loaded must be false too, so that the next play loads the new
  // file.
  if (m_wave) {
    m_wave.reset();
    m_loaded = false;
  }
  m_fileName = fileName;
}

// --- streaming -----------------------------------------------------------------

int vucALSound::DecodeNext(char* block) {
  // The block must have room for m_bufferSize bytes. The result is the number of bytes decoded, or
  // -1 without a reader; Refill takes 0 or less as the end of the file.
  if (m_ogg) return m_oggStream ? m_oggStream->Read(block, static_cast<int>(m_bufferSize)) : -1;
  if (!m_wave) return -1;
  return static_cast<int>(m_wave->Read(block, m_bufferSize));
}

// Moves the reader only. Blocks already queued still play, which lets Refill loop without a gap.
void vucALSound::RewindStream() {
  if (m_ogg && m_oggStream) m_oggStream->SeekRaw(0);
  if (!m_ogg && m_wave) m_wave->SetDataPosition(0);
  m_finished = false;
}

// The queue must be empty when this is called, since it writes and queues the buffers from
// scratch; callers detach them first. It walks m_buffers, so buffers that Refill left out at the
// end of the file come back into use.
void vucALSound::FillBuffers() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::vector<char> block(m_bufferSize);
  for (ALuint buffer : m_buffers) {
    alGetError();
    const int bytes = DecodeNext(block.data());
    // A negative result leaves this buffer out of the queue. Unlike in Refill, 0 bytes still queue
    // it, empty.
    if (bytes < 0) continue;
    alBufferData(buffer, m_format, block.data(), bytes, m_frequency);
    QueueBuffer(buffer);
  }
  m_finished = false;
  m_loaded = true;
}

// Takes back the buffers already heard and queues them again with the next blocks of the file. At
// the end of a file that does not loop, the buffer stays off the queue, so the source plays out
// what is left and then stops.
void vucALSound::Refill() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const int processed = GetProcessedCount();
  std::vector<char> block;
  if (processed > 0) block.resize(m_bufferSize);
  for (int i = 0; i < processed; ++i) {
    const ALuint buffer = UnqueueBuffer();
    int bytes = DecodeNext(block.data());
    // The end of a looping file: one rewind and one more read. If that gives nothing either, the
    // buffer is dropped and m_finished stays false.
    if (bytes <= 0 && m_loop) {
      RewindStream();
      bytes = DecodeNext(block.data());
    }
    if (bytes > 0) {
      alBufferData(buffer, m_format, block.data(), bytes, m_frequency);
      QueueBuffer(buffer);
    } else if (!m_loop) {
      m_finished = true;
    }
  }
  // A stopped source means one of two things: the file has ended and the last block was heard, or
  // the blocks came too late. m_finished tells them apart.
  if (RefreshState() == AL_STOPPED) {
    if (m_finished) {
      SetSecondOffset(0.0f);  // rewound and refilled, ready for the next play
    } else {
      // The queue ran dry before this pass refilled it. Play must not come
      // back here: a looping stream with nothing to give would never return.
      m_refilling = true;
      Play();
      m_refilling = false;
    }
  }
}

void vucALSound::Update() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Tests the cached state, not the source: a stream that has just run out is stopped in OpenAL
  // but still marked as playing here, and Refill must see it once more.
  if (m_state != AL_PLAYING) return;
  if (m_captureMode)
    UpdateCapture();
  else if (m_streaming)
    Refill();
}

// --- playback ------------------------------------------------------------------

bool vucALSound::PlayFrom(float startOffset) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_loaded && !Load()) return false;
  // A stream that ran out since the last pass of the loop is dealt with first
  // (rewound when finished), so that playing starts from the beginning.
  if (m_streaming && !m_captureMode && !m_refilling && m_state == AL_PLAYING &&
      SourceState() == AL_STOPPED)
    Refill();
  // A playing sound starts over, while a paused one skips the stop and goes on where it was,
  // unless an offset of 0 or more is given.
  if (RefreshState() == AL_PLAYING) Stop();
  if (startOffset >= 0.0f) SetSecondOffset(startOffset);
  alSourcePlay(m_source);
  ReadError();
  // Marks the sound for Update, which ignores any other state.
  m_state = AL_PLAYING;
  return true;
}

bool vucALSound::StopAt(float time) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Read before the stop, since afterwards a sound that was playing and one that was idle look the
  // same.
  const ALint state = RefreshState();
  const bool active = state == AL_PLAYING || state == AL_PAUSED;
  if (time >= 0.0f) return true;
  alSourceStop(m_source);
  RefreshState();
  ReadError();
  // An active stream is rewound and refilled right away, so the next play starts at the beginning
  // with its queue ready. An idle one has not moved, so its queue is left as it is.
  if (active && m_streaming && m_loaded) {
    DetachBuffers();
    RewindStream();
    FillBuffers();
  }
  return true;
}

void vucALSound::Pause() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // The cache still says playing after this. For a stream, the next Update refills once more,
  // reads the paused state, and then later updates do nothing until playing resumes.
  if (RefreshState() == AL_PLAYING) alSourcePause(m_source);
}

// These leave the cached state alone: it tells the loop that a stream which
// has just stopped still needs its end dealt with.
bool vucALSound::IsPlaying() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return SourceState() == AL_PLAYING;
}

bool vucALSound::IsPaused() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return SourceState() == AL_PAUSED;
}

void vucALSound::SetGain(float gain) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // The stored value is what GetGain returns and what ApplyProperties sends to the source again.
  m_gain = gain;
  alSourcef(m_source, AL_GAIN, gain);
}

float vucALSound::GetGain() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_gain;
}

void vucALSound::SetLoop(bool loop) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Refill looks at this flag when it reaches the end of the file, so a change during playback
  // takes effect there.
  m_loop = loop;
  // A stream loops by rewinding its file, never through the source.
  if (!m_streaming) alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

bool vucALSound::GetLoop() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_loop;
}

// --- properties ----------------------------------------------------------------

void vucALSound::SetPitch(float pitch) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_pitch = pitch;
  alSourcef(m_source, AL_PITCH, pitch);
}

void vucALSound::SetMinGain(float gain) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_minGain = gain;
  alSourcef(m_source, AL_MIN_GAIN, gain);
}

void vucALSound::SetMaxGain(float gain) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_maxGain = gain;
  alSourcef(m_source, AL_MAX_GAIN, gain);
}

// The angles go to the source without a copy being kept, so ApplyProperties does not send them
// again.
void vucALSound::SetCone(float innerAngle, float outerAngle) {
  alSourcef(m_source, AL_CONE_INNER_ANGLE, innerAngle);
  alSourcef(m_source, AL_CONE_OUTER_ANGLE, outerAngle);
}

void vucALSound::SetConeOuterGain(float gain) {
  m_coneOuterGain = gain;
  alSourcef(m_source, AL_CONE_OUTER_GAIN, gain);
}

void vucALSound::SetReferenceDistance(float distance) {
  m_referenceDistance = distance;
  alSourcef(m_source, AL_REFERENCE_DISTANCE, distance);
}

void vucALSound::SetMaxDistance(float distance) {
  alSourcef(m_source, AL_MAX_DISTANCE, distance);
}

void vucALSound::SetRolloffFactor(float factor) {
  m_rolloffFactor = factor;
  alSourcef(m_source, AL_ROLLOFF_FACTOR, factor);
}

void vucALSound::SetPosition(double x, double y, double z) {
  // An unpositioned sound sits at the listener, with its position relative to it; a world position
  // set now would shift it away from there.
  if (!m_positioned) return;
  m_position[0] = x;
  m_position[1] = y;
  m_position[2] = z;
  alSource3f(m_source, AL_POSITION, static_cast<float>(x), static_cast<float>(y),
             static_cast<float>(z));
}

void vucALSound::SetVelocity(double x, double y, double z) {
  m_velocity[0] = x;
  m_velocity[1] = y;
  m_velocity[2] = z;
  alSource3f(m_source, AL_VELOCITY, static_cast<float>(x), static_cast<float>(y),
             static_cast<float>(z));
}

void vucALSound::SetDirection(double x, double y, double z) {
  m_direction[0] = x;
  m_direction[1] = y;
  m_direction[2] = z;
  alSource3f(m_source, AL_DIRECTION, static_cast<float>(x), static_cast<float>(y),
             static_cast<float>(z));
}

// Switches between a place in the world and a place at the listener. Turning positioning off
// resets the position to the origin, so after turning it on again the caller has to call
// SetPosition.
void vucALSound::SetPositioned(bool positioned) {
  if (positioned) {
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_FALSE);
    m_positioned = true;
    return;
  }
  alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
  if (m_positioned) {
    m_position[0] = m_position[1] = m_position[2] = 0.0;
    alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  }
  m_positioned = false;
}

void vucALSound::ApplyProperties() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  alSourcef(m_source, AL_PITCH, m_pitch);
  // A looping source never reports its buffers as processed, so with this set on a stream Refill
  // would get nothing to refill.
  if (!m_streaming) alSourcei(m_source, AL_LOOPING, m_loop ? AL_TRUE : AL_FALSE);
  alSourcef(m_source, AL_GAIN, m_gain);
  alSourcef(m_source, AL_MIN_GAIN, m_minGain);
  alSourcef(m_source, AL_MAX_GAIN, m_maxGain);
}

// --- queries and the queue ---------------------------------------------------------

namespace {
int BufferInteger(const std::vector<uint32_t>& buffers, int index, ALenum parameter) {
  // An index outside the list, or any index before the buffers are generated, gives 0.
  if (index < 0 || index >= static_cast<int>(buffers.size())) return 0;
  ALint value = 0;
  alGetBufferi(buffers[static_cast<size_t>(index)], parameter, &value);
  return value;
}
}  // namespace

int vucALSound::GetBufferFrequency(int index) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return BufferInteger(m_buffers, index, AL_FREQUENCY);
}

int vucALSound::GetBufferBits(int index) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return BufferInteger(m_buffers, index, AL_BITS);
}

int vucALSound::GetBufferChannels(int index) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return BufferInteger(m_buffers, index, AL_CHANNELS);
}

int vucALSound::GetProcessedCount() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  ALint processed = 0;
  alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
  // The count covers buffers that were heard but are still on the queue; each must pass through
  // UnqueueBuffer before it can take new data.
  m_processed = processed;
  return processed;
}

int32_t vucALSound::SourceState() const {
  // If the query fails the value stays as set here, so the sound counts as stopped.
  ALint state = AL_STOPPED;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  return state;
}

// Overwrites the cached state that Update tests. Called just after a stream has run out, it would
// hide that end from Update, which is why the plain queries use SourceState.
int32_t vucALSound::RefreshState() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_state = SourceState();
  return m_state;
}

int32_t vucALSound::ReadError() {
  // Reading the error also clears it in OpenAL, so a second call reports none; m_lastError keeps
  // the value.
  m_lastError = alGetError();
  return m_lastError;
}

// The length is in bytes, and the data must be in the current m_format and m_frequency. The buffer
// must not be on the queue.
bool vucALSound::BufferData(uint32_t buffer, const void* data, int length) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  alGetError();
  alBufferData(buffer, m_format, data, length, m_frequency);
  return ReadError() == AL_NO_ERROR;
}

void vucALSound::QueueBuffer(uint32_t buffer) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  alSourceQueueBuffers(m_source, 1, &buffer);
  // Has to keep step with the source's queue, because Skip works out the heard position from this
  // count.
  ++m_queued;
}

// Call it only as often as GetProcessedCount allows: OpenAL refuses to unqueue a buffer that has
// not been played, and the result would be 0.
uint32_t vucALSound::UnqueueBuffer() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  ALuint buffer = 0;
  alSourceUnqueueBuffers(m_source, 1, &buffer);
  --m_queued;
  return buffer;
}

// Empties the whole queue at once, played or not. The source must be stopped first.
void vucALSound::DetachBuffers() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  alSourcei(m_source, AL_BUFFER, 0);
  m_queued = 0;
  m_spareBuffers.clear();
}

void vucALSound::RequeueProcessed() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const int processed = GetProcessedCount();
  // The buffers go back with their old samples, so the same audio is heard again. The count is
  // taken once before the loop, which keeps it finite.
  for (int i = 0; i < processed; ++i) QueueBuffer(UnqueueBuffer());
}

bool vucALSound::ResumeIfQueued() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  ALint queued = 0;
  alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
  if (queued > 0) alSourcePlay(m_source);
  return true;
}

// --- seeking -------------------------------------------------------------------

bool vucALSound::SetSecondOffset(float seconds) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A sound held in one buffer leaves seeking to OpenAL; if it is not playing, the offset applies
  // when it next starts.
  if (!m_streaming) {
    alSourcef(m_source, AL_SEC_OFFSET, seconds);
    return ReadError() == AL_NO_ERROR;
  }
  // A stream cannot seek within its queue. It is stopped and emptied, the reader is moved, and the
  // queue is filled from the new place; this flag decides whether playing goes on.
  const bool wasPlaying = RefreshState() == AL_PLAYING;
  alSourceStop(m_source);
  DetachBuffers();
  const double at = seconds > 0.0f ? seconds : 0.0;
  bool sought = false;
  if (m_ogg) {
    sought = m_oggStream && m_oggStream->SeekTime(at);
  } else if (m_wave) {
    // 1.5 seconds at 176400 bytes per second is byte 264600. A time past the end is cut to the
    // size of the data.
    const uint64_t byte =
        static_cast<uint64_t>(at * m_wave->GetFormat().averageBytesPerSecond);
    sought = m_wave->SetDataPosition(std::min(byte, m_wave->GetDataSize()));
  }
  // Refilled also after a failed seek, so that the sound stays playable.
  FillBuffers();
  if (wasPlaying) {
    // Started directly, since PlayFrom would find the cached state playing and the source stopped,
    // take the stream for one that ran out, and run Refill over the fresh queue.
    alSourcePlay(m_source);
    m_state = AL_PLAYING;
  } else {
    RefreshState();
  }
  return sought && ReadError() == AL_NO_ERROR;
}

// Like SetSecondOffset, but the position is in bytes: in the samples for a WAV or a whole sound,
// and whatever SeekRaw counts for an Ogg stream.
bool vucALSound::SetOffset(int64_t bytes) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_streaming) {
    alSourcei(m_source, AL_BYTE_OFFSET, static_cast<ALint>(bytes));
    return ReadError() == AL_NO_ERROR;
  }
  const bool wasPlaying = RefreshState() == AL_PLAYING;
  alSourceStop(m_source);
  bool sought = false;
  if (m_ogg)
    sought = m_oggStream && m_oggStream->SeekRaw(bytes);
  else if (m_wave)
    sought = bytes >= 0 && m_wave->SetDataPosition(static_cast<uint64_t>(bytes));
  // Runs after a failed seek too, for instance a negative offset in a WAV, so the queue continues
  // from wherever the reader stands.
  DetachBuffers();
  FillBuffers();
  if (wasPlaying) {
    alSourcePlay(m_source);
    m_state = AL_PLAYING;
  } else {
    RefreshState();
  }
  return sought && ReadError() == AL_NO_ERROR;
}

bool vucALSound::Skip(float seconds) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_streaming) {
    float offset = 0.0f;
    alGetSourcef(m_source, AL_SEC_OFFSET, &offset);
    // Skipping back further than the start ends at the start.
    alSourcef(m_source, AL_SEC_OFFSET, std::max(0.0f, offset + seconds));
    return ReadError() == AL_NO_ERROR;
  }
  // The decoder runs one queue ahead of what is heard: the heard position is
  // the decoded one less the queued bytes not played yet.
  ALint byteOffset = 0;
  alGetSourcei(m_source, AL_BYTE_OFFSET, &byteOffset);
  // Buffers heard but still queued count in both numbers and cancel out. With 4 blocks of 44100
  // bytes queued and an offset of 44100, the decoder is 132300 bytes ahead, or 0.75 seconds at
  // 176400 bytes per second.
  const double ahead = static_cast<double>(m_queued) * m_bufferSize - byteOffset;
  double bytesPerSecond = 0.0, decoded = 0.0;
  if (m_ogg && m_oggStream) {
    // The 2 is the size in bytes of one decoded 16-bit sample.
    bytesPerSecond = 2.0 * m_oggStream->GetChannels() * m_frequency;
    decoded = m_oggStream->TellTime();
  } else if (m_wave) {
    bytesPerSecond = m_wave->GetFormat().averageBytesPerSecond;
    decoded = bytesPerSecond > 0 ? m_wave->GetDataPosition() / bytesPerSecond : 0.0;
  }
  double heard = bytesPerSecond > 0 ? std::max(0.0, decoded - ahead / bytesPerSecond) : 0.0;
  if (!m_ogg) heard = std::floor(heard);  // a WAV stream counts in whole seconds
  // If 5.0 seconds are decoded and 0.75 lie ahead, 4.25 were heard. A WAV takes that as 4, so
  // skipping 10 seconds seeks to 14.
  return SetSecondOffset(static_cast<float>(heard + seconds));
}

// --- effects -------------------------------------------------------------------

bool vucALSound::SetEffectType(int32_t type) {
  const vusEFXFunctions* efx = EFXFunctions();
  if (!efx || !m_effect) return false;
  m_lastError = alGetError();
  efx->Effecti(m_effect, AL_EFFECT_TYPE, type);
  if (ReadError() != AL_NO_ERROR) return false;
  // An effect slot takes over the settings at the moment an effect is attached, so a changed
  // effect has to be handed to the renderer again.
  SoundRendererSetReverbEffect(m_effect);
  SoundRendererSetSourceReverbSend(m_source);
  return true;
}

// The effect must be of the EAX reverb type, as the constructor sets it; OpenAL rejects these
// parameters for other types.
bool vucALSound::SetReverbProperties(const EFXEAXREVERBPROPERTIES& p) {
  const vusEFXFunctions* efx = EFXFunctions();
  if (!efx || !m_effect) return false;
  alGetError();
  const ALuint e = m_effect;
  efx->Effectf(e, AL_EAXREVERB_DENSITY, p.flDensity);
  efx->Effectf(e, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
  efx->Effectf(e, AL_EAXREVERB_GAIN, p.flGain);
  efx->Effectf(e, AL_EAXREVERB_GAINHF, p.flGainHF);
  efx->Effectf(e, AL_EAXREVERB_GAINLF, p.flGainLF);
  efx->Effectf(e, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
  efx->Effectf(e, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
  efx->Effectf(e, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
  efx->Effectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
  efx->Effectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
  efx->Effectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
  efx->Effectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
  efx->Effectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
  efx->Effectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
  efx->Effectf(e, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
  efx->Effectf(e, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
  efx->Effectf(e, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
  efx->Effectf(e, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
  efx->Effectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
  efx->Effectf(e, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
  efx->Effectf(e, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
  efx->Effectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
  efx->Effecti(e, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
  // One check is enough for all the settings above, because OpenAL holds on to the first error
  // until it is read.
  if (ReadError() != AL_NO_ERROR) LogConsole("%s", kReverbFailed);
  // What was set is loaded all the same, and the call succeeds.
  SoundRendererSetReverbEffect(m_effect);
  SoundRendererSetSourceReverbSend(m_source);
  return true;
}

bool vucALSound::SetReverbPreset(const EFXEAXREVERBPROPERTIES& preset) {
  return SetReverbProperties(preset);
}

bool vucALSound::SetEffectByName(const std::string& name) {
  // "REVERB_PRESET_HANGAR" gives "REVERB". A name without an underscore is taken whole.
  const std::string type = name.substr(0, name.find('_'));
  int count = 0;
  const vusEffectName* types = EffectTypeNames(count);
  const vusEffectName* found = nullptr;
  for (int i = 0; i < count && !found; ++i)
    if (type == types[i].name) found = &types[i];
  if (!found) return false;
  SetEffectType(found->type);
  // The result is true only when a reverb preset was applied. "ECHO" sets its effect type and
  // still returns false, and so does "REVERB" alone.
  if (found->type != AL_EFFECT_EAXREVERB) return false;
  int presets = 0;
  const char* const* names = ReverbPresetNames(presets);
  for (int i = 0; i < presets; ++i)
    if (name == names[i]) return SetReverbPreset(kReverbPresets[i]);
  return false;
}

void vucALSound::ClearEffect() {
  const vusEFXFunctions* efx = EFXFunctions();
  if (!efx || !m_effect) return;
  // The type is null from here on, so SetEffectType or SetEffectByName must run before reverb
  // properties are accepted again.
  efx->Effecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_NULL);
  // Disconnects the source's auxiliary send 0 from its effect slot and removes the filter there.
  alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
}

// --- microphone ----------------------------------------------------------------

bool vucALSound::StartCapture() {
  if (!SoundRendererIsCaptureAvailable()) return false;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // From here on Load refuses and Update goes to UpdateCapture. The mode stays set even when the
  // device fails to open.
  m_captureMode = true;
  m_streaming = false;
  m_capture = std::make_unique<vucPlatformAudioCapture>();
  std::string error;
  if (!m_capture->Open(CaptureFrequency, CaptureRingSamples, &error) || !m_capture->Start()) {
    LogConsoleError(kCaptureFailed, m_name.c_str(), error.c_str());
    m_capture.reset();
    return false;
  }
  m_captureBlock = CaptureBlockSamples;
  m_frequency = CaptureFrequency;
  m_format = AL_FORMAT_MONO16;
  if (m_buffers.empty()) {
    m_buffers.assign(static_cast<size_t>(m_bufferCount), 0);
    alGenBuffers(m_bufferCount, m_buffers.data());
  }
  std::vector<int16_t> block(static_cast<size_t>(m_captureBlock));
  m_spareBuffers.clear();
  // Queues one block per buffer before returning, so playback starts with a full queue. The caller
  // waits for the microphone meanwhile, and the lock is held throughout.
  for (ALuint buffer : m_buffers) {
    uint32_t waited = 0;
    // Waits until more than one block is there, for at most 400 sleeps of 5 ms per buffer.
    while (m_capture->Available() <= block.size() && waited < kCaptureWaitMilliseconds) {
      vucThread::Sleep(5);
      waited += 5;
    }
    if (!m_capture->Read(block.data(), block.size())) {
      LogConsoleError(kCaptureFailed, m_name.c_str(), kCaptureStalled);
      m_capture.reset();
      return false;
    }
    vucThread::Sleep(5);
    // The format is mono 16-bit, so a sample takes 2 bytes.
    alBufferData(buffer, m_format, block.data(), static_cast<ALsizei>(block.size() * 2),
                 m_frequency);
    QueueBuffer(buffer);
  }
  m_loaded = true;
  return ReadError() == AL_NO_ERROR;
}

bool vucALSound::UpdateCapture() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_capture || m_captureBlock <= 0) return false;
  const size_t blockSamples = static_cast<size_t>(m_captureBlock);
  if (m_capture->Available() <= blockSamples) return false;
  std::vector<int16_t> block(blockSamples);
  const int processed = GetProcessedCount();
  // With no buffer to fill, one block is read and thrown away; otherwise samples would pile up in
  // the capture ring and be heard ever later.
  if (processed == 0 && m_spareBuffers.empty()) {
    m_capture->Read(block.data(), blockSamples);  // keeps the delay short
    return false;
  }
  // Every buffer heard leaves the queue, even when no samples refill it yet:
  // a source that ran dry plays its whole queue again when restarted.
  for (int i = 0; i < processed; ++i) m_spareBuffers.push_back(UnqueueBuffer());
  // Ends when the buffers or the samples run out. Buffers left over wait in m_spareBuffers for the
  // next update, and one is removed from there only after its block was read.
  while (!m_spareBuffers.empty() && m_capture->Read(block.data(), blockSamples)) {
    const ALuint buffer = m_spareBuffers.front();
    m_spareBuffers.erase(m_spareBuffers.begin());
    alBufferData(buffer, m_format, block.data(), static_cast<ALsizei>(blockSamples * 2),
                 m_frequency);
    QueueBuffer(buffer);
  }
  // A source that ran dry waiting for the microphone starts again.
  if (RefreshState() == AL_STOPPED) {
    alSourcePlay(m_source);
    // Set even if the queue was empty and the source stops again at once, so that Update keeps
    // asking the microphone.
    m_state = AL_PLAYING;
  }
  return false;
}

// Closes the device only: blocks already queued still play, and the sound stays in capture mode,
// so Load keeps refusing.
bool vucALSound::StopCapture() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_capture) return false;
  m_capture->Close();
  m_capture.reset();
  return true;
}
