#include "video/Video/vuVideoCaptureFile.h"

#include <cmath>

#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuVideoClock.h"
#include "video/Video/vuVideoFileReader.h"

namespace {

// The source name of this file's log records.
const char kCaptureFileSource[] = "vuVideoCaptureFile";

const char kCaptureOpenFailed[] = "VideoCaptureFile: Failed to init encoder";
const char kEnd[] = "VideoCaptureFile: End of file reached";
const char kSlowStop[] = "VideoCaptureFile: waiting for the reading thread to finish its picture";

constexpr vuePixelFormat kBgr24 = vuePixelFormat_BGR24;
constexpr uint32_t kStopMilliseconds = 500;

}  // namespace

vucVideoCaptureFile::vucVideoCaptureFile() : vucThreadUtil("VideoCaptureFile") {}

vucVideoCaptureFile::~vucVideoCaptureFile() { vucVideoCaptureFile::Close(); }

bool vucVideoCaptureFile::OpenDevice(vucVideoCaptureConfig* config) { return OpenFile(config); }

bool vucVideoCaptureFile::OpenFile(vucVideoCaptureConfig* config) {
  if (!config) return false;
  auto reader = std::make_unique<vucVideoFileReader>(config->captureFile);
  if (!reader->Open()) {
    VU_LOG_AT(vucLogLevel_Error, __LINE__, kCaptureFileSource, kCaptureOpenFailed);
    SetErrorText(kCaptureOpenFailed);
    return false;
  }
  config->pixelFormat = kBgr24;
  config->width = reader->GetWidth();
  config->height = reader->GetHeight();
  const float rate = reader->GetFrameRate();
  if (rate > 0.0f && rate <= MaxMovieRate) config->rate = rate;
  // The base's open closes what this capture held (Close) first.
  if (!vucVideoCapture::OpenFile(config)) return false;
  const float period = GetConfig().rate > 0.0f ? 1000.0f / GetConfig().rate : 40.0f;
  m_period = static_cast<int>(period + 0.5f);
  std::lock_guard<std::mutex> guard(m_readerLock);
  m_reader = std::move(reader);
  if (GetConfig().delay <= 0) {
    m_frame.pixelFormat = kBgr24;
    m_frame.ResetHeader(config->width, config->height);
    m_frame.fieldCode = FieldCode_Frame;
    m_frameData.assign(FrameBlockBytes(kBgr24, config->width, config->height), 0);
    m_grabbed = 0;
  }
  return true;
}

void vucVideoCaptureFile::Start(int position) {
  vucVideoCapture::Start(position);
  if (GetConfig().delay != 0) {
    m_threadUsed = true;
    Resume();
  }
}

void vucVideoCaptureFile::Stop() {
  Suspend();
  vucVideoCapture::Stop();
}

void vucVideoCaptureFile::Close() {
  // The thread ends between two pictures; it is never cut off in a read. A
  // thread never let run stays paused (the base's open closes first), and
  // ends with the object.
  if (m_threadUsed && !vucThreadUtil::Stop(kStopMilliseconds)) {
    LogConsoleError("%s\n", kSlowStop);  // why the close takes long: no log record
    while (!vucThreadUtil::Stop(kStopMilliseconds)) {
    }
  }
  {
    std::lock_guard<std::mutex> guard(m_readerLock);
    m_reader.reset();
    m_frame.Release();
    m_frameData.clear();
  }
  vucVideoCapture::Close();
}

int vucVideoCaptureFile::ReadPicture(uint8_t* block) {
  std::lock_guard<std::mutex> guard(m_readerLock);
  if (!m_reader) return Read_End;
  for (;;) {
    const int result = m_reader->ReadNext();
    if (result == vucVideoFileReader::Read_Audio) continue;  // no wait for audio
    if (result != vucVideoFileReader::Read_Picture) return Read_End;
    return m_reader->ConvertFrame(block, kBgr24) ? Read_Picture : Read_NoData;
  }
}

void vucVideoCaptureFile::Run() {
  const size_t bytes = FrameBlockBytes(kBgr24, GetConfig().width, GetConfig().height);
  std::vector<uint8_t> scratch;
  while (!IsStopRequested()) {
    // Each picture takes one period from the start of its read. (One delay
    // over the whole loop measures each wait from the previous wait's entry:
    // with decoding time D the gaps alternate between the period and D, and
    // the movie plays nearly twice as fast.)
    vucDelay pace;
    uint8_t* block = AcquireSampleBlock(bytes);
    if (!block) {
      // No memory for the picture: it is read and dropped.
      scratch.resize(bytes);
    }
    const int read = ReadPicture(block ? block : scratch.data());
    if (read == Read_End) {
      // The end of the movie or a decoding error (the reader's line says which).
      VU_LOG_AT(vucLogLevel_Error, __LINE__, kCaptureFileSource, kEnd);
      return;
    }
    // A picture that cannot be converted is stored without data.
    if (read == Read_NoData) DeliverSample(nullptr);
    else if (block) DeliverSample(block);
    pace.Wait(static_cast<uint32_t>(m_period));
  }
}

vusImageBuffer* vucVideoCaptureFile::GrabFrame(int64_t frameIndex) {
  if (GetConfig().delay != 0) return vucVideoCapture::GrabFrame(frameIndex);
  if (!IsOpen() || m_frameData.empty()) return nullptr;
  const int read = ReadPicture(m_frameData.data());
  if (read == Read_End) return nullptr;
  m_frame.SetData(read == Read_Picture ? m_frameData.data() : nullptr);
  m_frame.frameNumber = m_grabbed++;
  m_frame.timeStamp = GetVideoClock().GetTick();
  return &m_frame;
}
