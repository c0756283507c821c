/*
 * Carries the quillon application from a configuration path to a shown window, as a fixed sequence
 * of steps on top of the shared MiradorLite class. initialize resets the settings, loads the
 * configuration, creates one tracking thread, prepares video, OGRE, media and scene, then starts
 * the tracking. Later steps read what earlier ones left in LiteConfiguration,
 * QuillonConfiguration, m_runMode and m_contexts, so the order matters. The steps write their
 * progress through RunPlainStep or the shared RunStep, and several hold the OGRE manager's lock
 * while they work.
 */
#include "apps/quillon/app/vuQuillonApplication.h"

#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuApplicationUtilities.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonConfiguration.h"
#include "apps/quillon/app/vuQuillonProjection.h"
#include "apps/quillon/app/vuQuillonTrackingThread.h"
#include "apps/quillon/tracker/vuQuillonTrackingApp.h"
#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "core/System/vuFile.h"
#include "core/System/vuSystemInfo.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformFileSystem.h"
#include "platform/vuPlatformWindow.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Video/vuVideoChannel.h"

namespace {

// Step names: the texts of their progress and failure lines.
const char kInitializing[] = "Initializing";
const char kRuntimeMode[] = "Initializing the runtime mode";
const char kPriorities[] = "Setting main process priorities";
const char kTracking[] = "Tracking contexts initialize";
const char kFilters[] = "Loading filters";
const char kVideo[] = "Loading video parameters";
const char kOgre[] = "Loading Ogre";
const char kMedia[] = "Loading media";
const char kGraphics[] = "Loading graphics";

// The begin and end lines of the unguarded steps.
const char kBegin[] = "function begin";
const char kEnd[] = "function end";
const char kStepBegin[] = " : function begin";
const char kStepEnd[] = " : function end";
const char kStepBeginDot[] = " : function begin.";
const char kStepEndDot[] = " : function end.";

const char kPriorityClassError[] = "________________________priority_class set error : was not set ";
const char kPriorityClass[] = "________________________priority_class = ";
const char kMainPriorityError[] =
    "________________________thread_priority_main set error : was not set ";
const char kMainPriority[] = "________________________thread_priority_main = ";
const char kRenderRate[] = "________________________render_FPS = ";

const char kNoScenarioFolder[] = "ERROR: Can not get the scenario directory.";
const char kScenarioFolderNotAccessed[] = "ERROR: Can not access the scenario directory.";
const char kScenarioFolderNotCurrent[] =
    "ERROR: Could not change the directory for the scenario directory.";
const char kScenarioFolderNotSet[] =
    "ERROR: Change the directory for the scenario directory failed. Actual CWD:";

void Progress(const std::string& line) { WriteProgress(line); }

// A number as an output stream writes it by default (20, 0.53).
std::string StreamText(double value) {
  // std::to_string would print 0.53 as 0.530000; a stream drops the trailing zeros and keeps at
  // most six significant digits.
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

// The shared constructor writes the video-capture module's line (the
// profile's videoCaptureModuleLine) before the recorder writes its own.
QuillonApplication::QuillonApplication() = default;

// The shared destructor writes quillon's lines (the profile's destructorLines).
QuillonApplication::~QuillonApplication() = default;

// The static_cast is valid because InitTrackingContexts puts a vucQuillonTrackingThread at the
// front of m_contexts. Putting another thread type there would make the cast undefined behaviour.
vucQuillonTrackingThread* QuillonApplication::GetTrackingThread() const {
  return m_contexts.empty() ? nullptr
                            : static_cast<vucQuillonTrackingThread*>(m_contexts.front().get());
}

void QuillonApplication::RunPlainStep(const std::string& step, const char* begin, const char* end,
                                      const std::function<void()>& operation) {
  Progress(step + begin);
  // An exception leaves from here, so a begin line without its end line in the progress output
  // points at the step that failed.
  operation();
  Progress(step + end);
}

// ---------------------------------------------------------------------------
// The sequence.

void QuillonApplication::initialize(const std::string& configurationFile,
                                    const std::string& command) {
  Progress("MiradorLite::GetSingleton()->initialize");
  Progress("\targ mrlConfString: " + configurationFile);
  Progress("\targ vCmd: " + command);
  // Must run before LoadConfiguration: it puts all settings back to their defaults and would wipe
  // out loaded values.
  StartInitialization(configurationFile);
  ResolveUserFile();
  LoadConfiguration(command);
  // A folder change that fails is only written: the start goes on.
  ChangeToScenarioDirectory();
  // Runs before InitTrackingContexts, which hands m_runMode to the new thread and sets a frame
  // count on it for RUD_BENCHMARK.
  RunPlainStep(kRuntimeMode, kBegin, kEnd, [this] { InitRuntimeMode(); });
  SetMainPriorities();
  // The filter step below asks for the first tracking thread, so the thread has to be created by
  // then.
  InitTrackingContexts();
  EndTreeGeneration();
  ChangeToScenarioDirectory();
  LoadTrackingFilters();
  LoadVideo();
  ChangeToScenarioDirectory();
  CreateSoundRenderer();
  LoadOgre();
  LoadMedia();
  InitProjection();
  LoadSceneGraphics();
  Prefetch();
  InitMisc();
  CheckConfigurationCoherency();
  WriteUserFile();
  // Tracking starts after the loading steps, so an exception in one of those ends initialize with
  // no tracking started from here.
  StartTrackingThreads();
  AddFrameListeners();
  // The window comes last: an exception in an earlier step ends initialize before Show is reached.
  ShowApplicationWindow();
}

// Derives the folder from m_configurationFile, enters it, then reads the current folder back and
// compares the two. The result rests on that comparison and not on the return code of the change,
// so a refused change still gives true if the program already stands in the folder.
bool QuillonApplication::ChangeToScenarioDirectory() {
  Progress("---- changing CWD ----");
  Progress("MRLConfig: " + m_configurationFile);
  // Works on a copy, so m_configurationFile keeps naming the file for the later calls.
  std::string directory(m_configurationFile);
  if (!GetFullDirectoryPath(directory)) {
    Progress(kNoScenarioFolder);
    return false;
  }
  // A folder that cannot be entered is said, and the folder read back shows
  // where the program stands.
  if (PlatformChangeDirectory(directory) != 0) Progress(kScenarioFolderNotAccessed);
  Progress("base path directory actual   : " + directory);
  std::string current;
  if (GetCurrentDirectoryPath(current) != 0) {
    Progress(kScenarioFolderNotCurrent);
    return false;
  }
  // The comparison below is plain text: without the separator "/data/scene" would not match
  // "/data/scene/". A folder read back under another spelling, for instance through a symbolic
  // link, counts as not set.
  EnsureTrailingSeparator(current);
  if (current != directory) {
    Progress(kScenarioFolderNotSet + current);
    return false;
  }
  Progress("base path directory newly set: " + current);
  return true;
}

void QuillonApplication::StartInitialization(const std::string& configurationFile) {
  Progress("Application started ");
  // Every initialisation starts from the built-in defaults.
  LiteConfiguration& settings = LiteConfiguration::Instance();
  // The whole object is replaced, so nothing from an earlier initialisation survives. Quillon's
  // defaults go on afterwards; in the reverse order this assignment would erase them.
  settings = LiteConfiguration();
  ApplyQuillonConfigurationDefaults(settings);
  try {
    // Only a vucException gets the extra line, and it is rethrown unchanged. Other exceptions pass
    // through without it.
    ResolveConfigurationPath(configurationFile);
  } catch (const vucException&) {
    Progress(kNoScenarioFolder);
    throw;
  }
  Progress(kInitializing);
  ChangeToScenarioDirectory();
}

void QuillonApplication::SetMainPriorities() {
  RunPlainStep(kPriorities, kBegin, kEnd, [] {
    const LiteConfiguration& settings = LiteConfiguration::Instance();
    try {
      // Best effort: a refusal is written and the start goes on.
      if (SetProcessPriorityClass(settings.priority_class) != 0)
        Progress(kPriorityClassError + std::to_string(errno));
      // The priority is read back and not taken from the settings, so the line shows what is in
      // force even after a refusal. The thread priority below is handled the same way.
      Progress(kPriorityClass + PriorityClassName(GetProcessPriorityClass()));
      if (vucThread::SetCurrentThreadPriority(settings.thread_priority_main) != 0)
        Progress(kMainPriorityError + std::to_string(errno));
      Progress(kMainPriority + ThreadPriorityName(vucThread::GetCurrentThreadPriority()));
    } catch (...) {
      // Replaces whatever was thrown with a text that names the step; the inner message is not
      // carried over.
      throw vucException(std::string("Exception in : ") + kPriorities);
    }
  });
}

// Works in three passes: create and set up the thread, open the session logs, then load the
// tracking configuration. Each pass turns any exception into a vucException with its own text, so
// the message tells which pass failed but not the inner cause.
void QuillonApplication::InitTrackingContexts() {
  RunPlainStep(kTracking, kStepBegin, kStepEnd, [this] {
    const LiteConfiguration& settings = LiteConfiguration::Instance();
    const std::string step = kTracking;
    m_unitFactor = settings.centimeters ? 10 : 1;
    try {
      auto thread = std::make_unique<vucQuillonTrackingThread>();
      thread->Initialize(m_runMode, settings.thread_priority_RUD);
      if (m_runMode == RUD_BENCHMARK) thread->SetBenchmarkFrames(BenchmarkFrames());
      Progress(step + "RUD priority = " + std::to_string(thread->GetThreadPriority()) + "(" +
               ThreadPriorityName(thread->GetThreadPriority()) + ")");
      // GetConfigurationFile returns a reference, so this stores the scenario in the thread. An
      // empty scenario makes the load loop further down skip the thread.
      thread->GetConfigurationFile() = settings.scenario;
      Progress(step + " : RUD priority set done.");
      // The thread joins m_contexts only once it is fully set up, so a failure above leaves no
      // half-prepared entry behind. After the move the local pointer is null and must not be used.
      m_contexts.push_back(std::move(thread));
    } catch (...) {
      throw vucException("Exception in " + step + " when setting RUD thread priority");
    }
    try {
      for (size_t i = 0; i < m_contexts.size(); ++i) {
        // A log that cannot be opened is written on the console; the start goes on.
        if (m_contexts[i]->GetSessionLog()) OpenSessionLog(*m_contexts[i], static_cast<int>(i));
      }
    } catch (...) {
      throw vucException("Exception in " + step + " when creating tracking thread");
    }
    Progress(step + " : tracking thread creation done.");
    for (size_t i = 0; i < m_contexts.size(); ++i) {
      auto& thread = static_cast<vucQuillonTrackingThread&>(*m_contexts[i]);
      // A thread without a scenario or a tracking application is passed over silently and is no
      // error: the start goes on with nothing loaded for it.
      if (thread.GetConfigurationFile().empty() || !thread.GetTrackingApp()) continue;
      Progress(step + " : initializing the tracking instance No." + std::to_string(i));
      try {
        LoadTrackingContext(thread, static_cast<int>(i));
      } catch (...) {
        throw vucException("Exception in " + step + " on tracking configuration load.");
      }
      // Only the first thread's target count reaches the shared state; that of any further context
      // would stay in its thread.
      if (&thread == GetTrackingThread()) m_states.targetCount = thread.GetTargetCount();
      Progress(step + " : initializing the tracking instance No." + std::to_string(i) + " done");
    }
  });
}

void QuillonApplication::LoadTrackingContext(vucQuillonTrackingThread& thread, int index) {
  // The cast gives null when the application is of another type. The caller has already skipped
  // threads that have no application at all.
  auto* application = dynamic_cast<QuillonTrackingApp*>(thread.GetTrackingApp());
  if (!application) throw vucException("the tracking thread has no quillon tracking application");
  // A global switch, set before InitForHost so that it is in force while the application
  // initialises.
  TrackingHostMode = 1;
  (void)index;  // the application takes its frames from the host, not a channel
  application->InitForHost(thread.GetConfigurationFile(), vucTrackingThread::kTrackingWidth,
                           vucTrackingThread::kTrackingHeight);
  vucRUD_ObjectTrackingManager* manager = application->GetTrackingManager();
  // Without a manager the thread reports zero targets, and the start goes on.
  thread.SetTargetCount(manager ? manager->GetCount() : 0);
}

// Of the three values shown, only the tracking rate is passed to LoadFilters. With quillon's
// defaults the lines end in 15, 0.53 and 0.57. Without a tracking thread the lines are still
// written and no filter is loaded.
void QuillonApplication::LoadTrackingFilters() {
  RunPlainStep(kFilters, kStepBegin, kStepEnd, [this] {
    const LiteConfiguration& settings = LiteConfiguration::Instance();
    const vusQuillonConfiguration& own = QuillonConfiguration();
    const std::string step = kFilters;
    Progress(step + " : tracking fps : " + StreamText(settings.tracking_fps));
    Progress(step + " : alpha pos    : " + StreamText(own.alpha_pos));
    Progress(step + " : alpha rot    : " + StreamText(own.alpha_rot));
    // The factors are shown only: every pose filter passes poses through.
    if (vucTrackingThread* thread = GetTrackingThread()) LoadFilters(*thread, settings.tracking_fps);
  });
}

void QuillonApplication::LoadVideo() {
  RunPlainStep(kVideo, kStepBeginDot, kStepEndDot, [this] {
    const std::string step = kVideo;
    Progress(step + " : obtained tracking thread.");
    // The fraction is cut off for the progress line only: 59.94 shows as 59, while the setting
    // keeps its value.
    const int32_t rate = static_cast<int32_t>(LiteConfiguration::Instance().render_FPS);
    Progress(kRenderRate + std::to_string(rate));
    if (UsesVideoCapture()) Progress(step + " : in a runtime mode that is using videocapture.");
    // The capture (its camera named in the session log), the frame buffer, the recorder.
    LoadVideoParameters([&step](const char* line) { Progress(step + " : " + line); });
  });
}

void QuillonApplication::LoadOgre() {
  RunPlainStep(kOgre, kStepBegin, kStepEndDot, [this] { StartOgre(kOgre); });
}

void QuillonApplication::LoadMedia() {
  RunPlainStep(kMedia, kStepBegin, kStepEnd, [this] {
    vucOgreManager& manager = vucOgreManager::GetSingleton();
    // Wraps a member function in a callable that takes the OGRE lock when it runs and frees it
    // when the step returns or throws, so the lock is free between steps. The inner lambda copies
    // step, because the parameter is gone by the time the callable runs.
    auto locked = [this, &manager](void (QuillonApplication::*step)()) {
      return [this, &manager, step] {
        vucOgreManager::ScopedLock lock(manager);
        (this->*step)();
      };
    };
    RunStep(kMedia, "initializing ressource group and ressources locations",
            locked(&QuillonApplication::AddMediaLocations));
    // The one step here that runs without taking the OGRE lock first; a scene access added to
    // InitMirrorMode would need a lock of its own.
    RunStep(kMedia, "initializing mirror mode", [this] { InitMirrorMode(); });
    RunStep(kMedia, "initializing texture filtering", locked(&QuillonApplication::InitTextureFiltering));
    RunStep(kMedia, "initializing shadows", locked(&QuillonApplication::InitShadows));
    RunStep(kMedia, "initializing lighting", locked(&QuillonApplication::InitLighting));
    RunStep(kMedia, "initializing camera and viewports",
            locked(&QuillonApplication::InitCameraAndViewports));
    RunStep(kMedia, "initializing background media", locked(&QuillonApplication::InitBackground));
    RunStep(kMedia, "initializing Video", locked(&QuillonApplication::InitVideoTexture));
  });
}

// The near and far distances come from the shared settings, the rest from the file. Without a
// camera the step does nothing, and the file is not read.
void QuillonApplication::InitProjection() {
  RunStep(kInitializing, "initializing projection matrix", [this] {
    vucOgreManager::ScopedLock lock(vucOgreManager::GetSingleton());
    const LiteConfiguration& settings = LiteConfiguration::Instance();
    // The projection comes from the tracking-directory file alone: no file
    // named, or one that cannot be read, ends the start.
    if (m_camera)
      SetProjectionFromTdirFile(*m_camera, QuillonConfiguration().viewport_tdir,
                                settings.near_distance, settings.far_distance);
  });
}

void QuillonApplication::LoadSceneGraphics() {
  RunPlainStep(kGraphics, kStepBegin, kStepEnd, [this] {
    // Held for the whole of LoadGraphics, so another thread that takes this lock waits until the
    // scene is complete.
    vucOgreManager::ScopedLock lock(vucOgreManager::GetSingleton());
    LoadGraphics();
  });
}

// Loads OGRE's default resource group only; resources in other groups are not loaded by this call.
// Sounds follow under the same lock, and a failure in the group keeps them from being prefetched.
void QuillonApplication::Prefetch() {
  RunStep(kInitializing, "Prefetching 3D and sounds into memory", [this] {
    vucOgreManager::ScopedLock lock(vucOgreManager::GetSingleton());
    // A resource that does not load ends the step with OGRE's description.
    Ogre::ResourceGroupManager::getSingleton().loadResourceGroup(Ogre::RGN_DEFAULT);
    PrefetchSounds();
  });
}

void QuillonApplication::InitMisc() {
  // The operation is empty: the step keeps its place in the sequence but does no work.
  RunStep(kInitializing, "Initializing Misc", [] {});
}

void QuillonApplication::CheckConfigurationCoherency() {
  RunStep(kInitializing, "Checking coherency of actual configuration",
          [this] { CheckCoherency(); });
}

void QuillonApplication::StartTrackingThreads() {
  RunStep(kInitializing, "Starting the tracking", [this] { StartTracking(); });
}

void QuillonApplication::AddFrameListeners() {
  RunStep(kInitializing, "Adding frame listeners", [this] {
    vucOgreManager::ScopedLock lock(vucOgreManager::GetSingleton());
    // OGRE stores the bare pointer and takes no ownership, so this object must stay alive for as
    // long as it is registered with the root.
    m_root->addFrameListener(this);
  });
}

void QuillonApplication::ShowApplicationWindow() {
  Progress("Showing window");
  // Having no own window is accepted: nothing is shown, and the closing line is still written.
  if (vucPlatformWindow* window = m_window.GetOwnWindow()) window->Show();
  Progress("\nInit done");
}
