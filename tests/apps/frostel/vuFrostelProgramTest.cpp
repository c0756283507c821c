// The frostel program on its bundled sample, as a user runs it: its splash
// window while it starts, then the sample movie with the object on the
// tracked card, a movie recorded with the space bar that ffprobe reads, and
// Escape ending it with exit code 0; a broken start directory ends it with
// exit code 1 after its "ERROR MIRADOR" box.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/lounge/vuSampleProgramRun.h"
#include "tests/apps/lounge/vuStartupReportLines.h"
#include "tests/support/vuRunProgram.h"

namespace {

using namespace vuSampleRun;

const std::string kSamples = VU_FROSTEL_SAMPLES_DIR;
const char kSplashTitle[] = "Mirador Lounge is starting";

class FrostelProgramTest : public vuSampleProgramTest {
 protected:
  FrostelProgramTest() : vuSampleProgramTest(VU_FROSTEL_PROGRAM, "frostel", kSamples) {}
  void SetUp() override {
    vuSampleProgramTest::SetUp();
    // The standard output is read back.
    m_stdoutFile = m_scratch.Folder() + "stdout.txt";
  }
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
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
  EXPECT_FALSE(vuWindowViewable(splash));

  // The card is found once its classifier is made (the first run trains it).
  std::vector<std::string> faults;
  ASSERT_TRUE(WaitForTheObjectOnTheCard(window, movie, corners, &faults))
      << "the object never covered the card: " << faults.front();

  // The space bar starts and stops recording (the save dialog answers
  // Cancel headless: the configured folder and file name).
  vuFakeInput input(window);
  ASSERT_TRUE(input.Valid());
  input.Key(XK_space);
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(RecordingTime());
  input.Key(XK_space);
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input.Key(XK_Escape);
  EXPECT_EQ(WaitForExit(), 0);

  const std::string movieFile = m_scratch.Folder() + "MiradorLounge/frostel.mov";
  ASSERT_TRUE(std::filesystem::exists(movieFile)) << movieFile;
  const std::string probe = vuTest::RunProgramOutput({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                          "v:0", "-show_entries", "stream=width,height,nb_read_frames",
                                          "-of", "default=noprint_wrappers=1", movieFile});
  EXPECT_NE(probe.find("width=640\nheight=480\n"), std::string::npos) << probe;
  const size_t frames = probe.find("nb_read_frames=");
  ASSERT_NE(frames, std::string::npos) << probe;
  EXPECT_GE(std::stoi(probe.substr(frames + 15)), 10) << probe;
  // The movie lasts as long as the keys were apart (25 frames a second),
  // give or take the time each key waits for the program's next frame, up to
  // a second on a machine busy with several times its cores' work: never
  // much less (pictures lost) or longer (the recorder's own tests time it
  // exactly).
  const std::string duration = vuTest::RunProgramOutput(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movieFile});
  const double seconds = std::atof(duration.c_str());
  const double slack = 0.1 * recorded + vuTest::ScaledBound(1.0, vuTest::kSanitizerWaitFactor);
  EXPECT_GE(seconds, recorded - slack) << duration;
  EXPECT_LE(seconds, recorded + slack) << duration;

  // No progress lines of the recorder; the session log's version line.
  const std::string out = ReadText(m_scratch.Folder() + "stdout.txt");
  EXPECT_EQ(out.find("recording"), std::string::npos) << out;
  const std::string session = ReadText(m_output + "LoungeLog.txt");
  EXPECT_EQ(session.rfind("===== MiradorLounge application log file =====\n"
                          "Version      : 5807 (Uniform 5807) ",
                          0),
            0u)
      << session;
  EXPECT_NE(session.find("CAMERA : Virtual camera (sequence.mp4)\n"), std::string::npos);
  vuTest::ExpectTheEngineStartupReport(ReadText(m_output + "warnings.txt"));
}

// A disk that fills while frostel records (here its file size limit): the
// "Cannot save a movie from Lounge." box, one line on standard error with the
// movie, the cause and the seconds kept, and the movie under its own name,
// playing every picture up to its last whole fragment.
TEST_F(FrostelProgramTest, AFullDiskStopsTheRecordingSaysWhyAndKeepsTheMovie) {
  MoviePictures movie;
  ASSERT_TRUE(movie.Load(kSamples + "/planar_target/sequence.mp4"));
  const std::vector<std::vector<double>> corners =
      ReadCorners(kSamples + "/planar_target/poses.txt");
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  // Writes beyond the limit fail with EFBIG rather than end the program.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  Start();
  sigaction(SIGXFSZ, &previous, nullptr);
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
  // Once the classifier is made and saved, the program may write files of
  // 200 kB more than its largest log: four seconds of the movie.
  std::vector<std::string> faults;
  ASSERT_TRUE(WaitForTheObjectOnTheCard(window, movie, corners, &faults))
      << "the object never covered the card: " << faults.front();
  uintmax_t largest = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(m_output, error))
    if (entry.is_regular_file(error)) largest = std::max(largest, entry.file_size(error));
  rlimit limit{};
  ASSERT_EQ(prlimit(m_pid, RLIMIT_FSIZE, nullptr, &limit), 0);
  limit.rlim_cur = largest + 200000;
  ASSERT_EQ(prlimit(m_pid, RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);

  vuFakeInput input(window);
  ASSERT_TRUE(input.Valid());
  input.Key(XK_space);
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int>(60000 * vuTest::kSanitizerWaitFactor));
  while (ProgramErrors(m_stderrFile).empty() && Running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  input.Key(XK_Escape);
  EXPECT_EQ(WaitForExit(), 0);

  const std::string movieFile = m_scratch.Folder() + "MiradorLounge/frostel.mov";
  const std::string errors = ProgramErrors(m_stderrFile);
  std::printf("%s", errors.c_str());
  const std::string head = "frostel: " + movieFile + ": " + std::strerror(EFBIG) + " (";
  ASSERT_EQ(errors.rfind(head, 0), 0u) << errors << " (logs up to " << largest << " bytes)";
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  const size_t stopped = errors.find("); recording stopped, ");
  double seconds = 0;
  ASSERT_NE(stopped, std::string::npos) << errors;
  ASSERT_EQ(std::sscanf(errors.c_str() + stopped, "); recording stopped, %lf s kept\n", &seconds), 1);
  EXPECT_EQ(errors.substr(errors.size() - 8), " s kept\n") << errors;
  EXPECT_NE(ReadOutput("warnings.txt").find("message box [Error] Cannot save a movie from Lounge."),
            std::string::npos);

  // The movie under its name, each of its pictures decoded, as long as said.
  ASSERT_TRUE(std::filesystem::exists(movieFile)) << movieFile;
  for (const auto& entry : std::filesystem::directory_iterator(m_scratch.Folder() + "MiradorLounge"))
    EXPECT_EQ(entry.path().filename(), "frostel.mov");
  const std::string probe = vuTest::RunProgramOutput(
      {"ffprobe", "-v", "error", "-count_frames", "-count_packets", "-select_streams", "v:0",
       "-show_entries", "stream=nb_read_frames,nb_read_packets", "-of", "csv=p=0", movieFile});
  int frames = -1, packets = -1;
  ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d", &frames, &packets), 2) << probe;
  EXPECT_EQ(frames, packets) << probe;
  EXPECT_GE(frames, 25);
  const std::string duration = vuTest::RunProgramOutput(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movieFile});
  EXPECT_NEAR(std::atof(duration.c_str()), seconds, 0.05) << errors << duration;
}

// A second frostel while one runs: the already-running text in its box, exit
// code 1, and the first one runs on.
TEST_F(FrostelProgramTest, SecondInstanceIsRefusedInItsBox) {
  Start();
  ASSERT_NE(WaitForWindow(), 0u) << "exit status " << m_status;
  pid_t second = Launch();
  int status = 0;
  EXPECT_EQ(vuWaitForChildExit(second, status), 1);
  const std::string log = ReadText(m_output + "warnings.txt");
  EXPECT_NE(log.find("message box [ERROR MIRADOR] Another Mirador Lounge application is already "
                     "running.\nOnly one instance can be in execution at the same time.\n\n"
                     "Application will exit."),
            std::string::npos)
      << log;
  EXPECT_TRUE(vuChildRunning(m_pid, m_status));
  kill(m_pid, SIGTERM);
  EXPECT_EQ(WaitForExit(), 0);
}

// With the network output on, the parts of each destination address are
// written to standard output as they are read ("%d_ " each), not logged; so
// is the notice of each configuration value left to its default.
TEST_F(FrostelProgramTest, HostPartsAndUndefinedValuesGoToStandardOutput) {
  const std::string path = m_samples + "planar_target/tracker.xml";
  std::string tracker = ReadText(path);
  const size_t at = tracker.find("<MULTI_TARGET>");
  ASSERT_NE(at, std::string::npos);
  // Port 9 (discard) on loopback: nothing listens, nothing is sent elsewhere.
  tracker.insert(at, "<NETWORK><SENDUDP>true</SENDUDP><LOCALPORT>0</LOCALPORT>"
                     "<HOST1>127.0.0.1</HOST1><PORT1>9</PORT1></NETWORK>\n");
  std::ofstream(path) << tracker;
  Start();
  ASSERT_NE(WaitForWindow(), 0u) << "no window; exit status " << m_status;
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int>(30000 * vuTest::kSanitizerWaitFactor));
  const char parts[] = "127_ 0_ 0_ 1_ ";
  while (Running() && std::chrono::steady_clock::now() < end &&
         ReadText(m_stdoutFile).find(parts) == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(m_pid, SIGTERM);
  EXPECT_EQ(WaitForExit(), 0);
  const std::string out = ReadText(m_stdoutFile);
  EXPECT_NE(out.find(parts), std::string::npos) << out;
  EXPECT_EQ(ReadOutput("warnings.txt").find("127_"), std::string::npos);
  // A scene value the sample leaves to its default: told on standard output.
  EXPECT_NE(out.find("\tValue \"keepratio\" isn't defined.\n"), std::string::npos)
      << out;
}

// A start directory whose tracking configuration cannot be read: one try,
// its text in the "ERROR MIRADOR" box with the line saying the program ends,
// and exit code 1.
// The runtime document and what it sets, in a suite of its own (each case
// starts the program).
class FrostelRuntimeDocumentTest : public FrostelProgramTest {};

// A runtime document that cannot be used is left out with a warning.
TEST_F(FrostelRuntimeDocumentTest, AnUnusableRuntimeDocumentIsLeftOutWithAWarning) {
  ExpectRuntimeDocumentLeftOut("bad.xml", "<MRL>\n<runtime>\n", "XML error in bad.xml line 3");
}

// Frames, new camera pictures included, come by frostel's pacing: what is left
// of the render period is slept when 9 ms or more are.
TEST_F(FrostelRuntimeDocumentTest, DrawsPacedToTheRenderRate) { ExpectDrawsPacedToTheRenderRate(0.009); }

TEST_F(FrostelProgramTest, BrokenStartShowsItsTextInTheErrorBoxAndEndsWithCodeOne) {
  std::ofstream(m_samples + "planar_target/tracker.xml") << "garbage <<<";
  Start();
  EXPECT_EQ(WaitForExit(), 1);
  const std::string log = ReadText(m_output + "warnings.txt");
  const size_t box = log.find("message box [ERROR MIRADOR] ");
  ASSERT_NE(box, std::string::npos) << log;
  EXPECT_NE(log.find("Exception in Tracking contexts initialize on tracking configuration load.", box),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Application will exit.", box), std::string::npos) << log;
  EXPECT_EQ(log.find("Num of tries"), std::string::npos);
}

// Without a display the splash cannot open: standard error says there is no
// display, as the other programs do.
TEST_F(FrostelProgramTest, WithoutADisplayStandardErrorSaysSo) {
  m_unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  m_stderrFile = m_scratch.Folder() + "stderr.txt";
  Start();
  EXPECT_EQ(WaitForExit(), 1);
  EXPECT_EQ(ProgramErrors(m_stderrFile), "frostel: no display (DISPLAY is not set)\n");
}

// An encoder slower than the recording rate (each picture takes 150 ms, a
// sixth of the 25 pictures a second): pictures are dropped, never queued, so
// the movie lasts as long as the keys were apart, the keys act while it
// records, and the program ends at once after Escape.
TEST_F(FrostelProgramTest, ASlowEncoderDropsPicturesTheMovieKeepsTheTimeBetweenTheKeys) {
  m_environment.push_back({"VU_TEST_ENCODE_DELAY_MS", "150"});
  MoviePictures movie;
  ASSERT_TRUE(movie.Load(kSamples + "/planar_target/sequence.mp4"));
  Start();
  const uint64_t window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
  // Each key acts at the program's next frame: both keys come once the
  // frame loop runs, so neither waits for the start to finish.
  ASSERT_TRUE(WaitForTheMovie(window, movie)) << "the window never showed the movie";
  vuFakeInput input(window);
  ASSERT_TRUE(input.Valid());
  input.Key(XK_space);
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  input.Key(XK_space);
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input.Key(XK_Escape);
  const auto escaped = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForExit(), 0);
  const double ending =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - escaped).count();
  EXPECT_LT(ending, vuTest::ScaledBound(2, vuTest::kSanitizerWaitFactor));

  const std::string movieFile = m_scratch.Folder() + "MiradorLounge/frostel.mov";
  ASSERT_TRUE(std::filesystem::exists(movieFile)) << movieFile;
  const std::string duration = vuTest::RunProgramOutput(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movieFile});
  EXPECT_NEAR(std::atof(duration.c_str()), recorded,
              vuTest::ScaledBound(0.25, vuTest::kSanitizerWaitFactor))
      << duration;
  // Fewer pictures than periods: the encoder took what it could.
  const std::string probe = vuTest::RunProgramOutput(
      {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=nb_read_frames", "-of", "csv=p=0", movieFile});
  EXPECT_LT(std::atoi(probe.c_str()), static_cast<int>(recorded * 25 * 0.5)) << probe;
  EXPECT_GE(std::atoi(probe.c_str()), 2) << probe;
  // A key picture every twelve pictures, however sparse the pictures.
  const std::string packets = vuTest::RunProgramOutput(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of",
       "csv=p=0", movieFile});
  std::istringstream lines(packets);
  int sinceKey = -1;  // pictures since the last key picture, -1 before the first
  for (std::string line; std::getline(lines, line);) {
    if (line.find('K') != std::string::npos) sinceKey = 0;
    else if (sinceKey >= 0) ++sinceKey;
    EXPECT_GE(sinceKey, 0) << packets;
    EXPECT_LT(sinceKey, 12) << packets;
  }
}

}  // namespace
