// The frostel program on its bundled sample, as a user runs it: its splash
// window while it starts, then the sample movie with the object on the
// tracked card, a movie recorded with the space bar that ffprobe reads, and
// Escape ending it with exit code 0; a broken start directory ends it with
// exit code 1 after its "ERROR MIRADOR" box.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/marbrel/tools/vuXWindowFinder.h"
#include "tests/apps/lounge/vuMarbrelTestSupport.h"
#include "tests/apps/lounge/vuSampleProbe.h"
#include "tests/support/vuSanitizer.h"

namespace {

const std::string kSamples = VU_FROSTEL_SAMPLES_DIR;
const char kSplashTitle[] = "Mirador Lounge is starting";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The standard output of a command run without a shell.
std::string RunForOutput(const std::vector<std::string>& command) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return std::string();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipeEnds[0]);
  waitpid(pid, nullptr, 0);
  return output;
}

class FrostelProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VU_REQUIRE_DISPLAY();
    m_output = m_scratch.Folder() + "Vostrel/frostel/";
    m_samples = CopySamples(kSamples, m_scratch.Folder(), {"frostel", "planar_target"});
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  void Start() { m_pid = Launch(); }

  /// Starts the program in the sample's folder; its process id.
  pid_t Launch() {
    const auto sanitizer = ProgramSanitizerEnvironment(m_scratch.Folder());
    const std::string out = m_scratch.Folder() + "stdout.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("TMPDIR", m_scratch.Folder().c_str(), 1);
      setenv("XDG_RUNTIME_DIR", m_scratch.Folder().c_str(), 1);
      setenv("XDG_CONFIG_HOME", m_scratch.Folder().c_str(), 1);
      setenv("XDG_DOCUMENTS_DIR", m_scratch.Folder().c_str(), 1);
      setenv("VU_VIRTUAL_CAMERA", (m_samples + "planar_target/sequence.mp4").c_str(), 1);
      setenv("VU_HEADLESS", "1", 1);
      setenv("ALSOFT_DRIVERS", "null", 1);
      for (const auto& variable : sanitizer) setenv(variable.first.c_str(), variable.second.c_str(), 1);
      if (chdir((m_samples + "frostel").c_str()) != 0) _exit(126);
      const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file >= 0) dup2(file, 1);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0 && !std::getenv("VU_TEST_KEEP_STDERR")) dup2(null, 2);
      execl(VU_FROSTEL_PROGRAM, VU_FROSTEL_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  uint64_t WaitForWindow(const char* title, int width, int seconds) {
    return vuWaitForViewableWindow(title, width, seconds, [this] { return ChildRunning(m_pid, m_status); });
  }

  int WaitForExit() { return WaitForChildExit(m_pid, m_status); }

  vuMarbrelScratch m_scratch;
  std::string m_output;
  std::string m_samples;
  pid_t m_pid = -1;
  int m_status = 0;
};

TEST_F(FrostelProgramTest, SplashThenTheObjectOnTheCardARecordedMovieAndEscape) {
  MoviePictures movie;
  ASSERT_TRUE(movie.Load(kSamples + "/planar_target/sequence.mp4"));
  const std::vector<std::vector<double>> corners =
      ReadCorners(kSamples + "/planar_target/poses.txt");
  ASSERT_EQ(corners.size(), movie.frames.size());
  Start();
  // The splash shows while the program starts, and is hidden once it runs.
  const uint64_t splash = WaitForWindow(kSplashTitle, 400, 60);
  ASSERT_NE(splash, 0u) << "no splash; exit status " << m_status;
  const uint64_t window = WaitForWindow("frostel", kMovieWidth * kScale, 60);
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
  EXPECT_FALSE(vuWindowViewable(splash));

  // The card is found once its classifier is made (the first run trains it).
  bool found = false;
  std::vector<std::string> faults;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!found && std::chrono::steady_clock::now() < end) {
    vuWindowPicture picture(window);
    double error = 0;
    const size_t k = MatchFrame(picture, movie, &error);
    faults.clear();
    ProbeObjectOnCard(picture, movie, corners, k, &faults);
    found = error < 24 && faults.empty();
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(found) << "the object never covered the card: " << (faults.empty() ? "" : faults[0]);

  // The space bar starts and stops recording (the save dialog answers
  // Cancel headless: the configured folder and file name).
  vuFakeInput input;
  ASSERT_TRUE(input.Valid());
  input.Focus(window);
  input.Key(XK_space);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  input.Key(XK_space);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input.Key(XK_Escape);
  EXPECT_EQ(WaitForExit(), 0);

  const std::string movieFile = m_scratch.Folder() + "MiradorLounge/frostel.mov";
  ASSERT_TRUE(std::filesystem::exists(movieFile)) << movieFile;
  const std::string probe = RunForOutput({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                          "v:0", "-show_entries", "stream=width,height,nb_read_frames",
                                          "-of", "default=noprint_wrappers=1", movieFile});
  EXPECT_NE(probe.find("width=640\nheight=480\n"), std::string::npos) << probe;
  const size_t frames = probe.find("nb_read_frames=");
  ASSERT_NE(frames, std::string::npos) << probe;
  EXPECT_GE(std::stoi(probe.substr(frames + 15)), 10) << probe;

  // No progress lines of the recorder; the session log's version line.
  const std::string out = ReadFile(m_scratch.Folder() + "stdout.txt");
  EXPECT_EQ(out.find("recording"), std::string::npos) << out;
  const std::string session = ReadFile(m_output + "LoungeLog.txt");
  EXPECT_EQ(session.rfind("===== MiradorLounge application log file =====\n"
                          "Version      : 5807 (Uniform 5807) ",
                          0),
            0u)
      << session;
  EXPECT_NE(session.find("CAMERA : Virtual camera (sequence.mp4)\n"), std::string::npos);
}

// A second frostel while one runs: the already-running text in its box, exit
// code 1, and the first one runs on.
TEST_F(FrostelProgramTest, SecondInstanceIsRefusedInItsBox) {
  Start();
  ASSERT_NE(WaitForWindow("frostel", kMovieWidth * kScale, 60), 0u) << "exit status " << m_status;
  pid_t second = Launch();
  int status = 0;
  EXPECT_EQ(WaitForChildExit(second, status), 1);
  const std::string log = ReadFile(m_output + "warnings.txt");
  EXPECT_NE(log.find("message box [ERROR MIRADOR] Another Mirador Lounge application is already "
                     "running.\nOnly one instance can be in execution at the same time.\n\n"
                     "Application will exit."),
            std::string::npos)
      << log;
  EXPECT_TRUE(ChildRunning(m_pid, m_status));
  kill(m_pid, SIGTERM);
  EXPECT_EQ(WaitForExit(), 0);
}

// A start directory whose tracking configuration cannot be read: one try,
// its text in the "ERROR MIRADOR" box with the line saying the program ends,
// and exit code 1.
TEST_F(FrostelProgramTest, BrokenStartShowsItsTextInTheErrorBoxAndEndsWithCodeOne) {
  std::ofstream(m_samples + "planar_target/tracker.xml") << "garbage <<<";
  Start();
  EXPECT_EQ(WaitForExit(), 1);
  const std::string log = ReadFile(m_output + "warnings.txt");
  const size_t box = log.find("message box [ERROR MIRADOR] ");
  ASSERT_NE(box, std::string::npos) << log;
  EXPECT_NE(log.find("Exception in Tracking contexts initialize on tracking configuration load.", box),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Application will exit.", box), std::string::npos) << log;
  EXPECT_EQ(log.find("Num of tries"), std::string::npos);
}

}  // namespace
