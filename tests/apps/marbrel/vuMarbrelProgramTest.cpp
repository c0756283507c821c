// The marbrel program on the bundled sample, as a user runs it: started on
// the sample's start directory with the sample movie as its camera, its
// window read back from the X server and compared with the movie's own
// pictures and ground-truth poses, then ended with Escape.

#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/apps/lounge/vuSampleProgramRun.h"
#include "tests/apps/lounge/vuStartupReportLines.h"
#include "tools/sequences/vuSequenceFiles.h"

namespace {

using namespace vuSampleRun;

const std::string kSamples = VU_MARBREL_SAMPLES_DIR;

class MarbrelProgramTest : public vuSampleProgramTest {
 protected:
  explicit MarbrelProgramTest(std::vector<std::string> extraFolders = {})
      : vuSampleProgramTest(VU_MARBREL_PROGRAM, "marbrel", kSamples, std::move(extraFolders)) {}
};

// The whole run: the video shows upright in its colours, Escape ends the
// program with code 0, and the output folder holds the session's files.
TEST_F(MarbrelProgramTest, ShowsTheSampleMovieAndEndsOnEscape) {
  MoviePictures movie;
  ASSERT_TRUE(movie.Load(kSamples + "/planar_target/sequence.mp4"));
  Start();
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;

  // The movie replaces the waiting scene once tracking starts; a starved or
  // sanitized machine can take as long as the card takes to be found below.
  const auto shown = std::chrono::steady_clock::now() + ObjectOnTheCardWait();
  double error = 0;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vuWindowPicture picture(window);
    ASSERT_TRUE(picture.Valid());
    ASSERT_EQ(picture.Width(), kWindowWidth);
    MatchFrame(picture, movie, &error);
  } while (error >= 24 && std::chrono::steady_clock::now() < shown);
  EXPECT_LT(error, 24) << "the window shows the movie";

  vuFakeInput input(window);
  ASSERT_TRUE(input.Valid());
  input.Key(XK_Escape);
  EXPECT_EQ(WaitForExit(), 0);

  const std::string session = ReadOutput("LoungeLog.txt");
  EXPECT_EQ(session.rfind("===== MiradorLounge application log file =====\n"
                          "Version      : 6146 (Uniform 6146) 2009/01/29 15:36:19 Regular\n"
                          "Runtime Mode : NORMAL\n",
                          0),
            0u)
      << session;
  EXPECT_NE(session.find("CAMERA : Virtual camera (sequence.mp4)\n"), std::string::npos);
  EXPECT_NE(session.find("===== end of file =====\n"), std::string::npos);
  EXPECT_NE(ReadOutput("user.xml").find("<camera>Virtual camera (sequence.mp4)</camera>"),
            std::string::npos);
  EXPECT_FALSE(ReadOutput("Ogre.txt").empty());
  vuTest::ExpectTheEngineStartupReport(ReadOutput("warnings.txt"));
}

// Broken start directories: each ends the start with exit code 1, its cause
// on one line of standard error (the file and what is wrong with it), and
// few boxes; a failing tracking load shows its two boxes at each of its six
// tries, then the failure's.
// Each case runs in a home and sample copy of its own, two side by side.
TEST_F(MarbrelProgramTest, BrokenStartDirectoriesNameTheirCause) {
  const std::string sceneText = ReadText(kSamples + "/marbrel/Scene.xml");
  struct Case {
    const char* what;
    std::function<void(const std::string& samples)> breakIt;
    std::vector<std::string> causes;  ///< each in the standard-error line
    int maxBoxes;
    std::vector<std::string> arguments = {};
    int errorLines = 1;  ///< lines on standard error
  };
  auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
  constexpr int kEveryTry = 6 * 2 + 1;
  const Case cases[] = {
      {"one changed byte in Scene.xml",
       [&](const std::string& samples) {
         std::string text = sceneText;
         text[text.find("<scenario>") + 1] = 'S';
         write(samples + "marbrel/Scene.xml", text);
       },
       {"marbrel/Scene.xml: it or a file it lists changed since it was signed",
        "sign it again: marbrel_sign_config ", "Scene.xml calibration.xml media/card.xml"},
       1},
      {"a missing media file",
       [&](const std::string& samples) { std::filesystem::remove(samples + "marbrel/media/spinner.mesh"); },
       {"Scene.xml: the file it lists, ", "media/spinner.mesh, is missing"}, 1},
      {"an empty Scene.xml",
       [&](const std::string& samples) { std::ofstream(samples + "marbrel/Scene.xml").flush(); },
       {"marbrel/Scene.xml: the file is empty"}, 1},
      {"a garbage tracking configuration",
       [&](const std::string& samples) { write(samples + "planar_target/tracker.xml", "garbage <<<"); },
       {"marbrel: ", "planar_target/tracker.xml: it is not XML (its text does not start with '<')"},
       kEveryTry},
      {"a tracking configuration nested too deeply",
       [&](const std::string& samples) {
         std::string deep;
         for (int i = 0; i < 600; ++i) deep += "<a>";
         write(samples + "planar_target/tracker.xml", deep);
       },
       {"marbrel: XML error in ", "planar_target/tracker.xml : elements nested deeper than 512 levels"}, kEveryTry},
      {"no tracking configuration",
       [&](const std::string& samples) { std::filesystem::remove(samples + "planar_target/tracker.xml"); },
       {"planar_target/tracker.xml: no such file"}, kEveryTry},
      {"a missing keyframe image",
       [&](const std::string& samples) { std::filesystem::remove(samples + "planar_target/keyframe_0.jpg"); },
       {"planar_target/keyframe_0.jpg: the keyframe image does not exist"}, kEveryTry},
      {"a movie that does not exist",
       [&](const std::string& samples) {
         m_environment.push_back({"VU_VIRTUAL_CAMERA", samples + "missing.mp4"});
       },
       // No camera at all: the missing file, then the failure's line.
       {"missing.mp4 does not exist (VU_VIRTUAL_CAMERA names it as the camera).",
        "No Camera recognized."},
       2, {}, 2},
      {"a movie that is not one",
       [&](const std::string& samples) {
         write(samples + "broken.mp4", ReadText(samples + "planar_target/sequence.mp4").substr(0, 3000));
         m_environment.push_back({"VU_VIRTUAL_CAMERA", samples + "broken.mp4"});
       },
       {"broken.mp4: Invalid data"}, 3},
      // The cause alone: the splash that cannot open says nothing more.
      {"no display", [&](const std::string&) { m_unset = {"DISPLAY", "WAYLAND_DISPLAY"}; },
       {"marbrel: no display (DISPLAY is not set)\n"}, 1, {}, 1},
  };
  ExpectBrokenStarts(
      cases,
      [](const Case& c, const std::string& samples, std::vector<std::string>& arguments) {
        c.breakIt(samples);
        arguments = c.arguments;
        return true;
      },
      [&](const Case& c, const std::string& home, const std::string& errors) {
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.errorLines) << c.what << ":\n" << errors;
        const std::string log = ReadText(home + "Vostrel/marbrel/warnings.txt");
        int boxes = 0;
        for (size_t at = log.find("message box ["); at != std::string::npos; at = log.find("message box [", at + 1))
          ++boxes;
        EXPECT_GE(boxes, 1) << c.what;
        EXPECT_LE(boxes, c.maxBoxes) << c.what << ":\n" << log;
        if (c.maxBoxes == kEveryTry) {
          EXPECT_EQ(boxes, kEveryTry) << c.what;
        }
      });
}

// The runtime document and what it sets, in a suite of its own (each case
// starts the program).
class MarbrelRuntimeDocumentTest : public MarbrelProgramTest {};

// A runtime document that is missing, empty, does not parse or has no MRL
// element is left out: the start goes on as without it, with one warning
// line on standard error naming the file and what is wrong.
TEST_F(MarbrelRuntimeDocumentTest, UnusableRuntimeDocumentsAreLeftOutWithAWarning) {
  ExpectRuntimeDocumentLeftOut("missing.xml", nullptr, "missing.xml: no such file");
  ExpectRuntimeDocumentLeftOut("empty.xml", "", "empty.xml: the file is empty");
  ExpectRuntimeDocumentLeftOut("bad.xml", "<MRL>\n<runtime>\n", "XML error in bad.xml line 3");
  ExpectRuntimeDocumentLeftOut("other.xml", "<runtime/>\n", "other.xml: it has no MRL element");
  ExpectRuntimeDocumentLeftOut("Scene.xml", nullptr,
                               "Scene.xml: it is a signed scene configuration (a signature line "
                               "before its XML), not a runtime document");
  ExpectRuntimeDocumentLeftOut("notes.txt", "runtime_mode NORMAL\n",
                               "notes.txt: it is not XML (its text does not start with '<')");
}

// A run mode the program does not know ends the start; the cause names the
// field, the text and the run modes.
TEST_F(MarbrelRuntimeDocumentTest, AnUnknownRunModeNamesTheAcceptedModes) {
  std::ofstream(m_samples + "marbrel/mode.xml")
      << "<MRL><runtime><runtime_mode>Normal</runtime_mode></runtime></MRL>\n";
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start({"mode.xml"});
  EXPECT_EQ(WaitForExit(), 1);
  EXPECT_EQ(ProgramErrors(m_stderrFile),
            "marbrel: mode.xml: runtime_mode in <runtime> is not a run mode ('Normal'); the run "
            "modes are NORMAL, VIDEOCAPTURE, FORCED_3D, VIDEOCAPTURE_AND_FORCED_3D, RUD_BENCHMARK, "
            "VIDEOSAVER or TREE_GENERATOR, in capitals\n");
}

// The rates read as every real does: an empty render_FPS prints its notice
// on standard output and keeps the default; a tracking_fps that is not a
// number is one warning on standard error with the rate it gives, and the
// start goes on.
TEST_F(MarbrelRuntimeDocumentTest, RatesReadAsRealsWithTheirNoticeAndWarning) {
  std::ofstream(m_samples + "marbrel/rates.xml")
      << "<MRL><runtime><runtime_mode>NORMAL</runtime_mode><render_FPS></render_FPS></runtime>"
         "<tracking><tracking_fps>fast</tracking_fps></tracking></MRL>\n";
  m_stdoutFile = m_scratch.Folder() + "stdout.txt";
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start({"rates.xml"});
  ASSERT_NE(WaitForWindow(), 0u) << "no window; exit status " << m_status << "\n"
                                 << ProgramErrors(m_stderrFile);
  kill(m_pid, SIGTERM);
  EXPECT_EQ(WaitForExit(), 0);
  m_pid = -1;
  EXPECT_NE(ReadText(m_stdoutFile).find("\tValue \"render_FPS\" isn't defined.\n"),
            std::string::npos)
      << ReadText(m_stdoutFile);
  EXPECT_EQ(ProgramErrors(m_stderrFile),
            "marbrel: rates.xml: tracking_fps in <tracking> is not a number ('fast'); 0 is used\n");
}

// New camera pictures wait for the frame the pacing allows. A frame sleeps
// only when more than 8 whole ms of its period are left, so frames may come
// up to 9 ms short of the period: at 100 a second a frame that costs more
// than a millisecond is not paced at all.
TEST_F(MarbrelRuntimeDocumentTest, DrawsPacedToTheRenderRate) {
  ExpectDrawsPacedToTheRenderRate(0.009, {15, 50, 100});
}

// Mistakes in the tracking configuration, in a suite of its own (each case
// starts the program).
class MarbrelTrackingConfigurationTest : public MarbrelProgramTest {};

// A value of the tracking configuration that does not read as its key's
// type: the start goes on with the value the binder gives it (a real reads
// as atof does: 0), and the mistake is one line of standard error naming the
// file, the element's line, the section and the key.
TEST_F(MarbrelTrackingConfigurationTest, AValueThatDoesNotReadIsWarnedOfAndTheStartGoesOn) {
  const std::string tracker = m_samples + "planar_target/tracker.xml";
  std::string text = ReadText(tracker);
  const size_t at = text.find("<PLANEWIDTH>");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find("</PLANEWIDTH>", at) - at, "<PLANEWIDTH>twenty");
  std::ofstream(tracker) << text;
  const long line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start();
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status << "\n" << ProgramErrors(m_stderrFile);
  vuFakeInput input(window);
  ASSERT_TRUE(input.Valid());
  input.Key(XK_Escape);
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_EQ(ProgramErrors(m_stderrFile),
            "marbrel: " + tracker + " line " + std::to_string(line) +
                ": PLANEWIDTH in <TARGET_TRACKING> is not a number ('twenty'); 0 is used\n");
  // Standard error's alone: the log keeps its own lines.
  EXPECT_EQ(ReadOutput("warnings.txt").find("PLANEWIDTH in <TARGET_TRACKING> is not a number"),
            std::string::npos);
}

// Ctrl-C and kill end the program as Escape does: exit code 0, the session
// log complete.
TEST_F(MarbrelProgramTest, InterruptAndTerminateEndTheProgramCleanly) {
  // A run that ends otherwise says why: a sanitizer's report or the display
  // lost on its standard error, a failure at the end of its log.
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  const auto why = [this] {
    const std::string log = ReadOutput("warnings.txt");
    return "\nstandard error:\n" + ProgramErrors(m_stderrFile) + "\nend of the log:\n" +
           log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  };
  for (const int signal : {SIGINT, SIGTERM}) {
    std::filesystem::remove(m_output + "LoungeLog.txt");
    std::filesystem::remove(m_output + "warnings.txt");
    Start();
    ASSERT_NE(WaitForWindow(), 0u) << "no window; exit status " << m_status << why();
    kill(m_pid, signal);
    EXPECT_EQ(WaitForExit(), 0) << "signal " << signal << why();
    EXPECT_NE(ReadOutput("LoungeLog.txt").find("===== end of file =====\n"), std::string::npos)
        << "signal " << signal;
  }
}

// A signal that comes as soon as the program takes signals, before its
// window and its logs exist, ends it as Escape does: code 0, the logs complete.
TEST_F(MarbrelProgramTest, ASignalAtTheStartEndsTheProgramCleanly) {
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  for (const int signal : {SIGINT, SIGTERM}) {
    std::filesystem::remove(m_output + "LoungeLog.txt");
    Start();
    const unsigned long long bit = 1ull << (signal - 1);
    unsigned long long caught = 0;
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(30);
    while (!(caught & bit) && std::chrono::steady_clock::now() < end) {
      std::istringstream status(ReadText("/proc/" + std::to_string(m_pid) + "/status"));
      for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(caught & bit) << "signal " << signal << " is never taken";
    kill(m_pid, signal);
    EXPECT_EQ(WaitForExit(), 0) << "signal " << signal << ProgramErrors(m_stderrFile);
    EXPECT_NE(ReadOutput("LoungeLog.txt").find("===== end of file =====\n"), std::string::npos)
        << "signal " << signal;
  }
}

// Ctrl-C during the first run's classifier training (seconds of work): the
// training runs to its end and keeps its cache, then the program ends as
// Escape ends it (code 0, the session log complete).
TEST_F(MarbrelProgramTest, InterruptDuringTheClassifierTrainingEndsAfterItWithItsCache) {
  namespace fs = std::filesystem;
  const fs::path target = m_samples + "planar_target";
  const auto caches = [&target] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(target))
      if (entry.path().extension() == ".classifier") found.push_back(entry.path().filename());
    return found;
  };
  for (const std::string& cache : caches()) fs::remove_all(target / cache);
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start();
  // The training is under way once the log says its views are drawn.
  int exitCode = -1;
  const double seconds = InterruptOnceOutputHolds("warnings.txt", "Generating Auto Initialization Views", exitCode);
  ASSERT_GE(seconds, 0) << "no training; exit status " << m_status << ProgramErrors(m_stderrFile);
  EXPECT_EQ(exitCode, 0) << ProgramErrors(m_stderrFile);
  const std::string log = ReadOutput("warnings.txt");
  EXPECT_EQ(log.find("training stopped"), std::string::npos) << log;
  // The load's outcome has no line of its own.
  EXPECT_EQ(log.find("tracker.xml\" loaded: "), std::string::npos) << log;
  EXPECT_EQ(log.find("tracker.xml\" not loaded: "), std::string::npos) << log;
  EXPECT_EQ(caches().size(), 1u) << "the finished training's cache";
  EXPECT_NE(ReadOutput("LoungeLog.txt").find("===== end of file =====\n"), std::string::npos);
  EXPECT_EQ(ProgramErrors(m_stderrFile), "");
}

// The tracked card carries the object: in several frames the slab covers the
// card's projected position (poses.txt of the frame shown) and the picture
// around it is the movie's.
// The frames drawn are logged only for the draw-rate tests; a target found
// or lost writes no line of the frame loop's own.
TEST_F(MarbrelProgramTest, TheObjectCoversTheTrackedCardAndNothingElse) {
  ExpectTheObjectOnTheCard(kSamples + "/planar_target/");
  const std::string log = ReadOutput("warnings.txt");
  EXPECT_EQ(log.find(" frames drawn in "), std::string::npos);
  EXPECT_EQ(log.find("Target 0 found"), std::string::npos);
}

// A 16:9 movie of the sequence tool (640 x 360, its calibration and tracking
// keyframe of that camera) in the 640 x 480 window with VU_KEEP_PICTURE_ASPECT=1:
// shown letterboxed, black bars above and below, and the object on the card,
// the projection matching the picture shown.
TEST_F(MarbrelProgramTest, WidePicturesAreLetterboxedWithTheObjectOnTheCard) {
  m_environment.push_back({"VU_KEEP_PICTURE_ASPECT", "1"});
  const std::string wide = std::string(VU_SEQUENCES_DIR) + "/wide/";
  const std::string target = m_samples + "planar_target/";
  for (const char* file : {"sequence.mp4", "keyframe_0.jpg", "poses.txt"})
    std::filesystem::copy_file(wide + file, target + file,
                               std::filesystem::copy_options::overwrite_existing);
  std::string error;
  vusSequenceTruth truth;
  ASSERT_TRUE(ReadSequenceTruth(target + "poses.txt", truth, error)) << error;
  ASSERT_EQ(truth.camera.width, 640);
  ASSERT_EQ(truth.camera.height, 360);
  std::ostringstream camera;
  camera.precision(12);
  camera << "<MAXX>" << truth.camera.width << "</MAXX><MAXY>" << truth.camera.height
         << "</MAXY><FX>" << truth.camera.fx << "</FX><FY>" << truth.camera.fy << "</FY><PX>"
         << truth.camera.cx << "</PX><PY>" << truth.camera.cy << "</PY>";
  // The keyframe's camera and the calibration become the wide camera's; the
  // keyframe's pose is the sequence's first, as the sample's is.
  std::string tracker = ReadText(target + "tracker.xml");
  const size_t from = tracker.find("<MAXX>"), to = tracker.find("<PY>");
  ASSERT_NE(to, std::string::npos);
  tracker.replace(from, tracker.find("</PY>", to) + 5 - from, camera.str());
  std::ofstream(target + "tracker.xml") << tracker;
  std::ofstream(m_samples + "marbrel/calibration.xml")
      << "<?xml version=\"1.0\" ?>\n<VU><CAMERABASE>" << camera.str() << "</CAMERABASE></VU>\n";
  ASSERT_TRUE(vuSignConfigurationAgain(m_samples + "marbrel/Scene.xml", &error)) << error;

  ExpectTheObjectOnTheCard(target, [](const vuWindowPicture& picture) {
    // The bars: 60 rows above and below the picture, black.
    for (int x : {5, 320, 634})
      for (int y : {2, 57, 422, 477})
        if (!vuNear(picture.At(x, y), 0, 0, 0, 8)) return false;
    return true;
  });
}

// Texture shadows with their debug view (the shadow texture on a quad): the
// frame loop draws the movie with them for several frames, and the program
// ends on a signal as ever. (The shadow texture, made while the waiting
// render's window held OGRE's GL context, drew through that window's context
// once the window was gone: a crash at the first frames of the frame loop.)
TEST_F(MarbrelProgramTest, TextureShadowsWithTheirDebugViewDrawAndEndCleanly) {
  const std::string scenePath = m_samples + "marbrel/Scene.xml";
  std::string scene = ReadText(scenePath);
  struct Edit {
    const char* after;
    const char* added;
  };
  const Edit edits[] = {
      {"</viewport>",
       "<shadow><technique>MODULATIVE</technique><size>1024</size><debug>TRUE</debug>"
       "<color><r>0.3</r><g>0.3</g><b>0.3</b></color></shadow>"},
      {"<look><x>0</x><y>-1</y><z>-1</z></look>", "<shadow>TRUE</shadow>"},
      {"<character>", "<shadow>TRUE</shadow>"}};
  for (const Edit& edit : edits) {
    const size_t at = scene.find(edit.after);
    ASSERT_NE(at, std::string::npos) << edit.after;
    scene.insert(at + std::strlen(edit.after), edit.added);
  }
  std::ofstream(scenePath) << scene;
  std::string error;
  ASSERT_TRUE(vuSignConfigurationAgain(scenePath, &error)) << error;

  MoviePictures movie;
  ASSERT_TRUE(movie.Load(kSamples + "/planar_target/sequence.mp4"));
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start();
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status << ProgramErrors(m_stderrFile);
  // Several pictures of the movie drawn with the shadows; the window is read
  // only while the program runs (a window gone is an X error here).
  const auto end = std::chrono::steady_clock::now() + ObjectOnTheCardWait();
  size_t shown = movie.frames.size();
  int drawn = 0;
  while (drawn < 5 && Running() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double frameError = 0;
    const size_t now = MatchFrame(vuWindowPicture(window), movie, &frameError);
    if (frameError < 24 && now != shown) {
      shown = now;
      ++drawn;
    }
  }
  EXPECT_GE(drawn, 5) << "exit status " << m_status << ProgramErrors(m_stderrFile);
  ASSERT_TRUE(Running()) << "exit status " << m_status << ProgramErrors(m_stderrFile);
  kill(m_pid, SIGTERM);
  EXPECT_EQ(WaitForExit(), 0) << ProgramErrors(m_stderrFile);
  EXPECT_EQ(ProgramErrors(m_stderrFile), "");
}

// The shadow sample (samples/marbrel_shadows): marbrel started in it.
class MarbrelShadowSampleTest : public MarbrelProgramTest {
 protected:
  MarbrelShadowSampleTest() : MarbrelProgramTest({"marbrel_shadows"}) { m_startFolder = "marbrel_shadows"; }
};

// The sample's object, in the card's frame (x across, y along its height, z
// towards the camera; the object scene's (x, y, z) is the card's (x, -z, y)):
// the slab's top at z = 1, a pyramid standing on it (base 0 to 6 across,
// -3 to 3 along, apex 4 above the slab at x = 3) and a spot lamp at x = 12,
// 8 above the card. The pyramid's shadow on the slab is the outline of its
// base and its apex's shadow, the point where the line from the lamp through
// the apex meets the slab's top.
struct ShadowSampleGeometry {
  static constexpr double kTop = 1;
  const cv::Point3d lamp{12, 0, 8};
  const std::array<cv::Point3d, 5> pyramid{{{0, -3, kTop}, {6, -3, kTop}, {6, 3, kTop}, {0, 3, kTop}, {3, 0, kTop + 4}}};

  /// The apex's shadow on the slab's top.
  cv::Point2d ApexShadow() const {
    const cv::Point3d& apex = pyramid[4];
    const double t = (lamp.z - kTop) / (lamp.z - apex.z);
    return {lamp.x + t * (apex.x - lamp.x), lamp.y + t * (apex.y - lamp.y)};
  }
  /// Signed distance (card units) of slab point p from the shadow's outline:
  /// positive inside.
  double InShadow(const cv::Point2d& p) const {
    std::vector<cv::Point2f> outline;
    const std::vector<cv::Point2f> points = {{0, -3}, {6, -3}, {6, 3}, {0, 3}, cv::Point2f(ApexShadow())};
    cv::convexHull(points, outline);
    return cv::pointPolygonTest(outline, cv::Point2f(p), true);
  }
};

// The pyramid's shadow lies on the slab where the lamp throws it: in eight
// pictures, slab points at least 0.7 card units inside the shadow's outline
// (computed above from the scene's geometry, placed in the picture by the
// card's true pose in poses.txt) are the slab's colour darkened to at most
// half, and slab points outside it, some of them beside the shadow's edges,
// keep the slab's glow; points the pyramid may hide are left out. The slab
// covers the card and the movie shows beyond it, as in the plain sample.
TEST_F(MarbrelShadowSampleTest, ThePyramidsShadowFallsOnTheSlabWhereTheLampThrowsIt) {
  const ShadowSampleGeometry geometry;
  const cv::Point2d apex = geometry.ApexShadow();
  ASSERT_NEAR(apex.x, -9, 1e-9);
  ASSERT_NEAR(apex.y, 0, 1e-9);
  // Slab points (card x, y): in the shadow's tail, and lit ones beside it,
  // beyond its tip's side of the pyramid and on the lamp's side.
  const std::vector<cv::Point2d> shaded = {{-6.5, 0}, {-5, 0}, {-3.5, -0.6}, {-3.5, 0.6}, {-2, 0}};
  const std::vector<cv::Point2d> lit = {{-6, -2.6}, {-6, 2.6}, {-3, -3.8}, {-3, 3.8},
                                        {-8.5, -5}, {8.5, -5}, {8.5, 5},   {8.5, 0}};
  for (const cv::Point2d& p : shaded) ASSERT_GT(geometry.InShadow(p), 0.7) << p;
  for (const cv::Point2d& p : lit) ASSERT_LT(geometry.InShadow(p), -0.7) << p;

  const std::string folder = m_samples + "planar_target/";
  MoviePictures movie;
  ASSERT_TRUE(movie.Load(folder + "sequence.mp4"));
  const std::vector<std::vector<double>> corners = ReadCorners(folder + "poses.txt");
  CardPoses poses;
  ASSERT_TRUE(poses.Load(folder + "poses.txt"));
  ASSERT_EQ(corners.size(), movie.frames.size());
  std::string reason;
  ASSERT_TRUE(HoldPicturesForTheTracker(m_samples + "marbrel_shadows/Scene.xml", &reason)) << reason;
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start();
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status << ProgramErrors(m_stderrFile);
  std::vector<std::string> faults;
  ASSERT_TRUE(WaitForTheObjectOnTheCard(window, movie, corners, &faults))
      << ::testing::PrintToString(faults) << ProgramErrors(m_stderrFile);

  const Placement placement(movie);
  const size_t n = corners.size();
  constexpr int kPictures = 8;
  int judged = 0, retakes = vuTest::kSanitizerSlowdown > 1.0 ? 6 : 2;
  for (int shot = 0; judged < kPictures && shot < 40;
       ++shot, std::this_thread::sleep_for(std::chrono::milliseconds(400))) {
    vuWindowPicture picture(window);
    ASSERT_TRUE(picture.Valid());
    double error = 0;
    const size_t k = MatchFrame(picture, movie, &error, &corners);
    ASSERT_LT(error, 24);
    if (NearTheRestart(k, n)) continue;
    // The pose drawn: the picture's frame's or, a loaded tracker behind, one
    // of the few frames before it, as the card's probes tell.
    size_t card = n;
    for (size_t back = 0; back <= static_cast<size_t>(kTrackingFrames) + 3 && card == n; ++back) {
      std::vector<std::string> missed;
      ProbeCardAt(picture, movie, corners[(k + n - back) % n], k, &missed);
      if (missed.empty()) card = (k + n - back) % n;
    }
    faults.clear();
    if (card == n) {
      ProbeCard(picture, movie, corners, k, &faults);
    } else {
      // Where the pyramid may stand in the picture: the outline of its five
      // corners, grown by 4 movie pixels.
      std::vector<cv::Point2f> corners2d, hidden;
      for (const cv::Point3d& v : geometry.pyramid) corners2d.emplace_back(poses.Project(card, v));
      cv::convexHull(corners2d, hidden);
      auto probe = [&](const cv::Point2d& p, bool* used) {
        const cv::Point2d at = poses.Project(card, {p.x, p.y, ShadowSampleGeometry::kTop});
        *used = cv::pointPolygonTest(hidden, cv::Point2f(at), true) < -4;
        return placement.At(picture, at.x, at.y);
      };
      double glow = 0;
      int lits = 0, shadeds = 0;
      for (const cv::Point2d& p : lit) {
        bool used = false;
        const vuRgb c = probe(p, &used);
        if (!used) continue;
        ++lits;
        glow += std::max(c.r, c.b);
        // The glowing slab, about (255, 66, 255).
        if (!(c.r > 200 && c.b > 200 && c.g < 130))
          faults.push_back("frame " + std::to_string(k) + ": lit slab point " +
                           ::testing::PrintToString(p) + " drawn " + std::to_string(c.r) + " " +
                           std::to_string(c.g) + " " + std::to_string(c.b));
      }
      glow /= std::max(lits, 1);
      for (const cv::Point2d& p : shaded) {
        bool used = false;
        const vuRgb c = probe(p, &used);
        if (!used) continue;
        ++shadeds;
        // The slab's colour at the shadow's 0.3, about (77, 20, 77): darker
        // than half the glow, still the slab's hue.
        if (!(std::max(c.r, c.b) < 0.5 * glow && c.r > c.g && c.b > c.g))
          faults.push_back("frame " + std::to_string(k) + ": shadowed slab point " +
                           ::testing::PrintToString(p) + " drawn " + std::to_string(c.r) + " " +
                           std::to_string(c.g) + " " + std::to_string(c.b) + " (the glow " +
                           std::to_string(glow) + ")");
      }
      std::printf("frame %zu (pose of frame %zu): %d lit and %d shadowed points probed\n", k, card,
                  lits, shadeds);
      if (lits < 4 || shadeds < 2)
        faults.push_back("frame " + std::to_string(k) + ": too few points left to probe");
    }
    if (!faults.empty() && retakes > 0) {
      --retakes;
      std::printf("frame %zu: %s; taken again\n", k, faults.front().c_str());
      continue;
    }
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    if (!faults.empty()) KeepFaultPicture(picture, k);
    ++judged;
  }
  EXPECT_EQ(judged, kPictures) << "pictures judged";
  ASSERT_TRUE(Running()) << "exit status " << m_status << ProgramErrors(m_stderrFile);
  kill(m_pid, SIGTERM);
  EXPECT_EQ(WaitForExit(), 0) << ProgramErrors(m_stderrFile);
  EXPECT_EQ(ProgramErrors(m_stderrFile), "");
}

// Threads that keep processors busy until stopped (or destroyed).
class vuBusyProcessors {
 public:
  explicit vuBusyProcessors(int threads) {
    for (int i = 0; i < threads; ++i)
      m_threads.emplace_back([this] {
        volatile uint64_t spin = 0;
        while (m_busy.load(std::memory_order_relaxed)) spin = spin + 1;
      });
  }
  ~vuBusyProcessors() { Stop(); }
  void Stop() {
    m_busy = false;
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
  }

 private:
  std::atomic<bool> m_busy{true};
  std::vector<std::thread> m_threads;
};

// With the tracking configuration's network output on, the running program
// sends the card's pose packets to 127.0.0.1: from the tracking thread with
// each frame (SendUDP), or from the timed output thread every MS
// milliseconds, each with the newest frame's time and its pose.
TEST_F(MarbrelProgramTest, NetworkOutputSendsPosePacketsToLoopback) {
  struct Case {
    const char* keys;  ///< inside NETWORK
    bool everyPacketANewFrame;
    bool loaded;  ///< two threads of this process keep processors busy meanwhile
  };
  // The frames' own packets under load: the capture's stamps then jitter most.
  const Case cases[] = {
      {"<SENDUDP>true</SENDUDP>", true, true},
      {"<USETHREADMILLISECONDS>true</USETHREADMILLISECONDS><MS>20</MS>", false, false},
  };
  std::ifstream in(kSamples + "/planar_target/tracker.xml");
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keys << (c.loaded ? " under load" : ""));
    vuBusyProcessors load(c.loaded ? 2 : 0);
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
    timeval wait{0, 200000};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    std::string tracker = original;
    const size_t at = tracker.find("<MULTI_TARGET>");
    ASSERT_NE(at, std::string::npos);
    tracker.insert(at, std::string("<NETWORK>") + c.keys +
                           "<LOCALPORT>0</LOCALPORT><HOST1>127.0.0.1</HOST1><PORT1>" +
                           std::to_string(ntohs(address.sin_port)) + "</PORT1></NETWORK>\n");
    std::ofstream(m_samples + "planar_target/tracker.xml") << tracker;

    Start();
    ASSERT_NE(WaitForWindow(), 0u) << "no window; exit status " << m_status;
    int packets = 0, tracked = 0, frames = 0;
    double previous = 0;
    // The card is found and tracked within 8 s, longer under a sanitizer or load.
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(8);
    // The timed thread may send several packets of one slow (sanitized) frame.
    while (std::chrono::steady_clock::now() < end && (tracked < 10 || frames < 2)) {
      uint8_t packet[2048];
      const ssize_t size = recv(receiver, packet, sizeof packet, 0);
      if (size != 160) continue;
      ++packets;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(packet) + 96, 4), "Card");
      float status = 0;
      std::memcpy(&status, packet + 56, sizeof status);
      // The time of the frame the pose was computed on (microsecond ticks of
      // the program's clock): as a double, a float and the ticks' low 32 bits;
      // taken before the packet was built (float at 44), each packet's that
      // of the frame before or (the timed thread between frames) the same.
      double frame = 0;
      float single = 0, built = 0;
      uint32_t ticks = 0;
      std::memcpy(&frame, packet + 136, sizeof frame);
      std::memcpy(&single, packet + 32, sizeof single);
      std::memcpy(&ticks, packet + 132, sizeof ticks);
      std::memcpy(&built, packet + 44, sizeof built);
      if (frame == 0.0) {
        // The timed thread runs before the first frame is tracked: no pose,
        // no frame yet.
        EXPECT_FALSE(c.everyPacketANewFrame);
        EXPECT_EQ(previous, 0.0) << "a packet without a frame after one with";
        EXPECT_NE(status, 1.0f);
        continue;
      }
      EXPECT_EQ(single, static_cast<float>(frame));
      EXPECT_EQ(ticks, static_cast<uint32_t>(std::llround(frame * 1e6)));
      EXPECT_LE(single, built) << "a frame stamped after its packet was built";
      // A recent frame; the timed thread repeats the newest one's time for as
      // long as the tracking thread stalls (seconds on a loaded machine).
      const float age = c.everyPacketANewFrame ? 2.0f : 10.0f;
      EXPECT_LT(built - single, vuTest::ScaledBound(age, vuTest::kSanitizerWaitFactor));
      if (c.everyPacketANewFrame)
        EXPECT_GT(frame, previous) << "a frame after the one before";
      else
        EXPECT_GE(frame, previous) << "the frame before or a later one";
      if (frame > previous) ++frames;
      if (status == 1.0f) ++tracked;
      previous = frame;
    }
    close(receiver);
    load.Stop();
    EXPECT_GT(packets, 0);
    EXPECT_GE(tracked, 10) << "poses of the tracked card";
    EXPECT_GT(frames, 1) << "packets of several frames";
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    // Each part of the destination address, logged at info level as it is read.
    const std::string log = ReadOutput("warnings.txt");
    EXPECT_NE(log.find("[info] 127_  [vuUDPSocket.cpp:"), std::string::npos) << log;
    EXPECT_NE(log.find("[info] 1_  [vuUDPSocket.cpp:"), std::string::npos) << log;
  }
}

// The benchmark run mode, shortened to 100 frames: the tracking thread stops
// by itself and the session log ends with each target's state words (the
// card tracked in some of them) and the tracking profiler's timers, then
// the end line once the program ends, with nothing between.
TEST_F(MarbrelProgramTest, BenchmarkRunEndsTheSessionLogWithItsDump) {
  constexpr int kFrames = 100;
  std::ofstream(m_samples + "marbrel/bench.xml")
      << "<MRL><runtime><runtime_mode>RUD_BENCHMARK</runtime_mode></runtime></MRL>\n";
  m_environment.push_back({"VU_BENCHMARK_FRAMES", std::to_string(kFrames)});
  Start({"bench.xml"});
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
  // The run ends by itself once its frames are tracked and dumped.
  EXPECT_EQ(WaitForExit(), 0);

  std::istringstream session(ReadOutput("LoungeLog.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(session, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Runtime Mode : RUD_BENCHMARK");
  const auto state = std::find(lines.begin(), lines.end(), "=========== RUD_STATE_0 =============");
  ASSERT_NE(state, lines.end()) << "no dump";
  ASSERT_GT(lines.end() - state, kFrames + 1);
  int tracked = 0;
  for (auto line = state + 1; line != state + 1 + kFrames; ++line) {
    int recognised = -1, trackedBit = -1, pointed = -1, identifier = -1;
    char rest = 0;
    ASSERT_EQ(std::sscanf(line->c_str(), "%d %d %d %d%c", &recognised, &trackedBit, &pointed,
                          &identifier, &rest),
              4)
        << *line;
    EXPECT_TRUE(recognised == 0 || recognised == 1) << *line;
    EXPECT_TRUE(trackedBit <= recognised && pointed <= trackedBit) << *line;
    tracked += trackedBit;
  }
  EXPECT_GT(tracked, 0) << "the card was never tracked";
  // The only target: its states, then the first timer of the profiler.
  EXPECT_EQ(state[kFrames + 1].rfind("=========== T_GlobalIdle =============", 0), 0u)
      << state[kFrames + 1];
  EXPECT_EQ(lines.back(), "===== end of file =====");
  EXPECT_LE(std::count(lines.begin(), lines.end(), "=========== T_KLTFeatureTracking ============="),
            1);
  // No line of the program's own around the dump: no header before it, no
  // table of timings before the end line.
  for (const std::string& line : lines) {
    EXPECT_NE(line.rfind("===== Benchmark", 0), 0u) << line;
    EXPECT_NE(line.rfind("===== Timing statistics", 0), 0u) << line;
  }
}

}  // namespace
