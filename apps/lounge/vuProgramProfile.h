#pragma once
// What one program of the family is, for the shared application layer: every
// policy where the programs differ. A program's main fills one value and
// hands it to ApplicationMain; shared code asks it and never which program
// is running.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/lounge/vuCaptureSelection.h"
#include "apps/lounge/vuMovieRecording.h"
#include "core/Base/vuException.h"
#include "core/Base/vuTrackingStates.h"
#include "core/Base/vuVersion.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"

class vucStartupWindow;
class vucWaitingScene;

/// The box a failure shows: its title and the text by kind.
struct vusFailureBoxes {
  std::string title = "WARNING";
  std::string noCamera = "No webcam is available.\n";
  std::string configuration = "Your installation is corrupted.\nPlease reinstall and retry.";
  std::string graphics =
      "Your graphic card is not powerfull enough.\nPlease try to install the LOW version.";
  std::string unhandled = "Unhandled exception.";
  /// The box shows the failure's own text with "\n\nApplication will exit."
  /// in place of the kind's text.
  bool showFailureText = false;
  /// The user's text of a failure of `kind`.
  const std::string& TextOf(vueFailureKind kind) const;
};

/// The reference pacing: what remains of the period since the last frame,
/// truncated to milliseconds; the first frame never sleeps.
int FramePacingDelay(double period, double now, double lastFrameTime);

struct vusProgramProfile {
  /// The program's name: the window title when the configuration gives
  /// none, the prefix of its messages on the terminal; empty: the program
  /// file's name.
  std::string name;
  /// Folder under <temp>/Vostrel/ for the logs and "user.xml"; empty: the
  /// program file's name.
  std::string outputFolder;
  /// Folder of the program's settings under the user's configuration folder
  /// (ending with '/'); empty: the program's name.
  std::string settingsFolder;
  /// The engine log, in the output folder.
  std::string logFile = "warnings.txt";
  /// Levels the engine log writes, as a "-logfilter" value ("enable",
  /// "disable" or level letters); empty keeps the log's default.
  std::string logLevels;
  /// The session log, in the output folder, and its first lines.
  std::string sessionLogFile = "LoungeLog.txt";
  std::vector<std::string> sessionLogHeader = {
      "===== MiradorLounge application log file =====",
      kVersionLine};

  vusFailureBoxes failureBoxes;
  /// Shows and logs a failure that ends the program; null: the shared
  /// reporter (log, tracking error report, one box from failureBoxes).
  std::function<void(const vucApplicationError&, const vusProgramProfile&)> reportFailure;

  /// Milliseconds a frame sleeps to keep the render period (seconds) since
  /// the last frame's time.
  int (*framePacing)(double period, double now, double lastFrameTime) = &FramePacingDelay;

  /// A splash screen and waiting render run during the initialisation.
  bool splash = true;
  /// A window the main thread shows from the start until the initialisation
  /// ends (made and shown by the call, which throws vucApplicationError when
  /// it cannot); null: none.
  std::function<std::unique_ptr<vucStartupWindow>()> startupWindow;
  /// The scene the waiting render shows; null: the default waiting scene.
  std::function<std::unique_ptr<vucWaitingScene>()> waitingScene;

  /// How the camera is chosen and opened (vuCaptureSelection.h).
  vusCaptureCreationPolicy captureCreation;
  /// The application object records what it shows into movies (its
  /// "videosend" section and recording key).
  bool recordsMovies = false;
  /// How the recorder reports and guards (vuMovieRecording.h).
  vusRecordingPolicy recording;

  /// Tries of a tracking configuration load before its step fails.
  int trackingLoadTries = 6;

  /// Chooses the program's engine variants; runs first, before the core starts.
  std::function<void()> selectEngineVariants;

  /// How the program's tracker numbers its object states.
  vusTrackingStateNumbering trackingStates;
  /// What the tracker's debug view draws (its state numbering is the one above).
  vusRUD_DebugViewVariant debugView;

  /// Registers the program's edition functions (after the initialisation).
  std::function<void()> registerEdition;
};

/// The profile of the running program: the one ApplicationMain was given,
/// else the defaults above, the reference program's policies (tests that
/// build parts of the layer alone).
const vusProgramProfile& ProgramProfile();
/// The profile's name, else the program file's name.
std::string ProgramName(const vusProgramProfile& profile);

/// Makes `profile` the running program's; it must outlive its use.
void SetProgramProfile(const vusProgramProfile* profile);

/// A failure's text on one line: line ends, tabs and runs of blanks become
/// one blank.
std::string FailureCauseLine(const std::string& text);

/// The shared failure reporter: the text with "\n\nApplication will exit."
/// in the log and the tracking error report, its cause on one line on
/// standard error ("<program>: <cause>"), the kind's box from the profile
/// (or the failure's own text, as the profile's boxes say).
void ReportApplicationFailure(const vucApplicationError& failure, const vusProgramProfile& profile);
