#include "video/Video/vuVideoSenderFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Log/vuLog.h"
#include "core/System/vuThread.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuVideoFileRecorder.h"

namespace {

const char kInitFailed[] = "VideoSenderFile: Failed to init encoder";
const char kSenderOpenFailed[] = "VideoSenderFile: Failed to add audio/video stream";
const char kSenderStopped[] = "VideoSenderFile: recording stopped: %s";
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
  if (!source || !destination || sw < 1 || sh < 1 || dw < 1 || dh < 1) return -1;
  const double dx = static_cast<double>(sw) / dw;
  const double dy = static_cast<double>(sh) / dh;
  if (dx < 1.0 || dy < 1.0) return -1;
  // Source column pairs and weights, computed once per picture.
  auto sample = [](int i, double step, int size, int* first, double* weight) {
    const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, static_cast<double>(size - 1));
    *first = std::min(static_cast<int>(at), size - 1);
    *weight = at - *first;
  };
  std::vector<int> columns(dw);
  std::vector<double> columnWeights(dw);
  for (int i = 0; i < dw; ++i) sample(i, dx, sw, &columns[i], &columnWeights[i]);
  for (int j = 0; j < dh; ++j) {
    int row;
    double fy;
    sample(j, dy, sh, &row, &fy);
    const uint8_t* a = source + static_cast<size_t>(row) * sourceRowBytes;
    const uint8_t* b = source + static_cast<size_t>(std::min(row + 1, sh - 1)) * sourceRowBytes;
    uint8_t* out = destination + static_cast<size_t>(j) * destinationRowBytes;
    for (int i = 0; i < dw; ++i) {
      const int k = columns[i];
      const int next = std::min(k + 1, sw - 1);
      const double fx = columnWeights[i];
      for (int c = 0; c < 3; ++c) {
        const double top = a[3 * k + c] + (a[3 * next + c] - a[3 * k + c]) * fx;
        const double bottom = b[3 * k + c] + (b[3 * next + c] - b[3 * k + c]) * fx;
        out[3 * i + c] = static_cast<uint8_t>(std::lround(top + fy * (bottom - top)));
      }
    }
  }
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
    VU_LOG_ERROR(kInitFailed);
    m_error = m_recorder->GetError();
    KeepFailure(false);
    return false;
  }
  if (!m_recorder->Open(true, false)) {
    VU_LOG_ERROR(kSenderOpenFailed);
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
  m_frame.SetWidth(m_config.width);
  m_frame.SetHeight(m_config.height);
  const vuePixelFormat configured = PixelFormatOf(m_config.pixelFormat);
  m_frame.pixelFormat = FrameFormatIsSupported(configured) ? configured : vuePixelFormat_BGR24;
  m_frameDataSize = static_cast<int>(FrameBlockBytes(m_frame.pixelFormat, m_config.width,
                                                     m_config.height));
  m_period = m_config.rate > 0.0f ? 1.0 / m_config.rate : 0.04;
  m_slotsFilled = m_slotsDue = 0;
  m_slotsStarted = false;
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
}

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
  // The thread writes the frames still counted, then returns; it is never
  // cut off inside an encode.
  if (!vucThreadUtil::Stop(kSenderStopMilliseconds)) {
    VU_LOG_WARNING(kSenderSlowStop);
    while (!vucThreadUtil::Stop(kSenderStopMilliseconds)) {
    }
  }
  std::lock_guard<std::mutex> guard(m_lock);
  // Frames the thread did not get to (it may be stopped before it first
  // ran) are written here.
  while (m_count > 0 && !m_failed) {
    --m_count;
    WriteOne();
  }
  if (!m_recorder->Close() && !m_failed && m_initialised) {
    m_failed = true;
    m_error = m_recorder->GetError();
  }
  // The movie's last whole fragment is known once it is closed.
  if (m_failed) KeepFailure(true);
  m_recorder.reset();
  m_frame.FreeData();
  m_frame.Release();
  m_initialised = false;
  m_count = 0;
}

void vucVideoSenderFile::SendFrame(const vusImageBuffer* image) {
  if (m_active.load() != 1 || !image || !image->GetData()) return;
  const vuePixelFormat code = image->pixelFormat;
  if (!FrameFormatIsSupported(code)) return;
  const int width = m_config.width, height = m_config.height;
  {
    std::unique_lock<std::mutex> guard(m_lock);
    // Slots before this picture's are written from the picture before.
    if (m_keepEveryPicture || m_slotsDue > 0)
      m_taken.wait(guard, [this] {
        return m_count == 0 || !m_writing || m_failed || m_closing || m_active.load() != 1;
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
    }
    // A picture that cannot be shrunk leaves the previous one, which is written again.
    m_frame.timeStamp = image->timeStamp;
    const int64_t frames = m_slotsDue > 0 ? m_slotsDue : 1;
    m_slotsFilled += m_slotsDue;
    m_slotsDue = 0;
    m_count += static_cast<int>(std::min<int64_t>(frames, std::numeric_limits<int>::max() - m_count));
  }
  m_handed.notify_one();
}

bool vucVideoSenderFile::IsFrameDue(double offsetSeconds) {
  const double now = Now() + offsetSeconds;
  std::lock_guard<std::mutex> guard(m_lock);
  m_slotsDue = 0;
  if (!m_slotsStarted || m_active.load() != 1 || !(now >= m_slotOrigin)) return false;
  // Slots whose moment (origin + k periods) is at or before now.
  const double reached = std::floor((now - m_slotOrigin) / m_period) + 1.0;
  if (reached > static_cast<double>(m_slotsFilled))
    m_slotsDue = static_cast<int64_t>(reached) - m_slotsFilled;
  return m_slotsDue > 0;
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
  return m_count;
}

void vucVideoSenderFile::Run() {
  vucThread::SetCurrentThreadPriority(m_config.priority);
  vucThread::SetCurrentThreadAffinity(m_config.cpu);
  for (;;) {
    // Between two frames: the pause point, and the stop once nothing is left.
    const bool stop = IsStopRequested();
    std::unique_lock<std::mutex> lock(m_lock);
    if (!stop && !m_closing)
      m_handed.wait_for(lock, std::chrono::milliseconds(kWaitMilliseconds),
                        [this] { return m_count > 0 || m_closing; });
    if (m_count == 0) {
      if (stop || m_closing) return;
      continue;
    }
    --m_count;
    WriteOne();
    lock.unlock();
    m_taken.notify_all();
  }
}

// Under m_lock: one movie frame from the sender's copy.
bool vucVideoSenderFile::WriteOne() {
  if (m_failed || !m_recorder) return false;
  if (!m_recorder->SetFrame(&m_frame, m_frameDataSize)) return false;
  while (m_recorder->HasPendingFrame()) {
    if (!m_recorder->WriteNext()) {
      m_failed = true;
      m_error = m_recorder->GetError();
      m_count = 0;
      KeepFailure(true);
      VU_LOG_ERROR(kSenderStopped, m_error.c_str());
      return false;
    }
  }
  ++m_written;
  return true;
}
