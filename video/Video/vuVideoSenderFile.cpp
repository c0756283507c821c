#include "video/Video/vuVideoSenderFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuThread.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuVideoFileRecorder.h"

namespace {

// The source name of this file's log records.
const char kSenderSource[] = "vuVIdeoSenderFile";

const char kInitFailed[] = "VideoSenderFile: Failed to init encoder";
const char kSenderOpenFailed[] = "VideoSenderFile: Failed to add audio/video stream";
const char kSenderSlowStop[] = "VideoSenderFile: waiting for the writing thread to finish its frame";
const char kRecordingStopped[] = "%s: %s; recording stopped, %.1f s kept";
const char kRecordingNotStarted[] = "%s: %s; recording not started";

// Room per pixel of the sender's copy: any format of the frame layout fits.
constexpr size_t kMaxBytesPerPixel = 4;
constexpr int kWaitMilliseconds = 1000;
constexpr uint32_t kSenderStopMilliseconds = 500;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int ResampleFrame24(int sw, int sh, int dh, const uint8_t* source, int sourceRowBytes,
                    uint8_t* destination, int dw, int destinationRowBytes) {
  // A missing picture or an empty size has nothing to sample (and would divide by zero).
  if (!source || !destination || sw < 1 || sh < 1 || dw < 1 || dh < 1) return -1;
  const float dx = static_cast<float>(sw) / static_cast<float>(dw);
  const float dy = static_cast<float>(sh) / static_cast<float>(dh);
  if (dx < 1.0f || dy < 1.0f) return -1;
  const float x0 = dx == std::trunc(dx) ? 0.5f : 0.0f;
  const float y0 = dy == std::trunc(dy) ? 0.5f : 0.0f;
  // A single output row would take its lower row just past the picture.
  auto row = [&](float at) {
    return source + static_cast<size_t>(std::min(static_cast<int>(at), sh - 1)) * sourceRowBytes;
  };
  const uint8_t* rowA = source;
  const uint8_t* rowB = row(dy);
  float y = y0;
  for (int j = 0; j + 1 < dh; ++j) {
    const float fy = y - std::trunc(y);
    const uint8_t* a = rowA;
    const uint8_t* b = rowB;
    uint8_t* out = destination + static_cast<size_t>(j) * destinationRowBytes;
    float x = x0;
    for (int i = 0; i + 1 < dw; ++i) {
      const int k = static_cast<int>(x);
      const float fx = x - static_cast<float>(k);
      for (int c = 0; c < 3; ++c) {
        const float top = a[c] + (a[c + 3] - a[c]) * fx;
        const float bottom = b[c] + (b[c + 3] - b[c]) * fx;
        out[3 * i + c] = static_cast<uint8_t>(top + fy * (bottom - top));
      }
      // The next pixel is taken from this one's sample position on.
      a = rowA + 3 * k;
      b = rowB + 3 * k;
      x += dx;
    }
    std::memcpy(out + 3 * (dw - 1), a, 3);
    y += dy;
    rowA = rowB;
    rowB = row(y);
  }
  uint8_t* out = destination + static_cast<size_t>(dh - 1) * destinationRowBytes;
  std::memcpy(out, rowB, 3);
  for (int j = 1; j < dw; ++j)
    std::memcpy(out + 3 * j, rowB + 3 * static_cast<int>(x0 + static_cast<float>(j - 1) * dx), 3);
  return 1;
}

vucVideoSenderFile::vucVideoSenderFile() : vucThreadUtil("VideoSenderFile") {}

vucVideoSenderFile::~vucVideoSenderFile() {
  Close();
  vucThreadUtil::Stop(kSenderStopMilliseconds);
}

bool vucVideoSenderFile::Init(const vucVideoSenderConfig& config) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_initialised || m_recorder) return false;
  CopySettings(config);
  m_active.store(m_config.active);
  m_recorder = std::make_unique<vucVideoFileRecorder>(m_config.width, m_config.height,
                                                      m_config.rate, m_config.outputFile,
                                                      m_config.bitRate);
  if (!m_recorder->Init()) {
    VU_LOG_AT(vucLogLevel_Error, __LINE__, kSenderSource, kInitFailed);
    m_error = m_recorder->GetError();
    KeepFailure(false);
    return false;
  }
  if (!m_recorder->Open(true, false)) {
    VU_LOG_AT(vucLogLevel_Error, __LINE__, kSenderSource, kSenderOpenFailed);
    m_error = m_recorder->GetError();
    KeepFailure(false);
    return false;
  }
  // The copy starts black in the configured format: a first picture that
  // cannot be taken still writes a frame.
  const size_t bytes = static_cast<size_t>(m_config.width) * m_config.height * kMaxBytesPerPixel;
  m_frame.InitEmpty();
  if (!m_frame.AllocateData(bytes, 0)) {
    m_error = "out of memory";
    return false;
  }
  m_encoding.InitEmpty();
  if (!m_encoding.AllocateData(bytes, 0)) {
    m_error = "out of memory";
    return false;
  }
  const vuePixelFormat configured = PixelFormatOf(m_config.pixelFormat);
  for (vusImageBuffer* frame : {&m_frame, &m_encoding}) {
    frame->SetWidth(m_config.width);
    frame->SetHeight(m_config.height);
    frame->pixelFormat = FrameFormatIsSupported(configured) ? configured : vuePixelFormat_BGR24;
  }
  m_frameDataSize = static_cast<int>(FrameBlockBytes(m_frame.pixelFormat, m_config.width,
                                                     m_config.height));
  m_encodingDataSize = m_frameDataSize;
  m_period = m_config.rate > 0.0f ? 1.0 / m_config.rate : 0.04;
  m_slotsFilled = m_slotsDue = 0;
  m_waiting = m_encoderBusy = false;
  m_slotsStarted = false;
  m_lastAccepted = ClockNow();
  m_initialised = true;
  return true;
}

void vucVideoSenderFile::Start(int /*argument*/) {
  const bool resumed = m_active.load() != 1;
  m_config.active = 1;
  m_active.store(1);
  const bool writing = Resume();
  const double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  m_writing = writing;
  // The recorded time goes on from here: the next slot's moment is now.
  if (resumed || !m_slotsStarted) m_slotOrigin = now - static_cast<double>(m_slotsFilled) * m_period;
  m_slotsStarted = true;
  m_slotsDue = 0;
}

void vucVideoSenderFile::SetClock(std::function<double()> clock) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_clock = std::move(clock);
  // The time taken at Init, on this clock.
  if (m_initialised) m_lastAccepted = ClockNow();
}

double vucVideoSenderFile::ClockNow() const { return m_clock ? m_clock() : SteadySeconds(); }

double vucVideoSenderFile::Now() const {
  std::function<double()> clock;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    clock = m_clock;
  }
  return clock ? clock() : SteadySeconds();
}

void vucVideoSenderFile::Stop() {
  m_config.active = 0;
  m_active.store(0);
  {
    // A SendFrame between its test and its wait sees the change once it waits.
    std::lock_guard<std::mutex> guard(m_lock);
  }
  m_taken.notify_all();
}

void vucVideoSenderFile::SetKeepEveryPicture(bool keep) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_keepEveryPicture = keep;
}

void vucVideoSenderFile::Close() {
  Stop();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_recorder) return;
    m_closing = true;
  }
  m_handed.notify_all();
  m_taken.notify_all();
  // The thread writes the picture waiting, then returns; it is never cut
  // off inside an encode.
  if (!vucThreadUtil::Stop(kSenderStopMilliseconds)) {
    LogConsoleError("%s\n", kSenderSlowStop);  // why the close takes long: no log record
    while (!vucThreadUtil::Stop(kSenderStopMilliseconds)) {
    }
  }
  std::unique_lock<std::mutex> lock(m_lock);
  // What the thread did not get to (it may be stopped before it first ran)
  // is written here.
  while (WriteStep(lock)) {
  }
  if (!m_recorder->Close() && !m_failed && m_initialised) {
    m_failed = true;
    m_error = m_recorder->GetError();
  }
  // The movie's last whole fragment is known once it is closed.
  if (m_failed) KeepFailure(true);
  m_recorder.reset();
  for (vusImageBuffer* frame : {&m_frame, &m_encoding}) {
    frame->FreeData();
    frame->Release();
  }
  m_initialised = false;
  m_waiting = false;
}

void vucVideoSenderFile::SendFrame(const vusImageBuffer* image) {
  if (m_active.load() != 1 || !image || !image->GetData()) return;
  const vuePixelFormat code = image->pixelFormat;
  if (!FrameFormatIsSupported(code)) return;
  const int width = m_config.width, height = m_config.height;
  {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_keepEveryPicture)
      m_taken.wait(guard, [this] {
        return !m_waiting || !m_writing || m_failed || m_closing || m_active.load() != 1;
      });
    if (!m_initialised || m_failed || m_closing || m_active.load() != 1) return;
    const int sourceRow = FrameRowBytes(code, image->GetWidth());
    if (image->GetWidth() == width && image->GetHeight() == height) {
      std::memcpy(m_frame.GetData(), image->GetData(), FrameBlockBytes(code, width, height));
      m_frame.pixelFormat = code;
      m_frameDataSize = static_cast<int>(FrameBlockBytes(code, width, height));
    } else if (FrameRowBytes(code, 4) == 12 /* three-byte pixels */ &&
               ResampleFrame24(image->GetWidth(), image->GetHeight(), height, image->GetData(),
                               sourceRow, m_frame.GetData(), width,
                               FrameRowBytes(code, width)) > 0) {
      m_frame.pixelFormat = code;
      m_frameDataSize = static_cast<int>(FrameBlockBytes(code, width, height));
    } else if (!m_waiting) {
      // A picture that cannot be shrunk leaves the previous one, which is
      // written again (the copy the writing thread took last).
      std::memcpy(m_frame.GetData(), m_encoding.GetData(), static_cast<size_t>(m_encodingDataSize));
      m_frame.pixelFormat = m_encoding.pixelFormat;
      m_frameDataSize = m_encodingDataSize;
    }
    m_frame.timeStamp = image->timeStamp;
    // A picture still waiting is dropped: this one is written at its own
    // slot, and the frame written before lasts over the dropped one's.
    m_waitingSlot = m_slotsFilled;
    m_slotsFilled += m_slotsDue > 0 ? m_slotsDue : 1;
    m_slotsDue = 0;
    m_waiting = true;
  }
  m_handed.notify_one();
}

bool vucVideoSenderFile::IsFrameDue(double offsetSeconds) {
  const double now = Now() + offsetSeconds;
  std::lock_guard<std::mutex> guard(m_lock);
  m_slotsDue = 0;
  if (now - m_lastAccepted < m_period) return false;
  m_lastAccepted = now;
  // Recording, the picture that follows stands for every period come since
  // the last one: a caller that asks at other moments than the periods'
  // would else give fewer pictures than periods, and a movie shorter than
  // the time recorded.
  if (m_slotsStarted && m_active.load() == 1 && now >= m_slotOrigin) {
    const double reached = std::floor((now - m_slotOrigin) / m_period) + 1.0;
    if (reached > static_cast<double>(m_slotsFilled))
      m_slotsDue = static_cast<int64_t>(reached) - m_slotsFilled;
  }
  return true;
}

bool vucVideoSenderFile::HasFailed() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_failed;
}

std::string vucVideoSenderFile::GetError() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_error;
}

std::string vucVideoSenderFile::DescribeFailure() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_failure;
}

void vucVideoSenderFile::KeepFailure(bool started) {
  if (!m_recorder) return;
  const std::string file = m_recorder->GetFileName();
  const std::string cause = m_recorder->GetCause();
  std::vector<char> line(file.size() + cause.size() + 64);
  if (started)
    std::snprintf(line.data(), line.size(), kRecordingStopped, file.c_str(), cause.c_str(),
                  m_recorder->GetSecondsKept());
  else
    std::snprintf(line.data(), line.size(), kRecordingNotStarted, file.c_str(), cause.c_str());
  m_failure = line.data();
}

int vucVideoSenderFile::GetFramesWritten() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_written;
}

int vucVideoSenderFile::GetFramesPending() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return (m_waiting ? 1 : 0) + (m_encoderBusy ? 1 : 0);
}

void vucVideoSenderFile::Run() {
  vucThread::SetCurrentThreadPriority(m_config.priority);
  vucThread::SetCurrentThreadAffinity(m_config.cpu);
  for (;;) {
    // Between two frames: the pause point, and the stop once nothing is left.
    const bool stop = IsStopRequested();
    std::unique_lock<std::mutex> lock(m_lock);
    if (!stop && !m_closing && !HasWork())
      m_handed.wait_for(lock, std::chrono::milliseconds(kWaitMilliseconds),
                        [this] { return HasWork() || m_closing; });
    if (!WriteStep(lock)) {
      if (stop || m_closing) return;
      continue;
    }
    lock.unlock();
    m_taken.notify_all();
  }
}

// Under m_lock.
bool vucVideoSenderFile::HasWork() const {
  return !m_failed && m_recorder && m_waiting;
}

bool vucVideoSenderFile::WriteStep(std::unique_lock<std::mutex>& lock) {
  if (!HasWork()) return false;
  // The latest picture takes over.
  std::swap(m_frame, m_encoding);
  std::swap(m_frameDataSize, m_encodingDataSize);
  const int64_t slot = m_waitingSlot;
  m_waiting = false;
  m_taken.notify_all();
  m_encoderBusy = true;
  vucVideoFileRecorder* recorder = m_recorder.get();
  lock.unlock();
  bool written = false, failed = false;
  recorder->SetFramePosition(slot);
  if (recorder->SetFrame(&m_encoding, m_encodingDataSize)) {
    written = true;
    while (recorder->HasPendingFrame()) {
      if (!recorder->WriteNext()) {
        failed = true;
        break;
      }
    }
  }
  lock.lock();
  m_encoderBusy = false;
  if (failed) {
    m_failed = true;
    m_error = m_recorder->GetError();
    m_waiting = false;
    KeepFailure(true);
    // The caller says it (GetError, DescribeFailure): no line of our own.
  } else if (written) {
    ++m_written;
  }
  return true;
}
