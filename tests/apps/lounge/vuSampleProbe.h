#pragma once
// The bundled sample as the program tests see it: the sample movie's pictures
// (320 x 240, shown twice as large in the programs' 640 x 480 window), the
// card's corners in each frame (poses.txt), which movie frame a window
// picture shows, the probe of the object drawn on the tracked card, and the
// program under test as a child process with its window.

#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/marbrel/tools/vuXWindowFinder.h"
#include "tests/apps/lounge/vuMarbrelTestSupport.h"
#include "tests/support/vuSanitizer.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuMovieDecoder.h"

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

// One picture's probes of the object on the card of frame k: the slab inside
// the card's corners, the movie beyond its edges. Faults are appended.
inline void ProbeObjectOnCard(const vuWindowPicture& picture, const MoviePictures& movie,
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

/// True while the child `pid` runs; once it has ended, its wait status goes
/// to `status` and `pid` becomes -1.
inline bool ChildRunning(pid_t& pid, int& status) {
  if (pid <= 0) return false;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    pid = -1;
    return false;
  }
  return true;
}

/// The child's exit code after at most 30 s (longer under a sanitizer), 128 +
/// the signal that ended it, or -1 when it did not end.
inline int WaitForChildExit(pid_t& pid, int& status) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int>(30000 * vuTest::kSanitizerSlowdown));
  while (ChildRunning(pid, status) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (pid > 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Copies the named folders of the source tree's samples into
/// <scratch>samples/ (a run writes its classifier cache beside the tracking
/// configuration: the source tree stays as it is); that folder, with a '/'.
inline std::string CopySamples(const std::string& samples, const std::string& scratch,
                               std::initializer_list<const char*> folders) {
  const std::string copy = scratch + "samples/";
  std::filesystem::create_directories(copy);
  for (const char* folder : folders)
    std::filesystem::copy(samples + "/" + folder, copy + folder,
                          std::filesystem::copy_options::recursive);
  return copy;
}
