/*
 * Creates the one application object, brings it up, runs the render loop and tears it down.
 * initialize() works in a fixed order: paths and settings, run mode and priorities, tracking,
 * video, sound, OGRE, scene, and last the threads and the frame listener. Later stages use what
 * earlier ones stored, such as the run mode, the tracking contexts and the OGRE root. Failures
 * leave as exceptions, which RunStep puts under a heading for the stages it guards; a planned exit
 * travels the same way but keeps its own type. run() then blocks in the render loop, and the
 * destructor releases what any part of the start created.
 */
#include "apps/lounge/vuMiradorLite.h"

#include <OgreException.h>
#include <OgreFrameListener.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreRectangle2D.h>
#include <OgreRoot.h>
#include <OgreTexture.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuApplicationUtilities.h"
#include "apps/lounge/vuInitializationProgress.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuMovieRecording.h"
#include "apps/lounge/vuOgreManager.h"
#include "apps/lounge/vuPixelConversions.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuTimingStatistics.h"
#include "apps/lounge/vuTrackingThread.h"
#include "apps/lounge/vuMiradorLiteInternal.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Configuration/vuConfigWarning.h"
#include "core/Error/vuFailureCause.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/System/vuClock.h"
#include "core/System/vuSystemInfo.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformFileSystem.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformQuit.h"
#include "scene/OgreVideo/vuOgreVideo.h"
#include "scene/Sound/vuALSoundRenderer.h"
#include "tracker/RUD/App/vuTrackingApp.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuTrackingHostMode.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"

namespace {

const char kInitializing[] = "Initializing";
// The guarded step's progress-line endings and the text of a failure it cannot name.
const char kStepTextFailure[] = "got an exception 'std::string'";
const char kStepUnhandled[] = "got an unhandled exception";
const char kStepUnhandledText[] = "-- unhandled exception --";
const char kNoFullPath[] = "Exception : the configuration file full path is not valid";
const char kTreeGenerated[] = "INFO: Tree generation finished";
const char kConfigurationLoad[] = "Exception on Lounge configuration load.";
const char kBenchmarkTitle[] = "Benchmark instructions";
const char kBenchmarkText[] =
    "The MiradorLite application will now pass to an interactive test mode.\n"
    "Please, use it normally  by presenting tracking target objects.\n\n"
    "For application close:\n"
    "You can either use the MiradorLounge up to its automatic close\n"
    "or, you can close it manually at any moment.\n\n"
    "After exit, tests will continue in a non-iteractive mode.\n";
const char kPriorities[] = "Setting main process priorities";
const char kInitTracking[] = "Init RUD stuff";
const char kTrackingLoad[] = "Tracking contexts initialize";
const char kLoadingFilters[] = "Loading filters";
const char kBenchmarkFramesVariable[] = "VU_BENCHMARK_FRAMES";
const char kBadBenchmarkFrames[] = "%s=\"%s\" is not a number of frames from 1 to 1000000: the "
                                   "benchmark runs %u frames";
// Far below the largest 32-bit value, so a count accepted by BenchmarkFrames fits the uint32_t it
// is cast to.
constexpr int kMaxBenchmarkFrames = 1000000;
const char kUserFileWrite[] = "Exception on file write (user.xml)";
const char kCalibrationMissing[] =
    "%s: Camera calibration \"%s\" could not be loaded: the scene uses the default camera and "
    "may not line up with the video\n";
const char kCalibrationFocalZero[] =
    "%s: %s: focal lengths FX %g, FY %g: a focal length of 0 cannot project the scene onto the "
    "video\n";
const char kCoherencyTitle[] = "CONFIIGURATION INCOHERENCY";
const char kSessionLogFailure[] = "Error when openning a session log number ";
const char kUserFileName[] = "user.xml";

// Owning pointer: CreateSingleton fills it and DestroySingleton deletes the object, so callers of
// GetSingleton must not delete it.
MiradorLite* g_instance = nullptr;

}  // namespace

// Text of an OGRE failure as RunStep shows it. The program's profile sets the prefix and chooses
// between OGRE's full description and the short one.
std::string OgreFailureText(const Ogre::Exception& e) {
  const vusProgramProfile& profile = ProgramProfile();
  return profile.stepOgrePrefix +
         (profile.stepOgreFullDescription ? e.getFullDescription() : e.getDescription());
}

// ---------------------------------------------------------------------------
// Single instance.

void MiradorLite::CreateSingleton() {
  // A second call keeps the existing object, so the profile's factory runs once per lifetime of
  // the instance.
  if (g_instance) return;
  const vusProgramProfile& profile = ProgramProfile();
  // The factory hands over a smart pointer; release() passes the ownership to g_instance. Without
  // a factory the plain class is used.
  g_instance = profile.createApplication ? profile.createApplication().release() : new MiradorLite();
}

// Null before CreateSingleton, and again from the moment DestroySingleton begins to delete the
// object.
MiradorLite* MiradorLite::GetSingleton() { return g_instance; }

void MiradorLite::DestroySingleton() {
  // The local pointer deletes the object when the function returns, after the global has been
  // cleared. Code that runs inside the destructor therefore gets null from GetSingleton, not a
  // half-destroyed object. With no instance nothing happens.
  std::unique_ptr<MiradorLite> instance(g_instance);
  g_instance = nullptr;
}

MiradorLite::MiradorLite() {
  // The mutex and the video manager use taken here are given back at the very end of the
  // destructor.
  vucMiradorLiteWindow::CreateSingleInstanceMutex();
  const bool serviceLoaded = VideoManagerAcquire();
  const vusProgramProfile& profile = ProgramProfile();
  if (serviceLoaded && !profile.videoCaptureModuleLine.empty())
    WriteProgress(profile.videoCaptureModuleLine);
  if (profile.recordsMovies) m_recorder = std::make_unique<MovieRecorder>(profile.recording);
  CreateTimingStatistics();
  ClockInit(1e-6, 1.0 / 60.0);
  // The callback keeps a pointer to this object, so the destructor replaces it with an empty one
  // before it takes anything apart.
  SetInitializationProgressSource([this] { return m_progress.load(); });
  m_window.keyBindings = [this](char character) {
    // The search does not stop at the first match: one key can start animations on several
    // objects. When two bindings of a key name the same object, the later one stops what the
    // earlier one has just started.
    for (const KeyAnimationBinding& binding : m_keyBindings) {
      if (binding.key != character) continue;
      // Indices come from the bindings table and may name nothing; such a binding is passed over
      // instead of reading outside m_objects.
      if (binding.objectIndex < 0 || static_cast<size_t>(binding.objectIndex) >= m_objects.size())
        continue;
      GraphicsObject& object = *m_objects[binding.objectIndex];
      // Stopping comes before the entry index is checked, so a binding with a valid object but
      // entry index -1 just silences that object.
      for (AnimationEntry& entry : object.entries) StopAnimationEntry(entry);
      if (binding.entryIndex < 0 || static_cast<size_t>(binding.entryIndex) >= object.entries.size())
        continue;
      AnimationEntry& entry = object.entries[binding.entryIndex];
      // A flag of 1 restarts the entry's main animation, any other value its cutoff. An entry
      // without a loaded handle stays stopped.
      if (binding.mainFlag == 1) {
        if (entry.main.handle) entry.main.Restart();
      } else if (entry.cutoff && entry.cutoff->handle) {
        entry.cutoff->Restart();
      }
    }
  };
}

// Used where the destructor catches an error: an exception leaving a destructor would end the
// program, so the text is logged and the clean-up goes on with the next item.
void ReportShutdownFailure(const std::exception& e) {
  LogConsoleProgramError("shut-down: %s\n", e.what());
}

// The order matters: threads end before the channels they read, scenes and video textures go
// before the OGRE root, and the contexts go near the end. It must also cope with a start that
// stopped halfway, hence the checks for null members.
MiradorLite::~MiradorLite() {
  const bool lines = ProgramProfile().destructorLines;
  auto line = [lines](const std::string& text) {
    if (lines) WriteProgress(text);
  };
  line("Destructor MiradorLounge : beg");
  SetInitializationProgressSource({});
  m_conversion.clear();
  // The tracking threads read the channels: they end first.
  const size_t count = m_contexts.size();
  for (size_t k = 0; k < count; ++k) {
    line("terminate thread #" + std::to_string(k + 1) + " of " + std::to_string(count));
    // A thread that has finished by itself is no longer running but still has a handle, and needs
    // the join too.
    if (m_contexts[k]->IsRunning() || m_contexts[k]->HasHandle()) m_contexts[k]->Wait();
  }
  line("terminate thread : all done");
  line("Closing all video captures.");
  VideoChannelCloseAll();
  if (m_recorder) m_recorder->CloseAllSenders();
  line("Clean lights, decors, objects and all animations tables and cross-tables.");
  m_keyBindings.clear();
  for (auto& object : m_objects) {
    if (object->scene) {
      try {
        // Each object has its own try block, so one scene that fails to detach does not keep the
        // others from being released. The reset after the block runs in both cases.
        object->scene->detachRoot();
        object->scene->clear();
      } catch (const std::exception& e) {
        ReportShutdownFailure(e);
      }
      object->scene.reset();
    }
  }
  for (auto& decor : m_decors) {
    if (!decor.second) continue;
    try {
      decor.second->detachRoot();
      decor.second->clear();
    } catch (const std::exception& e) {
      ReportShutdownFailure(e);
    }
  }
  m_decors.clear();
  m_objects.clear();
  m_lights.clear();
  line("Cleaning sound stuff.");
  // The global is cleared only when it points to the renderer owned here; CreateSoundRenderer
  // leaves a renderer that was already present in place, and that one is not ours to remove.
  if (SoundRendererInstance == m_soundRenderer.get()) SoundRendererInstance = nullptr;
  m_soundRenderer.reset();
  // The video textures (and their movies) go before the source that holds them.
  if (m_video) {
    try {
      m_video->shutDown();
    } catch (const std::exception& e) {
      ReportShutdownFailure(e);
    }
  }
  m_video.reset();
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  if (m_root) {
    {
      vucOgreManager::ScopedLock lock(manager);
    }
    try {
      vucOgreManager::ScopedLock lock(manager);
      for (auto& rectangle : m_rectangles) {
        // An OGRE scene node keeps a plain pointer to what is attached to it, so each rectangle is
        // detached before the list deletes it.
        if (rectangle->getParentSceneNode()) rectangle->getParentSceneNode()->detachObject(rectangle.get());
      }
      m_rectangles.clear();
      m_recordMarker = nullptr;
      m_videoTexture.reset();  // before its resource group goes
      manager.RemoveResourceLocations(m_mediaLocations, Ogre::RGN_DEFAULT);
      manager.DestroySceneManager(vucOgreManager::ApplicationSceneManagerName);
      manager.DestroyRenderWindow(vucOgreManager::ApplicationWindowName);
      m_root->removeFrameListener(this);
    } catch (const std::exception& e) {
      ReportShutdownFailure(e);
    }
    // If an earlier call in the block threw, the texture is still held at this point. It must be
    // let go before DestroyRoot; after a clean pass this does nothing.
    m_videoTexture.reset();
  }
  // Also without a root (a start that ended before OGRE's step): the clean-up
  // line is written in every case. The root may come from the waiting render alone.
  manager.DestroyRoot();
  m_root = nullptr;
  m_window.DestroyOwnWindow();
  line("Destructor MiradorLounge : end");
  // Each context ends its session log and frees the timing statistics.
  m_contexts.clear();
  // The use is counted whether or not the service loaded.
  VideoManagerRelease();
  vucMiradorLiteWindow::ReleaseSingleInstanceMutex();
}

// ---------------------------------------------------------------------------
// Guarded steps.

// Ctrl-C or kill during the start: the steps left are skipped, the program
// ends as it does on Escape (a planned exit, code 0) instead of opening the
// camera and the scene first.
namespace {
void EndStartIfQuitRequested() {
  if (PlatformQuitRequested()) throw vucException_PlanifiedExit();
}
}  // namespace

// Runs one start-up operation between a "trying..." and a closing progress line, and turns
// failures into a vucApplicationError whose text begins with the group and step. With "Loading
// media" and "initializing shadows" the text starts "Error when 'Loading media' on 'initializing
// shadows' :". Non-OGRE errors are shown or hidden according to their own report kind and the
// profile.
void MiradorLite::RunStep(const std::string& group, const std::string& step,
                          const std::function<void()>& operation) {
  if (ProgramProfile().quitEndsStart) EndStartIfQuitRequested();
  const std::string head = "Error when '" + group + "' on '" + step + "' :\n";
  const std::string line = group + " : " + step + " : ";
  WriteProgress(line + "trying...");
  try {
    operation();
  } catch (const vucException_PlanifiedExit&) {
    // A planned exit is not a failure: it goes through unchanged, before the std::exception
    // handler could wrap it in an error text.
    throw;
  } catch (const Ogre::Exception& e) {
    // Ogre::Exception derives from std::exception, so this handler has to stand before the general
    // one to keep the Graphics kind.
    WriteProgress(line + "got an exception 'Ogre::Exception'");
    throw vucApplicationError(head + OgreFailureText(e), vueFailureKind::Graphics);
  } catch (const std::exception& e) {
    const auto* error = dynamic_cast<const vucApplicationError*>(&e);
    // An exception of any other type counts as Exception. Text and Hidden can therefore come only
    // from a vucApplicationError, which is why error may be used without a null check in the
    // Hidden branch.
    const vueStepReport report = error ? error->Report() : vueStepReport::Exception;
    if (report == vueStepReport::Text) {
      WriteProgress(line + kStepTextFailure);
      throw vucApplicationError::Wrap(head, e);
    }
    WriteProgress(line + kStepUnhandled);
    if (report == vueStepReport::Hidden)
      throw vucApplicationError(head + kStepUnhandledText, error->Kind());
    if (ProgramProfile().guardedStepsHideExceptions) {
      // The message shown will not carry the real text, so it is kept as the failure cause. A
      // cause set earlier, nearer to the fault, is not overwritten.
      if (FailureCause().empty()) SetFailureCause(e.what());
      throw vucApplicationError(head + kStepUnhandledText,
                                error ? error->Kind() : vueFailureKind::Unhandled);
    }
    throw vucApplicationError::Wrap(head, e);
  } catch (...) {
    // Reached by thrown values that are not exceptions of the standard hierarchy, such as a bare
    // string or number; they offer no text to pass on.
    WriteProgress(line + kStepUnhandled);
    throw vucApplicationError(head + kStepUnhandledText);
  }
  WriteProgress(line + "done.");
}

// Calls the loader until it returns true; a false result and an exception count alike as one
// failure. With tries = 3 the third failure throws, and the text ends "Num of tries: 3". With
// tries of 1 or less there is a single attempt and no count in the text.
void MiradorLite::LoadWithRetries(const std::string& step, const TrackingLoader& load,
                                  const std::string& file, int tries) {
  for (int failures = 0;;) {
    bool loaded = false;
    try {
      loaded = load(file);
    } catch (const vucException_PlanifiedExit&) {
      // A planned exit must not be counted as a failed load and tried again.
      throw;
    } catch (...) {
      loaded = false;
    }
    if (loaded) return;
    ++failures;
    if (failures >= tries) {
      const std::string text = "Exception in " + step + " on tracking configuration load.";
      if (tries <= 1) throw vucException(text);
      throw vucException(text + " Num of tries: " + std::to_string(failures));
    }
  }
}

// ---------------------------------------------------------------------------
// Initialisation.

void MiradorLite::initialize(const std::string& configurationFile, const std::string& command) {
  // Every initialisation starts from the built-in defaults.
  LiteConfiguration& settings = LiteConfiguration::Instance();
  settings = LiteConfiguration();
  ResolveConfigurationPath(configurationFile);
  const std::string& fullPath = m_configurationFile;
  // The directory is set to that of the configuration file here and again after the loading
  // stages, so that each following stage starts from the same place even if a loader has changed
  // it.
  ChangeToFileDirectory(fullPath);
  ResolveUserFile();
  LoadConfiguration(command);
  ChangeToFileDirectory(fullPath);

  m_progress = 5;
  // Has to come before the tracking steps: m_runMode is read by InitTracking, EndTreeGeneration
  // and UsesVideoCapture.
  InitRuntimeMode();
  SetPriorities();

  const std::string& calibration = settings.viewport_calibration;
  // A calibration problem does not stop the start. One focal length of exactly 0 is enough for the
  // second warning: FX 500 with FY 0 is reported, FX 500 with FY 500 is not.
  if (!calibration.empty()) {
    vucCameraBaseConfig* cameraBase = GetCameraBaseConfig();
    // Its result is ignored: standard error only says it.
    if (!cameraBase || !cameraBase->LoadFile(calibration))
      LogConsoleError(kCalibrationMissing, ProgramName(ProgramProfile()).c_str(),
                      calibration.c_str());
    else if (!(cameraBase->parameters.fx != 0.0) || !(cameraBase->parameters.fy != 0.0))
      LogConsoleError(kCalibrationFocalZero, ProgramName(ProgramProfile()).c_str(),
                      calibration.c_str(), cameraBase->parameters.fx, cameraBase->parameters.fy);
  }

  InitTracking();
  // These checks between stages let a quit request end the start whatever the profile says;
  // RunStep looks for one only when quitEndsStart is set.
  EndStartIfQuitRequested();
  m_progress = 7;
  LoadTrackingConfigurations();
  EndStartIfQuitRequested();
  // In tree generator mode the tracking load was the whole job, so the start ends here, before
  // video, sound and OGRE are touched.
  EndTreeGeneration();
  ChangeToFileDirectory(fullPath);

  m_progress = 15;
  LoadVideoParameters();
  ChangeToFileDirectory(fullPath);
  EndStartIfQuitRequested();
  m_progress = 20;
  if (vucTrackingThread* context = FirstContext()) LoadFilters(*context, settings.tracking_fps);
  m_progress = 22;
  CreateSoundRenderer();
  EndStartIfQuitRequested();
  m_progress = 26;
  StartOgre();
  EndStartIfQuitRequested();
  m_progress = 30;

  BuildScene();
  EndStartIfQuitRequested();
  m_progress = 90;
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  RunStep(kInitializing, "Prefetching 3D and sounds into memory",
          LockedStep(&MiradorLite::PrefetchResources));
  RunStep(kInitializing, "Checking coherency of actual configuration", [this] { CheckCoherency(); });
  WriteUserFile();
  // The threads start only once the scene is built and checked, since from here on they work
  // alongside the main thread.
  RunStep(kInitializing, "Starting the tracking", [this] { StartTracking(); });
  RunStep(kInitializing, "Adding frame listeners", [this, &manager] {
    vucOgreManager::ScopedLock lock(manager);
    // From now on OGRE calls this object for each frame it renders; the destructor takes the
    // registration back.
    m_root->addFrameListener(this);
  });
  RunStep(kInitializing, "initializing texture filtering",
          LockedStep(&MiradorLite::InitTextureFiltering));
  m_progress = 100;
}

// While the waiting render draws, OGRE's GL context goes with the manager's
// lock: every step that touches OGRE holds it.
std::function<void()> MiradorLite::LockedStep(void (MiradorLite::*step)()) {
  // The lock is taken when the returned function runs, not when it is made, and is released on an
  // exception as well. RunStep thus writes its progress lines without holding it.
  return [this, step] {
    vucOgreManager::ScopedLock lock(vucOgreManager::GetSingleton());
    (this->*step)();
  };
}

// Puts the scene together in order of need: media locations come first, then lights, camera and
// video texture, and the models last.
void MiradorLite::BuildScene() {
  const std::string media = "Loading media";
  RunStep(media, "initializing ressource group and ressources locations",
          LockedStep(&MiradorLite::AddMediaLocations));
  RunStep(media, "initializing mirror mode", [this] { InitMirrorMode(); });
  RunStep(media, "initializing shadows", LockedStep(&MiradorLite::InitShadows));
  RunStep(media, "initializing lighting", LockedStep(&MiradorLite::InitLighting));
  RunStep(media, "initializing camera and viewports",
          LockedStep(&MiradorLite::InitCameraAndViewports));
  RunStep(media, "initializing background media", LockedStep(&MiradorLite::InitBackground));
  RunStep(media, "initializing Video", LockedStep(&MiradorLite::InitVideoTexture));
  RunStep(kInitializing, "initializing projection matrix",
          LockedStep(&MiradorLite::InitProjectionMatrix));
  m_progress = 40;
  // Each scene load takes the lock for itself: between two loads the waiting
  // render draws its frames (its progress bar moves).
  LoadGraphics();
}

void MiradorLite::ResolveConfigurationPath(const std::string& configurationFile) {
  std::string fullPath;
  // The path is resolved before the directory changes, because a relative name counts from the
  // directory the program was started in. An empty or unresolvable name ends the start.
  if (configurationFile.empty() || !GetFullPathOf(fullPath, configurationFile))
    throw vucException(kNoFullPath);
  m_configurationFile = fullPath;
  ChangeToModuleDirectory(nullptr);
}

void MiradorLite::ResolveUserFile() {
  m_outputDirectory = ::GetOutputDirectory(nullptr);
  // The name is appended without a separator, here and for the session log, so the output
  // directory has to end with one.
  m_userFile = m_outputDirectory + kUserFileName;
}

void MiradorLite::LoadConfiguration(const std::string& command) {
  // Built before the load so that both handlers can name the three sources that were in use,
  // whichever of them failed.
  const std::string head = std::string(kConfigurationLoad) + "\n\tUsed MRl config: " +
                           m_configurationFile + "\n\tCommand: " + command +
                           "\n\tUser config: " + m_userFile + "\n";
  try {
    LiteConfiguration::Instance().Load(m_configurationFile, command, m_userFile);
  } catch (const std::exception& e) {
    throw vucApplicationError(head + "\t" + e.what(), vueFailureKind::Configuration);
  } catch (...) {
    throw vucApplicationError(head, vueFailureKind::Configuration);
  }
}

void MiradorLite::InitRuntimeMode() {
  m_runMode = LiteConfiguration::Instance().runtime_mode;
  // The other modes need no preparation; the benchmark switches the profiler on and shows the user
  // its instructions.
  if (m_runMode != RUD_BENCHMARK) return;
  if (vucProfiler* profiler = vucProfiler::Create()) profiler->Configure(true, false);
  ShowMessageBox(kBenchmarkTitle, kBenchmarkText, vucMessageBoxKind_Ok, vucMessageBoxIcon_None);
}

void MiradorLite::EndTreeGeneration() {
  if (m_runMode != TREE_GENERATOR) return;
  WriteProgress(kTreeGenerated);
  // Ends the start through the planned exit exception, so that it is not reported as an error.
  throw vucException_PlanifiedExit();
}

void MiradorLite::WriteUserFile() {
  try {
    LiteConfiguration::Instance().SaveUserFile(m_userFile);
  } catch (...) {
    throw vucException(kUserFileWrite);
  }
}

void MiradorLite::CreateSoundRenderer() {
  // A renderer that is already installed is kept and stays with its owner; m_soundRenderer is then
  // empty.
  if (SoundRendererInstance) return;
  m_soundRenderer = std::make_unique<vucALSoundRenderer>(ProgramProfile().soundThreadNamed);
  SoundRendererInstance = m_soundRenderer.get();
}

bool MiradorLite::UsesVideoCapture() const {
  // Only the pure FORCED_3D mode does without capture; VIDEOCAPTURE_AND_FORCED_3D still uses it.
  return m_runMode != FORCED_3D;
}

void MiradorLite::SetPriorities() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  try {
    // Best effort: a refused priority is logged by the system layer.
    SetProcessPriorityClass(settings.priority_class);
    vucThread::SetCurrentThreadPriority(settings.thread_priority_main);
  } catch (...) {
    throw vucException(std::string("Exception in : ") + kPriorities);
  }
}

void MiradorLite::InitTracking() {
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  // The scale is 10 when the settings are in centimetres and 1 otherwise.
  m_unitFactor = settings.centimeters ? 10 : 1;
  try {
    auto context = std::make_unique<vucTrackingThread>();
    context->Configure(m_runMode, settings.thread_priority_RUD);
    if (m_runMode == RUD_BENCHMARK) context->SetBenchmarkFrames(BenchmarkFrames());
    context->GetConfigurationFile() = settings.scenario;
    // The context joins the list only when fully configured, so a failure above leaves no
    // half-prepared entry behind. Its scenario file is loaded later, by
    // LoadTrackingConfigurations.
    m_contexts.push_back(std::move(context));
  } catch (const std::exception&) {
    throw vucException(std::string("Exception in ") + kInitTracking +
                       " when setting RUD thread priority");
  }
  try {
    for (size_t i = 0; i < m_contexts.size(); ++i)
      if (m_contexts[i]->GetSessionLog()) OpenSessionLog(*m_contexts[i], static_cast<int>(i));
  } catch (const std::exception&) {
    throw vucException(std::string("Exception in ") + kInitTracking +
                       " when creating tracking thread");
  }
}

// Frame count of the benchmark: the environment variable when it holds a whole number in range,
// else the built-in count. An unset variable is silent, a bad value gives a warning.
uint32_t MiradorLite::BenchmarkFrames() {
  std::string text;
  if (!PlatformGetEnvironment(kBenchmarkFramesVariable, text))
    return vucTrackingThread::kBenchmarkFrames;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "500" gives 500, while "500x" stops at the x and is refused,
  // as are "0" and "2000000". A number too large for long comes back as the largest long, which is
  // over the limit too.
  if (end == text.c_str() || *end != '\0' || value < 1 || value > kMaxBenchmarkFrames) {
    std::string warning;
    FormatString(warning, kBadBenchmarkFrames, kBenchmarkFramesVariable, text.c_str(),
                 vucTrackingThread::kBenchmarkFrames);
    ConfigWarning(warning);
    return vucTrackingThread::kBenchmarkFrames;
  }
  return static_cast<uint32_t>(value);
}

void MiradorLite::OpenSessionLog(vucTrackingThread& context, int index) {
  std::ofstream& log = *context.GetSessionLog();
  const vusProgramProfile& profile = ProgramProfile();
  // An earlier log is overwritten. A log that cannot be opened is reported on the console and the
  // start goes on without it.
  log.open(m_outputDirectory + profile.sessionLogFile, std::ios::out | std::ios::trunc);
  if (!log.is_open()) {
    LogConsole("%s%d\n", kSessionLogFailure, index);
    return;
  }
  std::string mode;
  RunModeName(m_runMode, mode);
  for (const std::string& line : profile.sessionLogHeader) log << line << '\n';
  log << "Runtime Mode : " << mode << '\n';
  // Pushes the header out now, so that it is in the file even if the program later ends abruptly.
  log.flush();
}

void MiradorLite::LoadFilters(vucTrackingThread& context, double trackingFps) {
  try {
    // Turns a rate into seconds per frame: 20 gives 0.05. A rate of 0 or below gives -1.0, which
    // also avoids the division by zero.
    context.SetTrackingPeriod(trackingFps > 0 ? 1.0 / trackingFps : -1.0);
    // Every possible target slot gets its pose and status flow, not just the targets of the loaded
    // scenario. The first slot that fails ends the start.
    for (int32_t i = 0; i < vucTrackingThread::kMaxTargets; ++i) {
      if (!CreatePoseFilter(context, i) ||
          !context.InitStatusFlow(i, vucTrackingThread::kFlowCapacity))
        throw vucException(kLoadingFilters);
    }
  } catch (const std::exception&) {
    throw vucException(std::string("Exception in : ") + kLoadingFilters);
  }
}

bool MiradorLite::CreatePoseFilter(vucTrackingThread& context, int32_t target) {
  return context.InitPoseFlow(target, vucTrackingThread::kFlowCapacity);
}

void MiradorLite::LoadTrackingConfigurations() {
  for (auto& context : m_contexts) {
    TrackingApp* application = context->GetTrackingApp();
    const std::string file = context->GetConfigurationFile();
    // A context without a scenario or tracking application is left as it is; this is not an error.
    if (file.empty() || !application) continue;
    LoadWithRetries(
        kTrackingLoad,
        [application](const std::string& path) {
          TrackingHostMode = 1;
          application->Init(path, -1, false, vucTrackingThread::kTrackingWidth,
                            vucTrackingThread::kTrackingHeight);
          // Init reports trouble by throwing, so reaching this line means success; LoadWithRetries
          // catches the exception and counts the failure.
          return true;
        },
        file, ProgramProfile().trackingLoadTries);
    vucRUD_ObjectTrackingManager* manager = application->GetTrackingManager();
    context->SetTargetCount(manager ? manager->GetCount() : 0);
    // The shared states describe the first context alone, so the counts of further contexts stay
    // in those contexts.
    if (context.get() == FirstContext()) m_states.targetCount = context->GetTargetCount();
  }
}

void MiradorLite::CheckCoherency() {
  // Findings are only reported and the start continues. The profile's reporter gets the text and
  // the index of the item, or -1 when there is none; the log line used instead leaves the index
  // out.
  auto report = [](const char* what, int id) {
    if (auto reporter = ProgramProfile().reportIncoherency)
      reporter(what, id);
    else
      VU_LOG_WARNING("%s: %s", kCoherencyTitle, what);
  };
  if (m_videoTexture && m_videoTexture->format != Ogre::PF_X8R8G8B8)
    report("texture pixel format is not X8R8G8B8", -1);
  // The configured orientations: a node normalises a zero quaternion away.
  const LiteConfiguration& settings = LiteConfiguration::Instance();
  // True only when all four parts are 0, which describes no rotation at all; the identity has w =
  // 1 and passes.
  auto zero = [](const LiteConfiguration::Orientation& q) {
    return q.w == 0 && q.x == 0 && q.y == 0 && q.z == 0;
  };
  // Scene items and their settings are matched by position, and the loop stops at the shorter of
  // the two lists so neither is read past its end.
  for (size_t i = 0; i < m_decors.size() && i < settings.decors.size(); ++i)
    if (zero(settings.decors[i].orientation))
      report("Decors orientation quaternion is fully zeroized", static_cast<int>(i));
  for (size_t i = 0; i < m_objects.size() && i < settings.objects.size(); ++i)
    if (zero(settings.objects[i].orientation))
      report("Objects orientation quaternion is fully zeroized", static_cast<int>(i));
}

void MiradorLite::StartTracking() {
  // Cleared before the first thread starts, so old results are gone by the time new ones can
  // arrive.
  m_states.Clear();
  for (size_t i = 0; i < m_contexts.size(); ++i) {
    const std::string name = "Tracking Thread " + std::to_string(i);
    // A non-zero result means the thread did not start. Threads started earlier in the loop keep
    // running until the destructor waits for them.
    if (m_contexts[i]->Start(name.c_str(), nullptr) != 0)
      throw vucException("the tracking thread could not start");
  }
}

// Ends the threads but keeps their contexts, which still hold the session logs. A second call
// finds nothing left to join, so the destructor may safely check them again.
void MiradorLite::StopTrackingThreads() {
  for (auto& context : m_contexts) {
    // A thread asked to stop may still run: it is joined too.
    if (!context->IsRunning() && !context->HasHandle()) continue;
    context->Wait();  // clears the running flag and joins
  }
}

namespace {
// The stop request of a stoppable thread, which only the thread's own
// classes may raise.
struct StopRequest : vucThreadStoppable {
  // A derived class may name the protected member through itself, and the resulting member pointer
  // belongs to the base class, so it can be applied to any stoppable thread. No StopRequest object
  // is ever made.
  static void Raise(vucThreadStoppable& thread) { (thread.*&StopRequest::RequestStop)(); }
};
}  // namespace

void MiradorLite::RequestFirstTrackingThreadStop() {
  // Only asks the thread to stop and returns at once; StopTrackingThreads or the destructor does
  // the waiting. Without a context nothing happens.
  if (vucTrackingThread* first = FirstContext()) StopRequest::Raise(*first);
}

// ---------------------------------------------------------------------------
// Run.

void MiradorLite::run() {
  m_window.running = true;
  // Kept in a local variable so that the channel started here is the one closed after the loop; -1
  // means there is no context to capture for.
  const int32_t channel = FirstContext() ? FirstContext()->GetCaptureChannel() : -1;
  if (channel >= 0) VideoChannelStart(channel, -1);
  WriteProgress(std::string("Start rendering with window: ") + vucOgreManager::ApplicationWindowName);
  // Blocks until rendering ends. An exception from it skips the lines below.
  vucOgreManager::GetSingleton().RunRenderLoop(vucOgreManager::ApplicationWindowName);
  // After a normal end only (a failure leaves both to the destructor). The
  // tracking threads read the channel: they end before it closes.
  StopTrackingThreads();
  if (channel >= 0) VideoChannelClose(channel);
}
