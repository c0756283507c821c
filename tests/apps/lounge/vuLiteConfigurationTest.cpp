/*
 * Checks how LiteConfiguration::Load merges a signed main document, a command (a built-in word or
 * a runtime document) and a user document, and what it reports when one of them cannot be used.
 * Most tests go through Loaded, which writes the bodies into a scratch folder and loads them into
 * fresh settings; LoadFailure turns the exception of a failed load into a text to compare.
 * Problems are looked for in four separate places: the exception text, the recorded failure cause,
 * the console streams and the log. The program profile and the failure cause outlive a settings
 * object, so tests that set a profile put it back to null at the end.
 */
#include "apps/lounge/vuLiteConfiguration.h"

#include <OGRE/OgreCommon.h>
#include <OGRE/OgrePixelFormat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "apps/lounge/vuProgramProfile.h"
#include "core/Base/vuException.h"
#include "core/Error/vuFailureCause.h"
#include "tests/apps/lounge/vuLiteConfigTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

// Puts the body inside the MRL root element the load asks for. An empty body still gives a
// document that loads, which is how tests get a main document that changes nothing.
std::string Document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MRL>" + body + "</MRL>\n";
}

// Loads a signed main document with the body, the command (a body in a file,
// or a built-in word when it starts with '-') and a user document.
struct Loaded {
  // Lives as long as the settings, so a test can still ask for the paths of the files after the
  // load, for instance to find them in a warning.
  vuConfigScratch scratch;
  LiteConfiguration settings;

  void Load(const std::string& mainBody, const std::string& command = "",
            const std::string& commandBody = "", const std::string& userText = "") {
    // Only the main document is signed. A runtime document with a signature line is left out by
    // the load, as UnusableRuntimeDocumentsAreLeftOutWithAWarning shows, so the other two are
    // written plain.
    const std::string main = scratch.WriteSigned("Scene.xml", Document(mainBody));
    std::string commandArgument = command;
    // With a body, the command is a file name and its full path becomes the argument. Without one
    // the word goes to the load as it stands: "-T" stays "-T", and "" means no command.
    if (!commandBody.empty()) commandArgument = scratch.Write(command, Document(commandBody));
    std::string user;
    if (!userText.empty()) user = scratch.Write("user.xml", userText);
    settings.Load(main, commandArgument, user);
  }
};

// Returns the text of the exception that ended the load. A load that succeeds gives "(loaded)",
// which equals none of the expected texts, so an unexpected success shows up as a plain mismatch
// in the caller.
std::string LoadFailure(const std::string& mainBody, const std::string& command = "",
                        const std::string& commandBody = "") {
  Loaded loaded;
  try {
    loaded.Load(mainBody, command, commandBody);
  } catch (const vucException& e) {
    // The failed load may have recorded a cause; it is cleared here so that it does not reach the
    // next case or test.
    ClearFailureCause();
    return e.what();
  }
  return "(loaded)";
}

// The runtime and tracking sections here hold values other than the defaults, and none of them may
// take effect: the rate stays 100 and not 5, tracking stays 20 and not 7. These sections count
// only in a runtime document. The remaining checks pin the defaults of an otherwise empty main
// document.
TEST(LiteConfiguration, DefaultsWithoutCommandIgnoreTheMainRuntimeSections) {
  Loaded loaded;
  loaded.Load("<runtime><runtime_mode>VIDEOSAVER</runtime_mode><render_FPS>5</render_FPS></runtime>"
              "<tracking><tracking_fps>7</tracking_fps></tracking>");
  const LiteConfiguration& s = loaded.settings;
  EXPECT_EQ(s.runtime_mode, NORMAL);
  EXPECT_EQ(s.priority_class, 2);
  EXPECT_EQ(s.render_FPS, 100);
  EXPECT_EQ(s.tracking_fps, 20);
  EXPECT_TRUE(s.camera_auto_selection);
  EXPECT_EQ(s.thread_priority_videocapture, 3);
  EXPECT_EQ(s.width, 800u);
  EXPECT_EQ(s.height, 600u);
  // This default holds while there is no rendering section at all. A main rendering section
  // without a filtering element fails the load, as NestedErrorTexts shows.
  EXPECT_EQ(s.filtering, Ogre::TFO_BILINEAR);
  EXPECT_EQ(s.pixel, Ogre::PF_X8R8G8B8);
  EXPECT_EQ(s.scheme, "Low");
  EXPECT_EQ(s.window_pixel, "rgb24");
  EXPECT_TRUE(s.vsync);
  EXPECT_EQ(s.viewport_mode, "relative");
  EXPECT_FALSE(s.videosend_given);
  // The fixed name belongs to a document without a videosend element; an empty element leads to
  // another name, see EmptyVideoSendTakesTheProgramAndDocumentsFolder.
  EXPECT_EQ(s.video_sender_file, "MiradorLounge.mov");
  EXPECT_TRUE(s.camera.empty());
}

// A word starting with '-' stands for a whole runtime document and needs no file. The tree
// generator words change the mode and leave camera selection automatic; the camera words do the
// reverse and leave the mode NORMAL.
TEST(LiteConfiguration, BuiltInCommandDocuments) {
  struct Case {
    const char* command;
    int32_t mode;
    bool autoSelection;
  };
  for (const Case& c : {Case{"-T", TREE_GENERATOR, true}, Case{"-t", TREE_GENERATOR, true},
                        Case{"--tree-generator", TREE_GENERATOR, true},
                        Case{"-C", NORMAL, false}, Case{"--Camera-Selection", NORMAL, false}}) {
    Loaded loaded;
    loaded.Load("", c.command);
    EXPECT_EQ(loaded.settings.runtime_mode, c.mode) << c.command;
    EXPECT_EQ(loaded.settings.camera_auto_selection, c.autoSelection) << c.command;
  }
}

// Both documents have the videocap, window and rendering sections, but the runtime one repeats
// only some of their keys. A key it gives replaces the main document's value, and a key it leaves
// out keeps it, so a section is never replaced as a whole.
TEST(LiteConfiguration, CommandDocumentOverridesKeyByKey) {
  Loaded loaded;
  loaded.Load("<videocap><video_capture_width>800</video_capture_width>"
              "<video_capture_height>600</video_capture_height>"
              "<video_capture_priority>1</video_capture_priority></videocap>"
              "<window><fullscreen>PROHIBITED</fullscreen></window>"
              "<rendering><filtering>trilinear</filtering><mirror>false</mirror></rendering>",
              "runtime.xml",
              "<runtime><runtime_mode>RUD_BENCHMARK</runtime_mode>"
              "<priority_class>REALTIME_PRIORITY_CLASS</priority_class>"
              "<thread_priority_RUD>THREAD_PRIORITY_HIGHEST</thread_priority_RUD></runtime>"
              "<tracking><tracking_fps>15</tracking_fps></tracking>"
              "<videocap><video_capture_height>720</video_capture_height></videocap>"
              "<window><fullscreen>true</fullscreen></window>"
              "<rendering><mirror>TRUE</mirror></rendering>");
  const LiteConfiguration& s = loaded.settings;
  EXPECT_EQ(s.runtime_mode, RUD_BENCHMARK);
  EXPECT_EQ(s.priority_class, 3);
  EXPECT_EQ(s.thread_priority_RUD, 2);
  EXPECT_EQ(s.tracking_fps, 15);
  // The width comes from the main document and the height from the runtime one, which gives 720 in
  // place of 600.
  EXPECT_EQ(s.video_capture_width, 800);
  EXPECT_EQ(s.video_capture_height, 720);
  EXPECT_EQ(s.thread_priority_videocapture, 1);  // the capture priority, the runtime lacks its own
  // PROHIBITED in the main document does not bar a later true; the runtime document's word
  // replaces it.
  EXPECT_EQ(s.fullscreen, FULLSCREEN_TRUE);
  EXPECT_TRUE(s.mirror);
  // Still the main document's trilinear. The runtime document's rendering section has no filtering
  // element, and there, unlike in the main document, that is not an error.
  EXPECT_EQ(s.filtering, 2);
}

// The window's vsync: on by default, the main document's, then the runtime
// document's when it gives one.
// vsync is read only by a program whose profile takes it from the
// configuration; the others never read it (a word that is not a boolean
// does not fail their load) and keep it on.
TEST(LiteConfiguration, VsyncFromTheWindowSectionsOnlyWhereTheProfileUsesIt) {
  struct Case {
    const char* main;
    const char* runtime;  ///< empty: no runtime document
    bool vsync;           ///< with the profile that reads it
  } cases[] = {
      {"", "", true},
      {"<window><vsync>false</vsync></window>", "", false},
      {"<window><vsync>false</vsync></window>", "<window><vsync>true</vsync></window>", true},
      {"<window><vsync>false</vsync></window>", "<window><fullscreen>true</fullscreen></window>", false},
      {"", "<window><vsync>false</vsync></window>", false},
  };
  vusProgramProfile reading;
  reading.vsyncFromConfiguration = true;
  // Every case runs twice. With no profile vsync must stay true whatever the documents say; with
  // the reading profile the case's own value counts. The second case, false in the main document
  // alone, therefore gives true in the first round and false in the second.
  for (const vusProgramProfile* profile : {static_cast<const vusProgramProfile*>(nullptr),
                                           static_cast<const vusProgramProfile*>(&reading)}) {
    SetProgramProfile(profile);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.main) + " | " + c.runtime);
      Loaded loaded;
      // The runtime element holds just the runtime_mode, without which it would fail the load, so
      // the window part is the only thing that can change vsync.
      if (*c.runtime)
        loaded.Load(c.main, "runtime.xml",
                    std::string("<runtime><runtime_mode>NORMAL</runtime_mode></runtime>") + c.runtime);
      else
        loaded.Load(c.main);
      EXPECT_EQ(loaded.settings.vsync, profile ? c.vsync : true);
    }
  }
  // The profile holds for the whole process. Without this line the load below would read "maybe"
  // as a boolean, and later tests would run with the profile of this one.
  SetProgramProfile(nullptr);
  Loaded loaded;
  EXPECT_NO_THROW(loaded.Load("<window><vsync>maybe</vsync></window>"));
}

// The runtime document's window element overrides vsync, then fullscreen
// (here both booleans): the first missing key is said first, the first bad
// word fails the load.
TEST(LiteConfiguration, RuntimeWindowOverrideReadsVsyncThenFullscreen) {
  vusProgramProfile reading;
  reading.vsyncFromConfiguration = true;
  SetProgramProfile(&reading);
  const std::string runtime = "<runtime><runtime_mode>NORMAL</runtime_mode></runtime>";
  {
    vuConsoleCapture console;
    Loaded loaded;
    // Has to be set before the load. It makes fullscreen a boolean like vsync, so that both keys
    // go through the same kind of reading and their order can be seen in the output.
    loaded.settings.form.booleanFullscreen = true;
    // The window element is there but has neither key, so each of them gives its notice on
    // standard output. The positions of the two notices then show which key was read first.
    loaded.Load("", "runtime.xml", runtime + "<window><title>t</title></window>");
    const std::string out = console.Out();
    const size_t vsync = out.find("\"vsync\""), fullscreen = out.find("\"fullscreen\"");
    ASSERT_NE(vsync, std::string::npos) << out;
    ASSERT_NE(fullscreen, std::string::npos) << out;
    EXPECT_LT(vsync, fullscreen) << out;
  }
  Loaded loaded;
  loaded.settings.form.booleanFullscreen = true;
  try {
    // Both words are bad, and fullscreen comes first in the document. The error must still name
    // vsync's word, in capitals as the message gives it, which shows that the order is the
    // loader's own and not the document's.
    loaded.Load("", "runtime.xml",
                runtime + "<window><fullscreen>big</fullscreen><vsync>often</vsync></window>");
    ADD_FAILURE() << "loaded";
  } catch (const vucException& e) {
    EXPECT_NE(std::string(e.what()).find("OFTEN"), std::string::npos) << e.what();
  }
  ClearFailureCause();
  SetProgramProfile(nullptr);
}

// A runtime document the command line names but that cannot be used is left
// out: the load goes on as without it, and one warning line on standard error
// (not in the log) names the file and what is wrong with it, the line of a
// text that does not parse. A failure recorded before stays the one recorded.
TEST(LiteConfiguration, UnusableRuntimeDocumentsAreLeftOutWithAWarning) {
  vuConfigScratch scratch;
  // The main document carries a mode and a width to tell two things apart: VIDEOSAVER must not
  // show up as a fallback for the missing runtime document, while the width of 320 must, because
  // the rest of the main document still counts.
  const std::string main = scratch.WriteSigned(
      "Scene.xml", Document("<runtime><runtime_mode>VIDEOSAVER</runtime_mode></runtime>"
                            "<window><width>320</width></window>"));
  struct Case {
    std::string path;
    const char* fault;  ///< after "<path>" in the warning
  };
  const Case cases[] = {
      {scratch.Path("absent.xml"), ": no such file"},
      {scratch.Write("empty.xml", ""), ": the file is empty"},
      {scratch.Write("blank.xml", " \n"), ": the file is empty"},
      {scratch.Write("broken.xml", "<MRL>\n<runtime>\n</MRL>\n"), " line 3"},
      {scratch.Write("other_root.xml", "<?xml version=\"1.0\"?>\n<runtime/>\n"),
       ": it has no MRL element"},
      {scratch.Path(""), ": it is a folder, not a file"},
      {scratch.WriteSigned("Signed.xml", Document("<runtime/>")),
       ": it is a signed scene configuration (a signature line before its XML), not a runtime "
       "document"},
      {scratch.Write("bom_broken.xml", "\xEF\xBB\xBF<MRL>\n<runtime>\n</MRL>\n"), " line 3"},
      {scratch.Write("notes.txt", "runtime_mode NORMAL\n"),
       ": it is not XML (its text does not start with '<')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A cause is set on purpose before each load. It has to be the same afterwards, which shows
    // that leaving out a runtime document neither records a cause nor clears one.
    SetFailureCause("earlier cause");
    vuConsoleCapture console;
    vuLogCapture log;
    LiteConfiguration settings;
    ASSERT_NO_THROW(settings.Load(main, c.path, ""));
    EXPECT_EQ(settings.runtime_mode, NORMAL);
    EXPECT_EQ(settings.render_FPS, 100);
    EXPECT_EQ(settings.width, 320u) << "the main document is read as without the argument";
    const std::string errors = console.Error();
    // Each warning ends in one line break, so the count of line breaks is the count of warnings.
    // The capture is made anew for each case and holds the output of one load only.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.path), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.fault), std::string::npos) << errors;
    EXPECT_NE(errors.find("; starting without a runtime document\n"), std::string::npos) << errors;
    EXPECT_FALSE(log.Contains("starting without a runtime document")) << log.Text();
    EXPECT_EQ(FailureCause(), "earlier cause");
  }
  ClearFailureCause();
}

// render_FPS reads as every real does ("12x" is 12, a missing or empty one
// keeps the default after its notice on standard output). A rate of 0 up to 1
// (no cap at all once made a whole number), beyond an int or not finite keeps
// the default; a negative one is taken as read; each text that does not read whole as a rate is
// one warning naming the runtime document and the text.
TEST(LiteConfiguration, RenderRatesReadAsRealsAndThoseThatCannotPaceKeepTheDefault) {
  struct Case {
    const char* element;
    double rate;
    const char* warning;  ///< "" for none
  };
  // The cases stand at both sides of the limits: 1 and 2147483647 are taken, 0.5 and 3e9 are not.
  // Negative rates follow another rule, so -0.5 is taken although 0 and 0.5 are refused, and only
  // a rate below the range of an int, such as -1e12, falls back to 100. "12x" shows that a warning
  // does not always mean the default: its leading 12 is used.
  const Case cases[] = {
      {"<render_FPS>15</render_FPS>", 15, ""},
      {"<render_FPS> 50 </render_FPS>", 50, ""},
      {"<render_FPS>29.97</render_FPS>", 29.97, ""},
      {"<render_FPS>1</render_FPS>", 1, ""},
      {"<render_FPS></render_FPS>", 100, ""},
      {"", 100, ""},
      {"<render_FPS>12x</render_FPS>", 12, "render_FPS in <runtime> is not a number ('12x'); 12 is used"},
      {"<render_FPS>fast</render_FPS>", 100, "render_FPS in <runtime> is not a number ('fast'); it stays 100"},
      {"<render_FPS>nan</render_FPS>", 100, "is not a number ('nan')"},
      {"<render_FPS>0</render_FPS>", 100, "is not a rate of at least 1 frame a second ('0'); it stays 100"},
      {"<render_FPS>-25</render_FPS>", -25, ""},
      {"<render_FPS>-0.5</render_FPS>", -0.5, ""},
      {"<render_FPS>-1e12</render_FPS>", 100,
       "is less than the frame loop can count (an int: at least -2147483648) ('-1e12'); it stays 100"},
      {"<render_FPS>0.5</render_FPS>", 100,
       "is not a rate of at least 1 frame a second ('0.5'); it stays 100"},
      {"<render_FPS>1e12</render_FPS>", 100,
       "is more than the frame loop can count (an int: at most 2147483647) ('1e12'); it stays 100"},
      {"<render_FPS>3e9</render_FPS>", 100,
       "is more than the frame loop can count (an int: at most 2147483647) ('3e9'); it stays 100"},
      {"<render_FPS>2147483647</render_FPS>", 2147483647, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    vuConsoleCapture console;
    Loaded loaded;
    loaded.Load("", "rt.xml",
                "<runtime><runtime_mode>NORMAL</runtime_mode>" + std::string(c.element) +
                    "</runtime>");
    EXPECT_DOUBLE_EQ(loaded.settings.render_FPS, c.rate);
    // False for the two cases without a value: the empty element, the only one whose text has
    // "></" in it, and the case with no element at all, whose first character is the terminating
    // zero.
    const bool defined = std::string(c.element).find("></") == std::string::npos && *c.element;
    // Compares two truth values, so the notice must be there when the value is missing and must
    // not be there when it is given. It goes to standard output, the warnings checked below to
    // standard error.
    EXPECT_EQ(console.Out().find("\tValue \"render_FPS\" isn't defined.\n") != std::string::npos,
              !defined)
        << console.Out();
    const std::string errors = console.Error();
    if (!*c.warning) {
      EXPECT_EQ(errors, "");
      continue;
    }
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(loaded.scratch.Path("rt.xml") + ": render_FPS"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find(c.warning), std::string::npos) << errors;
  }
}

// tracking_fps reads as every real does; a text that does not read whole as
// a number is one warning naming the runtime document, the text and the rate
// it gives.
TEST(LiteConfiguration, ATrackingRateThatIsNotANumberIsWarnedOfWithTheRateItGives) {
  struct Case {
    const char* text;
    double rate;
    const char* warning;  ///< "" for none
  };
  // Unlike render_FPS, a text with no leading number does not keep the default here: "fast" gives
  // 0 and not 20. "25fps" keeps its leading 25, and both are warned of.
  const Case cases[] = {
      {"30", 30, ""},
      {"fast", 0, "tracking_fps in <tracking> is not a number ('fast'); 0 is used"},
      {"25fps", 25, "tracking_fps in <tracking> is not a number ('25fps'); 25 is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vuConsoleCapture console;
    Loaded loaded;
    loaded.Load("", "rt.xml",
                "<tracking><tracking_fps>" + std::string(c.text) + "</tracking_fps></tracking>");
    EXPECT_DOUBLE_EQ(loaded.settings.tracking_fps, c.rate);
    const std::string errors = console.Error();
    if (!*c.warning) {
      EXPECT_EQ(errors, "");
      continue;
    }
    EXPECT_NE(errors.find(loaded.scratch.Path("rt.xml") + ": " + c.warning), std::string::npos)
        << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// A run mode the load cannot take ends it as before; the cause names the
// runtime document, the field, the text and the accepted words.
TEST(LiteConfiguration, AnUnknownRunModeNamesTheFieldTheValueAndTheModes) {
  // The words are case-sensitive, so "normal" is refused. The second cause stops after the first
  // mode because the check below compares only the beginning of the recorded text.
  const struct {
    const char* body;
    const char* cause;
  } cases[] = {
      {"<runtime><runtime_mode>normal</runtime_mode></runtime>",
       ": runtime_mode in <runtime> is not a run mode ('normal'); the run modes are NORMAL, "
       "VIDEOCAPTURE, FORCED_3D, VIDEOCAPTURE_AND_FORCED_3D, RUD_BENCHMARK, VIDEOSAVER or "
       "TREE_GENERATOR"},
      {"<runtime><render_FPS>3</render_FPS></runtime>",
       ": runtime_mode in <runtime> is missing; give one of NORMAL, "},
  };
  for (const auto& c : cases) {
    // Cleared first, so that the text compared below can only come from this case's load.
    ClearFailureCause();
    vuConfigScratch scratch;
    const std::string main = scratch.WriteSigned("Scene.xml", Document(""));
    const std::string runtime = scratch.Write("rt.xml", Document(c.body));
    EXPECT_THROW(LiteConfiguration().Load(main, runtime, ""), vucException) << c.body;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // cause begins with the runtime document's path followed by the expected words.
    EXPECT_EQ(FailureCause().rfind(runtime + c.cause, 0), 0u) << FailureCause();
  }
  ClearFailureCause();
}

TEST(LiteConfiguration, UnloadableMainFile) {
  vuConfigScratch scratch;
  // Four ways to fail: no file, no signature, a valid signature over XML that does not parse, and
  // a valid signature over a document with another root element. The exception has the same text
  // for each of them; what was wrong in particular goes to the failure cause, as the next tests
  // check.
  for (const std::string& path :
       {scratch.Path("absent.xml"), scratch.Write("unsigned.xml", Document("")),
        scratch.WriteSigned("broken.xml", "<MRL><window></MRL>"),
        scratch.WriteSigned("other_root.xml", "<?xml version=\"1.0\"?><LRM/>")}) {
    LiteConfiguration settings;
    try {
      settings.Load(path, "", "");
      ADD_FAILURE() << path << " loaded";
    } catch (const vucException& e) {
      EXPECT_STREQ(e.what(), "Config file load failure.") << path;
    }
  }
}

// An empty main file is one more load failure: the path goes to the cause.
TEST(LiteConfiguration, AnEmptyMainFileFailsTheLoadNamingItInTheCause) {
  vuConfigScratch scratch;
  const std::string path = scratch.Write("Scene.xml", "");
  ClearFailureCause();
  try {
    LiteConfiguration().Load(path, "", "");
    ADD_FAILURE() << "loaded";
  } catch (const vucException& e) {
    EXPECT_STREQ(e.what(), "Config file load failure.");
  }
  // Compared whole, with nothing before the path or after the reason. The file has no signature
  // either, but its being empty is what gets reported.
  EXPECT_EQ(FailureCause(), path + ": the file is empty");
  ClearFailureCause();
}

TEST(LiteConfiguration, DeeplyNestedDocumentsAreRefusedNamingTheFile) {
  std::string deep;
  // The elements are opened and never closed, so the document is also malformed. The cause must
  // nevertheless speak of the nesting, which means that the parser gives up at its depth limit and
  // does not first work through all 100000 elements.
  for (int i = 0; i < 100000; ++i) deep += "<window>";
  vuConfigScratch scratch;
  const std::string main = scratch.WriteSigned("Scene.xml", Document(deep));
  vuLogCapture log;
  LiteConfiguration settings;
  try {
    settings.Load(main, "", "");
    ADD_FAILURE() << "loaded";
  } catch (const vucException& e) {
    EXPECT_STREQ(e.what(), "Config file load failure.");
  }
  // The cause is the failure's, not a line of the log.
  EXPECT_EQ(FailureCause().rfind("XML error in " + main + " : elements nested deeper", 0), 0u)
      << FailureCause();
  EXPECT_FALSE(log.Contains("XML error")) << log.Text();
  ClearFailureCause();

  // A user file of that shape is left out, as any unreadable one.
  const std::string user = scratch.Write("user.xml", "<MRL><user>" + deep);
  // The settings object whose load has just failed is used again, with a good main document
  // written over the deep one under the same name. The log capture is still the one from above, so
  // the check below covers both loads.
  settings.Load(scratch.WriteSigned("Scene.xml", Document("")), "", user);
  EXPECT_TRUE(settings.camera.empty());
  EXPECT_FALSE(log.Contains("XML error")) << log.Text();
}

// Each text is compared whole, from the outermost section line down to the value. The lines around
// an error depend on the document it came from: a bad fullscreen word in the main document is
// placed in the window section, the same word in a runtime document has no section line. Video
// capture errors name either the configuration file or the runtime configuration file.
TEST(LiteConfiguration, NestedErrorTexts) {
  struct Case {
    const char* main;
    const char* commandBody;
    const char* text;
  };
  // The cases for pixel and shadow carry a valid filtering word, since a rendering section without
  // one fails the load by itself. The records for position and orientation each leave out at least
  // one component, which is an error and not a zero.
  const Case cases[] = {
      {"<rendering><filtering>BILINEAR</filtering><shadow><technique>STENCIL</technique></shadow>"
       "</rendering>", "",
       "Configuration Error:\nError in rendering conf section:\nError in shadow technique conf "
       "field:\n\tValue \"STENCIL\" isn't defined."},
      {"<rendering><mirror>true</mirror></rendering>", "",
       "Configuration Error:\nError in rendering conf section:\nError in texture filtering conf "
       "field:\n\tValue \"\" isn't defined."},
      {"<rendering><filtering>linear</filtering></rendering>", "",
       "Configuration Error:\nError in rendering conf section:\nError in texture filtering conf "
       "field:\n\tValue \"linear\" isn't defined."},
      {"<rendering><filtering>NONE</filtering><pixel>yuv</pixel></rendering>", "",
       "Configuration Error:\nError in rendering conf section:\nError in pixel format conf "
       "field:\n\tValue \"YUV\" isn't defined."},
      {"", "<runtime><render_FPS>3</render_FPS></runtime>",
       "Configuration Error:\nError in runtime conf section:\nNo conf field called runtime_mode is "
       "defined."},
      {"", "<runtime><runtime_mode>normal</runtime_mode></runtime>",
       "Configuration Error:\nError in runtime conf section:\nError to retrieve a value from a "
       "string."},
      {"", "<runtime><runtime_mode>NORMAL</runtime_mode>"
           "<thread_priority_main>THREAD_PRIORITY_BELOW_NORMAL</thread_priority_main></runtime>",
       "Configuration Error:\nError in runtime conf section:\nError to retrieve a value from a "
       "string."},
      {"", "<runtime><runtime_mode>NORMAL</runtime_mode>"
           "<thread_priority_videocapture>THREAD_PRIORITY_HIGHEST</thread_priority_videocapture>"
           "</runtime>",
       "Configuration Error:\nError to retrieve a value from a string."},
      {"", "<runtime><runtime_mode>NORMAL</runtime_mode><camera_auto_selection>yes"
           "</camera_auto_selection></runtime>",
       "Configuration Error:\nError in runtime conf section:\n\tValue \"YES\" isn't valid."},
      {"<videocap><video_capture_priority>4</video_capture_priority></videocap>", "",
       "Configuration Error:\nError in configuration file:\nError in video capture conf "
       "section:\nError to retrieve a value from a string."},
      {"", "<videocap><video_capture_deprecated>1</video_capture_deprecated></videocap>",
       "Configuration Error:\nError in runtime configuration file:\nError in video capture conf "
       "section:\n\tValue \"1\" isn't valid."},
      {"", "<window><fullscreen>MAYBE</fullscreen></window>",
       "Configuration Error:\nError to retrieve a value from a string."},
      {"<window><fullscreen>MAYBE</fullscreen></window>", "",
       "Configuration Error:\nError in window conf section:\nError to retrieve a value from a "
       "string."},
      {"<graphics><lights><light><position><x>1</x><y>2</y></position></light></lights>"
       "</graphics>", "",
       "Configuration Error:\nError in graphics conf section:\nError in the construction of a "
       "light object:\nException in \"position\" conf field."},
      {"<graphics><decors><decor><orientation><yaw>1</yaw></orientation></decor></decors>"
       "</graphics>", "",
       "Configuration Error:\nError in graphics conf section:\nError in the construction of a "
       "decors object:\nException in \"orientation\" conf field."},
      {"<graphics><objects><object><character><DefaultRUDOri><yaw>1</yaw></DefaultRUDOri>"
       "</character></object></objects></graphics>", "",
       "Configuration Error:\nError in graphics conf section:\nError in the construction of a "
       "scene object:\nException in \"orientation\" conf field."},
      {"<graphics><objects><object><character><animations><animation><rate>2</rate></animation>"
       "</animations></character></object></objects></graphics>", "",
       "Configuration Error:\nError in graphics conf section:\nError in the construction of a "
       "scene object:\nError in reading the \"name\" field of \"animations\" section"},
      {"<RUD><centimeters>si</centimeters></RUD>", "",
       "Configuration Error:\nError in RUD conf section:\n\tValue \"SI\" isn't valid."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LoadFailure(c.main, *c.commandBody ? "runtime.xml" : "", c.commandBody), c.text)
        << c.main << c.commandBody;
}

// Lights and objects each come as a sparse record and a fuller one, so that the defaults and the
// given values are checked side by side, along with the order of the records, which follows the
// document.
TEST(LiteConfiguration, GraphicsRecords) {
  Loaded loaded;
  loaded.Load(
      "<graphics><lights>"
      "<light><type>ambient</type></light>"
      "<light><type>spot</type><range><umbra>10</umbra></range><diffuse><r>0.5</r><g>0.25</g>"
      "<b>0</b></diffuse><shadow>TRUE</shadow></light></lights>"
      "<decors><decor><orientation><yaw>90</yaw><pitch>0</pitch><roll>0</roll></orientation>"
      "<scene>d.scene</scene></decor></decors>"
      "<objects><object><name>bare</name><target>4</target></object>"
      "<object><name>full</name><character><scale><x>2</x><y>2</y><z>2</z></scale>"
      "<animations><animation><name>walk</name><rate>3</rate><keyboardkey>w</keyboardkey>"
      "<persistent>true</persistent><name_cutoff>stop</name_cutoff></animation>"
      "<animation><name>idle</name><default>false</default></animation></animations>"
      "</character></object></objects></graphics>");
  const LiteConfiguration& s = loaded.settings;
  ASSERT_EQ(s.lights.size(), 2u);
  EXPECT_EQ(s.lights[0].type, 0);
  EXPECT_EQ(s.lights[1].type, 2);
  EXPECT_EQ(s.lights[1].umbra, 10);
  // The range element gives only the umbra, so the penumbra keeps its default of 40.
  EXPECT_EQ(s.lights[1].penumbra, 40);
  EXPECT_FLOAT_EQ(s.lights[1].diffuse.g, 0.25f);
  // The colour has no alpha element; a missing alpha is 1, fully opaque.
  EXPECT_EQ(s.lights[1].diffuse.a, 1.0f);
  EXPECT_TRUE(s.lights[1].shadow);

  ASSERT_EQ(s.decors.size(), 1u);
  const LiteConfiguration::Orientation& q = s.decors[0].orientation;
  // A yaw of 90 degrees becomes a quaternion of half that angle: cos 45 = 0.7071 in w and sin 45 =
  // 0.7071 in z, with a negative sign. Yaw thus turns about the z axis, in the negative direction.
  EXPECT_NEAR(q.w, 0.7071, 1e-4);
  EXPECT_NEAR(q.x, 0, 1e-6);
  EXPECT_NEAR(q.y, 0, 1e-6);
  EXPECT_NEAR(q.z, -0.7071, 1e-4);
  EXPECT_EQ(s.decors[0].scene, "d.scene");

  ASSERT_EQ(s.objects.size(), 2u);
  const LiteConfiguration::Object& bare = s.objects[0];
  EXPECT_EQ(bare.target, 4);
  // The object has no character element, so there are no animations, and axis and scale below show
  // their defaults.
  EXPECT_FALSE(bare.hasAnimations);
  EXPECT_EQ(bare.axis.z, 1);
  EXPECT_EQ(bare.scale.x, 1);
  const LiteConfiguration::Object& full = s.objects[1];
  // No target was given; -1 stands for that, while the bare object has its own 4.
  EXPECT_EQ(full.target, -1);
  EXPECT_EQ(full.scale.y, 2);
  ASSERT_TRUE(full.hasAnimations);
  ASSERT_EQ(full.animations.size(), 2u);
  const LiteConfiguration::Animation& walk = full.animations[0];
  EXPECT_EQ(walk.key.name, "walk");
  EXPECT_EQ(walk.key.rate, 3);
  EXPECT_EQ(walk.key.keyboardKey, 'w');
  EXPECT_EQ(walk.key.persistent, 1);
  // The name_cutoff element alone creates the cutoff. Its other values are defaults of its own and
  // not copies of the animation's: rate 1 and not 3, key '0' and not 'w', not persistent although
  // walk is.
  ASSERT_TRUE(walk.hasCutoff);
  EXPECT_EQ(walk.cutoff.name, "stop");
  EXPECT_EQ(walk.cutoff.rate, 1);
  EXPECT_EQ(walk.cutoff.keyboardKey, '0');
  EXPECT_EQ(walk.cutoff.persistent, 0);
  EXPECT_FALSE(full.animations[1].isDefault);
  EXPECT_FALSE(full.animations[1].hasCutoff);
}

TEST(LiteConfiguration, MediaRenderingAndVideoSend) {
  Loaded loaded;
  loaded.Load(
      "<media><locations><location>one</location><location></location><location>three"
      "</location></locations></media>"
      "<rendering><filtering>Anisotropic</filtering><pixel>rgb24</pixel><near>0.5</near>"
      "<ambient><r>1</r><g>0</g><b>0</b><a>0.5</a></ambient>"
      "<viewport><mode>pixels</mode><width>320</width></viewport>"
      "<shadow><technique>modulative</technique><size>1024</size></shadow></rendering>"
      "<videosend><video_sender_directory>D:\\rec</video_sender_directory>"
      "<video_sender_trigger_key>rec</video_sender_trigger_key></videosend>");
  const LiteConfiguration& s = loaded.settings;
  // The list ends at the first empty location, so "three" after it is not read.
  EXPECT_EQ(s.locations, std::list<std::string>{"one"});
  // The word is given as "Anisotropic": filtering words are taken in any mix of capitals, as
  // "trilinear" and "BILINEAR" in other tests also show.
  EXPECT_EQ(s.filtering, 3);
  EXPECT_EQ(s.pixel, Ogre::PF_R8G8B8);
  EXPECT_EQ(s.near_distance, 0.5);
  EXPECT_FLOAT_EQ(s.ambient.a, 0.5f);
  EXPECT_TRUE(s.viewport_given);
  EXPECT_EQ(s.viewport_mode, "pixels");
  EXPECT_EQ(s.viewport_width, 320);
  // The viewport element gives only a width; the missing height stays at 1 even though the mode is
  // pixels.
  EXPECT_EQ(s.viewport_height, 1);
  EXPECT_TRUE(s.shadows_given);
  EXPECT_EQ(s.shadow_technique, Ogre::SHADOWTYPE_TEXTURE_MODULATIVE);
  EXPECT_EQ(s.shadow_size, 1024u);
  EXPECT_TRUE(s.videosend_given);
  // The document's D:\rec comes out with forward slashes and one added at the end, so that a file
  // name can be put straight after it.
  EXPECT_EQ(s.video_sender_directory, "D:/rec/");
  // Only the first character of "rec" counts as the key.
  EXPECT_EQ(s.video_sender_trigger_key, 'r');
}

// Unsigned fields read as a 32-bit strtoul does: past 32 bits they saturate.
TEST(LiteConfiguration, UnsignedFieldsReadAsThirtyTwoBitNumbers) {
  // A minus sign wraps around 2^32 as long as the digits fit 32 bits: -5 gives 4294967296 - 5 =
  // 4294967291, and -4294967295 gives 1, its leading blank being skipped. Digits that do not fit
  // give the largest value, with or without the sign, so -5000000000 does not wrap.
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {{"1024", 1024u},          {"4294967295", 4294967295u}, {"4294967296", 4294967295u},
               {"5000000000", 4294967295u}, {"-1", 4294967295u},     {"-5", 4294967291u},
               {"-5000000000", 4294967295u}, {" -4294967295", 1u}};
  for (const Case& c : cases) {
    Loaded loaded;
    // The filtering element is there only because a rendering section needs one to load.
    loaded.Load(std::string("<rendering><filtering>none</filtering><shadow><size>") + c.text +
                "</size></shadow></rendering>");
    EXPECT_EQ(loaded.settings.shadow_size, c.value) << c.text;
  }
}

TEST(LiteConfiguration, EmptyVideoSendTakesTheProgramAndDocumentsFolder) {
  Loaded loaded;
  loaded.Load("<videosend/>");
  const LiteConfiguration& s = loaded.settings;
  EXPECT_TRUE(s.videosend_given);
  // The length is tested first because size() - 4 on a shorter name would wrap around to a huge
  // position and make substr throw.
  EXPECT_EQ(s.video_sender_file.size() > 4 ? s.video_sender_file.substr(s.video_sender_file.size() - 4) : "", ".mov");
  EXPECT_NE(s.video_sender_file, ".mov");
  const std::string suffix = "/MiradorLounge/";
  // Ends the test when the directory is too short, since the subtraction in the next check would
  // otherwise wrap around. Only the end of the path is compared, as the part before it depends on
  // the machine.
  ASSERT_GT(s.video_sender_directory.size(), suffix.size());
  EXPECT_EQ(s.video_sender_directory.substr(s.video_sender_directory.size() - suffix.size()), suffix);
}

TEST(LiteConfiguration, UserFileRoundTrip) {
  vuConfigScratch scratch;
  LiteConfiguration first;
  first.camera = "USB Camera #2";
  const std::string user = scratch.Path("user.xml");
  first.SaveUserFile(user);
  // Compared byte for byte, so a change of indentation, of the declaration or of the line ends in
  // the written file fails here.
  EXPECT_EQ(vuReadFile(user),
            "<?xml version=\"1.0\" standalone=\"yes\" ?>\n<MRL>\n    <user>\n"
            "        <camera>USB Camera #2</camera>\n    </user>\n</MRL>\n");

  LiteConfiguration second;
  second.Load(scratch.WriteSigned("Scene.xml", Document("")), "", user);
  EXPECT_EQ(second.camera, "USB Camera #2");

  // A document cut short, an empty file and one with another root element: each is passed over
  // without failing the load and leaves the camera empty. They are written directly because Loaded
  // takes an empty user text as no user document at all.
  for (const char* broken : {"<MRL><user><camera>x</user>", "", "<other/>"}) {
    LiteConfiguration third;
    third.Load(scratch.WriteSigned("Scene.xml", Document("")), "", scratch.Write("bad.xml", broken));
    EXPECT_TRUE(third.camera.empty()) << broken;
  }
}

// A failed write of user.xml is not reported: no log record, only one line
// on standard error naming the path.
TEST(LiteConfiguration, AFailedUserFileWriteIsNotLogged) {
  vuConfigScratch scratch;
  // The folders on the way do not exist and saving does not create them, so the write is bound to
  // fail.
  const std::string path = scratch.Path("no/such/folder/user.xml");
  vuConsoleCapture console;
  vuLogCapture log;
  LiteConfiguration settings;
  EXPECT_NO_THROW(settings.SaveUserFile(path));
  EXPECT_FALSE(log.Contains("user.xml")) << log.Text();
  const std::string errors = console.Error();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("user.xml could not be written to " + path), std::string::npos) << errors;
}

TEST(LiteConfiguration, RunModeNames) {
  std::string name;
  // 6 is the highest code with a name. The codes just outside the range, 7 and -1, must replace
  // the text left by the call before with UNKNOWN.
  RunModeName(6, name);
  EXPECT_EQ(name, "TREE_GENERATOR");
  RunModeName(7, name);
  EXPECT_EQ(name, "UNKNOWN");
  RunModeName(-1, name);
  EXPECT_EQ(name, "UNKNOWN");
  // The starting value is no mode's code, so the 5 below must come from the call. The second
  // lookup fails on its small letters and must leave that 5 alone.
  int32_t code = -5;
  EXPECT_TRUE(RunModeFromName("VIDEOSAVER", code));
  EXPECT_EQ(code, 5);
  EXPECT_FALSE(RunModeFromName("videosaver", code));
  EXPECT_EQ(code, 5);
}

}  // namespace
