// The application object's recording, when its profile records movies: the
// recorder prepared by the video step from the "videosend" section, the
// recording key of the window, the indicator while recording runs, and each
// movie slot filled with the picture on screen, read back from the render
// window before a frame draws its new picture.

#include <OgreRectangle2D.h>

#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuMovieRecording.h"
#include "core/Base/vuException.h"
#include "core/Base/vuPixelFormat.h"

namespace {

const char kSenderFailure[] = "Exception in video sender initialization.";
const char kStepName[] = "Loading video parameters";

}  // namespace

void MiradorLite::InitSender() {
  if (!m_recorder) return;
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  try {
    m_recorder->InitSender(kStepName, RecordingSettingsFromConfiguration());
    // The window's size in three-byte pixels; the read-back fits it to the render window.
    m_recorder->PrepareRecordingImage(static_cast<int>(settings.width),
                                      static_cast<int>(settings.height), vuePixelFormat_RGB24);
  } catch (...) {
    throw vucException(kSenderFailure);
  }
  if (m_recorder->GetState() == MovieRecorder::Unavailable) return;
  // Taken before a frame draws (and at the stop key, between frames): the
  // window shows the picture last drawn.
  m_recorder->SetReadBack([this](vusImageBuffer& image) {
    return m_renderWindow && ReadRenderTargetPicture(*m_renderWindow, image);
  });
  m_window.recordingKey = settings.video_sender_trigger_key;
  m_window.toggleRecording = [this] { ToggleRecording(); };
}

bool MiradorLite::ToggleRecording() {
  if (!m_recorder) return false;
  vucPlatformWindow* window = m_window.GetOwnWindow();
  const bool recording = m_recorder->PrepareMovieRecording([window] {
    if (window) window->Show();
  });
  if (m_recordMarker) m_recordMarker->setVisibilityFlags(recording ? 1 : 0);
  return recording;
}

void MiradorLite::SendRecordedFrame(bool draws) {
  if (!m_recorder) return;
  // A window another client destroyed cannot be read back (the software GL
  // driver crashes on it); the program is ending and closes the movie.
  if (vucPlatformWindow* window = m_window.GetOwnWindow(); window && window->IsTakenAway()) return;
  // A picture counts from the moment its frame starts drawing it, however
  // long the drawing takes: a measured drawing time varies from frame to
  // frame, and slots timed by it would take the picture before now and then.
  // What a frame draws is named by its camera picture: the object drawn
  // again on the same picture is no new picture of the camera.
  const bool sent =
      m_recorder->SendRecordedFrame(nullptr, draws ? m_shownFrameNumber : MovieRecorder::NotDrawn);
  // A frame that failed has turned recording off for good: the indicator goes.
  if (!sent && m_recordMarker) m_recordMarker->setVisibilityFlags(0);
}
