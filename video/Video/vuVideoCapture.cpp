/*
 * Receives the samples of a video source, stamps them, stores them in a fixed set of slots and
 * hands them to reader threads. In the free-running mode a slot goes from the free list to the
 * filled list, then on show through PaceFrame, and back; in the frame-indexed mode a sample's slot
 * is its clock frame number modulo the slot count. A source gets memory from AcquireSampleBlock,
 * fills it and passes it to DeliverSample. Pixels are not copied: slots and readers point at the
 * same block, which is reused once none of them shows it. Where both locks are needed,
 * m_sampleLock is taken before m_lock.
 */
#include "video/Video/vuVideoCapture.h"

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <utility>

#include "core/Base/vuString.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformCrashProcess.h"
#include "video/Video/vuVideoClock.h"
#include "video/Video/vuVideoSender.h"

namespace {

const char kOpenRefused[] = "[VIDEO STATIC] capture open refused: %s\n";
const char kSlotsBeyondMemory[] =
    "VIDEO_CAPTURE_NB_IMG %d: frames of %lld bytes need more than the %llu MB of memory";
const char kInitBuffers[] = "Init. %d buffers\n";
const char kDriverLog[] = "log_driver%d_%.2d%.2d%.2d%.2d%.2d.txt";

// Clock frames per camera frame are counted in an int.
constexpr double kMaxClockFramesPerCameraFrame = INT_MAX;

using SampleGuard = std::lock_guard<std::recursive_mutex>;

// The % operator keeps the sign of the dividend, which would index before the first slot: with 8
// slots, -1 must give 7. The divisor has to be positive.
int64_t PositiveModulo(int64_t value, int64_t divisor) {
  const int64_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

// A reader's header shows the slot's header; its own region of interest and
// outside pointers stay.
void CopyHeaderView(IplImage* to, const IplImage* from) {
  if (!to) return;
  if (!from) {
    to->imageData = nullptr;
    return;
  }
  // The structure assignment below overwrites these four pointers, so they are saved first;
  // otherwise a region of interest would be shared between the reader and the slot.
  _IplROI* roi = to->roi;
  IplImage* mask = to->maskROI;
  void* id = to->imageId;
  _IplTileInfo* tile = to->tileInfo;
  *to = *from;
  to->roi = roi;
  to->maskROI = mask;
  to->imageId = id;
  to->tileInfo = tile;
}

// Copies the description only; both records then point at the same pixels, which is why
// IsBlockReferencedLocked also looks at the readers.
void CopyRecord(vusImageBuffer& to, const vusImageBuffer& from) {
  CopyHeaderView(to.image, from.image);
  to.timeStamp = from.timeStamp;
  to.frameNumber = from.frameNumber;
  to.fieldCode = from.fieldCode;
  to.delayTicks = from.delayTicks;
  to.pixelFormat = from.pixelFormat;
}

// Takes away the pixels but keeps the image header, so the record can be filled again without a
// new allocation.
void ClearRecord(vusImageBuffer& record) {
  record.SetData(nullptr);
  record.timeStamp = 0;
  record.frameNumber = -1;
  record.fieldCode = FieldCode_Empty;
  record.delayTicks = 0;
  record.pixelFormat = vuePixelFormat_NONE;
}

// Tells whether two times fall in the same window of a grid, not whether they are close: with a
// period of 10, 10.1 and 19.9 share a window while 9.9 and 10.1 do not. The period must not be 0.
bool SameWindow(double a, double b, double period) {
  return std::trunc(a / period) == std::trunc(b / period);
}

}  // namespace

// ---------------------------------------------------------------------------

vucVideoCapture::vucVideoCapture() {
  m_cycleTimer.Init(16, 256);
  // This record lives as long as the capture: Close only empties it, and the destructor releases
  // it.
  m_stored.InitEmpty();
  m_config.captureFile.clear();
}

vucVideoCapture::~vucVideoCapture() {
  Close();
  m_stored.Release();
}

// Empty when `slots` frames of `frameBytes` can be held; else the cause. Each
// slot may come to hold a frame beside its header; the machine's physical
// memory is the bound (unknown: no bound).
static std::string SlotsBeyondMemory(int32_t slots, int64_t frameBytes) {
  vusPlatformCrashSystem system;
  PlatformCrashGetSystem(system);
  if (system.totalPhysical == 0) return std::string();
  // Long double keeps a large slot count times a large frame from overflowing. An RGB frame of
  // 1920 x 1080 has 6220800 bytes, so 100 slots need about 622 million bytes plus headers.
  const long double perSlot =
      static_cast<long double>(frameBytes) + sizeof(IplImage) + sizeof(vusImageBuffer);
  if (static_cast<long double>(slots) * perSlot <= static_cast<long double>(system.totalPhysical))
    return std::string();
  char text[256];
  std::snprintf(text, sizeof text, kSlotsBeyondMemory, slots, static_cast<long long>(frameBytes),
                static_cast<unsigned long long>(system.totalPhysical >> 20));
  return text;
}

bool vucVideoCapture::OpenDevice(vucVideoCaptureConfig* config) {
  if (!config || config->driver < 0) return false;
  return Open(config, false);
}

bool vucVideoCapture::OpenFile(vucVideoCaptureConfig* config) {
  if (!config || config->captureFile.empty()) return false;
  return Open(config, true);
}

bool vucVideoCapture::Open(vucVideoCaptureConfig* config, bool file) {
  std::string refusal;
  const int64_t frameBytes =
      PixelFormatFrameBytes(PixelFormatOf(config->pixelFormat), config->width, config->height);
  if (config->width < 1 || config->height < 1)  // a source without pictures
    refusal = "frame size below 1 x 1";
  else if (config->pixelFormat < 0 || config->pixelFormat >= PixelFormatCount)
    refusal = "pixel format outside 0..41";
  else if (config->frameBufferCount < 1)  // the ring is indexed modulo the slot count
    refusal = "VIDEO_CAPTURE_NB_IMG below 1";
  else if (config->syncAll < 0 || config->syncAll >= VideoCaptureGroupCount)
    refusal = "VIDEO_CAPTURE_SYNCALL outside 0..63";
  else
    refusal = SlotsBeyondMemory(config->frameBufferCount, frameBytes);
  if (!refusal.empty()) {
    m_errorText = refusal;
    LogConsoleError(kOpenRefused, refusal.c_str());
    return false;
  }
  // The previous capture is closed only after the checks, so a refused configuration leaves it
  // running.
  Close();

  SampleGuard samples(m_sampleLock);
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  vucVideoClock& clock = GetVideoClock();

  if (!file) {
    config->captureFile.clear();
    config->frameCount = 0;
  }
  // The mode is chosen here for the whole time the capture is open; it decides which of the two
  // storage schemes the other methods use.
  m_frameIndexedMode = config->hasBeen;
  m_nominalRate = config->rate;
  m_measuredRate = config->rate;
  m_lastSampleSeconds = m_rateWindowStart = m_openSeconds = clock.GetSeconds();
  m_previousStamp = clock.GetTick();
  if (config->debug != 0) LogConsole(kInitBuffers, config->frameBufferCount);

  // The free and filled lists hold pointers into this vector, so it must not be resized while the
  // capture is open.
  m_slots.assign(static_cast<size_t>(config->frameBufferCount), vusImageBuffer{});
  for (vusImageBuffer& slot : m_slots) {
    slot.pixelFormat = PixelFormatOf(config->pixelFormat);
    if (!slot.ResetHeader(config->width, config->height)) {
      // All slots are released, those not reached yet included, and the free list is emptied,
      // since its nodes would point at slots that no longer exist.
      for (vusImageBuffer& made : m_slots) made.Release();
      m_slots.clear();
      m_free.ClearNodes();
      m_errorText = "no frame header";
      LogConsoleError(kOpenRefused, m_errorText.c_str());
      return false;
    }
    m_free.PushBack(&slot);
  }
  m_spareBuffer.pixelFormat = PixelFormatOf(config->pixelFormat);
  m_spareBuffer.fieldCode = config->interlaced != 0 ? FieldCode_First : FieldCode_Frame;
  // One frame's bytes, or the header's whole image when that is larger (a
  // planar format under a 3-channel header), so that no read through the
  // header leaves the block. Nothing needs the spare: the open goes on
  // without it when it cannot be made.
  IplImage* spare = m_spareBuffer.ResetHeader(config->width, config->height);
  const int64_t spareBytes =
      spare ? std::max<int64_t>(PixelFormatFrameBytes(PixelFormatOf(config->pixelFormat),
                                                      config->width, config->height),
                                spare->imageSize)
            : 0;
  if (!spare || !m_spareBuffer.AllocateData(static_cast<size_t>(spareBytes), 0)) {
    m_spareBuffer.Release();
    m_spareBuffer = vusImageBuffer{};
  }
  m_config.CopyFields(*config);
  // PaceFrame uses 1 - margin as a share of the frame period; outside 0..1 that share would be
  // negative or longer than a frame.
  m_config.steadyStateMargin = std::clamp(m_config.steadyStateMargin, 0.0f, 1.0f);
  m_lastFileFrame = -1;

  if (IsGrouped()) {
    // nbSync counts the open members of the group. A newcomer undoes the synchronisation, so that
    // all members have to line up again with it included.
    VideoCaptureUpdateGroup(m_config.syncAll, [](vusVideoCaptureGroup& group) {
      ++group.nbSync;
      group.synchronized = false;
      group.count = 0;
      group.first = 0;
    });
  }
  m_currentFrame = 0;
  m_joined = false;
  m_dropRate = 0;
  // The minimum starts high and the maximum at 0 so that the first interval measured replaces
  // them.
  m_dropRateMin = 1000;
  m_dropRateMax = 0;
  m_samplesSinceMarker = 0;
  m_started = false;

  m_sampleCount = 0;
  m_sampleIndex = -1;
  m_frameNumber = -1;
  m_stamp = m_nextStamp = 0;
  m_ratePeriodSamples = 0;
  // With -1 as the last number, the first genlocked sample becomes frame 0.
  m_lastFrameNumber = -1;
  m_currentSlotIndex = -1;
  m_pacedFrame = m_newestFrame = nullptr;
  // The first PaceFrame has no cadence to follow yet, so it has to choose a frame by its age.
  m_resyncPending = true;
  m_lastPaceSeconds = 0;
  m_lastAdvanceTick = m_lastPaceTick = 0;
  m_logWindow = -1;
  m_open = true;
  return true;
}

void vucVideoCapture::Close() {
  if (!m_open) return;
  SampleGuard samples(m_sampleLock);
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  m_paceRecords.clear();
  m_logFile.reset();
  // The lists go before the slots they point into.
  m_filled.ClearNodes();
  m_free.ClearNodes();
  for (vusImageBuffer& slot : m_slots) slot.Release();
  m_slots.clear();
  // Frames handed out to readers end here: a pointer got from a grab must not be used after Close.
  for (auto& reader : m_readers) reader->frame.Release();
  m_readers.clear();
  m_blocks.clear();
  m_pacedFrame = m_newestFrame = nullptr;
  m_currentSlotIndex = -1;
  ClearRecord(m_stored);
  m_config.captureFile.clear();
  m_spareBuffer.Release();
  m_spareBuffer = vusImageBuffer{};
  if (IsGrouped()) {
    VideoCaptureUpdateGroup(m_config.syncAll, [](vusVideoCaptureGroup& group) {
      if (group.nbSync > 0) --group.nbSync;
    });
  }
  m_started = false;
  m_open = false;
}

void vucVideoCapture::Start(int position) {
  if (m_started.load(std::memory_order_acquire)) return;
  SampleGuard samples(m_sampleLock);
  // The frame count is reset before m_started is stored with release order, so a thread that sees
  // the capture started also sees the reset. A second Start returns above and leaves a running
  // count alone.
  m_currentFrame = 0;
  m_joined = false;
  m_started.store(true, std::memory_order_release);
}

void vucVideoCapture::Stop() { m_started.store(false, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Conversions.

int64_t vucVideoCapture::FramesToTicks(double frames) const {
  // Converts at the nominal rate, which follows the measured one only with rateIsDynamic. At 30 Hz
  // and a tick of 1 ms, 1.5 frames are 50 ticks. The negated comparisons also catch NaN, and 0 is
  // returned when the rate or the clock is unusable.
  const double rate = m_nominalRate.load(std::memory_order_relaxed);
  const double tick = GetVideoClock().GetTickPeriod();
  if (!(rate > 0.0) || !(tick > 0.0)) return 0;
  return RoundTicks(frames / rate / tick);
}

// One millisecond in ticks, used as the tolerance when ages and gaps are compared.
int64_t vucVideoCapture::MillisecondTicks() const {
  const double tick = GetVideoClock().GetTickPeriod();
  return tick > 0.0 ? RoundTicks(0.001 / tick) : 0;
}

double vucVideoCapture::TicksToSeconds(int64_t ticks) const {
  return static_cast<double>(ticks) * GetVideoClock().GetTickPeriod();
}

int vucVideoCapture::ClockFramesPerCameraFrame() const {
  // An interlaced sample holds two fields, one for each clock frame. Otherwise the ratio is
  // rounded: a clock of 60 Hz gives 2 for a camera of 30 Hz and 2 for one of 25 Hz (2.4 + 0.5,
  // rounded down).
  if (m_config.interlaced != 0) return 2;
  const double rate = m_config.rate;
  const double clockRate = GetVideoClock().GetFrameRate();
  if (!(rate > 0.0) || !(clockRate > 0.0)) return 1;
  // 0 for a camera more than twice as fast as the clock: a sample inside a
  // clock frame already filled then replaces it.
  const double n = std::floor(clockRate / rate + 0.5);
  return static_cast<int>(std::min(n, kMaxClockFramesPerCameraFrame));
}

// ---------------------------------------------------------------------------
// Samples.

void vucVideoCapture::OnFirstSample() {
  // Priority and affinity apply to the calling thread, so they are set at the first delivery, on
  // the thread that brings the samples, and not in Open.
  vucThread::SetCurrentThreadPriority(m_config.priority);
  // A refused processor is reported and the thread keeps the ones it had.
  vucThread::SetCurrentThreadAffinity(m_config.cpu);
}

// Gives memory for one sample, reusing a block that nobody shows. A block counts as used only once
// a slot points at it, so it should be delivered before the next call; otherwise the same block
// may be given out again.
uint8_t* vucVideoCapture::AcquireSampleBlock(size_t bytes) {
  if (bytes == 0) bytes = 1;
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  if (!m_open) return nullptr;
  PixelBlock* unused = nullptr;
  for (PixelBlock& block : m_blocks) {
    if (IsBlockReferencedLocked(block.data.get())) continue;
    if (block.size >= bytes) return block.data.get();
    // An unused block that is too small is remembered and replaced below, so a larger picture size
    // does not pile up old blocks.
    if (!unused) unused = &block;
  }
  if (unused) {
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[bytes]);
    if (!data) return nullptr;
    *unused = PixelBlock{std::move(data), bytes};
    return unused->data.get();
  }
  // Every stored frame and every reader holds at most one block, plus the
  // one being written: more is never needed.
  if (m_blocks.size() >= m_slots.size() + m_readers.size() + 2) return nullptr;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[bytes]);
  if (!data) return nullptr;
  // The vector may move its elements as it grows, but the pixels stay where they are, as each
  // element only owns a pointer to them.
  m_blocks.push_back(PixelBlock{std::move(data), bytes});
  return m_blocks.back().data.get();
}

bool vucVideoCapture::IsBlockReferencedLocked(const uint8_t* data) const {
  // In the frame-indexed mode a reader can be given any slot, so all of them count. In the
  // free-running mode slots in the free list still carry old pointers; counting those would keep
  // blocks from being reused, so only the filled slots and the one on show are searched.
  if (m_frameIndexedMode) {
    for (const vusImageBuffer& slot : m_slots)
      if (slot.GetData() == data) return true;
  } else {
    for (auto* node = m_filled.GetFirst(); node; node = node->next)
      if (node->data->GetData() == data) return true;
    if (m_pacedFrame && m_pacedFrame->GetData() == data) return true;
  }
  for (const auto& reader : m_readers)
    if (reader->frame.GetData() == data) return true;
  return false;
}

// Runs one sample through synchronising, stamping, storing and sending. The result points at
// m_stored, which the next delivery overwrites; it is null when the capture is closed, for a
// marker sample, or when no slot could be had.
const vusImageBuffer* vucVideoCapture::DeliverSample(uint8_t* pixels) {
  SampleGuard samples(m_sampleLock);
  if (!m_open) return nullptr;
  if (m_sampleCount == 0) OnFirstSample();
  ++m_sampleCount;
  ++m_sampleIndex;
  m_cycleTimer.StartCycle();
  if (m_frameIndexedMode && m_config.dropRate != 0) {
    // A marker sample only realigns the count and is not stored. The counter includes the marker,
    // so it gives the distance from one marker to the next.
    ++m_samplesSinceMarker;
    if (IsMarkerSample(pixels, m_config.width, m_config.height,
                       PixelFormatOf(m_config.pixelFormat))) {
      DropRateSynchronise();
      m_cycleTimer.EndCycle();
      return nullptr;
    }
  } else if (m_frameIndexedMode && m_config.syncAll != 0) {
    GroupSynchronise();
  }
  if (m_frameIndexedMode && IsGrouped())
    SynchronisedStamp();
  else
    StampSample();
  const vusImageBuffer* stored =
      StoreSample(m_config.width, m_config.height, PixelFormatOf(m_config.pixelFormat), pixels);
  // The cycle ends before the sender is called, so the timer covers stamping and storing but not
  // sending.
  m_cycleTimer.EndCycle();
  vucVideoSender* sender = m_sender.load(std::memory_order_acquire);
  if (sender && stored) sender->SendFrame(stored);
  return stored;
}

void vucVideoCapture::StampSample() {
  // The lock is recursive, which lets DeliverSample call this while it already holds it.
  SampleGuard samples(m_sampleLock);
  vucVideoClock& clock = GetVideoClock();
  if (!m_frameIndexedMode) {
    m_stamp = clock.GetTick();
    const double s = clock.GetSeconds();
    const double period = m_config.timecodeReinitPeriod;
    if (period > 0.001) {
      // Regular samples get exactly spaced stamps, re-anchored to the clock
      // once per window of `period` seconds. A sample that comes early keeps
      // the clock's time: a stamp never runs ahead of the moment the picture
      // arrived, which everything timed from it (packets, pacing) relies on.
      const int64_t d = m_stamp - m_previousStamp;
      // At 30 Hz with ticks of 1 ms a frame is 33 ticks. After a stamp of 1000, a sample at 1036
      // is stamped 1033, and one at 1030 keeps 1030. A gap of 50 ticks or more counts as a missing
      // sample and keeps the clock's time, as does the first second after opening.
      if (SameWindow(m_lastSampleSeconds, s, period) && s > m_openSeconds + 1.0 && d > 0 &&
          d < FramesToTicks(1.5))
        m_stamp = std::min(m_previousStamp + FramesToTicks(1), m_stamp);
      // A clock set back (a replaced clock) never makes a stamp earlier than
      // the one before.
      else if (m_stamp < m_previousStamp)
        m_stamp = m_previousStamp;
      m_lastSampleSeconds = s;
      m_previousStamp = m_stamp;
    }
    return;
  }

  const int n = ClockFramesPerCameraFrame();
  const int64_t oneFrame = clock.FramesToTicks(1);
  const int64_t t = clock.GetTick() + clock.FramesToTicks(m_config.delay);
  const int64_t gap = t - m_stamp;
  // Up to the expected distance plus a millisecond the sample takes the clock's time. After a
  // longer gap the stamp moves on by whole clock frames, so it keeps its position within the
  // frame.
  if (gap > clock.FramesToTicks(n) + MillisecondTicks())
    m_stamp += clock.FramesToTicks(clock.TicksToFrames(gap));
  else
    m_stamp = t;
  m_nextStamp = m_stamp + oneFrame;

  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  // With genlock the numbers run on without gaps whatever the time says; readers then find a frame
  // by its stamp, in NearestSlotLocked.
  if (m_config.genlock != 0) {
    m_frameNumber = m_lastFrameNumber + 1;
    return;
  }
  m_frameNumber = clock.TicksToFrames(m_stamp);
  if (m_frameNumber == m_lastFrameNumber && !m_slots.empty()) {
    // A sample inside a clock frame already filled moves to the next one.
    const vusImageBuffer& last =
        m_slots[PositiveModulo(m_lastFrameNumber, static_cast<int64_t>(m_slots.size()))];
    // The last slot may have been emptied (stamp -1) or may hold no usable time; the stamp is then
    // worked out from the frame number.
    m_stamp = last.fieldCode != FieldCode_Empty && last.timeStamp >= 0
                  ? last.timeStamp + oneFrame
                  : clock.FramesToTicks(m_lastFrameNumber + 1);
    m_nextStamp = m_stamp + oneFrame;
    m_frameNumber = clock.TicksToFrames(m_stamp);
  }
}

void vucVideoCapture::SynchronisedStamp() {
  // In a group the stamps are clock frame numbers, not ticks, and each sample advances by two.
  // With a group start of 100 and a delay of 1 the samples get 101, 103, 105; m_nextStamp (102,
  // 104, 106) is for the second field.
  m_stamp = m_currentFrame + m_config.delay;
  m_frameNumber = m_stamp;
  m_nextStamp = m_stamp + 1;
  m_currentFrame += 2;
}

void vucVideoCapture::DropRateSynchronise() {
  m_dropRate = m_samplesSinceMarker;
  m_samplesSinceMarker = 0;
  m_dropRateMin = std::min(m_dropRateMin, m_dropRate);
  m_dropRateMax = std::max(m_dropRateMax, m_dropRate);
  VideoCaptureUpdateGroup(m_config.syncAll, [this](vusVideoCaptureGroup& group) {
    // An interval other than the configured one means samples were lost or added, so the whole
    // group has to synchronise again.
    if (m_dropRate != m_config.dropRate) {
      group.count = 0;
      group.synchronized = false;
    }
    if (!group.synchronized) {
      const int64_t f = GetVideoClock().GetFrameNow();
      // Markers belong together when they arrive less than 4 clock frames after the first. With
      // the first at 200, one at 203 is counted, while one at 204 starts a new round with a count
      // of 1.
      if (group.count == 0 || f - group.first >= 4) {
        group.first = f;
        group.count = 1;
      } else {
        ++group.count;
      }
      if (group.count == group.nbSync) {
        group.count = 0;
        group.synchronized = true;
      }
    }
    m_currentFrame = group.first;
  });
}

void vucVideoCapture::GroupSynchronise() {
  VideoCaptureUpdateGroup(m_config.syncAll, [this](vusVideoCaptureGroup& group) {
    if (group.synchronized) return;
    if (group.count == 0) group.first = GetVideoClock().GetFrameNow();
    // Each capture counts itself once and takes over the start frame set by the first to arrive,
    // so all members number from the same frame. When all nbSync members have joined, later calls
    // return at once.
    if (!m_joined) {
      m_joined = true;
      m_currentFrame = group.first;
      ++group.count;
    }
    if (group.count == group.nbSync) group.synchronized = true;
  });
}

vusImageBuffer* vucVideoCapture::TakeSlotLocked() {
  // The frame on show is in neither list, so it is not overwritten. Null comes back only when both
  // lists are empty.
  vusImageBuffer* slot = m_free.PopFront();
  return slot ? slot : m_filled.PopFront();  // the oldest undisplayed frame
}

const vusImageBuffer* vucVideoCapture::StoreSample(int width, int height,
                                                   vuePixelFormat pixelFormat, uint8_t* pixels) {
  SampleGuard samples(m_sampleLock);
  if (!m_open) return nullptr;
  const bool interlaced = m_config.interlaced != 0;
  // The value 2 means that the second field comes first in time; other interlaced values put the
  // first field first.
  const int32_t firstField = m_config.interlaced == 2 ? FieldCode_Second : FieldCode_First;
  const int32_t secondField = firstField == FieldCode_First ? FieldCode_Second : FieldCode_First;
  // Only the pointer is stored, so both fields of an interlaced sample show the same block.
  auto fill = [&](vusImageBuffer& slot, int64_t time, int64_t number, int32_t field) {
    slot.SetData(pixels);
    slot.SetWidth(width);
    slot.SetHeight(height);
    slot.fieldCode = field;
    slot.timeStamp = time;
    slot.frameNumber = number;
    slot.pixelFormat = pixelFormat;
  };

  vusImageBuffer* written = nullptr;
  if (!m_frameIndexedMode) {
    vucVideoClock& clock = GetVideoClock();
    const double now = clock.GetSeconds();
    ++m_ratePeriodSamples;
    const double elapsed = now - m_rateWindowStart;
    // The rate is averaged over at least half a second: 16 samples in 0.52 s give 30.8 Hz. With
    // rateIsDynamic it also becomes the rate that FramesToTicks uses, which changes the delay and
    // the pacing.
    if (elapsed > 0.5) {
      const double measured = m_ratePeriodSamples / elapsed;
      m_measuredRate.store(measured, std::memory_order_relaxed);
      m_ratePeriodSamples = 0;
      m_rateWindowStart = now;
      if (m_config.rateIsDynamic) m_nominalRate.store(measured, std::memory_order_relaxed);
    }
    int64_t delay = FramesToTicks(m_config.delay);
    if (interlaced) delay /= 2;
    delay += MillisecondTicks();

    vucScopedLock<vucVideoCapture> lock(this, &m_lock);
    vusImageBuffer* first = TakeSlotLocked();
    vusImageBuffer* second = interlaced && first ? TakeSlotLocked() : nullptr;
    if (!first || (interlaced && !second)) {
      // Too few slots for both fields: the sample is dropped.
      if (first) m_free.PushBack(first);
      return nullptr;
    }
    if (interlaced) {
      // The fields are numbered 2i and 2i + 1, so sample 5 gives 10 and 11, half a frame period
      // apart.
      fill(*first, m_stamp, 2 * m_sampleIndex, firstField);
      fill(*second, m_stamp + FramesToTicks(0.5), 2 * m_sampleIndex + 1, secondField);
      m_filled.PushBack(first);
      m_filled.PushBack(second);
      written = second;
    } else {
      fill(*first, m_stamp, m_sampleIndex, FieldCode_Frame);
      m_filled.PushBack(first);
      written = first;
    }
    first->delayTicks = delay;
    m_newestFrame = first;
    CopyRecord(m_stored, *written);
    return &m_stored;
  }

  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  const int64_t count = static_cast<int64_t>(m_slots.size());
  // With 8 slots, clock frame 103 goes to slot 7, and the second field of an interlaced sample
  // then wraps round to slot 0.
  const int64_t i = PositiveModulo(m_frameNumber, count);
  int64_t filled = 1;
  if (interlaced) {
    fill(m_slots[i], m_stamp, 2 * m_sampleIndex, firstField);
    written = &m_slots[PositiveModulo(i + 1, count)];
    fill(*written, m_nextStamp, 2 * m_sampleIndex + 1, secondField);
    filled = 2;
  } else {
    fill(m_slots[i], m_stamp, m_sampleIndex, FieldCode_Frame);
    written = &m_slots[i];
    // A camera slower than the clock leaves the following clock frames empty.
    const int n = ClockFramesPerCameraFrame();
    // The bound on count keeps the loop from wrapping round to the slot just written. Emptying the
    // others stops a reader from taking a picture of an earlier round for one of these clock
    // frames.
    for (int k = 1; k < n && k < count; ++k) {
      vusImageBuffer& cleared = m_slots[PositiveModulo(i + k, count)];
      cleared.SetData(nullptr);
      cleared.SetWidth(-1);
      cleared.SetHeight(-1);
      cleared.fieldCode = FieldCode_Empty;
      cleared.timeStamp = -1;
      cleared.frameNumber = -1;
      cleared.pixelFormat = vuePixelFormat_NONE;
    }
    filled = n;
  }
  // The last clock frame this sample covers: frame 100 with n = 2 gives 101. With n = 0 it gives
  // 99, so StampSample does not see frame 100 as filled and the next sample may replace it.
  m_lastFrameNumber = m_frameNumber + filled - 1;
  m_currentSlotIndex = static_cast<int>(i);
  CopyRecord(m_stored, *written);
  return &m_stored;
}

bool vucVideoCapture::IsMarkerSample(const uint8_t* pixels, int width, int height,
                                     vuePixelFormat pixelFormat) {
  // Looks for a test pattern of eight equal columns, dark and bright in turn from the left, by one
  // point in the middle of each on the middle row. At width 640 the points are x = 40, 120 and so
  // on up to 600. Too small a picture, or one without a known pixel size, is not a marker.
  const int bits = PixelFormatBitsPerPixel(pixelFormat);
  if (!pixels || width < 16 || height < 1 || bits == 0) return false;
  const int64_t size = PixelFormatFrameBytes(pixelFormat, width, height);
  const int64_t bytesPerPixel = bits / 8 > 0 ? bits / 8 : 1;
  const int64_t row = height / 2;
  for (int k = 0; k < 8; ++k) {
    const int64_t x = width / 16 + k * (width / 8);
    const int64_t offset = (row * width + x) * bytesPerPixel;
    int b, g, r;
    if (bits == 16) {
      if (offset + 2 > size) return false;
      // The 16 bits are read low byte first as three groups of 5 bits; the shift by 3 brings them
      // near the 0..255 range of the thresholds, 31 becoming 248.
      const int word = pixels[offset] | (pixels[offset + 1] << 8);
      b = (word & 31) << 3;
      g = ((word >> 5) & 31) << 3;
      r = ((word >> 10) & 31) << 3;
    } else {
      if (offset + 3 > size) return false;
      b = pixels[offset];
      g = pixels[offset + 1];
      r = pixels[offset + 2];
    }
    // Values between 80 and 180 are neither dark nor bright, so a grey or blurred point rejects
    // the sample.
    const bool dark = b <= 80 && g <= 80 && r <= 80;
    const bool bright = b >= 180 && g >= 180 && r >= 180;
    if (k % 2 == 0 ? !dark : !bright) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Readers.

vusImageBuffer* vucVideoCapture::HandOut(const vusImageBuffer* slot, ReaderKind kind) {
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  return HandOutLocked(slot, kind);
}

// Every thread has one record for each kind of reading, and the next hand-out of that kind to the
// same thread overwrites it. Until then the record keeps its block from being reused, even when
// the slot has moved on.
vusImageBuffer* vucVideoCapture::HandOutLocked(const vusImageBuffer* slot, ReaderKind kind) {
  const std::thread::id self = std::this_thread::get_id();
  ReaderRecord* record = nullptr;
  for (auto& reader : m_readers)
    if (reader->thread == self && reader->kind == kind) record = reader.get();
  if (!slot) {
    if (record) ClearRecord(record->frame);  // its pixels may be reused now
    return nullptr;
  }
  if (!record) {
    auto made = std::make_unique<ReaderRecord>();
    made->thread = self;
    made->kind = kind;
    made->frame.InitEmpty();
    if (!made->frame.image) return nullptr;
    record = made.get();
    // The records are held by pointer, so the frame returned to one thread stays in place when
    // other readers are added.
    m_readers.push_back(std::move(made));
  }
  CopyRecord(record->frame, *slot);
  return &record->frame;
}

// Records are found by thread id, so a thread has to call this itself; otherwise its records, and
// the blocks they show, stay taken until Close. Frames handed to this thread earlier are no longer
// valid afterwards.
void vucVideoCapture::ReleaseReaderFrames() {
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  const std::thread::id self = std::this_thread::get_id();
  for (size_t i = 0; i < m_readers.size();) {
    if (m_readers[i]->thread == self) {
      m_readers[i]->frame.Release();
      m_readers.erase(m_readers.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

vusImageBuffer* vucVideoCapture::GrabFrame(int64_t frameIndex) {
  // The index matters only in the frame-indexed mode; otherwise the frame that PaceFrame last put
  // on show is returned.
  if (m_frameIndexedMode) return GrabFrameSynchronised(frameIndex);
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  return HandOutLocked(m_pacedFrame, Reader_Grab);
}

vusImageBuffer* vucVideoCapture::GetCurrentFrame() {
  return m_frameIndexedMode ? GetIndexedFrame() : GetNewestFrame();
}

vusImageBuffer* vucVideoCapture::GetIndexedFrame() {
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  const bool valid =
      m_currentSlotIndex >= 0 && m_currentSlotIndex < static_cast<int>(m_slots.size());
  return HandOutLocked(valid ? &m_slots[m_currentSlotIndex] : nullptr, Reader_Current);
}

vusImageBuffer* vucVideoCapture::GetNewestFrame() {
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  return HandOutLocked(m_newestFrame, Reader_Current);
}

vusImageBuffer* vucVideoCapture::GetPacedFrame() {
  if (m_frameIndexedMode) return nullptr;
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  // Uses the same record as GrabFrame, so either call replaces the result of the other on the same
  // thread.
  return HandOutLocked(m_pacedFrame, Reader_Grab);
}

float vucVideoCapture::GetFrameRate() {
  return static_cast<float>(m_measuredRate.load(std::memory_order_relaxed));
}

void vucVideoCapture::AttachSender(vucVideoSender* sender) {
  SampleGuard samples(m_sampleLock);  // a delivery holds it while it calls the sender
  m_sender.store(sender, std::memory_order_release);
}

int vucVideoCapture::SelectSynchronisedLocked(int64_t frameIndex, bool asStarted) const {
  if (m_slots.empty()) return -1;
  // Slots repeat: with 8 of them, frames 103 and 111 both lead to slot 7. The stamp decides
  // whether the slot really holds the frame asked for.
  const int64_t i = PositiveModulo(frameIndex, static_cast<int64_t>(m_slots.size()));
  const vusImageBuffer& slot = m_slots[i];
  int64_t key;
  if (m_config.dropRate != 0)
    key = slot.timeStamp;  // synchronised stamps are clock frames
  else if (m_config.syncAll != 0)
    key = IsStarted() || asStarted ? slot.timeStamp : 0;
  else
    key = GetVideoClock().TicksToFrames(slot.timeStamp);
  return key == frameIndex ? static_cast<int>(i) : -1;
}

// Searches all slots, emptied ones included with the stamp they have; of two equally near the
// lower index wins. Without slots the result is -1 and the distance 0, so the index has to be
// checked first.
int vucVideoCapture::NearestSlotLocked(int64_t tick, int64_t* distance) const {
  int best = -1;
  int64_t bestDistance = 0;
  for (size_t i = 0; i < m_slots.size(); ++i) {
    const int64_t d = std::llabs(m_slots[i].timeStamp - tick);
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  if (distance) *distance = bestDistance;
  return best;
}

vusImageBuffer* vucVideoCapture::GrabFrameSynchronised(int64_t frameIndex) {
  if (!m_frameIndexedMode) return nullptr;
  vucVideoClock& clock = GetVideoClock();
  if (m_config.genlock == 0 || m_config.driver == -1) {
    vucScopedLock<vucVideoCapture> lock(this, &m_lock);
    const int index = SelectSynchronisedLocked(frameIndex, false);
    return HandOutLocked(index >= 0 ? &m_slots[index] : nullptr, Reader_Grab);
  }

  // Genlock: the slot nearest in time to the clock frame, within one frame.
  const int64_t target = clock.FramesToTicks(frameIndex);
  const int64_t oneFrame = clock.FramesToTicks(1);
  int64_t distance = 0;
  int index;
  {
    // The lock is dropped again after the search, so that the sample thread can store a frame
    // during the wait below.
    vucScopedLock<vucVideoCapture> lock(this, &m_lock);
    index = NearestSlotLocked(target, &distance);
  }
  if (index >= 0 && m_config.delay == 0 && distance >= oneFrame) {
    // The frame is due any moment: watch the next slot of the ring for at
    // most a fifth of a clock frame.
    const int next = (index + 1) % static_cast<int>(m_slots.size());
    // With a clock of 50 Hz a frame lasts 20 ms and the limit is 4 ms, that is up to four sleeps
    // of 1 ms.
    const double limit = clock.GetFramePeriod() * 1000.0 / 5.0;
    for (double waited = 0; waited < limit; waited += 1.0) {
      vucThread::Sleep(1);
      vucScopedLock<vucVideoCapture> lock(this, &m_lock);
      // The capture may be closed during the sleep, and the slots are gone then.
      if (!m_open) return nullptr;
      const int64_t d = std::llabs(m_slots[next].timeStamp - target);
      if (d < oneFrame) {
        index = next;
        distance = d;
        break;
      }
    }
  }
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  // Bounds and stamp are tested again, because the slot may have been overwritten or removed while
  // the lock was free.
  const bool found = index >= 0 && index < static_cast<int>(m_slots.size()) &&
                     std::llabs(m_slots[index].timeStamp - target) < oneFrame;
  return HandOutLocked(found ? &m_slots[index] : nullptr, Reader_Grab);
}

// Finds the slot by the rules a grab uses and takes its pixels away, so later grabs do not show
// them. A reader that already has the frame keeps its pixels, since its own record still points at
// the block.
void vucVideoCapture::DiscardFrame(int64_t frameIndex) {
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  if (!m_open) return;
  vusImageBuffer* slot = nullptr;
  if (!m_frameIndexedMode) {
    slot = m_pacedFrame;
  } else if (m_config.genlock != 0 && m_config.driver != -1) {
    int64_t distance = 0;
    const int index = NearestSlotLocked(GetVideoClock().FramesToTicks(frameIndex), &distance);
    if (index >= 0 && distance < GetVideoClock().FramesToTicks(1)) slot = &m_slots[index];
  } else {
    const int index = SelectSynchronisedLocked(frameIndex, true);
    if (index >= 0) slot = &m_slots[index];
  }
  if (slot) {
    slot->timeStamp = 0;
    slot->SetData(nullptr);
  }
}

// ---------------------------------------------------------------------------
// Pacing.

void vucVideoCapture::RotateDebugLog() {
  if (m_config.debug != 2) return;
  const int64_t window = static_cast<int64_t>(std::floor(GetVideoClock().GetSeconds() / 60.0));
  // A new file is begun for each minute of the video clock. If it cannot be opened, the next call
  // tries again, and until then PaceDebug writes to the console.
  if (m_logFile && window == m_logWindow) return;
  m_logFile.reset();
  m_logWindow = window;
  std::tm utc{};
  const std::time_t now = std::time(nullptr);
  gmtime_r(&now, &utc);
  char name[96];
  // The name holds the driver number, then month, day, hour, minute and second in UTC with two
  // digits each: log_driver0_0307142500.txt.
  std::snprintf(name, sizeof name, kDriverLog, m_config.driver, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  m_logFile.reset(std::fopen(name, "w"));
}

// The kinds are 0 for a new frame on show, 1 for a dropped one, 2 for a frame kept and 3 for an
// empty queue. Level 3 collects records, the oldest making room for new ones; levels 1 and 2 write
// text, and a null format (nothing on show yet) writes none.
void vucVideoCapture::PaceDebug(int kind, int64_t frameTick, int64_t tick, const char* format,
                                ...) {
  const int level = m_config.debug;
  if (level == 3) {
    if (m_paceRecords.size() >= MaxPaceRecords) m_paceRecords.pop_front();
    m_paceRecords.push_back(PaceRecord{static_cast<float>(TicksToSeconds(frameTick)),
                                       static_cast<float>(TicksToSeconds(tick)), kind});
    return;
  }
  if ((level != 1 && level != 2) || !format) return;
  std::string text;
  std::va_list args;
  va_start(args, format);
  FormatStringV(text, format, args);
  va_end(args);
  if (m_logFile)
    std::fputs(text.c_str(), m_logFile.get());
  else
    LogConsole("%s", text.c_str());
}

// Chooses the frame to show at `tick`. There are two ways: a resynchronisation picks by age and
// may drop frames, while the steady state takes one waiting frame for each frame period, whatever
// its age. The capture starts in the first way and comes back to it when the frame on show drifts
// out of range.
vusImageBuffer* vucVideoCapture::PaceFrame(int64_t tick) {
  if (m_frameIndexedMode) return nullptr;
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  if (!m_open) return nullptr;
  RotateDebugLog();

  const int64_t T = tick;
  int64_t D = FramesToTicks(m_config.delay);
  int64_t F = FramesToTicks(1);
  const int64_t M = MillisecondTicks();
  // Each slot holds a single field here, so the delay and the period are those of half a frame.
  if (m_config.interlaced != 0) {
    D /= 2;
    F /= 2;
  }
  const double s = GetVideoClock().GetSeconds();
  const double R = m_config.resynchroPeriod;
  vusImageBuffer* const before = m_pacedFrame;
  const int64_t beforeTime = before ? before->timeStamp : 0;
  auto sec = [this](int64_t ticks) { return TicksToSeconds(ticks); };

  if (!m_resyncPending) {
    bool pending = R < 0.001 || !before;
    if (!pending) {
      const int64_t age = T - beforeTime;
      // With 25 Hz, a delay of 1 frame and ticks of 1 ms, D and F are 40: an age of 42 to 120
      // ticks keeps the steady state, anything outside asks for a resynchronisation. So does the
      // start of each new window of R seconds; an R below 0.001 asks for it at every call.
      pending = age < 0 || age > D + 2 * F || static_cast<double>(age) < D + 0.05 * F ||
                !SameWindow(m_lastPaceSeconds, s, R);
    }
    m_resyncPending = pending;
  }
  m_lastPaceSeconds = s;

  bool advanced = false;
  if (m_filled.GetCount() <= 0) {
    // A gap in the supply breaks the cadence, so the next frame to arrive is chosen by its age.
    m_resyncPending = true;
    PaceDebug(3, beforeTime, T,
              before ? "T % 8.3f : Last frame / Cap size = 0, delay %.3f , deltaT %.3f\n" : nullptr,
              sec(T), sec(T - beforeTime), sec(T - m_lastPaceTick));
  } else if (m_resyncPending) {
    // The newest of the leading frames that are at least the delay old.
    int old = 0;
    // The millisecond allows for rounding. With D = 40 and M = 1, waiting frames aged 125, 85, 45
    // and 5 ticks count as three old ones: two are dropped, the one aged 45 is shown and the
    // youngest waits.
    for (auto* node = m_filled.GetFirst(); node && T - node->data->timeStamp > D - M;
         node = node->next)
      ++old;
    // Nothing is old enough yet: the frame on show stays, and the request stays pending for the
    // next call.
    if (old == 0) {
      PaceDebug(2, beforeTime, T,
                before ? "T % 8.3f : Last frame synchro , delay %.3f , deltaT %.3f\n" : nullptr,
                sec(T), sec(T - beforeTime), sec(T - m_lastPaceTick));
    } else {
      m_resyncPending = false;
      for (int k = 0; k < old - 1; ++k) {
        vusImageBuffer* dropped = m_filled.PopFront();
        PaceDebug(1, dropped->timeStamp, T, "Drop frame , delay %.3f\n",
                  sec(T - dropped->timeStamp));
        m_free.PushBack(dropped);
      }
      // The slot shown until now becomes free; its pixels last as long as a reader's record still
      // points at them.
      if (m_pacedFrame) m_free.PushBack(m_pacedFrame);
      m_pacedFrame = m_filled.PopFront();
      advanced = true;
      const int64_t video = m_pacedFrame->timeStamp;
      PaceDebug(0, video, T,
                before ? "T % 8.3f : synchro , video % 8.3f , delay %.3f , deltaT %.3f , deltaVid "
                         "%.3f\n"
                       : nullptr,
                sec(T), sec(video), sec(T - video), sec(T - m_lastPaceTick),
                sec(video - beforeTime));
    }
  } else {
    const double margin = m_config.steadyStateMargin;
    // The margin lets a frame come a little early, so a display whose calls do not fall exactly on
    // the period does not miss its turn. With F = 40 and a margin of 0.25 the next frame is taken
    // once more than 30 ticks have passed since the last change.
    if (T - m_lastAdvanceTick > static_cast<int64_t>((1.0 - margin) * static_cast<double>(F))) {
      if (m_pacedFrame) m_free.PushBack(m_pacedFrame);
      m_pacedFrame = m_filled.PopFront();
      advanced = true;
      const int64_t video = m_pacedFrame->timeStamp;
      PaceDebug(0, video, T,
                before ? "T % 8.3f , video % 8.3f , delay %.3f , deltaT %.3f , deltaVid %.3f\n"
                       : nullptr,
                sec(T), sec(video), sec(T - video), sec(T - m_lastPaceTick),
                sec(video - beforeTime));
    } else {
      PaceDebug(2, beforeTime, T,
                before ? "T % 8.3f : Last frame , delay %.3f , deltaT %.3f\n" : nullptr, sec(T),
                sec(T - beforeTime), sec(T - m_lastPaceTick));
    }
  }
  // Only a change of frame restarts the period; repeating a frame must not, or frequent calls
  // would keep the next one from ever being due.
  if (advanced) {
    m_pacedFrame->delayTicks = D;
    m_lastAdvanceTick = T;
  }
  // Serves only the time between calls in the debug text, so it is updated whether the frame
  // changed or not.
  m_lastPaceTick = T;
  return HandOutLocked(m_pacedFrame, Reader_Pace);
}

std::vector<vucVideoCapture::PaceRecord> vucVideoCapture::GetPaceRecords() {
  vucScopedLock<vucVideoCapture> lock(this, &m_lock);
  // The caller gets a copy, since PaceFrame goes on adding and dropping records once the lock is
  // free.
  return std::vector<PaceRecord>(m_paceRecords.begin(), m_paceRecords.end());
}

// ---------------------------------------------------------------------------
// Statistics.

vucCycleTimer* vucVideoCapture::ResetStatistics() {
  SampleGuard samples(m_sampleLock);
  if (IsGrouped() && m_config.syncAll >= 0 && m_config.syncAll < VideoCaptureGroupCount) {
    VideoCaptureResetGroup(m_config.syncAll);
    // Once the group is reset this capture has to count itself again, so m_joined is cleared with
    // it.
    m_joined = false;
    m_currentFrame = 0;
    m_dropRate = 0;
    m_dropRateMin = 1000;
    m_dropRateMax = 0;
  }
  m_cycleTimer.Reset();
  return &m_cycleTimer;
}

std::string vucVideoCapture::PrintDebug(int level) {
  // Holding the sample lock keeps a delivery from changing the counters while they are printed.
  SampleGuard samples(m_sampleLock);
  char line[256];
  // A group number out of range falls back to group 0, so the table is not read outside its
  // bounds.
  const int g = m_config.syncAll >= 0 && m_config.syncAll < VideoCaptureGroupCount ? m_config.syncAll : 0;
  const vusVideoCaptureGroup group = VideoCaptureGetGroup(g);
  if (m_config.dropRate != 0)
    std::snprintf(line, sizeof line,
                  "m_dropRate %d m_dropRateMin %d m_dropRateMax %d g_synchronized %d g_first %d "
                  "g_count %d m_currentFrame %d",
                  m_dropRate, m_dropRateMin, m_dropRateMax, group.synchronized ? 1 : 0,
                  static_cast<int>(group.first), group.count, static_cast<int>(m_currentFrame));
  else if (m_config.syncAll != 0)
    std::snprintf(line, sizeof line,
                  "Group %d g_nbSync %d g_synchronized %d g_first %d g_count %d m_currentFrame %d",
                  g, group.nbSync, group.synchronized ? 1 : 0, static_cast<int>(group.first),
                  group.count, static_cast<int>(m_currentFrame));
  else
    std::snprintf(line, sizeof line, "rate : %.2f Hz", static_cast<double>(GetFrameRate()));
  std::string text = line;
  text += m_cycleTimer.Print("vucVideoCapture", nullptr);
  return text;
}
