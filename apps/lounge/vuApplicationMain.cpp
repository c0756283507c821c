#include "apps/lounge/vuApplicationMain.h"

#include <OgreException.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "apps/lounge/vuEditionHooks.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuOgreWaitingRender.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuSplashScreen.h"
#include "apps/lounge/vuStartupWindow.h"
#include "apps/lounge/vuWaitingScene.h"
#include "core/Base/vuException.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuExceptManager.h"
#include "core/Error/vuExceptionManager.h"
#include "core/Error/vuStructuredException.h"
#include "core/Error/vuFailureCause.h"
#include "core/Base/vuMainModule.h"
#include "core/Base/vuTrackingStates.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuLogManager.h"
#include "core/System/vuFile.h"
#include "core/System/vuSystemInfo.h"
#include "platform/vuPlatformQuit.h"
#include "recognition/vuRecognitionDetectorKinds.h"
#include "scene/Sound/vuSoundLibraries.h"
#include "video/Video/vuDeviceList.h"

namespace {

const char kConfigurationFile[] = "Scene.xml";
const char kNoInstance[] =
    "INTERNAL ERROR: Application instance has to be created before initialization";
const char kUnknownInitialization[] = "Unknow error when initializing the application.";
const char kUnknownSplash[] = "Unknow error when initializing the splash screen.";
const char kUnknownRun[] = "Unknow error on application run.";
const char kModuleName[] = "ERROR: when accessing module name";
const char kNoModuleName[] = "ERROR: could not obtain the module name";
const char kNoOutputDirectory[] = "ERROR: Output directory could not be created : ";
const char kUnhandled[] = "Unhandled exception.";
const char kLoungeFailed[] = "   Mirador Lounge Failed\n\nApplication must Exit";
const char kPlannedExit[] = "============================= PLANIFIED EXIT";

std::unique_ptr<vucCoreContextLite> g_coreContext;

std::unique_ptr<vucWaitingScene> g_waitingScene;

// Owns the default waiting scene when the splash brings none.
class SplashScreenGuard {
 public:
  explicit SplashScreenGuard(vucSplashScreen* splash) : m_splash(splash) {
    if (m_splash && !m_splash->GetWaitingScene()) {
      try {
        m_default = std::make_unique<vucDefaultWaitingScene>();
      } catch (const std::bad_alloc&) {
        throw vucException("Error on default splash screen allocation");
      }
      m_splash->SetWaitingScene(m_default.get());
    }
  }
  ~SplashScreenGuard() {
    if (m_default && m_splash) m_splash->SetWaitingScene(nullptr);
  }
  SplashScreenGuard(const SplashScreenGuard&) = delete;
  SplashScreenGuard& operator=(const SplashScreenGuard&) = delete;
  vucSplashScreen* Splash() const { return m_splash; }

 private:
  vucSplashScreen* m_splash;
  std::unique_ptr<vucWaitingScene> m_default;
};

// Runs an operation with every failure but a planned exit as an
// application error; `unknown` is the text of a failure that is no exception.
template <class Operation>
void Guarded(const char* unknown, Operation operation) {
  try {
    operation();
  } catch (const vucException_PlanifiedExit&) {
    throw;
  } catch (const vucApplicationError&) {
    throw;
  } catch (const vucStructuredException&) {
    throw;  // the entry's guard reports it
  } catch (const Ogre::Exception& e) {
    throw vucApplicationError(ProgramProfile().wrapperOgrePrefix + e.getFullDescription(),
                              vueFailureKind::Graphics);
  } catch (const std::exception& e) {
    throw vucApplicationError(e.what());
  } catch (...) {
    throw vucApplicationError(unknown);
  }
}

void StartSplashScreen(SplashScreenGuard& guard) {
  vucSplashScreen* splash = guard.Splash();
  if (!splash) return;
  Guarded(kUnknownSplash, [&] {
    splash->Start();
    std::string programDirectory;
    if (GetModuleDirectory(programDirectory) != 0) throw vucApplicationError(kModuleName);
    const std::string output = GetOutputDirectory(nullptr);
    vucOgreWaitingRender::GetSingleton().Start(output, splash, programDirectory);
  });
}

void CloseSplashScreen(SplashScreenGuard& guard) {
  vucSplashScreen* splash = guard.Splash();
  if (!splash) return;
  Guarded(kUnknownSplash, [&] {
    splash->RemoveHook();
    // Stopped only when it exists: never made here. A stop that timed out has
    // said so on standard error.
    vucOgreWaitingRender* render = vucOgreWaitingRender::GetExisting();
    if (render && render->IsStarted()) render->Stop();
    splash->Close();
  });
}

void InitializeApplication(const std::string& commandLine, vucSplashScreen* splash) {
  MiradorLite* application = MiradorLite::GetSingleton();
  if (!application) throw vucApplicationError(kNoInstance);
  SplashScreenGuard guard(splash);
  // Closes the splash on every way out of the initialisation.
  auto closeQuietly = [&] {
    try {
      CloseSplashScreen(guard);
    } catch (const std::exception& e) {
      // The failure on its way is the one reported; the close's own goes to standard error.
      LogConsoleError("%s: %s\n", ProgramName(ProgramProfile()).c_str(), e.what());
    }
  };
  try {
    Guarded(kUnknownInitialization, [&] {
      const std::vector<std::string> arguments = SplitCommandLine(commandLine);
      StartSplashScreen(guard);
      application->initialize(kConfigurationFile, arguments.empty() ? "" : arguments.front());
      BuildHookRecords(*application);
      CloseSplashScreen(guard);
    });
  } catch (const vucException_PlanifiedExit&) {
    closeQuietly();
    if (ProgramProfile().plannedExitStopsFirstThreadOnly)
      application->RequestFirstTrackingThreadStop();
    else
      application->StopTrackingThreads();
    WriteProgress(kPlannedExit);
    throw;
  } catch (...) {
    closeQuietly();
    throw;
  }
}

void RunApplication() {
  try {
    Guarded(kUnknownRun, [] { MiradorLite::GetSingleton()->run(); });
  } catch (const vucException_PlanifiedExit&) {
    WriteProgress(kPlannedExit);
    throw;
  }
}

// Set by a raised failure: its cause line and box come once the shut-down has run.
bool g_raisedBoxPending = false;
std::string g_raisedText;

// A raised report that no guard of the run took: the tracking crash report
// for its code now; its text as the cause on standard error and the entry's
// box after the shut-down.
void ReportRaisedFailure(const vucStructuredException& raised) {
  ExceptManagerFilterRaised(raised.GetCode());
  g_raisedBoxPending = true;
  g_raisedText = raised.GetText().empty() ? kLoungeFailed : raised.GetText();
}

// `text`: the failure is a failure text, not another exception.
void ReportFailure(const vucApplicationError& failure, const vusProgramProfile& profile,
                   bool text = true) {
  if (profile.reportFailure)
    profile.reportFailure(failure, profile);
  else
    ReportApplicationFailure(failure, profile, text);
}

}  // namespace

void ApplyProfile(const vusProgramProfile& profile) {
  SetProgramProfile(&profile);
  SetTrackingStateNumbering(profile.trackingStates);
  vusRUD_DebugViewVariant view = profile.debugView;
  view.states = profile.trackingStates;
  SetDebugViewVariant(view);
  SetSubImageVariant(profile.subImage);
  SystemSetStartupReport(profile.startupReport);
  LogSetVariant(profile.logVariant);
  if (!profile.logLevels.empty()) LogSetLevelMask(profile.logLevels.c_str());
  ExceptionManagerSetCoreReport(profile.coreCrashReport);
  if (profile.selectEngineVariants) profile.selectEngineVariants();
}

// ---------------------------------------------------------------------------

vucCoreContextLite::vucCoreContextLite(const std::string& logPath) {
  LogPath() = logPath;
  if (MainModuleUseCount++ == 0) MainModuleInit();
  if (VideoModuleUseCount++ == 0) VideoModuleInit();
  CreateDefaultVideoCaptureConfig();
  m_parser = std::make_unique<vucXMLParser>();
  RegisterParser("xml", m_parser.get());
}

vucCoreContextLite::~vucCoreContextLite() {
  UnregisterParser("xml");
  m_parser.reset();
  if (VideoModuleUseCount > 0 && --VideoModuleUseCount == 0) VideoModuleShutdown();
  if (MainModuleUseCount > 0 && --MainModuleUseCount == 0) MainModuleShutdown();
}

namespace {

// One level of the output folder; a level that cannot be made ends the start,
// the cause line giving the system's reason beside the failure's text.
void MakeOutputLevel(const std::string& folder) {
  int error = 0;
  if (CreateDirectoryRecursive(folder, &error) == 0) return;
  const std::string text = kNoOutputDirectory + folder;
  SetFailureCause(error ? text + " (" + std::strerror(error) + ")" : text);
  throw vucApplicationError(text);
}

}  // namespace

std::string GetOutputDirectory(void* module) {
  std::string path;
  if (GetModulePath(path, module) != 0 || path.empty()) throw vucApplicationError(kModuleName);
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash == std::string::npos) throw vucApplicationError(kNoModuleName);
  // A program file has no extension on this system: the name is the file name.
  std::string name = (dot != std::string::npos && dot > slash) ? path.substr(slash + 1, dot - slash - 1)
                                                               : file;
  // A program's profile may name its own folder.
  const vusProgramProfile& profile = ProgramProfile();
  if (!module && !profile.outputFolder.empty()) name = profile.outputFolder;
  if (name.empty()) throw vucApplicationError(kNoModuleName);
  std::string base;
  if (!profile.outputInApplicationData || GetApplicationDataDirectory(base) != 0) GetTempDirectory(base);
  EnsureTrailingSeparator(base);
  const std::string vostrel = base + "Vostrel";
  MakeOutputLevel(vostrel);
  std::string output = vostrel + "/";
  if (file.find(".so") != std::string::npos) output += "ZurIze/";
  output += name + "/";
  MakeOutputLevel(output);
  return output;
}

std::string JoinCommandLine(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!commandLine.empty()) commandLine += ' ';
    if (argument.find_first_of(" \t") != std::string::npos)
      commandLine += '"' + argument + '"';
    else
      commandLine += argument;
  }
  return commandLine;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  static const char kBlanks[] = " \t\n\r";
  std::vector<std::string> result;
  std::string rest = commandLine;
  while (!rest.empty()) {
    if (std::strchr(kBlanks, rest.front())) {
      rest.erase(0, 1);
      continue;
    }
    const char* delimiters = kBlanks;
    if (rest.front() == '"') {
      rest.erase(0, 1);
      delimiters = "\"";
    }
    // One cut: delimiters in front of the piece are skipped and exactly one
    // after it is dropped, so `""x"` gives x and `"a""b"` gives a, then b.
    const size_t start = rest.find_first_not_of(delimiters);
    if (start == std::string::npos) break;
    const size_t end = rest.find_first_of(delimiters, start);
    result.push_back(rest.substr(start, end == std::string::npos ? end : end - start));
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
  }
  return result;
}

bool CommandLineAsksTreeGenerator(const std::string& commandLine) {
  std::string upper = commandLine;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper.find("-T") != std::string::npos;
}

void InitializeCoreContext(const vusProgramProfile& profile, const std::string& commandLine) {
  const std::string logPath = GetOutputDirectory(nullptr) + profile.logFile;
  VideoDevicesInstallService();
  g_coreContext = std::make_unique<vucCoreContextLite>(logPath);
  RegisterRecognitionDetectorKinds();
  if (profile.startUp) profile.startUp(commandLine);
  MiradorLite::CreateSingleton();
}

int ApplicationMain(const vusProgramProfile& profile, const std::string& commandLine) {
  PlatformInstallQuitSignals();
  QuietSoundLibraries();
  ApplyProfile(profile);
  const bool treeGenerator = CommandLineAsksTreeGenerator(commandLine);
  // Lives until the end: a failure's box shows while it is hidden, then it goes.
  std::unique_ptr<vucStartupWindow> startup;
  auto hideStartup = [&startup] {
    if (startup) startup->Hide();
  };
  try {
    if (profile.startupWindow) startup = profile.startupWindow();
    InitializeCoreContext(profile, commandLine);
    vucSplashScreen splash;
    vucSplashScreen* handedOn = nullptr;
    if (!treeGenerator && profile.splash) {
      if (profile.waitingScene) g_waitingScene = profile.waitingScene();
      splash.SetWaitingScene(g_waitingScene.get());
      handedOn = &splash;
    }
    InitializeApplication(commandLine, handedOn);
    hideStartup();
    if (profile.registerEdition) profile.registerEdition();
    RunApplication();
    // Its failures are the main routine's own: a text stays a text, anything else is unhandled.
    if (profile.afterRun) profile.afterRun();
  } catch (const vucException_PlanifiedExit&) {
    hideStartup();
    return vucExit_Success;
  } catch (const vucApplicationError& failure) {
    hideStartup();
    ReportFailure(failure, profile);
    return vucExit_Failure;
  } catch (const vucStructuredException& raised) {
    hideStartup();
    ReportRaisedFailure(raised);
    // A failure: never the success code.
    return vucExit_Failure;
  } catch (const std::exception& e) {
    hideStartup();
    // Not a failure text: the report is the fixed one, its own text the cause.
    if (FailureCause().empty()) SetFailureCause(e.what());
    ReportFailure(vucApplicationError(kUnhandled), profile, false);
    return vucExit_Failure;
  } catch (...) {
    hideStartup();
    ReportFailure(vucApplicationError(kUnhandled), profile, false);
    return vucExit_Failure;
  }
  return vucExit_Success;
}

void ApplicationShutdown() {
  MiradorLite::DestroySingleton();
  UnregisterRecognitionDetectorKinds();
  FreeHookRecords();
  ClearEditionHooks();
  g_coreContext.reset();
  g_waitingScene.reset();
  if (g_raisedBoxPending) {
    g_raisedBoxPending = false;
    WriteFailureCause(vucApplicationError(g_raisedText), ProgramProfile());
    ErrorManagerPrint(VU_ERRMGR_MESSAGEBOX, __LINE__, __FILE__, "%s", kLoungeFailed);
  }
  SetProgramProfile(nullptr);
  // The reference program's log and crash reports, as the process found them.
  LogSetVariant(vusLogVariant());
  ExceptionManagerSetCoreReport(true);
}
