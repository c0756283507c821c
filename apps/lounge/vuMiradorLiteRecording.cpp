// The application object's recording, when its profile records movies: the
// recorder prepared by the video step from the "videosend" section, the
// recording key of the window, the indicator while recording runs, and each
// movie slot filled with the picture on screen, read back from the render
// window.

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
  m_recorder->SetReadBack([this](vusImageBuffer& image) {
    return m_renderWindow && ReadRenderTargetPicture(*m_renderWindow, image);
  });
  // Without a "videosend" section the key still toggles: it records
  // nothing and hides the indicator.
  InstallRecordingKey();
}

bool MiradorLite::ToggleRecording() {
  if (!m_recorder) return false;
  vucPlatformWindow* window = m_window.GetOwnWindow();
  const bool recording = m_recorder->ToggleRecording([window] {
    if (window) window->Show();
  });
  if (m_recordMarker) m_recordMarker->setVisibilityFlags(recording ? 1 : 0);
  return recording;
}

void MiradorLite::SendRecordedFrame(bool /*draws*/) {
  if (!m_recorder) return;
  // A window another client destroyed cannot be read back (the software GL
  // driver crashes on it); the program is ending and closes the movie.
  if (vucPlatformWindow* window = m_window.GetOwnWindow(); window && window->IsTakenAway()) return;
  // A frame that failed has turned recording off for good: the indicator goes.
  if (!m_recorder->SendRecordedFrame() && m_recordMarker) m_recordMarker->setVisibilityFlags(0);
}
