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
#include "core/Log/vuLogManager.h"
#include "tracker/RUD/DebugView/vuRUD_DebugView.h"
#include "video/Input/vuRUD_SubImage.h"

class LiteConfiguration;
class MiradorLite;
class vucStartupWindow;
class vucWaitingScene;
class vucXMLParser;
struct vusSystemInfo;

/// The box a failure shows: its title and the text by kind.
struct vusFailureBoxes {
  std::string title = "WARNING";
  std::string noCamera = "No webcam is available.\n";
  std::string configuration = "Your installation is corrupted.\nPlease reinstall and retry.";
  std::string graphics =
      "Your graphic card is not powerfull enough.\nPlease try to install the LOW version.";
  std::string unhandled = "Unhandled exception.";
  /// The text of a failure that is not a failure text (another exception).
  std::string notText = "Unhandled exception";
  /// The user's text of a failure of `kind`.
  const std::string& TextOf(vueFailureKind kind) const;
};

struct GraphicsObject;
namespace Ogre {
class SceneManager;
}

/// The reference pacing: what remains of the period since the last frame,
/// in whole milliseconds (truncated), when that is more than 8, else 0; the
/// first frame never sleeps.
int FramePacingDelay(double period, double now, double lastFrameTime);

struct vusProgramProfile {
  /// The program's name: the window title when the configuration gives
  /// none, the prefix of its messages on the terminal; empty: the program
  /// file's name.
  std::string name;
  /// Folder under <temp>/Vostrel/ for the logs and "user.xml"; empty: the
  /// program file's name.
  std::string outputFolder;
  /// The Vostrel folder lies in the user's application-data folder in place
  /// of the temporary folder.
  bool outputInApplicationData = false;
  /// Folder of the program's settings under the user's configuration folder
  /// (ending with '/'); empty: the program's name.
  std::string settingsFolder;
  /// The engine log, in the output folder.
  std::string logFile = "warnings.txt";
  /// Levels the engine log writes, as a "-logfilter" value ("enable",
  /// "disable" or level letters), set before the core starts; empty keeps
  /// the log's default.
  std::string logLevels;
  /// How the engine log's lines, error-watcher calls and default folder
  /// differ from the reference's.
  vusLogVariant logVariant;
  /// The core crash report is written (crashes and the tracking
  /// application's guards); clear, the guards write the tracking crash report.
  bool coreCrashReport = true;
  /// The session log, in the output folder, and its first lines.
  std::string sessionLogFile = "LoungeLog.txt";
  std::vector<std::string> sessionLogHeader = {
      "===== MiradorLounge application log file =====",
      kVersionLine};

  vusFailureBoxes failureBoxes;
  /// Put before an OGRE exception's description where the start and run
  /// wrappers make it the failure text: the words the older OGRE's own
  /// descriptions began with, which the failure's log line keeps; empty: the
  /// description alone.
  std::string wrapperOgrePrefix = "OGRE EXCEPTION: ";
  /// The same for the texts of the OGRE start ("Error when initializing Ogre
  /// stuff", the render window, the scene manager) and of the guarded steps.
  std::string stepOgrePrefix = "OGRE EXCEPTION: ";
  /// Those texts carry OGRE's full description (its type, source, file and
  /// line); false: its description alone.
  bool stepOgreFullDescription = true;
  /// Shows and logs a failure that ends the program; null: the shared
  /// reporter (log, tracking error report, one box from failureBoxes).
  std::function<void(const vucApplicationError&, const vusProgramProfile&)> reportFailure;

  /// Milliseconds a frame sleeps to keep the render period (seconds) since
  /// the last frame's time.
  int (*framePacing)(double period, double now, double lastFrameTime) = &FramePacingDelay;
  /// Window keys: a key with a character as the window procedure takes it
  /// and again as the frame hands it on, and a key or mouse message the full
  /// queue drops; null: nothing written.
  void (*keyStroked)(char character) = nullptr;
  void (*queueOverflow)(uint32_t message, uint32_t wparam, int32_t lparam) = nullptr;

  /// Archive type of a media location; null: vucOgreManager::ArchiveTypeOf.
  std::string (*archiveTypeOf)(const std::string& location) = nullptr;
  /// Adds the program's own pieces to a graphics object once its scene and
  /// animations are loaded (main thread, OGRE's lock held); its failures are
  /// the step's.
  std::function<void(Ogre::SceneManager& sceneManager, GraphicsObject& object)> decorateObject;
  /// Reports one incoherency of the configuration (id: the decor's or
  /// object's index, -1 for none); null: a warning in the log.
  void (*reportIncoherency)(const std::string& what, int id) = nullptr;

  /// The program's own window, when windowed, is kept above the others.
  bool ownWindowTopmost = true;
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

  /// The sound renderer's loop thread is named "vuALSoundRenderer Process";
  /// clear, it has no name.
  bool soundThreadNamed = true;

  /// Tries of a tracking configuration load before its step fails.
  int trackingLoadTries = 6;
  /// A camera without a size or focal lengths fails the projection step with
  /// the decomposition's "ParamDecompMat error"; clear, the scene keeps OGRE's
  /// default projection with a warning.
  bool projectionNeedsCamera = false;
  /// A guarded start-up step names an exception that is neither OGRE's nor a
  /// failure text of the program's own "-- unhandled exception --" (its own
  /// text becomes the cause on standard error); clear, it gives that text.
  bool guardedStepsHideExceptions = false;
  /// The application object's destructor writes its progress lines, each as
  /// its step runs.
  bool destructorLines = false;
  /// Ctrl-C or kill during the start ends it at the next guarded step as a
  /// planned exit; clear, the start runs on and the run's first frame ends it.
  bool quitEndsStart = true;
  /// The render window's vsync is the configuration's ("window" section,
  /// "vsync"); clear, it is always on.
  bool vsyncFromConfiguration = false;
  /// The shadow debug quad ("ORX/DebugShadows") has an infinite bounding box;
  /// clear, the box OGRE gives it.
  bool shadowDebugInfiniteBox = false;
  /// The projection step rescales the camera to the configured window's width
  /// and height; clear, to the scene viewport's size in pixels.
  bool projectionToWindowSize = false;

  /// Chooses the program's engine variants; runs first, before the core starts.
  std::function<void()> selectEngineVariants;
  /// Writes the configuration and system reports that open the engine log
  /// (core/System/vuSystemInfo.h); null: the engine's.
  void (*startupReport)(const vusSystemInfo& info) = nullptr;

  /// How the program's tracker numbers its object states.
  vusTrackingStateNumbering trackingStates;
  /// What the tracker's debug view draws (its state numbering is the one above).
  vusRUD_DebugViewVariant debugView;
  /// How the tracker's sub-image follows, reads its inversion and writes its lines.
  vusRUD_SubImageVariant subImage;

  /// Registers the program's edition functions (after the initialisation).
  std::function<void()> registerEdition;
  /// How a written-back Start or Stop treats an animation already in that
  /// state: true restarts it (a Start from 0, a Stop leaves it at 0); false
  /// changes only its running flag, the time going back to 0 only when a
  /// disabled animation is enabled.
  bool editionCommandsRestart = true;

  /// Runs once the core services are up, before the application object
  /// exists (the program's engine variants and libraries); given the command line.
  std::function<void(const std::string& commandLine)> startUp;
  /// Runs after a normal end of the run only; a failure text from it is
  /// reported as it stands, anything else as an unhandled exception.
  std::function<void()> afterRun;
  /// Makes the application object; null: the shared one.
  std::function<std::unique_ptr<MiradorLite>()> createApplication;
  /// Writes one progress line on standard output; null: the program writes none.
  std::function<void(const std::string& line)> progress;
  /// The videosend reader prints "Error when accessing a location for a sender
  /// file." on standard output when the documents folder cannot be had, also
  /// without progress lines.
  bool senderLocationLine = false;
  /// The progress line the application object writes when its use of the
  /// video manager loads the video service, before its recorder is made;
  /// empty: none.
  std::string videoCaptureModuleLine;
  /// Reads the program's own configuration keys after the shared sections,
  /// inside the fill (its failures are the fill's); `runtime` is the command
  /// document, null without one.
  std::function<void(vucXMLParser& main, vucXMLParser* runtime, LiteConfiguration& settings)>
      readConfiguration;
  /// Reads the program's own keys of a shared section inside that section's
  /// guard, after its shared keys (its failures carry the section's texts):
  /// "tracking" (command document), "videocap" (main, then command document),
  /// "viewport" (in the main document's rendering section). Null: none.
  std::function<void(const std::string& section, vucXMLParser& parser)> readSectionFields;
  /// The command document's thread_priority_videocapture is a thread-priority
  /// name (true) or the whole text "-3" .. "3" (false).
  bool captureThreadPriorityNames = false;
  /// Thread-priority names of the command document to the engine's levels
  /// (-3..3), false for an unknown name; null: the engine's table (where
  /// below normal shares the unknown code and is refused).
  bool (*parseThreadPriority)(const std::string& name, int32_t& level) = nullptr;
  /// A planned exit of the initialisation only asks the first tracking thread
  /// to stop (the shut-down joins them all); clear, every running one is
  /// stopped and joined before the exit goes on.
  bool plannedExitStopsFirstThreadOnly = false;
};

/// One progress line through the running program's profile (nothing when it has none).
void WriteProgress(const std::string& line);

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

/// "<program>: <cause>" on standard error: the cause the code that found the
/// fault recorded (SetFailureCause: the file and what is wrong), logged too,
/// else the failure's own text, on one line.
void WriteFailureCause(const vucApplicationError& failure, const vusProgramProfile& profile);

/// The shared failure reporter: the text with "\n\nApplication will exit."
/// in the log and the tracking error report, its cause on one line on
/// standard error ("<program>: <cause>"), the kind's box from the profile.
/// `text` false: the failure was another exception, whose box is the
/// profile's `notText`.
void ReportApplicationFailure(const vucApplicationError& failure, const vusProgramProfile& profile,
                              bool text = true);

/// The failure's text with "\n\nApplication will exit." in the tracking
/// error report's box ("ERROR MIRADOR", which its debug configuration may
/// suppress), its cause on one line on standard error.
void ReportFailureInErrorBox(const vucApplicationError& failure, const vusProgramProfile& profile);
