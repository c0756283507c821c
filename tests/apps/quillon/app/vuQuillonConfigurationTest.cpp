/*
 * Checks which settings come out of a signed main document together with an optional runtime file
 * or built-in command word, and which text is reported when they are bad. The fixture writes the
 * documents into a scratch folder and loads them into its own LiteConfiguration, while the values
 * particular to quillon are read from the shared QuillonConfiguration(). Bad values and integrity
 * failures end the load with a vucException, whereas a missing runtime file or an unusable render
 * rate gives a warning and leaves the default. Most checks therefore look at both the exception's
 * text and the captured console, which has to be set up before the load that prints.
 */
#include "apps/quillon/app/vuQuillonConfiguration.h"

#include <OGRE/OgrePixelFormat.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Error/vuFailureCause.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/quillon/app/vuQuillonProfile.h"
#include "core/Base/vuException.h"
#include "core/Base/vuPixelFormat.h"
#include "core/System/vuFile.h"
#include "core/System/vuSystemInfo.h"
#include "tests/apps/lounge/vuLiteConfigTestSupport.h"
#include "tests/support/vuConsoleCapture.h"
#include "vuTestFiles.h"

namespace {

// Puts the body into the root element as it stands, without escaping, so the tests can pass whole
// sections as markup.
std::string Document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MRL>" + body + "</MRL>\n";
}

// quillon's profile in force, its defaults applied, and a signed main
// document with a command (a body in a file, or a built-in word).
class QuillonConfigurationTest : public ::testing::Test {
 protected:
  // Starts each test from fresh settings with quillon's defaults on top. A test that loads several
  // cases repeats the last two steps itself where values of an earlier case could hide a result.
  void SetUp() override {
    SetProgramProfile(&QuillonProfile());
    settings = LiteConfiguration();
    ApplyQuillonConfigurationDefaults(settings);
  }
  void TearDown() override { SetProgramProfile(nullptr); }

  // Signs and writes Scene.xml anew on every call. With a commandBody, command is the name of the
  // runtime file to write; without one it is passed on unchanged, as with "-c" or with the name of
  // a file that does not exist.
  void Load(const std::string& mainBody, const std::string& command = "",
            const std::string& commandBody = "") {
    const std::string main = scratch.WriteSigned("Scene.xml", Document(mainBody));
    std::string argument = command;
    if (!commandBody.empty()) argument = scratch.Write(command, Document(commandBody));
    settings.Load(main, argument, "");
  }
  // Returns the text of the failure, or "(loaded)" when nothing was thrown, so a load that passes
  // by mistake shows up as a plain text difference. Only vucException is caught; another type of
  // exception goes on to the test framework and fails the test there.
  std::string Failure(const std::string& mainBody, const std::string& command = "",
                      const std::string& commandBody = "") {
    try {
      Load(mainBody, command, commandBody);
    } catch (const vucException& e) {
      return e.what();
    }
    return "(loaded)";
  }

  vuConfigScratch scratch;
  LiteConfiguration settings;
};

TEST_F(QuillonConfigurationTest, DefaultsAreQuillons) {
  // An empty root element sets nothing, so the values below are the defaults that are still in
  // force after a load, not just those before it.
  Load("");
  const vusQuillonConfiguration& own = QuillonConfiguration();
  EXPECT_EQ(settings.runtime_mode, NORMAL);
  EXPECT_EQ(settings.priority_class, VU_PRIORITY_CLASS_HIGH);
  EXPECT_EQ(settings.render_FPS, 2000.0);
  EXPECT_EQ(settings.tracking_fps, 15.0);
  EXPECT_TRUE(settings.camera_auto_selection);
  EXPECT_EQ(settings.pixel, Ogre::PF_X8R8G8B8);
  EXPECT_EQ(own.alpha_pos, 0.53);
  EXPECT_EQ(own.alpha_rot, 0.57);
  EXPECT_EQ(own.video_capture_pixel_format, vuePixelFormat_RGB32);
  EXPECT_FALSE(own.fix_video);
  EXPECT_TRUE(own.debugNodes.empty());
}

TEST_F(QuillonConfigurationTest, QuillonsOwnKeysAreRead) {
  // The keys are spread over both documents: capture, rendering and misc in the main one, runtime
  // and tracking in the runtime file. One load has to bring them together. The values differ from
  // the defaults, for example 12 against 15 for tracking_fps, so a key that is not read is
  // noticed.
  Load("<videocap><video_capture_pixel_format>rgb24</video_capture_pixel_format></videocap>"
       "<rendering><filtering>BILINEAR</filtering><pixel>rgb24</pixel>"
       "<viewport><tdir>camera.tdir</tdir></viewport></rendering>"
       "<misc><fix_video>true</fix_video>"
       "<debug><mesh>a.mesh</mesh><node>first</node></debug>"
       "<debug><node>second</node><mesh>b.mesh</mesh></debug></misc>",
       "run.xml",
       "<runtime><runtime_mode>VIDEOSAVER</runtime_mode><render_FPS>30.9</render_FPS>"
       "<thread_priority_videocapture>THREAD_PRIORITY_HIGHEST</thread_priority_videocapture>"
       "</runtime><tracking><tracking_fps>12</tracking_fps><alpha_pos>0.25</alpha_pos>"
       "<alpha_rot>0.75</alpha_rot></tracking>");
  const vusQuillonConfiguration& own = QuillonConfiguration();
  EXPECT_EQ(settings.runtime_mode, VIDEOSAVER);
  // The cast accepts both a rate kept as 30.9 and one cut to 30.
  EXPECT_EQ(static_cast<int>(settings.render_FPS), 30);
  EXPECT_EQ(settings.tracking_fps, 12.0);
  EXPECT_EQ(own.alpha_pos, 0.25);
  EXPECT_EQ(own.alpha_rot, 0.75);
  EXPECT_EQ(settings.pixel, Ogre::PF_R8G8B8);
  EXPECT_EQ(own.video_capture_pixel_format, vuePixelFormat_RGB24);
  // A thread-priority name, used as the capture thread's level.
  EXPECT_EQ(settings.thread_priority_videocapture, VU_THREAD_PRIORITY_HIGHEST);
  EXPECT_EQ(own.viewport_tdir, "camera.tdir");
  EXPECT_TRUE(own.fix_video);
  // The entries keep the document's order, while the order inside an entry does not matter: the
  // first one gives mesh before node, the second node before mesh.
  ASSERT_EQ(own.debugNodes.size(), 2u);
  EXPECT_EQ(own.debugNodes[0].node, "first");
  EXPECT_EQ(own.debugNodes[0].mesh, "a.mesh");
  EXPECT_EQ(own.debugNodes[1].node, "second");
  EXPECT_EQ(own.debugNodes[1].mesh, "b.mesh");
}

// quillon's own field lists: a boolean fullscreen, vsync without keepratio,
// the capture driver number and a plain capture priority without a capture
// rate, a viewport without keepratio or calibration.
TEST_F(QuillonConfigurationTest, QuillonsFieldListsAreItsOwn) {
  // "maybe" is no boolean, so a load that passes shows that the two keepratio keys are not read at
  // all. In the same way the rate of 12 must leave video_capture_rate at 30, and the calibration
  // file must leave its field empty.
  Load("<window><fullscreen>true</fullscreen><keepratio>maybe</keepratio></window>"
       "<videocap><video_capture_num_driver>2</video_capture_num_driver>"
       "<video_capture_priority>5</video_capture_priority>"
       "<video_capture_rate>12</video_capture_rate></videocap>"
       "<rendering><filtering>BILINEAR</filtering><viewport><keepratio>maybe</keepratio>"
       "<calibration>c.tdir</calibration></viewport></rendering>");
  EXPECT_EQ(settings.fullscreen, FULLSCREEN_TRUE);
  EXPECT_FALSE(settings.keepratio);
  EXPECT_EQ(settings.video_capture_num_driver, 2);
  EXPECT_EQ(settings.video_capture_priority, 5);
  // No thread_priority_videocapture is given, so the 5 here shows that the plain capture priority
  // also sets the capture thread's level.
  EXPECT_EQ(settings.thread_priority_videocapture, 5);
  EXPECT_EQ(settings.video_capture_rate, 30.0);
  EXPECT_TRUE(settings.viewport_keepratio);
  EXPECT_EQ(settings.viewport_calibration, "");

  // The same bad value is tried in each document. The main one names the window section in its
  // failure and the runtime file does not. The second case is written in lower case but reported
  // as "PROHIBITED", so the value is put in upper case before it is judged.
  const struct {
    std::string main, command;
    std::string failure;
  } cases[] = {
      {"<window><fullscreen>PROHIBITED</fullscreen></window>", "",
       "Configuration Error:\nError in window conf section:\n\tValue \"PROHIBITED\" isn't valid."},
      {"", "<window><fullscreen>prohibited</fullscreen></window>",
       "Configuration Error:\n\tValue \"PROHIBITED\" isn't valid."},
  };
  for (const auto& c : cases) {
    settings = LiteConfiguration();
    ApplyQuillonConfigurationDefaults(settings);
    EXPECT_EQ(Failure(c.main, c.command.empty() ? "" : "run.xml", c.command), c.failure);
  }
}

TEST_F(QuillonConfigurationTest, BuiltInCommandsAndAMissingRuntimeFile) {
  // The tree generator answers to a short and a long word, and the short one is given in lower
  // case here. "-c" turns off the automatic camera selection alone: the mode stays NORMAL.
  struct Case {
    const char* command;
    int32_t mode;
    bool autoSelection;
    const char* progress;
  } cases[] = {
      {"-t", TREE_GENERATOR, true, "INFO: TreeGeneraor runtime mode demanded\n"},
      {"--TREE-GENERATOR", TREE_GENERATOR, true, "INFO: TreeGeneraor runtime mode demanded\n"},
      {"-c", NORMAL, false, "INFO: Forced camera selection window demanded\n"},
  };
  for (const Case& c : cases) {
    // Without this reset the camera selection or mode set by one command would still be there for
    // the next.
    settings = LiteConfiguration();
    ApplyQuillonConfigurationDefaults(settings);
    vuConsoleCapture console;
    Load("", c.command);
    EXPECT_EQ(settings.runtime_mode, c.mode) << c.command;
    EXPECT_EQ(settings.camera_auto_selection, c.autoSelection) << c.command;
    EXPECT_EQ(settings.render_FPS, 2000.0) << c.command;
    if (*c.progress)
      EXPECT_EQ(console.Out().rfind(c.progress, 0), 0u) << c.command << ":\n" << console.Out();
    else
      EXPECT_EQ(console.Out().find("INFO: "), std::string::npos) << console.Out();
  }
  // A runtime file that does not exist is left out with a warning: quillon's
  // defaults hold.
  settings = LiteConfiguration();
  ApplyQuillonConfigurationDefaults(settings);
  vuConsoleCapture console;
  // No body is given, so the helper writes no file and the name leads nowhere.
  EXPECT_NO_THROW(Load("", "missing.xml"));
  EXPECT_EQ(settings.runtime_mode, NORMAL);
  EXPECT_EQ(settings.render_FPS, 2000.0);
  EXPECT_EQ(console.Error(),
            "quillon: missing.xml: no such file; starting without a runtime document\n");
}

// A render rate that cannot pace keeps quillon's own default.
TEST_F(QuillonConfigurationTest, AnUnusableRenderRateKeepsQuillonsDefault) {
  vuConsoleCapture console;
  // A rate of 0 would give no frame time to wait for. The load still passes, and the warning
  // quotes the value as written ('0') next to the rate that stays (2000).
  Load("", "run.xml", "<runtime><runtime_mode>NORMAL</runtime_mode><render_FPS>0</render_FPS></runtime>");
  EXPECT_EQ(settings.render_FPS, 2000.0);
  EXPECT_EQ(console.Error(), "quillon: " + scratch.Path("run.xml") +
                                 ": render_FPS in <runtime> is not a rate of at least 1 frame a "
                                 "second ('0'); it stays 2000\n");
}

TEST_F(QuillonConfigurationTest, BadValuesFailTheLoadWithTheirSection) {
  // In each case text is a part of the exception's message and printed a part of standard output.
  // A runtime_mode element without content fails with the same words as one that is absent, so an
  // empty value counts as not given.
  struct Case {
    const char* main;
    const char* runtime;
    const char* text;
    const char* printed;
  } cases[] = {
      {"<rendering><filtering>NONE</filtering><pixel>RGB16</pixel></rendering>", "",
       "Error in pixel format conf field:\n\tValue \"RGB16\" isn't defined.", ""},
      {"<videocap><video_capture_pixel_format>YUV</video_capture_pixel_format></videocap>", "",
       "Error in video capture conf section:\n\tValue \"YUV\" isn't defined.", ""},
      {"", "<runtime><runtime_mode>NORMAL</runtime_mode><priority_class>BOGUS</priority_class>"
           "</runtime>",
       "Error in runtime conf section:\nError to retrieve a value from a string.",
       "Unknown priority class : BOGUS\nError to retrieve a value from a string.\n"},
      {"", "<runtime><render_FPS>5</render_FPS></runtime>",
       "Error in runtime conf section:\nNo conf field called runtime_mode is defined.",
       "No conf field called runtime_mode is defined.\n"},
      {"", "<runtime><runtime_mode></runtime_mode></runtime>",
       "Error in runtime conf section:\nNo conf field called runtime_mode is defined.",
       "No conf field called runtime_mode is defined.\n"},
      // The key takes thread-priority names now, not priority-class names.
      {"", "<runtime><runtime_mode>NORMAL</runtime_mode><thread_priority_videocapture>"
           "HIGH_PRIORITY_CLASS</thread_priority_videocapture></runtime>",
       "Error to retrieve a value from a string.",
       "Unknown thread priority : HIGH_PRIORITY_CLASS\n"},
  };
  for (const Case& c : cases) {
    vuConsoleCapture console;
    const std::string text = Failure(c.main, *c.runtime ? "run.xml" : "", c.runtime);
    EXPECT_NE(console.Out().find(c.printed), std::string::npos) << console.Out();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    // rfind from position 0 can match only at the start, so this asks for a message that begins
    // with the heading, whichever section failed.
    EXPECT_EQ(text.rfind("Configuration Error:\n", 0), 0u) << text;
  }
}

// quillon's capture pixel format fails inside its videocap section, with the
// document's line, in the order of the sections (videocap before rendering).
TEST_F(QuillonConfigurationTest, OwnKeysFailInsideTheirSectionsInTheirOrder) {
  // The failure text nests from the outside in: heading, document, section, value. The first two
  // cases differ only in the document that holds the bad key. The third has a bad value in both
  // videocap and rendering, and only the videocap one may be reported, because the load stops at
  // the first section that fails.
  const std::string runtime = "<runtime><runtime_mode>NORMAL</runtime_mode></runtime>";
  const char kYuv[] = "<videocap><video_capture_pixel_format>YUV</video_capture_pixel_format></videocap>";
  struct Case {
    std::string main;
    std::string runtime;
    const char* text;
  } cases[] = {
      {kYuv, "",
       "Configuration Error:\nError in configuration file:\nError in video capture conf "
       "section:\n\tValue \"YUV\" isn't defined."},
      {"", runtime + kYuv,
       "Configuration Error:\nError in runtime configuration file:\nError in video capture conf "
       "section:\n\tValue \"YUV\" isn't defined."},
      {std::string(kYuv) + "<rendering><filtering>NONE</filtering><pixel>RGB16</pixel></rendering>",
       "",
       "Configuration Error:\nError in configuration file:\nError in video capture conf "
       "section:\n\tValue \"YUV\" isn't defined."},
  };
  for (const Case& c : cases) {
    const std::string text = Failure(c.main, c.runtime.empty() ? "" : "run.xml", c.runtime);
    EXPECT_EQ(text, c.text) << c.main << c.runtime;
  }
}

// Without a documents folder (no HOME, a user the system does not know) the
// videosend reader says so on quillon's standard output and records into the
// current folder. Run in a child that becomes such a user.
TEST_F(QuillonConfigurationTest, AVideoSendSectionWithoutADocumentsFolderSaysSo) {
  // Written before the fork, so the child only has to read it after its change of user.
  const std::string main = scratch.WriteSigned("Scene.xml", Document("<videosend/>"));
  std::string documents;
  // The last part of the test relies on this process having a documents folder.
  ASSERT_EQ(GetDocumentsDirectory(documents), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path. It must neither return into the test framework,
  // which would run the remaining tests a second time, nor run destructors that belong to the
  // parent's objects.
  if (child == 0) {
    unsetenv("HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    const uid_t unknown = 54321;
    // A user the system does not know is kept as it is. A known one has to switch to 54321, which
    // works only if that number is unknown too and the process may change its user. If not, 77
    // tells the parent to skip the test.
    if (getpwuid(getuid()) && (getpwuid(unknown) || setuid(unknown) != 0)) _exit(77);
    int code = 0;
    {
      vuConsoleCapture console;
      try {
        // Calls the settings directly, because the Load helper would write Scene.xml again.
        settings.Load(main, "", "");
      } catch (...) {
        _exit(2);
      }
      if (console.Out().find("Error when accessing a location for a sender file.\n") ==
          std::string::npos)
        code = 3;
    }
    // An empty directory stands for the current folder. This check comes last, so its 4 replaces a
    // 3 from the missing line.
    if (!settings.videosend_given || !settings.video_sender_directory.empty()) code = 4;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code to read, so that has to fail here first.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user without a home can be had (not root)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the load failed, 3: not the line on standard output, "
                                       "4: not the current folder";
  // With a documents folder the line is not printed (the section's missing
  // values still are).
  vuConsoleCapture console;
  Load("<videosend/>");
  EXPECT_EQ(console.Out().find("Error when accessing"), std::string::npos) << console.Out();
}

TEST_F(QuillonConfigurationTest, IntegrityFailuresArePrinted) {
  const std::string data = scratch.Path("data.bin");
  // The content also selects the kind of damage. "-" deletes data.bin, and the unchanged
  // "0123456789" leaves it intact and damages Scene.xml instead. An empty file and a deleted one
  // print different lines, since one opens but yields nothing and the other does not open.
  struct Case {
    const char* what;
    std::string content;  // of data.bin; none: deleted
    std::string line;
  } cases[] = {
      {"changed", "0123456788", "ERROR: The scene is corrupted\n"},
      {"empty", "", "ERROR: some problem when reading the file : " + data + "\n"},
      {"deleted", "-", "ERROR: could not open the file : " + data + "\n"},
      {"a digest digit that is not hex", "0123456789", "ERROR: The scene is corrupted\n"},
  };
  for (const Case& c : cases) {
    scratch.Write("data.bin", "0123456789");
    const std::string main = scratch.WriteSigned("Scene.xml", Document(""), {"data.bin"});
    // The load has to pass before the damage is done; otherwise the exception below could have
    // another cause. The second load also goes to the settings directly, as the Load helper would
    // sign a new Scene.xml and undo the damage.
    EXPECT_NO_THROW(settings.Load(main, "", ""));
    if (c.content == "-")
      std::filesystem::remove(data);
    else
      scratch.Write("data.bin", c.content);
    if (c.content == "0123456789") {
      std::string text = vuReadFile(main);
      // 'g' is the first letter that is no hex digit. Such a header must be reported as a
      // corrupted scene, just like a changed file.
      text[5] = 'g';
      scratch.Write("Scene.xml", text);
    }
    vuConsoleCapture console;
    EXPECT_THROW(settings.Load(main, "", ""), vucException);
    EXPECT_NE(console.Out().find(c.line), std::string::npos) << c.what << ": " << console.Out();
  }
}

TEST_F(QuillonConfigurationTest, UserFileHoldsTheCameraName) {
  settings.camera = "Virtual camera (a.mp4)";
  const std::string path = scratch.Path("user.xml");
  // The file is read back as plain text and not through a load, so the checks cover the element
  // names and show that the brackets and the dot of the camera's name are written unchanged.
  settings.SaveUserFile(path);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<MRL>"), std::string::npos) << text;
  EXPECT_NE(text.find("<user>"), std::string::npos) << text;
  EXPECT_NE(text.find("<camera>Virtual camera (a.mp4)</camera>"), std::string::npos) << text;

  // A file that cannot be written is said on standard output; nothing is thrown.
  const std::string unwritable = scratch.Path("no/such/folder/user.xml");
  vuConsoleCapture console;
  EXPECT_NO_THROW(settings.SaveUserFile(unwritable));
  EXPECT_EQ(console.Out(), "=================== ERROR : when saving user config file : " + unwritable + "\n");
}

// Every priority name of the runtime section loads and names itself back.
TEST_F(QuillonConfigurationTest, EveryPriorityNameLoads) {
  // Each name goes from text to number by the load and back to text by PriorityClassName, so a
  // wrong entry in either direction shows. The names differ from one round to the next, so a value
  // left from the previous round cannot pass.
  for (const char* name : {"IDLE_PRIORITY_CLASS", "BELOW_NORMAL_PRIORITY_CLASS", "NORMAL_PRIORITY_CLASS",
                           "ABOVE_NORMAL_PRIORITY_CLASS", "HIGH_PRIORITY_CLASS",
                           "REALTIME_PRIORITY_CLASS"}) {
    Load("", "run.xml",
         std::string("<runtime><runtime_mode>NORMAL</runtime_mode><priority_class>") + name +
             "</priority_class></runtime>");
    EXPECT_EQ(PriorityClassName(settings.priority_class), name);
  }
  for (const char* name : {"THREAD_PRIORITY_IDLE", "THREAD_PRIORITY_LOWEST",
                           "THREAD_PRIORITY_BELOW_NORMAL", "THREAD_PRIORITY_NORMAL",
                           "THREAD_PRIORITY_ABOVE_NORMAL", "THREAD_PRIORITY_HIGHEST",
                           "THREAD_PRIORITY_TIME_CRITICAL"}) {
    // One document sets the main and the RUD thread to the same name, which checks both keys in a
    // single load.
    Load("", "run.xml",
         std::string("<runtime><runtime_mode>NORMAL</runtime_mode><thread_priority_main>") + name +
             "</thread_priority_main><thread_priority_RUD>" + name +
             "</thread_priority_RUD></runtime>");
    EXPECT_EQ(ThreadPriorityName(settings.thread_priority_main), name);
    EXPECT_EQ(ThreadPriorityName(settings.thread_priority_RUD), name);
  }
  // Exact and case-sensitive.
  EXPECT_NE(Failure("", "run.xml",
                    "<runtime><runtime_mode>NORMAL</runtime_mode><priority_class>high_priority_class"
                    "</priority_class></runtime>"),
            "(loaded)");
}

// Needs neither a profile nor a document, so it runs without the fixture. Numbers outside the
// known levels, 99 and 42 here, give a fixed text and do not throw.
TEST(QuillonPriorityNames, NamesOfThePrioritiesInForce) {
  EXPECT_EQ(PriorityClassName(VU_PRIORITY_CLASS_HIGH), "HIGH_PRIORITY_CLASS");
  EXPECT_EQ(PriorityClassName(99), "Unknown priority class");
  EXPECT_EQ(ThreadPriorityName(VU_THREAD_PRIORITY_NORMAL), "THREAD_PRIORITY_NORMAL");
  EXPECT_EQ(ThreadPriorityName(VU_THREAD_PRIORITY_TIME_CRITICAL), "THREAD_PRIORITY_TIME_CRITICAL");
  EXPECT_EQ(ThreadPriorityName(42), "Unknown thread priority");
}

}  // namespace
