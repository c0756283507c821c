/*
 * Takes the program from its command line to an exit code, turning failures into log text and a
 * message box. ApplicationMain creates the core context and the MiradorLite singleton, initialises
 * the application behind a splash, registers the hooks and runs it. The inner steps convert their
 * failures to std::string, so that one place can choose the box by searching the text, while a
 * vucException_PlanifiedExit passes through unchanged and ends as success. The core context and
 * the waiting scene are held at file level and stay alive until ApplicationShutdown releases them.
 */
#include "apps/marbrel/vuApplicationMain.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "apps/marbrel/vuApplicationError.h"
#include "apps/marbrel/vuEditionHooks.h"
#include "apps/marbrel/vuMiradorLite.h"
#include "apps/marbrel/vuOgreWaitingRender.h"
#include "apps/marbrel/vuSplashScreen.h"
#include "apps/marbrel/vuWaitingScene.h"
#include "core/Base/vuException.h"
#include "core/Base/vuMainModule.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuErrorManager.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogManager.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformMessageBox.h"
#include "recognition/vuRecognitionDetectorKinds.h"
#include "video/Video/vuDeviceList.h"

namespace {

const char kConfigurationFile[] = "Scene.xml";
const char kWarningsFile[] = "warnings.txt";
const char kNoInstance[] =
    "INTERNAL ERROR: Application instance has to be created before initialization";
const char kUnknownInitialization[] = "Unknow error when initializing the application.";
const char kUnknownSplash[] = "Unknow error when initializing the splash screen.";
const char kUnknownRun[] = "Unknow error on application run.";
const char kModuleName[] = "ERROR: when accessing module name";
const char kNoModuleName[] = "ERROR: could not obtain the module name";
const char kNoOutputDirectory[] = "ERROR: Output directory could not be created : ";
const char kWillExit[] = "\n\nApplication will exit.";
const char kBoxTitle[] = "WARNING";
const char kUnhandled[] = "Unhandled exception.";
const char kUnhandledShort[] = "Unhandled exception";

struct BoxText {
  const char* caught;
  const char* shown;
};
// Searched in order, and the first entry whose `caught` text occurs in the failure decides. A more
// specific text must therefore stand before one that it contains.
const BoxText kBoxTexts[] = {
    {"No Camera", "No webcam is available.\n"},
    {"Exception on Lounge configuration", "Your installation is corrupted.\nPlease reinstall and retry."},
    {"OGRE EXCEPTION",
     "Your graphic card is not powerfull enough.\nPlease try to install the LOW version."},
};

std::unique_ptr<vucCoreContextLite> g_coreContext;
std::unique_ptr<vucWaitingScene> g_waitingScene;

// Owns the default waiting scene when the splash brings none.
class SplashScreenGuard {
 public:
  // A null splash is allowed and turns the guard into a no-op. A scene that the splash already has
  // is left in place and stays owned by the caller.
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
    // The splash belongs to ApplicationMain and outlives the guard, so it must let go of the
    // default scene before m_default destroys it. A scene set by the caller is not taken out.
    if (m_default && m_splash) m_splash->SetWaitingScene(nullptr);
  }
  SplashScreenGuard(const SplashScreenGuard&) = delete;
  SplashScreenGuard& operator=(const SplashScreenGuard&) = delete;
  vucSplashScreen* Splash() const { return m_splash; }

 private:
  vucSplashScreen* m_splash;
  std::unique_ptr<vucWaitingScene> m_default;
};

// Runs a splash operation with its failures as texts.
template <class Operation>
void SplashStep(Operation operation) {
  // Whatever the operation throws leaves as a std::string. The rethrow of strings is needed
  // because the last handler would otherwise replace their text with kUnknownSplash.
  try {
    operation();
  } catch (const std::string&) {
    throw;
  } catch (const std::exception& e) {
    throw std::string(e.what());
  } catch (...) {
    throw std::string(kUnknownSplash);
  }
}

void StartSplashScreen(SplashScreenGuard& guard) {
  vucSplashScreen* splash = guard.Splash();
  if (!splash) return;
  SplashStep([&] {
    // The splash starts before the waiting render, which is handed the splash to draw in.
    splash->Start();
    std::string programDirectory;
    if (GetModuleDirectory(programDirectory) != 0) throw std::string(kModuleName);
    const std::string output = GetOutputDirectory(nullptr);
    vucOgreWaitingRender::GetSingleton().Start(output, splash, programDirectory);
  });
}

void CloseSplashScreen(SplashScreenGuard& guard) {
  vucSplashScreen* splash = guard.Splash();
  if (!splash) return;
  SplashStep([&] {
    // Reverse of the start: the render thread is stopped before the splash it draws in is closed.
    // A render that misses its time limit is logged, and the closing goes on.
    splash->RemoveHook();
    vucOgreWaitingRender& render = vucOgreWaitingRender::GetSingleton();
    if (render.IsStarted() && !render.Stop())
      VU_LOG_ERROR("The waiting render did not stop in time");
    splash->Close();
  });
}

void InitializeApplication(const std::string& commandLine, vucSplashScreen* splash) {
  MiradorLite* application = MiradorLite::GetSingleton();
  if (!application) throw std::string(kNoInstance);
  SplashScreenGuard guard(splash);
  // Closes the splash on every way out of the initialisation.
  auto closeQuietly = [&] {
    // Runs while another exception is being handled, so a failure to close is logged and the first
    // failure stays the one reported. Catching strings is enough because SplashStep lets nothing
    // else out.
    try {
      CloseSplashScreen(guard);
    } catch (const std::string& text) {
      VU_LOG_ERROR("%s", text.c_str());
    }
  };
  try {
    const std::vector<std::string> arguments = SplitCommandLine(commandLine);
    StartSplashScreen(guard);
    // Just the first argument is handed on. With `"my scene.xml" -x` that is `my scene.xml`; with
    // an empty command line it is an empty string.
    application->initialize(kConfigurationFile, arguments.empty() ? "" : arguments.front());
    BuildHookRecords(*application);
    CloseSplashScreen(guard);
  } catch (const vucException_PlanifiedExit&) {
    closeQuietly();
    application->StopTrackingThreads();
    throw;
  } catch (const std::string&) {
    closeQuietly();
    throw;
  } catch (const std::exception& e) {
    closeQuietly();
    throw std::string(e.what());
  } catch (...) {
    closeQuietly();
    throw std::string(kUnknownInitialization);
  }
}

void RunApplication() {
  // Same conversion as in InitializeApplication: planned exits and texts pass unchanged, anything
  // else becomes a text for ApplicationMain.
  try {
    MiradorLite::GetSingleton()->run();
  } catch (const vucException_PlanifiedExit&) {
    throw;
  } catch (const std::string&) {
    throw;
  } catch (const std::exception& e) {
    throw std::string(e.what());
  } catch (...) {
    throw std::string(kUnknownRun);
  }
}

// The full reason goes to the log and the error manager; the user sees just `shown`. The caller
// passes its own line, so that the error record points to the handler and not here.
void ReportFailure(const std::string& text, const char* shown, int line) {
  const std::string reported = text + kWillExit;
  VU_LOG_ERROR("%s", reported.c_str());
  ErrorManagerPrint(VU_ERRMGR_ERROR, line, __FILE__, "%s", reported.c_str());
  PlatformMessageBox(kBoxTitle, shown, vucMessageBoxKind_Ok, vucMessageBoxIcon_Warning);
}

// A failure given as text: its box by the first table entry it contains.
void ReportTextFailure(const std::string& text) {
  // Stays in use when no entry matches. For example "start: No Camera" shows "No webcam is
  // available.", while "disk full" shows "Unhandled exception."
  const char* shown = kUnhandled;
  for (const BoxText& entry : kBoxTexts)
    if (text.find(entry.caught) != std::string::npos) {
      shown = entry.shown;
      break;
    }
  ReportFailure(text, shown, __LINE__);
}

}  // namespace

// ---------------------------------------------------------------------------

vucCoreContextLite::vucCoreContextLite(const std::string& logPath) {
  LogPath() = logPath;
  // The use counts are shared between contexts: a module is started when its count leaves 0 and
  // shut down when the count returns to 0.
  if (MainModuleUseCount++ == 0) MainModuleInit();
  if (VideoModuleUseCount++ == 0) VideoModuleInit();
  CreateDefaultVideoCaptureConfig();
  m_parser = new vucXMLParser();
  RegisterParser("xml", m_parser);
}

vucCoreContextLite::~vucCoreContextLite() {
  // Unregistered before the delete, so that the registry does not keep a pointer to a destroyed
  // parser.
  UnregisterParser("xml");
  delete m_parser;
  // The modules go down in the reverse order of their start. The test for a positive count keeps
  // it from dropping below zero.
  if (VideoModuleUseCount > 0 && --VideoModuleUseCount == 0) VideoModuleShutdown();
  if (MainModuleUseCount > 0 && --MainModuleUseCount == 0) MainModuleShutdown();
}

// Builds and creates the directory from the module's file name. With a temporary directory of
// "/tmp/", "/opt/app/viewer" gives "/tmp/Vostrel/viewer/" and "/opt/app/libview.so" gives
// "/tmp/Vostrel/ZurIze/libview/". The result ends with a slash, so callers append a file name
// directly.
std::string GetOutputDirectory(void* module) {
  std::string path;
  if (GetModulePath(path, module) != 0 || path.empty()) throw std::string(kModuleName);
  const size_t slash = path.find_last_of('/');
  // Counts as the start of an extension only when it lies after the last slash: "/opt/v1.2/viewer"
  // keeps the name "viewer".
  const size_t dot = path.find_last_of('.');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash == std::string::npos) throw std::string(kNoModuleName);
  // A program file has no extension on this system: the name is the file name.
  std::string name = (dot != std::string::npos && dot > slash) ? path.substr(slash + 1, dot - slash - 1)
                                                               : file;
  // Reached by a path that ends in a slash, and by "/opt/.tool", where the dot directly follows
  // the slash and leaves nothing before it.
  if (name.empty()) throw std::string(kNoModuleName);
  std::string temp;
  GetTempDirectory(temp);
  const std::string vostrel = temp + "Vostrel/";
  if (CreateDirectoryRecursive(vostrel) != 0) throw kNoOutputDirectory + vostrel;
  std::string output = vostrel;
  if (file.find(".so") != std::string::npos) output += "ZurIze/";
  output += name + "/";
  if (CreateDirectoryRecursive(output) != 0) throw kNoOutputDirectory + output;
  return output;
}

// Cuts pieces off the front of `rest` until it is empty: `a "b c" d` gives `a`, `b c` and `d`. A
// quote groups words only at the start of a piece, so `a"b c"` gives `a"b` and `c"`. An empty pair
// of quotes adds nothing.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  static const char kDelimiters[] = " \t\n\r";
  std::vector<std::string> result;
  std::string rest = commandLine;
  while (!rest.empty()) {
    if (std::strchr(kDelimiters, rest.front())) {
      rest.erase(0, 1);
      continue;
    }
    std::string piece;
    if (rest.front() == '"') {
      const size_t end = rest.find('"', 1);
      // The second argument is a length: in `"b c" d` the closing quote is at 4, so 3 characters
      // are taken from position 1. Without a closing quote the piece runs to the end.
      piece = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    } else {
      const size_t end = rest.find_first_of(kDelimiters);
      piece = rest.substr(0, end);
      rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    }
    if (!piece.empty()) result.push_back(piece);
  }
  return result;
}

bool CommandLineAsksTreeGenerator(const std::string& commandLine) {
  std::string upper = commandLine;
  // The parameter is unsigned char because std::toupper is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper.find("-T") != std::string::npos;
}

int ApplicationMain(const std::string& commandLine) {
  const bool treeGenerator = CommandLineAsksTreeGenerator(commandLine);
  try {
    const std::string logPath = GetOutputDirectory(nullptr) + kWarningsFile;
    VideoDevicesInstallService();
    g_coreContext = std::make_unique<vucCoreContextLite>(logPath);
    RegisterRecognitionDetectorKinds();
    MiradorLite::CreateSingleton();
    vucSplashScreen splash;
    // Stays null for the tree generator, which makes the guard and both splash steps do nothing.
    vucSplashScreen* handedOn = nullptr;
    if (!treeGenerator) {
      // The splash gets a plain pointer, so the scene is kept at file level, where it outlives the
      // local splash.
      g_waitingScene = std::make_unique<LoungeWaitingScene>();
      splash.SetWaitingScene(g_waitingScene.get());
      handedOn = &splash;
    }
    InitializeApplication(commandLine, handedOn);
    RegisterPerFrameHook();
    RegisterObjectLostHook();
    RegisterPointingFoundHook();
    RegisterPointingLostHook();
    RegisterRightButtonUpHook();
    RunApplication();
  } catch (const vucException_PlanifiedExit&) {
    return vucExit_Success;
  } catch (const std::string& text) {
    ReportTextFailure(text);
    return vucExit_Failure;
  } catch (const vucApplicationError& e) {
    ReportTextFailure(e.what());
    return vucExit_Failure;
  } catch (const std::exception& e) {
    ReportFailure(std::string(kUnhandled) + "\n" + e.what(), kUnhandledShort, __LINE__);
    return vucExit_Failure;
  } catch (...) {
    ReportFailure(kUnhandled, kUnhandledShort, __LINE__);
    return vucExit_Failure;
  }
  return vucExit_Success;
}

// The application is destroyed before the core context whose modules it was created on, and the
// waiting scene is released last.
void ApplicationShutdown() {
  MiradorLite::DestroySingleton();
  UnregisterRecognitionDetectorKinds();
  FreeHookRecords();
  ClearEditionHooks();
  g_coreContext.reset();
  g_waitingScene.reset();
}
