#include "apps/quillon/app/vuQuillonApplication.h"

#include <OgreException.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuConfigIntegrity.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuMiradorLiteInternal.h"
#include "apps/lounge/vuMiradorLiteWindow.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonConfiguration.h"
#include "apps/quillon/app/vuQuillonProfile.h"
#include "core/Base/vuException.h"
#include "core/Error/vuFailureCause.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformNamedMutex.h"
#include "platform/vuPlatformQuit.h"
#include "platform/vuPlatformWindow.h"
#include "scene/Sound/vuALSoundRenderer.h"
#include "tests/apps/lounge/vuLoungeTestSupport.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuPrivateDisplay.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lines of `text` in order (each may have others between them).
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line + "\n", at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "no \"" << line << "\" in order in:\n" << text;
    at = found + line.size() + 1;
  }
  return ::testing::AssertionSuccess();
}

// The main routine of quillon in a scratch folder that is also the temporary
// and runtime folder (output directory, single-instance lock), with the boxes
// scripted and the console captured.
class QuillonApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "VU_VIRTUAL_CAMERA"}) {
      const char* value = std::getenv(name);
      m_saved.push_back({name, value ? value : "", value != nullptr});
    }
    setenv("TMPDIR", m_scratch.Folder().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_scratch.Folder().c_str(), 1);
    setenv("XDG_DATA_HOME", (m_scratch.Folder() + "data").c_str(), 1);
    unsetenv("VU_VIRTUAL_CAMERA");
    SetMessageBoxHandler([this](const char* caption, const char* text, int, int) {
      boxes.push_back({caption, text});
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
    vuConsoleCapture console;
    const int code = ApplicationMain(QuillonProfile(), commandLine);
    ApplicationShutdown();
    out = console.Out();
    errors = console.Error();
    return code;
  }
  std::string Path(const std::string& name) const { return m_scratch.Folder() + name; }
  /// A Scene.xml signed over itself and the listed files.
  void WriteScene(const std::string& body, const std::vector<std::string>& listed = {}) {
    const std::string xml = "<?xml version=\"1.0\"?>\n<MRL>" + body + "</MRL>\n";
    std::string header, error;
    ASSERT_TRUE(MakeConfigIntegrityHeader(Path("Scene.xml"), xml, listed, header, error)) << error;
    std::ofstream(Path("Scene.xml")) << header << xml;
  }
  std::string OutputFile(const std::string& name) const {
    // In the application-data folder, named after the program file (the test program here).
    return m_scratch.Folder() + "data/Vostrel/vu_apps_tests/" + name;
  }

  struct Box {
    std::string caption, text;
  };
  std::vector<Box> boxes;
  std::string out, errors;

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> m_saved;
  vuLoungeScratch m_scratch;
};

// "-T": the configuration and the tracking step, then the planned exit: no
// box, no OGRE, no user.xml; the session log has its header.
TEST_F(QuillonApplicationTest, TreeGeneratorEndsAtThePlannedExit) {
  for (const char* command : {"-T", "--TREE-GENERATOR"}) {
    boxes.clear();
    WriteScene("<window><title>t</title></window>");
    EXPECT_EQ(Run(command), vucExit_Success) << command;
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    EXPECT_TRUE(InOrder(out, {"Begin init", std::string("\targ cmdLine: ") + command,
                              "\targ mrlConf: Scene.xml",
                              "[VIDEO_CAPTURE] : module initialization successful...",
                              "[VIDEO_SENDER] : module initialization successful...",
                              "MiradorLite::GetSingleton()->initialize",
                              std::string("\targ vCmd: ") + command, "Application started ",
                              "INFO: TreeGeneraor runtime mode demanded",
                              "Initializing the runtime modefunction begin",
                              "Setting main process prioritiesfunction end",
                              "Tracking contexts initialize : function begin",
                              "Tracking contexts initialize : tracking thread creation done.",
                              "Tracking contexts initialize : function end",
                              "INFO: Tree generation finished",
                              "============================= PLANIFIED EXIT",
                              "Destructor MiradorLounge : beg", "terminate thread #1 of 1",
                              "Cleaning OGRE stuff: .", "Destructor MiradorLounge : end",
                              "destructor vucTrackingThread : beg",
                              "    measures flushing : beg", "    measures flushing : end",
                              "destructor vucTrackingThread : end"}));
    EXPECT_EQ(out.find("Loading Ogre"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(OutputFile("user.xml")));
    EXPECT_FALSE(std::filesystem::exists(OutputFile("Ogre.txt")));
    const std::string session = ReadFile(OutputFile("log.txt"));
    EXPECT_EQ(session.rfind("===== MiradorLounge application log file =====\nVersion      : ", 0), 0u);
    EXPECT_NE(session.find("\nRuntime Mode : TREE_GENERATOR\n"), std::string::npos) << session;
    EXPECT_NE(session.find("===== end of file =====\n"), std::string::npos) << session;
  }
}

// Bad input before any window: each ends with its text in the error box, a
// failure code and no application object left.
TEST_F(QuillonApplicationTest, FailuresShowTheirTextInTheErrorBoxAndExitWithAFailureCode) {
  const char* const loadFailure = "Exception on Lounge configuration load.\n\tUsed MRl config: ";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* command;
    const char* boxStart;  ///< the text's start
    const char* boxPart;   ///< a part of it
    const char* printed;   ///< on standard output
  };
  bool secondInstance = false;
  const Case cases[] = {
      {"a changed byte in a listed file",
       [&] {
         std::ofstream(Path("data.bin")) << "0123456789";
         WriteScene("", {"data.bin"});
         std::ofstream(Path("data.bin")) << "0123456788";
       },
       "-T", loadFailure, "\tConfig file load failure.", "ERROR: The scene is corrupted\n"},
      {"no Scene.xml", [&] { std::filesystem::remove(Path("Scene.xml")); }, "-T", loadFailure,
       "Config file load failure.", ""},
      {"a Scene.xml that is no XML", [&] { WriteScene("<open>"); }, "-T", loadFailure,
       "Config file load failure.", ""},
      {"a runtime file without its mode",
       [&] {
         WriteScene("");
         std::ofstream(Path("run.xml")) << "<MRL><runtime><render_FPS>5</render_FPS></runtime></MRL>";
       },
       "run.xml", loadFailure, "No conf field called runtime_mode is defined.", ""},
      {"an unknown priority class",
       [&] {
         WriteScene("");
         std::ofstream(Path("run.xml")) << "<MRL><runtime><runtime_mode>TREE_GENERATOR</runtime_mode>"
                                           "<priority_class>BOGUS</priority_class></runtime></MRL>";
       },
       "run.xml", loadFailure, "Error to retrieve a value from a string.", ""},
      {"a missing tracking configuration",
       [&] { WriteScene("<RUD><scenario>missing/tracker.xml</scenario></RUD>"); }, "-T",
       "Exception in Tracking contexts initialize on tracking configuration load.", "", ""},
      {"a garbage tracking configuration",
       [&] {
         std::ofstream(Path("tracker.xml")) << "garbage <<<";
         WriteScene("<RUD><scenario>tracker.xml</scenario></RUD>");
       },
       "-T", "Exception in Tracking contexts initialize on tracking configuration load.", "", ""},
      {"a second instance",
       [&] {
         WriteScene("");
         secondInstance = true;
       },
       "-T",
       "Another Mirador Lounge application is already running.\nOnly one instance can be in "
       "execution at the same time.",
       "", ""},
  };
  for (const Case& c : cases) {
    boxes.clear();
    secondInstance = false;
    c.prepare();
    vucPlatformNamedMutex other;
    if (secondInstance) {
      ASSERT_EQ(other.Create(vucMiradorLiteWindow::SingleInstanceMutexName),
                vucPlatformNamedMutex::Result_Created);
    }
    EXPECT_EQ(Run(c.command), vucExit_Failure) << c.what;
    ASSERT_FALSE(boxes.empty()) << c.what;
    const Box& box = boxes.back();
    EXPECT_EQ(box.caption, "ERROR MIRADOR") << c.what;
    EXPECT_EQ(box.text.rfind(c.boxStart, 0), 0u) << c.what << ":\n" << box.text;
    EXPECT_NE(box.text.find(c.boxPart), std::string::npos) << c.what << ":\n" << box.text;
    const std::string end = "\n\nApplication will exit.";
    EXPECT_EQ(box.text.substr(box.text.size() - std::min(box.text.size(), end.size())), end)
        << c.what;
    EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << ":\n" << out;
    // The failure's line; lines of configuration causes may come before it.
    EXPECT_TRUE(errors.rfind("quillon: ", 0) == 0 ||
                errors.find("\nquillon: ") != std::string::npos)
        << c.what << ":\n" << errors;
    EXPECT_EQ(MiradorLite::GetSingleton(), nullptr) << c.what;
  }
}

// An application whose start fails in OGRE.
class OgreFailingApplication : public QuillonApplication {
 public:
  void initialize(const std::string&, const std::string&) override {
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no card", "test");
  }
};

// An OGRE failure that reaches the start's wrapper is reported by its own text.
TEST_F(QuillonApplicationTest, AnOgreFailureIsReportedByItsOwnText) {
  vusProgramProfile profile = QuillonProfile();
  profile.createApplication = [] { return std::unique_ptr<MiradorLite>(new OgreFailingApplication()); };
  WriteScene("");
  {
    vuConsoleCapture console;
    EXPECT_EQ(ApplicationMain(profile, ""), vucExit_Failure);
    ApplicationShutdown();
  }
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().caption, "ERROR MIRADOR");
  EXPECT_EQ(boxes.back().text.rfind("RenderingAPIException: no card in test", 0), 0u)
      << boxes.back().text;
  EXPECT_EQ(boxes.back().text.find("OGRE EXCEPTION"), std::string::npos) << boxes.back().text;
  // The log has it once: the box's own line.
  const std::string log = ReadFile(OutputFile("warnings.txt"));
  size_t count = 0;
  for (size_t at = log.find("no card"); at != std::string::npos; at = log.find("no card", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << log;
}

// The usage record goes after a normal end of the run only: neither a
// planned exit nor a failure sends it.
TEST_F(QuillonApplicationTest, NoUsageRecordAfterAPlannedExitOrAFailure) {
  vusProgramProfile profile = QuillonProfile();
  int sent = 0;
  profile.afterRun = [&] { ++sent; };
  WriteScene("");
  EXPECT_EQ(ApplicationMain(profile, "-T"), vucExit_Success);
  ApplicationShutdown();
  std::ofstream(Path("run.xml")) << "<MRL><runtime><render_FPS>5</render_FPS></runtime></MRL>";
  EXPECT_EQ(ApplicationMain(profile, "run.xml"), vucExit_Failure);
  ApplicationShutdown();
  EXPECT_EQ(sent, 0);
  EXPECT_TRUE(QuillonProfile().afterRun);
}

// The guarded-step runner writes quillon's progress lines and names the step
// in its failure: an exception that is no failure text is an unhandled one,
// its own text the cause on standard error.
TEST(QuillonGuardedSteps, ProgressLinesAndFailureTexts) {
  SetProgramProfile(&QuillonProfile());
  struct Case {
    const char* what;
    std::function<void()> step;
    const char* line;  ///< after "Initializing : step : "
    const char* text;  ///< the failure's text, empty: none
  } cases[] = {
      {"success", [] {}, "done.", ""},
      {"a text",
       [] { throw vucApplicationError("broken", vueFailureKind::Unhandled, vueStepReport::Text); },
       "got an exception 'std::string'", "Error when 'Initializing' on 'step' :\nbroken"},
      {"an exception", [] { throw vucException("broken"); }, "got an unhandled exception",
       "Error when 'Initializing' on 'step' :\n-- unhandled exception --"},
      {"a hidden cause",
       [] { throw vucApplicationError("broken", vueFailureKind::Unhandled, vueStepReport::Hidden); },
       "got an unhandled exception",
       "Error when 'Initializing' on 'step' :\n-- unhandled exception --"},
      {"an OGRE failure",
       [] { OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "no card", "test"); },
       "got an exception 'Ogre::Exception'",
       "Error when 'Initializing' on 'step' :\nno card"},
      {"anything else", [] { throw 7; }, "got an unhandled exception",
       "Error when 'Initializing' on 'step' :\n-- unhandled exception --"},
  };
  for (const Case& c : cases) {
    vuConsoleCapture console;
    ClearFailureCause();
    std::string text;
    try {
      MiradorLite::RunStep("Initializing", "step", c.step);
    } catch (const std::exception& e) {
      text = e.what();
    }
    EXPECT_EQ(console.Out(), std::string("Initializing : step : trying...\nInitializing : step : ") +
                                 c.line + "\n")
        << c.what;
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.what << ": " << text;
    EXPECT_EQ(text.empty(), *c.text == '\0') << c.what;
    if (std::string(c.what) == "an exception") {
      EXPECT_EQ(FailureCause(), "broken");
    }
  }
  // "Loading Ogre"'s texts ("Error when initializing Ogre stuff", the render
  // window's, the scene manager's) and the guarded steps' carry OGRE's
  // description alone: not its full one (type, source, file and line).
  try {
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no window", "test");
  } catch (const Ogre::Exception& e) {
    EXPECT_EQ(OgreFailureText(e), "no window");
  }
  ClearFailureCause();
  SetProgramProfile(nullptr);
}

// The scenario folder becomes current with its lines; one that cannot be
// entered says so, and the current folder, which stays, is read back and
// shown.
class ScenarioFolderApplication : public QuillonApplication {
 public:
  bool ChangeTo(const std::string& configurationFile) {
    m_configurationFile = configurationFile;
    return ChangeToScenarioDirectory();
  }
};

// The application's sound renderer alone.
class SoundRendererApplication : public QuillonApplication {
 public:
  void MakeSoundRenderer() { CreateSoundRenderer(); }
};

// quillon's sound loop runs on a thread without a name; the shared
// application's is named. (The renderer runs only where a sound device opens.)
TEST(QuillonSoundRenderer, LoopThreadHasNoName) {
  const vusProgramProfile shared;
  EXPECT_FALSE(QuillonProfile().soundThreadNamed);
  EXPECT_TRUE(shared.soundThreadNamed);
  const struct Case {
    const vusProgramProfile* profile;
    const char* thread;
  } cases[] = {{&QuillonProfile(), ""}, {&shared, "vuALSoundRenderer Process"}};
  for (const Case& c : cases) {
    SetProgramProfile(c.profile);
    {
      SoundRendererApplication application;
      application.MakeSoundRenderer();
      auto* renderer = dynamic_cast<vucALSoundRenderer*>(SoundRendererInstance);
      ASSERT_NE(renderer, nullptr);
      if (!renderer->IsReady()) {
        SetProgramProfile(nullptr);
        GTEST_SKIP() << "no sound device";
      }
      EXPECT_TRUE(renderer->IsRunning());
      EXPECT_EQ(static_cast<vucThread*>(renderer)->GetName(), c.thread);
    }
    EXPECT_EQ(SoundRendererInstance, nullptr);
  }
  SetProgramProfile(nullptr);
}

// Ctrl-C or kill during quillon's start does not cut it short: every step
// runs, the run's first frame ends the program.
TEST(QuillonSteps, AQuitRequestLetsTheStepsRun) {
  SetProgramProfile(&QuillonProfile());
  PlatformRequestQuit(false);
  vuConsoleCapture console;
  EXPECT_NO_THROW(MiradorLite::RunStep("Initializing", "step", [] {}));
  EXPECT_NO_THROW(QuillonApplication::RunPlainStep("plain", " : begin", " : end", [] {}));
  PlatformClearQuitRequest();
  EXPECT_EQ(console.Out(), "Initializing : step : trying...\nInitializing : step : done.\n"
                           "plain : begin\nplain : end\n");
  SetProgramProfile(nullptr);
}

// Run mode FORCED_3D opens no camera and prepares no recording, but the
// recording key still answers: it hides the indicator and says so.
class Forced3DApplication : public QuillonApplication {
 public:
  void LoadVideo() {
    m_runMode = FORCED_3D;
    LoadVideoParameters();
  }
};

TEST(QuillonSteps, TheRecordingKeyAnswersWithoutACamera) {
  SetProgramProfile(&QuillonProfile());
  {
    Forced3DApplication application;
    vuConsoleCapture console;
    application.LoadVideo();
    ASSERT_TRUE(application.GetWindow().toggleRecording);
    EXPECT_EQ(application.GetWindow().recordingKey,
              LiteConfiguration::Instance().video_sender_trigger_key);
    application.GetWindow().toggleRecording();
    EXPECT_EQ(console.Out(), "Stopped recording\n");
    EXPECT_TRUE(application.GetTrackingContexts().empty());
  }
  SetProgramProfile(nullptr);
}

// Steps alone, with the lines they write.
class StepsApplication : public QuillonApplication {
 public:
  using QuillonApplication::LoadTrackingFilters;
  using QuillonApplication::ShowApplicationWindow;
  using QuillonApplication::StartInitialization;
};

// The last step shows the window, between its two lines: initialisation
// ends with the window on screen, before the run.
TEST(QuillonSteps, TheLastStepShowsTheWindow) {
  VU_REQUIRE_DISPLAY();
  SetProgramProfile(&QuillonProfile());
  {
    StepsApplication application;
    vucPlatformWindow* window = application.GetWindow().CreateOwnWindow(false, "quillon", 64, 48);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->IsShown());
    vuConsoleCapture console;
    application.ShowApplicationWindow();
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(console.Out(), "Showing window\n\nInit done\n");
  }
  SetProgramProfile(nullptr);
}

// The filter step writes the rate and factors as a stream does; a
// configuration path that cannot be made full is said, then fails.
TEST(QuillonSteps, LinesOfTheFilterAndConfigurationPathSteps) {
  SetProgramProfile(&QuillonProfile());
  LiteConfiguration& settings = LiteConfiguration::Instance();
  const LiteConfiguration keptSettings = settings;
  const vusQuillonConfiguration keptOwn = QuillonConfiguration();
  StepsApplication application;
  settings.tracking_fps = 20;
  QuillonConfiguration().alpha_pos = 0.53;
  QuillonConfiguration().alpha_rot = 12.5;
  {
    vuConsoleCapture console;
    application.LoadTrackingFilters();
    EXPECT_EQ(console.Out(), "Loading filters : function begin\n"
                             "Loading filters : tracking fps : 20\n"
                             "Loading filters : alpha pos    : 0.53\n"
                             "Loading filters : alpha rot    : 12.5\n"
                             "Loading filters : function end\n");
  }
  {
    vuConsoleCapture console;
    std::string text;
    try {
      application.StartInitialization("");
    } catch (const std::exception& e) {
      text = e.what();
    }
    EXPECT_EQ(text, "Exception : the configuration file full path is not valid");
    EXPECT_EQ(console.Out(), "Application started \nERROR: Can not get the scenario directory.\n");
  }
  settings = keptSettings;
  QuillonConfiguration() = keptOwn;
  SetProgramProfile(nullptr);
}

TEST(QuillonScenarioFolder, BecomesCurrentOrSaysWhyNot) {
  SetProgramProfile(&QuillonProfile());
  vuLoungeScratch scratch;
  std::string kept;
  ASSERT_EQ(GetCurrentDirectoryPath(kept), 0);
  ScenarioFolderApplication application;
  {
    vuConsoleCapture console;
    EXPECT_TRUE(application.ChangeTo(scratch.Folder() + "Scene.xml"));
    EXPECT_EQ(console.Out(), "---- changing CWD ----\nMRLConfig: " + scratch.Folder() +
                                 "Scene.xml\nbase path directory actual   : " + scratch.Folder() +
                                 "\nbase path directory newly set: " + scratch.Folder() + "\n");
  }
  {
    vuConsoleCapture console;
    const std::string missing = scratch.Folder() + "missing/Scene.xml";
    EXPECT_FALSE(application.ChangeTo(missing));
    EXPECT_EQ(console.Out(), "---- changing CWD ----\nMRLConfig: " + missing +
                                 "\nERROR: Can not access the scenario directory.\n"
                                 "base path directory actual   : " + scratch.Folder() +
                                 "missing/\nERROR: Change the directory for the scenario "
                                 "directory failed. Actual CWD:" + scratch.Folder() + "\n");
  }
  std::string current;
  ASSERT_EQ(GetCurrentDirectoryPath(current), 0);
  EnsureTrailingSeparator(current);
  EXPECT_EQ(current, scratch.Folder());
  PlatformChangeDirectory(kept);
  SetProgramProfile(nullptr);
}

}  // namespace
