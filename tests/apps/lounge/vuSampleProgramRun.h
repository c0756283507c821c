#pragma once
// A program of the family on a bundled sample, as a user runs it: started on
// a copy of the sample's start directory with the sample movie as its camera,
// its window read back from the X server and compared with the movie's own
// pictures and the card's ground-truth corners (poses.txt). The window shows
// the movie as large as fits, centred: bars beside a picture of another
// aspect than the window's.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/apps/lounge/vuLoungeTestSupport.h"
#include "tests/apps/lounge/vuSampleCopy.h"
#include "tests/support/vuSanitizer.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuMovieDecoder.h"

namespace vuSampleRun {

constexpr int kWindowWidth = 640;  // the samples' window is 640 x 480
constexpr int kWindowHeight = 480;

// The movie's pictures, upright, R, G, B, at the movie's size.
struct MoviePictures {
  std::vector<std::vector<uint8_t>> frames;
  int width = 0, height = 0;
  bool Load(const std::string& path) {
    vucMovieDecoder decoder;
    decoder.SetDecoderThreads(1);
    if (!decoder.Open(path)) return false;
    width = decoder.GetWidth();
    height = decoder.GetHeight();
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> block(FrameBlockBytes(vuePixelFormat_RGB24, width, height));
    const size_t step = block.size() / height;
    while (decoder.Next(0) == vucFrameSource::Next_Picture) {
      if (!decoder.Convert(block.data(), vuePixelFormat_RGB24)) return false;
      std::vector<uint8_t> upright(static_cast<size_t>(width) * height * 3);
      for (int y = 0; y < height; ++y)
        std::copy_n(&block[(height - 1 - y) * step], width * 3,
                    &upright[static_cast<size_t>(y) * width * 3]);
      frames.push_back(std::move(upright));
    }
    return !frames.empty();
  }
  vuRgb At(size_t frame, int x, int y) const {
    const uint8_t* p = &frames[frame][(static_cast<size_t>(y) * width + x) * 3];
    return vuRgb{p[0], p[1], p[2]};
  }
};

// Where the window shows the movie: the picture as large as fits, centred.
struct Placement {
  double scale = 1, left = 0, top = 0;
  explicit Placement(const MoviePictures& movie) {
    scale = std::min(static_cast<double>(kWindowWidth) / movie.width,
                     static_cast<double>(kWindowHeight) / movie.height);
    left = std::floor((kWindowWidth - std::round(movie.width * scale)) / 2);
    top = std::floor((kWindowHeight - std::round(movie.height * scale)) / 2);
  }
  /// The window's pixel over the centre of movie point (x, y).
  vuRgb At(const vuWindowPicture& picture, double x, double y) const {
    return picture.At(static_cast<int>(std::lround(left + scale * (x + 0.5) - 0.5)),
                      static_cast<int>(std::lround(top + scale * (y + 0.5) - 0.5)));
  }
};

// Each line of poses.txt: its first word and the fields after it.
inline void ReadPosesLines(const std::string& path,
                           const std::function<void(const std::string&, std::istringstream&)>& take) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    take(word, fields);
  }
}

// Corner pixels of the card in each frame of poses.txt.
inline std::vector<std::vector<double>> ReadCorners(const std::string& path) {
  std::vector<std::vector<double>> corners;
  ReadPosesLines(path, [&corners](const std::string& word, std::istringstream& fields) {
    if (word != "frame") return;
    std::vector<double> values;
    double value;
    while (fields >> value) values.push_back(value);
    // frame k, R (9), T (3), visible fraction, then 4 corners (x, y).
    if (values.size() >= 22) corners.emplace_back(values.begin() + 14, values.begin() + 22);
  });
  return corners;
}

// The camera of poses.txt and each frame's pose of the card (R row-major,
// object to camera, then T).
struct CardPoses {
  double fx = 0, fy = 0, cx = 0, cy = 0;
  std::vector<std::array<double, 12>> frames;
  bool Load(const std::string& path) {
    ReadPosesLines(path, [this](const std::string& word, std::istringstream& fields) {
      if (word == "camera") {
        double width = 0, height = 0;
        fields >> width >> height >> fx >> fy >> cx >> cy;
      } else if (word == "frame") {
        double k = 0;
        std::array<double, 12> pose{};
        fields >> k;
        for (double& value : pose) fields >> value;
        if (fields) frames.push_back(pose);
      }
    });
    return fx > 0 && fy > 0 && !frames.empty();
  }
  /// Movie pixel (centre of the top-left pixel at 0 0) of card point X of frame k.
  cv::Point2d Project(size_t k, const cv::Point3d& X) const {
    const std::array<double, 12>& p = frames[k];
    const double x = p[0] * X.x + p[1] * X.y + p[2] * X.z + p[9];
    const double y = p[3] * X.x + p[4] * X.y + p[5] * X.z + p[10];
    const double z = p[6] * X.x + p[7] * X.y + p[8] * X.z + p[11];
    return {fx * x / z + cx, fy * y / z + cy};
  }
};

inline int Difference(const vuRgb& a, const vuRgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

/// True when movie point (x, y) lies in the card's corners of `c` grown by
/// `grow` around their centre (convex, either winding).
inline bool InsideCard(const std::vector<double>& c, double grow, double x, double y) {
  const double gx = (c[0] + c[2] + c[4] + c[6]) / 4, gy = (c[1] + c[3] + c[5] + c[7]) / 4;
  int positive = 0, negative = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const double ax = gx + grow * (c[2 * i] - gx), ay = gy + grow * (c[2 * i + 1] - gy);
    const double bx = gx + grow * (c[2 * j] - gx), by = gy + grow * (c[2 * j + 1] - gy);
    const double cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    (cross >= 0 ? positive : negative) += 1;
  }
  return positive == 4 || negative == 4;
}

// The movie frame a window picture shows: the one closest on a grid of
// points, by their median difference. With the card's corners of each frame,
// points where the object may be drawn (within 1.5 times the card around its
// centre) do not count, so that a card seen close up, the object over most of
// the picture, still finds its frame; a frame with fewer than eight points
// left is not a candidate.
inline size_t MatchFrame(const vuWindowPicture& picture, const MoviePictures& movie, double* error,
                         const std::vector<std::vector<double>>* corners = nullptr) {
  const Placement placement(movie);
  const int grid = std::max(1, movie.width / 20);
  size_t best = 0;
  double bestError = 1e9;
  for (size_t k = 0; k < movie.frames.size(); ++k) {
    std::vector<int> differences;
    for (int y = grid / 2; y < movie.height; y += grid)
      for (int x = grid / 2; x < movie.width; x += grid)
        if (!corners || !InsideCard((*corners)[k], 1.5, x, y))
          differences.push_back(Difference(placement.At(picture, x, y), movie.At(k, x, y)));
    if (differences.size() < 8) continue;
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

/// One picture's probes of the card: the object's colour (the sample slab's
/// magenta) inside the card's corners `c` (x, y four times), movie frame `k`
/// (the picture's) beyond the card's edges. Faults name the frame and the place.
inline void ProbeCardAt(const vuWindowPicture& picture, const MoviePictures& movie,
                        const std::vector<double>& c, size_t k, std::vector<std::string>* faults) {
  const Placement placement(movie);
  const double gx = (c[0] + c[2] + c[4] + c[6]) / 4, gy = (c[1] + c[3] + c[5] + c[7]) / 4;
  for (int i = 0; i < 4; ++i) {
    // Inside, between the centre (where the pyramid stands) and a corner.
    const vuRgb inside =
        placement.At(picture, gx + 0.65 * (c[2 * i] - gx), gy + 0.65 * (c[2 * i + 1] - gy));
    if (!(inside.r > 120 && inside.b > 110 && inside.g < inside.r - 50))
      faults->push_back("frame " + std::to_string(k) + ": not covered near corner " +
                        std::to_string(i));
    // Outside, beyond the middle of an edge.
    const int j = (i + 1) % 4;
    const double mx = (c[2 * i] + c[2 * j]) / 2, my = (c[2 * i + 1] + c[2 * j + 1]) / 2;
    const double ox = gx + 1.5 * (mx - gx), oy = gy + 1.5 * (my - gy);
    if (ox < 2 || oy < 2 || ox > movie.width - 3 || oy > movie.height - 3) continue;
    const vuRgb shown = placement.At(picture, ox, oy);
    const vuRgb video =
        movie.At(k, static_cast<int>(std::lround(ox)), static_cast<int>(std::lround(oy)));
    if (Difference(shown, video) >= 48)
      faults->push_back("frame " + std::to_string(k) + ": drawn beyond edge " + std::to_string(i));
  }
}

/// ProbeCardAt with the corners of movie frame `card`.
inline void ProbeCardOf(const vuWindowPicture& picture, const MoviePictures& movie,
                        const std::vector<std::vector<double>>& corners, size_t k, size_t card,
                        std::vector<std::string>* faults) {
  ProbeCardAt(picture, movie, corners[card], k, faults);
}

/// The sample object's slab (marbrel's media/card.xml, card_slab.mesh) in the
/// card's frame: 20 x 15 on the card, 1 thick towards the camera.
constexpr double kSlabHalfWidth = 10, kSlabHalfHeight = 7.5, kSlabThickness = 1;

/// How far (window pixels) the drawn slab's outline may stand from where the
/// card's true pose puts it: marbrel's worst over its judged pictures is
/// 1.4 to 2.6 px, on a loaded machine up to about 3 (the pixel grid, the
/// video's and the pose's own error), with a margin. An object drawn with
/// another focal length than it was tracked with stands 7 px off at the
/// median, up to 14.
constexpr double kOutlineBound = 4.0;

/// The slab's eight corners in movie pixels as frame k's true pose puts them:
/// the lower ones (on the card) round it, each followed by the upper one.
inline std::array<cv::Point2d, 8> SlabCorners(const CardPoses& poses, size_t k) {
  const double w = kSlabHalfWidth, h = kSlabHalfHeight;
  const cv::Point3d lower[4] = {{w, h, 0}, {-w, h, 0}, {-w, -h, 0}, {w, -h, 0}};
  std::array<cv::Point2d, 8> corners;
  for (int i = 0; i < 4; ++i) {
    corners[2 * i] = poses.Project(k, lower[i]);
    corners[2 * i + 1] = poses.Project(k, {lower[i].x, lower[i].y, kSlabThickness});
  }
  return corners;
}

/// Where the slab is drawn in a picture against `corners` (SlabCorners):
/// along the outward normal of each of its four lower edges, at a quarter,
/// half and three quarters of it, the distance (window pixels) between the
/// outline of the eight corners and the last pixel of the slab's colour,
/// looked for a quarter pixel at a time. The largest of the twelve; `where`
/// names it. Beyond 20 px the answer is 99.
inline double SlabOutlineError(const vuWindowPicture& picture, const MoviePictures& movie,
                               const std::array<cv::Point2d, 8>& corners,
                               std::string* where = nullptr) {
  const Placement placement(movie);
  const std::vector<cv::Point2f> points(corners.begin(), corners.end());
  std::vector<cv::Point2f> outline;
  cv::convexHull(points, outline);
  cv::Point2d centre(0, 0);
  for (int i = 0; i < 4; ++i) centre += 0.25 * corners[2 * i];
  auto isSlab = [&](const cv::Point2d& q) {
    const double wx = placement.left + placement.scale * (q.x + 0.5) - 0.5;
    const double wy = placement.top + placement.scale * (q.y + 0.5) - 0.5;
    const int x = static_cast<int>(std::lround(wx)), y = static_cast<int>(std::lround(wy));
    if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height()) return false;
    // The glowing slab is drawn about (255, 66, 255); the movie's pinks and
    // purples are darker or greener.
    const vuRgb c = picture.At(x, y);
    return c.r > 215 && c.b > 215 && c.g < 130;
  };
  constexpr double kStep = 0.25;
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d a = corners[2 * i], b = corners[2 * ((i + 1) % 4)];
    cv::Point2d n(b.y - a.y, a.x - b.x);
    n *= 1.0 / std::hypot(n.x, n.y);
    if (n.dot((a + b) * 0.5 - centre) < 0) n = -n;
    for (double f : {0.25, 0.5, 0.75}) {
      const cv::Point2d p = a + f * (b - a);
      // The true outline along the normal: the last step (window pixels,
      // 1/20 px apart) inside the projected box.
      auto at = [&](double t) { return p + n * (t / placement.scale); };
      double expected = -20;
      while (expected < 40 && cv::pointPolygonTest(outline, cv::Point2f(at(expected + 0.05)), false) >= 0)
        expected += 0.05;
      // The drawn outline: from well inside, the last slab sample before a
      // pixel's width that is not.
      double error = 99;
      if (isSlab(at(expected - 20))) {
        for (double t = expected - 20; t <= expected + 20; t += kStep)
          if (!isSlab(at(t + kStep)) && !isSlab(at(t + 1 + kStep))) {
            error = std::fabs(t + kStep / 2 - expected);
            break;
          }
      }
      if (error > worst) {
        worst = error;
        if (where)
          *where = "edge " + std::to_string(i) + " at " + std::to_string(static_cast<int>(f * 100)) + " %";
      }
    }
  }
  return worst;
}

/// The nearest frame, at or before picture frame k (the movie loops), whose
/// card passes the picture's probes: where the pose drawn comes from, as near
/// as the probes tell; -1 when the object stands on no frame's card.
inline int CardFrameOfObject(const vuWindowPicture& picture, const MoviePictures& movie,
                             const std::vector<std::vector<double>>& corners, size_t k) {
  const size_t n = corners.size();
  for (size_t back = 0; back < n; ++back) {
    const size_t card = (k + n - back) % n;
    std::vector<std::string> faults;
    ProbeCardOf(picture, movie, corners, k, card, &faults);
    if (faults.empty()) return static_cast<int>(card);
  }
  return -1;
}

/// Where a picture of frame k of n may show the object when a loaded tracker
/// fell behind and the picture was not held for it: on the card of its own
/// frame, of one of `back` frames before it, or between those, a quarter
/// frame apart. Each is a frame and the fraction of the way to the frame
/// before it.
inline std::vector<std::pair<size_t, double>> LaggedCards(size_t k, size_t n, size_t back) {
  std::vector<std::pair<size_t, double>> cards;
  for (size_t b = 0; b <= back; ++b)
    for (double f : {0.0, 0.25, 0.5, 0.75}) {
      if (b == back && f > 0) break;
      cards.emplace_back((k + n - b) % n, f);
    }
  return cards;
}

/// The card corners of a LaggedCards entry.
inline std::vector<double> LaggedCorners(const std::vector<std::vector<double>>& corners,
                                         const std::pair<size_t, double>& card) {
  const size_t n = corners.size();
  const std::vector<double>& at = corners[card.first];
  const std::vector<double>& before = corners[(card.first + n - 1) % n];
  std::vector<double> c(at.size());
  for (size_t i = 0; i < c.size(); ++i) c[i] = at[i] + card.second * (before[i] - at[i]);
  return c;
}

/// The probes of the card in the picture's own frame k; faults also name the
/// frame whose card the object stands on.
inline void ProbeCard(const vuWindowPicture& picture, const MoviePictures& movie,
                      const std::vector<std::vector<double>>& corners, size_t k,
                      std::vector<std::string>* faults) {
  std::vector<std::string> found;
  ProbeCardOf(picture, movie, corners, k, k, &found);
  if (found.empty()) return;
  const int card = CardFrameOfObject(picture, movie, corners, k);
  const std::string note = card < 0 ? " (the object on no frame's card)"
                                    : " (the object on the card of frame " +
                                          std::to_string(card) + ")";
  for (std::string& fault : found) faults->push_back(fault + note);
}

/// Writes a picture that failed its probes, as `<pid>-<n>-frame<k>.ppm`, into
/// the folder named by VU_TEST_FAULT_PICTURES when it is set.
inline void KeepFaultPicture(const vuWindowPicture& picture, size_t k) {
  const char* folder = std::getenv("VU_TEST_FAULT_PICTURES");
  if (!folder) return;
  static int kept = 0;
  std::ofstream out(std::string(folder) + "/" + std::to_string(getpid()) + "-" +
                        std::to_string(kept++) + "-frame" + std::to_string(k) + ".ppm",
                    std::ios::binary);
  out << "P6\n" << picture.Width() << ' ' << picture.Height() << "\n255\n";
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const vuRgb c = picture.At(x, y);
      out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
}

/// How many frames' time the programs' tracker may take for one frame: one in
/// a plain build (the samples hold each picture one frame for its pose), the
/// wait factor under the thread sanitizer, which slows its compute-bound work
/// about that much.
#ifdef VU_THREAD_SANITIZER
constexpr int kTrackingFrames = static_cast<int>(vuTest::kSanitizerWaitFactor);
#else
constexpr int kTrackingFrames = 1;
#endif

/// True when the pose drawn on a picture of frame k of n may come from across
/// the looped movie's restart. A tracker slower than the frames tracks only
/// some of them: a picture is drawn with the pose interpolated between the
/// tracked frames around it, close to its own between neighbouring frames,
/// but across the restart a pose of no picture, up to a tracking turn on
/// either side.
inline bool NearTheRestart(size_t k, size_t n) {
  const size_t turn = kTrackingFrames > 1 ? static_cast<size_t>(kTrackingFrames) : 0;
  return k < turn || k + turn >= n;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// A program's standard error without the lines the affinity solver writes
/// at each draw of three target points on a line while the planar detector
/// searches (how many depends on the machine's pace): the lines a test
/// judges are the others.
inline std::string ProgramErrors(const std::string& path) {
  static const std::string solver = "affinity::estimate: cvSolve failure\n";
#ifdef VU_THREAD_SANITIZER
  // A first frame of the waiting render can take longer than the stop waits.
  static const std::string slowStop = ": the waiting render did not end within ";
#endif
  std::string text = ReadText(path), kept;
  for (size_t from = 0; from < text.size();) {
    const size_t end = std::min(text.find('\n', from), text.size() - 1) + 1;
    bool keep = text.compare(from, end - from, solver) != 0;
#ifdef VU_THREAD_SANITIZER
    keep = keep && text.substr(from, end - from).find(slowStop) == std::string::npos;
#endif
    if (keep) kept.append(text, from, end - from);
    from = end;
  }
  return kept;
}

/// Multiplies the capture delay of the sample configuration `scene` (a signed
/// Scene.xml) by kTrackingFrames and signs it again: each picture is held for
/// its pose as long as the tracker takes. False, with the reason, when the
/// file has no capture delay or cannot be signed.
inline bool HoldPicturesForTheTracker(const std::string& scene, std::string* error) {
  if (kTrackingFrames <= 1) return true;
  std::string text = ReadText(scene);
  const std::string open = "<video_capture_delay>", close = "</video_capture_delay>";
  const size_t from = text.find(open), to = text.find(close);
  if (from == std::string::npos || to == std::string::npos || to < from) {
    *error = scene + ": no capture delay";
    return false;
  }
  const size_t value = from + open.size();
  const int delay = std::atoi(text.substr(value, to - value).c_str());
  text.replace(value, to - value, std::to_string(std::max(delay, 1) * kTrackingFrames));
  std::ofstream(scene) << text;
  return vuSignConfigurationAgain(scene, error);
}

/// A program of the family run on its bundled sample folder (a copy of
/// `samplesDir`'s `name` and planar_target folders and `extraFolders`), its
/// window found by name.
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
    // In the settings folder, quillon's in the data folder: both the
    // program's home, the scratch folder.
    m_output = m_scratch.Folder() + "Vostrel/" + m_name + "/";
    // The run writes the classifier cache beside the tracking configuration:
    // a copy of the samples keeps the source tree as it is.
    m_samples = m_scratch.Folder() + "samples/";
    CopySamples(m_samples);
    m_sanitizerEnvironment = ProgramSanitizerEnvironment(m_scratch.Folder());
  }
  /// Copies the sample's folders into `samples` (made when missing).
  void CopySamples(const std::string& samples) const {
    vuTest::CopySampleFolders(m_sampleSource, samples, SampleFolders());
  }
  /// The start directory's folder among the samples: the program's own
  /// unless the test sets m_startFolder (one of its extra folders).
  std::string StartFolder() const { return m_startFolder.empty() ? m_name : m_startFolder; }
  std::vector<std::string> SampleFolders() const {
    std::vector<std::string> folders = {m_name, "planar_target"};
    folders.insert(folders.end(), m_extraFolders.begin(), m_extraFolders.end());
    return folders;
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    vuTest::KeepSampleClassifiers(m_sampleSource, m_samples, SampleFolders());
  }

  /// Starts the program in the sample's folder with the sample movie as
  /// camera; the test's program.
  void Start(const std::vector<std::string>& arguments = {}) {
    m_pid = Launch(arguments);
    ASSERT_GE(m_pid, 0);
  }

  /// Starts one more of the program as Start does; its process id.
  pid_t Launch(const std::vector<std::string>& arguments = {}) {
    return LaunchIn(m_scratch.Folder(), m_samples, arguments);
  }

  /// Starts the program as Launch does, with `home` in place of the scratch
  /// folder (its temporary, runtime, settings, data and documents folder:
  /// its own instance lock, output folder and movies) and the sample copy in
  /// `samples`: programs started in different homes run side by side.
  pid_t LaunchIn(const std::string& home, const std::string& samples,
                 const std::vector<std::string>& arguments = {}) {
    vusProgramLaunch launch;
    launch.program = m_program;
    launch.folder = samples + StartFolder();
    launch.home = home;
    launch.arguments = arguments;
    launch.environment = {{"VU_VIRTUAL_CAMERA", samples + "planar_target/sequence.mp4"}};
    launch.environment.insert(launch.environment.end(), m_environment.begin(), m_environment.end());
    launch.environment.insert(launch.environment.end(), m_sanitizerEnvironment.begin(),
                              m_sanitizerEnvironment.end());
    launch.unset = m_unset;
    launch.stdoutFile = m_stdoutFile;
    launch.stderrFile = m_stderrFile;
    return vuLaunchProgram(launch);
  }

  /// The program's window once it shows, or 0 after 60 s (longer under a sanitizer).
  uint64_t WaitForWindow() { return WaitForWindow(m_name, kWindowWidth, 60); }
  /// The window named `title` once it shows `width` pixels wide (0: any), or
  /// 0 after `seconds` (times the sanitizer's slowdown) or once the program
  /// has ended.
  uint64_t WaitForWindow(const std::string& title, int width, int seconds) {
    const int limit = std::max(1, static_cast<int>(vuTest::ScaledWait(seconds).count() / 1000));
    return vuWaitForViewableWindow(title, width, limit, [this] { return Running(); });
  }

  bool Running() { return vuChildRunning(m_pid, m_status); }

  /// The exit status after at most 30 s (longer under a sanitizer); -1 when
  /// the program did not end.
  int WaitForExit() { return vuWaitForChildExit(m_pid, m_status); }

  std::string ReadOutput(const std::string& name) const { return ReadText(m_output + name); }

  /// Waits (60 s, longer under a sanitizer) until the program's output file
  /// holds the text, then interrupts the program as Ctrl-C does; answers the
  /// seconds it took to end (-1 when the text never came) and its exit code.
  double InterruptOnceOutputHolds(const std::string& file, const std::string& text, int& exitCode) {
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(60);
    bool seen = false;
    while (!seen && Running() && std::chrono::steady_clock::now() < end) {
      seen = ReadOutput(file).find(text) != std::string::npos;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!seen) return -1;
    kill(m_pid, SIGINT);
    const auto sent = std::chrono::steady_clock::now();
    exitCode = WaitForExit();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  }

  /// How long a program may take to show the object on the card: a run on a
  /// card image without a kept classifier (a changed image, a fresh build)
  /// trains the classifier first, compute-bound work the sanitizers slow.
  static std::chrono::milliseconds ObjectOnTheCardWait() {
    return vuTest::ScaledWait(40);
  }

  /// How long a test records with the space bar: the movie holds a frame
  /// for every 40 ms between the keys, which a sanitized program takes
  /// between far slower frames (each frame's tracking and software rendering
  /// are compute-bound).
  static std::chrono::milliseconds RecordingTime() {
    return std::chrono::milliseconds(static_cast<int>(2000 * vuTest::kSanitizerWaitFactor));
  }

  /// Waits up to ObjectOnTheCardWait() for `window` to show a frame of the
  /// movie: the program's frame loop runs (keys act at its next frame).
  static bool WaitForTheMovie(uint64_t window, const MoviePictures& movie) {
    const auto end = std::chrono::steady_clock::now() + ObjectOnTheCardWait();
    double error = 1e9;
    while (error >= 24 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      MatchFrame(vuWindowPicture(window), movie, &error);
    }
    return error < 24;
  }

  /// Waits up to ObjectOnTheCardWait() for a picture of `window` showing a
  /// movie frame with the object on its card and passing what `more` checks
  /// of the window; the last picture's faults go to `faults`.
  static bool WaitForTheObjectOnTheCard(
      uint64_t window, const MoviePictures& movie, const std::vector<std::vector<double>>& corners,
      std::vector<std::string>* faults,
      const std::function<bool(const vuWindowPicture&)>& more = {}) {
    const auto end = std::chrono::steady_clock::now() + ObjectOnTheCardWait();
    while (std::chrono::steady_clock::now() < end) {
      vuWindowPicture picture(window);
      double error = 0;
      const size_t k = MatchFrame(picture, movie, &error, &corners);
      faults->clear();
      ProbeCard(picture, movie, corners, k, faults);
      if (error >= 24) faults->push_back("the window does not show the movie");
      if (more && !more(picture)) faults->push_back("frame " + std::to_string(k) + ": window");
      if (faults->empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  /// Eight pictures of the window, taken 0.4 s apart as the card moves,
  /// judged as ExpectTheObjectOnTheCard says, and the slab's outline in each
  /// within kOutlineBound of the true pose's (SlabOutlineError) of its frame
  /// or, as a loaded tracker may leave the picture with an older pose or one
  /// interpolated between frames, of one of the few frames just before it or
  /// between them (LaggedCards; the card's probes allow the same). Those whose pose may come from across the
  /// movie's restart are taken again, at most 40 in all, and so are up to
  /// two whose outline is beyond the bound (a busy machine can show a pose
  /// older still; a wrong pose is off in every picture), six under a
  /// sanitizer, whose tracker on a busy machine tracks so few of the frames
  /// that it can lose the card for a moment where it moves fastest.
  void JudgeTheObjectOnTheCard(uint64_t window, const MoviePictures& movie,
                               const std::vector<std::vector<double>>& corners,
                               const CardPoses& poses,
                               const std::function<bool(const vuWindowPicture&)>& more = {}) {
    constexpr int kPictures = 8;
    int retakes = vuTest::kSanitizerSlowdown > 1.0 ? 6 : 2;
    const size_t n = corners.size();
    ASSERT_EQ(poses.frames.size(), n);
    std::vector<std::string> faults;
    int judged = 0;
    double worst = 0;
    for (int shot = 0; judged < kPictures && shot < 40;
         ++shot, std::this_thread::sleep_for(std::chrono::milliseconds(400))) {
      vuWindowPicture picture(window);
      ASSERT_TRUE(picture.Valid());
      double error = 0;
      const size_t k = MatchFrame(picture, movie, &error, &corners);
      ASSERT_LT(error, 24);
      faults.clear();
      if (!NearTheRestart(k, n)) {
        // The pose drawn: the picture's own frame's, or, when a loaded tracker
        // fell behind and the picture was not held for it, one of up to four
        // frames before it (a tracking turn more under the thread sanitizer)
        // or one between them. The probes and the outline allow the same.
        const std::vector<std::pair<size_t, double>> cards =
            LaggedCards(k, n, static_cast<size_t>(kTrackingFrames) + 3);
        const auto probed = std::find_if(cards.begin(), cards.end(), [&](const auto& card) {
          std::vector<std::string> missed;
          ProbeCardAt(picture, movie, LaggedCorners(corners, card), k, &missed);
          return missed.empty();
        });
        if (probed == cards.end())
          ProbeCard(picture, movie, corners, k, &faults);
        else if (probed != cards.begin())
          std::printf("frame %zu: the object on the card of frame %.2f\n", k,
                      static_cast<double>(probed->first) - probed->second);
        double outline = 1e9;
        double card = static_cast<double>(k);
        std::string where;
        for (const auto& [c, f] : cards) {
          const std::array<cv::Point2d, 8> at = SlabCorners(poses, c),
                                           earlier = SlabCorners(poses, (c + n - 1) % n);
          std::array<cv::Point2d, 8> corners;
          for (size_t i = 0; i < corners.size(); ++i) corners[i] = at[i] + f * (earlier[i] - at[i]);
          std::string edge;
          const double e = SlabOutlineError(picture, movie, corners, &edge);
          if (e < outline) {
            outline = e;
            card = static_cast<double>(c) - f;
            where = edge;
          }
        }
        std::printf("frame %zu: slab outline within %.2f px of the card's of frame %.2f\n", k,
                    outline, card);
        const std::string fault = "frame " + std::to_string(k) + ": the slab's outline stands " +
                                  std::to_string(outline) + " px from the card's (" + where +
                                  ", nearest of frame " + std::to_string(card) + ")";
        if (outline > kOutlineBound && retakes > 0) {
          --retakes;
          std::printf("%s; taken again\n", fault.c_str());
          continue;
        }
        worst = std::max(worst, outline);
        if (outline > kOutlineBound) faults.push_back(fault);
        ++judged;
      }
      if (more && !more(picture)) faults.push_back("frame " + std::to_string(k) + ": window");
      for (const std::string& fault : faults) ADD_FAILURE() << fault;
      if (!faults.empty()) KeepFaultPicture(picture, k);
    }
    EXPECT_EQ(judged, kPictures) << "pictures judged";
    std::printf("slab outline: worst %.2f px over %d pictures\n", worst, judged);
  }

  /// The program on the movie of `folder` (the virtual camera's), which
  /// finds the card and then, in eight pictures of its window, shows the slab
  /// inside the card's corners, its outline where the card's true pose puts
  /// it, and the movie beyond its edges (and what `more` checks of the
  /// window); ended with Escape.
  void ExpectTheObjectOnTheCard(const std::string& folder,
                                const std::function<bool(const vuWindowPicture&)>& more = {}) {
    MoviePictures movie;
    ASSERT_TRUE(movie.Load(folder + "sequence.mp4"));
    const std::vector<std::vector<double>> corners = ReadCorners(folder + "poses.txt");
    ASSERT_EQ(corners.size(), movie.frames.size());
    CardPoses poses;
    ASSERT_TRUE(poses.Load(folder + "poses.txt"));
    std::string reason;
    ASSERT_TRUE(HoldPicturesForTheTracker(m_samples + StartFolder() + "/Scene.xml", &reason)) << reason;
    Start();
    const uint64_t window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window; exit status " << m_status;
    std::vector<std::string> faults;
    ASSERT_TRUE(WaitForTheObjectOnTheCard(window, movie, corners, &faults, more))
        << "the object never covered the card: " << faults.front();

    JudgeTheObjectOnTheCard(window, movie, corners, poses, more);
    if (HasFatalFailure()) return;
    vuFakeInput input(window);
    input.Key(XK_Escape);
    EXPECT_EQ(WaitForExit(), 0);
  }

  /// Starts the program with `argument` naming its runtime document (written
  /// into its start folder with `text`, unless null) and expects the start
  /// to go on as without it: the window shows, standard error holds one line,
  /// the warning `warning` (after the program's name), the run mode is the
  /// default, and SIGTERM ends the run with code 0.
  void ExpectRuntimeDocumentLeftOut(const std::string& argument, const char* text,
                                    const std::string& warning) {
    SCOPED_TRACE(argument + ": " + warning);
    if (text) std::ofstream(m_samples + m_name + "/" + argument) << text;
    m_stderrFile = m_scratch.Folder() + "stderr.txt";
    std::filesystem::remove(m_output + "LoungeLog.txt");
    std::filesystem::remove(m_output + "log.txt");
    Start({argument});
    ASSERT_NE(WaitForWindow(), 0u) << "no window; exit status " << m_status << "\n"
                                   << ProgramErrors(m_stderrFile);
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
    m_pid = -1;
    const std::string errors = ProgramErrors(m_stderrFile);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind(m_name + ": " + warning, 0), 0u) << errors;
    EXPECT_NE(errors.find("; starting without a runtime document\n"), std::string::npos) << errors;
    // The session log: LoungeLog.txt, quillon's log.txt.
    const std::string session = ReadOutput("LoungeLog.txt") + ReadOutput("log.txt");
    EXPECT_NE(session.find("Runtime Mode : NORMAL\n"), std::string::npos) << session;
    m_stderrFile.clear();
  }

  /// Starts the program once for each of `cases` (each with its `what` and
  /// the `causes` its standard error holds), each in a home (`case<i>/` of
  /// the scratch folder) and sample copy of its own, two side by side: more
  /// would load the machine under the suites that run beside this one and
  /// count time (recording, sound, playback). `prepare(c, samples,
  /// arguments)` breaks case c's fresh copy and may give the start arguments
  /// and set m_environment and m_unset, which are as before for every other
  /// start; false fails the case. Each start is expected to end with code 1
  /// (within 30 s, scaled), its standard error holding every cause, and
  /// `judge(c, home, errors)` checks the rest.
  template <class Case, size_t N, class Prepare, class Judge>
  void ExpectBrokenStarts(const Case (&cases)[N], Prepare prepare, Judge judge) {
    struct Run {
      const Case* c;
      std::string home;
      pid_t pid = -1;
      int status = 0;
    };
    const auto environment = m_environment;
    const auto unset = m_unset;
    const std::string stderrFile = m_stderrFile;
    constexpr size_t kSideBySide = 2;
    for (size_t first = 0; first < N; first += kSideBySide) {
      std::vector<Run> runs;
      for (size_t i = first; i < std::min(first + kSideBySide, N); ++i) {
        Run run;
        run.c = &cases[i];
        run.home = m_scratch.Folder() + "case" + std::to_string(i) + "/";
        const std::string samples = run.home + "samples/";
        CopySamples(samples);
        m_environment = environment;
        m_unset = unset;
        std::vector<std::string> arguments;
        ASSERT_TRUE(prepare(cases[i], samples, arguments)) << cases[i].what;
        m_stderrFile = run.home + "stderr.txt";
        run.pid = LaunchIn(run.home, samples, arguments);
        ASSERT_GE(run.pid, 0);
        runs.push_back(run);
      }
      m_environment = environment;
      m_unset = unset;
      m_stderrFile = stderrFile;
      for (Run& run : runs) {
        const Case& c = *run.c;
        EXPECT_EQ(vuWaitForChildExit(run.pid, run.status), 1) << c.what;
        const std::string errors = ProgramErrors(run.home + "stderr.txt");
        for (const std::string& cause : c.causes)
          EXPECT_NE(errors.find(cause), std::string::npos) << c.what << ":\n" << errors;
        judge(c, run.home, errors);
        if (run.pid > 0) {
          kill(run.pid, SIGKILL);
          waitpid(run.pid, nullptr, 0);
        }
      }
    }
  }

  /// The program on the sample movie with a runtime document that sets
  /// render_FPS to `rate`, ended with SIGTERM kMeasuredSeconds after its
  /// window first shows a picture of `movie` (the camera's first picture may
  /// come seconds after the window on a busy machine): the frames drawn and
  /// the seconds from the first camera picture to the end, as its log gives
  /// them (false, with the reason, without them).
  bool MeasureDrawRate(int rate, const MoviePictures& movie, int* frames, double* seconds,
                       std::string* why) {
    std::ofstream(m_samples + m_name + "/draw_rate.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MRL><runtime><runtime_mode>NORMAL"
           "</runtime_mode><render_FPS>"
        << rate << "</render_FPS></runtime><tracking><tracking_fps>30</tracking_fps></tracking></MRL>\n";
    std::filesystem::remove(m_output + "warnings.txt");
    // The draw count is logged only when asked for (a test seam).
    const auto environment = m_environment;
    m_environment.push_back({"VU_TEST_DRAW_RATE", "1"});
    m_pid = Launch({"draw_rate.xml"});
    m_environment = environment;
    const uint64_t window = m_pid < 0 ? 0 : WaitForWindow();
    if (window == 0) {
      *why = "no window; exit status " + std::to_string(m_status);
      return false;
    }
    if (!WaitForTheMovie(window, movie)) {
      *why = "the window never showed the movie";
      return false;
    }
    // A time to measure, the same however busy the machine: a slow program
    // draws fewer frames in it.
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasuredSeconds));
    kill(m_pid, SIGTERM);
    if (WaitForExit() != 0) {
      *why = "exit status " + std::to_string(m_status);
      return false;
    }
    m_pid = -1;
    const std::string log = ReadOutput("warnings.txt");
    const size_t at = log.find("Rendering : ");
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at, "Rendering : %d frames drawn in %lf s", frames, seconds) != 2) {
      *why = "no draw count in the log:\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
      return false;
    }
    return true;
  }

  /// How long MeasureDrawRate lets the program draw once the movie shows.
  static constexpr double kMeasuredSeconds = 4.0;

  /// At render rates `rates` (15 and 50) the program draws no more often than
  /// its pacing allows: frames at least a render period less `slack` (seconds)
  /// apart, new camera pictures included (the camera brings 25 a second).
  /// The run counts at least kMeasuredSeconds from the first camera picture.
  /// Prints the rates measured.
  void ExpectDrawsPacedToTheRenderRate(double slack, std::vector<int> rates = {15, 50}) {
    MoviePictures movie;
    ASSERT_TRUE(movie.Load(m_samples + "planar_target/sequence.mp4"));
    for (const int rate : rates) {
      SCOPED_TRACE("render_FPS " + std::to_string(rate));
      int frames = 0;
      double seconds = 0;
      std::string why;
      ASSERT_TRUE(MeasureDrawRate(rate, movie, &frames, &seconds, &why)) << why;
      std::printf("%s at render_FPS %d: %d frames drawn in %.2f s, %.1f a second\n", m_name.c_str(),
                  rate, frames, seconds, frames / seconds);
      ASSERT_GE(seconds, kMeasuredSeconds);
      const double shortest = 1.0 / rate - slack;
      EXPECT_LE(frames, seconds / shortest + 2) << frames / seconds << " a second";
      // Not stalled: the sample's spinning object asks for a frame whenever
      // the pacing allows one (a sanitized or loaded program draws fewer:
      // each frame's tracking and software rendering are compute-bound).
      EXPECT_GE(frames / seconds,
                0.4 * std::min(rate, 25) / vuTest::ScaledBound(1, vuTest::kSanitizerWaitFactor));
    }
  }

  const std::string m_program;
  const std::string m_name;
  const std::string m_sampleSource;  ///< the folder of the bundled samples
  const std::vector<std::string> m_extraFolders;
  std::string m_startFolder;  ///< the start directory's folder, when not m_name
  vuLoungeScratch m_scratch;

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

}  // namespace vuSampleRun
