// A second program on the shared application layer, with a profile of its
// own in every policy a test can see from outside: output folder, log and
// session-log names, session-log header, failure box, pacing, splash and
// edition functions. It prints each box it would show and, at its end, how
// often its pacing was asked, then ends by itself after ten frames (or
// VU_PROBE_FRAMES frames paced as the reference program paces them, with the
// seconds between the first and the last, how many of the frames before the
// last were drawn, how many camera pictures they showed and how many render
// rates they recorded), then the tracker's processing size and whether the
// render window asks for vsync. With
// VU_PROBE_FROM_PICTURE set, frames are counted from the first that shows a
// camera picture (the run ends uncounted when none comes in a minute).
// With VU_PROBE_FRAME_FAILS set, the third frame's edition function throws a
// failure text, and each box is followed by how many tracking threads still
// run; with VU_PROBE_AFTER_RUN_FAILS set, the step after a normal end of the
// run throws an exception that is not a failure text.

#include <OgreRenderWindow.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuEditionHooks.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuTimingStatistics.h"
#include "apps/lounge/vuTrackingThread.h"
#include "core/Base/vuException.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuTrackingContext.h"
#include "platform/vuPlatformMessageBox.h"

namespace {

int g_paced = 0;
int g_frames = 0;
int g_drawn = 0, g_drawnBefore = 0;
int g_pictures = 0, g_picturesBefore = 0;
int g_rates = 0, g_ratesBefore = 0;
int g_lastFrame = 10;  // VU_PROBE_FRAMES, with the reference pacing
bool g_fromPicture = false;
bool g_frameFails = false;
int g_processingWidth = 0, g_processingHeight = 0, g_vsync = -1;
double g_firstTime = 0, g_lastTime = 0, g_startTime = -1;

int ProbePacing(double, double, double) {
  ++g_paced;
  return 0;
}

// Ends the run after its frames (a false answer ends the frame loop).
bool ProbeFrame(double time, ObjectRecordList&) {
  const MiradorLite* application = MiradorLite::GetSingleton();
  // Frames drawn before this one (it is drawn after its hooks), pictures up to it.
  const int drawn = application ? application->GetRenderedFrames() : 0;
  const int pictures = application ? application->GetCameraPictures() : 0;
  const vusTimingStatistics* table = GetTimingStatistics();
  const int rates = table ? table->rows[VU_TIMING_RENDERING_FPS].count : 0;
  if (g_startTime < 0) {
    g_startTime = time;
    if (const auto* window = application ? dynamic_cast<const Ogre::RenderWindow*>(
                                               application->GetRenderWindow())
                                         : nullptr)
      g_vsync = window->isVSyncEnabled() ? 1 : 0;
    vucTrackingThread* context =
        application && !application->GetTrackingContexts().empty()
            ? application->GetTrackingContexts().front().get()
            : nullptr;
    if (TrackingApp* tracking = context ? context->GetTrackingApp() : nullptr) {
      const vusRUD_PreProcessingRecord& pre =
          tracking->GetContext().GetPreProcessingConfig()->GetRecord();
      g_processingWidth = pre.processingWidth;
      g_processingHeight = pre.processingHeight;
    }
  }
  if (g_fromPicture && g_frames == 0 && pictures == 0) return time - g_startTime < 60.0;
  if (g_frameFails && g_frames == 2) throw vucApplicationError("the probe's frame failed");
  if (g_frames == 0) {
    g_firstTime = time;
    g_drawnBefore = drawn;
    g_ratesBefore = rates;
  }
  g_lastTime = time;
  // Both over the counted frames before this one.
  g_drawn = drawn - g_drawnBefore;
  g_rates = rates - g_ratesBefore;
  g_pictures = g_picturesBefore;
  g_picturesBefore = pictures;
  return ++g_frames < g_lastFrame;
}

}  // namespace

int main(int argc, char** argv) {
  static vusProgramProfile profile;
  profile.name = "lounge probe";
  profile.outputFolder = "lounge_probe";
  profile.settingsFolder = "lounge_probe/";
  profile.logFile = "probe-engine.log";
  profile.sessionLogFile = "ProbeSession.txt";
  profile.sessionLogHeader = {"=== probe session ==="};
  profile.failureBoxes.title = "PROBE FAILURE";
  profile.failureBoxes.configuration = "probe: the configuration failed";
  profile.splash = false;
  profile.framePacing = &ProbePacing;
  if (const char* frames = std::getenv("VU_PROBE_FRAMES")) {
    g_lastFrame = std::atoi(frames);
    profile.framePacing = &FramePacingDelay;
  }
  g_fromPicture = std::getenv("VU_PROBE_FROM_PICTURE") != nullptr;
  profile.registerEdition = [] { RegisterPerFrameHook(&ProbeFrame); };
  g_frameFails = std::getenv("VU_PROBE_FRAME_FAILS") != nullptr;
  if (std::getenv("VU_PROBE_AFTER_RUN_FAILS"))
    profile.afterRun = [] { throw std::runtime_error("the after-run step broke"); };

  SetMessageBoxHandler([](const char* caption, const char* text, int kind, int) {
    std::printf("BOX\t%s\t%s\n", caption, text);
    if (const MiradorLite* application = g_frameFails ? MiradorLite::GetSingleton() : nullptr) {
      int running = 0;
      for (const auto& context : application->GetTrackingContexts()) running += context->IsRunning();
      std::printf("TRACKING THREADS RUNNING %d\n", running);
    }
    std::fflush(stdout);
    return MessageBoxDefaultAnswer(kind);
  });
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  const int code = ApplicationMain(profile, commandLine);
  ApplicationShutdown();
  std::printf("FRAMES %d PACED %d SECONDS %.4f DRAWN %d PICTURES %d RATES %d\n", g_frames,
              g_paced, g_lastTime - g_firstTime, g_drawn, g_pictures, g_rates);
  std::printf("PROCESSING %dx%d VSYNC %d\n", g_processingWidth, g_processingHeight, g_vsync);
  return code;
}
