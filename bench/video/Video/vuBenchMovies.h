#pragma once
// The movies of the video benchmarks (100 pictures of 640 x 480 of a noisy
// moving pattern, as a camera films it), written once per process with the
// ffmpeg program into the temporary folder and removed at exit, and the
// one-processor set-up that every comparison runs under.

#include <unistd.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vuPlatformThread.h"
#include "tests/video/Video/vuMovieTestClip.h"
#include "video/Video/vuMovieDecoder.h"
#include "video/Video/vuVideoFileRecorder.h"

namespace vuBench {

constexpr int kWidth = 640, kHeight = 480, kPictures = 100;

// The movies written, removed at exit.
struct Movies {
  std::string paths[2];
  ~Movies() {
    for (const std::string& path : paths)
      if (!path.empty()) std::remove(path.c_str());
  }
};

/// A file name in the temporary folder, unique to the process.
inline std::string TemporaryFile(const std::string& suffix) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder && *folder ? folder : "/tmp") + "/vu_movie_bench_" +
         std::to_string(getpid()) + suffix;
}

/// 0: H.264 with B pictures in MP4; 1: MPEG-4 Part 2 with B pictures in AVI.
/// Written on first use; "" when it cannot be.
inline const std::string& Movie(int kind) {
  static Movies movies;
  std::string& path = movies.paths[kind];
  if (!path.empty()) return path;
  const std::string name = TemporaryFile(kind == 0 ? "_h264.mp4" : "_mpeg4.avi");
  std::vector<std::string> args = {
      "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
      "testsrc2=size=640x480:rate=25,noise=alls=10:allf=t", "-frames:v",
      std::to_string(kPictures), "-pix_fmt", "yuv420p", "-bf", "2", "-g", "50"};
  if (kind == 0) {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23"});
  } else {
    args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "4"});
  }
  args.push_back(name);
  if (vuTest::RunProgram(args)) path = name;
  return path;
}

/// Once per process: the libraries decode and encode on the calling thread;
/// the processors are the caller's choice (taskset -c N), never pinned here.
inline void OneCore() {
  static const bool done = [] {
    cv::setNumThreads(1);
    vucMovieDecoder::SetDecoderThreads(1);
    vucVideoFileRecorder::SetEncoderThreads(1);
    return true;
  }();
  (void)done;
}

}  // namespace vuBench
