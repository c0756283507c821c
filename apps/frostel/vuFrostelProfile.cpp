/*
 * Builds the record through which the shared main routine runs frostel, along with small functions
 * its fields point at. The engine selection is called first, then the splash factory, then the
 * start-up step that edits the configuration form. The record is a local static filled on first
 * use, so its address stays valid during the shut-down, which still reads the profile.
 */
#include "apps/frostel/vuFrostelProfile.h"

#include <cstdio>
#include <cstring>

#include "apps/frostel/vuFrostelEngine.h"
#include "apps/frostel/vuFrostelSplash.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuProgramProfile.h"

// The arguments are in seconds. A period of 0.04 with 0.0255 elapsed leaves 14.5, cut to 14; with
// 0.032 elapsed the rest is below 9 and gives 0. A late frame has a negative rest and also gives
// 0.
int FrostelFramePacing(double period, double now, double lastFrameTime) {
  const int remaining = static_cast<int>((period - (now - lastFrameTime)) * 1000.0);
  return remaining >= 9 ? remaining : 0;
}

void ApplyFrostelConfigurationForm(LiteConfiguration& settings) {
  settings.form.booleanFullscreen = true;
}

std::string FrostelVersionLine(const char* buildDate, const char* buildTime) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  char month[4] = {0};
  int day = 0, year = 0;
  // The width of 3 leaves room for the terminator in month. A null date is read as empty text and
  // leaves the zeros.
  std::sscanf(buildDate ? buildDate : "", "%3s %d %d", month, &day, &year);
  const char* found = std::strstr(kMonths, month);
  // "Mar" is found at offset 6, and 6 / 3 + 1 gives 3. The test of month[0] is needed because
  // strstr finds an empty text at the start, which would count as January.
  const int monthNumber = found && month[0] ? static_cast<int>(found - kMonths) / 3 + 1 : 0;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %.8s", year, monthNumber, day,
                buildTime ? buildTime : "");
  return std::string("Version      : 5807 (Uniform 5807) ") + stamp + " Regular";
}

const vusProgramProfile& FrostelProfile() {
  static const vusProgramProfile profile = [] {
    vusProgramProfile p;
    p.name = "frostel";
    p.settingsFolder = "frostel/";
    p.sessionLogHeader = {"===== MiradorLounge application log file =====",
                          FrostelVersionLine(__DATE__, __TIME__)};
    p.reportFailure = &ReportFailureInErrorBox;
    p.wrapperOgrePrefix.clear();
    p.framePacing = &FrostelFramePacing;
    p.splash = false;
    // The default log folder is always "log".
    p.logVariant.libraryFolder = false;
    p.startupWindow = &MakeFrostelSplash;
    p.captureCreation = SizeTrialCaptureCreation();
    p.captureCreation.selection.infoLines = false;
    p.recordsMovies = true;
    p.recording.progressLines = false;
    p.recording.guardFrames = true;
    p.senderLocationLine = true;
    p.trackingLoadTries = 1;
    p.projectionNeedsCamera = true;
    p.projectionToWindowSize = true;
    p.selectEngineVariants = &SelectFrostelEngineVariants;
    // Before the application object loads the configuration.
    p.startUp = [](const std::string&) { ApplyFrostelConfigurationForm(LiteConfiguration::Instance()); };
    p.subImage.consoleLines = true;
    return p;
  }();
  return profile;
}
