#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuOgreWaitingRender.h"
#include "apps/lounge/vuProgramProfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuMiradorLiteWindow.h"
#include "apps/lounge/vuTrackingThread.h"
#include "apps/marbrel/tools/vuSplashMedia.h"
#include "apps/marbrel/vuLoungeWaitingScene.h"
#include "core/Error/vuErrorManager.h"
#include "core/Error/vuErrorReporter.h"
#include "core/Error/vuExceptManager.h"
#include "core/Error/vuExceptionManager.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuLogManager.h"
#include "core/System/vuFile.h"
#include "core/Error/vuFailureCause.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformNamedMutex.h"
#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tests/apps/lounge/vuLiteConfigTestSupport.h"
#include "tests/apps/lounge/vuLoungeTestSupport.h"

namespace {

TEST(SplitCommandLine, QuotedArgumentsKeepTheirBlanks) {
  struct Case {
    const char* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"a \"b c\" d", {"a", "b c", "d"}},
      {"  runtime.xml\textra", {"runtime.xml", "extra"}},
      {"\"C:\\My Files\\run.xml\"", {"C:\\My Files\\run.xml"}},
      {"\"unterminated quote here", {"unterminated quote here"}},
      // Quotes in front of a quoted piece are skipped; one delimiter after it is dropped.
      {"\"\" x", {" x"}},
      {"\"\"x\"", {"x"}},
      {"\"a\"\"b\"", {"a", "b"}},
      {"\"a\"\"\"b\"", {"a", "b"}},
      {"a  b", {"a", "b"}},
      {"\"a\"b c", {"a", "b", "c"}},
      {"\"a\" \"b\"", {"a", "b"}},
      {"\"\"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(ApplyProfile, SetsTheTrackersVariantsOfTheProgram) {
  vusProgramProfile profile;
  profile.subImage.halfFollowStep = true;
  profile.debugView.matchCounts = false;
  ApplyProfile(profile);
  EXPECT_TRUE(SubImageVariant().halfFollowStep);
  EXPECT_TRUE(vucRUD_SubImage().GetVariant().halfFollowStep);
  EXPECT_FALSE(DebugViewVariant().matchCounts);
  // Back to the reference build's, as the process found it.
  static const vusProgramProfile reference;
  ApplyProfile(reference);
  SetProgramProfile(nullptr);
  EXPECT_FALSE(SubImageVariant().halfFollowStep);
}

// The log's levels and variant and the crash reports are set before the
// core starts; the shut-down gives the reference's back.
TEST(ApplyProfile, SetsTheLogAndCrashReportsOfTheProgram) {
  const int32_t mask = LogLevelMask;
  vusProgramProfile profile;
  profile.logLevels = "enable";
  profile.logVariant.wholeSourcePath = true;
  profile.logVariant.numberedLevels = true;
  profile.logVariant.libraryFolder = false;
  profile.coreCrashReport = false;
  ApplyProfile(profile);
  EXPECT_EQ(LogLevelMask, -1);
  EXPECT_TRUE(LogVariant().wholeSourcePath);
  EXPECT_TRUE(LogVariant().numberedLevels);
  EXPECT_FALSE(LogVariant().libraryFolder);
  EXPECT_FALSE(ExceptionManagerCoreReport());
  ApplicationShutdown();
  EXPECT_FALSE(LogVariant().wholeSourcePath);
  EXPECT_FALSE(LogVariant().numberedLevels);
  EXPECT_TRUE(LogVariant().libraryFolder);
  EXPECT_TRUE(ExceptionManagerCoreReport());
  LogLevelMask = mask;
}

TEST(CommandLine, AnyDashTInEitherCaseAsksTheTreeGenerator) {
  EXPECT_TRUE(CommandLineAsksTreeGenerator("-T"));
  EXPECT_TRUE(CommandLineAsksTreeGenerator("-t"));
  EXPECT_TRUE(CommandLineAsksTreeGenerator("--TREE-GENERATOR"));
  EXPECT_TRUE(CommandLineAsksTreeGenerator("/home/me/my-tests/run.xml"));
  EXPECT_FALSE(CommandLineAsksTreeGenerator("-C runtime.xml"));
  EXPECT_FALSE(CommandLineAsksTreeGenerator(""));
}

// Each case in a scratch folder that is also the temporary and runtime
// folder (output directory, single-instance lock), with the boxes scripted.
class ApplicationMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "VU_VIRTUAL_CAMERA"}) {
      const char* value = std::getenv(name);
      m_saved.push_back({name, value ? value : "", value != nullptr});
    }
    setenv("TMPDIR", m_scratch.Folder().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_scratch.Folder().c_str(), 1);
    unsetenv("VU_VIRTUAL_CAMERA");
    SetMessageBoxHandler([this](const char* caption, const char* text, int, int icon) {
      boxes.push_back({caption, text, icon, MiradorLite::GetSingleton() != nullptr});
      return vucMessageBoxAnswer_Ok;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    for (const Saved& s : m_saved) {
      if (s.set) setenv(s.name, s.value.c_str(), 1);
      else unsetenv(s.name);
    }
  }

  int Run(const std::string& commandLine) {
    const int code = ApplicationMain(profile, commandLine);
    ApplicationShutdown();
    return code;
  }
  /// A signed Scene.xml in the scratch folder.
  void WriteScene(const std::string& body, bool signedFile = true) {
    const std::string xml = "<?xml version=\"1.0\"?>\n<MRL>" + body + "</MRL>\n";
    std::string header, error;
    const std::string path = m_scratch.Folder() + "Scene.xml";
    ASSERT_TRUE(MakeConfigIntegrityHeader(path, xml, {}, header, error)) << error;
    if (!signedFile) header[0] = header[0] == '0' ? '1' : '0';
    std::ofstream(path) << header << xml;
  }
  vusProgramProfile profile;  ///< the reference program's policies
  std::string OutputFile(const std::string& name) const {
    return m_scratch.Folder() + "Vostrel/vu_apps_tests/" + name;
  }

  struct Box {
    std::string caption, text;
    int icon;
    bool applicationAlive;  ///< shown before the shut-down destroyed the application
  };
  std::vector<Box> boxes;

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> m_saved;
  vuLoungeScratch m_scratch;
};

// The core context routine: the log file in the output folder, the
// profile's start-up step after the core context, then the application object.
TEST_F(ApplicationMainTest, InitializeCoreContextSetsTheLogThenMakesTheApplication) {
  profile.logFile = "core-context.log";
  bool applicationBeforeStartUp = true;
  profile.startUp = [&](const std::string& commandLine) {
    EXPECT_EQ(commandLine, "run.xml");
    applicationBeforeStartUp = MiradorLite::GetSingleton() != nullptr;
  };
  ApplyProfile(profile);
  InitializeCoreContext(profile, "run.xml");
  EXPECT_FALSE(applicationBeforeStartUp);
  EXPECT_NE(MiradorLite::GetSingleton(), nullptr);
  EXPECT_EQ(LogPath(), OutputFile("core-context.log"));
  ApplicationShutdown();
  EXPECT_EQ(MiradorLite::GetSingleton(), nullptr);
}

// A splash closed before the waiting render was ever started does not make
// the waiting render. Its own suite: a test process whose earlier tests made
// it cannot tell.
class SplashCloseTest : public ApplicationMainTest {};

TEST_F(SplashCloseTest, ClosingTheSplashNeverMakesTheWaitingRender) {
  VU_REQUIRE_DISPLAY();
  if (vucOgreWaitingRender::GetExisting()) GTEST_SKIP() << "an earlier test made the waiting render";
  // The output folder becomes a file once the core runs: the splash starts,
  // then its start fails before the waiting render's.
  profile.startUp = [this](const std::string&) {
    const std::string output = OutputFile("");
    std::filesystem::remove_all(output);
    std::ofstream(output.substr(0, output.size() - 1)) << "not a folder\n";
  };
  EXPECT_EQ(Run(""), vucExit_Failure);
  EXPECT_EQ(vucOgreWaitingRender::GetExisting(), nullptr);
  const std::string output = OutputFile("");
  std::filesystem::remove(output.substr(0, output.size() - 1));
}

TEST_F(ApplicationMainTest, OutputDirectoryIsMadeUnderTheTemporaryFolder) {
  const std::string folder = GetOutputDirectory(nullptr);
  EXPECT_EQ(folder, OutputFile(""));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// A level that cannot be made (a file in its place) is named as it was made:
// the shared folder without a separator after it, the program's with one.
TEST_F(ApplicationMainTest, AnOutputFolderThatCannotBeMadeIsNamed) {
  namespace fs = std::filesystem;
  const std::string output = OutputFile("");  // <temporary folder>/Vostrel/<program>/
  const std::string vostrel = output.substr(0, output.rfind('/', output.size() - 2));
  for (const std::string& folder : {vostrel, output}) {
    fs::remove_all(vostrel);
    if (folder == output) fs::create_directory(vostrel);
    std::ofstream(folder == output ? output.substr(0, output.size() - 1) : folder) << "not a folder\n";
    try {
      GetOutputDirectory(nullptr);
      ADD_FAILURE() << folder << " was made";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "ERROR: Output directory could not be created : " + folder);
    }
  }
  fs::remove_all(vostrel);
}

// There is no usage text: any first argument, "--help", "-h" and "-?"
// included, names the runtime document.
TEST_F(ApplicationMainTest, HelpIsARuntimeDocumentLikeAnyOtherArgument) {
  profile.splash = false;
  for (const char* line : {"--help", "-h", "-?"}) {
    vuConsoleCapture console;
    const int code = Run(line);
    EXPECT_EQ(console.Out().find("usage: "), std::string::npos) << line;
    EXPECT_EQ(code, vucExit_Failure) << line;
  }
}

// "-T": the configuration and tracking load, then a quiet exit: no box, no
// splash, OGRE never starts.
// A missing camera calibration (its load's result is ignored) is said on one
// line of standard error only (the overlay would not line up).
TEST_F(ApplicationMainTest, TreeGeneratorEndsQuietlyAfterTheTrackingLoad) {
  WriteScene("<window><title>t</title></window>"
             "<rendering><filtering>NONE</filtering><viewport><calibration>lost.xml</calibration>"
             "</viewport></rendering>");
  vuConsoleCapture console;
  EXPECT_EQ(Run("-T"), vucExit_Success);
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().text);
  std::ifstream warnings(OutputFile("warnings.txt"));
  const std::string log((std::istreambuf_iterator<char>(warnings)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find("could not be loaded"), std::string::npos) << log;
  const std::string line = ": Camera calibration \"lost.xml\" could not be loaded: the scene uses "
                           "the default camera and may not line up with the video\n";
  const std::string errors = console.Error();
  const size_t said = errors.find(line);
  EXPECT_NE(said, std::string::npos) << errors;
  EXPECT_EQ(errors.find(line, said + 1), std::string::npos) << errors;
  EXPECT_TRUE(std::filesystem::exists(OutputFile("LoungeLog.txt")));
  EXPECT_FALSE(std::filesystem::exists(OutputFile("Ogre.txt")));
}

// Failures before any window: each ends with its box and a failure code.
TEST_F(ApplicationMainTest, FailuresShowTheirBoxAndExitWithAFailureCode) {
  struct Case {
    const char* what;
    bool signedFile;
    bool secondInstance;
    const char* shown;
  } cases[] = {
      {"broken header", false, false, "Your installation is corrupted.\nPlease reinstall and retry."},
      {"no camera", true, false, "No webcam is available.\n"},
      {"second instance", true, true, "Unhandled exception."},
  };
  VU_REQUIRE_DISPLAY();  // the splash starts before the configuration loads
  for (const Case& c : cases) {
    boxes.clear();
    WriteScene("<window><title>t</title></window>", c.signedFile);
    vucPlatformNamedMutex other;
    if (c.secondInstance) {
      ASSERT_EQ(other.Create(vucMiradorLiteWindow::SingleInstanceMutexName),
                vucPlatformNamedMutex::Result_Created);
    }
    EXPECT_EQ(Run(""), vucExit_Failure) << c.what;
    ASSERT_FALSE(boxes.empty()) << c.what;
    EXPECT_EQ(boxes.back().caption, "WARNING") << c.what;
    EXPECT_EQ(boxes.back().text, c.shown) << c.what;
    EXPECT_EQ(boxes.back().icon, vucMessageBoxIcon_Warning);
    EXPECT_EQ(MiradorLite::GetSingleton(), nullptr);
  }
}

// A failure that is not a failure text (another exception): the report is
// "Unhandled exception." and the exit line, the box "Unhandled exception"
// without its full stop; the exception's own text is the cause on standard
// error only, never an engine-log record.
TEST_F(ApplicationMainTest, AnExceptionThatIsNotAFailureTextShowsTheUnhandledBox) {
  profile.startUp = [](const std::string&) { throw std::runtime_error("the start-up broke"); };
  ClearFailureCause();
  vuConsoleCapture console;
  vuLogCapture log;
  EXPECT_EQ(Run(""), vucExit_Failure);
  // Reported through the tracking error report only: no log record of its own.
  for (const vuLogCapture::Record& r : log.Records())
    EXPECT_EQ(r.message.find("Unhandled exception."), std::string::npos) << r.message;
  EXPECT_FALSE(log.Contains("the start-up broke")) << log.Text();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.back().caption, "WARNING");
  EXPECT_EQ(boxes.back().text, "Unhandled exception");
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "Unhandled exception.\n\nApplication will exit.");
  EXPECT_NE(console.Error().find(": the start-up broke\n"), std::string::npos) << console.Error();
  ClearFailureCause();
}

class RaisingApplication : public MiradorLite {
 public:
  ~RaisingApplication() override { LogConsoleError("application destroyed\n"); }
  void initialize(const std::string&, const std::string&) override {
    ReportError(7, "site.cpp", true, VU_CRITICAL_ERROR_CAPTION, "raised in the start");
  }
};

// A raised report that no guard of the run takes reaches the entry's guard:
// the tracking crash report, a failure code, then the shut-down, the
// report's text as the cause on standard error and the entry's box.
TEST_F(ApplicationMainTest, ARaisedReportEndsWithTheTrackingCrashReportAndAFailureCode) {
  const std::string folder = OutputFile("");
  ExceptManagerSetReportFolderForTest(folder.c_str());
  std::string program;
  GetEngineModuleName(program);
  struct Case {
    const char* where;
    bool inInitialization;
  } cases[] = {{"start-up", false}, {"initialization", true}};
  for (const Case& c : cases) {
    boxes.clear();
    std::filesystem::remove(folder + "VUERRORLOG.TXT");
    profile = vusProgramProfile();
    profile.splash = false;
    if (c.inInitialization)
      profile.createApplication = [] { return std::unique_ptr<MiradorLite>(new RaisingApplication); };
    else
      profile.startUp = [](const std::string&) {
        ReportError(7, "site.cpp", true, VU_CRITICAL_ERROR_CAPTION, "raised in the start");
      };
    vuConsoleCapture console;
    EXPECT_EQ(Run(""), vucExit_Failure) << c.where;
    ASSERT_GE(boxes.size(), 2u) << c.where;
    EXPECT_EQ(boxes[boxes.size() - 2].text, "raised in the start") << c.where;
    EXPECT_EQ(boxes.back().caption, "ERROR MIRADOR") << c.where;
    EXPECT_EQ(boxes.back().text, "   Mirador Lounge Failed\n\nApplication must Exit") << c.where;
    EXPECT_FALSE(boxes.back().applicationAlive) << c.where << ": shown before the shut-down";
    std::ifstream report(folder + "VUERRORLOG.TXT");
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind(program + " caused an Unknown exception type (0x00000000) \r\n", 0), 0u)
        << c.where << ": " << text.substr(0, 100);
    const size_t cause = console.Error().find(": raised in the start\n");
    EXPECT_NE(cause, std::string::npos) << c.where << ": " << console.Error();
    if (c.inInitialization) {
      EXPECT_LT(console.Error().find("application destroyed\n"), cause) << console.Error();
    }
  }
  ExceptManagerSetReportFolderForTest(nullptr);
}

// A tracking thread that only polls its stop flag.
class PollingThread : public vucTrackingThread {
 public:
  ~PollingThread() override { Wait(); }
  int Run(void*) override {
    while (IsRunning()) vucThread::Sleep(1);
    return 0;
  }
};

// Two running tracking threads, then a planned exit; what the threads' flags
// were when the shut-down began.
std::vector<bool> g_runningAtShutdown;
class PlannedExitApplication : public MiradorLite {
 public:
  ~PlannedExitApplication() override {
    for (const auto& context : m_contexts) g_runningAtShutdown.push_back(context->IsRunning());
  }
  void initialize(const std::string&, const std::string&) override {
    for (int k = 0; k < 2; ++k) {
      m_contexts.push_back(std::make_unique<PollingThread>());
      m_contexts.back()->Start("polling", nullptr);
    }
    throw vucException_PlanifiedExit();
  }
};

// A planned exit of the start ends quietly, every running tracking thread
// stopped before the shut-down; a profile may ask only the first to stop,
// the shut-down ending the others.
TEST_F(ApplicationMainTest, APlannedExitStopsTheTrackingThreadsAsTheProfileSays) {
  struct Case {
    bool firstOnly;
    std::vector<bool> runningAtShutdown;
  } cases[] = {{false, {false, false}}, {true, {false, true}}};
  for (const Case& c : cases) {
    profile.splash = false;
    profile.plannedExitStopsFirstThreadOnly = c.firstOnly;
    profile.createApplication = [] { return std::unique_ptr<MiradorLite>(new PlannedExitApplication); };
    g_runningAtShutdown.clear();
    boxes.clear();
    EXPECT_EQ(Run(""), vucExit_Success) << c.firstOnly;
    EXPECT_TRUE(boxes.empty()) << c.firstOnly;
    EXPECT_EQ(g_runningAtShutdown, c.runningAtShutdown) << c.firstOnly;
  }
}

// The benchmark run mode from a runtime configuration: its instructions box
// first (logged as every box is), the tracking profiler on, the mode in the session log. (No camera
// here, so the run ends at the camera opening.)
TEST_F(ApplicationMainTest, BenchmarkModeShowsItsInstructionsAndStartsTheProfiler) {
  VU_REQUIRE_DISPLAY();
  WriteScene("<window><title>t</title></window>");
  std::ofstream("bench run.xml") << "<MRL><runtime><runtime_mode>RUD_BENCHMARK</runtime_mode>"
                                    "</runtime></MRL>";
  EXPECT_EQ(Run("\"bench run.xml\" ignored"), vucExit_Failure);
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes.front().caption, "Benchmark instructions");
  EXPECT_EQ(boxes.front().text.rfind("The MiradorLite application will now pass to an interactive "
                                     "test mode.\n",
                                     0),
            0u);
  EXPECT_EQ(boxes.back().text, "No webcam is available.\n");
  EXPECT_NE(vucProfiler::Instance(), nullptr);
  std::ifstream session(OutputFile("LoungeLog.txt"));
  const std::string text((std::istreambuf_iterator<char>(session)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Runtime Mode : RUD_BENCHMARK\n"), std::string::npos);
  std::ifstream warnings(OutputFile("warnings.txt"));
  const std::string log((std::istreambuf_iterator<char>(warnings)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("message box [Benchmark instructions] The MiradorLite application"),
            std::string::npos)
      << "every box is logged";
  vucProfiler::Destroy();
}

}  // namespace
