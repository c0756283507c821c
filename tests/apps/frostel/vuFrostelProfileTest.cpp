// frostel's profile and splash: what the shared layer is told to do
// differently, the bitmap splash window under the X server, the frame pacing,
// the session log's version line and the single try at the tracking load.

#include <gtest/gtest.h>

#include <OgreException.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <string>

#include "apps/frostel/vuFrostelProfile.h"
#include "apps/frostel/vuFrostelSplash.h"
#include "apps/lounge/vuApplicationMain.h"
#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuProgramProfile.h"
#include "tests/support/vuXWindowFinder.h"
#include "core/Base/vuException.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Error/vuErrorManager.h"
#include "core/Log/vuLogManager.h"
#include "platform/vuPlatformMessageBox.h"
#include "platform/vuPlatformWindow.h"
#include "tests/apps/lounge/vuLiteConfigTestSupport.h"
#include "tests/apps/lounge/vuLoungeTestSupport.h"
#include "vuConsoleCapture.h"

namespace {

TEST(FrostelProfile, StartsWithoutSplashThreadWaitingRenderOrEditionHooks) {
  const vusProgramProfile& profile = FrostelProfile();
  EXPECT_EQ(profile.name, "frostel");
  EXPECT_FALSE(profile.splash);
  EXPECT_FALSE(profile.waitingScene);
  EXPECT_FALSE(profile.registerEdition);
  EXPECT_TRUE(profile.startupWindow);
  EXPECT_EQ(profile.sessionLogFile, "LoungeLog.txt");
  ASSERT_EQ(profile.sessionLogHeader.size(), 2u);
  EXPECT_EQ(profile.sessionLogHeader[0], "===== MiradorLounge application log file =====");
  EXPECT_EQ(profile.sessionLogHeader[1].rfind("Version      : 5807 (Uniform 5807) ", 0), 0u);
  EXPECT_EQ(profile.trackingLoadTries, 1);
  // A planned exit of the start stops every running tracking thread.
  EXPECT_FALSE(profile.plannedExitStopsFirstThreadOnly);
  // The tracker's sub-image writes its lines on standard output, and moves as the reference's.
  EXPECT_TRUE(profile.subImage.consoleLines);
  EXPECT_FALSE(profile.subImage.halfFollowStep);
  EXPECT_FALSE(profile.subImage.captureSectionInversion);
  // The log as the reference's but always in the "log" folder; the core crash report.
  EXPECT_EQ(profile.logLevels, "");
  EXPECT_FALSE(profile.logVariant.wholeSourcePath);
  EXPECT_FALSE(profile.logVariant.numberedLevels);
  EXPECT_FALSE(profile.logVariant.libraryFolder);
  EXPECT_TRUE(profile.coreCrashReport);
}

// The profile's start-up makes "fullscreen" a boolean for the configuration
// that the application object then loads: TRUE or FALSE, never PROHIBITED.
TEST(FrostelProfile, FullscreenIsReadAsABoolean) {
  SetProgramProfile(&FrostelProfile());
  vuConfigScratch scratch;
  auto document = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MRL>" + body + "</MRL>\n";
  };
  const struct {
    const char* main;
    const char* command;
    int32_t fullscreen;
    const char* failure;
  } cases[] = {
      {"<window><fullscreen>TRUE</fullscreen></window>", "", FULLSCREEN_TRUE, ""},
      {"<window><fullscreen>false</fullscreen></window>", "", FULLSCREEN_FALSE, ""},
      {"<window><fullscreen>FALSE</fullscreen></window>",
       "<window><fullscreen>true</fullscreen></window>", FULLSCREEN_TRUE, ""},
      {"<window><fullscreen>PROHIBITED</fullscreen></window>", "", FULLSCREEN_FALSE,
       "Configuration Error:\nError in window conf section:\n\tValue \"PROHIBITED\" isn't valid."},
      {"", "<window><fullscreen>prohibited</fullscreen></window>", FULLSCREEN_FALSE,
       "Configuration Error:\n\tValue \"PROHIBITED\" isn't valid."},
  };
  for (const auto& c : cases) {
    LiteConfiguration& settings = LiteConfiguration::Instance();
    settings = LiteConfiguration();
    FrostelProfile().startUp("");
    const std::string main = scratch.WriteSigned("Scene.xml", document(c.main));
    const std::string command = *c.command ? scratch.Write("run.xml", document(c.command)) : "";
    std::string failure;
    try {
      settings.Load(main, command, "");
    } catch (const vucException& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure) << c.main << c.command;
    if (!*c.failure) {
      EXPECT_EQ(settings.fullscreen, c.fullscreen) << c.main << c.command;
    }
  }
  LiteConfiguration::Instance() = LiteConfiguration();
  SetProgramProfile(nullptr);
}

TEST(FrostelProfile, VersionLineCarriesTheBuildDateAndTime) {
  EXPECT_EQ(FrostelVersionLine("Jan 29 2009", "15:36:19"),
            "Version      : 5807 (Uniform 5807) 2009/01/29 15:36:19 Regular");
  EXPECT_EQ(FrostelVersionLine("Dec  5 2026", "07:04:09"),
            "Version      : 5807 (Uniform 5807) 2026/12/05 07:04:09 Regular");
}

// The frame sleeps what remains of the period only when that is 9 ms or more.
TEST(FrostelProfile, FramesSleepOnlyNineMillisecondsOrMore) {
  struct Case {
    double period, elapsed;
    int sleep;
  } cases[] = {
      {0.04, 0.0305, 9},   // 9.5 ms left
      {0.04, 0.0315, 0},   // 8.5 ms left
      {0.04, 0.0095, 30},
      {0.04, 0.050, 0},     // late
      {1.0 / 30, 0.0, 33},  // a render rate of 30
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrostelFramePacing(c.period, 100.0 + c.elapsed, 100.0), c.sleep) << c.elapsed;
  EXPECT_EQ(FrostelProfile().framePacing(0.04, 100.0305, 100.0), 9);
}

// The application object's projection step on its own.
class ProjectionStepApplication : public MiradorLite {
 public:
  void InitProjection() { InitProjectionMatrix(); }
};

// Without camera data frostel's projection step fails as the decomposition
// does; the reference keeps OGRE's projection and goes on.
TEST(FrostelProfile, ProjectionWithoutCameraDataFails) {
  ASSERT_EQ(GetCameraBaseConfig(), nullptr) << "no CAMERABASE: no camera data";
  ProjectionStepApplication application;
  const vusProgramProfile reference;
  struct Case {
    const vusProgramProfile* profile;
    std::string text;
  } cases[] = {
      {&FrostelProfile(),
       "Error when 'Initializing' on 'initializing projection matrix' :\nParamDecompMat error"},
      {&reference, ""},
  };
  for (const Case& c : cases) {
    SetProgramProfile(c.profile);
    std::string text;
    try {
      MiradorLite::RunStep("Initializing", "initializing projection matrix",
                           [&] { application.InitProjection(); });
    } catch (const std::exception& e) {
      text = e.what();
    }
    EXPECT_EQ(text, c.text) << c.profile->name;
  }
  SetProgramProfile(nullptr);
}

// frostel's projection follows the configured window; the reference's the
// scene viewport.
TEST(FrostelProfile, ProjectionFollowsTheConfiguredWindow) {
  EXPECT_TRUE(FrostelProfile().projectionToWindowSize);
  EXPECT_FALSE(vusProgramProfile().projectionToWindowSize);
}

TEST(FrostelProfile, TrackingLoadIsTriedOnce) {
  int tries = 0;
  auto load = [&](const std::string&) {
    ++tries;
    return false;
  };
  try {
    MiradorLite::LoadWithRetries("Tracking contexts initialize", load, "tracker.xml",
                                 FrostelProfile().trackingLoadTries);
    FAIL() << "loaded";
  } catch (const vucException& e) {
    EXPECT_STREQ(e.what(), "Exception in Tracking contexts initialize on tracking configuration load.");
  }
  EXPECT_EQ(tries, 1);
}

// A failure shows its own text in the tracking error report's "ERROR
// MIRADOR" box, with the line saying the program ends; a per-cent sign stays
// as it is. The report's debug configuration may suppress the box.
bool g_boxesDisabled = false;
bool DebugBoxes(vusErrorManagerDebugConfig* config) {
  config->disableMessageBox = g_boxesDisabled;
  return true;
}

TEST(FrostelProfile, FailureBoxShowsTheTextAndThatTheApplicationExits) {
  std::string caption, text;
  int boxes = 0;
  SetMessageBoxHandler([&](const char* c, const char* t, int, int) {
    ++boxes;
    caption = c;
    text = t;
    return vucMessageBoxAnswer_Ok;
  });
  ErrorManagerSetDebugConfigProvider(&DebugBoxes);
  const vusProgramProfile& profile = FrostelProfile();
  ASSERT_TRUE(profile.reportFailure);
  for (const bool disabled : {false, true}) {
    boxes = 0;
    g_boxesDisabled = disabled;
    profile.reportFailure(vucApplicationError("Could not create mutex at 100%s"), profile);
    EXPECT_EQ(boxes, disabled ? 0 : 1) << disabled;
    EXPECT_STREQ(ErrorManagerGetLastMessage(),
                 "Could not create mutex at 100%s\n\nApplication will exit.");
  }
  ErrorManagerSetDebugConfigProvider(nullptr);
  SetMessageBoxHandler({});
  EXPECT_EQ(caption, "ERROR MIRADOR");
  EXPECT_EQ(text, "Could not create mutex at 100%s\n\nApplication will exit.");
}

// An application whose start fails in OGRE.
class OgreFailingApplication : public MiradorLite {
 public:
  void initialize(const std::string&, const std::string&) override {
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no card", "test");
  }
};

// An OGRE failure that reaches the start's wrapper is reported by its own text.
TEST(FrostelProfile, AnOgreFailureIsReportedByItsOwnText) {
  vuLoungeScratch scratch;
  const char* kept = std::getenv("TMPDIR");
  const std::string keptValue = kept ? kept : "";
  const std::string keptLog = LogPath();  // the scratch folder's log path goes with it
  setenv("TMPDIR", scratch.Folder().c_str(), 1);
  std::vector<std::string> texts;
  SetMessageBoxHandler([&](const char*, const char* t, int, int) {
    texts.push_back(t);
    return vucMessageBoxAnswer_Ok;
  });
  vusProgramProfile profile = FrostelProfile();
  profile.startupWindow = nullptr;
  profile.createApplication = [] { return std::unique_ptr<MiradorLite>(new OgreFailingApplication()); };
  EXPECT_EQ(ApplicationMain(profile, ""), vucExit_Failure);
  ApplicationShutdown();
  SetMessageBoxHandler({});
  LogPath() = keptLog;
  if (kept)
    setenv("TMPDIR", keptValue.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind("RenderingAPIException: no card in test", 0), 0u) << texts.back();
}

// frostel's camera choice writes none of the chooser's information lines.
TEST(FrostelProfile, CameraChoiceWritesNoInformationLines) {
  EXPECT_FALSE(FrostelProfile().captureCreation.selection.infoLines);
  EXPECT_TRUE(FrostelProfile().captureCreation.selection.trySizesAndFormats);
}

// Without a documents folder the videosend reader says so on standard output.
TEST(FrostelProfile, AVideoSendSectionWithoutADocumentsFolderSaysSo) {
  vuConfigScratch scratch;
  std::string header, error;
  const std::string xml = "<?xml version=\"1.0\"?>\n<MRL><videosend/></MRL>\n";
  ASSERT_TRUE(MakeConfigIntegrityHeader(scratch.Path("Scene.xml"), xml, {}, header, error)) << error;
  const std::string main = scratch.Write("Scene.xml", header + xml);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    const uid_t unknown = 54321;
    if (getpwuid(getuid()) && (getpwuid(unknown) || setuid(unknown) != 0)) _exit(77);
    SetProgramProfile(&FrostelProfile());
    LiteConfiguration settings;
    int code = 0;
    {
      vuConsoleCapture console;
      try {
        settings.Load(main, "", "");
      } catch (...) {
        _exit(2);
      }
      if (console.Out().find("Error when accessing a location for a sender file.\n") ==
          std::string::npos)
        code = 3;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user without a home can be had (not root)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the load failed, 3: not the line on standard output";
}

TEST(FrostelSplash, CentredOrAtZeroOnASmallerScreen) {
  struct Case {
    int screen, size, place;
  } cases[] = {{1280, 400, 440}, {1024, 250, 387}, {401, 400, 0}, {300, 400, 0}, {0, 250, 0}};
  for (const Case& c : cases) EXPECT_EQ(vucFrostelSplash::Place(c.screen, c.size), c.place) << c.screen;
}

// The window as the X server shows it: 400 x 250, titled, centred, with its
// picture; hidden, it is no longer viewable.
// In a process of its own: a display the window layer opened earlier in this
// process, inside another test's console capture, shows no window made later.
// Whether the window's atom-list property holds the atom.
bool HasAtom(Display* display, Window window, const char* property, const char* atom) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False,
                         XA_ATOM, &type, &format, &count, &after, &data) != Success ||
      !data)
    return false;
  const Atom wanted = XInternAtom(display, atom, False);
  bool found = false;
  for (unsigned long i = 0; i < count && format == 32; ++i)
    found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
  XFree(data);
  return found;
}

void ShowAndHideTheSplash() {
  int screenWidth = 0, screenHeight = 0;
  ASSERT_TRUE(vucPlatformWindow::GetScreenSize(screenWidth, screenHeight));
  vucFrostelSplash splash;
  const Window window = FindXWindowByName("Mirador Lounge is starting");
  ASSERT_NE(window, 0u);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
  EXPECT_EQ(attributes.width, 400);
  EXPECT_EQ(attributes.height, 250);
  EXPECT_EQ(attributes.map_state, IsViewable);
  // A tool window: no task-bar entry.
  EXPECT_TRUE(HasAtom(display, window, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(HasAtom(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_UTILITY"));
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  EXPECT_EQ(x, (screenWidth - 400) / 2);
  EXPECT_EQ(y, (screenHeight - 250) / 2);

  const std::vector<uint8_t> expected = vucFrostelSplash::Picture();
  vuWindowPicture picture(window);
  ASSERT_TRUE(picture.Valid());
  for (const auto& point : {std::pair<int, int>{3, 3}, {200, 30}, {20, 240}}) {
    const uint8_t* bgr = &expected[(static_cast<size_t>(point.second) * 400 + point.first) * 3];
    const vuRgb shown = picture.At(point.first, point.second);
    EXPECT_NEAR(shown.r, bgr[2], 8) << point.first << "," << point.second;
    EXPECT_NEAR(shown.g, bgr[1], 8);
    EXPECT_NEAR(shown.b, bgr[0], 8);
  }

  splash.Hide();
  ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
  EXPECT_NE(attributes.map_state, IsViewable);
  XCloseDisplay(display);}

TEST(FrostelSplash, WindowShowsItsPictureCentredThenHides) {
  VU_REQUIRE_DISPLAY();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ShowAndHideTheSplash();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
