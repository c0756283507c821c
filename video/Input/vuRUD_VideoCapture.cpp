/*
 * Delivers one frame per Process call and publishes it through two output words that later modules
 * read by pointer. Configure picks the channel and decides whether the module controls it; that
 * choice sends Process to TakeFileFrame or TakeLiveFrame, which it repeats until a frame, a pause
 * or the end of the file. The last frame number links the calls: the file path computes the next
 * index from it, the live path recognises a new frame by it. Configure has to run before Process,
 * as the channel is -1 until then.
 */
#include "video/Input/vuRUD_VideoCapture.h"

#include <algorithm>
#include <thread>

#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuClock.h"
#include "video/Input/vuCaptureFrameTimer.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoCapture.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoClock.h"

namespace {
// Copied into a module when it is constructed, so a later change leaves existing modules as they
// were.
vusRUD_VideoCaptureVariant s_variant;
}  // namespace

vusRUD_VideoCaptureVariant VideoCaptureVariant() { return s_variant; }
void SetVideoCaptureVariant(const vusRUD_VideoCaptureVariant& variant) { s_variant = variant; }

vucRUD_VideoCapture::vucRUD_VideoCapture() : vucRUD_VideoCapture(VideoCaptureVariant()) {}

vucRUD_VideoCapture::vucRUD_VideoCapture(const vusRUD_VideoCaptureVariant& variant)
    : m_variant(variant) {
  SetInputCount(0);
  // The count comes before CreateOutput, which answers null for an index out of range;
  // WriteOutputs writes through both pointers without a test.
  SetOutputCount(2);
  m_frameOutput = CreateOutput<vusImageBuffer*>(0, nullptr);
  m_repeatOutput = CreateOutput<bool*>(1, nullptr);
}

vucRUD_VideoCapture::~vucRUD_VideoCapture() {
  if (m_ownsChannel && m_channel >= 0) VideoChannelClose(m_channel);
}

void vucRUD_VideoCapture::Configure(const vusRUD_InputContext& context) {
  // Only a reference the module took itself is given back: the channel of
  // the context belongs to the application, which closes it.
  if (m_ownsChannel && m_channel >= 0) VideoChannelClose(m_channel);
  // Cleared before a channel is chosen, because taking the context's channel does not touch it;
  // left set, the destructor would close the application's channel.
  m_ownsChannel = false;
  // A value of 3 becomes 1. Only 0 lets TakeLiveFrame deliver the second field of an interlaced
  // frame.
  m_frameSkip = std::min(context.preProcessing.frameSkip, 1);
  m_videoLoop = context.preProcessing.videoLoop;

  const vucVideoCaptureConfig* config = nullptr;
  if (m_variant.ownChannelFromSection) {
    TakeOrOpenChannel(context);
    config = VideoChannelGetConfig(m_channel);
  } else {
    config = VideoChannelGetConfig(context.captureChannel);
    if (!config) ReportUnableToOpen();
    m_channel = context.captureChannel;
    m_noChannelControl = TrackingHostMode != 1;
  }
  m_width = config ? config->width : 0;
  m_height = config ? config->height : 0;
}

void vucRUD_VideoCapture::ReportUnableToOpen() {
  ReportError(__LINE__, __FILE__, false, VU_CRITICAL_ERROR_CAPTION, "%s",
              RUD_Message(RUD_MessageUnableToOpenVideoCapture).c_str());
}

void vucRUD_VideoCapture::TakeOrOpenChannel(const vusRUD_InputContext& context) {
  vucVideoCaptureConfig* section = context.captureSection;
  if (const vucVideoCaptureConfig* given = VideoChannelGetConfig(context.captureChannel)) {
    m_channel = context.captureChannel;
    m_noChannelControl = true;
    // The open channel may already use this very section as its configuration, and then there is
    // nothing to copy.
    if (section && section != given) section->CopyFields(*given);
    return;
  }
  m_noChannelControl = false;
  // A clock that already runs keeps its settings. Otherwise a rate of 25 gives a frame period of
  // 0.04.
  if (section && !ClockIsInitialised())
    ClockInit(context.preProcessing.clockAccuracy, 1.0 / section->rate);
  m_channel = section ? VideoChannelOpen(section) : -1;
  if (m_channel < 0) {
    ReportUnableToOpen();
    return;
  }
  m_ownsChannel = true;
  VideoChannelStart(m_channel, -1);
}

vusImageBuffer* vucRUD_VideoCapture::TakeFileFrame(bool* endOfVideo) {
  const vucVideoCaptureConfig* config = VideoChannelGetConfig(m_channel);
  const int64_t count = config ? config->frameCount : 0;
  // With 10 frames the last index is 9: after frame 8 the test 8 > 8 fails and 9 is taken, after
  // frame 9 the end is reached. A missing configuration counts as 0 frames, so without looping the
  // video ends at once.
  if (m_lastFrameNumber > count - 2) {
    if (!m_videoLoop) {
      *endOfVideo = true;
      return nullptr;
    }
    // Frame 0 is delivered on the first pass only: the next frame taken is 1.
    m_lastFrameNumber = 0;
    VideoChannelStop(m_channel);
    VideoChannelStart(m_channel, 0);
  }
  ClockGetFrameIndex(false);
  VideoChannelsPace(GetVideoClock().GetTick(), 0.0f, false);
  const int64_t index = count == 1 ? m_lastFrameNumber : m_lastFrameNumber + 1;
  vusImageBuffer* slot = VideoChannelGrabFrame(m_channel, index);
  // An unusable slot answers null and leaves the last frame number alone, so the next poll in
  // Process asks for the same index.
  return slot && slot->GetData() && slot->frameNumber >= 0 ? slot : nullptr;
}

vusImageBuffer* vucRUD_VideoCapture::TakeLiveFrame() {
  vusImageBuffer* slot = VideoChannelGetCurrentFrame(m_channel);
  vusImageBuffer* taken = nullptr;
  if (slot && slot->GetData() && slot->fieldCode != FieldCode_Empty) {
    // Interlaced frame 7 after frame 6 is taken as new, on the next call taken again with the
    // repeat flag, and after that ignored until the number changes. If frame 8 arrives before the
    // second call, the other field of 7 is dropped.
    if (slot->frameNumber != m_lastFrameNumber) {
      m_repeated = false;
      taken = slot;
    } else if (slot->fieldCode != FieldCode_Frame && m_frameSkip == 0 && !m_repeated) {
      // The other field of the same interlaced frame.
      m_repeatFlag = true;
      m_repeated = true;
      taken = slot;
    }
  }
  VideoChannelRewindAtEnd(m_channel);
  return taken;
}

void vucRUD_VideoCapture::WriteOutputs() {
  *m_frameOutput = IsPaused() && m_noChannelControl ? nullptr : m_currentSlot;
  *m_repeatOutput = &m_repeatFlag;
}

void vucRUD_VideoCapture::Process() {
  m_repeatFlag = false;
  vusImageBuffer* taken = nullptr;
  for (;;) {
    if (IsPaused()) break;
    const vucVideoCaptureConfig* config = VideoChannelGetConfig(m_channel);
    if (config && !config->captureFile.empty() && !m_noChannelControl) {
      bool endOfVideo = false;
      taken = TakeFileFrame(&endOfVideo);
      if (endOfVideo) {
        m_currentSlot = nullptr;
        WriteOutputs();
        return;
      }
    } else {
      taken = TakeLiveFrame();
    }
    if (taken) break;
    // Polled without sleeping: a new frame is taken as soon as it is stored.
    std::this_thread::yield();
  }
  if (taken) {
    m_currentSlot = taken;
    // When a pause arrives after the frame was taken, the frame is still published but not
    // counted: with 41 as the last number, frame 42 can be delivered again after Resume.
    if (!IsPaused()) {
      m_lastFrameNumber = taken->frameNumber;
      TickCaptureFrameTimer();
    }
  }
  WriteOutputs();
}

void vucRUD_VideoCapture::Pause() {
  // The flag is raised before the channel stops, so a waiting Process leaves its loop instead of
  // polling a stopped channel; Resume uses the reverse order.
  m_paused.store(true, std::memory_order_release);
  if (!m_noChannelControl) VideoChannelStop(m_channel);
}

void vucRUD_VideoCapture::Resume() {
  if (!m_noChannelControl) VideoChannelStart(m_channel, -1);
  m_paused.store(false, std::memory_order_release);
}

void vucRUD_VideoCapture::Step(int n) {
  // TakeFileFrame adds the remaining 1: from frame 10, a step of 3 moves the counter to 12 and
  // reads frame 13.
  m_lastFrameNumber += n - 1;
  VideoChannelStart(m_channel, -1);
  m_paused.store(false, std::memory_order_release);
  Process();
  m_paused.store(true, std::memory_order_release);
  VideoChannelStop(m_channel);
}

void vucRUD_VideoCapture::Restart() {
  if (m_ownsChannel && m_channel >= 0) {
    VideoChannelClose(m_channel);
    m_ownsChannel = false;
  }
  VideoChannelStart(m_channel, -1);
}
