// The application object's frame: pacing, window events, the camera picture
// into the video texture, the targets' poses and events, hooks, animations.

#include <OgreHardwarePixelBuffer.h>
#include <OgrePixelFormat.h>
#include <OgreRenderTarget.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <opencv2/core/core_c.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuMiradorLiteInternal.h"
#include "apps/lounge/vuPixelConversions.h"
#include "apps/lounge/vuTimingStatistics.h"
#include "apps/lounge/vuTrackingThread.h"
#include "core/Base/vuException.h"
#include "core/Error/vuFailureCause.h"
#include "platform/vuPlatformFileSystem.h"
#include "platform/vuPlatformQuit.h"
#include "core/Log/vuLog.h"
#include "core/System/vuClock.h"
#include "core/System/vuThread.h"
#include "scene/OgreScenette/vuOgreScenette.h"
#include "scene/OgreVideo/vuOgreVideo.h"
#include "video/Video/vuImageBuffer.h"
#include "video/Video/vuVideoChannel.h"

namespace {

const char kUnsupportedFormat[] = "Rendering : Input image uses an unsupported pixel format : ";
const char kFrameSize[] = "Rendering : Input image size differs from the camera's : ";
const char kPictureFault[] = "the camera's picture of ";

vusTimingStatistic& Row(int row) {
  static vusTimingStatistic spare;
  vusTimingStatistics* table = GetTimingStatistics();
  return table ? table->rows[row] : spare;
}

}  // namespace

int FramePacingDelay(double period, double now, double lastFrameTime) {
  // The first frame (no last frame time yet) never sleeps; a frame with 8 ms
  // or less of its period left does not sleep either, so a late frame is
  // never delayed further.
  if (lastFrameTime <= 0) return 0;
  const double remaining = (period - (now - lastFrameTime)) * 1000.0;
  if (!(remaining >= 9.0)) return 0;
  return static_cast<int>(std::min(remaining, 3.6e6));  // whole ms, towards zero
}

bool MiradorLite::frameStarted(const Ogre::FrameEvent& event) {
  Row(VU_TIMING_PROCESSING_COUNT).Record(1);
  Row(VU_TIMING_PROCESSING_DURATION).Start();
  RecordFrameRate();
  bool result = true;
  // Ctrl-C and kill end the program as closing its window does.
  if (PlatformQuitRequested()) m_window.running = false;
  // With its frame count set, a benchmark run ends once they are tracked and written.
  if (FirstContext() && FirstContext()->IsBenchmarkDone() &&
      vucTrackingThread::BenchmarkEndsTheRun())
    m_window.running = false;
  if (!m_window.running) {
    if (vucPlatformWindow* window = m_window.GetOwnWindow()) window->Hide();
    LogDrawRate();
    result = false;
  }
  // The program's pacing alone decides the sleep, in whole milliseconds.
  const int delay = ProgramProfile().framePacing(m_renderPeriod, ClockGetSeconds(), m_lastFrameTime);
  if (delay > 0) vucThread::Sleep(static_cast<uint32_t>(delay));
  m_lastFrameTime = ClockGetSeconds();

  m_window.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
  m_states.KeepPrevious();
  result = UpdateVideoTexture() && result;
  result = SampleTargets() && result;
  result = ApplyPoses() && result;
  result = CallTrackingHooks(m_states, m_objects, trackingHooks, [] { return ClockGetSeconds(); }) &&
           result;
  result = ApplyObjectVisibility() && result;
  Row(VU_TIMING_PROCESSING_DURATION).Stop();
  if (vusTimingStatistics* table = GetTimingStatistics()) {
    const int tracked = m_states.trackedCount;
    table->mode = tracked >= 4 ? 5 : tracked + 1;
  }
  if (frameHook) result = frameHook(ClockGetSeconds(), m_lights) && result;
  result = CallPerFrameHooks(event.timeSinceLastFrame) && result;
  result = UpdateScenes(event.timeSinceLastFrame) && result;
  // A window another client destroyed while this frame waited is not drawn:
  // the software GL driver sizes a drawable that is gone from unset values
  // and can spend many seconds on one frame.
  if (vucPlatformWindow* window = m_window.GetOwnWindow(); window && window->IsTakenAway())
    result = false;
  Row(VU_TIMING_RENDERING_DURATION).Start();
  ++m_renderedFrames;
  return result;
}

namespace {

// Test seam: the draw-rate tests read the frames drawn from the log.
bool DrawRateLogged() {
  std::string value;
  return PlatformGetEnvironment("VU_TEST_DRAW_RATE", value) && value == "1";
}

}  // namespace

void MiradorLite::LogDrawRate() const {
  if (m_firstPictureSeconds < 0 || !DrawRateLogged()) return;
  const double seconds = ClockGetSeconds() - m_firstPictureSeconds;
  const int frames = m_renderedFrames - m_framesBeforeFirstPicture;
  VU_LOG_INFO("Rendering : %d frames drawn in %.3f s from the first camera picture (%.1f a "
              "second; render rate %d), %d camera pictures",
              frames, seconds, seconds > 0 ? frames / seconds : 0.0, m_renderRate,
              m_cameraPictures);
}

bool MiradorLite::frameEnded(const Ogre::FrameEvent&) {
  // The captures' clock tick: the pace step chooses the picture the next frame shows.
  VideoChannelsPace(ClockGetTick(), 0.0f, false);
  // The recording takes what this frame drew.
  SendRecordedFrame(true);
  return true;
}

void MiradorLite::RecordFrameRate() {
  vusTimingStatistics* table = GetTimingStatistics();
  if (!table) return;
  const double now = ClockGetSeconds();
  vusTimingStatistic& all = table->rows[VU_TIMING_RENDERING_FPS];
  if (table->mode != 0 && now > all.start) {
    const double value = 1.0 / (now - all.start);
    all.Record(value);
    switch (table->mode) {
      case 2:
        for (int i = 0; i < m_states.targetCount; ++i)
          if (m_states.previousTracked[i]) {
            table->rows[VU_TIMING_RENDER_FPS_TARGET + i].Record(value);
            break;
          }
        break;
      case 3: table->rows[VU_TIMING_RENDER_FPS_MIXED_2].Record(value); break;
      case 4: table->rows[VU_TIMING_RENDER_FPS_MIXED_3].Record(value); break;
      case 5: table->rows[VU_TIMING_RENDER_FPS_MIXED_4].Record(value); break;
      default: break;
    }
  }
  all.start = now;
}

bool MiradorLite::UpdateVideoTexture() {
  const vucTrackingThread* context = FirstContext();
  if (!context) return true;
  const int width = context->GetFrameWidth();
  const int height = context->GetFrameHeight();
  const int32_t channel = context->GetCaptureChannel();
  Row(VU_TIMING_VIDEOCAPTURE_FPS).Record(VideoChannelGetFrameRate(channel));
  Row(VU_TIMING_GET_FRAME).Start();
  vusImageBuffer* frame = channel >= 0 ? VideoChannelGrabFrame(channel, -1) : nullptr;
  const IplImage* image = frame ? frame->image : nullptr;
  m_pictureData = image ? reinterpret_cast<const uint8_t*>(image->imageData) : nullptr;
  m_pictureTime = m_pictureData ? frame->timeStamp : ClockGetTick();
  Row(VU_TIMING_GET_FRAME).Stop();

  const int64_t number = m_pictureData ? static_cast<int64_t>(frame->frameNumber) : -2;
  const bool newPicture = number != m_shownFrameNumber;
  m_shownFrameNumber = number;
  if (m_pictureData && newPicture && m_cameraPictures++ == 0) {
    m_firstPictureSeconds = ClockGetSeconds();
    m_framesBeforeFirstPicture = m_renderedFrames;
  }
  // Without a camera size (FORCED_3D) there is no picture to put in the
  // texture; the picture time above still dates the poses. A frame without a
  // picture is still timed as an empty one.
  if (!m_videoTexture || !m_videoTexture->buffer || width <= 0 || height <= 0) {
    if (!m_pictureData) {
      Row(VU_TIMING_EMPTY_IMAGE_AND_TEXTURE).Start();
      Row(VU_TIMING_EMPTY_IMAGE_AND_TEXTURE).Stop();
    }
    return true;
  }
  std::vector<uint8_t>& pixels = m_conversion;
  pixels.resize(static_cast<size_t>(width) * height * 4);
  if (!m_pictureData) {
    Row(VU_TIMING_EMPTY_IMAGE_AND_TEXTURE).Start();
    std::fill(pixels.begin(), pixels.end(), 0);
    m_videoTexture->buffer->blitFromMemory(
        Ogre::PixelBox(width, height, 1, Ogre::PF_X8R8G8B8, pixels.data()));
    Row(VU_TIMING_EMPTY_IMAGE_AND_TEXTURE).Stop();
    return true;
  }
  if (image->width != width || image->height != height)
    throw vucException(kFrameSize + std::to_string(image->width) + "x" +
                       std::to_string(image->height));
  const vuePixelFormat format = frame->pixelFormat;
  Row(VU_TIMING_IMAGE_FROM_FRAME).Start();
  // The texture takes B, G, R, X rows top-down, whatever the capture stores.
  if (!ConvertFrameToBgrx(format, m_pictureData, width, height,
                          static_cast<size_t>(image->widthStep), pixels.data(),
                          static_cast<size_t>(width) * 4)) {
    // The text names the format; standard error says what is wrong with the picture.
    const std::string fault =
        FrameToBgrxLayoutFault(format, width, static_cast<size_t>(image->widthStep));
    if (!fault.empty())
      SetFailureCause(kPictureFault + std::to_string(width) + "x" + std::to_string(height) +
                      " cannot be shown: " + fault);
    throw vucException(kUnsupportedFormat + std::to_string(format));
  }
  Row(VU_TIMING_IMAGE_FROM_FRAME).Stop();
  Row(VU_TIMING_TEXTURE_FROM_IMAGE).Start();
  m_videoTexture->buffer->blitFromMemory(
      Ogre::PixelBox(width, height, 1, Ogre::PF_X8R8G8B8, pixels.data()));
  Row(VU_TIMING_TEXTURE_FROM_IMAGE).Stop();
  return true;
}

bool MiradorLite::SampleTargets() {
  vucTrackingThread* context = FirstContext();
  if (!context) {
    m_states.CountTracked();
    return true;
  }
  int32_t status[kMaxTargets] = {0, 0, 0, 0, 0};
  vusPosed poses[kMaxTargets];
  for (int i = 0; i < kMaxTargets; ++i) poses[i] = m_states.poses[i];
  context->ReadResults(m_pictureTime, status, poses);
  for (int i = 0; i < m_states.targetCount; ++i) {
    m_states.SetStatus(i, static_cast<uint32_t>(status[i]));
    if (m_states.tracked[i]) m_states.poses[i] = poses[i];
  }
  m_states.CountTracked();
  return true;
}

void PoseToPlacement(const vusPosed& pose, int32_t unitFactor, bool mirror, float position[3],
                     float orientation[4]) {
  for (int k = 0; k < 3; ++k) position[k] = static_cast<float>(pose.position[k] * unitFactor);
  // vusPosed holds x, y, z, w; OGRE takes w first.
  orientation[0] = static_cast<float>(pose.orientation[3]);
  for (int k = 0; k < 3; ++k) orientation[k + 1] = static_cast<float>(pose.orientation[k]);
  if (mirror) {
    position[0] = -position[0];
    orientation[2] = -orientation[2];
    orientation[3] = -orientation[3];
  }
}

bool MiradorLite::ApplyPoses() {
  for (int i = 0; i < m_states.targetCount; ++i) {
    if (!m_states.tracked[i]) continue;
    float p[3], q[4];
    PoseToPlacement(m_states.poses[i], m_unitFactor, m_mirror, p, q);
    const Ogre::Vector3 position(p[0], p[1], p[2]);
    const Ogre::Quaternion orientation(q[0], q[1], q[2], q[3]);
    for (auto& object : m_objects) {
      if (object->targetIndex != i || !object->outerNode) continue;
      object->outerNode->setOrientation(orientation);
      object->outerNode->setPosition(position);
    }
  }
  return true;
}

bool MiradorLite::ApplyObjectVisibility() {
  for (auto& object : m_objects)
    if (object->outerNode) object->outerNode->setVisible(object->visible, true);
  return true;
}

bool MiradorLite::CallPerFrameHooks(float frameTime) {
  Row(VU_TIMING_UPDATE_ANIMATIONS).Start();
  bool result = perFrameHook ? perFrameHook(ClockGetSeconds(), m_objects) : true;
  AdvanceAnimations(m_objects, frameTime);
  Row(VU_TIMING_UPDATE_ANIMATIONS).Stop();
  return result;
}

bool MiradorLite::UpdateScenes(float frameTime) {
  Row(VU_TIMING_UPDATE_SCENETTES).Start();
  for (auto& decor : m_decors) {
    decor.second->scenarioClock += frameTime;
    decor.second->update();
  }
  for (auto& object : m_objects) {
    if (!object->scene) continue;
    object->scene->scenarioClock += frameTime;
    object->scene->update();
  }
  Row(VU_TIMING_UPDATE_SCENETTES).Stop();
  return true;
}
