#include "scene/OgreVideo/vuOgreMovieSource.h"

#include <OgrePixelFormat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Base/vuPixelFormat.h"
#include "scene/OgreVideo/vuOgreMovieAudio.h"
#include "core/Log/vuLogConsole.h"
#include "scene/Sound/vuALQueueSound.h"
#include "scene/Sound/vuSoundRenderer.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuMovieDecoder.h"

namespace {
const char* const kOpenError = "AddSourceFilter()";
const char* const kFormatAskedError = "Unkown format";
const char* const kConnectError = "Source / Video Sample Grabber 0 connection failure";
const char* const kAudioConnectError = "Source / Audio Grabber 0 connection failure";
const char* const kAudioRendererError = "Audio Grabber 0 / Audio Renderer 0 connection failure";
const char* const kRateError = "setRate()";
const char* const kDecodeError = "Video Sample Grabber 0: GetConnectedMediaType()";
const char* const kNoDecoderFor = "no decoder delivers %s pictures";

constexpr double kUnitsPerSecond = 10000000.0;
constexpr int kDueWaitMilliseconds = 10;
constexpr int kAudioPassMilliseconds = 10;
constexpr int kAudioModeOn = 1, kAudioModeExternal = 2;  // 0: off
// Samples per queued buffer: 50 ms.
constexpr int kAudioBuffersPerSecond = 20;

// The OGRE formats a movie can be asked in, each with the frame code the
// decoder is asked for: the code whose bytes are the format's bytes on a
// little-endian machine (ARGB asks for RGB32 and keeps its name; the alpha
// bits of A4R4G4B4 and of the 10-bit formats are the scaler's padding bits).
// (4-bit alpha and luminance has no OGRE format any more: no movie can be
// asked in it.)
struct MovieFormat {
  Ogre::PixelFormat format;
  vuePixelFormat code;
};
const MovieFormat kMovieFormats[] = {
    {Ogre::PF_R5G6B5, vuePixelFormat_RGB565},
    {Ogre::PF_A4R4G4B4, vuePixelFormat_RGB444},
    {Ogre::PF_A1R5G5B5, vuePixelFormat_RGB555},
    {Ogre::PF_R8G8B8, vuePixelFormat_BGR24},
    {Ogre::PF_A8R8G8B8, vuePixelFormat_BGR32},
    {Ogre::PF_A2R10G10B10, vuePixelFormat_X2RGB10},
    {Ogre::PF_A2B10G10R10, vuePixelFormat_X2BGR10},
    {Ogre::PF_X8R8G8B8, vuePixelFormat_BGR32},
};

/// False for a format without a row of the table.
bool FrameCodeOf(int format, vuePixelFormat& code) {
  for (const MovieFormat& row : kMovieFormats)
    if (row.format == format) {
      code = row.code;
      return true;
    }
  return false;
}

std::string Failure(const char* label, const std::string& detail = std::string()) {
  return std::string(label) + (detail.empty() ? "" : " (" + detail + ")") + "\n";
}
}  // namespace

vucOgreMovieSource::vucOgreMovieSource(const vusOgreVideoSourceParams& params)
    : m_decoder(std::make_unique<vucMovieDecoder>()),
      m_format(params.sourceFormat),
      m_flipHorizontal(params.flipHorizontal),
      m_flipVertical(params.flipVertical) {
  std::string path = params.fileName;
  for (char& c : path)
    if (c == '\\') c = '/';
  const bool opened = !path.empty() && m_decoder->Open(path);
  if (!opened) {
    // A file that opens but has no video the decoders can take fails where
    // the source meets the video grabber, after the format is asked.
    const vucMovieDecoder::Failure failure = m_decoder->GetFailure();
    const bool noVideo = failure == vucMovieDecoder::Failure_NoStream ||
                         failure == vucMovieDecoder::Failure_VideoDecoder ||
                         failure == vucMovieDecoder::Failure_VideoOpen;
    if (!noVideo || path.empty()) {
      if (!path.empty()) LogConsoleError("%s\n", m_decoder->GetError().c_str());
      throw vucOgreVideoException(Failure(kOpenError));
    }
  }
  if (!FrameCodeOf(m_format, m_code)) throw vucOgreVideoException(Failure(kFormatAskedError));
  if (!opened) throw vucOgreVideoException(Failure(kConnectError, m_decoder->GetError()));
  if (!FrameFormatIsSupported(m_code)) {
    char detail[128];
    std::snprintf(detail, sizeof detail, kNoDecoderFor,
                  Ogre::PixelUtil::getFormatName(static_cast<Ogre::PixelFormat>(m_format)).c_str());
    throw vucOgreVideoException(Failure(kConnectError, detail));
  }
  m_width = static_cast<uint32_t>(m_decoder->GetWidth());
  m_height = static_cast<uint32_t>(m_decoder->GetHeight());
  m_frameRate = m_decoder->GetFrameRate() > 0.0 ? m_decoder->GetFrameRate() : 25.0;
  m_frameCount = m_decoder->GetFrameCount();
  const size_t block = FrameBlockBytes(m_code, m_decoder->GetWidth(), m_decoder->GetHeight());
  if (block == 0 || m_frameCount < 1)
    throw vucOgreVideoException(Failure(kDecodeError, m_decoder->GetError()));
  m_block.resize(block);
  m_pixelBytes = static_cast<uint32_t>(
      Ogre::PixelUtil::getNumElemBytes(static_cast<Ogre::PixelFormat>(m_format)));
  m_sample.resize(static_cast<size_t>(m_pixelBytes) * m_width * m_height);
  // The audio renderer: mode on plays through the process-wide renderer (none
  // ready: the pictures alone), mode external decodes for the listeners only.
  const bool audioRenderer =
      (params.audioMode == kAudioModeOn && SoundRendererInstance && SoundRendererInstance->IsReady()) ||
      params.audioMode == kAudioModeExternal;
  if (audioRenderer) {
    m_audioStream = params.audioStream;
    auto audio = std::make_unique<vucOgreMovieAudio>();
    if (!audio->Open(path, params.audioStream))
      throw vucOgreVideoException(Failure(kAudioConnectError, audio->GetError()));
    if (params.audioMode == kAudioModeOn) {
      m_sound = std::make_unique<vucALQueueSound>(audio->GetChannels(), audio->GetRate());
      if (!m_sound->IsValid()) throw vucOgreVideoException(Failure(kAudioRendererError));
    }
    m_audio = std::move(audio);
    m_flags |= 1u;
  }
  setRate(params.rate);
  m_thread = std::thread([this] { Stream(); });
  if (m_audio) m_audioThread = std::thread([this] { AudioStream(); });
}

vucOgreMovieSource::~vucOgreMovieSource() {
  setStatus(SS_STOP);
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_quit = true;
  }
  m_wake.notify_all();
  m_due.Release();
  if (m_thread.joinable()) m_thread.join();
  if (m_audioThread.joinable()) m_audioThread.join();
}

void vucOgreMovieSource::Anchor() {
  m_anchorTime = m_clock.GetSeconds();
  m_anchorSlot = m_position;
  ++m_generation;
}

void vucOgreMovieSource::setStatus(int32_t status) {
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    switch (status) {
      case SS_PAUSE:
        if (m_state == State::Paused) return;
        m_state = State::Paused;
        m_shown = -1;
        break;
      case SS_STOP:
        if (m_state == State::Stopped) return;
        m_state = State::Stopped;
        m_position = 0;
        m_shown = -1;
        break;
      case SS_PLAY:
      case SS_LOOP:
        m_loop = status == SS_LOOP;
        if (m_state == State::Running) return;
        m_state = State::Running;
        break;
      default:
        return;  // not a status
    }
    Anchor();
  }
  m_wake.notify_all();
  m_due.Release();
}

int32_t vucOgreMovieSource::getStatus() {
  std::lock_guard<std::mutex> guard(m_stateLock);
  switch (m_state) {
    case State::Stopped:
      return SS_STOP;
    case State::Paused:
      return SS_PAUSE;
    case State::Running:
      return m_loop ? SS_LOOP : SS_PLAY;
  }
  return SS_NONE;
}

void vucOgreMovieSource::setRate(float rate) {
  if (!std::isfinite(rate) || rate <= 0.0f) throw vucOgreVideoException(Failure(kRateError));
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_rate = rate;
    Anchor();
  }
  m_due.Release();
}

float vucOgreMovieSource::getRate() {
  std::lock_guard<std::mutex> guard(m_stateLock);
  return m_rate;
}

int64_t vucOgreMovieSource::getPosition() {
  std::lock_guard<std::mutex> guard(m_stateLock);
  return m_position;
}

void vucOgreMovieSource::frameStarted(double elapsedSeconds) {
  m_clock.frameStarted(elapsedSeconds);
  bool rewound = false;
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    if (m_loop && m_position >= m_frameCount) {
      m_position = 0;
      Anchor();
      rewound = true;
    }
  }
  if (rewound) m_wake.notify_all();
}

void vucOgreMovieSource::Stream() {
  std::unique_lock<std::mutex> guard(m_stateLock);
  while (!m_quit) {
    const bool idle = m_state == State::Stopped || m_position >= m_frameCount ||
                      (m_state == State::Paused && m_shown == m_position);
    if (idle) {
      m_wake.wait(guard);
      continue;
    }
    const int64_t slot = m_position;
    const uint64_t generation = m_generation;
    if (m_state == State::Running) {
      // Wait for the clock to reach the slot's time; any change starts over.
      const double due = m_anchorTime + (slot - m_anchorSlot) / (m_frameRate * m_rate);
      const int64_t dueUnits = static_cast<int64_t>(due * kUnitsPerSecond);
      guard.unlock();
      m_due.Reset();
      const uint32_t cookie = m_clock.AdviseTime(dueUnits, 0, &m_due);
      const bool fired = m_due.Wait(kDueWaitMilliseconds);
      m_clock.Unadvise(cookie);
      // A status change releases the signal too, and may do so only after this
      // pass reset it: a release counts when the clock has really reached the slot.
      const bool reached = m_clock.HasReached(dueUnits);
      guard.lock();
      if (!fired || !reached || generation != m_generation || m_quit) continue;
    }
    guard.unlock();
    const bool ok = Decode(slot);
    guard.lock();
    if (generation != m_generation) continue;
    // The position moves on before listeners see the picture, so that a frame
    // starting right after the last picture already finds the movie at its end.
    if (m_state == State::Paused) {
      m_shown = slot;
    } else {
      m_position = ok ? slot + 1 : m_frameCount;  // a broken picture ends the movie
    }
    if (!ok) continue;
    guard.unlock();
    Event event;
    event.time = static_cast<float>(slot / m_frameRate);
    event.data = m_sample.data();
    event.size = static_cast<int32_t>(m_sample.size());
    dispatch(event);
    guard.lock();
  }
}

bool vucOgreMovieSource::Decode(int64_t slot) {
  if (!m_decoder->ReadAt(slot) || !m_decoder->Convert(m_block.data(), m_code)) return false;
  // The decoder's rows run bottom-up and are padded; the samples are packed,
  // top row first unless flipped vertically.
  const size_t pixel = m_pixelBytes;
  const size_t inRow = static_cast<size_t>(FrameRowBytes(m_code, static_cast<int>(m_width)));
  const size_t outRow = pixel * m_width;
  for (uint32_t y = 0; y < m_height; ++y) {
    const uint8_t* in = m_block.data() + (m_flipVertical ? y : m_height - 1 - y) * inRow;
    uint8_t* out = m_sample.data() + y * outRow;
    if (!m_flipHorizontal) {
      std::memcpy(out, in, outRow);
      continue;
    }
    for (uint32_t x = 0; x < m_width; ++x)
      std::memcpy(out + x * pixel, in + (m_width - 1 - x) * pixel, pixel);
  }
  return true;
}

double vucOgreMovieSource::MovieSecondsLocked() {
  const double duration = static_cast<double>(m_frameCount) / m_frameRate;
  double seconds = static_cast<double>(m_anchorSlot) / m_frameRate;
  if (m_state == State::Running) seconds += (m_clock.GetSeconds() - m_anchorTime) * m_rate;
  return std::min(std::max(seconds, 0.0), duration);
}

void vucOgreMovieSource::AudioStream() {
  const int audioRate = m_audio->GetRate();
  const int channels = m_audio->GetChannels();
  const double duration = static_cast<double>(m_frameCount) / m_frameRate;
  const size_t chunk = static_cast<size_t>(std::max(1, audioRate / kAudioBuffersPerSecond));
  std::vector<int16_t> block;
  uint64_t handled = ~uint64_t(0);  // the generation last acted upon
  double start = 0.0;               // movie seconds of the first sample since the last seek
  int64_t decoded = 0;              // sample frames read since then
  std::unique_lock<std::mutex> guard(m_stateLock);
  while (!m_quit) {
    const State state = m_state;
    if (m_generation != handled) {
      // A status, rate or position change: pause, or start over where the
      // pictures are.
      handled = m_generation;
      const double at = static_cast<double>(m_anchorSlot) / m_frameRate;
      const float rate = m_rate;
      guard.unlock();
      if (state == State::Paused) {
        if (m_sound) m_sound->Pause();
      } else {
        if (m_sound) {
          m_sound->Stop();
          m_sound->SetPitch(rate);
        }
        m_audio->Seek(at);
        start = at;
        decoded = 0;
      }
      guard.lock();
      continue;
    }
    if (state == State::Running) {
      const double now = MovieSecondsLocked();
      const double limit = std::min(now + kAudioLead * m_rate, duration);
      guard.unlock();
      // Decode up to the lead, never past the pictures' end.
      while (!m_sound || m_sound->Reclaim() > 0) {
        const double at = start + static_cast<double>(decoded) / audioRate;
        if (at >= limit) break;
        const size_t left = static_cast<size_t>(std::ceil((limit - at) * audioRate));
        block.clear();
        const size_t got = m_audio->Read(block, std::min(chunk, std::max<size_t>(left, 1)));
        if (got == 0) break;
        decoded += static_cast<int64_t>(got);
        Event event;
        event.time = static_cast<float>(at);
        event.audio = 1;
        event.stream = static_cast<int32_t>(m_audioStream);
        event.data = reinterpret_cast<const uint8_t*>(block.data());
        event.size = static_cast<int32_t>(got * static_cast<size_t>(channels) * sizeof(int16_t));
        dispatch(event);
        if (m_sound) m_sound->Queue(block.data(), got);
      }
      if (m_sound) {
        if (!m_sound->IsPlaying()) {
          m_sound->Play();  // the first buffers, or after the queue ran dry
        } else if (std::abs(start + static_cast<double>(m_sound->PlayedFrames()) / audioRate -
                            now) > kAudioDrift) {
          // Heard too far from the pictures: start over at their time.
          m_sound->Stop();
          m_audio->Seek(now);
          start = now;
          decoded = 0;
        }
      }
      guard.lock();
    }
    m_wake.wait_for(guard, std::chrono::milliseconds(kAudioPassMilliseconds));
  }
  guard.unlock();
  if (m_sound) m_sound->Stop();
}
