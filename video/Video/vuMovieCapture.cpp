#include "video/Video/vuMovieCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdlib>

#include "core/Base/vuPixelFormat.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuThread.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuFrameSource.h"
#include "video/Video/vuMovieDecoder.h"
#include "video/Video/vuVideoClock.h"
#include "video/Video/vuVideoSenderFile.h"

namespace {

const char kNoPictureWithin[] = "%s: no picture within %d ms";
// Causes on standard error, beside the error text.
const char kStartWithout[] = "%s: no picture within %d ms; the capture starts without one\n";
const char kSourceFailed[] = "%s stopped: %s\n";
const char kSourceGoesOn[] =
    "[VIDEO DEVICES] %s: %s; it goes on at the next readable picture, or starts again\n";
const char kDropped[] = "[VIDEO DEVICES] %s: picture dropped: %s\n";
const char kNoDelayOnly[] = "vucVideoCaptureDShow:speed available with no delay only";
const char kThreadName[] = "VideoStream%u";
const char kRecordingFailed[] = "%s: recording to %s failed: %s\n";

// A live source is asked for a picture this often, so that Close and a
// silent device are noticed.
constexpr int kPollMilliseconds = 100;
// Lateness of a played stream after which it stops catching up.
constexpr auto kCatchUpLimit = std::chrono::seconds(1);
// Frames of the ring of position reads.
constexpr int kPositionRing = 4;

std::atomic<int> s_firstFrameTimeout{3000};

using Clock = std::chrono::steady_clock;

}  // namespace

vucMovieCapture::vucMovieCapture() = default;

vucMovieCapture::~vucMovieCapture() { vucMovieCapture::Close(); }

int vucMovieCapture::GetFirstFrameTimeout() { return s_firstFrameTimeout.load(); }
void vucMovieCapture::SetFirstFrameTimeout(int milliseconds) {
  s_firstFrameTimeout.store(std::max(milliseconds, 1));
}

vuePixelFormat vucMovieCapture::DeliveredPixelFormat(int requested) {
  switch (requested) {
    case vuePixelFormat_RGB32: case vuePixelFormat_BGR32: return vuePixelFormat_BGR32;
    case vuePixelFormat_ARGB32: return vuePixelFormat_ARGB32;
    case vuePixelFormat_RGB565: case vuePixelFormat_BGR565: return vuePixelFormat_BGR565;
    case vuePixelFormat_RGB555: case vuePixelFormat_BGR555: return vuePixelFormat_BGR555;
    case vuePixelFormat_UYVY422: case vuePixelFormat_YUV: return vuePixelFormat_UYVY422;
    case vuePixelFormat_YUY2: return vuePixelFormat_YUY2;
    default: return vuePixelFormat_BGR24;
  }
}

bool vucMovieCapture::FailOpen(const std::string& text) {
  SetErrorText(text);
  return false;
}

bool vucMovieCapture::OpenDevice(vucVideoCaptureConfig* config) { return false; }

// ---------------------------------------------------------------------------
// Movie files.

bool vucMovieCapture::OpenFile(vucVideoCaptureConfig* config) {
  if (!config || config->captureFile.empty()) return false;
  Close();
  auto decoder = std::make_unique<vucMovieDecoder>();
  if (!decoder->Open(config->captureFile)) return FailOpen(decoder->GetError());

  const vuePixelFormat code = DeliveredPixelFormat(config->pixelFormat);
  config->width = decoder->GetWidth();
  config->height = decoder->GetHeight();
  config->pixelFormat = code;
  // The file's own rate; a file that gives none keeps the configured one.
  int numerator = 0, denominator = 1;
  decoder->GetFileRateFraction(&numerator, &denominator);
  const double fileRate =
      numerator > 0 && denominator > 0 ? static_cast<double>(numerator) / denominator : 0.0;
  if (fileRate > 0.0 && fileRate <= 1000.0) config->rate = static_cast<float>(fileRate);
  config->frameCount = decoder->GetFrameCount();
  if (!vucVideoCapture::OpenFile(config)) {
    const std::string why = GetErrorText();
    return FailOpen(config->captureFile + ": " + (why.empty() ? "refused" : why));
  }
  vucVideoCaptureConfig& own = GetConfig();
  if (own.interlaced != 0) own.frameCount *= 2;  // counted in fields

  m_code = code;
  m_blockBytes = FrameBlockBytes(code, config->width, config->height);
  m_fileFrames = decoder->GetFrameCount();
  m_name = config->captureFile;
  m_live = false;
  m_loop = false;
  m_pause = config->pause;
  m_deliver = true;
  m_rate = decoder->GetFrameRate();

  if (config->delay == 0) {
    m_reader = decoder.get();
    m_source = std::move(decoder);
    m_byPosition = true;
    m_ready = true;
    const bool opened = m_fileFrames <= config->frameBufferCount ? Preload() : [&] {
      // A ring of frames that the position reads fill in turn.
      m_records.assign(kPositionRing, vusImageBuffer{});
      for (vusImageBuffer& record : m_records) {
        uint8_t* block = nullptr;
        if (!MakeRecord(record, &block)) return false;
        m_blocks.push_back(block);
      }
      return true;
    }();
    if (!opened) {
      const std::string why = GetErrorText();
      Close();
      return FailOpen(why);
    }
    return true;
  }

  m_source = std::move(decoder);
  if (!StartStreaming(m_name)) {
    const std::string why = GetErrorText();
    Close();
    return FailOpen(why);
  }
  return true;
}

bool vucMovieCapture::MakeRecord(vusImageBuffer& record, uint8_t** block) {
  const vucVideoCaptureConfig& own = GetConfig();
  record.pixelFormat = m_code;
  if (!record.ResetHeader(own.width, own.height)) {
    SetErrorText(m_name + ": no frame header");
    return false;
  }
  *block = static_cast<uint8_t*>(std::malloc(m_blockBytes));
  if (!*block) {
    SetErrorText(m_name + ": not enough memory for its frames");
    return false;
  }
  record.SetData(*block);
  record.timeStamp = 0;
  record.frameNumber = -1;
  record.fieldCode = FieldCode_Empty;
  return true;
}

bool vucMovieCapture::Preload() {
  // One record per picture; a picture serves every slot it holds.
  m_records.reserve(static_cast<size_t>(m_fileFrames));
  m_recordSlots.clear();
  for (;;) {
    const int next = m_reader->Next(0);
    if (next == vucFrameSource::Next_End) break;
    if (next != vucFrameSource::Next_Picture) {
      SetErrorText(m_reader->GetError());
      return false;
    }
    const int64_t slot = m_reader->GetIndex();
    if (slot >= m_fileFrames) break;
    m_records.emplace_back();
    uint8_t* block = nullptr;
    if (!MakeRecord(m_records.back(), &block)) return false;
    m_blocks.push_back(block);
    m_recordSlots.push_back(slot);
    if (!m_reader->Convert(block, m_code)) {
      SetErrorText(m_reader->GetError());
      return false;
    }
  }
  if (m_records.empty()) {
    SetErrorText(m_name + ": the video holds no picture");
    return false;
  }
  m_preloaded = true;
  return true;
}

vusImageBuffer* vucMovieCapture::GrabFrame(int64_t frameIndex) {
  if (!m_byPosition) return vucVideoCapture::GrabFrame(frameIndex);
  std::lock_guard<std::mutex> guard(m_positionLock);
  const vucVideoCaptureConfig& own = GetConfig();
  const bool interlaced = own.interlaced != 0;
  if (m_fileFrames == 1) frameIndex = 0;
  const int64_t count = interlaced ? 2 * m_fileFrames : m_fileFrames;
  if (frameIndex < 0 || frameIndex >= count || m_records.empty())
    return HandOut(nullptr, Reader_Grab);
  const int64_t position = interlaced ? frameIndex / 2 : frameIndex;

  vusImageBuffer* record;
  if (m_preloaded) {
    // The last picture whose slot is at or before the position.
    const auto held = std::upper_bound(m_recordSlots.begin(), m_recordSlots.end(), position);
    const ptrdiff_t at = std::max<ptrdiff_t>(held - m_recordSlots.begin() - 1, 0);
    record = &m_records[static_cast<size_t>(at)];
  } else {
    if (position != m_lastFileFrame || m_ringCurrent < 0) {
      std::lock_guard<std::mutex> source(m_sourceLock);
      const int slot = m_ringNext;
      if (!m_reader->ReadAt(position) || !m_reader->Convert(m_blocks[slot], m_code)) {
        LogConsoleError(kDropped, m_name.c_str(), m_reader->GetError().c_str());
        m_lastFileFrame = -1;
        return HandOut(nullptr, Reader_Grab);
      }
      m_ringCurrent = slot;
      m_ringNext = (slot + 1) % kPositionRing;
      m_lastFileFrame = position;
    }
    record = &m_records[static_cast<size_t>(m_ringCurrent)];
  }
  {
    std::lock_guard<std::recursive_mutex> samples(m_sampleLock);
    m_sampleIndex = position;
  }
  const int32_t firstField = own.interlaced == 2 ? FieldCode_Second : FieldCode_First;
  const int32_t secondField = firstField == FieldCode_First ? FieldCode_Second : FieldCode_First;
  if (!interlaced) {
    record->frameNumber = position;
    record->fieldCode = FieldCode_Frame;
  } else if (frameIndex % 2 != 0) {
    record->frameNumber = 2 * position + 1;
    record->fieldCode = secondField;
  } else {
    record->frameNumber = 2 * position;
    record->fieldCode = firstField;
  }
  record->timeStamp = GetVideoClock().GetTick();
  return HandOut(record, Reader_Grab);
}

int vucMovieCapture::GetSeekCount() const {
  std::lock_guard<std::mutex> source(m_sourceLock);
  const auto* decoder = dynamic_cast<const vucMovieDecoder*>(m_source.get());
  return decoder ? decoder->GetSeekCount() : 0;
}

void vucMovieCapture::SetSpeed(double rate) {
  if (GetConfig().delay != 0) {
    SetErrorText(kNoDelayOnly);
    return;
  }
  if (m_byPosition) m_speed = rate;
}

// ---------------------------------------------------------------------------
// Streams.

bool vucMovieCapture::OpenStream(vucVideoCaptureConfig* config,
                                 std::unique_ptr<vucFrameSource> source, bool loop) {
  if (!config || !source) return false;
  Close();
  const std::string name = source->GetName();
  config->width = source->GetWidth();
  config->height = source->GetHeight();
  if (source->GetFrameRate() > 0.0) config->rate = static_cast<float>(source->GetFrameRate());
  if (!FrameFormatIsSupported(PixelFormatOf(config->pixelFormat)))
    return FailOpen(name + ": pixel format " + std::to_string(config->pixelFormat) +
                    " cannot be delivered");
  if (!vucVideoCapture::OpenDevice(config)) {
    const std::string why = GetErrorText();
    return FailOpen(name + ": " + (why.empty() ? "refused" : why));
  }
  m_code = PixelFormatOf(config->pixelFormat);
  m_blockBytes = FrameBlockBytes(m_code, config->width, config->height);
  m_name = name;
  m_live = true;
  m_loop = loop;
  m_pause = config->pause;
  m_deliver = config->saveMode != 2;
  m_saveMode = config->saveMode == 1 || config->saveMode == 2 ? config->saveMode : 0;
  m_rate = source->GetFrameRate();
  m_source = std::move(source);
  if (!StartStreaming(name)) {
    const std::string why = GetErrorText();
    Close();
    return FailOpen(why);
  }
  return true;
}

bool vucMovieCapture::StartStreaming(const std::string& name) {
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    m_quit = m_ready = m_paused = m_atEnd = m_failed = m_pending = false;
    m_failure.clear();
    m_paceReset = true;
  }
  // One name per stream: the thread registry knows threads by name.
  static std::atomic<unsigned> s_streams{0};
  char threadName[16];
  std::snprintf(threadName, sizeof threadName, kThreadName, s_streams++ % 1000u);
  m_thread = std::make_unique<vucThread>();
  if (m_thread->Start(threadName, StreamRoutine, this) != 0) {
    m_thread.reset();
    SetErrorText(name + ": no thread for the stream");
    return false;
  }
  // A camera mode that delivers nothing fails here rather than open as a
  // camera that never shows a picture.
  if (!WaitForPicture(GetFirstFrameTimeout())) {
    std::lock_guard<std::mutex> state(m_stateLock);
    if (m_failed) {
      SetErrorText(m_failure);
    } else if (m_atEnd) {
      SetErrorText(name + ": the video holds no picture");
    } else {
      char text[512];
      std::snprintf(text, sizeof text, kNoPictureWithin, name.c_str(), GetFirstFrameTimeout());
      SetErrorText(text);
    }
    return false;
  }
  return true;
}

bool vucMovieCapture::WaitForPicture(int milliseconds) {
  std::unique_lock<std::mutex> state(m_stateLock);
  m_wake.wait_for(state, std::chrono::milliseconds(milliseconds),
                  [this] { return m_ready || m_atEnd || m_failed; });
  return m_ready;
}

void vucMovieCapture::StopStreaming() {
  if (!m_thread) return;
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    m_quit = true;
  }
  m_wake.notify_all();
  m_thread->Wait();
  m_thread.reset();
}

int vucMovieCapture::StreamRoutine(void* self) {
  static_cast<vucMovieCapture*>(self)->StreamLoop();
  return 0;
}

void vucMovieCapture::StreamLoop() {
  // Pictures are played at the time of their slot: slot / rate from the
  // schedule's base. A looping source counts its slots on across passes.
  auto paceBase = Clock::now();
  int64_t baseSlot = 0;
  int64_t loopOffset = 0;
  int64_t slot = 0;  // of the pending picture, with the loop offset
  bool droppedLogged = false;
  // A looping source that goes bad is reported once; failures since its last
  // picture decide whether it goes on, starts again or stops.
  bool badReported = false;
  int failuresInARow = 0;
  int64_t passSlots = 0;  // slots of the current pass played so far

  for (;;) {
    bool needPicture;
    {
      std::unique_lock<std::mutex> state(m_stateLock);
      m_wake.wait(state, [this] { return m_quit || !(m_paused || m_atEnd || m_failed); });
      if (m_quit) return;
      needPicture = !m_pending;
    }

    if (needPicture) {
      std::lock_guard<std::mutex> source(m_sourceLock);
      int next = m_source->Next(kPollMilliseconds);
      if (next == vucFrameSource::Next_End && m_loop && m_source->GetFrameCount() > 0 &&
          m_source->Seek(0)) {
        loopOffset += std::max(m_source->GetFrameCount(), passSlots);
        passSlots = 0;
        next = m_source->Next(kPollMilliseconds);
      }
      std::lock_guard<std::mutex> state(m_stateLock);
      if (next == vucFrameSource::Next_Picture) {
        m_pending = true;
        m_pendingSlot = std::max<int64_t>(m_source->GetIndex(), 0);
        slot = m_pendingSlot + loopOffset;
        passSlots = std::max(passSlots, m_pendingSlot + 1);
        failuresInARow = 0;
      } else if (next == vucFrameSource::Next_NotYet) {
        continue;
      } else if (next == vucFrameSource::Next_End) {
        m_atEnd = true;
        m_wake.notify_all();
        continue;
      } else {
        if (m_loop) {
          // The decoder reads on past the bad packets: the next readable
          // picture follows. A second failure with no picture between starts
          // the source again; a third stops it.
          if (!badReported) {
            badReported = true;
            LogConsoleError(kSourceGoesOn, m_name.c_str(), m_source->GetError().c_str());
          }
          ++failuresInARow;
          if (failuresInARow == 1) continue;
          if (failuresInARow == 2 && passSlots > 0 && m_source->Seek(0)) {
            loopOffset += passSlots;
            passSlots = 0;
            m_paceReset = true;
            continue;
          }
        }
        m_failed = true;
        m_failure = m_name + " stopped: " + m_source->GetError();
        LogConsoleProgramError(kSourceFailed, m_name.c_str(), m_source->GetError().c_str());
        m_wake.notify_all();
        continue;
      }
    }

    bool drop = false;
    bool record = false;
    int64_t number = -1;
    {
      std::unique_lock<std::mutex> state(m_stateLock);
      if (m_paceReset) {
        m_paceReset = false;
        paceBase = Clock::now();
        baseSlot = slot;
      }
      if (m_rate > 0.0) {
        const auto due = paceBase + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>((slot - baseSlot) / m_rate));
        if (Clock::now() - due > kCatchUpLimit) {
          // Far behind (a stall): play on from now rather than in a burst.
          paceBase = Clock::now();
          baseSlot = slot;
        } else if (m_wake.wait_until(state, due,
                                     [this] { return m_quit || m_paceReset || !m_pending; })) {
          continue;  // woken: quit, a new schedule or a seek
        }
      }
      if (!IsStarted()) {
        if (!m_ready) {
          m_ready = true;
          m_wake.notify_all();
          // A file, and the virtual camera, hold their picture for Start.
          if ((!m_live && m_pause != 0) || m_loop) {
            m_paused = true;
            continue;
          }
        }
        drop = true;
      }
      if (!m_deliver) drop = true;
      record = IsStarted() && m_saveMode != 0;
      // A file numbers its frames by slot; a live source counts its samples.
      if (!m_live) number = m_pendingSlot;
    }

    std::lock_guard<std::mutex> source(m_sourceLock);
    {
      std::lock_guard<std::mutex> state(m_stateLock);
      if (!m_pending) continue;  // a seek took it away meanwhile
      m_pending = false;
    }
    const vusImageBuffer* stored = nullptr;
    if (!drop) {
      uint8_t* block = AcquireSampleBlock(m_blockBytes);
      if (block && m_source->Convert(block, m_code)) {
        std::lock_guard<std::recursive_mutex> samples(m_sampleLock);
        if (number >= 0) m_sampleIndex = number - 1;
        stored = DeliverSample(block);
        droppedLogged = false;
      } else if (!droppedLogged) {
        droppedLogged = true;
        LogConsoleError(kDropped, m_name.c_str(),
                        block ? m_source->GetError().c_str() : "no free frame block");
      }
    }
    if (record) RecordPicture(stored);
    m_source->Release();
  }
}

void vucMovieCapture::Start(int position) {
  if (IsStarted() || !IsOpen()) return;
  if (!m_thread) {
    vucVideoCapture::Start(position);
    std::lock_guard<std::mutex> state(m_stateLock);
    m_ready = false;
    return;
  }
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    if (!m_live && m_atEnd) m_ready = true;  // an ended file is ready at once
  }
  // Bounded: a stream that never delivers would hold Start, and the thread
  // that called it, for good.
  const int timeout = GetFirstFrameTimeout();
  if (!WaitForPicture(timeout)) {
    std::string failure;
    {
      std::lock_guard<std::mutex> state(m_stateLock);
      if (m_failed) failure = m_failure;
    }
    if (!failure.empty()) {  // logged when it stopped
      SetErrorText(failure);
    } else {
      char text[512];
      std::snprintf(text, sizeof text, kNoPictureWithin, m_name.c_str(), timeout);
      SetErrorText(text);
      LogConsoleProgramError(kStartWithout, m_name.c_str(), timeout);
    }
  }
  const vucVideoCaptureConfig& own = GetConfig();
  if (!m_live) {
    // A live source is never sought: its thread may keep the source while it
    // waits for the device.
    std::lock_guard<std::mutex> source(m_sourceLock);
    const int64_t count = own.frameCount;
    if (position >= 0 && position < count) {
      const int64_t target = own.interlaced != 0 ? position / 2 : position;
      if (m_source->Seek(target)) {
        std::lock_guard<std::mutex> state(m_stateLock);
        m_pending = false;
        m_atEnd = false;
        m_paceReset = true;
      }
      std::lock_guard<std::recursive_mutex> samples(m_sampleLock);
      m_sampleIndex = target - 1;
    }
  } else if (own.pause == 0) {
    // The stream runs on: the first sample from now on sets the thread up again.
    std::lock_guard<std::recursive_mutex> samples(m_sampleLock);
    m_sampleCount = 0;
  }
  vucVideoCapture::Start(position);
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    m_ready = false;
    m_paused = false;
    m_paceReset = true;
  }
  m_wake.notify_all();
}

void vucMovieCapture::Stop() {
  if (!IsStarted()) return;
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    m_ready = m_byPosition;  // a file read by position is simply paused
  }
  vucVideoCapture::Stop();
}

bool vucMovieCapture::RewindAtEnd() {
  if (!m_thread || m_live) return false;
  std::lock_guard<std::mutex> source(m_sourceLock);
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    if (!m_atEnd) return false;
  }
  if (!m_source->Seek(0)) return false;
  {
    std::lock_guard<std::recursive_mutex> samples(m_sampleLock);
    m_sampleIndex = -1;
  }
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    m_atEnd = false;
    m_pending = false;
    m_paceReset = true;
  }
  m_wake.notify_all();
  return true;
}

bool vucMovieCapture::IsAtEnd() const {
  std::lock_guard<std::mutex> state(m_stateLock);
  return m_atEnd;
}

bool vucMovieCapture::IsPaused() {
  std::lock_guard<std::mutex> state(m_stateLock);
  return m_ready;
}

void vucMovieCapture::ReleaseRecords() {
  for (vusImageBuffer& record : m_records) {
    record.SetData(nullptr);
    record.Release();
  }
  m_records.clear();
  m_recordSlots.clear();
  for (uint8_t* block : m_blocks) std::free(block);
  m_blocks.clear();
}

void vucMovieCapture::StartRecording(const char* fileName) {
  if (!fileName || !*fileName) return;
  // Without a recording branch (a live source opened with SAVE_MODE 1 or 2)
  // there is nothing to record: nothing happens.
  if (!IsOpen() || !m_live || m_saveMode == 0) return;
  std::unique_lock<std::mutex> guard(m_recordLock);
  if (m_recorder) return;
  const vucVideoCaptureConfig& own = GetConfig();
  auto config = std::make_unique<vucVideoSenderConfig>();
  config->outputFile = fileName;
  config->width = own.width;
  config->height = own.height;
  config->pixelFormat = m_code;
  config->rate = own.rate > 0.0f ? own.rate : 25.0f;
  // A bit per pixel every eight pictures: a camera picture kept recognisable.
  config->bitRate = std::max(400000, static_cast<int>(own.width * own.height * config->rate / 8));
  config->priority = own.priority;
  config->cpu = own.cpu;
  config->active = 1;
  auto recorder = std::make_unique<vucVideoSenderFile>();
  if (!recorder->Init(*config)) {
    // The recording set-up goes and the capture closes; its cause stays.
    const std::string why = recorder->GetError();
    LogConsoleProgramError(kRecordingFailed, m_name.c_str(), fileName, why.c_str());
    recorder.reset();
    config.reset();
    guard.unlock();
    Close();
    SetErrorText(why);
    return;
  }
  // Every picture of the source goes into the movie, at the encoder's pace.
  recorder->SetKeepEveryPicture(true);
  recorder->Start(0);
  m_recordPixels.assign(m_blockBytes, 0);
  m_recordFrame.pixelFormat = m_code;
  m_recordFrame.ResetHeader(own.width, own.height);
  m_recordFrame.SetData(m_recordPixels.data());
  m_recorder = std::move(recorder);
}

void vucMovieCapture::StopRecording() {
  std::unique_ptr<vucVideoSenderFile> recorder;
  {
    std::lock_guard<std::mutex> guard(m_recordLock);
    recorder = std::move(m_recorder);
    m_recordFrame.Release();
  }
  if (!recorder) return;
  // Writes what was handed over and finishes the movie.
  recorder->Close();
  if (recorder->HasFailed()) {
    LogConsoleProgramError(kRecordingFailed, m_name.c_str(),
                           recorder->GetConfig().outputFile.c_str(), recorder->GetError().c_str());
    SetErrorText(recorder->GetError());
  }
}

bool vucMovieCapture::IsRecording() {
  std::lock_guard<std::mutex> guard(m_recordLock);
  return m_recorder != nullptr;
}

// Streaming thread, under m_sourceLock: the picture delivered (`stored`),
// or, when none was (VIDEO_CAPTURE_SAVE_MODE 2), the source's own.
void vucMovieCapture::RecordPicture(const vusImageBuffer* stored) {
  std::lock_guard<std::mutex> guard(m_recordLock);
  if (!m_recorder) return;
  if (!stored) {
    if (m_recordPixels.empty() || !m_source->Convert(m_recordPixels.data(), m_code)) return;
    stored = &m_recordFrame;
  }
  m_recorder->SendFrame(stored);
}

void vucMovieCapture::Close() {
  StopRecording();
  StopStreaming();
  {
    std::lock_guard<std::mutex> source(m_sourceLock);
    m_source.reset();
  }
  m_reader = nullptr;
  // The base forgets the readers' copies before the pixels they show go.
  vucVideoCapture::Close();
  {
    std::lock_guard<std::mutex> guard(m_positionLock);
    ReleaseRecords();
    m_byPosition = m_preloaded = false;
    m_fileFrames = 0;
    m_lastFileFrame = -1;
    m_ringNext = 0;
    m_ringCurrent = -1;
  }
  std::lock_guard<std::mutex> state(m_stateLock);
  m_ready = m_paused = m_atEnd = m_failed = m_pending = false;
}
