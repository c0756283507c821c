#include "apps/quillon/app/vuQuillonProfile.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonApplication.h"
#include "apps/quillon/app/vuQuillonConfiguration.h"
#include "apps/quillon/app/vuQuillonOgre.h"
#include "apps/quillon/app/vuUsageMetrics.h"
#include "apps/quillon/engine/vuEngineVariants.h"
#include "apps/quillon/engine/vuStartupReport.h"
#include "apps/quillon/tracker/vuQuillonBinders.h"
#include "apps/quillon/tracker/vuQuillonTrackedObject.h"
#include "apps/quillon/tracker/vuQuillonTrackingApp.h"
#include "core/Base/vuException.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLogConsole.h"
#include "video/Video/vuVideoChannel.h"

namespace {

const char kConfigurationName[] = "Scene.xml";
const char kBindersNotInUse[] =
    "its own tracking binders are not in use: a tracking binder registry exists already";

void WriteLine(const std::string& line) { LogConsole("%s\n", line.c_str()); }

std::unique_ptr<MiradorLite> CreateQuillonApplication() {
  auto application = std::make_unique<QuillonApplication>();
  std::ostringstream address;
  address << static_cast<const void*>(application.get());
  WriteLine("MiradorLite singleton created, pointer val: " + address.str());
  return application;
}

}  // namespace

void FillQuillonCaptureSettings(vucVideoCaptureConfig& config) {
  config.pixelFormat = QuillonConfiguration().video_capture_pixel_format;
  config.driver = LiteConfiguration::Instance().video_capture_num_driver;
}

void QuillonStartUp(const std::string& commandLine) {
  WriteLine("Begin init");
  WriteLine("\targ cmdLine: " + commandLine);
  WriteLine(std::string("\targ mrlConf: ") + kConfigurationName);
  QuillonSelectEngineVariants();
  QuillonSelectTrackingVariants();
  VideoChannelSetPolicy(std::make_unique<vucServiceChannelPolicy>());
  // Where quillon's tracking binders plug in; refused while a registry exists.
  if (!UseQuillonBinderTable())
    LogConsoleError("%s: %s\n", ProgramName(QuillonProfile()).c_str(), kBindersNotInUse);
}

const vusProgramProfile& QuillonProfile() {
  static const vusProgramProfile profile = [] {
    vusProgramProfile p;
    p.name = "quillon";
    p.settingsFolder = "quillon/";
    p.outputInApplicationData = true;
    p.sessionLogFile = "log.txt";
    p.splash = false;
    p.ownWindowTopmost = false;
    // Every level logged; lines name the whole source path; the error watcher
    // receives the levels by number; no library folder for the log; no core
    // crash report (the tracking one serves the guards too).
    p.logLevels = "enable";
    p.logVariant.wholeSourcePath = true;
    p.logVariant.numberedLevels = true;
    p.logVariant.libraryFolder = false;
    p.coreCrashReport = false;
    p.reportFailure = &ReportFailureInErrorBox;
    p.wrapperOgrePrefix.clear();
    p.stepOgrePrefix.clear();
    p.stepOgreFullDescription = false;
    p.startupReport = &WriteQuillonStartupReport;
    p.startUp = &QuillonStartUp;
    p.createApplication = &CreateQuillonApplication;
    p.progress = &WriteLine;
    p.videoCaptureModuleLine = "[VIDEO_CAPTURE] : module initialization successful...";
    p.readConfiguration = &ReadQuillonConfiguration;
    p.readSectionFields = &ReadQuillonSectionFields;
    // The key names a thread priority and is used as one.
    p.captureThreadPriorityNames = true;
    p.parseThreadPriority = &ParseQuillonThreadPriorityName;
    p.afterRun = &SendUsageMetrics;
    p.guardedStepsHideExceptions = true;
    p.quitEndsStart = false;
    p.plannedExitStopsFirstThreadOnly = true;
    p.destructorLines = true;
    p.vsyncFromConfiguration = true;
    p.shadowDebugInfiniteBox = true;
    p.soundThreadNamed = false;
    // The first camera that opens; what the window shows is recorded into
    // movies (the recording key, the "videosend" section) as the recorder's
    // defaults have it.
    p.captureCreation = SingleOpenCaptureCreation();
    p.captureCreation.fillOwnSettings = &FillQuillonCaptureSettings;
    p.recordsMovies = true;
    // OGRE, frame loop, scene loading and the edition hooks (registerEdition).
    UseQuillonApplicationSteps(p);
    p.trackingStates = QuillonTrackingStates();
    p.debugView = vusRUD_DebugViewVariant::InitialisedState();
    p.subImage = {/*halfFollowStep=*/true, /*captureSectionInversion=*/true, /*consoleLines=*/true};
    return p;
  }();
  return profile;
}
