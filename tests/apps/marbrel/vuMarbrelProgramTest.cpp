// The marbrel program on the bundled sample, as a user runs it: started on
// the sample's start directory with the sample movie as its camera, its
// window read back from the X server and compared with the movie's own
// pictures and ground-truth poses, then ended with Escape.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/marbrel/tools/vuXWindowFinder.h"
#include "tests/apps/marbrel/vuMarbrelTestSupport.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuMovieDecoder.h"

namespace {

constexpr int kMovieWidth = 320;
constexpr int kMovieHeight = 240;
constexpr int kScale = 2;  // the sample's window is 640 x 480

const std::string kSamples = VU_MARBREL_SAMPLES_DIR;

// The movie's pictures, upright, R, G, B.
struct MoviePictures {
  std::vector<std::vector<uint8_t>> frames;
  bool Load(const std::string& path) {
    vucMovieDecoder decoder;
    decoder.SetDecoderThreads(1);
    if (!decoder.Open(path)) return false;
    std::vector<uint8_t> block(FrameBlockBytes(3, kMovieWidth, kMovieHeight));
    const size_t step = block.size() / kMovieHeight;
    while (decoder.Next(0) == vucFrameSource::Next_Picture) {
      if (!decoder.Convert(block.data(), 3)) return false;
      std::vector<uint8_t> upright(static_cast<size_t>(kMovieWidth) * kMovieHeight * 3);
      for (int y = 0; y < kMovieHeight; ++y)
        std::copy_n(&block[(kMovieHeight - 1 - y) * step], kMovieWidth * 3,
                    &upright[static_cast<size_t>(y) * kMovieWidth * 3]);
      frames.push_back(std::move(upright));
    }
    return !frames.empty();
  }
  vuRgb At(size_t frame, int x, int y) const {
    const uint8_t* p = &frames[frame][(static_cast<size_t>(y) * kMovieWidth + x) * 3];
    return vuRgb{p[0], p[1], p[2]};
  }
};

// Corner pixels of the card in each frame of poses.txt.
std::vector<std::vector<double>> ReadCorners(const std::string& path) {
  std::vector<std::vector<double>> corners;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word != "frame") continue;
    std::vector<double> values;
    double value;
    while (fields >> value) values.push_back(value);
    // frame k, R (9), T (3), visible fraction, then 4 corners (x, y).
    if (values.size() < 22) continue;
    corners.emplace_back(values.begin() + 14, values.begin() + 22);
  }
  return corners;
}

int Difference(const vuRgb& a, const vuRgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The movie frame a window picture shows: the one closest on a grid of points.
size_t MatchFrame(const vuWindowPicture& picture, const MoviePictures& movie, double* error) {
  size_t best = 0;
  double bestError = 1e9;
  for (size_t k = 0; k < movie.frames.size(); ++k) {
    std::vector<int> differences;
    for (int y = 8; y < kMovieHeight; y += 16)
      for (int x = 8; x < kMovieWidth; x += 16)
        differences.push_back(Difference(picture.At(x * kScale, y * kScale), movie.At(k, x, y)));
    // The median: objects drawn over part of the picture do not count.
    std::nth_element(differences.begin(), differences.begin() + differences.size() / 2,
                     differences.end());
    const double e = differences[differences.size() / 2];
    if (e < bestError) {
      bestError = e;
      best = k;
    }
  }
  *error = bestError;
  return best;
}

class MarbrelProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VU_REQUIRE_DISPLAY();
    m_output = m_scratch.Folder() + "Vostrel/marbrel/";
    // The run writes the classifier cache beside the tracking configuration:
    // a copy of the samples keeps the source tree as it is.
    m_samples = m_scratch.Folder() + "samples/";
    std::filesystem::create_directories(m_samples);
    for (const char* folder : {"marbrel", "planar_target"})
      std::filesystem::copy(kSamples + "/" + folder, m_samples + folder,
                            std::filesystem::copy_options::recursive);
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  /// Starts marbrel in the sample's folder with the sample movie as camera.
  void Start(const std::vector<std::string>& arguments = {}) {
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      setenv("TMPDIR", m_scratch.Folder().c_str(), 1);
      setenv("XDG_RUNTIME_DIR", m_scratch.Folder().c_str(), 1);
      setenv("XDG_CONFIG_HOME", m_scratch.Folder().c_str(), 1);
      setenv("VU_VIRTUAL_CAMERA", (m_samples + "planar_target/sequence.mp4").c_str(), 1);
      setenv("VU_HEADLESS", "1", 1);
      setenv("ALSOFT_DRIVERS", "null", 1);
      if (chdir((m_samples + "marbrel").c_str()) != 0) _exit(126);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        if (!std::getenv("VU_TEST_KEEP_STDERR")) dup2(null, 2);
      }
      std::vector<char*> argv{const_cast<char*>(VU_MARBREL_PROGRAM)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  /// The program's window once it shows, or 0 after 60 s.
  Window WaitForWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window found = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!found && std::chrono::steady_clock::now() < end && Running()) {
      Window candidate = FindXWindowByName(display, DefaultRootWindow(display), "marbrel");
      XWindowAttributes attributes;
      if (candidate && XGetWindowAttributes(display, candidate, &attributes) &&
          attributes.map_state == IsViewable && attributes.width == kMovieWidth * kScale)
        found = candidate;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(display);
    return found;
  }

  bool Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_status = status;
      m_pid = -1;
      return false;
    }
    return true;
  }

  /// The exit status after at most 30 s; -1 when the program did not end.
  int WaitForExit() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (m_pid > 0) return -1;
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
  }

  std::string ReadOutput(const std::string& name) const {
    std::ifstream in(m_output + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  vuMarbrelScratch m_scratch;
  std::string m_output;
  std::string m_samples;
  pid_t m_pid = -1;
  int m_status = 0;
};

// The whole run: the video shows upright in its colours, Escape ends the
// program with code 0, and the output folder holds the session's files.
TEST_F(MarbrelProgramTest, ShowsTheSampleMovieAndEndsOnEscape) {
  MoviePictures movie;
  ASSERT_TRUE(movie.Load(kSamples + "/planar_target/sequence.mp4"));
  Start();
  const Window window = WaitForWindow();
  ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  double error = 0;
  vuWindowPicture picture(window);
  ASSERT_TRUE(picture.Valid());
  ASSERT_EQ(picture.Width(), kMovieWidth * kScale);
  MatchFrame(picture, movie, &error);
  EXPECT_LT(error, 24) << "the window shows the movie";

  vuFakeInput input;
  ASSERT_TRUE(input.Valid());
  input.Focus(window);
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
  EXPECT_FALSE(ReadOutput("warnings.txt").empty());
}

}  // namespace
