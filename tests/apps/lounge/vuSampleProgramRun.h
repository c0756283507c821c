#pragma once
// A program of the family on a bundled sample, as a user runs it: started on
// the sample's start directory with the sample movie as its camera, its
// window read back from the X server and compared with the movie's own
// pictures and the card's ground-truth corners (poses.txt).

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
#include <utility>
#include <vector>

#include "apps/marbrel/tools/vuXWindowFinder.h"
#include "tests/apps/lounge/vuMarbrelTestSupport.h"
#include "tests/support/vuSanitizer.h"
#include "tests/support/vuSanitizerSuppressions.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuMovieDecoder.h"

namespace vuSampleRun {

constexpr int kMovieWidth = 320;
constexpr int kMovieHeight = 240;
constexpr int kScale = 2;  // the sample's window is 640 x 480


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
inline std::vector<std::vector<double>> ReadCorners(const std::string& path) {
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

inline int Difference(const vuRgb& a, const vuRgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The movie frame a window picture shows: the one closest on a grid of points.
inline size_t MatchFrame(const vuWindowPicture& picture, const MoviePictures& movie, double* error) {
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

/// A program of the family run on its bundled sample folder (a copy of
/// `samplesDir`'s `name` and planar_target folders), its window found by name.
class vuSampleProgramTest : public ::testing::Test {
 protected:
  vuSampleProgramTest(std::string program, std::string name, std::string samplesDir,
                      std::vector<std::string> extraFolders = {})
      : m_program(std::move(program)),
        m_name(std::move(name)),
        m_sampleSource(std::move(samplesDir)),
        m_extraFolders(std::move(extraFolders)) {}

  void SetUp() override {
    VU_REQUIRE_DISPLAY();
    m_output = m_scratch.Folder() + "Vostrel/" + m_name + "/";
    // The run writes the classifier cache beside the tracking configuration:
    // a copy of the samples keeps the source tree as it is.
    m_samples = m_scratch.Folder() + "samples/";
    std::filesystem::create_directories(m_samples);
    std::vector<std::string> folders = {m_name, "planar_target"};
    folders.insert(folders.end(), m_extraFolders.begin(), m_extraFolders.end());
    for (const std::string& folder : folders)
      std::filesystem::copy(m_sampleSource + "/" + folder, m_samples + folder,
                            std::filesystem::copy_options::recursive);
    m_sanitizerEnvironment = ProgramSanitizerEnvironment(m_scratch.Folder());
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  /// Starts the program in the sample's folder with the sample movie as camera.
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
      for (const auto& variable : m_environment)
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
      for (const auto& variable : m_sanitizerEnvironment)
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
      if (chdir((m_samples + m_name).c_str()) != 0) _exit(126);
      for (const std::string& name : m_unset) unsetenv(name.c_str());
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        if (!std::getenv("VU_TEST_KEEP_STDERR")) dup2(null, 2);
      }
      if (!m_stdoutFile.empty()) {
        const int output = open(m_stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0) dup2(output, 1);
      }
      if (!m_stderrFile.empty()) {
        const int errors = open(m_stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errors >= 0) dup2(errors, 2);
      }
      std::vector<char*> argv{const_cast<char*>(m_program.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  /// The program's window once it shows, or 0 after 60 s.
  uint64_t WaitForWindow() {
    return vuWaitForViewableWindow(m_name, kMovieWidth * kScale, 60, [this] { return Running(); });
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

  /// The exit status after at most 30 s (longer under a sanitizer); -1 when
  /// the program did not end.
  int WaitForExit() {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(30000 * vuTest::kSanitizerSlowdown));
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

  const std::string m_program;
  const std::string m_name;
  const std::string m_sampleSource;  ///< the folder of the bundled samples
  const std::vector<std::string> m_extraFolders;
  vuMarbrelScratch m_scratch;

  std::vector<std::pair<std::string, std::string>> m_environment;  ///< more for the program
  std::vector<std::string> m_unset;  ///< variables the program runs without
  std::string m_stdoutFile;          ///< where its standard output goes, when set
  std::string m_stderrFile;          ///< where its standard error goes, when set
  std::vector<std::pair<std::string, std::string>> m_sanitizerEnvironment;
  std::string m_output;
  std::string m_samples;
  pid_t m_pid = -1;
  int m_status = 0;
};

/// One picture's probes of the card in movie frame k: the object's colour
/// (the sample slab's magenta) inside the card's corners, the movie beyond
/// its edges. Faults name the frame and the place.
inline void ProbeCard(const vuWindowPicture& picture, const MoviePictures& movie,
                      const std::vector<std::vector<double>>& corners, size_t k,
                      std::vector<std::string>* faults) {
  auto window_at = [&](double x, double y) {
    return picture.At(static_cast<int>(std::lround(kScale * x + 0.5)),
                      static_cast<int>(std::lround(kScale * y + 0.5)));
  };
  const std::vector<double>& c = corners[k];
  const double gx = (c[0] + c[2] + c[4] + c[6]) / 4, gy = (c[1] + c[3] + c[5] + c[7]) / 4;
  for (int i = 0; i < 4; ++i) {
    // Inside, between the centre (where the pyramid stands) and a corner.
    const vuRgb inside = window_at(gx + 0.65 * (c[2 * i] - gx), gy + 0.65 * (c[2 * i + 1] - gy));
    if (!(inside.r > 120 && inside.b > 110 && inside.g < inside.r - 50))
      faults->push_back("frame " + std::to_string(k) + ": not covered near corner " +
                        std::to_string(i));
    // Outside, beyond the middle of an edge.
    const int j = (i + 1) % 4;
    const double mx = (c[2 * i] + c[2 * j]) / 2, my = (c[2 * i + 1] + c[2 * j + 1]) / 2;
    const double ox = gx + 1.5 * (mx - gx), oy = gy + 1.5 * (my - gy);
    if (ox < 2 || oy < 2 || ox > kMovieWidth - 3 || oy > kMovieHeight - 3) continue;
    const vuRgb shown = window_at(ox, oy);
    const vuRgb video = movie.At(k, static_cast<int>(std::lround(ox)), static_cast<int>(std::lround(oy)));
    if (Difference(shown, video) >= 48)
      faults->push_back("frame " + std::to_string(k) + ": drawn beyond edge " + std::to_string(i));
  }
}

}  // namespace vuSampleRun
