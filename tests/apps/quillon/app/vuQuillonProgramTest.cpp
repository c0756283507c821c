// The quillon program as a user runs it: started on a copy of the bundled
// sample with the sample movie as its camera; its standard output, standard
// error, exit code and output folder read back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/lounge/vuConfigIntegrity.h"
#include "tests/apps/lounge/vuLoungeTestSupport.h"
#include "tests/apps/lounge/vuSampleCopy.h"
#include "tests/apps/lounge/vuSampleProgramRun.h"
#include "tests/apps/lounge/vuStartupReportLines.h"
#include "tests/support/vuSanitizer.h"
#include "tests/support/vuSanitizerSuppressions.h"

namespace {

const std::string kQuillonSamples = VU_QUILLON_SAMPLES_DIR;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Boxes(const std::string& log) {
  int boxes = 0;
  for (size_t at = log.find("message box ["); at != std::string::npos;
       at = log.find("message box [", at + 1))
    ++boxes;
  return boxes;
}

/// One started program: its folder, output files and exit status.
class QuillonProcess {
 public:
  QuillonProcess(const std::string& scratch, const std::string& start,
                 const std::vector<std::pair<std::string, std::string>>& environment)
      : m_scratch(scratch), m_start(start), m_environment(environment) {}
  ~QuillonProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  void Start(const std::vector<std::string>& arguments, const std::string& name) {
    m_out = m_scratch + name + ".out";
    m_err = m_scratch + name + ".err";
    vusProgramLaunch launch;
    launch.program = VU_QUILLON_PROGRAM;
    launch.folder = m_start;
    launch.home = m_scratch;
    launch.arguments = arguments;
    launch.environment = {{"XDG_DATA_HOME", m_scratch + "data"}};
    launch.environment.insert(launch.environment.end(), m_environment.begin(), m_environment.end());
    launch.stdoutFile = m_out;
    launch.stderrFile = m_err;
    m_pid = vuLaunchProgram(launch);
    ASSERT_GE(m_pid, 0);
  }
  bool Running() { return vuChildRunning(m_pid, m_status); }
  /// The exit code, 128 + signal, or -1 when it did not end in time.
  int WaitForExit(int seconds = 30) { return vuWaitForChildExit(m_pid, m_status, seconds); }
  /// The window titled `title` once it shows, or 0 after 60 s (longer under a sanitizer).
  uint64_t WaitForWindow(const char* title) {
    const int seconds = std::max(1, static_cast<int>(vuTest::ScaledWait(60).count() / 1000));
    return vuWaitForViewableWindow(title, 0, seconds, [this] { return Running(); });
  }
  std::string Out() const { return ReadFile(m_out); }
  /// Standard error without the affinity solver's lines, which come and go
  /// with the machine's pace.
  std::string Err() const { return vuSampleRun::ProgramErrors(m_err); }

 private:
  std::string m_scratch, m_start;
  std::vector<std::pair<std::string, std::string>> m_environment;
  std::string m_out, m_err;
  pid_t m_pid = -1;
  int m_status = 0;
};

// quillon's sample shows marbrel's sample object.
const std::vector<std::string> kQuillonSampleFolders = {"quillon", "marbrel", "planar_target"};

class QuillonProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VU_REQUIRE_DISPLAY();
    m_output = m_scratch.Folder() + "data/Vostrel/quillon/";
    // The run writes beside the tracking configuration: a copy keeps the tree as it is.
    m_samples = m_scratch.Folder() + "samples/";
    vuTest::CopySampleFolders(kQuillonSamples, m_samples, kQuillonSampleFolders);
    m_environment = ProgramSanitizerEnvironment(m_scratch.Folder());
    m_environment.push_back({"VU_VIRTUAL_CAMERA", m_samples + "planar_target/sequence.mp4"});
  }
  void TearDown() override { vuTest::KeepSampleClassifiers(kQuillonSamples, m_samples, kQuillonSampleFolders); }
  QuillonProcess Process() const {
    return QuillonProcess(m_scratch.Folder(), m_samples + "quillon", m_environment);
  }

  vuLoungeScratch m_scratch;
  std::vector<std::pair<std::string, std::string>> m_environment;
  std::string m_output, m_samples;
};
// Starts that end early or go on with a warning: an entry of their own, so
// that a slow machine does not take the whole program suite past its limit.
using QuillonStartMistakesTest = QuillonProgramTest;

// "-T": the tracking step, then the planned exit with code 0: no OGRE, no
// user.xml, no box.
// Its progress lines go to standard output from the first one on, each once,
// and not into its log.
TEST_F(QuillonProgramTest, TreeGeneratorEndsWithThePlannedExit) {
  QuillonProcess quillon = Process();
  quillon.Start({"-T"}, "tree");
  // Tree generation is compute-bound: a sanitized run on a machine with
  // every core busy took over a minute.
  EXPECT_EQ(quillon.WaitForExit(120), 0) << quillon.Err();
  const std::string shown = quillon.Out();
  EXPECT_EQ(shown.rfind("Begin init\n\targ cmdLine: -T\n\targ mrlConf: Scene.xml\n", 0), 0u) << shown;
  const std::string out = ReadFile(m_output + "warnings.txt");
  size_t previous = 0;
  for (const char* line : {"MiradorLite::GetSingleton()->initialize\n", "INFO: TreeGeneraor runtime mode demanded\n",
                           "INFO: Tree generation finished\n", "============================= PLANIFIED EXIT\n"}) {
    const size_t at = shown.find(line);
    EXPECT_NE(at, std::string::npos) << line << shown;
    EXPECT_GT(at, previous) << line << shown;
    EXPECT_EQ(shown.find(line, at + 1), std::string::npos) << line << shown;
    EXPECT_EQ(out.find(line), std::string::npos) << line << out;
    previous = at;
  }
  EXPECT_EQ(out.find("Begin init"), std::string::npos) << out;
  EXPECT_EQ(shown.find("Loading Ogre"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(m_output + "user.xml"));
  EXPECT_FALSE(std::filesystem::exists(m_output + "Ogre.txt"));
  EXPECT_EQ(Boxes(ReadFile(m_output + "warnings.txt")), 0);
  EXPECT_NE(ReadFile(m_output + "log.txt").find("Runtime Mode : TREE_GENERATOR\n"), std::string::npos);
  // No video-service library folder beside the program: its own warning, no failed listing.
  EXPECT_NE(out.find("[VIDEO DLL] FAIL: No video dll found within the specified video dll path:\n"),
            std::string::npos);
  for (const char* call : {"FindFirstFile", "FindNextFile"})
    EXPECT_EQ(out.find(std::string("system call failed: ") + call), std::string::npos) << out;

  // The log opens with quillon's own start-up report: 23 build lines, six
  // folders ending with the application-data one, then three system lines.
  const std::string log = ReadFile(m_output + "warnings.txt");
  const std::vector<std::string> report = vuTest::StartupReportLines(log);
  ASSERT_EQ(report.size(), 32u) << log;
  EXPECT_EQ(report[0], "---------- CURRENT CONFIGURATION ----------");
  EXPECT_EQ(report[1], "Mirador SDK        : 100");
  EXPECT_EQ(report[25], "EXE filename       : quillon");
  EXPECT_EQ(report[28], "AppData directory  : " + m_scratch.Folder() + "data/") << log;
  EXPECT_EQ(report[29], "---------- CURRENT SYSTEM -----------------");
  EXPECT_EQ(report[30].rfind("Processor(s)       : ", 0), 0u) << report[30];
  EXPECT_EQ(report[31].rfind("Operating System   : ", 0), 0u) << report[31];
  EXPECT_EQ(vuTest::StartupReportLine(report, "Frequency"), "");
}

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A whole run ended with Escape: exit code 0, the session's files; a second
// program started meanwhile ends with the already-running text and code 1.
// The start folder then holds what it held, and only what the configuration
// asks beside it: the written tracking configuration with its keyframe
// picture, the keyframe list it names (made empty) and the classifier cache.
TEST_F(QuillonProgramTest, RunsTheSampleAndRefusesASecondInstance) {
  std::vector<std::string> expected = FolderNames(m_samples + "quillon");
  for (const char* made : {"tracker.xml", "card.kf.bmp", "Keyframes.kf", "card.kf_model.jpg.classifier"})
    if (std::find(expected.begin(), expected.end(), made) == expected.end()) expected.push_back(made);
  std::sort(expected.begin(), expected.end());
  QuillonProcess quillon = Process();
  quillon.Start({}, "first");
  const uint64_t window = quillon.WaitForWindow("quillon");
  ASSERT_NE(window, 0u) << quillon.Out() << quillon.Err();

  QuillonProcess second = Process();
  second.Start({"-T"}, "second");
  EXPECT_EQ(second.WaitForExit(), 1);
  EXPECT_NE(second.Err().find("quillon: Another Mirador Lounge application is already running."),
            std::string::npos)
      << second.Err();

  vuFakeInput input(window);
  ASSERT_TRUE(input.Valid());
  input.Key(XK_Escape);
  EXPECT_EQ(quillon.WaitForExit(), 0) << quillon.Err();
  const std::string out = quillon.Out();
  EXPECT_NE(out.find("Initializing : Starting the tracking : done.\n"), std::string::npos) << out;
  // The video step's lines: the capture's and the buffer's, then the recorder's.
  const std::string video = "Loading video parameters : ";
  const size_t captured = out.find(video + "videocapture intialize done.\n");
  const size_t allocated = out.find(video + "memory structures allocation done.\n");
  const size_t recorder = out.find(video + "function begin\n");
  EXPECT_LT(captured, allocated) << out;
  EXPECT_LT(allocated, recorder) << out;
  EXPECT_NE(recorder, std::string::npos) << out;
  const size_t initDone = out.find("\nInit done\n");
  EXPECT_NE(initDone, std::string::npos);
  EXPECT_NE(out.find("\nStart rendering with window: AtLoungeRenderWindow\n", initDone), std::string::npos)
      << out;
  // The destructor's last line comes after OGRE's clean-up.
  const size_t ogreCleaned = out.find("Cleaning OGRE stuff: .\n");
  EXPECT_LT(out.find("Destroy renderwindow: AtLoungeRenderWindow\n"), ogreCleaned) << out;
  EXPECT_LT(ogreCleaned, out.find("Destructor MiradorLounge : end\n")) << out;
  EXPECT_NE(out.find("Destructor MiradorLounge : end\n"), std::string::npos);
  const std::string session = ReadFile(m_output + "log.txt");
  EXPECT_EQ(session.rfind("===== MiradorLounge application log file =====\nVersion      : ", 0), 0u)
      << session;
  EXPECT_NE(session.find("Runtime Mode : NORMAL\n"), std::string::npos);
  EXPECT_NE(session.find("CAMERA : Virtual camera (sequence.mp4)\n"), std::string::npos);
  EXPECT_NE(session.find("===== end of file =====\n"), std::string::npos);
  EXPECT_NE(ReadFile(m_output + "user.xml")
                .find("<MRL>\n    <user>\n        <camera>Virtual camera (sequence.mp4)</camera>"),
            std::string::npos)
      << ReadFile(m_output + "user.xml");
  EXPECT_EQ(FolderNames(m_samples + "quillon"), expected);
}

// A RUD_BENCHMARK run of kBenchmarkFrames frames from a runtime file, to
// its end; the session log's lines.
constexpr int kBenchmarkFrames = 100;
std::vector<std::string> RunBenchmark(QuillonProcess& quillon, const std::string& start,
                                      const std::string& output) {
  std::ofstream(start + "bench.xml")
      << "<MRL><runtime><runtime_mode>RUD_BENCHMARK</runtime_mode></runtime></MRL>\n";
  quillon.Start({"bench.xml"}, "bench");
  EXPECT_EQ(quillon.WaitForExit(60), 0) << quillon.Err();
  std::istringstream session(ReadFile(output + "log.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(session, line);) lines.push_back(line);
  return lines;
}

/// The frames whose status block says the card is tracked; -1 without the
/// blocks of every frame.
int TrackedFrames(const std::vector<std::string>& lines) {
  const auto state = std::find(lines.begin(), lines.end(), "=========== RUD_STATE_0 =============");
  EXPECT_NE(state, lines.end()) << "no dump";
  if (lines.end() - state <= kBenchmarkFrames + 1) return -1;
  int trackedFrames = 0;
  for (auto line = state + 1; line != state + 1 + kBenchmarkFrames; ++line) {
    int recognised = -1, tracked = -1, pointed = -1, identifier = -1;
    if (std::sscanf(line->c_str(), "%d %d %d %d", &recognised, &tracked, &pointed, &identifier) != 4) {
      ADD_FAILURE() << *line;
      return -1;
    }
    EXPECT_TRUE(tracked <= recognised && pointed <= tracked) << *line;
    trackedFrames += tracked;
  }
  EXPECT_EQ(state[kBenchmarkFrames + 1].rfind("=========== ", 0), 0u) << state[kBenchmarkFrames + 1];
  return trackedFrames;
}

// RUD_BENCHMARK from a runtime file: its instructions box, the run ends by
// itself once its frames are tracked, the session log holds the status block
// of each frame.
TEST_F(QuillonProgramTest, BenchmarkRunEndsWithItsStatusBlocks) {
  m_environment.push_back({"VU_BENCHMARK_FRAMES", std::to_string(kBenchmarkFrames)});
  QuillonProcess quillon = Process();
  const std::vector<std::string> lines = RunBenchmark(quillon, m_samples + "quillon/", m_output);
  EXPECT_NE(ReadFile(m_output + "warnings.txt").find("Benchmark instructions"), std::string::npos);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Runtime Mode : RUD_BENCHMARK");
  // The card is in every frame of the sample movie.
  EXPECT_GT(TrackedFrames(lines), kBenchmarkFrames / 2);
  EXPECT_EQ(lines.back(), "===== end of file =====");
}

// A UTF-8 byte-order mark opening the tracking configuration and the
// auto-initialisation file (as some editors save them) is no text: the card
// is tracked as without it, and nothing is warned of. (A keyframe file's mark
// is part of its image name: the keyframe file tests show it.)
TEST_F(QuillonProgramTest, ByteOrderMarksOpeningTheTrackingFilesChangeNothing) {
  for (const char* name : {"tracker.ini", "card.ai"}) {
    const std::string path = m_samples + "quillon/" + name;
    const std::string text = ReadFile(path);
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" << text;
  }
  m_environment.push_back({"VU_BENCHMARK_FRAMES", std::to_string(kBenchmarkFrames)});
  QuillonProcess quillon = Process();
  const std::vector<std::string> lines = RunBenchmark(quillon, m_samples + "quillon/", m_output);
  EXPECT_EQ(quillon.Err(), "");
  EXPECT_GT(TrackedFrames(lines), kBenchmarkFrames / 2);
  const std::string written = ReadFile(m_samples + "quillon/tracker.xml");
  EXPECT_NE(written.find("<USEFOLLOWINGRANDOMSEED>1</USEFOLLOWINGRANDOMSEED>"), std::string::npos) << written;
  EXPECT_NE(written.find("<IMAGE>card.kf.bmp</IMAGE>"), std::string::npos) << written;
}

// Bad start directories: each ends with code 1, its cause on one line of
// standard error (the file at fault and what is wrong), the program's own
// line on standard output where it has one, and a box.
TEST_F(QuillonStartMistakesTest, BrokenStartDirectoriesEndWithTheirMessage) {
  const std::string scene = m_samples + "quillon/Scene.xml";
  const std::string tracker = m_samples + "quillon/tracker.ini";
  const std::string sceneText = ReadFile(scene), trackerText = ReadFile(tracker);
  // A key that cannot be an element of the document the INI file becomes.
  const std::string badKey = "[GLOBAL]\nPlane<Width 2\n";
  const std::string badKeyCause =
      "quillon/tracker.ini line " +
      std::to_string(std::count(trackerText.begin(), trackerText.end(), '\n') + 2) +
      ": \"Plane<Width\" cannot be an element, the load fails";
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    const char* cause;    ///< on standard error
    const char* printed;  ///< on standard output
  };
  const Case cases[] = {
      {"one changed byte in Scene.xml",
       [&] {
         std::string text = sceneText;
         text[text.find("<scenario>") + 1] = 'S';
         std::ofstream(scene) << text;
       },
       "quillon/Scene.xml: it or a file it lists changed since it was signed", "ERROR: The scene is corrupted\n"},
      {"no Scene.xml", [&] { std::filesystem::remove(scene); }, "quillon/Scene.xml: no such file", ""},
      // Read as a file without sections (a warning): no calibration file is named.
      {"a garbage tracking configuration", [&] { std::ofstream(tracker) << "garbage <<<"; },
       "quillon/tracker.ini: CalibrationFile in [GLOBAL] names nothing", ""},
      {"no tracking configuration", [&] { std::filesystem::remove(tracker); },
       "quillon/tracker.ini: no such file", ""},
      {"a key that cannot be an element", [&] { std::ofstream(tracker) << trackerText << badKey; },
       badKeyCause.c_str(), ""},
      // Searched as a scenario folder, for the tracker.ini it does not hold.
      {"a folder named tracker.ini",
       [&] {
         std::filesystem::remove(tracker);
         std::filesystem::create_directory(tracker);
       },
       "quillon/tracker.ini: it is a folder, not a file\n", ""},
      {"a missing auto-initialisation file", [&] { std::filesystem::remove(m_samples + "quillon/card.ai"); },
       "quillon/tracker.ini: FileModelsAndParameters in [AUTO_INITIALIZATION] names ", ""},
      {"a missing keyframe file", [&] { std::filesystem::remove(m_samples + "quillon/card.kf"); },
       "quillon/card.kf: the keyframe file does not exist", ""},
      {"a missing keyframe picture", [&] { std::filesystem::remove(m_samples + "quillon/card.jpg"); },
       "quillon/card.jpg: the keyframe's image does not exist", ""},
  };
  for (const Case& c : cases) {
    std::ofstream(scene) << sceneText;
    std::filesystem::remove_all(tracker);
    std::ofstream(tracker) << trackerText;
    for (const char* name : {"card.ai", "card.kf", "card.jpg"})
      std::filesystem::copy_file(kQuillonSamples + "/quillon/" + name, m_samples + "quillon/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(m_output + "warnings.txt");
    c.breakIt();
    QuillonProcess quillon = Process();
    quillon.Start({"-T"}, "broken");
    EXPECT_EQ(quillon.WaitForExit(), 1) << c.what;
    std::string errors = quillon.Err();
    // A warning of what was read may come first; the cause is the last line.
    const size_t warning = errors.find(": no [SECTION] header, nothing read\n");
    if (warning != std::string::npos) errors.erase(0, errors.find('\n', warning) + 1);
    EXPECT_NE(errors.find(c.cause), std::string::npos) << c.what << ":\n" << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.what << ":\n" << errors;
    EXPECT_NE(quillon.Out().find(c.printed), std::string::npos) << c.what;
    const std::string log = ReadFile(m_output + "warnings.txt");
    EXPECT_GE(Boxes(log), 1) << c.what;
    EXPECT_NE(log.find("ERROR MIRADOR"), std::string::npos) << c.what << ":\n" << log;
  }
}

// The keyframe list that the first start makes beside the tracking
// configuration cannot be made: the start ends with code 1 and the keyframe
// list's report, and standard error names the folder that refused it and the
// file. (Permission bits do not stop root: a folder on the way that is a
// file stops any user.)
TEST_F(QuillonStartMistakesTest, AKeyframeListThatCannotBeMadeNamesTheFolderThatRefusedIt) {
  namespace fs = std::filesystem;
  const std::string start = m_samples + "quillon";
  const std::string tracker = start + "/tracker.ini";
  const std::string trackerText = ReadFile(tracker);
  const struct {
    const char* what;
    bool stopsRootToo;
    std::function<void()> breakIt;
    std::string cause;
  } cases[] = {
      {"a read-only start folder", false,
       [&] { fs::permissions(start, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove); },
       tracker + ": KeyframesFile in [TARGET_TRACKING] names " + start +
           "/Keyframes.kf, which could not be made: the folder " + start + " cannot be written (Permission denied)"},
      {"a file where the list's folder would be", true,
       [&] {
         std::ofstream(start + "/BLOCK") << "a file\n";
         std::string text = trackerText;
         text.insert(text.find("[TARGET_TRACKING]\n") + 18, "KeyframesFile Block/Keyframes.kf\n");
         std::ofstream(tracker) << text;
       },
       tracker + ": KeyframesFile in [TARGET_TRACKING] names " + start +
           "/BLOCK/KEYFRAMES.KF, which could not be made: " + start + "/BLOCK is a file, not a folder"},
  };
  for (const auto& c : cases) {
    if (!c.stopsRootToo && geteuid() == 0) continue;  // root writes whatever the bits say
    c.breakIt();
    fs::remove(m_output + "warnings.txt");
    QuillonProcess quillon = Process();
    quillon.Start({"-T"}, "unwritable");
    EXPECT_EQ(quillon.WaitForExit(), 1) << c.what;
    fs::permissions(start, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(tracker) << trackerText;
    EXPECT_EQ(quillon.Err(), "quillon: " + c.cause + "\n") << c.what;
    const std::string log = ReadFile(m_output + "warnings.txt");
    EXPECT_NE(log.find("The parameter 'KeyframesFile' in section [TARGET_TRACKING] is not filled correctly"),
              std::string::npos)
        << c.what << ":\n" << log;
    EXPECT_FALSE(fs::exists(start + "/tracker.xml")) << c.what;
  }
}

// A runtime document whose runtime section has no run mode, or an empty one,
// ends the start: the field's line on standard output, code 1.
TEST_F(QuillonStartMistakesTest, ARuntimeSectionWithoutARunModeEndsTheStart) {
  const struct {
    const char* name;
    const char* runtime;
  } cases[] = {
      {"missing", "<MRL><runtime><render_FPS>5</render_FPS></runtime></MRL>\n"},
      {"empty", "<MRL><runtime><runtime_mode></runtime_mode></runtime></MRL>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".xml";
    std::ofstream(m_samples + "quillon/" + file) << c.runtime;
    QuillonProcess quillon = Process();
    quillon.Start({file}, c.name);
    EXPECT_EQ(quillon.WaitForExit(static_cast<int>(60 * vuTest::kSanitizerWaitFactor)), 1);
    EXPECT_NE(quillon.Out().find("No conf field called runtime_mode is defined.\n"),
              std::string::npos)
        << quillon.Out();
    EXPECT_NE(quillon.Err().find(file + ": runtime_mode in <runtime> is missing"), std::string::npos)
        << quillon.Err();
  }
}

// A tracking-directory file for the projection that cannot be read, or none
// named, ends the start in its guarded step: the step's line names a failure
// text of the program's own, the box gives the step's head and that text,
// standard error the file's full path or that none is named.
TEST_F(QuillonStartMistakesTest, AnUnreadableProjectionFileEndsTheStartInItsGuardedStep) {
  const std::string scene = m_samples + "quillon/Scene.xml";
  const std::string original = StripConfigIntegrityHeader(ReadFile(scene));
  struct Case {
    const char* element;  ///< in place of the sample's
    const char* name;     ///< the file named
    std::string cause;    ///< on standard error
  } cases[] = {
      {"<tdir>missing.tdir</tdir>", "missing.tdir", m_samples + "quillon/missing.tdir: no such file"},
      {"", "", "the scene names no tracking-directory file for the projection (<tdir> in <viewport>)"},
  };
  for (const Case& c : cases) {
    std::string xml = original;
    const std::string tdir = "<tdir>camera.tdir</tdir>";
    const size_t at = xml.find(tdir);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, tdir.size(), c.element);
    std::string header, error;
    ASSERT_TRUE(MakeConfigIntegrityHeader(scene, xml, {"camera.tdir", "runtime.xml"}, header, error))
        << error;
    std::ofstream(scene) << header << xml;
    std::filesystem::remove(m_output + "warnings.txt");
    QuillonProcess quillon = Process();
    quillon.Start({}, "projection");
    EXPECT_EQ(quillon.WaitForExit(static_cast<int>(120 * vuTest::kSanitizerWaitFactor)), 1) << c.name;
    const std::string step = "Initializing : initializing projection matrix : ";
    const std::string out = quillon.Out();
    const std::string unread = std::string("Failure: error when reading the file ") + c.name;
    const size_t trying = out.find(step + "trying...\n");
    const size_t written = out.find(unread + "\n");
    const size_t failed = out.find(step + "got an exception 'std::string'\n");
    ASSERT_NE(failed, std::string::npos) << out;
    EXPECT_LT(trying, written) << c.name;
    EXPECT_LT(written, failed) << c.name;
    EXPECT_EQ(quillon.Err(), "quillon: " + c.cause + "\n");
    const std::string log = ReadFile(m_output + "warnings.txt");
    EXPECT_NE(log.find("Error when 'Initializing' on 'initializing projection matrix' :\n" + unread +
                       "\n\nApplication will exit."),
              std::string::npos)
        << log;
  }
}

// A calibration whose camera is all zeros, for the tracking and the
// projection alike: the tracking keeps its camera, the projection refuses the
// matrix and the start ends in its guarded step, never on a signal; the
// reader's "incoherent matrix" report is not given for a file it read whole.
TEST_F(QuillonProgramTest, AZeroCameraEndsTheStartInsteadOfCrashing) {
  const std::string scene = m_samples + "quillon/Scene.xml";
  const std::string xml = StripConfigIntegrityHeader(ReadFile(scene));
  std::ofstream(m_samples + "quillon/camera.tdir")
      << "[IMAGE_SIZE]\n320 240\n[TDIR]\n0 0 0 0\n0 0 0 0\n0 0 1 0\n[DISTORSION]\n0 0 0 0\n";
  std::string header, error;
  ASSERT_TRUE(MakeConfigIntegrityHeader(scene, xml, {"camera.tdir", "runtime.xml"}, header, error))
      << error;
  std::ofstream(scene) << header << xml;
  QuillonProcess quillon = Process();
  quillon.Start({}, "zero-camera");
  EXPECT_EQ(quillon.WaitForExit(static_cast<int>(120 * vuTest::kSanitizerWaitFactor)), 1);
  const std::string errors = quillon.Err();
  EXPECT_NE(errors.find("a focal length of 0"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("the [TDIR] matrix projects no picture"), std::string::npos) << errors;
  const std::string log = ReadFile(m_output + "warnings.txt");
  EXPECT_EQ(log.find("incoherent matrix."), std::string::npos) << log;
  EXPECT_NE(log.find("'initializing projection matrix' :"), std::string::npos) << log;
}

// Mistakes in the tracking configuration that its readers accept: the start
// goes on (the tracking step ends with its planned exit) with the values the
// readers give, and each mistake is one line of standard error naming the
// file, the line, the section and the key. The values read are those of the
// tracking configuration quillon writes beside it. (One start for them all:
// each start in a fresh copy trains the card's classifier.)
// A plane width below zero is read as given (the target is then never
// tracked; the tracking configuration written back keeps it): one line on
// standard error names the file, line and value.
TEST_F(QuillonStartMistakesTest, ANegativePlaneWidthIsWarnedOfAndKept) {
  const std::string tracker = m_samples + "quillon/tracker.ini";
  std::string text = ReadFile(tracker);
  const size_t at = text.find("PlaneWidth 20\n");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 13, "PlaneWidth -300");
  std::ofstream(tracker) << text;
  const long line = std::count(text.begin(), text.begin() + static_cast<long>(at), '\n') + 1;

  QuillonProcess quillon = Process();
  quillon.Start({"-T"}, "plane");
  EXPECT_EQ(quillon.WaitForExit(120), 0) << quillon.Err();
  EXPECT_EQ(quillon.Err(), "quillon: " + tracker + " line " + std::to_string(line) +
                               ": PlaneWidth in [TARGET_TRACKING] is '-300', not a positive size; "
                               "the target is never tracked\n");
  const std::string written = ReadFile(m_samples + "quillon/tracker.xml");
  EXPECT_NE(written.find("<PLANEWIDTH>-300.00000000</PLANEWIDTH>"), std::string::npos) << written;
}

TEST_F(QuillonStartMistakesTest, TrackingConfigurationMistakesAreWarnedOfAndTheStartGoesOn) {
  const std::string tracker = m_samples + "quillon/tracker.ini";
  std::string text = ReadFile(tracker);
  const struct {
    const char* from;
    const char* to;
  } edits[] = {
      {"[TARGET_TRACKING]\n", "[TARGET_TRACKING\n"},               // line 10
      {"PlaneWidth 20\n", "PlaneWidth\n"},                         // line 12
      {"PlaneHeight 15\n", "PlaneHeight 15\nPlaneWidht 20\n"},      // line 14
      {"MaxIterNbPreviousOnly 12\n", "MaxIterNbPreviousOnly 12x\n"},  // line 15
  };
  for (const auto& edit : edits) {
    const size_t at = text.find(edit.from);
    ASSERT_NE(at, std::string::npos) << edit.from;
    text.replace(at, std::string(edit.from).size(), edit.to);
  }
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 23);
  text += "[TARGET_TRACKING]\nPlaneWidth 30\n";  // line 24
  std::ofstream(tracker) << text;

  QuillonProcess quillon = Process();
  quillon.Start({"-T"}, "mistakes");
  EXPECT_EQ(quillon.WaitForExit(120), 0) << quillon.Err();
  const std::string errors = quillon.Err();
  const std::string warnings[] = {
      " line 10: section header without ']', read as [TARGET_TRACKING]",
      " line 24: a second [TARGET_TRACKING] section; only the first one is read",
      " line 12: PlaneWidth in [TARGET_TRACKING] has no value; it stays 1",
      " line 15: MaxIterNbPreviousOnly in [TARGET_TRACKING] is not a whole number ('12x'); 12 is used",
      " line 14: PlaneWidht in [TARGET_TRACKING] is not one of its keys; it is ignored",
  };
  const std::string log = ReadFile(m_output + "warnings.txt");
  for (const std::string& warning : warnings) {
    EXPECT_NE(errors.find("quillon: " + tracker + warning + "\n"), std::string::npos)
        << warning << "\n" << errors;
    EXPECT_EQ(log.find(tracker + warning), std::string::npos) << warning;  // not in the log
  }
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 5) << errors;
  // The planned exit's line on standard output, not in the log.
  EXPECT_NE(quillon.Out().find("============================= PLANIFIED EXIT\n"), std::string::npos);
  EXPECT_EQ(log.find("PLANIFIED EXIT"), std::string::npos);
  EXPECT_EQ(Boxes(log), 0);
  // Read as written: the first section, its values as the readers give them.
  const std::string written = ReadFile(m_samples + "quillon/tracker.xml");
  EXPECT_NE(written.find("<PLANEWIDTH>1.00000000</PLANEWIDTH>"), std::string::npos) << written;
  EXPECT_NE(written.find("<PLANEHEIGHT>15.00000000</PLANEHEIGHT>"), std::string::npos);
  EXPECT_NE(written.find("<MAXITERNBPREVIOUSONLY>12</MAXITERNBPREVIOUSONLY>"), std::string::npos);
}

}  // namespace
